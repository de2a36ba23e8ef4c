// Particle elements: one piece of a particle system. Each shows the system's visual on its own
// pair of frames and moves along its own keyed track of position, Z rotation and scale, on top
// of a random base transform drawn at set-up and an optional accelerating drift; a billboard flag
// turns it toward the camera. Particles (particle.h) create, drive and destroy them.
//
// The position frame (named "ParticleElement0") carries the key's translation times the base
// matrix; the shape frame under it ("ParticleElement1") shows the visual and carries the scale,
// the drift, the billboard turn and the Z rotation. Both are marked particle_made, so the model
// writer passes over them, and neither name is registered.
#pragma once

#include <host/d3dxmath.h>

#include <cstddef>
#include <cstdint>

#include "engine/anim/keyed_track.h"
#include "engine/base/object.h"

struct Frame;

// One key of an element, 248 bytes, stored whole by the model writers.
struct ParticleKey {
  float time;
  int32_t reserved;
  int32_t position_flag;
  D3DXVECTOR3 position;
  int32_t angle_flag;
  float angle;  // about Z, radians
  int32_t scale_flag;
  D3DXVECTOR3 scale;
  D3DXMATRIX translation;  // cached from position
  D3DXMATRIX scaling;      // cached from scale
  D3DXMATRIX rotation;     // cached from angle
  int32_t previous;        // slot of the previous key, -1 none
  int32_t next;            // slot of the next key, -1 none
};
static_assert(sizeof(ParticleKey) == 248);
static_assert(offsetof(ParticleKey, translation) == 48);
static_assert(offsetof(ParticleKey, previous) == 240);

// The drift of SetParticleDrift, 52 bytes: the shape frame moves along direction by
// (acceleration + random acceleration) x x^2, x = (t - start + (phase + random phase) x period)
// / period.
struct ParticleDrift {
  float start_time;
  float direction[3];
  float period;
  float phase;
  float acceleration;
  int32_t random_acceleration;  // nonzero: each element draws one from the range below
  float random_acceleration_min;
  float random_acceleration_max;
  int32_t random_phase;  // nonzero: each element draws one from the range below
  float random_phase_min;
  float random_phase_max;
};
static_assert(sizeof(ParticleDrift) == 52);

struct ParticleElement {
  EngineObject header;
  Frame* position_frame;  // owned
  Frame* shape_frame;     // owned; child of the position frame, shows the visual
  KeyedTrack<ParticleKey> track;
  int32_t billboard;  // nonzero: the shape frame turns toward CameraFrame
  D3DXMATRIX base;    // identity at creation; random transforms are multiplied into it
  int32_t drift_on;
  ParticleDrift drift;
  float inverse_period;       // 1 / drift.period
  float random_acceleration;  // drawn at SetParticleDrift, else 0
  float random_phase;         // drawn at SetParticleDrift, else 0
};

// A new element (frames under SceneFrame, key 0 with every channel) with one reference; 0, or
// E_FAIL with nothing left when a frame or the track cannot be made.
int32_t CreateParticleElement(ParticleElement** out);
// Reached from ReleaseObject: at the last reference releases both frames and frees the keys.
void DestroyParticleElement(ParticleElement* element);

// The channel setters: the key at time (a new key in time order when none lies there) takes the
// value; the length is raised to time. A time below 0 or not a number, or no slot, adds nothing.
void AddParticleElementRotationKey(ParticleElement* element, float time, float angle);
void AddParticleElementPositionKey(ParticleElement* element, float time, float x, float y,
                                   float z);
void AddParticleElementScaleKey(ParticleElement* element, float time, float x, float y, float z);
// Removes the key exactly at time (never key 0, nor time 0); 1 when removed.
int32_t RemoveParticleKey(ParticleElement* element, float time);
void SetParticleElementLoop(ParticleElement* element, int32_t flag);
void SetParticleElementBillboard(ParticleElement* element, int32_t flag);

// The lookup: slots of the key at or before time and the one after it (-1 none); 1 when exact.
int32_t FindParticleKeys(ParticleElement* element, float time, int32_t* at_or_before,
                         int32_t* next);
// The walk from the key in slot start (key 0 for a slot not in use), without the index.
int32_t FindParticleKeyFrom(ParticleElement* element, float time, int32_t* at_or_before,
                            int32_t* next, int32_t start);
// A free zero-filled slot (the array grows by 64 when none is free); -1 when it cannot grow.
int32_t AllocParticleKeySlot(ParticleElement* element);
void UpdateParticleElementEndTime(ParticleElement* element);
void RebuildParticleTimeIndex(ParticleElement* element);

// The fill-in pass (Z angle, scale, position), every key's cached matrices, the end time and the
// index.
void PrepareParticleElement(ParticleElement* element);
// Sets both frames for time (prepared first when needed). Loops by trunc(t) modulo
// (trunc(length) + 1) from the length on.
void EvaluateParticleElement(ParticleElement* element, float time);
// EvaluateParticleElement for each of count elements in turn, each at time.
void EvaluateParticleElements(ParticleElement* const* elements, uint32_t count, float time);
// Rotation about Z by angle, translation by p, scaling by s.
void BuildParticleKeyMatrices(D3DXMATRIX* rotation, D3DXMATRIX* translation, D3DXMATRIX* scaling,
                              float angle, float px, float py, float pz, float sx, float sy,
                              float sz);
// local = rotation x (local without its translation), the translation put back.
void ApplyParticleRotation(D3DXMATRIX* local, const D3DXMATRIX* rotation);
// The key for time: an exact key whole (1); else the key at or before it with matrices built
// from its channels (past the last key) or from the channels interpolated to time (0).
int32_t GetParticleElementKey(ParticleElement* element, float time, ParticleKey* out);
float GetParticleElementEndTime(const ParticleElement* element);
// 1 when a key lies exactly at time and sets none of the three channels; 0 above the length.
int32_t IsParticleKeyEmpty(ParticleElement* element, float time);
