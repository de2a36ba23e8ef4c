// Material animations: keys holding whole material records, linked by pointers in time order;
// evaluation writes a key, or the blend of two keys, into one Material. Grouped in a
// MaterialAnimationSet driven by one time.
//
// Key 0 is the bound Material's own look: binding copies the Material into it, destruction
// writes it back.
#pragma once

#include <host/d3d.h>

#include <cstdint>

#include "engine/anim/linked_keys.h"
#include "engine/base/object.h"

struct Material;

struct MaterialAnimationKey {
  float time;  // 0 for key 0, above 0 otherwise
  D3DMATERIAL7 material;
  MaterialAnimationKey* previous;  // null for key 0
  MaterialAnimationKey* next;      // null for the last key
};

struct MaterialAnimation {
  EngineObject header;
  Material* material;  // the animated Material, one reference; null until bound
  LinkedKeys<MaterialAnimationKey> keys;
  int32_t loop;  // nonzero: evaluation wraps; 0 at creation
};

struct MaterialAnimationSet {
  EngineObject header;
  float current_time;
  float last_time;  // 0 at creation
  uint32_t member_count;
  MaterialAnimation** members;  // one reference each; null while empty
};

// A track of key 0 alone (diffuse (1, 1, 1, 1), everything else 0), no Material. 0, or E_FAIL
// with *out untouched when memory cannot be had.
int32_t CreateMaterialAnimation(MaterialAnimation** out);
void DestroyMaterialAnimation(MaterialAnimation* animation);
// Binds the Material (one reference, released from a Material bound before) and copies its
// record into key 0. Nothing for null.
void SetMaterialAnimationMaterial(MaterialAnimation* animation, Material* material);
void GetMaterialAnimationMaterial(const MaterialAnimation* animation, Material** out);
// The key at time takes the material (a new key in time order when none lies there); the length
// is raised to time. A time below 0 or not a number, or no memory, adds nothing.
void AddMaterialAnimationKey(MaterialAnimation* animation, float time,
                             const D3DMATERIAL7* material);
void SetMaterialAnimationLoop(MaterialAnimation* animation, int32_t flag);
// Sets the Material to the track's value at time: a key's record exactly, or between two keys
// the blend of their colours and power with ambient (1, 1, 1, 0); past the last key the last
// key's record. Loops by trunc(t) modulo (trunc(length) + 1). A track of one key changes nothing.
void EvaluateMaterialAnimation(MaterialAnimation* animation, float time);
int32_t FindMaterialAnimationKey(MaterialAnimation* animation, float time,
                                 MaterialAnimationKey** before, MaterialAnimationKey** next);
uint32_t GetMaterialAnimationKeyCount(const MaterialAnimation* animation);
// By position in time order (key 0 is 0): 0 when n is not below the count.
int32_t GetMaterialAnimationKeyByIndex(const MaterialAnimation* animation, uint32_t n,
                                       D3DMATERIAL7* out);
int32_t SetMaterialAnimationKeyByIndex(MaterialAnimation* animation, uint32_t n,
                                       const D3DMATERIAL7* material);
// The first key whose time truncated is the whole time: 0 when none.
int32_t GetMaterialAnimationKey(const MaterialAnimation* animation, int32_t whole_time,
                                D3DMATERIAL7* out);
int32_t SetMaterialAnimationKeyAtTime(MaterialAnimation* animation, int32_t whole_time,
                                      const D3DMATERIAL7* material);
// The time of the n-th key, -1.0 when out of range.
float GetMaterialAnimationKeyTime(const MaterialAnimation* animation, uint32_t n);
// Deletes the key exactly at time (never key 0); 1 when deleted.
int32_t DeleteMaterialAnimationKey(MaterialAnimation* animation, float time);
float GetMaterialAnimationEndTime(const MaterialAnimation* animation);
void UpdateMaterialAnimationEndTime(MaterialAnimation* animation);

int32_t CreateMaterialAnimationSet(MaterialAnimationSet** out);
void DestroyMaterialAnimationSet(MaterialAnimationSet* set);
void AddMaterialAnimationToSet(MaterialAnimationSet* set, MaterialAnimation* animation);
void RemoveMaterialAnimationFromSet(MaterialAnimationSet* set, MaterialAnimation* animation);
uint32_t GetMaterialAnimationSetCount(const MaterialAnimationSet* set);
// The member at index without a new reference; null at or past the count.
MaterialAnimation* GetMaterialAnimationSetMember(const MaterialAnimationSet* set, uint32_t index);
// Evaluates every member at time, unless time equals the last time set.
void SetMaterialAnimationSetTime(MaterialAnimationSet* set, float time);
