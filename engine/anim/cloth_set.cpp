/*
 * Forwards each set operation to the members in the order they were added; a null set does
 * nothing, and membership and destruction go through the shared group helpers.
 */
#include "engine/anim/cloth_set.h"

#include "engine/anim/cloth.h"
#include "engine/anim/object_group.h"

HRESULT CreateClothSet(ClothSet** out) {
  return CreateObjectRecord(out, kTypeClothSet);
}

void AddClothToSet(ClothSet* set, Cloth* cloth) {
  if (set) AppendGroupMember(set->member_count, set->members, cloth);
}

void RemoveClothFromSet(ClothSet* set, Cloth* cloth) {
  if (set) RemoveGroupMember(set->member_count, set->members, cloth);
}

void UpdateClothSet(ClothSet* set, float step, const float* force) {
  if (!set) return;
  // Recorded before the loop, so it holds the step even for a set with no members.
  set->last_step = step;
  for (uint32_t i = 0; i < set->member_count; ++i) UpdateCloth(set->members[i], step, force);
}

void SetClothSetMove(ClothSet* set, const float offset[3]) {
  if (!set) return;
  for (uint32_t i = 0; i < set->member_count; ++i) SetClothMove(set->members[i], offset);
}

void RestoreClothSetMeshes(ClothSet* set) {
  if (!set) return;
  for (uint32_t i = 0; i < set->member_count; ++i) RestoreClothMesh(set->members[i]);
}

void DestroyClothSet(ClothSet* set) {
  DestroyGroupRecord(set);
}
