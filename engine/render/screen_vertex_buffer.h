// Screen vertex buffers: pre-transformed, pre-lit screen-space vertices in a device vertex
// buffer, with a system copy that every edit goes to (the lock marks it, the next draw uploads
// it), a 16-bit index list, one texture and one material. Sprites are built on them; DrawObject
// draws them as an indexed triangle list.
#pragma once

#include <host/d3d.h>

#include <cstdint>

#include "engine/base/object.h"

struct Material;
struct Texture;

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
// The alpha byte SetScreenVertexAlpha writes for a blend-rule value.
uint32_t ScreenAlphaByte(float value);
// Sends the system copy to the device when an edit marked it (a failing lock is not reported;
// the copy counts as sent).
void UploadScreenVertices(ScreenVertexBuffer* buffer);
// The drawables' material step: the material (DefaultMaterial when null) is applied unless it is
// CurrentMaterial and unchanged, and becomes CurrentMaterial.
void ApplyDrawableMaterial(Material* material);
