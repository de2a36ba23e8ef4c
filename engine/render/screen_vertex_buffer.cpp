#include "engine/render/screen_vertex_buffer.h"

#include <cstring>

#include "engine/base/memory.h"
#include "engine/base/name_registry.h"
#include "engine/render/device.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"

namespace {

constexpr DWORD kFillLock = DDLOCK_WAIT | DDLOCK_NOSYSLOCK;                       // 0x801
constexpr DWORD kUploadLock = DDLOCK_WAIT | DDLOCK_WRITEONLY | DDLOCK_NOSYSLOCK;  // 0x821

void Upload(ScreenVertexBuffer* b) {
  if (b->uploaded) return;
  void* memory = nullptr;
  if (SUCCEEDED(b->vertex_buffer->Lock(kUploadLock, &memory, nullptr))) {
    std::memcpy(memory, b->vertices, static_cast<size_t>(b->vertex_count) * b->stride);
    b->vertex_buffer->Unlock();
  }
  b->uploaded = 1;
}

}  // namespace

HRESULT CreateScreenVertexBuffer(ScreenVertexBuffer** out, uint32_t vertexFormat, int vertexCount) {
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

HRESULT FillScreenVertexBuffer(ScreenVertexBuffer* b, const ScreenVertex* vertices, int vertexCount,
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
  const size_t bytes = static_cast<size_t>(vertexCount) * sizeof(ScreenVertex);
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

void DestroyScreenVertexBuffer(ScreenVertexBuffer* b) {
  if (b == nullptr) return;
  if (b->header.ref_count >= 2) {
    b->header.ref_count--;
    return;
  }
  if (b->vertices != nullptr) MemFree(b->vertices);
  ClearScreenVertexMaterial(b);
  ClearScreenVertexTexture(b);
  if (b->indices != nullptr) MemFree(b->indices);
  if (b->vertex_buffer != nullptr) b->vertex_buffer->Release();
  UnregisterObject(AsObject(b));
  MemFree(b);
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
  if (material != CurrentMaterial || material->changed) {
    ApplyMaterial(material);
    CurrentMaterial = material;
  }
}

int DrawScreenVertexBuffer(ScreenVertexBuffer* b) {
  if (b == nullptr) return 0;
  Upload(b);
  BindTexture(b->texture, 0);
  ApplyDrawableMaterial(b->material);
  if (b->index_count != 0 && b->vertex_count != 0) {
    D3dDevice->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, b->vertex_buffer, 0,
                                      static_cast<DWORD>(b->vertex_count), b->indices,
                                      static_cast<DWORD>(b->index_count), DrawPrimitiveFlags);
  }
  return 0;
}

void UploadScreenVertices(ScreenVertexBuffer* b) {
  if (b != nullptr) Upload(b);
}

void SetScreenVertexTexture(ScreenVertexBuffer* b, Texture* texture) {
  if (b == nullptr) return;
  if (texture != nullptr) AddRefObject(AsObject(texture));
  if (b->texture != nullptr) ReleaseObject(AsObject(b->texture));
  b->texture = texture;
}

void ClearScreenVertexTexture(ScreenVertexBuffer* b) {
  if (b == nullptr || b->texture == nullptr) return;
  ReleaseObject(AsObject(b->texture));
  b->texture = nullptr;
}

void SetScreenVertexMaterial(ScreenVertexBuffer* b, Material* material) {
  if (b == nullptr) return;
  if (material != nullptr) AddRefObject(AsObject(material));
  if (b->material != nullptr) ReleaseObject(AsObject(b->material));
  b->material = material;
}

void ClearScreenVertexMaterial(ScreenVertexBuffer* b) {
  if (b == nullptr || b->material == nullptr) return;
  ReleaseObject(AsObject(b->material));
  b->material = nullptr;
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
  b->uploaded = 0;
  return 0;
}

void UnlockScreenVertices(ScreenVertexBuffer*) {}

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
  if (value > 1.0f) {
    value -= 1.0f;
  } else if (value < 0.0f) {
    value += 1.0f;
  }
  return static_cast<uint32_t>(static_cast<int32_t>(value * 255.0f)) & 0xFF;
}

int SetScreenVertexAlpha(ScreenVertexBuffer* b, float value) {
  const uint32_t alpha = ScreenAlphaByte(value) << 24;
  int n = 0;
  ScreenVertex* v = nullptr;
  LockScreenVertices(b, &n, &v);
  for (int i = 0; i < n; i++) v[i].diffuse = (v[i].diffuse & 0x00FFFFFFu) | alpha;
  UnlockScreenVertices(b);
  return 0;
}
