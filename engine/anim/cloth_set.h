// The cloths of one model, updated together by the motion steps.
#pragma once

#include <host/win32.h>

#include <cstdint>

#include "engine/base/object.h"

struct Cloth;

struct ClothSet {
  EngineObject header;
  float last_step;  // the step of the last update
  uint32_t member_count;
  Cloth** members;  // one reference each, in the order added
};

HRESULT CreateClothSet(ClothSet** out);
void AddClothToSet(ClothSet* set, Cloth* cloth);
// Takes the first member equal to cloth out and releases it; anything else changes nothing.
void RemoveClothFromSet(ClothSet* set, Cloth* cloth);
// UpdateCloth on every member in order; force is three floats or null.
void UpdateClothSet(ClothSet* set, float step, const float* force);
void SetClothSetMove(ClothSet* set, const float offset[3]);
void RestoreClothSetMeshes(ClothSet* set);
void DestroyClothSet(ClothSet* set);
