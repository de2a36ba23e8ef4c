// The vertex constraints of one model.
#pragma once

#include <host/win32.h>

#include <cstdint>

#include "engine/base/object.h"

struct VertexConstraint;

struct VertexConstraintSet {
  EngineObject header;
  uint32_t member_count;
  VertexConstraint** members;  // one reference each, in the order added
};

HRESULT CreateVertexConstraintSet(VertexConstraintSet** out);
void AddVertexConstraintToSet(VertexConstraintSet* set, VertexConstraint* constraint);
// Takes the first member equal to constraint out, clears its target mesh's link when it points
// to it, and releases it; a constraint that is not a member changes nothing.
void RemoveVertexConstraintFromSet(VertexConstraintSet* set, VertexConstraint* constraint);
// Each member applied with its own target frame's world matrix.
void ApplyVertexConstraintSet(VertexConstraintSet* set);
void RestoreVertexConstraintSetVertices(VertexConstraintSet* set);
void RestoreVertexConstraintSetMeshes(VertexConstraintSet* set);
void DestroyVertexConstraintSet(VertexConstraintSet* set);
