// Light animation sets: a group of light animations driven by one time, with a few lighting
// operations of their own (a set of one new light, point lights for every member, the saved-light
// table, re-applying every light to the device).
#pragma once

#include <host/d3d.h>

#include <cstdint>

#include "engine/anim/light_animation.h"
#include "engine/base/object.h"

constexpr int kSavedLightSlots = 64;

// Records saved by SaveLightToTable, zero at start; nothing in the engine reads them back.
extern D3DLIGHT7 SavedLightTable[kSavedLightSlots];

struct LightAnimationSet {
  EngineObject header;
  float current_time;
  float last_time;  // 0 at creation
  uint32_t member_count;
  LightAnimation** members;  // one reference each; null while empty
};

int32_t CreateLightAnimationSet(LightAnimationSet** out);
void DestroyLightAnimationSet(LightAnimationSet* set);
void AddLightAnimationToSet(LightAnimationSet* set, LightAnimation* animation);
void RemoveLightAnimationFromSet(LightAnimationSet* set, LightAnimation* animation);
uint32_t GetLightAnimationSetCount(const LightAnimationSet* set);
// The member at index without a new reference; null at or past the count.
LightAnimation* GetLightAnimationSetMember(const LightAnimationSet* set, uint32_t index);
// Evaluates every member at time, unless time equals the last time set.
void SetLightAnimationSetTime(LightAnimationSet* set, float time);

// Puts into *slot a new set holding one new track bound to a new default Light (the track holds
// the Light's only reference), releasing the set the slot held. The track stays without a Light
// when no device light slot is free; *slot is left as it was when the set cannot be made.
void CreateSingleLightAnimationSet(LightAnimationSet** slot);
// Turns every member's Light into a point light of colour (red, green, blue) at
// (x, y, z), range 50, attenuation (1, 0, 0), and sets and enables it on the device. The keys
// stay, so the next evaluation sets the animated fields again. Nothing for a null set.
void SetLightAnimationSetPointLights(LightAnimationSet* set, float red, float green, float blue,
                                     float x, float y, float z);
// Copies the first member's light record into SavedLightTable[slot]; nothing for a null or empty
// set, a member without a Light or a slot outside 0..63.
void SaveLightToTable(const LightAnimationSet* set, int32_t slot);
// Switches lighting on, then sets every member's Light on the device at its slot.
void ApplyLightAnimationSet(const LightAnimationSet* set);
