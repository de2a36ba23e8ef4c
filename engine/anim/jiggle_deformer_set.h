// The jiggle deformers of one model. The motion steps queue the set on the render queues'
// deferred update list, and the flush runs UpdateJiggleDeformerSet.
#pragma once

#include <host/win32.h>

#include <cstdint>

#include "engine/base/object.h"

struct JiggleDeformer;

struct JiggleDeformerSet {
  EngineObject header;
  uint32_t member_count;
  JiggleDeformer** members;  // one reference each, in the order added
};

HRESULT CreateJiggleDeformerSet(JiggleDeformerSet** out);
void AddJiggleDeformerToSet(JiggleDeformerSet* set, JiggleDeformer* deformer);
// Takes the first member equal to deformer out and releases it; anything else changes nothing.
void RemoveJiggleDeformerFromSet(JiggleDeformerSet* set, JiggleDeformer* deformer);
// Every member's update, then every member's frame end: a vertex that several members move is
// set once from its rest position and added to after.
void UpdateJiggleDeformerSet(JiggleDeformerSet* set, float step);
void EndJiggleDeformerSetFrame(JiggleDeformerSet* set);
void RestoreJiggleDeformerSetMeshes(JiggleDeformerSet* set);
void DestroyJiggleDeformerSet(JiggleDeformerSet* set);
