/*
 * Builds and drives keyed particle emitters. CreateParticle makes the emitter frame, a material
 * track bound to the visual's material, a centre track that moves the frame, and the elements that
 * hang under the frame. Key adders either fan out to every element or go to one track, and each
 * raises the end time. Removals recompute the end time from the tracks. SetParticleTime wraps the
 * time, takes off the delay, and evaluates the material track, the centre track and then every
 * element at that one result. A ParticleSet holds Particles by reference, records itself as each
 * one's owner, and passes one time to all of them.
 */
#include "engine/anim/particle.h"

#include <host/win32.h>

#include <cmath>
#include <cstring>

#include "engine/anim/animation.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/object_group.h"
#include "engine/anim/track_time.h"
#include "engine/base/engine_math.h"
#include "engine/render/frame.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace {

// Turns the whole degrees drawn by RandomTransform into the radians the D3DX rotation builders
// take.
constexpr float kDegreesToRadians = 0.017453292f;

// Only ever raises the end time. Removals lower it through UpdateParticleEndTime instead.
void RaiseEndTime(Particle* p, float time) {
  if (time > p->end_time) p->end_time = time;
}

// min + a draw in steps of 1/1000 below max - min (min itself when the two are equal).
float DrawInRange(float minimum, float maximum) {
  if (minimum == maximum) return minimum;
  // The width is scaled by 1000 and truncated. For example, min 2 and max 2.5 give n = 500, so the
  // result is 2 plus ParticleRandom(500) / 1000.
  return minimum + static_cast<float>(ParticleRandom(TruncToInt((maximum - minimum) * 1000.0f))) /
                       1000.0f;
}

// A fresh draw of the random transform as a matrix. A rotation draws its angle in whole degrees
// below the value drawn from the range.
D3DXMATRIX RandomTransform(int32_t kind, float minimum, float maximum) {
  const float v = DrawInRange(minimum, maximum);
  // A rotation draws twice: v is truncated and drawn again in whole degrees. For example, v = 90.7
  // gives ParticleRandom(90) degrees. Offsets use v itself as the distance.
  const bool rotation = kind >= kParticleRotateX && kind <= kParticleRotateZ;
  const float angle =
      rotation ? static_cast<float>(ParticleRandom(TruncToInt(v))) * kDegreesToRadians : 0.0f;
  D3DXMATRIX m;
  switch (kind) {
    case kParticleRotateX:
      D3DXMatrixRotationX(&m, angle);
      break;
    case kParticleRotateY:
      D3DXMatrixRotationY(&m, angle);
      break;
    case kParticleRotateZ:
      D3DXMatrixRotationZ(&m, angle);
      break;
    case kParticleOffsetX:
      D3DXMatrixTranslation(&m, v, 0.0f, 0.0f);
      break;
    case kParticleOffsetY:
      D3DXMatrixTranslation(&m, 0.0f, v, 0.0f);
      break;
    // Covers kParticleOffsetZ. AddParticleRandomTransform rejects every kind outside 1..6 before
    // this is reached.
    default:
      D3DXMatrixTranslation(&m, 0.0f, 0.0f, v);
      break;
  }
  return m;
}

// The delayed time d brought to 0 or above: with loop on and an end time above 0 by whole end
// times (at once: the repeated addition of a large delay would never move a float sum), else 0.
float DelayedTime(const Particle* p, float d) {
  if (d >= 0.0f) return d;
  // A NaN fails both d >= 0 and d < 0, so this test sends it to 0 rather than into fmod.
  if (!(d < 0.0f) || !p->loop || !(p->end_time > 0.0f)) return 0.0f;
  // fmod keeps the sign of d, so a negative remainder is moved up by one end time. For example, d
  // = -2.5 with end 10 gives -2.5, then 7.5.
  double wrapped = std::fmod(static_cast<double>(d), static_cast<double>(p->end_time));
  if (wrapped < 0.0) wrapped += p->end_time;
  const auto result = static_cast<float>(wrapped);
  // A remainder of exactly 0 (or -0), or a value not finite, comes back as 0.
  return std::isfinite(result) && result > 0.0f ? result : 0.0f;
}

}  // namespace

int32_t CreateParticle(Particle** out, Frame* parent, uint32_t element_count,
                       EngineObject* visual) {
  // Both checks come before any allocation, so a rejected call leaves nothing to clean up.
  if (!out || element_count > kMaxParticleElements) return E_FAIL;
  auto* p = reinterpret_cast<Particle*>(AllocateObject(kTypeParticle, sizeof(Particle)));
  if (!p) return E_FAIL;
  // The visual is referenced here, and DestroyParticle releases it.
  if (visual) p->visual = AddRefObject(visual);
  bool made = CreateFrame(nullptr, &p->frame) == 0;
  if (made) {
    p->frame->particle_made = 1;
    std::strncpy(p->frame->header.name, "Particle", kObjectNameSize - 1);
    if (parent) made = AddFrameChild(parent, p->frame) != nullptr;
  }
  // Each later step runs only while made holds. At the first failure the rest is skipped, and
  // DestroyParticle releases whatever was made.
  made = made && CreateMaterialAnimation(&p->material_track) == 0;
  // Only a Mesh visual binds its material. The reference GetMeshMaterial returned is dropped once
  // the track has the material.
  if (made && GetObjectType(visual) == kTypeMesh) {
    Material* material = GetMeshMaterial(reinterpret_cast<Mesh*>(visual));
    SetMaterialAnimationMaterial(p->material_track, material);
    if (material) ReleaseObject(material);
  }
  made = made && CreateAnimation(&p->centre_track) == 0;
  if (made) SetAnimationTargetFrame(p->centre_track, p->frame);
  // Hanging a frame updates the whole scene's transforms, three times an element; with the
  // elements made so far under the Particle's frame, every update would walk them all: quadratic
  // in the count, seconds for the largest. So each element, once hung (and its visual measured
  // where it hangs), is parked off the frame, and all go back under it in order just before the
  // last one is hung, whose update then covers them. The rest of the scene sees as many updates
  // in the same order, and every frame ends with the matrices the walks over all gave it.
  for (uint32_t i = 0; made && i < element_count; ++i) {
    ParticleElement* element = nullptr;
    made = CreateParticleElement(&element) == 0;
    if (!made) break;
    const bool last = i + 1 == element_count;
    // Only on the last element: the earlier elements' position frames go back under the Particle's
    // frame, in their order of addition.
    for (uint32_t j = 0; last && made && j < i; ++j)
      made = LinkFrameChild(p->frame, p->elements[j]->position_frame) != nullptr;
    if (made) AddParticleElement(p, element);
    // AddParticleElement reports nothing, so a failed growth shows up as an element count that did
    // not reach i + 1.
    made = made && p->element_count == i + 1;
    if (made && !last) UnlinkFrameChild(p->frame, element->position_frame);
    ReleaseObject(element);  // the Particle's reference remains
  }
  // The elements already appended hold the Particle's references, so destroying the Particle
  // releases them as well.
  if (!made) {
    DestroyParticle(p);
    return E_FAIL;
  }
  *out = p;
  return 0;
}

int32_t DestroyParticle(Particle* p) {
  // When DropExtraReference reports true, nothing is released or freed here.
  if (!p || DropExtraReference(AsObject(p))) return 0;
  if (p->centre_track) ReleaseObject(p->centre_track);
  if (p->visual) ReleaseObject(p->visual);
  if (p->material_track) ReleaseObject(p->material_track);
  // The elements are released before the frame their position frames hang under.
  ReleaseGroupMembers(p->element_count, p->elements);
  if (p->frame) ReleaseObject(p->frame);
  FreeObject(AsObject(p));
  return 0;
}

void AddParticleElement(Particle* p, ParticleElement* element) {
  // A null Particle or a failed append returns before any frame is touched, so the element list
  // and the frame's children stay matched.
  if (!p || !AppendGroupMember(p->element_count, p->elements, element)) return;
  AddFrameChild(p->frame, element->position_frame);
  if (p->visual) SetFrameVisual(element->shape_frame, p->visual);
}

void SetParticleDelay(Particle* p, float delay) {
  p->delay = delay;
}

void SetParticleLoop(Particle* p, int32_t flag) {
  p->loop = flag;
  SetAnimationLoop(p->centre_track, flag);
  SetMaterialAnimationLoop(p->material_track, flag);
  // An element added later keeps its own flag, because AddParticleElement does not copy this one.
  for (uint32_t i = 0; i < p->element_count; ++i) SetParticleElementLoop(p->elements[i], flag);
}

void SetParticleBillboard(Particle* p, int32_t flag) {
  p->billboard = flag;
  for (uint32_t i = 0; i < p->element_count; ++i)
    SetParticleElementBillboard(p->elements[i], flag);
}

void AddParticleRotationKey(Particle* p, float time, float angle) {
  // The end time rises even when the Particle has no elements.
  RaiseEndTime(p, time);
  for (uint32_t i = 0; i < p->element_count; ++i)
    AddParticleElementRotationKey(p->elements[i], time, angle);
}

void AddParticlePositionKey(Particle* p, float time, float x, float y, float z) {
  RaiseEndTime(p, time);
  for (uint32_t i = 0; i < p->element_count; ++i)
    AddParticleElementPositionKey(p->elements[i], time, x, y, z);
}

void AddParticleScaleKey(Particle* p, float time, float x, float y, float z) {
  RaiseEndTime(p, time);
  for (uint32_t i = 0; i < p->element_count; ++i)
    AddParticleElementScaleKey(p->elements[i], time, x, y, z);
}

void AddParticleCenterRotationKey(Particle* p, float time, const float quaternion[4]) {
  // A null quaternion returns before the end time is touched.
  if (!quaternion) return;
  RaiseEndTime(p, time);
  const D3DXQUATERNION q(quaternion[0], quaternion[1], quaternion[2], quaternion[3]);
  AddAnimationRotationKey(p->centre_track, time, &q);
}

void AddParticleCenterPositionKey(Particle* p, float time, float x, float y, float z) {
  RaiseEndTime(p, time);
  AddAnimationPositionKey(p->centre_track, time, x, y, z);
}

void AddParticleCenterScaleKey(Particle* p, float time, float x, float y, float z) {
  RaiseEndTime(p, time);
  AddAnimationScaleKey(p->centre_track, time, x, y, z);
}

void AddParticleMaterialKey(Particle* p, float time, const D3DMATERIAL7* material) {
  RaiseEndTime(p, time);
  AddMaterialAnimationKey(p->material_track, time, material);
}

void RemoveParticleKeys(Particle* p, float time) {
  for (uint32_t i = 0; i < p->element_count; ++i) RemoveParticleKey(p->elements[i], time);
  // A removed key may have been the last one, so the end time is recomputed rather than kept.
  UpdateParticleEndTime(p);
}

void RemoveParticleMaterialKey(Particle* p, float time) {
  DeleteMaterialAnimationKey(p->material_track, time);
  UpdateParticleEndTime(p);
}

void RemoveParticleCenterKey(Particle* p, float time) {
  DeleteAnimationKey(p->centre_track, time);
  UpdateParticleEndTime(p);
}

void UpdateParticleEndTime(Particle* p) {
  // Only the first element is read, since the key adders here give every element the same keys.
  // For example, element 4, centre 6 and material 5 give 6.
  float end = p->element_count > 0 ? GetParticleElementEndTime(p->elements[0]) : 0.0f;
  const float centre = GetAnimationEndTime(p->centre_track);
  const float material = GetMaterialAnimationEndTime(p->material_track);
  if (centre > end) end = centre;
  if (material > end) end = material;
  p->end_time = end;
}

void AddParticleRandomTransform(Particle* p, int32_t kind, float minimum, float maximum) {
  // A seventh transform or an unknown kind is turned away before it is stored, so random_count
  // never passes the array size.
  if (p->random_count >= kMaxParticleRandomTransforms || kind < kParticleRotateX ||
      kind > kParticleOffsetZ) {
    return;
  }
  p->random_kinds[p->random_count] = kind;
  p->random_ranges[p->random_count][0] = minimum;
  p->random_ranges[p->random_count][1] = maximum;
  p->random_count++;
  for (uint32_t i = 0; i < p->element_count; ++i) {
    ParticleElement* e = p->elements[i];
    // Each element gets its own draw. Multiplying on the right applies the new transform after the
    // earlier ones. Elements added afterwards receive none of the stored transforms.
    const D3DXMATRIX m = RandomTransform(kind, minimum, maximum);
    D3DXMatrixMultiply(&e->base, &e->base, &m);
  }
}

void SetParticleDrift(Particle* p, int32_t on, const ParticleDrift* drift) {
  for (uint32_t i = 0; i < p->element_count; ++i) {
    ParticleElement* e = p->elements[i];
    // A period of 0 or not finite has no usable inverse: it would put infinities into the frames.
    e->drift_on = on && drift && drift->period != 0.0f && std::isfinite(drift->period) ? 1 : 0;
    if (!e->drift_on) continue;
    e->drift = *drift;
    // The inverse is stored so that evaluation multiplies by it instead of dividing.
    e->inverse_period = 1.0f / drift->period;
    e->random_acceleration =
        drift->random_acceleration
            ? DrawInRange(drift->random_acceleration_min, drift->random_acceleration_max)
            : 0.0f;
    e->random_phase = drift->random_phase
                          ? DrawInRange(drift->random_phase_min, drift->random_phase_max)
                          : 0.0f;
  }
}

void PrepareParticle(Particle* p) {
  PrepareAnimation(p->centre_track);
  for (uint32_t i = 0; i < p->element_count; ++i) PrepareParticleElement(p->elements[i]);
}

void SetParticleTime(Particle* p, float time) {
  // The raw time is compared before any wrap or delay, so repeating a time skips the work even
  // when the delay has changed since.
  if (time == p->last_time) return;
  p->current_time = p->last_time = time;
  const float t = WrapTimeByLengthPlusOne(time, p->end_time, p->loop);
  const float d = DelayedTime(p, t - p->delay);
  // The raw time stored above is replaced by the evaluated one. For example, t = 1 with delay 3
  // gives d = -2, which becomes 8 with loop on and end 10, or 0 with loop off.
  p->current_time = d;
  EvaluateMaterialAnimation(p->material_track, d);
  EvaluateAnimation(p->centre_track, d);
  // Every element gets the same d and wraps it by its own track length.
  EvaluateParticleElements(p->elements, p->element_count, d);
}

float GetParticleTime(const Particle* p) {
  return p->current_time;
}

float GetParticleEndTime(const Particle* p) {
  return p->end_time;
}

Frame* GetParticleFrame(const Particle* p) {
  return p->frame;
}

int32_t ParticleRandom(int32_t n) {
  if (n <= 0) n = 1;
  int32_t doublings = 0;
  while (n > 32767) {
    n >>= 1;
    ++doublings;
  }
  // Large n are halved until they fit. For example, n = 100000 halves twice to 25000 and doublings
  // is 2. The divisor 32767 / 25000 is 1, so the result is rand() shifted left by 2, in steps of
  // 4.
  return (rand() / (32767 / n)) << doublings;
}

int32_t CreateParticleSet(ParticleSet** out) {
  if (!out) return E_FAIL;
  auto* set = reinterpret_cast<ParticleSet*>(AllocateObject(kTypeParticleSet, sizeof(ParticleSet)));
  if (!set) return E_FAIL;
  *out = set;
  return 0;
}

void DestroyParticleSet(ParticleSet* set) {
  if (!set || DropExtraReference(AsObject(set))) return;
  for (uint32_t i = 0; i < set->member_count; ++i) {
    // The owner is cleared only where it names this set, because AddParticleToSet overwrites it
    // when a Particle joins another set.
    if (set->members[i]->owner == set) set->members[i]->owner = nullptr;
  }
  ReleaseGroupMembers(set->member_count, set->members);
  FreeObject(AsObject(set));
}

void AddParticleToSet(ParticleSet* set, Particle* particle) {
  if (set && AppendGroupMember(set->member_count, set->members, particle)) particle->owner = set;
}

void RemoveParticleFromSet(ParticleSet* set, Particle* particle) {
  // Checking membership first leaves a non-member's owner untouched.
  if (!set || FindGroupMember(set->member_count, set->members, particle) < 0) return;
  // The owner is cleared before the removal, because that removal may release the Particle's last
  // reference.
  if (particle->owner == set) particle->owner = nullptr;
  RemoveGroupMember(set->member_count, set->members, particle);
}

void SetParticleSetTime(ParticleSet* set, float time) {
  if (!set) return;
  set->time = time;
  // The time is stored even when it repeats; each member then skips a repeated time on its own.
  for (uint32_t i = 0; i < set->member_count; ++i) SetParticleTime(set->members[i], time);
}
