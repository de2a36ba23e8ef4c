// Texture pattern animations: over time, one cell of a texture laid out as a grid is shown on
// every mesh of a frame's visual. Each key names a cell; the key at or before the time decides
// (no interpolation), and the meshes' first texture pair is offset to the cell, row by row, from
// a UvSnapshot of each mesh. The offsets are written only when the cell changes.
//
// The track is the shared keyed track without a time index (lookups walk from key 0), without
// channels and without a fill-in pass; a looping track wraps keeping the fraction of a length.
#pragma once

#include <cstdint>

#include "engine/anim/keyed_track.h"
#include "engine/base/object.h"

struct Frame;
struct UvSnapshot;

// Stored whole in the model files' pattern chunks.
struct TexturePatternKey {
  float time;
  int32_t cell;         // shown from this time on
  int32_t reserved[4];  // zero; kept with the key
  int32_t previous;
  int32_t next;
};
static_assert(sizeof(TexturePatternKey) == 32);

struct TexturePatternAnimation {
  EngineObject header;  // type kTypeTexturePatternAnimation
  float current_time;   // time last set, after wrapping
  int32_t current_cell;  // cell last applied; 0 at creation
  int32_t columns;       // cells across the texture
  int32_t rows;          // cells down the texture
  int32_t kept_value;    // given at creation, written back by the writer
  uint32_t snapshot_count;
  UvSnapshot** snapshots;  // one per mesh of the frame's visual, each held with a reference
  Frame* frame;            // no reference
  KeyedTrack<TexturePatternKey, NoTrackTimeIndex> track;  // looping at creation
};

struct TexturePatternAnimationSet {
  EngineObject header;  // type kTypeTexturePatternAnimationSet
  float current_time;
  float last_time;  // compared by SetTexturePatternAnimationSetTime; 0 at creation
  uint32_t member_count;
  TexturePatternAnimation** members;  // each held with a reference, in the order added
};

// A looping track of key 0 (cell 0) over a snapshot of each mesh of the frame's visual; time 0
// is set, which applies nothing. 0; -1, with nothing made, for a frame without a visual;
// E_FAIL when memory is short.
int32_t CreateTexturePatternAnimation(TexturePatternAnimation** out, Frame* frame, int32_t columns,
                                      int32_t rows, int32_t keptValue);
void DestroyTexturePatternAnimation(TexturePatternAnimation* animation);
// The cell of the key at time, or a new key in time order (the length then follows the keys).
// 1; 0 when no key could be added (a time below 0 or not a number, or no memory).
int32_t AddTexturePatternAnimationKey(TexturePatternAnimation* animation, float time,
                                      int32_t cell);
void SetTexturePatternAnimationLoop(TexturePatternAnimation* animation, int32_t flag);
// Shows the cell of the key at or before time, when it is not the one shown.
void SetTexturePatternTime(TexturePatternAnimation* animation, float time);
// The slots of the key at or before time and of the next key (-1 none); 1 when exact.
int32_t FindTexturePatternKey(TexturePatternAnimation* animation, float time, int32_t* before,
                              int32_t* next);
// Deletes the key exactly at time (never key 0); the cell shown stays. 1 when deleted.
int32_t DeleteTexturePatternKey(TexturePatternAnimation* animation, float time);
// A copy of the key at or before the time (wrapped by trunc(t) modulo (trunc(length) + 1));
// 1 when exact.
int32_t GetTexturePatternAnimationKey(TexturePatternAnimation* animation, float time,
                                      TexturePatternKey* key);
// A copy of the n-th key in time order (key 0 is n = 0), the last key for an n past it; 1.
int32_t GetTexturePatternAnimationKeyByIndex(TexturePatternAnimation* animation, uint32_t n,
                                             TexturePatternKey* key);
// The time of the n-th key in time order, the last key's for an n past it.
float GetTexturePatternKeyTime(TexturePatternAnimation* animation, uint32_t n);
float GetTexturePatternAnimationEndTime(const TexturePatternAnimation* animation);
// SelectTextureCell row by row.
int32_t SelectTexturePatternCell(int32_t cell, UvSnapshot* snapshot, int32_t columns,
                                 int32_t rows);

int32_t CreateTexturePatternAnimationSet(TexturePatternAnimationSet** out);
void DestroyTexturePatternAnimationSet(TexturePatternAnimationSet* set);
void AddTexturePatternAnimationToSet(TexturePatternAnimationSet* set,
                                     TexturePatternAnimation* animation);
void RemoveTexturePatternAnimationFromSet(TexturePatternAnimationSet* set,
                                          TexturePatternAnimation* animation);
// 1 when removed; 0 for a position at or past the count.
int32_t RemoveTexturePatternAnimationAt(TexturePatternAnimationSet* set, uint32_t index);
uint32_t GetTexturePatternAnimationSetCount(const TexturePatternAnimationSet* set);
// No reference added; null at or past the count.
TexturePatternAnimation* GetTexturePatternAnimationSetMember(TexturePatternAnimationSet* set,
                                                             uint32_t index);
// Sets every member's time, unless time equals the last time set.
void SetTexturePatternAnimationSetTime(TexturePatternAnimationSet* set, float time);
