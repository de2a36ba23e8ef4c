// Texture animations: the look of a frame's meshes animated once per tick, without keys. A
// texture laid out as a grid of cells is stepped through (in a loop, once, or in random blinks),
// scrolled along U or V, or its pixel rows are rippled in place. Each animation keeps one
// UvSnapshot per mesh of its frame's visual and writes base + offset through SetMeshUvOffset, so
// the cell and scroll modes never drift; the ripple changes the pixels and accumulates.
// TextureAnimationSet ticks its members together (the motion sets tick it once per step).
//
// The blink countdown of "RANDOM1" lives in the header's user integer (1 at creation).
#pragma once

#include <cstdint>

#include "engine/base/object.h"

struct Frame;
struct Mesh;
struct UvSnapshot;

enum TextureAnimationMode : int32_t {
  kTextureManual = 0,   // "MANUAL": nothing
  kTextureLoop = 1,     // "LOOP": next cell, after the end pattern the start pattern
  kTextureOneShot = 2,  // "ONESHOT": next cell, stopping at the end pattern
  kTextureRandom1 = 3,  // "RANDOM1": a random blink between cell 0 and cell 1
  kTextureRandom2 = 4,  // "RANDOM2": nothing
  kTextureHScroll = 5,  // "HSCROLL": scroll along U
  kTextureVScroll = 6,  // "VSCROLL": scroll along V
  kTextureRaster = 7,   // "RASTER": ripple the rows of the texture
};

// The ten file parameters are marked P1 to P10 in their file order.
struct TextureAnimation {
  EngineObject header;      // type kTypeTextureAnimation; user_int: the blink countdown
  int32_t mode;             // P1, a TextureAnimationMode
  int32_t current_pattern;  // cell index or scroll step
  int32_t columns;          // P2, cells across the texture
  int32_t rows;             // P3, cells down the texture
  uint32_t snapshot_count;
  UvSnapshot** snapshots;  // one per mesh of the frame's visual, each held with a reference
  Frame* frame;            // whose meshes are animated; no reference
  int32_t direction;       // P4; cells: nonzero column by column; scrolls: nonzero backwards
  int32_t start_pattern;   // P5
  int32_t end_pattern;     // P6
  int32_t wait;            // P7, ticks per step
  int32_t stop_flag;       // P8, kept for the writers; the tick does not read it
  int32_t tick_counter;    // ticks since the last step
  int32_t parameter1;      // P9; blink: random range of the wait; scroll: steps per texture
  int32_t parameter2;      // P10; blink: fixed part of the wait
};

struct TextureAnimationSet {
  EngineObject header;  // type kTypeTextureAnimationSet
  uint32_t member_count;
  TextureAnimation** members;  // each held with a reference, in the order added
};

// All fields zero (mode "MANUAL"), no snapshots, blink countdown 1, one reference; 0, or E_FAIL
// when memory is short.
int32_t CreateTextureAnimation(TextureAnimation** out);
// Reached from ReleaseObject: at the last reference releases every snapshot.
void DestroyTextureAnimation(TextureAnimation* animation);
// One tick: the counter, then at the wait one step of the mode.
void TickTextureAnimation(TextureAnimation* animation);
// Offsets the snapshot's mesh to cell modulo (columns x rows), row by row (direction 0) or
// column by column; the cell index used. A null snapshot, or one not taken of a Mesh, moves
// nothing. Nothing at all (0) for columns or rows below 1.
int32_t SelectTextureCell(int32_t cell, UvSnapshot* snapshot, int32_t columns, int32_t rows,
                          int32_t direction);
// Moves each of height rows (pitch bytes apart, width pixels of bitsPerPixel) one pixel along
// the wave, the pixel pushed out at one end coming back at the other; one program-wide phase
// steps by one each call, so the ripple runs down the texture.
void RippleTextureRows(uint8_t* bits, int32_t bitsPerPixel, int32_t pitch, int32_t width,
                       int32_t height);
// The ripple's phase: the calls made so far (0 at start).
extern int32_t RipplePhase;
// rand() / (32767 / n), 0 to n; n below 1 counts as 1 and above 32767 as 32767.
int32_t RandomTicks(int32_t n);

// The mesh a snapshot was taken of; null for another source.
Mesh* SnapshotMesh(const UvSnapshot* snapshot);
// Appends a snapshot of each mesh of the frame's visual to the list (one for a Mesh, one per
// member of a MeshList, in member order; none for another visual), the list holding the one
// reference of each. A snapshot that cannot be made is left out.
void SnapshotFrameMeshes(Frame* frame, uint32_t& count, UvSnapshot**& snapshots);

int32_t CreateTextureAnimationSet(TextureAnimationSet** out);
void DestroyTextureAnimationSet(TextureAnimationSet* set);
void AddTextureAnimationToSet(TextureAnimationSet* set, TextureAnimation* animation);
void RemoveTextureAnimationFromSet(TextureAnimationSet* set, TextureAnimation* animation);
// 1 when removed; 0 for a position at or past the count.
int32_t RemoveTextureAnimationAt(TextureAnimationSet* set, uint32_t index);
uint32_t GetTextureAnimationSetCount(const TextureAnimationSet* set);
// No reference added; null at or past the count.
TextureAnimation* GetTextureAnimationSetMember(TextureAnimationSet* set, uint32_t index);
// Ticks every member in order.
void TickTextureAnimationSet(TextureAnimationSet* set);
