// Sprite animations: a keyed track that moves, turns, scales, fades and colours one Sprite on
// the screen. Each key carries the curve used from it to the next key (a CurveType; -1 takes
// the previous key's), and every channel follows that curve. Evaluation pushes the values
// through the Sprite's setters; SpriteAnimationSet drives and draws its members together.
//
// The track is the shared keyed track (keyed_track.h): appends grow the array by 256 keys, the
// channel setters' slots by 64; a looping track wraps keeping the fraction of a length.
#pragma once

#include <host/d3dxmath.h>

#include <cstdint>

#include "engine/anim/keyed_track.h"
#include "engine/base/object.h"

struct Sprite;

struct SpriteKey {
  float time;
  int32_t position_flag;
  D3DXVECTOR2 position;  // screen pixels
  int32_t rotation_flag;
  float angle;  // radians about z
  int32_t scale_flag;
  D3DXVECTOR2 scale;  // never negative
  int32_t alpha_flag;
  float alpha;  // the Sprite's blend-rule value
  int32_t color_flag;
  float color[4];  // red, green, blue, alpha, each 0 to 1
  int32_t curve;   // CurveType to the next key; -1: the previous key's
  int32_t previous;
  int32_t next;
};
static_assert(sizeof(SpriteKey) == 76);

constexpr int32_t kSpriteAppendGrowth = 256;  // keys added when an append finds the array full

struct SpriteAnimation {
  EngineObject header;  // type kTypeSpriteAnimation
  Sprite* sprite;       // held with a reference; null until bound
  float current_time;   // of the last evaluation, after wrapping
  KeyedTrack<SpriteKey> track;
};

struct SpriteAnimationSet {
  EngineObject header;  // type kTypeSpriteAnimationSet
  float current_time;
  float last_time;  // compared by SetSpriteAnimationSetTime; 0 at creation
  uint32_t member_count;
  SpriteAnimation** members;  // each held with a reference, in the order added
};

// A track holding key 0 (position (0, 0), angle 0, scale (1, 1), alpha 0, colour (1, 1, 1, 1),
// all five flags set, curve 0), unbound, not looping, unprepared. 0, or E_FAIL with *out
// untouched when memory cannot be had.
int32_t CreateSpriteAnimation(SpriteAnimation** out);
void DestroySpriteAnimation(SpriteAnimation* animation);
// Binds the sprite (with a reference; the one bound before is released) and gives key 0 its
// angle, position, scale, alpha and colour (the colour's alpha being the sprite's alpha).
// E_FAIL for null.
int32_t SetSpriteAnimationSprite(SpriteAnimation* animation, Sprite* sprite);

// Appends a copy of the key after the tail (times must rise). 1, or 0 with the track unchanged
// when the time is not above the tail's or the array cannot grow.
int32_t AppendSpriteAnimationKey(SpriteAnimation* animation, const SpriteKey* key);
// The key exactly at time takes every field of key but its time and links. 0 when none lies
// there.
int32_t ReplaceSpriteAnimationKey(SpriteAnimation* animation, float time, const SpriteKey* key);

// The channel setters: the length is raised to time, then the key at time (a new one in time
// order, with curve 0 and no other channel, when none lies there) gets the channel. A time below
// 0 or not a number, or no memory for a new key, adds nothing.
void AddSpriteAnimationRotationKey(SpriteAnimation* animation, float time, float angle);
void AddSpriteAnimationPositionKey(SpriteAnimation* animation, float time, float x, float y);
// A negative or not-a-number scale is stored as 0.
void AddSpriteAnimationScaleKey(SpriteAnimation* animation, float time, float sx, float sy);
void AddSpriteAnimationAlphaKey(SpriteAnimation* animation, float time, float alpha);
void AddSpriteAnimationColorKey(SpriteAnimation* animation, float time, const float* rgba);
// The curve of the key at time, made as the setters make keys.
void SetSpriteAnimationKeyCurve(SpriteAnimation* animation, float time, int32_t curve);
void SetSpriteAnimationLoop(SpriteAnimation* animation, int32_t flag);

// The fill-in pass: curves of -1 take the previous key's, then every key gets the rotation,
// scale, position, alpha and colour it lacks, by its own curve (a curve outside 0 to 3 leaves
// it unfilled); the length and the index follow the keys. Nothing when prepared.
void PrepareSpriteAnimation(SpriteAnimation* animation);
// Applies the track at time to the sprite: position, rotation, scale, the colour (its alpha
// byte from the alpha channel) and the alpha value, in that order. Prepares first.
void EvaluateSpriteAnimation(SpriteAnimation* animation, float time);
// The key for a time, as the writers store it: a copy of the key exactly there (1), of the last
// key past the end (0), or the caller's key with the interpolated values of the time and the
// earlier key's curve (0). Loops by trunc(t) modulo (trunc(length) + 1).
int32_t GetSpriteAnimationKey(SpriteAnimation* animation, float time, SpriteKey* key);
// 1 when a key lies exactly at time and has none of the position, rotation and scale flags.
int32_t IsSpriteAnimationKeyEmpty(SpriteAnimation* animation, float time);
// Deletes the key exactly at time (never key 0); 1 when deleted.
int32_t DeleteSpriteAnimationKey(SpriteAnimation* animation, float time);
// The slots of the key at or before time and of the next key (-1 none); 1 when exact.
int32_t FindSpriteAnimationKey(SpriteAnimation* animation, float time, int32_t* before,
                               int32_t* next);
float GetSpriteAnimationEndTime(const SpriteAnimation* animation);
// RebuildSprite and DrawSprite of the bound sprite: the draw's result; E_FAIL without one.
int32_t DrawSpriteAnimation(SpriteAnimation* animation);

int32_t CreateSpriteAnimationSet(SpriteAnimationSet** out);
void DestroySpriteAnimationSet(SpriteAnimationSet* set);
void AddSpriteAnimationToSet(SpriteAnimationSet* set, SpriteAnimation* animation);
void RemoveSpriteAnimationFromSet(SpriteAnimationSet* set, SpriteAnimation* animation);
// Evaluates every member at time, unless time equals the last time set.
void SetSpriteAnimationSetTime(SpriteAnimationSet* set, float time);
// The largest length of the members; 0 for an empty set.
float GetSpriteAnimationSetLength(const SpriteAnimationSet* set);
void PrepareSpriteAnimationSet(SpriteAnimationSet* set);
// Draws every member in order; the first negative result, stopping there, else 0.
int32_t DrawSpriteAnimationSet(SpriteAnimationSet* set);
