// Animation sets: a group of frame animations driven by one time, with an enable mask by member
// position, a two-time blend, preparation of every member and the longest length.
#pragma once

#include <cstdint>

#include "engine/anim/animation.h"
#include "engine/base/object.h"

struct AnimationSet {
  EngineObject header;
  float current_time;  // time last set
  float last_time;     // compared by SetAnimationSetTime; 0 at creation
  uint32_t member_count;
  Animation** members;   // one reference each; null while empty
  int32_t mask_enabled;  // nonzero: the enable mask decides which members are driven
  int32_t* enable_mask;  // one word per member position, nonzero = driven; MemAlloc, owned
  uint32_t mask_words;   // the member count when the mask was given
};

// An empty set; 0, or E_FAIL with *out untouched when memory cannot be had.
int32_t CreateAnimationSet(AnimationSet** out);
void DestroyAnimationSet(AnimationSet* set);
// Appends the animation with a reference; a failed growth adds nothing.
void AddAnimationToSet(AnimationSet* set, Animation* animation);
// Takes the first member equal to animation out (order kept) and releases it.
void RemoveAnimationFromSet(AnimationSet* set, Animation* animation);
// The first member whose target is frame, with a reference added; null when none.
Animation* FindAnimationByFrame(AnimationSet* set, Frame* frame);
// The set takes the mask (MemAlloc'd, one word per current member; freed with the set or when
// another mask replaces it). Positions without a word are driven.
void SetAnimationSetMask(AnimationSet* set, int32_t flag, int32_t* mask);
// Evaluates every enabled member at time, unless time equals the last time set.
void SetAnimationSetTime(AnimationSet* set, float time);
// Blends every enabled member's poses at the two times; records no time.
void BlendAnimationSet(AnimationSet* set, float time1, float time2, float weight);
// Prepares every member, enabled or not.
void PrepareAnimationSet(AnimationSet* set);
// The largest length of the members; 0 for an empty set.
float GetAnimationSetLength(const AnimationSet* set);
