/*
 * Passes a model's set calls to each jiggle deformer in member order. An update runs every
 * member's update before any member's frame end. Every routine except destroy does nothing for a
 * null set.
 */
#include "engine/anim/jiggle_deformer_set.h"

#include "engine/anim/jiggle_deformer.h"
#include "engine/anim/object_group.h"

HRESULT CreateJiggleDeformerSet(JiggleDeformerSet** out) {
  return CreateObjectRecord(out, kTypeJiggleDeformerSet);
}

void AddJiggleDeformerToSet(JiggleDeformerSet* set, JiggleDeformer* deformer) {
  if (set) AppendGroupMember(set->member_count, set->members, deformer);
}

void RemoveJiggleDeformerFromSet(JiggleDeformerSet* set, JiggleDeformer* deformer) {
  if (set) RemoveGroupMember(set->member_count, set->members, deformer);
}

void UpdateJiggleDeformerSet(JiggleDeformerSet* set, float step) {
  if (!set) return;
  for (uint32_t i = 0; i < set->member_count; ++i) UpdateJiggleDeformer(set->members[i], step);
  // The frame end is part of the update, so a caller of UpdateJiggleDeformerSet does not end the
  // frame separately.
  EndJiggleDeformerSetFrame(set);
}

void EndJiggleDeformerSetFrame(JiggleDeformerSet* set) {
  if (!set) return;
  for (uint32_t i = 0; i < set->member_count; ++i) EndJiggleFrame(set->members[i]);
}

void RestoreJiggleDeformerSetMeshes(JiggleDeformerSet* set) {
  if (!set) return;
  for (uint32_t i = 0; i < set->member_count; ++i) RestoreJiggleVertices(set->members[i]);
}

void DestroyJiggleDeformerSet(JiggleDeformerSet* set) {
  DestroyGroupRecord(set);
}
