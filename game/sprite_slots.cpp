/*
 * Keeps a table of sprite pointers in which each non-null entry holds one reference. Every
 * per-slot operation goes through At, so a number outside the table or an empty slot does nothing.
 * LoadSlot and CreateSlot first release what the slot holds, then Fill stores the new sprite with
 * full alpha. SlotPath and NextNumberText write into the same buffer, so each call overwrites the
 * other's result. The scaling helpers follow the chosen mode, and the two file readers share one
 * way of opening files.
 */
#include "game/sprite_slots.h"

#include <host/d3d.h>
#include <host/win32.h>

#include <cstdio>
#include <cstring>

#include "engine/base/memory.h"
#include "engine/base/object.h"
#include "engine/render/camera.h"
#include "engine/render/device.h"
#include "engine/render/material.h"
#include "engine/render/sprite.h"
#include "game/setup.h"

Sprite* SpriteSlots[kSpriteSlotCount] = {};
char SlotBaseFolder[260] = {};

namespace {

// Incremented through unsigned arithmetic, so it wraps instead of overflowing.
int32_t g_counter = 0;
// SlotPath gives null for results of MAX_PATH or more, even though the buffer holds 300 bytes.
char g_text[300];  // SlotPath and NextNumberText

// The slot's sprite, or null for an empty slot or a number outside the table.
Sprite* At(int slot) { return slot >= 0 && slot < kSpriteSlotCount ? SpriteSlots[slot] : nullptr; }

// A zero dimension means no mode was chosen. The design size is used instead, so scaling leaves
// coordinates unchanged.
float ScreenWidth() { return GetScreenWidth() ? static_cast<float>(GetScreenWidth()) : 640.0f; }
float ScreenHeight() { return GetScreenHeight() ? static_cast<float>(GetScreenHeight()) : 480.0f; }

// The file opened for a shared sequential read; null when it cannot be.
HANDLE OpenForReading(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // INVALID_HANDLE_VALUE is turned into null, so callers need to test for null only.
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

// Puts a newly made sprite into the slot with the full alpha; 0 (the slot empty) when none.
int Fill(int slot, HRESULT made, Sprite* sprite) {
  // A failed creation or a null sprite leaves the slot empty, because the caller released its old
  // sprite already.
  if (made != 0 || sprite == nullptr) return 0;
  SetSpriteAlpha(sprite, 1.0f);
  SpriteSlots[slot] = sprite;
  return 1;
}

}  // namespace

// Forgets every sprite without releasing it; ReleaseAllSlots is the call that drops the
// references.
void ClearSlots() { std::memset(SpriteSlots, 0, sizeof SpriteSlots); }

void ReleaseSlot(int slot) {
  // The slot is cleared before the release, so the table never points at a released sprite.
  if (Sprite* sprite = At(slot)) {
    SpriteSlots[slot] = nullptr;
    ReleaseObject(sprite);
  }
}

void ReleaseAllSlots() {
  for (int slot = 0; slot < kSpriteSlotCount; ++slot) ReleaseSlot(slot);
}

int LoadSlot(int slot, const char* name) {
  if (slot < 0 || slot >= kSpriteSlotCount) return 0;
  // Releasing first means a failed load, including a path that does not fit, leaves the slot
  // empty.
  ReleaseSlot(slot);
  const char* path = SlotPath(name);
  if (path == nullptr) return 0;
  Sprite* sprite = nullptr;
  HRESULT made = LoadSprite(&sprite, path);
  // On success only, the texture coordinates are inset by 0.001 on each edge.
  if (made == 0 && sprite) SetSpriteUvRect(sprite, 0.001f, 0.001f, 0.999f, 0.999f);
  return Fill(slot, made, sprite);
}

int CreateSlot(int slot, int width, int height) {
  if (slot < 0 || slot >= kSpriteSlotCount) return 0;
  ReleaseSlot(slot);
  Sprite* sprite = nullptr;
  HRESULT made = CreatePlainSprite(&sprite, width, height);
  return Fill(slot, made, sprite);
}

void SetSlotHidden(int slot, int hidden) { SetSpriteHidden(At(slot), hidden); }
void SetSlotRotation(int slot, float radians) {
  if (Sprite* s = At(slot)) SetSpriteRotation(s, radians);
}
void SetSlotUniformScale(int slot, float scale) {
  if (Sprite* s = At(slot)) SetSpriteUniformScale(s, scale);
}
void SetSlotSize(int slot, float width, float height) {
  if (Sprite* s = At(slot)) SetSpriteSize(s, width, height);
}
void SetSlotPosition(int slot, float x, float y) {
  if (Sprite* s = At(slot)) SetSpritePosition(s, x, y);
}
void SetSlotPositionVector(int slot, const float* xy) {
  if (Sprite* s = At(slot)) SetSpritePositionVector(s, xy);
}
void GetSlotPosition(int slot, float* x, float* y) {
  if (Sprite* s = At(slot)) GetSpritePosition(s, x, y);
}
void GetSlotPositionVector(int slot, float* xy) {
  if (Sprite* s = At(slot)) GetSpritePositionVector(s, xy);
}
void SetSlotPivotVector(int slot, const float* xy) {
  if (Sprite* s = At(slot)) SetSpritePivotVector(s, xy);
}
void SetSlotAlpha(int slot, float alpha) {
  if (Sprite* s = At(slot)) SetSpriteAlpha(s, alpha);
}
void SetSlotMaterial(int slot, Material* material) {
  if (Sprite* s = At(slot)) SetSpriteMaterial(s, material);
}

// Slot order is draw order, and each sprite is rebuilt just before it is drawn.
void DrawSlots() {
  for (int slot = 0; slot < kSpriteSlotCount; ++slot) {
    if (Sprite* sprite = SpriteSlots[slot]) {
      RebuildSprite(sprite);
      DrawSprite(sprite);
    }
  }
}

char* SlotPath(const char* name) {
  // snprintf gives the length the whole would need. A negative value or one of MAX_PATH (260) or
  // more gives null.
  int n = std::snprintf(g_text, sizeof g_text, "%s%s", SlotBaseFolder, name);
  return n >= 0 && n < MAX_PATH ? g_text : nullptr;
}

char* NextNumberText() {
  // The first call gives "0 ", the second "1 ", and so on.
  std::snprintf(g_text, sizeof g_text, "%d ", g_counter);
  g_counter = static_cast<int32_t>(static_cast<uint32_t>(g_counter) + 1);
  return g_text;
}

// The result is truncated toward zero. For example, x 320 on an 800-wide screen gives 400, and x 1
// on a 1024-wide screen gives 1.6, cut to 1.
int ScreenX(int x) { return static_cast<int>(static_cast<float>(x) * ScreenWidth() / 640.0f); }
int ScreenY(int y) { return static_cast<int>(static_cast<float>(y) * ScreenHeight() / 480.0f); }
float ScreenXf(float x) { return x * ScreenWidth() / 640.0f; }
float ScreenYf(float y) { return y * ScreenHeight() / 480.0f; }

void Begin2dRenderState() {
  if (D3dDevice == nullptr) return;
  // Fog is switched off only when enabled, and End2dRenderState switches it back on under the same
  // test.
  if (FogSettings.FogEnabled) D3dDevice->SetRenderState(D3DRENDERSTATE_FOGENABLE, FALSE);
  D3dDevice->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, FALSE);
  D3dDevice->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  D3dDevice->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
  D3dDevice->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  D3dDevice->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  BlendStateCache = 0;  // the normal pair, just set
}

// Restores z, lighting and fog; specular and the blend pair stay as Begin2dRenderState set them.
void End2dRenderState() {
  if (D3dDevice == nullptr) return;
  D3dDevice->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
  D3dDevice->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
  if (FogSettings.FogEnabled) D3dDevice->SetRenderState(D3DRENDERSTATE_FOGENABLE, TRUE);
}

// Gives 1 as soon as the file opens, whatever ReadFile reads. A shorter file leaves the rest of
// the buffer as it was.
int ReadFileInto(const char* path, void* buffer, int bytes) {
  HANDLE file = OpenForReading(path);
  if (file == nullptr) return 0;
  DWORD got = 0;
  if (bytes > 0) ReadFile(file, buffer, static_cast<DWORD>(bytes), &got, nullptr);
  CloseHandle(file);
  return 1;
}

int ReadWholeFile(const char* path, void** out, unsigned max) {
  *out = nullptr;
  HANDLE file = OpenForReading(path);
  if (file == nullptr) return 0;
  DWORD high = 0;
  DWORD size = GetFileSize(file, &high);
  // A failed size query, or a size of 4 GiB or more, counts as 0 and ends as a return of 0.
  if (size == INVALID_FILE_SIZE || high != 0) size = 0;  // too large to hold, or unknown
  // For example, a 5000-byte file with max 1024 reads 1024 bytes.
  if (max > 0 && max < size) size = max;
  void* block = size > 0 && size <= 0x7FFFFFFFu ? SysMemAlloc(static_cast<int32_t>(size)) : nullptr;
  DWORD got = 0;
  if (block) ReadFile(file, block, size, &got, nullptr);
  CloseHandle(file);
  if (block == nullptr) return 0;
  // When nothing was read, the block is freed and *out stays null.
  if (got == 0) {
    SysMemFree(block);
    return 0;
  }
  *out = block;
  return static_cast<int>(got);
}
