// Vertex buffers of the software device: system memory in the buffer's flexible vertex format.
#pragma once

#include <host/d3d.h>

#include <cstdint>

// Byte offsets of each element of a vertex of an FVF code; -1 where absent.
struct FvfLayout {
  uint32_t fvf = 0;
  int size = 0;         // bytes per vertex
  int position = 0;     // x, y, z (and rhw for D3DFVF_XYZRHW)
  int weights = 0;      // blend weights after the position (D3DFVF_XYZB1..5)
  int normal = -1;
  int diffuse = -1;
  int specular = -1;
  int tex_count = 0;
  int tex[8] = {};       // offset of each coordinate set
  int tex_dims[8] = {};  // 1 to 4 floats
};

// The layout of a code, or false for a code the device cannot draw (no position, reserved
// bits, more than eight coordinate sets).
bool DecodeFvf(uint32_t fvf, FvfLayout* layout);

// What the device reads of a buffer: its memory, vertex count and layout; null for null or
// while locked.
struct VertexBufferView {
  const uint8_t* data;
  uint32_t count;
  const FvfLayout* layout;
  bool locked;
};
bool GetVertexBufferView(IDirect3DVertexBuffer7* buffer, VertexBufferView* view);

// IDirect3D7::CreateVertexBuffer's work. Answers to HostShouldFail("CreateVertexBuffer").
HRESULT CreateVertexBufferObject(const D3DVERTEXBUFFERDESC* desc, IDirect3DVertexBuffer7** out);
