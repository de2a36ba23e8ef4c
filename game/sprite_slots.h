// Sprite slots: a 2D overlay toolkit beside the picture layers. A table of 100 sprites addressed
// by slot number (a slot owns one reference), forwards to the sprite operations, the scaling of
// 640 x 480 design coordinates to the chosen screen, the device states for drawing sprites
// over a 3D scene, and two file readers. A slot outside 0..99, or an empty one, does nothing.
#pragma once

#include <cstdint>

struct Material;
struct Sprite;

enum : int { kSpriteSlotCount = 100 };

extern Sprite* SpriteSlots[kSpriteSlotCount];
extern char SlotBaseFolder[260];  // prefixed to the names LoadSlot gets; empty

void ClearSlots();
void ReleaseSlot(int slot);
void ReleaseAllSlots();
// 1 when the slot now holds a new sprite; 0 (the slot empty) when none could be made.
int LoadSlot(int slot, const char* name);
int CreateSlot(int slot, int width, int height);

void SetSlotHidden(int slot, int hidden);
void SetSlotRotation(int slot, float radians);
void SetSlotUniformScale(int slot, float scale);
void SetSlotSize(int slot, float width, float height);
void SetSlotPosition(int slot, float x, float y);
void SetSlotPositionVector(int slot, const float* xy);
void GetSlotPosition(int slot, float* x, float* y);
void GetSlotPositionVector(int slot, float* xy);
void SetSlotPivotVector(int slot, const float* xy);
void SetSlotAlpha(int slot, float alpha);
void SetSlotMaterial(int slot, Material* material);

// Rebuilds and draws every filled slot, slot 0 first (higher slots on top).
void DrawSlots();

// The base folder + name in a buffer of this module, overwritten by the next call; null when
// the whole does not fit.
char* SlotPath(const char* name);
// "%d " of a running counter (from 0), which then goes up by one; the buffer is this module's.
char* NextNumberText();

// Design coordinates to the chosen screen (640 x 480 while no mode is chosen), truncated.
int ScreenX(int x);
int ScreenY(int y);
float ScreenXf(float x);
float ScreenYf(float y);

// Device states for sprites over a 3D scene (fog, specular, lighting and z off, the normal
// blend pair), and back.
void Begin2dRenderState();
void End2dRenderState();

// Reads up to bytes of the file into buffer; 1, or 0 when it cannot be opened.
int ReadFileInto(const char* path, void* buffer, int bytes);
// Reads the file (at most max bytes when 0 < max) into a new SysMemAlloc block in *out; the
// size, or 0 with *out null when it cannot be opened, sized, allocated or is empty.
int ReadWholeFile(const char* path, void** out, unsigned max);
