// Light animations: keys holding whole light records, linked by pointers in time order;
// evaluation sets one Light to a key, or to its current record with the colours, range and
// linear attenuation of two keys blended. A light track always loops.
//
// Key 0 is the bound Light's own record: binding copies the Light into it, destruction writes it
// back.
#pragma once

#include <host/d3d.h>

#include <cstdint>

#include "engine/anim/linked_keys.h"
#include "engine/base/object.h"

struct Light;

struct LightAnimationKey {
  float time;  // 0 for key 0, above 0 otherwise
  D3DLIGHT7 light;
  LightAnimationKey* previous;  // null for key 0
  LightAnimationKey* next;      // null for the last key
};

struct LightAnimation {
  EngineObject header;
  Light* light;  // the animated Light, one reference; null until bound
  LinkedKeys<LightAnimationKey> keys;
};

// A track of key 0 alone (the default light record), no Light. 0, or E_FAIL with *out untouched
// when memory cannot be had.
int32_t CreateLightAnimation(LightAnimation** out);
void DestroyLightAnimation(LightAnimation* animation);
// Binds the Light (one reference, released from a Light bound before) and copies its record into
// key 0. Nothing for null.
void SetLightAnimationLight(LightAnimation* animation, Light* light);
void GetLightAnimationLight(const LightAnimation* animation, Light** out);
// The key at time takes the record (a new key in time order when none lies there); the length is
// raised to time. A time below 0 or not a number, or no memory, adds nothing.
void AddLightAnimationKey(LightAnimation* animation, float time, const D3DLIGHT7* light);
// Sets the Light to the track's value at time (trunc(t) modulo (trunc(length) + 1) from the
// length on): a key's record exactly; between two keys the Light's current record with diffuse,
// specular and ambient red, green and blue, range and linear attenuation blended; past the last
// key the last key's record. A track of one key, or without a Light, changes nothing.
void EvaluateLightAnimation(LightAnimation* animation, float time);
int32_t FindLightAnimationKey(LightAnimation* animation, float time, LightAnimationKey** before,
                              LightAnimationKey** next);
uint32_t GetLightAnimationKeyCount(const LightAnimation* animation);
// By position in time order (key 0 is 0): 0 when n is not below the count.
int32_t GetLightAnimationKeyByIndex(const LightAnimation* animation, uint32_t n, D3DLIGHT7* out);
int32_t SetLightAnimationKeyByIndex(LightAnimation* animation, uint32_t n, const D3DLIGHT7* light);
// The first key whose time truncated equals time truncated: 0 when none.
int32_t GetLightAnimationKey(const LightAnimation* animation, float time, D3DLIGHT7* out);
int32_t SetLightAnimationKeyAtTime(LightAnimation* animation, float time, const D3DLIGHT7* light);
// The time of the n-th key, -1.0 when out of range.
float GetLightAnimationKeyTime(const LightAnimation* animation, uint32_t n);
// Deletes the key exactly at time (never key 0); 1 when deleted.
int32_t DeleteLightAnimationKey(LightAnimation* animation, float time);
