#include "engine/anim/texture_animation.h"

#include <host/win32.h>

#include <cstring>

#include "engine/anim/object_group.h"
#include "engine/render/frame.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine/render/uv_snapshot.h"

int32_t RipplePhase = 0;

namespace {

// The ripple's wave, entries 1 to 29 (entry 0 unused): each row's displacement in pixels.
constexpr int32_t kWave[30] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  3,  2,  2,  1,  1,
                               0,  0,  0,  -1, -1, -2, -2, -3, -3, -3, -2, -2, -1, -1, 0};
constexpr int32_t kWavePeriod = 28;
constexpr int32_t kMaxPixelBytes = 16;

void SelectOnEverySnapshot(TextureAnimation* a, int32_t cell) {
  for (uint32_t i = 0; i < a->snapshot_count; ++i)
    SelectTextureCell(cell, a->snapshots[i], a->columns, a->rows, a->direction);
}

void Blink(TextureAnimation* a) {
  if (a->current_pattern != 0) {
    a->current_pattern = 0;
    SelectOnEverySnapshot(a, 0);
    return;
  }
  int32_t& countdown = a->header.user_int;
  countdown = static_cast<int32_t>(static_cast<uint32_t>(countdown) - 1);
  // Unsigned: a negative countdown never blinks.
  if (static_cast<uint32_t>(countdown) > 1) return;
  // Parameter 2 comes from a file and may be the largest int: the sum is formed in 64 bits and
  // held at the largest count, a wait of 2^31 steps, rather than wrapping below 0 (which would
  // stop the blinks for good).
  const int64_t next = int64_t{RandomTicks(a->parameter1)} + a->parameter2;
  countdown = next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
  a->current_pattern = 1;
  SelectOnEverySnapshot(a, 1);
}

void Scroll(TextureAnimation* a, bool alongU) {
  const int32_t steps = a->parameter1;
  if (steps < 1) return;  // the offset is pattern / steps
  if (a->direction == 0) {
    if (++a->current_pattern >= steps) a->current_pattern = 0;
  } else {
    if (--a->current_pattern < 0) a->current_pattern = steps - 1;
  }
  const float offset = static_cast<float>(a->current_pattern) / static_cast<float>(steps);
  for (uint32_t i = 0; i < a->snapshot_count; ++i) {
    Mesh* mesh = SnapshotMesh(a->snapshots[i]);
    if (mesh == nullptr) continue;
    SetMeshUvOffset(mesh, a->snapshots[i], alongU ? offset : 0.0f, alongU ? 0.0f : offset);
  }
}

void Ripple(TextureAnimation* a) {
  for (uint32_t i = 0; i < a->snapshot_count; ++i) {
    Mesh* mesh = SnapshotMesh(a->snapshots[i]);
    Texture* texture = mesh != nullptr ? mesh->textures[0] : nullptr;
    char* memory = nullptr;
    if (texture == nullptr || FAILED(LockTexture(texture, &memory))) continue;
    RippleTextureRows(reinterpret_cast<uint8_t*>(memory),
                      static_cast<int32_t>(texture->bits_per_pixel), texture->pitch,
                      static_cast<int32_t>(texture->width), static_cast<int32_t>(texture->height));
    UnlockTexture(texture);
  }
}

// Rotates a row of bytes by one pixel of size bytes: left (step < 0) or right.
void RotateRow(uint8_t* row, size_t rowBytes, size_t size, int32_t step) {
  uint8_t pixel[kMaxPixelBytes];
  if (step < 0) {
    std::memcpy(pixel, row, size);
    std::memmove(row, row + size, rowBytes - size);
    std::memcpy(row + rowBytes - size, pixel, size);
  } else {
    std::memcpy(pixel, row + rowBytes - size, size);
    std::memmove(row + size, row, rowBytes - size);
    std::memcpy(row, pixel, size);
  }
}

}  // namespace

int32_t CreateTextureAnimation(TextureAnimation** out) {
  auto* a = reinterpret_cast<TextureAnimation*>(
      AllocateObject(kTypeTextureAnimation, sizeof(TextureAnimation)));
  if (a == nullptr) return E_FAIL;
  a->header.user_int = 1;
  *out = a;
  return 0;
}

void DestroyTextureAnimation(TextureAnimation* a) {
  if (a == nullptr || DropExtraReference(AsObject(a))) return;
  ReleaseGroupMembers(a->snapshot_count, a->snapshots);
  FreeObject(AsObject(a));
}

void TickTextureAnimation(TextureAnimation* a) {
  if (a == nullptr) return;
  if (++a->tick_counter < a->wait) return;
  a->tick_counter = 0;
  switch (a->mode) {
    case kTextureLoop:
      // In 64 bits: an end pattern from a file may be the largest int.
      a->current_pattern = int64_t{a->current_pattern} + 1 > a->end_pattern
                               ? a->start_pattern
                               : a->current_pattern + 1;
      SelectOnEverySnapshot(a, a->current_pattern);
      break;
    case kTextureOneShot:
      if (int64_t{a->current_pattern} + 1 > a->end_pattern) {
        a->current_pattern = a->end_pattern;
        break;
      }
      SelectOnEverySnapshot(a, ++a->current_pattern);
      break;
    case kTextureRandom1:
      Blink(a);
      break;
    case kTextureHScroll:
    case kTextureVScroll:
      Scroll(a, a->mode == kTextureHScroll);
      break;
    case kTextureRaster:
      Ripple(a);
      break;
    default:  // "MANUAL", "RANDOM2" and unknown modes
      break;
  }
}

int32_t SelectTextureCell(int32_t cell, UvSnapshot* snapshot, int32_t columns, int32_t rows,
                          int32_t direction) {
  // Files give the grid: below 1 there is no cell to take a cell modulo.
  if (columns < 1 || rows < 1) return 0;
  const int64_t cells = int64_t{columns} * rows;
  // A cell below 0 (damaged data) is taken modulo the grid as well, never to a negative offset.
  const int64_t d = (cell % cells + cells) % cells;
  float u, v;
  if (direction == 0) {
    u = (1.0f / static_cast<float>(columns)) * static_cast<float>(d % columns);
    v = (1.0f / static_cast<float>(rows)) * static_cast<float>(d / columns);
  } else {
    u = (1.0f / static_cast<float>(columns)) * static_cast<float>(d / rows);
    v = (1.0f / static_cast<float>(rows)) * static_cast<float>(d % rows);
  }
  if (Mesh* mesh = SnapshotMesh(snapshot)) SetMeshUvOffset(mesh, snapshot, u, v);
  return static_cast<int32_t>(d);
}

void RippleTextureRows(uint8_t* bits, int32_t bitsPerPixel, int32_t pitch, int32_t width,
                       int32_t height) {
  // The counter only matters modulo the period: past the largest int it goes on from the
  // value of the same phase instead of overflowing.
  RipplePhase = RipplePhase < INT32_MAX ? RipplePhase + 1 : INT32_MAX % kWavePeriod + 1;
  const int32_t size = bitsPerPixel / 8;
  if (bits == nullptr || size < 1 || size > kMaxPixelBytes || width < 2 || height < 1 ||
      pitch < 1) {
    return;
  }
  // Each row turns within its pixels: the pitch may run past them, and past the memory on the
  // last row.
  const int64_t pixels_bytes = int64_t{width} * size;
  const size_t row_bytes = static_cast<size_t>(pixels_bytes < pitch ? pixels_bytes : pitch);
  if (row_bytes <= static_cast<size_t>(size)) return;
  // A phase set below 0 reads modulo the period too, never as an index before the table.
  int32_t index = (RipplePhase % kWavePeriod + kWavePeriod) % kWavePeriod + 1;
  uint8_t* row = bits;
  for (int32_t y = 0; y < height; ++y, row += pitch) {
    const int32_t step = kWave[index + 1] - kWave[index];
    if (step != 0) RotateRow(row, row_bytes, static_cast<size_t>(size), step);
    if (++index > kWavePeriod) index = 1;
  }
}

int32_t RandomTicks(int32_t n) {
  if (n < 1) n = 1;
  if (n > 32767) n = 32767;  // 32767 / n would be 0, then a divisor
  return rand() / (32767 / n);
}

Mesh* SnapshotMesh(const UvSnapshot* snapshot) {
  if (snapshot == nullptr || snapshot->source_type != kTypeMesh) return nullptr;
  return reinterpret_cast<Mesh*>(snapshot->source);
}

void SnapshotFrameMeshes(Frame* frame, uint32_t& count, UvSnapshot**& snapshots) {
  if (frame == nullptr) return;
  Mesh* single = nullptr;
  uint32_t mesh_count = 0;
  Mesh* const* meshes = GetVisualMeshes(frame->visual, &single, &mesh_count);
  for (uint32_t i = 0; i < mesh_count; ++i) {
    UvSnapshot* snapshot = nullptr;
    if (meshes[i] == nullptr || CreateUvSnapshotFromMesh(meshes[i], &snapshot) != 0) continue;
    AppendGroupMember(count, snapshots, snapshot);
    ReleaseObject(snapshot);  // the list's reference is the one left
  }
}

int32_t CreateTextureAnimationSet(TextureAnimationSet** out) {
  auto* set = reinterpret_cast<TextureAnimationSet*>(
      AllocateObject(kTypeTextureAnimationSet, sizeof(TextureAnimationSet)));
  if (!set) return E_FAIL;
  *out = set;
  return 0;
}

void DestroyTextureAnimationSet(TextureAnimationSet* set) {
  DestroyGroupRecord(set);
}

void AddTextureAnimationToSet(TextureAnimationSet* set, TextureAnimation* animation) {
  AppendGroupMember(set->member_count, set->members, animation);
}

void RemoveTextureAnimationFromSet(TextureAnimationSet* set, TextureAnimation* animation) {
  RemoveGroupMember(set->member_count, set->members, animation);
}

int32_t RemoveTextureAnimationAt(TextureAnimationSet* set, uint32_t index) {
  return RemoveGroupMemberAt(set->member_count, set->members, index) ? 1 : 0;
}

uint32_t GetTextureAnimationSetCount(const TextureAnimationSet* set) {
  return set->member_count;
}

TextureAnimation* GetTextureAnimationSetMember(TextureAnimationSet* set, uint32_t index) {
  return GroupMemberAt(set->member_count, set->members, index);
}

void TickTextureAnimationSet(TextureAnimationSet* set) {
  for (uint32_t i = 0; i < set->member_count; ++i) TickTextureAnimation(set->members[i]);
}
