/*
 * Thins keys of an animation's transform track at whole times. DropRedundantAnimationKeys walks
 * the track's linked key chain and, for each key at a whole time, calls DropRedundantKeys. That
 * function finds the key and its neighbours with FindAnimationKey and deletes it with
 * DeleteAnimationKey when its values match both neighbours, or in mode 2 when its time is odd.
 */
#include "engine/modelio/key_reduction.h"

#include <cmath>

#include "engine/anim/animation.h"

namespace {

constexpr float kKeyTolerance = 0.001f;

// The ten values a thinning compares, in a fixed order.
void KeyValues(const TransformKey& key, float out[10]) {
  // Position xyz, rotation xyzw, then scale xyz.
  const float values[10] = {key.position.x, key.position.y, key.position.z, key.rotation.x,
                            key.rotation.y, key.rotation.z, key.rotation.w, key.scale.x,
                            key.scale.y,    key.scale.z};
  for (int i = 0; i < 10; ++i) out[i] = values[i];
}

bool SameValues(const TransformKey& a, const TransformKey& b) {
  float va[10], vb[10];
  KeyValues(a, va);
  KeyValues(b, vb);
  for (int i = 0; i < 10; ++i) {
    // The negated test treats a NaN difference as unequal, so the key stays.
    if (!(std::fabs(va[i] - vb[i]) < kKeyTolerance)) return false;
  }
  return true;
}

bool IsOddWholeTime(float time) {
  // Time 3 gives 1 and is odd; time 4 gives 0.
  return std::fmod(time, 2.0f) == 1.0f;
}

}  // namespace

void DropRedundantKeys(Animation* animation, float time, int32_t mode) {
  if (!animation || (mode != 1 && mode != 2)) return;
  // The negated test also turns away a NaN time.
  if (!(time >= 1.0f) || time > GetAnimationEndTime(animation)) return;
  int32_t at, next;
  if (!FindAnimationKey(animation, time, &at, &next) || next < 0) return;
  const TransformKey* keys = animation->track.keys;
  const int32_t previous = keys[at].previous;
  // The first key has no previous key and is always kept.
  if (previous < 0) return;
  const bool repeats = SameValues(keys[at], keys[previous]) && SameValues(keys[at], keys[next]);
  if (repeats || (mode == 2 && IsOddWholeTime(time))) DeleteAnimationKey(animation, time);
}

void DropRedundantAnimationKeys(Animation* animation, int32_t mode) {
  if (!animation || (mode != 1 && mode != 2)) return;
  const KeyedTrack<TransformKey>& track = animation->track;
  // The walk starts at the second key.
  int32_t at = track.key_count > 0 ? track.keys[0].next : -1;
  // Each key is visited once; the bound (the keys there were) guards against a damaged chain.
  const uint32_t keys = track.key_count;
  // Starting at 1 allows at most key_count - 1 visits, one for each key after the first.
  for (uint32_t steps = 1; at >= 0 && steps < keys; ++steps) {
    const float time = track.keys[at].time;
    // Read before the call, because the call may delete this key.
    const int32_t following = track.keys[at].next;
    if (std::trunc(time) == time) DropRedundantKeys(animation, time, mode);
    at = following;
  }
}
