/*
 * Keyed transform animation for one frame. Keys hold rotation, position, scale and two sets of
 * three extra values on a time-ordered linked track. The setters find or insert a key at a time
 * and flag the channel they write. PrepareAnimation fills unflagged channels from their flagged
 * neighbours and caches each key's matrix. EvaluateAnimation and BlendAnimation sample the track
 * and write the target frame's local matrix. Both prepare lazily whenever track.prepared is zero,
 * and both do nothing until a target is set. current_position_curve is recorded by evaluation and
 * read by blends.
 */
#include "engine/anim/animation.h"

#include <cmath>
#include <cstring>

#include "engine/base/engine_math.h"
#include "engine/render/device.h"
#include "engine/render/frame.h"

namespace {

// EulerToQuaternion takes degrees, so 90 becomes about 1.5708 radians.
constexpr float kDegreesToRadians = 0.017453292f;

// A transform at one time, before it is composed into a matrix.
struct Pose {
  D3DXQUATERNION rotation;
  D3DXVECTOR3 position;
  D3DXVECTOR3 scale;
};

// A key's own values, used when the time lands on a key or lies past the last one.
Pose PoseOfKey(const TransformKey& key) {
  return Pose{key.rotation, key.position, key.scale};
}

void ComposePose(D3DXMATRIX* out, const Pose& pose) {
  ComposeKeyMatrix(out, &pose.scale, &pose.rotation, &pose.position);
}

// Only three components are interpolated; for example, f = 0.25 between 0 and 8 gives 2.
void LerpExtra(float* out, const float* a, const float* b, float f) {
  for (int i = 0; i < 3; ++i) out[i] = LerpFloat(a[i], b[i], f);
}

// The pose between k0 and k1 at f: rotation slerped, scale linear, position on the Hermite curve
// when curve is set, else linear.
Pose InterpolatePose(const TransformKey& k0, const TransformKey& k1, float f, bool curve) {
  Pose pose;
  D3DXQuaternionSlerp(&pose.rotation, &k0.rotation, &k1.rotation, f);
  // The caller picks the curve; GetAnimationKey always passes false, so its positions are linear.
  if (curve) {
    HermiteLerpVec3(&pose.position, &k0.position, &k1.position, f);
  } else {
    LerpVec3(&pose.position, &k0.position, &k1.position, f);
  }
  LerpVec3(&pose.scale, &k0.scale, &k1.scale, f);
  return pose;
}

// The pose at t (wrapped as evaluation wraps) and, with set_extras and the extra channels on,
// the extra outputs. An exact key gives its slot in *exact (its cached matrix is the pose), else
// -1. Evaluation takes the curve flag from the earlier key and records it; a blend uses the one
// recorded by the last evaluation.
Pose SamplePose(Animation* animation, float t, bool from_evaluation, bool set_extras,
                int32_t* exact) {
  KeyedTrack<TransformKey>& track = animation->track;
  // Wrapped first, so the key search sees the time by whatever rule WrapTimeByLength applies for
  // the loop flag.
  t = WrapTimeByLength(t, track.length, track.loop);
  int32_t before, next;
  const bool hit = FindTrackKey(track, t, &before, &next);
  const TransformKey& k0 = track.keys[before];
  *exact = hit ? before : -1;
  set_extras = set_extras && animation->extra_channels;
  // On an exact key, or past the last key (next < 0), nothing is interpolated and the extras are
  // copied whole.
  if (hit || next < 0) {
    if (set_extras) {
      std::memcpy(animation->extra_a_output, k0.extra_a, sizeof k0.extra_a);
      std::memcpy(animation->extra_b_output, k0.extra_b, sizeof k0.extra_b);
    }
    return PoseOfKey(k0);
  }
  const TransformKey& k1 = track.keys[next];
  const float f = TrackKeyFraction(k0, k1, ClampTrackTime(t));
  // Only evaluation records the flag. A blend reuses whatever the last evaluation left, or the
  // field's current value if there was none.
  if (from_evaluation) animation->current_position_curve = k0.position_curve;
  if (set_extras) {
    LerpExtra(animation->extra_a_output, k0.extra_a, k1.extra_a, f);
    // extra_b steps instead of interpolating: the earlier key's values hold until the next key.
    std::memcpy(animation->extra_b_output, k0.extra_b, sizeof k0.extra_b);
  }
  return InterpolatePose(k0, k1, f, animation->current_position_curve != 0);
}

// The key a setter writes: the length raised to t first, then the key at t, or null (a bad
// time, or no memory for a new key).
TransformKey* SetterKey(Animation* animation, float t) {
  RaiseTrackLength(animation->track, t);
  const int32_t slot = InsertTrackKey(animation->track, t);
  return slot < 0 ? nullptr : &animation->track.keys[slot];
}

// The key exactly at t for the operations that change one; a time below 0 or not a number has
// none (lookups would read it as key 0's).
TransformKey* ExactKey(Animation* animation, float t) {
  const int32_t slot = IsTrackKeyTime(t) ? FindExactTrackKey(animation->track, t) : -1;
  return slot < 0 ? nullptr : &animation->track.keys[slot];
}

bool ValidComponent(int32_t component) {
  return component >= 0 && component <= 2;
}

// Key 0 starts with every channel flagged, an identity rotation and matrix, unit scale and zero
// position, so a fresh track evaluates to the identity.
TransformKey MakeKeyZero() {
  TransformKey key = {};
  key.position_flag = 1;
  key.rotation_flag = 1;
  D3DXQuaternionIdentity(&key.rotation);
  key.scale_flag = 1;
  key.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
  D3DXMatrixIdentity(&key.matrix);
  return key;
}

}  // namespace

// D3DXQuaternionMultiply(a, b) means a then b, so the X rotation applies first, then Y, then Z.
D3DXQUATERNION* EulerToQuaternion(D3DXQUATERNION* out, float x, float y, float z) {
  const D3DXVECTOR3 x_axis(1.0f, 0.0f, 0.0f), y_axis(0.0f, 1.0f, 0.0f), z_axis(0.0f, 0.0f, 1.0f);
  D3DXQUATERNION qx, qy, qz, qxy;
  D3DXQuaternionRotationAxis(&qx, &x_axis, x * kDegreesToRadians);
  D3DXQuaternionRotationAxis(&qy, &y_axis, y * kDegreesToRadians);
  D3DXQuaternionRotationAxis(&qz, &z_axis, z * kDegreesToRadians);
  D3DXQuaternionMultiply(&qxy, &qx, &qy);
  return D3DXQuaternionMultiply(out, &qxy, &qz);
}

// With no scaling centre, scaling rotation or rotation centre, this is scale, then rotation, then
// translation.
D3DXMATRIX* ComposeKeyMatrix(D3DXMATRIX* out, const D3DXVECTOR3* scale,
                             const D3DXQUATERNION* rotation, const D3DXVECTOR3* position) {
  return D3DXMatrixTransformation(out, nullptr, nullptr, scale, nullptr, rotation, position);
}

int32_t CreateAnimation(Animation** out) {
  auto* animation = reinterpret_cast<Animation*>(AllocateObject(kTypeAnimation, sizeof(Animation)));
  if (!animation) return E_FAIL;
  // The track starts with key 0; if that fails, the object is freed so nothing is left half-built.
  if (!InitKeyedTrack(animation->track, MakeKeyZero())) {
    FreeObject(AsObject(animation));
    return E_FAIL;
  }
  *out = animation;
  return 0;
}

void DestroyAnimation(Animation* animation) {
  // When DropExtraReference returns true, the object and its track are left in place.
  if (DropExtraReference(AsObject(animation))) return;
  FreeKeyedTrack(animation->track);
  FreeObject(AsObject(animation));
}

void SetAnimationTargetFrame(Animation* animation, Frame* frame) {
  // A null frame falls back to SceneFrame. If that is null too, key 0 stays untouched and
  // evaluation returns at once.
  animation->target = frame ? frame : SceneFrame;
  if (!animation->target) return;
  const D3DXMATRIX& m = animation->target->local;
  TransformKey& key = animation->track.keys[0];
  // Key 0 takes the frame's transform: translation from row 4, scale as each row's length. A first
  // row of (2, 0, 0) gives a scale x of 2.
  key.position = D3DXVECTOR3(m._41, m._42, m._43);
  key.scale = D3DXVECTOR3(std::sqrt(m._11 * m._11 + m._12 * m._12 + m._13 * m._13),
                          std::sqrt(m._21 * m._21 + m._22 * m._22 + m._23 * m._23),
                          std::sqrt(m._31 * m._31 + m._32 * m._32 + m._33 * m._33));
  // The rotation of the rows without their scale: read from a scaled matrix it would not be a
  // rotation, and the pass that recomposes key 0 would give another matrix than the frame's.
  D3DXMATRIX unscaled = m;
  const float* scale = &key.scale.x;
  for (int row = 0; row < 3; ++row) {
    // A zero-length row is left as it is, so nothing is divided by zero.
    if (scale[row] == 0.0f) continue;
    for (int column = 0; column < 3; ++column) (&unscaled._11)[row * 4 + column] /= scale[row];
  }
  D3DXQuaternionRotationMatrix(&key.rotation, &unscaled);
  // The cached matrix is the frame's own, not a recomposition, so evaluating at key 0 reproduces
  // it exactly.
  key.matrix = m;
}

void RetargetAnimation(Animation* animation, Frame* frame) {
  if (!frame) return;
  // The new frame takes the old target's local, world and parent matrices. With no previous
  // target, the new frame's matrices are left unchanged.
  if (const Frame* from = animation->target) {
    frame->local = from->local;
    frame->world = from->world;
    frame->parent_world = from->parent_world;
  }
  animation->target = frame;
}

int32_t AppendAnimationKey(Animation* animation, const TransformKey* key) {
  // Returns 1 only when the key is non-null and AppendTrackKey succeeds.
  return key && AppendTrackKey(animation->track, *key) ? 1 : 0;
}

// The two key records hold the same fields in different layouts: one copy serves both ways.
template <typename To, typename From>
To CopyKeyFields(const From& from) {
  To to = {};
  to.time = from.time;
  to.position_flag = from.position_flag;
  to.position = from.position;
  to.rotation_flag = from.rotation_flag;
  to.rotation = from.rotation;
  to.scale_flag = from.scale_flag;
  to.scale = from.scale;
  to.matrix = from.matrix;
  // If either record's arrays change size, these fail at compile time instead of letting the
  // memcpy calls run past an array.
  static_assert(sizeof to.extra_a == sizeof from.extra_a);
  static_assert(sizeof to.extra_b == sizeof from.extra_b);
  static_assert(sizeof to.extra_a_flags == sizeof from.extra_a_flags &&
                sizeof to.extra_b_flags == sizeof from.extra_b_flags);
  std::memcpy(to.extra_a_flags, from.extra_a_flags, sizeof to.extra_a_flags);
  std::memcpy(to.extra_a, from.extra_a, sizeof to.extra_a);
  std::memcpy(to.extra_b_flags, from.extra_b_flags, sizeof to.extra_b_flags);
  std::memcpy(to.extra_b, from.extra_b, sizeof to.extra_b);
  // Links are copied as they stand; they are slot indices in the same track.
  to.previous = from.previous;
  to.next = from.next;
  return to;
}

TransformKey TransformKeyFromLegacy(const LegacyTransformKey& legacy) {
  return CopyKeyFields<TransformKey>(legacy);
}

LegacyTransformKey LegacyFromTransformKey(const TransformKey& key) {
  return CopyKeyFields<LegacyTransformKey>(key);
}

int32_t AppendLegacyAnimationKey(Animation* animation, const LegacyTransformKey* legacy) {
  if (!legacy) return 0;
  const TransformKey key = TransformKeyFromLegacy(*legacy);
  return AppendAnimationKey(animation, &key);
}

// The key keeps its time as well as its links: a record of another time would break the time
// order every walk relies on, and one of time 0 or less would leave a linked key in a free slot.
int32_t ReplaceAnimationKey(Animation* animation, float time, const TransformKey* key) {
  TransformKey* target = key ? ExactKey(animation, time) : nullptr;
  if (!target) return 0;
  const float kept_time = target->time;
  const int32_t previous = target->previous, next = target->next;
  *target = *key;
  target->time = kept_time;
  target->previous = previous;
  target->next = next;
  // Preparing again at once refills neighbouring channels and matrices from the new values.
  animation->track.prepared = 0;
  PrepareAnimation(animation);
  return 1;
}

void AddAnimationRotationKey(Animation* animation, float time, const D3DXQUATERNION* rotation) {
  if (!rotation) return;
  if (TransformKey* key = SetterKey(animation, time)) {
    // The flag makes PrepareAnimation keep this value instead of filling the channel from
    // neighbouring keys.
    key->rotation_flag = 1;
    key->rotation = *rotation;
  }
}

void AddAnimationEulerKey(Animation* animation, float time, float x, float y, float z) {
  if (TransformKey* key = SetterKey(animation, time)) {
    key->rotation_flag = 1;
    // The Euler angles are stored beside the quaternion; sampling reads only the quaternion.
    key->euler = D3DXVECTOR3(x, y, z);
    EulerToQuaternion(&key->rotation, x, y, z);
  }
}

void AddAnimationPositionKey(Animation* animation, float time, float x, float y, float z) {
  if (TransformKey* key = SetterKey(animation, time)) {
    key->position_flag = 1;
    key->position = D3DXVECTOR3(x, y, z);
  }
}

void AddAnimationScaleKey(Animation* animation, float time, float x, float y, float z) {
  if (TransformKey* key = SetterKey(animation, time)) {
    key->scale_flag = 1;
    key->scale = D3DXVECTOR3(x, y, z);
  }
}

void AddAnimationExtraKeyA(Animation* animation, float time, int32_t component, float value) {
  // Ignored unless the extra channels are on and the component is 0, 1 or 2.
  if (!animation->extra_channels || !ValidComponent(component)) return;
  if (TransformKey* key = SetterKey(animation, time)) {
    key->extra_a_flags[component] = 1;
    key->extra_a[component] = value;
  }
}

void AddAnimationExtraKeyB(Animation* animation, float time, int32_t component, float value) {
  if (!animation->extra_channels || !ValidComponent(component)) return;
  if (TransformKey* key = SetterKey(animation, time)) {
    key->extra_b_flags[component] = 1;
    key->extra_b[component] = value;
  }
}

int32_t RemoveAnimationExtraKeyB(Animation* animation, float time, int32_t component) {
  if (!ValidComponent(component)) return 0;
  // The length is raised before the lookup, as the setters do, even when no key turns out to be at
  // that time.
  RaiseTrackLength(animation->track, time);
  TransformKey* key = ExactKey(animation, time);
  if (!key) return 0;
  key->extra_b_flags[component] = 0;
  key->extra_b[component] = 0.0f;
  animation->track.prepared = 0;
  // The key goes once no channel flag is left on it.
  if (IsAnimationKeyEmpty(animation, time)) DeleteAnimationKey(animation, time);
  return 1;
}

int32_t SetAnimationKeyCurve(Animation* animation, float time, int32_t flag) {
  RaiseTrackLength(animation->track, time);
  TransformKey* key = ExactKey(animation, time);
  if (!key) return 0;
  // Sampling takes the flag from the earlier key of a pair, so this governs the span from this key
  // to the next.
  key->position_curve = flag;
  return 1;
}

void SetAnimationLoop(Animation* animation, int32_t flag) {
  animation->track.loop = flag;
}

void SetAnimationExtraChannels(Animation* animation, int32_t flag) {
  animation->extra_channels = flag;
}

int32_t FindAnimationKey(Animation* animation, float time, int32_t* before, int32_t* next) {
  int32_t b, n;
  // Both outputs are optional; null pointers are skipped.
  const bool exact = FindTrackKey(animation->track, time, &b, &n);
  if (before) *before = b;
  if (next) *next = n;
  return exact ? 1 : 0;
}

int32_t IsAnimationKeyEmpty(Animation* animation, float time) {
  // Times past the track length never count as empty.
  if (time > animation->track.length) return 0;
  const TransformKey* key = ExactKey(animation, time);
  if (!key || key->position_flag || key->rotation_flag || key->scale_flag) return 0;
  for (int i = 0; i < 3; ++i) {
    if (key->extra_a_flags[i] || key->extra_b_flags[i]) return 0;
  }
  return 1;
}

int32_t DeleteAnimationKey(Animation* animation, float time) {
  if (!DeleteTrackKey(animation->track, time)) return 0;
  // The time index is rebuilt so later lookups do not reach the freed slot.
  RebuildTrackTimeIndex(animation->track);
  return 1;
}

int32_t GetAnimationKey(Animation* animation, float time, TransformKey* out) {
  const KeyedTrack<TransformKey>& track = animation->track;
  // This uses WrapTimeByLengthPlusOne, unlike evaluation's WrapTimeByLength, and then clamps the
  // result.
  const float t = ClampTrackTime(WrapTimeByLengthPlusOne(time, track.length, track.loop));
  int32_t before, next;
  const bool exact = FindTrackKey(track, t, &before, &next);
  const TransformKey& k0 = track.keys[before];
  *out = k0;
  if (exact) return 1;
  if (next < 0) {
    // Past the last key, the matrix is composed from that key's own values, and the result counts
    // as not exact.
    ComposePose(&out->matrix, PoseOfKey(k0));
    return 0;
  }
  const TransformKey& k1 = track.keys[next];
  const float f = TrackKeyFraction(k0, k1, t);
  // Position is always linear here, whatever the curve flags say. Only extra_a is interpolated;
  // extra_b keeps the earlier key's values from the copy above.
  ComposePose(&out->matrix, InterpolatePose(k0, k1, f, false));
  if (animation->extra_channels) LerpExtra(out->extra_a, k0.extra_a, k1.extra_a, f);
  return 0;
}

float GetAnimationEndTime(const Animation* animation) {
  return animation->track.length;
}

void PrepareAnimation(Animation* animation) {
  KeyedTrack<TransformKey>& track = animation->track;
  // Four passes, one per channel. Each gives keys whose flag is clear a value from flagged keys:
  // the blend lambda between two keys, or the copy lambda from one. Only extra_a_flags[0] decides
  // the extra pass, and extra_b is not filled.
  FillTrackChannel(
      track, [](const TransformKey& k) { return k.rotation_flag != 0; },
      [](TransformKey& k, const TransformKey& a, const TransformKey& b, float f) {
        D3DXQuaternionSlerp(&k.rotation, &a.rotation, &b.rotation, f);
      },
      [](TransformKey& k, const TransformKey& a) { k.rotation = a.rotation; });
  FillTrackChannel(
      track, [](const TransformKey& k) { return k.scale_flag != 0; },
      [](TransformKey& k, const TransformKey& a, const TransformKey& b, float f) {
        LerpVec3(&k.scale, &a.scale, &b.scale, f);
      },
      [](TransformKey& k, const TransformKey& a) { k.scale = a.scale; });
  FillTrackChannel(
      track, [](const TransformKey& k) { return k.position_flag != 0; },
      [](TransformKey& k, const TransformKey& a, const TransformKey& b, float f) {
        LerpVec3(&k.position, &a.position, &b.position, f);
      },
      [](TransformKey& k, const TransformKey& a) { k.position = a.position; });
  FillTrackChannel(
      track, [](const TransformKey& k) { return k.extra_a_flags[0] != 0; },
      [](TransformKey& k, const TransformKey& a, const TransformKey& b, float f) {
        LerpExtra(k.extra_a, a.extra_a, b.extra_a, f);
      },
      [](TransformKey& k, const TransformKey& a) {
        std::memcpy(k.extra_a, a.extra_a, sizeof k.extra_a);
      });
  uint32_t steps = 0;
  // The walk follows links from slot 0. Counting steps up to key_count stops it even if the links
  // form a cycle.
  for (int32_t at = 0; at >= 0 && steps < track.key_count; at = track.keys[at].next, ++steps) {
    TransformKey& key = track.keys[at];
    ComposeKeyMatrix(&key.matrix, &key.scale, &key.rotation, &key.position);
  }
  UpdateTrackEndTime(track);
  RebuildTrackTimeIndex(track);
  // Set last, after the matrices, end time and index are current.
  track.prepared = 1;
}

void EvaluateAnimation(Animation* animation, float time) {
  if (!animation->target) return;
  if (!animation->track.prepared) PrepareAnimation(animation);
  int32_t exact;
  const Pose pose = SamplePose(animation, time, true, true, &exact);
  // An exact key reuses its cached matrix and skips recomposition.
  if (exact >= 0) {
    animation->target->local = animation->track.keys[exact].matrix;
  } else {
    ComposePose(&animation->target->local, pose);
  }
}

void BlendAnimation(Animation* animation, float time1, float time2, float weight) {
  if (!animation->target) return;
  if (!animation->track.prepared) PrepareAnimation(animation);
  // The weight is clamped to 0..1: 1.5 gives 1, -0.2 gives 0, and NaN fails both tests and gives
  // 0.
  const float w = weight > 1.0f ? 1.0f : weight >= 0.0f ? weight : 0.0f;
  int32_t exact;
  const Pose p1 = SamplePose(animation, time1, false, false, &exact);
  // Only the second sample writes extras, so the extra outputs come from time2; the exact slots
  // are unused.
  const Pose p2 = SamplePose(animation, time2, false, true, &exact);
  Pose pose;
  D3DXQuaternionSlerp(&pose.rotation, &p1.rotation, &p2.rotation, w);
  // Hermite when the last evaluation recorded a curve, otherwise smoothstep rather than linear.
  if (animation->current_position_curve) {
    HermiteLerpVec3(&pose.position, &p1.position, &p2.position, w);
  } else {
    SmoothStepVec3(&pose.position, &p1.position, &p2.position, w);
  }
  LerpVec3(&pose.scale, &p1.scale, &p2.scale, w);
  ComposePose(&animation->target->local, pose);
}
