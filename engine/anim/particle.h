// Particles: keyed particle systems. A Particle is an emitter frame named "Particle" whose own
// motion follows a centre track (an Animation), a material track that animates the material of
// the shared visual (a textured quad Mesh), and a fixed number of elements (particle_element.h),
// each showing the visual on its own frames along its own keys. Random base transforms drawn at
// set-up and an optional drift make the elements differ. Particles are grouped in a ParticleSet,
// which the motion steps drive with one time.
#pragma once

#include <host/d3d.h>

#include <cstdint>

#include "engine/anim/particle_element.h"
#include "engine/base/object.h"

struct Animation;
struct Frame;
struct MaterialAnimation;
struct ParticleSet;

// The most elements a Particle holds. Model files store the count in 32 bits; an element is two
// frames, a 64-key array and a 401-slot index (about 19 KB), and every element added re-walks the
// scene, so creation is quadratic in the count.
constexpr uint32_t kMaxParticleElements = 1024;
constexpr uint32_t kMaxParticleRandomTransforms = 6;

// The kinds of AddParticleRandomTransform.
enum ParticleRandomKind : int32_t {
  kParticleRotateX = 1,  // degrees
  kParticleRotateY = 2,
  kParticleRotateZ = 3,
  kParticleOffsetX = 4,
  kParticleOffsetY = 5,
  kParticleOffsetZ = 6,
};

struct Particle {
  EngineObject header;
  float current_time;  // of the last evaluation, after wrap and delay
  float last_time;     // last given to SetParticleTime; 0 at creation
  float delay;         // subtracted from every time set
  float end_time;      // raised by every key adder; recomputed after removals
  uint32_t element_count;
  ParticleElement** elements;          // one reference each
  Frame* frame;                        // owned; "Particle"
  MaterialAnimation* material_track;   // owned; bound to the visual's material
  Animation* centre_track;             // owned; drives the frame
  EngineObject* visual;                // referenced; a Mesh with a Material
  int32_t loop;
  int32_t billboard;
  int32_t stored_words[2];  // kept for the model files; nothing here reads them
  uint32_t random_count;    // 0..6
  int32_t random_kinds[kMaxParticleRandomTransforms];
  float random_ranges[kMaxParticleRandomTransforms][2];  // minimum, maximum
  ParticleSet* owner;  // the set holding the Particle, or null; not referenced
};

struct ParticleSet {
  EngineObject header;
  float time;
  uint32_t member_count;
  Particle** members;  // one reference each
};

// A Particle under parent (null: left under SceneFrame) with count elements showing visual (a
// Mesh whose material the material track binds; referenced). E_FAIL, with nothing left, for more
// than kMaxParticleElements elements or when an element, a frame or a track cannot be made.
int32_t CreateParticle(Particle** out, Frame* parent, uint32_t element_count, EngineObject* visual);
// Reached from ReleaseObject: at the last reference releases the tracks, the visual, every
// element and the frame. 0.
int32_t DestroyParticle(Particle* particle);
// Appends the element with a reference, hangs its position frame under the Particle's frame and
// shows the visual on its shape frame. A failed growth adds nothing.
void AddParticleElement(Particle* particle, ParticleElement* element);

void SetParticleDelay(Particle* particle, float delay);
// The loop flag of the Particle, both tracks and every element.
void SetParticleLoop(Particle* particle, int32_t flag);
void SetParticleBillboard(Particle* particle, int32_t flag);

// Element keys on every element; each raises the end time to time.
void AddParticleRotationKey(Particle* particle, float time, float angle);
void AddParticlePositionKey(Particle* particle, float time, float x, float y, float z);
void AddParticleScaleKey(Particle* particle, float time, float x, float y, float z);
// Keys of the centre track and the material track; each raises the end time to time.
void AddParticleCenterRotationKey(Particle* particle, float time, const float quaternion[4]);
void AddParticleCenterPositionKey(Particle* particle, float time, float x, float y, float z);
void AddParticleCenterScaleKey(Particle* particle, float time, float x, float y, float z);
void AddParticleMaterialKey(Particle* particle, float time, const D3DMATERIAL7* material);
void RemoveParticleKeys(Particle* particle, float time);
void RemoveParticleMaterialKey(Particle* particle, float time);
void RemoveParticleCenterKey(Particle* particle, float time);
// The largest of the first element's end time (when there is an element), the centre track's
// and the material track's.
void UpdateParticleEndTime(Particle* particle);

// Stores a random transform (kind 1..6, at most 6) and multiplies a fresh draw of it into every
// element's base matrix, so transforms compose in call order. Nothing for a seventh transform or
// another kind.
void AddParticleRandomTransform(Particle* particle, int32_t kind, float minimum, float maximum);
// Sets or clears every element's drift, drawing each element's random acceleration and phase.
// A period of 0 or not finite leaves the drift off.
void SetParticleDrift(Particle* particle, int32_t on, const ParticleDrift* drift);
// Prepares the centre track and every element (the readers call it after the keys).
void PrepareParticle(Particle* particle);
// Evaluates the tracks and elements at time: nothing for the time last set; loop on, end time at
// least 1 and time at or past it: trunc(time) modulo (trunc(end) + 1); then the delay is taken
// off, a negative result brought into 0..end with loop on (else 0).
void SetParticleTime(Particle* particle, float time);
float GetParticleTime(const Particle* particle);
float GetParticleEndTime(const Particle* particle);
Frame* GetParticleFrame(const Particle* particle);  // no reference added

// 0..n in steps that double for every halving of n above 32767 (n of 0 or less counts as 1).
int32_t ParticleRandom(int32_t n);

int32_t CreateParticleSet(ParticleSet** out);
// Reached from ReleaseObject: at the last reference releases every member.
void DestroyParticleSet(ParticleSet* set);
// Appends the Particle with a reference and makes the set its owner.
void AddParticleToSet(ParticleSet* set, Particle* particle);
// Takes the first equal member out (its owner cleared) and releases it.
void RemoveParticleFromSet(ParticleSet* set, Particle* particle);
// Stores the time and sets it on every member (each skips a repeated time on its own).
void SetParticleSetTime(ParticleSet* set, float time);
