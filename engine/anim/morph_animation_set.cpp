/*
 * Groups morph tracks so that one time drives them all. Membership, the enable mask and the
 * repeated-time rule all go through shared group helpers over the set's fields. Both setting the
 * time and blending walk members by position and skip those the mask disables, but only setting
 * the time records a time.
 */
#include "engine/anim/morph_animation_set.h"

#include "engine/anim/morph_animation.h"
#include "engine/anim/object_group.h"

namespace {

bool MemberEnabled(const MorphAnimationSet* set, uint32_t position) {
  return IsGroupMemberEnabled(set->mask_enabled, set->mask, set->mask_words, position);
}

}  // namespace

int32_t CreateMorphAnimationSet(MorphAnimationSet** out) {
  if (!out) return E_FAIL;
  auto* set = reinterpret_cast<MorphAnimationSet*>(
      AllocateObject(kTypeMorphAnimationSet, sizeof(MorphAnimationSet)));
  if (!set) return E_FAIL;
  *out = set;
  return 0;
}

void DestroyMorphAnimationSet(MorphAnimationSet* set) {
  // Only the last reference gets past this line; members and mask go before the object itself is
  // freed.
  if (!set || DropExtraReference(AsObject(set))) return;
  ReleaseGroupMembers(set->member_count, set->members);
  TakeGroupMask(set->mask, set->mask_words, nullptr, 0);
  FreeObject(AsObject(set));
}

void AddMorphAnimationToSet(MorphAnimationSet* set, MorphAnimation* track) {
  if (set) AppendGroupMember(set->member_count, set->members, track);
}

void RemoveMorphAnimationFromSet(MorphAnimationSet* set, MorphAnimation* track) {
  if (set) RemoveGroupMember(set->member_count, set->members, track);
}

MorphAnimation* FindMorphAnimationByMesh(MorphAnimationSet* set, const Mesh* mesh) {
  if (!set) return nullptr;
  for (uint32_t i = 0; i < set->member_count; ++i) {
    // The caller owns the added reference and must release it.
    if (set->members[i]->mesh == mesh) return AddRefObject(set->members[i]);
  }
  return nullptr;
}

void SetMorphAnimationSetMask(MorphAnimationSet* set, int32_t flag, int32_t* mask) {
  if (!set) return;
  set->mask_enabled = flag;
  // Taking the given mask first makes the set its owner even for a zero flag, so the next line
  // frees it with the old one.
  TakeGroupMask(set->mask, set->mask_words, mask, set->member_count);
  if (!flag) TakeGroupMask(set->mask, set->mask_words, nullptr, 0);
}

void SetMorphAnimationSetTime(MorphAnimationSet* set, float time) {
  // A time equal to the last one set stops here, leaving every member's mesh as the previous
  // evaluation wrote it.
  if (!set || !TakeGroupTime(set->current_time, set->last_time, time)) return;
  for (uint32_t i = 0; i < set->member_count; ++i) {
    if (MemberEnabled(set, i)) EvaluateMorphAnimation(set->members[i], time);
  }
}

void BlendMorphAnimationSet(MorphAnimationSet* set, float time1, float time2, float weight) {
  if (!set) return;
  for (uint32_t i = 0; i < set->member_count; ++i) {
    if (MemberEnabled(set, i)) BlendMorphAnimation(set->members[i], time1, time2, weight);
  }
}
