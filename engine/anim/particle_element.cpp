#include "engine/anim/particle_element.h"

#include <cstring>

#include "engine/anim/track_time.h"
#include "engine/base/engine_math.h"
#include "engine/render/device.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"

namespace {

// A frame of the element: particle-made, named but not registered.
Frame* MakeElementFrame(Frame* parent, const char* name) {
  Frame* frame = nullptr;
  if (CreateFrame(parent, &frame) != 0) return nullptr;
  frame->particle_made = 1;
  std::strncpy(frame->header.name, name, kObjectNameSize - 1);
  return frame;
}

// The matrices of a key's own channels.
void BuildKeyMatrices(ParticleKey& key) {
  BuildParticleKeyMatrices(&key.rotation, &key.translation, &key.scaling, key.angle,
                           key.position.x, key.position.y, key.position.z, key.scale.x,
                           key.scale.y, key.scale.z);
}

// The three matrices at t: a key's cached ones, the at-or-before key's past the last key, or
// those of the channels interpolated between the two keys. The slot of the key at or before t
// is returned.
int32_t MatricesAt(const KeyedTrack<ParticleKey>& track, float t, D3DXMATRIX* translation,
                   D3DXMATRIX* scaling, D3DXMATRIX* rotation, bool* exact) {
  int32_t before, next;
  *exact = FindTrackKey(track, t, &before, &next);
  const ParticleKey& k0 = track.keys[before];
  if (*exact) {
    *translation = k0.translation;
    *scaling = k0.scaling;
    *rotation = k0.rotation;
    return before;
  }
  float angle = k0.angle;
  D3DXVECTOR3 position = k0.position, scale = k0.scale;
  if (next >= 0) {
    const ParticleKey& k1 = track.keys[next];
    const float f = (ClampTrackTime(t) - k0.time) / (k1.time - k0.time);
    angle = LerpFloat(k0.angle, k1.angle, f);
    LerpVec3(&position, &k0.position, &k1.position, f);
    LerpVec3(&scale, &k0.scale, &k1.scale, f);
  }
  BuildParticleKeyMatrices(rotation, translation, scaling, angle, position.x, position.y,
                           position.z, scale.x, scale.y, scale.z);
  return before;
}

// The shape frame's world matrix moved along the drift, and its local matrix to match (left as
// it was when the parent-world matrix has no inverse).
void ApplyDrift(ParticleElement* e, float t, const D3DXMATRIX* parent_inverse) {
  const ParticleDrift& d = e->drift;
  const float x = (t - d.start_time + d.phase * d.period + e->random_phase * d.period) *
                  e->inverse_period;
  const float s = (d.acceleration + e->random_acceleration) * x * x;
  D3DXMATRIX offset;
  D3DXMatrixTranslation(&offset, s * d.direction[0], s * d.direction[1], s * d.direction[2]);
  Frame* shape = e->shape_frame;
  shape->world = shape->world * offset;
  if (parent_inverse) shape->local = shape->world * *parent_inverse;
}

// Inlined where they are used: a function that only prefetches has no effect a compiler must
// keep. An element's evaluation is a chain of dependent reads (the record, the index slot its time
// falls in, the key that slot names, the key after it) into blocks of their own: run back to back
// over a particle's elements, each link would wait on memory. So the loop over the elements asks
// for each link some elements ahead, once the link before it has arrived.

// The element record's head (frames, track fields) and the flags, base and drift behind its index.
[[gnu::always_inline]] inline void PrefetchElementRecord(const ParticleElement* e) {
  __builtin_prefetch(&e->position_frame);
  __builtin_prefetch(&e->track.prepared);
  __builtin_prefetch(&e->billboard);
  __builtin_prefetch(&e->base._44);
  __builtin_prefetch(&e->random_phase);
}

// The time an element's track is read at for the particle's time d.
[[gnu::always_inline]] inline float ElementTrackTime(const ParticleElement* e, float d) {
  return ClampTrackTime(WrapTimeByLengthPlusOne(d, e->track.length, e->track.loop));
}

// The index slot the element's time falls in, and the matrices of both frames.
[[gnu::always_inline]] inline void PrefetchElementIndex(const ParticleElement* e, float d) {
  const float t = ElementTrackTime(e, d);
  if (t <= e->track.length)
    __builtin_prefetch(&e->track.index.slot[TimeIndexSlotOf(t, e->track.length)]);
  if (const Frame* shape = e->shape_frame) {
    __builtin_prefetch(&shape->local._11, 1);
    __builtin_prefetch(&shape->local._44, 1);
    __builtin_prefetch(&shape->world._44, 1);
    __builtin_prefetch(&shape->parent_world._11);
    __builtin_prefetch(&shape->parent_world._44);
  }
  if (const Frame* position = e->position_frame) {
    __builtin_prefetch(&position->local._11, 1);
    __builtin_prefetch(&position->local._44, 1);
  }
}

// The key the index slot names for the element's time; null for a time past the length or a slot
// that names no slot of the array.
[[gnu::always_inline]] inline const ParticleKey* IndexedKey(const ParticleElement* e, float d) {
  const KeyedTrack<ParticleKey>& track = e->track;
  const float t = ElementTrackTime(e, d);
  if (!track.keys || !(t <= track.length)) return nullptr;
  const int32_t slot = track.index.slot[TimeIndexSlotOf(t, track.length)];
  return slot >= 0 && slot < track.capacity ? &track.keys[slot] : nullptr;
}

// The whole key the index names: an exact time copies its three matrices.
[[gnu::always_inline]] inline void PrefetchElementKey(const ParticleElement* e, float d) {
  const ParticleKey* key = IndexedKey(e, d);
  if (!key) return;
  const auto* bytes = reinterpret_cast<const char*>(key);
  for (size_t at = 0; at < sizeof(ParticleKey); at += 64) __builtin_prefetch(bytes + at);
  __builtin_prefetch(&key->next);
}

// The head of the key after the indexed one: the walk reads its time, and a time between the two
// its channels.
[[gnu::always_inline]] inline void PrefetchElementNextKey(const ParticleElement* e, float d) {
  const ParticleKey* key = IndexedKey(e, d);
  if (!key) return;
  const int32_t next = key->next;
  if (next >= 0 && next < e->track.capacity) {
    __builtin_prefetch(&e->track.keys[next].time);
    __builtin_prefetch(&e->track.keys[next].scale);
  }
}

ParticleKey* SetterKey(ParticleElement* e, float t) {
  RaiseTrackLength(e->track, t);
  const int32_t slot = InsertTrackKey(e->track, t);
  return slot < 0 ? nullptr : &e->track.keys[slot];
}

}  // namespace

int32_t CreateParticleElement(ParticleElement** out) {
  if (!out) return E_FAIL;
  auto* e = reinterpret_cast<ParticleElement*>(
      AllocateObject(kTypeParticleElement, sizeof(ParticleElement)));
  if (!e) return E_FAIL;
  D3DXMatrixIdentity(&e->base);
  e->position_frame = MakeElementFrame(nullptr, "ParticleElement0");
  e->shape_frame = e->position_frame ? MakeElementFrame(e->position_frame, "ParticleElement1")
                                     : nullptr;
  ParticleKey key0 = {};
  key0.position_flag = 1;
  key0.angle_flag = 1;
  key0.scale_flag = 1;
  key0.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
  if (e->shape_frame) {
    key0.translation = e->position_frame->local;
    key0.scaling = e->shape_frame->local;
    key0.rotation = e->shape_frame->local;
  }
  if (!e->shape_frame || !InitKeyedTrack(e->track, key0)) {
    DestroyParticleElement(e);
    return E_FAIL;
  }
  *out = e;
  return 0;
}

void DestroyParticleElement(ParticleElement* e) {
  if (!e || DropExtraReference(AsObject(e))) return;
  if (e->shape_frame) ReleaseObject(e->shape_frame);
  if (e->position_frame) ReleaseObject(e->position_frame);
  FreeKeyedTrack(e->track);
  FreeObject(AsObject(e));
}

void AddParticleElementRotationKey(ParticleElement* e, float time, float angle) {
  if (ParticleKey* key = SetterKey(e, time)) {
    key->angle_flag = 1;
    key->angle = angle;
  }
}

void AddParticleElementPositionKey(ParticleElement* e, float time, float x, float y, float z) {
  if (ParticleKey* key = SetterKey(e, time)) {
    key->position_flag = 1;
    key->position = D3DXVECTOR3(x, y, z);
  }
}

void AddParticleElementScaleKey(ParticleElement* e, float time, float x, float y, float z) {
  if (ParticleKey* key = SetterKey(e, time)) {
    key->scale_flag = 1;
    key->scale = D3DXVECTOR3(x, y, z);
  }
}

int32_t RemoveParticleKey(ParticleElement* e, float time) {
  return DeleteTrackKey(e->track, time) ? 1 : 0;
}

void SetParticleElementLoop(ParticleElement* e, int32_t flag) {
  e->track.loop = flag;
}

void SetParticleElementBillboard(ParticleElement* e, int32_t flag) {
  e->billboard = flag;
}

int32_t FindParticleKeys(ParticleElement* e, float time, int32_t* at_or_before, int32_t* next) {
  return FindTrackKey(e->track, time, at_or_before, next) ? 1 : 0;
}

int32_t FindParticleKeyFrom(ParticleElement* e, float time, int32_t* at_or_before, int32_t* next,
                            int32_t start) {
  if (start < 0 || start >= e->track.capacity || IsTrackSlotFree(e->track, start)) start = 0;
  return FindTrackKeyFrom(e->track, start, time, at_or_before, next) ? 1 : 0;
}

int32_t AllocParticleKeySlot(ParticleElement* e) {
  return AllocTrackKeySlot(e->track);
}

void UpdateParticleElementEndTime(ParticleElement* e) {
  UpdateTrackEndTime(e->track);
}

void RebuildParticleTimeIndex(ParticleElement* e) {
  RebuildTrackTimeIndex(e->track);
}

void PrepareParticleElement(ParticleElement* e) {
  KeyedTrack<ParticleKey>& track = e->track;
  FillTrackChannel(
      track, [](const ParticleKey& k) { return k.angle_flag != 0; },
      [](ParticleKey& k, const ParticleKey& a, const ParticleKey& b, float f) {
        k.angle = LerpFloat(a.angle, b.angle, f);
      },
      [](ParticleKey& k, const ParticleKey& a) { k.angle = a.angle; });
  FillTrackChannel(
      track, [](const ParticleKey& k) { return k.scale_flag != 0; },
      [](ParticleKey& k, const ParticleKey& a, const ParticleKey& b, float f) {
        LerpVec3(&k.scale, &a.scale, &b.scale, f);
      },
      [](ParticleKey& k, const ParticleKey& a) { k.scale = a.scale; });
  FillTrackChannel(
      track, [](const ParticleKey& k) { return k.position_flag != 0; },
      [](ParticleKey& k, const ParticleKey& a, const ParticleKey& b, float f) {
        LerpVec3(&k.position, &a.position, &b.position, f);
      },
      [](ParticleKey& k, const ParticleKey& a) { k.position = a.position; });
  uint32_t steps = 0;
  for (int32_t at = 0; at >= 0 && steps < track.key_count; at = track.keys[at].next, ++steps)
    BuildKeyMatrices(track.keys[at]);
  track.prepared = 1;
  UpdateTrackEndTime(track);
  RebuildTrackTimeIndex(track);
}

void EvaluateParticleElement(ParticleElement* e, float time) {
  if (!e->track.prepared) PrepareParticleElement(e);
  const float t = ClampTrackTime(WrapTimeByLengthPlusOne(time, e->track.length, e->track.loop));
  D3DXMATRIX translation, scaling, rotation;
  bool exact;
  MatricesAt(e->track, t, &translation, &scaling, &rotation, &exact);
  Frame* shape = e->shape_frame;
  shape->local = scaling;
  shape->world = scaling * shape->parent_world;
  e->position_frame->local = translation * e->base;
  const bool turn = e->billboard && CameraFrame;
  if (e->drift_on || turn) {
    // The drift and the turn both bring the shape's world matrix back into its parent's space,
    // the parent-world matrix of the last pass, which neither changes: one inverse serves both.
    D3DXMATRIX parent_inverse;
    const bool inverted = D3DXMatrixInverse(&parent_inverse, nullptr, &shape->parent_world);
    if (e->drift_on) ApplyDrift(e, t, inverted ? &parent_inverse : nullptr);
    if (!inverted) D3DXMatrixIdentity(&parent_inverse);
    if (turn) TurnFrameTowardWithParentInverse(shape, CameraFrame, parent_inverse);
  }
  ApplyParticleRotation(&shape->local, &rotation);
}

void EvaluateParticleElements(ParticleElement* const* elements, uint32_t count, float time) {
  // How many elements ahead each link is asked for: each stage's reads must have arrived before
  // the next stage, two elements later, reads through them.
  constexpr uint32_t kRecordAhead = 7, kIndexAhead = 5, kKeyAhead = 3, kNextKeyAhead = 1;
  for (uint32_t i = 0; i < count; ++i) {
    if (i + kRecordAhead < count) PrefetchElementRecord(elements[i + kRecordAhead]);
    if (i + kIndexAhead < count) PrefetchElementIndex(elements[i + kIndexAhead], time);
    if (i + kKeyAhead < count) PrefetchElementKey(elements[i + kKeyAhead], time);
    if (i + kNextKeyAhead < count) PrefetchElementNextKey(elements[i + kNextKeyAhead], time);
    EvaluateParticleElement(elements[i], time);
  }
}

void BuildParticleKeyMatrices(D3DXMATRIX* rotation, D3DXMATRIX* translation, D3DXMATRIX* scaling,
                              float angle, float px, float py, float pz, float sx, float sy,
                              float sz) {
  const D3DXVECTOR3 z_axis(0.0f, 0.0f, 1.0f);
  D3DXMatrixRotationAxis(rotation, &z_axis, angle);
  D3DXMatrixTranslation(translation, px, py, pz);
  D3DXMatrixScaling(scaling, sx, sy, sz);
}

void ApplyParticleRotation(D3DXMATRIX* local, const D3DXMATRIX* rotation) {
  const float tx = local->_41, ty = local->_42, tz = local->_43;
  local->_41 = local->_42 = local->_43 = 0.0f;
  *local = *rotation * *local;
  local->_41 = tx;
  local->_42 = ty;
  local->_43 = tz;
}

int32_t GetParticleElementKey(ParticleElement* e, float time, ParticleKey* out) {
  const KeyedTrack<ParticleKey>& track = e->track;
  const float t = ClampTrackTime(WrapTimeByLengthPlusOne(time, track.length, track.loop));
  bool exact;
  D3DXMATRIX translation, scaling, rotation;
  const int32_t before = MatricesAt(track, t, &translation, &scaling, &rotation, &exact);
  *out = track.keys[before];
  if (exact) return 1;
  out->translation = translation;
  out->scaling = scaling;
  out->rotation = rotation;
  return 0;
}

float GetParticleElementEndTime(const ParticleElement* e) {
  return e->track.length;
}

int32_t IsParticleKeyEmpty(ParticleElement* e, float time) {
  if (!IsTrackKeyTime(time) || time > e->track.length) return 0;
  const int32_t slot = FindExactTrackKey(e->track, time);
  if (slot < 0) return 0;
  const ParticleKey& key = e->track.keys[slot];
  return !key.position_flag && !key.angle_flag && !key.scale_flag ? 1 : 0;
}
