// Screen vertex buffers: pre-transformed, pre-lit screen-space vertices in a device vertex
// buffer, with a system copy that every edit goes to (the lock marks it, the next draw uploads
// it), a 16-bit index list, one texture and one material. Sprites are built on them; DrawObject
// draws them as an indexed triangle list.
#pragma once

#include <host/d3d.h>

#include <cstdint>
#include <cstring>

#include "engine/base/memory.h"
#include "engine/base/name_registry.h"
#include "engine/base/object.h"
#include "engine/render/device.h"

struct Material;
struct Texture;
struct UvSnapshot;

// 32 bytes, vertex format 0x1C4 (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1).
struct ScreenVertex {
  float x, y;  // screen pixels
  float z;
  float rhw;
  uint32_t diffuse;  // ARGB, alpha in the top byte
  uint32_t specular;
  float u, v;
};
static_assert(sizeof(ScreenVertex) == 32);

constexpr uint32_t kScreenVertexFormat = 0x1C4;

struct ScreenVertexBuffer {
  EngineObject header;  // type kTypeScreenVertexBuffer
  IDirect3DVertexBuffer7* vertex_buffer;
  ScreenVertex* vertices;  // system copy of capacity vertices, zero-filled at creation
  int32_t uploaded;        // 1: the device copy matches the system copy
  int32_t vertex_count;    // in use
  uint16_t* indices;
  int32_t index_count;
  Texture* texture;    // held with a reference
  Material* material;  // held with a reference; null: the default material
  int32_t vertex_format;
  int32_t stride;            // 32
  float origin_x, origin_y;  // the position last given to MoveScreenVertices
  int32_t capacity;          // the vertex count given at creation: the arrays' bound
};

HRESULT CreateScreenVertexBuffer(ScreenVertexBuffer** out, uint32_t vertexFormat, int vertexCount);
// A vertex count above the capacity, a negative count, or an index naming a vertex past the
// count is refused with E_INVALIDARG before anything changes.
HRESULT FillScreenVertexBuffer(ScreenVertexBuffer* buffer, const ScreenVertex* vertices,
                               int vertexCount, const uint16_t* indices, int indexCount);
void DestroyScreenVertexBuffer(ScreenVertexBuffer* buffer);
int DrawScreenVertexBuffer(ScreenVertexBuffer* buffer);
void SetScreenVertexTexture(ScreenVertexBuffer* buffer, Texture* texture);
void ClearScreenVertexTexture(ScreenVertexBuffer* buffer);
void SetScreenVertexMaterial(ScreenVertexBuffer* buffer, Material* material);
void ClearScreenVertexMaterial(ScreenVertexBuffer* buffer);
void GetScreenVertexIndices(ScreenVertexBuffer* buffer, int* indexCount, uint16_t** indices);
int LockScreenVertices(ScreenVertexBuffer* buffer, int* vertexCount, ScreenVertex** vertices);
void UnlockScreenVertices(ScreenVertexBuffer* buffer);
int OffsetScreenVertices(ScreenVertexBuffer* buffer, float dx, float dy);
int MoveScreenVertices(ScreenVertexBuffer* buffer, float x, float y);
int SetScreenVertexColor(ScreenVertexBuffer* buffer, uint32_t color);
// The alpha byte from the blend-rule value: above 1 less 1, below 0 plus 1, times 255.
int SetScreenVertexAlpha(ScreenVertexBuffer* buffer, float value);
// A snapshot of every vertex's u and v (source: the buffer, no reference); 0, the snapshot's
// creation failure, or -1 when its arrays cannot be had.
int SnapshotScreenUv(ScreenVertexBuffer* buffer, UvSnapshot** out);
// u = du + base u, v = dv + base v for the vertices both the snapshot and the buffer have (a
// snapshot of a larger buffer writes nothing past this one's vertices); marks them for upload.
int ApplyScreenUvOffset(ScreenVertexBuffer* buffer, const UvSnapshot* snapshot, float du, float dv);
// The alpha byte SetScreenVertexAlpha writes for a blend-rule value.
uint32_t ScreenAlphaByte(float value);
// Sends the system copy to the device when an edit marked it (a failing lock is not reported;
// the copy counts as sent).
void UploadScreenVertices(ScreenVertexBuffer* buffer);
// The drawables' material step: the material (DefaultMaterial when null) is applied unless it is
// CurrentMaterial and unchanged, and becomes CurrentMaterial.
void ApplyDrawableMaterial(Material* material);

// ---- Shared with the polygon buffers ----
//
// The polygon buffer has the same fields under the same names (a byte stride of its own and a
// third origin): these run either record.

void BindDrawableTexture(Texture* texture);
void ReleaseDrawableObject(EngineObject* object);

// Holds object (which may be null) in *slot with a reference, releasing what was there.
template <typename T>
void HoldInSlot(T** slot, T* object) {
  if (object != nullptr) AddRefObject(AsObject(object));
  if (*slot != nullptr) ReleaseDrawableObject(AsObject(*slot));
  *slot = object;
}

// Copies counted vertices and indices into the device buffer and the system copy; counts past
// the capacity and indices past the vertex count are refused with E_INVALIDARG.
template <typename B>
HRESULT FillVertexRecord(B* b, const void* vertices, int vertexCount, const uint16_t* indices,
                         int indexCount) {
  if (b == nullptr || vertexCount < 0 || vertexCount > b->capacity || indexCount < 0 ||
      (vertexCount > 0 && vertices == nullptr) || (indexCount > 0 && indices == nullptr)) {
    return E_INVALIDARG;
  }
  for (int i = 0; i < indexCount; i++) {
    if (indices[i] >= vertexCount) return E_INVALIDARG;
  }
  void* memory = nullptr;
  HRESULT hr = b->vertex_buffer->Lock(DDLOCK_WAIT | DDLOCK_NOSYSLOCK, &memory, nullptr);
  if (FAILED(hr)) return hr;
  const size_t bytes = static_cast<size_t>(vertexCount) * b->stride;
  if (bytes > 0) std::memcpy(memory, vertices, bytes);
  b->vertex_buffer->Unlock();
  if (bytes > 0) std::memcpy(b->vertices, vertices, bytes);
  b->uploaded = 1;
  b->vertex_count = vertexCount;
  if (b->indices != nullptr) MemFree(b->indices);
  b->indices = static_cast<uint16_t*>(MemAlloc(indexCount * 2));
  if (b->indices != nullptr && indexCount > 0) std::memcpy(b->indices, indices, indexCount * 2);
  b->index_count = b->indices != nullptr ? indexCount : 0;
  return 0;
}

// Sends the system copy when an edit marked it; a failing lock counts as sent.
template <typename B>
void UploadVertexRecord(B* b) {
  if (b->uploaded) return;
  void* memory = nullptr;
  if (SUCCEEDED(b->vertex_buffer->Lock(DDLOCK_WAIT | DDLOCK_WRITEONLY | DDLOCK_NOSYSLOCK, &memory,
                                       nullptr))) {
    std::memcpy(memory, b->vertices, static_cast<size_t>(b->vertex_count) * b->stride);
    b->vertex_buffer->Unlock();
  }
  b->uploaded = 1;
}

// Upload, texture on stage 0, material, and an indexed triangle list when there is one.
template <typename B>
int DrawVertexRecord(B* b) {
  if (b == nullptr) return 0;
  UploadVertexRecord(b);
  BindDrawableTexture(b->texture);
  ApplyDrawableMaterial(b->material);
  if (b->index_count != 0 && b->vertex_count != 0) {
    D3dDevice->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, b->vertex_buffer, 0,
                                      static_cast<DWORD>(b->vertex_count), b->indices,
                                      static_cast<DWORD>(b->index_count), DrawPrimitiveFlags);
  }
  return 0;
}

// The destroy convention for either record.
template <typename B>
void DestroyVertexRecord(B* b) {
  if (b == nullptr) return;
  if (b->header.ref_count >= 2) {
    b->header.ref_count--;
    return;
  }
  if (b->vertices != nullptr) MemFree(b->vertices);
  HoldInSlot<Material>(&b->material, nullptr);
  HoldInSlot<Texture>(&b->texture, nullptr);
  if (b->indices != nullptr) MemFree(b->indices);
  if (b->vertex_buffer != nullptr) b->vertex_buffer->Release();
  UnregisterObject(AsObject(b));
  MemFree(b);
}
