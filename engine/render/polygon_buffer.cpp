/*
 * Builds polygon buffers: a device vertex buffer paired with a system copy sized at creation.
 * Filling, destroying and drawing are passed to the shared vertex-record routines, and textures
 * and materials go through HoldInSlot. The edits work on the system copy in place. Each edit first
 * locks to mark the copy for upload, then walks vertex_count vertices, not the capacity.
 */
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

constexpr int kEditStride = 32;
constexpr int kDiffuseOffset = 16;

// The byte offset of the diffuse colour in a vertex of the format, or -1 without one.
int DiffuseOffset(uint32_t f) {
  // Formats without a diffuse colour give -1, so Editable rejects them.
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
  // A stride of 32 with the colour at byte 16 passes; any other stride or colour offset turns each
  // edit into a no-op that still returns 0.
  return b != nullptr && b->stride == kEditStride &&
         DiffuseOffset(static_cast<uint32_t>(b->vertex_format)) == kDiffuseOffset;
}

float* Position(PolygonBuffer* b, int i) {
  // The cast to size_t comes before the multiply, so the byte offset is not computed in int.
  return reinterpret_cast<float*>(b->vertices + static_cast<size_t>(i) * kEditStride);
}

}  // namespace

HRESULT CreatePolygonBuffer(PolygonBuffer** out, uint32_t vertexFormat, int vertexCount) {
  // Negative counts and counts past 16-bit indexing are refused before anything is allocated.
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
  // The stride is tested first, so a format whose size comes out zero or negative never reaches
  // the device.
  if (b->stride <= 0 || FAILED(D3dObject->CreateVertexBuffer(&desc, &b->vertex_buffer, 0))) {
    MemFree(b);
    return E_FAIL;
  }
  // On each failure path, whatever was already acquired is released in reverse order.
  b->vertices = static_cast<uint8_t*>(MemAlloc(vertexCount * b->stride));
  if (b->vertices == nullptr) {
    b->vertex_buffer->Release();
    MemFree(b);
    return E_FAIL;
  }
  b->capacity = vertexCount;
  // The reference is added only once every allocation has succeeded.
  AddRefObject(AsObject(b));
  *out = b;
  return 0;
}

HRESULT FillPolygonBuffer(PolygonBuffer* b, const void* vertices, int vertexCount,
                          const uint16_t* indices, int indexCount) {
  return FillVertexRecord(b, vertices, vertexCount, indices, indexCount);
}

void DestroyPolygonBuffer(PolygonBuffer* b) {
  DestroyVertexRecord(b);
}

int DrawPolygonBuffer(PolygonBuffer* b) {
  return DrawVertexRecord(b);
}

void SetPolygonTexture(PolygonBuffer* b, Texture* texture) {
  if (b != nullptr) HoldInSlot(&b->texture, texture);
}

void ClearPolygonTexture(PolygonBuffer* b) {
  SetPolygonTexture(b, nullptr);
}

void SetPolygonMaterial(PolygonBuffer* b, Material* material) {
  if (b != nullptr) HoldInSlot(&b->material, material);
}

void ClearPolygonMaterial(PolygonBuffer* b) {
  SetPolygonMaterial(b, nullptr);
}

void GetPolygonIndices(PolygonBuffer* b, int* indexCount, uint16_t** indices) {
  // A null buffer leaves the outputs untouched.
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
    // Vertices shift by the difference between the new and the stored origin. For example, with
    // origin x 0, a vertex at 5 and a move to 2, the vertex goes to 7; a later move to 3 gives 7 -
    // 2 + 3 = 8.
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
    // memcpy writes the four colour bytes without a typed store into the byte array.
    std::memcpy(b->vertices + static_cast<size_t>(i) * kEditStride + kDiffuseOffset, &color, 4);
  }
  return 0;
}
