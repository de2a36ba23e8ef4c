// Frame animations: a keyed transform track that drives the local matrix of one Frame.
//
// Keys carry position, rotation (Euler angles as given and a quaternion), scale, a cached
// matrix, a position-curve flag and two three-value channels whose meaning lies with their
// reader (ExtraChannelA is interpolated, ExtraChannelB steps). A key sets only the channels whose
// flags it has; the fill-in pass (PrepareAnimation) gives every key every channel from its
// neighbours, and any change marks the track for a new pass before the next evaluation.
// The key records are stored whole in binary model files.
#pragma once

#include <host/d3dxmath.h>

#include <cstddef>
#include <cstdint>

#include "engine/anim/keyed_track.h"
#include "engine/base/object.h"

struct Frame;

// The key of an Animation, 220 bytes, fields in file order.
struct TransformKey {
  float time;  // 0 for key 0, above 0 for every other key in use
  int32_t position_flag;
  D3DXVECTOR3 position;
  int32_t rotation_flag;
  D3DXVECTOR3 euler;  // degrees about x, y, z, as given to AddAnimationEulerKey
  int32_t scale_flag;
  D3DXVECTOR3 scale;
  D3DXMATRIX matrix;        // scale, rotation, then translation of the key
  D3DXQUATERNION rotation;  // x, y, z, w
  int32_t reserved[7];      // zero; kept with the key
  int32_t position_curve;   // nonzero: positions to the next key follow HermiteLerpVec3
  int32_t extra_a_flags[3];
  float extra_a[3];
  int32_t extra_b_flags[3];
  float extra_b[3];
  int32_t previous;  // slot of the previous key, -1 none
  int32_t next;      // slot of the next key, -1 none
};
static_assert(sizeof(TransformKey) == 220);
static_assert(offsetof(TransformKey, matrix) == 52);
static_assert(offsetof(TransformKey, position_curve) == 160);
static_assert(offsetof(TransformKey, previous) == 212);

// The key of the older model files, 176 bytes, converted on append.
struct LegacyTransformKey {
  float time;
  int32_t position_flag;
  D3DXVECTOR3 position;
  int32_t rotation_flag;
  D3DXQUATERNION rotation;
  int32_t scale_flag;
  D3DXVECTOR3 scale;
  D3DXMATRIX matrix;
  int32_t extra_a_flags[3];
  float extra_a[3];
  int32_t extra_b_flags[3];
  float extra_b[3];
  int32_t previous;  // not read
  int32_t next;      // not read
};
static_assert(sizeof(LegacyTransformKey) == 176);
static_assert(offsetof(LegacyTransformKey, matrix) == 56);
static_assert(offsetof(LegacyTransformKey, extra_a_flags) == 120);

struct Animation {
  EngineObject header;
  Frame* target;  // the frame whose local matrix the track drives; no reference
  KeyedTrack<TransformKey> track;
  int32_t extra_channels;   // nonzero: the extra setters work and evaluation writes the outputs
  float extra_a_output[3];  // ExtraChannelA at the time last evaluated
  float extra_b_output[3];  // ExtraChannelB at the time last evaluated
  int32_t current_position_curve;  // the earlier key's flag of the last interpolated evaluation
};

// A track holding key 0 (position 0, no rotation, scale 1, identity matrix, all three flags
// set), unbound, not looping, unprepared. 0, or E_FAIL with *out untouched when memory cannot be
// had.
int32_t CreateAnimation(Animation** out);
void DestroyAnimation(Animation* animation);
// The loaders' create: the animation CreateAnimation makes, its key 0 then set to key0 (whose
// time is 0) and load's n keys appended with AppendTrackKeyRun at capacity, in one key array
// allocated once. 0, or E_FAIL with *out untouched when memory cannot be had.
template <typename Load>
int32_t CreateAnimationWithKeys(Animation** out, const TransformKey& key0, int64_t capacity,
                                uint32_t n, Load load, const void* whole = nullptr) {
  auto* animation = reinterpret_cast<Animation*>(AllocateObject(kTypeAnimation, sizeof(Animation)));
  if (!animation) return E_FAIL;
  if (!InitKeyedTrackRun(animation->track, key0, capacity, n, load, whole)) {
    FreeObject(AsObject(animation));
    return E_FAIL;
  }
  *out = animation;
  return 0;
}

// Binds the track to the frame (null: SceneFrame) and gives key 0 the frame's local matrix and
// the rotation, translation and row lengths (scale) read from it; key 0's flags stay.
void SetAnimationTargetFrame(Animation* animation, Frame* frame);
// Hands the current target's local, world and parent-world matrices to frame and makes it the
// target; the keys stay. Nothing for a null frame.
void RetargetAnimation(Animation* animation, Frame* frame);

// Appends a copy of the key after the tail (the loaders' path; times must rise). 1, or 0 with
// the track unchanged when the time is not above the tail's or the array cannot grow.
int32_t AppendAnimationKey(Animation* animation, const TransformKey* key);
// The same for an older file's key (Euler angles, reserved words and curve flag zero).
int32_t AppendLegacyAnimationKey(Animation* animation, const LegacyTransformKey* key);
// The two key forms field by field; the fields only TransformKey has (Euler angles, reserved
// words, curve flag) are zero in the widened key and dropped in the narrowed one.
TransformKey TransformKeyFromLegacy(const LegacyTransformKey& legacy);
LegacyTransformKey LegacyFromTransformKey(const TransformKey& key);
// The key exactly at time takes every field of key but its time and links, and the track is
// prepared. 0 when no key lies exactly there.
int32_t ReplaceAnimationKey(Animation* animation, float time, const TransformKey* key);

// The channel setters: the key at time (a new one in time order when none lies there, with no
// other channel) gets the channel. Each first raises the length to time. A time below 0 or not a
// number, or no memory for a new key, adds nothing.
void AddAnimationRotationKey(Animation* animation, float time, const D3DXQUATERNION* rotation);
void AddAnimationEulerKey(Animation* animation, float time, float x, float y, float z);
void AddAnimationPositionKey(Animation* animation, float time, float x, float y, float z);
void AddAnimationScaleKey(Animation* animation, float time, float x, float y, float z);
// One value (component 0..2) of an extra channel; nothing unless the extra channels flag is set,
// and nothing for another component.
void AddAnimationExtraKeyA(Animation* animation, float time, int32_t component, float value);
void AddAnimationExtraKeyB(Animation* animation, float time, int32_t component, float value);
// Clears one ExtraChannelB value of the key exactly at time, deleting the key when it then has no
// channel; 1 when a key lay there. Raises the length to time first.
int32_t RemoveAnimationExtraKeyB(Animation* animation, float time, int32_t component);
// The position-curve flag of the key exactly at time; 1 when a key lay there. Raises the length
// to time first.
int32_t SetAnimationKeyCurve(Animation* animation, float time, int32_t flag);
void SetAnimationLoop(Animation* animation, int32_t flag);
void SetAnimationExtraChannels(Animation* animation, int32_t flag);

// The slots of the key at or before time and of the next key (-1 none); 1 when a key lies
// exactly at time.
int32_t FindAnimationKey(Animation* animation, float time, int32_t* before, int32_t* next);
// 1 when a key lies exactly at time and none of its channel flags is set.
int32_t IsAnimationKeyEmpty(Animation* animation, float time);
// Deletes the key exactly at time (never key 0); 1 when deleted.
int32_t DeleteAnimationKey(Animation* animation, float time);
// The key for a time, as the writers store it: the key itself when one lies exactly there
// (result 1), else the earlier key (or the last, past the end) with the matrix of the time,
// positions interpolated linearly (result 0). Loops by trunc(t) modulo (trunc(length) + 1).
int32_t GetAnimationKey(Animation* animation, float time, TransformKey* out);
float GetAnimationEndTime(const Animation* animation);

// The fill-in pass: every key gets the rotation, scale, position and ExtraChannelA it lacks
// from its neighbours, every matrix is recomposed, the length and the index follow the keys.
void PrepareAnimation(Animation* animation);
// Writes the transform at time into the target's local matrix (and the extra outputs).
void EvaluateAnimation(Animation* animation, float time);
// Writes the blend of the transforms at two times, by weight (clamped to 0..1), into the
// target's local matrix.
void BlendAnimation(Animation* animation, float time1, float time2, float weight);

// The rotation (qx qy) qz of angles in degrees about x, y and z.
D3DXQUATERNION* EulerToQuaternion(D3DXQUATERNION* out, float x, float y, float z);
// The matrix of the key's scale, rotation and position.
D3DXMATRIX* ComposeKeyMatrix(D3DXMATRIX* out, const D3DXVECTOR3* scale,
                             const D3DXQUATERNION* rotation, const D3DXVECTOR3* position);
