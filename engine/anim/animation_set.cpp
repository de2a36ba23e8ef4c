/*
 * Implements the animation set: members sit in an array kept by the shared group helpers, which
 * also hold the enable mask and the last time set. Setting a time evaluates each enabled member
 * only when the group helper accepts the time as new, while blending and preparation loop over the
 * members directly. The mask is read by member position, so removing a member changes which mask
 * word applies to each member after it.
 */
#include "engine/anim/animation_set.h"

#include "engine/anim/object_group.h"

namespace {

// Position is the member index, not the animation, so the mask follows member order.
bool IsEnabled(const AnimationSet* set, uint32_t position) {
  return IsGroupMemberEnabled(set->mask_enabled, set->enable_mask, set->mask_words, position);
}

}  // namespace

int32_t CreateAnimationSet(AnimationSet** out) {
  auto* set =
      reinterpret_cast<AnimationSet*>(AllocateObject(kTypeAnimationSet, sizeof(AnimationSet)));
  if (!set) return E_FAIL;
  *out = set;
  return 0;
}

void DestroyAnimationSet(AnimationSet* set) {
  // When DropExtraReference reports another holder, the set and its members are left intact.
  if (DropExtraReference(AsObject(set))) return;
  ReleaseGroupMembers(set->member_count, set->members);
  TakeGroupMask(set->enable_mask, set->mask_words, nullptr, 0);
  FreeObject(AsObject(set));
}

void AddAnimationToSet(AnimationSet* set, Animation* animation) {
  AppendGroupMember(set->member_count, set->members, animation);
}

void RemoveAnimationFromSet(AnimationSet* set, Animation* animation) {
  RemoveGroupMember(set->member_count, set->members, animation);
}

Animation* FindAnimationByFrame(AnimationSet* set, Frame* frame) {
  for (uint32_t i = 0; i < set->member_count; ++i) {
    // Matching compares target pointers; the added reference belongs to the caller.
    if (set->members[i]->target == frame) return AddRefObject(set->members[i]);
  }
  return nullptr;
}

void SetAnimationSetMask(AnimationSet* set, int32_t flag, int32_t* mask) {
  set->mask_enabled = flag;
  // The mask's word count is fixed at the member count now, so members appended later fall beyond
  // it.
  TakeGroupMask(set->enable_mask, set->mask_words, mask, set->member_count);
}

void SetAnimationSetTime(AnimationSet* set, float time) {
  // When TakeGroupTime rejects the time, no member is evaluated.
  if (!TakeGroupTime(set->current_time, set->last_time, time)) return;
  for (uint32_t i = 0; i < set->member_count; ++i) {
    if (IsEnabled(set, i)) EvaluateAnimation(set->members[i], time);
  }
}

void BlendAnimationSet(AnimationSet* set, float time1, float time2, float weight) {
  for (uint32_t i = 0; i < set->member_count; ++i) {
    if (IsEnabled(set, i)) BlendAnimation(set->members[i], time1, time2, weight);
  }
}

void PrepareAnimationSet(AnimationSet* set) {
  for (uint32_t i = 0; i < set->member_count; ++i) PrepareAnimation(set->members[i]);
}

float GetAnimationSetLength(const AnimationSet* set) {
  // Starting at 0 means an empty set, or one whose members all end below 0, yields 0.
  float longest = 0.0f;
  for (uint32_t i = 0; i < set->member_count; ++i) {
    const float length = GetAnimationEndTime(set->members[i]);
    if (length > longest) longest = length;
  }
  return longest;
}
