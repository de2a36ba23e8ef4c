// Polygon buffers: the untransformed counterpart of the screen vertex buffer, of any vertex
// format, drawn as an indexed triangle list under the current transforms. The edits assume the
// layout of D3DFVF_LVERTEX (x, y, z first, the diffuse colour at byte 16, 32 bytes); for a
// format with a smaller stride or its diffuse colour elsewhere they do nothing.
#pragma once

#include <host/d3d.h>

#include <cstdint>

#include "engine/base/object.h"

struct Material;
struct Texture;

struct PolygonBuffer {
  EngineObject header;  // type kTypePolygonBuffer
  IDirect3DVertexBuffer7* vertex_buffer;
  uint8_t* vertices;  // system copy, capacity x stride bytes
  int32_t uploaded;
  int32_t vertex_count;
  uint16_t* indices;
  int32_t index_count;
  Texture* texture;
  Material* material;
  int32_t vertex_format;
  int32_t stride;  // GetFvfVertexSize of the format
  float origin_x, origin_y, origin_z;
  int32_t capacity;  // the vertex count given at creation
};

HRESULT CreatePolygonBuffer(PolygonBuffer** out, uint32_t vertexFormat, int vertexCount);
// Refuses (E_INVALIDARG) counts past the capacity and indices past the vertex count.
HRESULT FillPolygonBuffer(PolygonBuffer* buffer, const void* vertices, int vertexCount,
                          const uint16_t* indices, int indexCount);
void DestroyPolygonBuffer(PolygonBuffer* buffer);
int DrawPolygonBuffer(PolygonBuffer* buffer);
void SetPolygonTexture(PolygonBuffer* buffer, Texture* texture);
void ClearPolygonTexture(PolygonBuffer* buffer);
void SetPolygonMaterial(PolygonBuffer* buffer, Material* material);
void ClearPolygonMaterial(PolygonBuffer* buffer);
void GetPolygonIndices(PolygonBuffer* buffer, int* indexCount, uint16_t** indices);
int LockPolygonVertices(PolygonBuffer* buffer, int* vertexCount, void** vertices);
void UnlockPolygonVertices(PolygonBuffer* buffer);
int OffsetPolygonVertices(PolygonBuffer* buffer, float dx, float dy, float dz);
int MovePolygonVertices(PolygonBuffer* buffer, float x, float y, float z);
int SetPolygonVertexColor(PolygonBuffer* buffer, uint32_t color);
