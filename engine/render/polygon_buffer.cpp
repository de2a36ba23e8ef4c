#include "engine/render/polygon_buffer.h"

#include <cstring>

#include "engine/base/memory.h"
#include "engine/base/name_registry.h"
#include "engine/render/device.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/screen_vertex_buffer.h"
#include "engine/render/texture.h"

namespace {

constexpr DWORD kFillLock = DDLOCK_WAIT | DDLOCK_NOSYSLOCK;
constexpr DWORD kUploadLock = DDLOCK_WAIT | DDLOCK_WRITEONLY | DDLOCK_NOSYSLOCK;
constexpr int kEditStride = 32;
constexpr int kDiffuseOffset = 16;

// The byte offset of the diffuse colour in a vertex of the format, or -1 without one.
int DiffuseOffset(uint32_t f) {
  if ((f & D3DFVF_DIFFUSE) == 0) return -1;
  static const int kPosition[8] = {0, 12, 16, 16, 20, 24, 28, 32};
  int offset = kPosition[(f & 0x00E) >> 1];
  if (f & D3DFVF_NORMAL) offset += 12;
  if (f & 0x020) offset += 4;
  return offset;
}

// The edits walk the copy in 32-byte steps with x, y, z first and the colour at byte 16: only
// a layout that holds that is edited, so nothing lands outside a vertex or in the wrong field.
bool Editable(const PolygonBuffer* b) {
  return b != nullptr && b->stride == kEditStride &&
         DiffuseOffset(static_cast<uint32_t>(b->vertex_format)) == kDiffuseOffset;
}

float* Position(PolygonBuffer* b, int i) {
  return reinterpret_cast<float*>(b->vertices + static_cast<size_t>(i) * kEditStride);
}

}  // namespace

HRESULT CreatePolygonBuffer(PolygonBuffer** out, uint32_t vertexFormat, int vertexCount) {
  if (out == nullptr || vertexCount < 0 || vertexCount > 65535) return E_FAIL;
  PolygonBuffer* b = static_cast<PolygonBuffer*>(MemAlloc(sizeof(PolygonBuffer)));
  if (b == nullptr) return E_FAIL;
  b->header.type_id = kTypePolygonBuffer;
  b->vertex_format = static_cast<int32_t>(vertexFormat);
  b->stride = GetFvfVertexSize(vertexFormat);
  D3DVERTEXBUFFERDESC desc = {};
  desc.dwSize = 16;
  desc.dwFVF = vertexFormat;
  desc.dwNumVertices = static_cast<DWORD>(vertexCount);
  desc.dwCaps = VideoMemoryVertexBuffers ? 0 : D3DVBCAPS_SYSTEMMEMORY;
  if (b->stride <= 0 || FAILED(D3dObject->CreateVertexBuffer(&desc, &b->vertex_buffer, 0))) {
    MemFree(b);
    return E_FAIL;
  }
  b->vertices = static_cast<uint8_t*>(MemAlloc(vertexCount * b->stride));
  if (b->vertices == nullptr) {
    b->vertex_buffer->Release();
    MemFree(b);
    return E_FAIL;
  }
  b->capacity = vertexCount;
  AddRefObject(AsObject(b));
  *out = b;
  return 0;
}

HRESULT FillPolygonBuffer(PolygonBuffer* b, const void* vertices, int vertexCount,
                          const uint16_t* indices, int indexCount) {
  if (b == nullptr || vertexCount < 0 || vertexCount > b->capacity || indexCount < 0 ||
      (vertexCount > 0 && vertices == nullptr) || (indexCount > 0 && indices == nullptr)) {
    return E_INVALIDARG;
  }
  for (int i = 0; i < indexCount; i++) {
    if (indices[i] >= vertexCount) return E_INVALIDARG;
  }
  void* memory = nullptr;
  HRESULT hr = b->vertex_buffer->Lock(kFillLock, &memory, nullptr);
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

void DestroyPolygonBuffer(PolygonBuffer* b) {
  if (b == nullptr) return;
  if (b->header.ref_count >= 2) {
    b->header.ref_count--;
    return;
  }
  if (b->vertices != nullptr) MemFree(b->vertices);
  ClearPolygonMaterial(b);
  ClearPolygonTexture(b);
  if (b->indices != nullptr) MemFree(b->indices);
  if (b->vertex_buffer != nullptr) b->vertex_buffer->Release();
  UnregisterObject(AsObject(b));
  MemFree(b);
}

int DrawPolygonBuffer(PolygonBuffer* b) {
  if (b == nullptr) return 0;
  if (!b->uploaded) {
    void* memory = nullptr;
    if (SUCCEEDED(b->vertex_buffer->Lock(kUploadLock, &memory, nullptr))) {
      std::memcpy(memory, b->vertices, static_cast<size_t>(b->vertex_count) * b->stride);
      b->vertex_buffer->Unlock();
    }
    b->uploaded = 1;
  }
  BindTexture(b->texture, 0);
  ApplyDrawableMaterial(b->material);
  if (b->index_count != 0 && b->vertex_count != 0) {
    D3dDevice->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, b->vertex_buffer, 0,
                                      static_cast<DWORD>(b->vertex_count), b->indices,
                                      static_cast<DWORD>(b->index_count), DrawPrimitiveFlags);
  }
  return 0;
}

void SetPolygonTexture(PolygonBuffer* b, Texture* texture) {
  if (b == nullptr) return;
  if (texture != nullptr) AddRefObject(AsObject(texture));
  if (b->texture != nullptr) ReleaseObject(AsObject(b->texture));
  b->texture = texture;
}

void ClearPolygonTexture(PolygonBuffer* b) {
  SetPolygonTexture(b, nullptr);
}

void SetPolygonMaterial(PolygonBuffer* b, Material* material) {
  if (b == nullptr) return;
  if (material != nullptr) AddRefObject(AsObject(material));
  if (b->material != nullptr) ReleaseObject(AsObject(b->material));
  b->material = material;
}

void ClearPolygonMaterial(PolygonBuffer* b) {
  SetPolygonMaterial(b, nullptr);
}

void GetPolygonIndices(PolygonBuffer* b, int* indexCount, uint16_t** indices) {
  if (b == nullptr) return;
  if (indexCount) *indexCount = b->index_count;
  if (indices) *indices = b->indices;
}

int LockPolygonVertices(PolygonBuffer* b, int* vertexCount, void** vertices) {
  if (b == nullptr) return 0;
  if (vertexCount) *vertexCount = b->vertex_count;
  if (vertices) *vertices = b->vertices;
  b->uploaded = 0;
  return 0;
}

void UnlockPolygonVertices(PolygonBuffer*) {}

int OffsetPolygonVertices(PolygonBuffer* b, float dx, float dy, float dz) {
  if (!Editable(b)) return 0;
  LockPolygonVertices(b, nullptr, nullptr);
  for (int i = 0; i < b->vertex_count; i++) {
    float* p = Position(b, i);
    p[0] += dx;
    p[1] += dy;
    p[2] += dz;
  }
  return 0;
}

int MovePolygonVertices(PolygonBuffer* b, float x, float y, float z) {
  if (!Editable(b)) return 0;
  LockPolygonVertices(b, nullptr, nullptr);
  for (int i = 0; i < b->vertex_count; i++) {
    float* p = Position(b, i);
    p[0] = p[0] - b->origin_x + x;
    p[1] = p[1] - b->origin_y + y;
    p[2] = p[2] - b->origin_z + z;
  }
  b->origin_x = x;
  b->origin_y = y;
  b->origin_z = z;
  return 0;
}

int SetPolygonVertexColor(PolygonBuffer* b, uint32_t color) {
  if (!Editable(b)) return 0;
  LockPolygonVertices(b, nullptr, nullptr);
  for (int i = 0; i < b->vertex_count; i++) {
    std::memcpy(b->vertices + static_cast<size_t>(i) * kEditStride + kDiffuseOffset, &color, 4);
  }
  return 0;
}
