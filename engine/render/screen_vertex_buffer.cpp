/*
 * Implements the screen vertex buffer calls. Creation sizes a device buffer and a system copy to
 * one capacity; the other calls hand off to the shared record templates or edit the system copy in
 * place. Each edit here goes through LockScreenVertices, which clears uploaded, so the next
 * DrawScreenVertexBuffer or UploadScreenVertices sends the copy to the device, and
 * UnlockScreenVertices does nothing. Texture and material are held by reference through
 * HoldInSlot, and ApplyDrawableMaterial skips the device call when the material is already current
 * and unchanged.
 */
#include "engine/render/screen_vertex_buffer.h"

#include <cstring>

#include "engine/base/engine_math.h"
#include "engine/base/memory.h"
#include "engine/base/name_registry.h"
#include "engine/render/device.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "engine/render/uv_snapshot.h"

void BindDrawableTexture(Texture* texture) {
  BindTexture(texture, 0);
}

void ReleaseDrawableObject(EngineObject* object) {
  ReleaseObject(object);
}

HRESULT CreateScreenVertexBuffer(ScreenVertexBuffer** out, uint32_t vertexFormat, int vertexCount) {
  // The count stays within what a 16-bit index can name, and zero is accepted.
  if (out == nullptr || vertexCount < 0 || vertexCount > 65535) return E_FAIL;
  ScreenVertexBuffer* b = static_cast<ScreenVertexBuffer*>(MemAlloc(sizeof(ScreenVertexBuffer)));
  if (b == nullptr) return E_FAIL;
  b->header.type_id = kTypeScreenVertexBuffer;
  b->stride = sizeof(ScreenVertex);
  b->vertex_format = static_cast<int32_t>(vertexFormat);
  D3DVERTEXBUFFERDESC desc = {};
  desc.dwSize = 16;
  desc.dwFVF = vertexFormat;
  desc.dwNumVertices = static_cast<DWORD>(vertexCount);
  desc.dwCaps = VideoMemoryVertexBuffers ? 0 : D3DVBCAPS_SYSTEMMEMORY;
  HRESULT hr = D3dObject->CreateVertexBuffer(&desc, &b->vertex_buffer, 0);
  // When the device refuses the requested memory kind, creation is retried once in system memory.
  // Only a second failure is traced and returned.
  if (FAILED(hr)) {
    desc.dwCaps = D3DVBCAPS_SYSTEMMEMORY;
    hr = D3dObject->CreateVertexBuffer(&desc, &b->vertex_buffer, 0);
  }
  if (FAILED(hr)) {
    TraceError(hr);
    MemFree(b);
    return E_FAIL;
  }
  b->vertices = static_cast<ScreenVertex*>(MemAlloc(vertexCount * b->stride));
  // The system copy has the same capacity. If it cannot be had, the device buffer is released
  // before the record is freed.
  if (b->vertices == nullptr) {
    b->vertex_buffer->Release();
    MemFree(b);
    return E_FAIL;
  }
  b->capacity = vertexCount;
  // The caller receives the buffer holding one reference, which DestroyScreenVertexBuffer drops.
  AddRefObject(AsObject(b));
  *out = b;
  return 0;
}

HRESULT FillScreenVertexBuffer(ScreenVertexBuffer* b, const ScreenVertex* vertices, int vertexCount,
                               const uint16_t* indices, int indexCount) {
  return FillVertexRecord(b, vertices, vertexCount, indices, indexCount);
}

void DestroyScreenVertexBuffer(ScreenVertexBuffer* b) {
  DestroyVertexRecord(b);
}

// Applies the material (the default one when null) unless it is already current and unchanged.
void ApplyDrawableMaterial(Material* material) {
  if (material == nullptr) {
    if (DefaultMaterial != CurrentMaterial) {
      ApplyMaterial(DefaultMaterial);
      CurrentMaterial = DefaultMaterial;
    }
    return;
  }
  // The changed flag forces the material to be reapplied even when it is already current.
  if (material != CurrentMaterial || material->changed) {
    ApplyMaterial(material);
    CurrentMaterial = material;
  }
}

int DrawScreenVertexBuffer(ScreenVertexBuffer* b) {
  return DrawVertexRecord(b);
}

void UploadScreenVertices(ScreenVertexBuffer* b) {
  if (b != nullptr) UploadVertexRecord(b);
}

void SetScreenVertexTexture(ScreenVertexBuffer* b, Texture* texture) {
  if (b != nullptr) HoldInSlot(&b->texture, texture);
}

void ClearScreenVertexTexture(ScreenVertexBuffer* b) {
  SetScreenVertexTexture(b, nullptr);
}

void SetScreenVertexMaterial(ScreenVertexBuffer* b, Material* material) {
  if (b != nullptr) HoldInSlot(&b->material, material);
}

void ClearScreenVertexMaterial(ScreenVertexBuffer* b) {
  SetScreenVertexMaterial(b, nullptr);
}

void GetScreenVertexIndices(ScreenVertexBuffer* b, int* indexCount, uint16_t** indices) {
  if (b == nullptr) return;
  if (indexCount) *indexCount = b->index_count;
  if (indices) *indices = b->indices;
}

int LockScreenVertices(ScreenVertexBuffer* b, int* vertexCount, ScreenVertex** vertices) {
  if (b == nullptr) return 0;
  if (vertexCount) *vertexCount = b->vertex_count;
  if (vertices) *vertices = b->vertices;
  // Clearing uploaded is what makes edits reach the device: callers write the system copy through
  // the returned pointer, and the next draw or UploadScreenVertices copies it over. A null buffer
  // leaves the outputs as the caller set them, so the edit loops below, which start from zero,
  // visit nothing.
  b->uploaded = 0;
  return 0;
}

void UnlockScreenVertices(ScreenVertexBuffer*) {}

// Shifts every vertex in use by dx and dy without touching origin_x and origin_y, so a later
// MoveScreenVertices still measures from the last moved-to position.
int OffsetScreenVertices(ScreenVertexBuffer* b, float dx, float dy) {
  int n = 0;
  ScreenVertex* v = nullptr;
  LockScreenVertices(b, &n, &v);
  for (int i = 0; i < n; i++) {
    v[i].x += dx;
    v[i].y += dy;
  }
  UnlockScreenVertices(b);
  return 0;
}

int MoveScreenVertices(ScreenVertexBuffer* b, float x, float y) {
  if (b == nullptr) return 0;
  int n = 0;
  ScreenVertex* v = nullptr;
  LockScreenVertices(b, &n, &v);
  for (int i = 0; i < n; i++) {
    // Each vertex moves by the gap between the new position and the previous one: with origin_x
    // 10, moving to 15 adds 5 to every x.
    v[i].x = v[i].x - b->origin_x + x;
    v[i].y = v[i].y - b->origin_y + y;
  }
  b->origin_x = x;
  b->origin_y = y;
  UnlockScreenVertices(b);
  return 0;
}

int SetScreenVertexColor(ScreenVertexBuffer* b, uint32_t color) {
  int n = 0;
  ScreenVertex* v = nullptr;
  LockScreenVertices(b, &n, &v);
  for (int i = 0; i < n; i++) v[i].diffuse = color;
  UnlockScreenVertices(b);
  return 0;
}

uint32_t ScreenAlphaByte(float value) {
  // Only one unit is folded back. 1.5 gives 0.5 and then 127, and -0.25 gives 0.75 and then 191.
  // But 2.5 gives 1.5 and then 382, and the 0xFF mask leaves 126.
  if (value > 1.0f) {
    value -= 1.0f;
  } else if (value < 0.0f) {
    value += 1.0f;
  }
  // Through TruncToInt: NaN and values past the int range have no defined plain cast.
  return static_cast<uint32_t>(TruncToInt(value * 255.0f)) & 0xFF;
}

int SetScreenVertexAlpha(ScreenVertexBuffer* b, float value) {
  const uint32_t alpha = ScreenAlphaByte(value) << 24;
  int n = 0;
  ScreenVertex* v = nullptr;
  LockScreenVertices(b, &n, &v);
  // The colour bits of each vertex are kept, and only the top byte is replaced.
  for (int i = 0; i < n; i++) v[i].diffuse = (v[i].diffuse & 0x00FFFFFFu) | alpha;
  UnlockScreenVertices(b);
  return 0;
}

int SnapshotScreenUv(ScreenVertexBuffer* b, UvSnapshot** out) {
  // The snapshot reads from the first vertex's u with the vertex size as its step, so each entry
  // gets that vertex's u and the v stored right after it.
  return CreateUvSnapshotOf(out, kTypeScreenVertexBuffer, AsObject(b), &b->vertices->u,
                            sizeof(ScreenVertex), b->vertex_count);
}

int ApplyScreenUvOffset(ScreenVertexBuffer* b, const UvSnapshot* snapshot, float du, float dv) {
  int count = 0;
  ScreenVertex* v = nullptr;
  LockScreenVertices(b, &count, &v);
  // The lock has already marked the buffer for upload, even when there are no vertices to write.
  if (v != nullptr) WriteUvOffset(snapshot, &v->u, sizeof(ScreenVertex), count, du, dv);
  UnlockScreenVertices(b);
  return 0;
}
