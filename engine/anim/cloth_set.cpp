#include "engine/anim/cloth_set.h"

#include "engine/anim/cloth.h"
#include "engine/anim/object_group.h"

HRESULT CreateClothSet(ClothSet** out) {
  if (!out) return E_FAIL;
  auto* set = reinterpret_cast<ClothSet*>(AllocateObject(kTypeClothSet, sizeof(ClothSet)));
  if (!set) return E_FAIL;
  *out = set;
  return 0;
}

void AddClothToSet(ClothSet* set, Cloth* cloth) {
  if (set) AppendGroupMember(set->member_count, set->members, cloth);
}

void RemoveClothFromSet(ClothSet* set, Cloth* cloth) {
  if (set) RemoveGroupMember(set->member_count, set->members, cloth);
}

void UpdateClothSet(ClothSet* set, float step, const float* force) {
  if (!set) return;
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
  if (!set || DropExtraReference(AsObject(set))) return;
  ReleaseGroupMembers(set->member_count, set->members);
  FreeObject(AsObject(set));
}
