// Helpers for scenes of untransformed geometry: a device context, matrices, vertex buffers of
// position, normal and texture coordinates (FVF 0x112) and a torus. Header-only, shared by the
// pipeline tests, the peer comparison and the lit_scene benchmark.
#pragma once

#include <host/d3dx.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ddraw/surface_access.h"
#include "raster/raster.h"

struct LitVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};
static_assert(sizeof(LitVertex) == 32);

inline D3DMATRIX IdentityMatrix() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}

inline D3DMATRIX TranslationMatrix(float x, float y, float z) {
  D3DMATRIX m = IdentityMatrix();
  m._41 = x, m._42 = y, m._43 = z;
  return m;
}

// Left-handed perspective: x scale = aspect x cot(fov / 2) with aspect = height / width,
// y scale = cot(fov / 2), z mapped to 0..1 between the planes, w = z.
inline D3DMATRIX PerspectiveMatrix(float fov, float aspect, float zn, float zf) {
  D3DMATRIX m{};
  float c = 1.0f / std::tan(fov / 2);
  m._11 = aspect * c;
  m._22 = c;
  m._33 = zf / (zf - zn);
  m._34 = 1;
  m._43 = -zn * zf / (zf - zn);
  return m;
}

struct LitContext {
  ID3DXContext* ctx = nullptr;
  IDirect3DDevice7* dev = nullptr;
  IDirect3D7* d3d = nullptr;
  IDirectDrawSurface7* back = nullptr;
  int width = 0, height = 0;

  bool Open(int w, int h) {
    width = w, height = h;
    HWND window = HandleFromValue<HWND>(0x6161);
    if (D3DXInitialize() != S_OK) return false;
    if (D3DXCreateContextEx(0, 0, window, window, D3DX_DEFAULT, D3DX_DEFAULT, 32, 0, 1, w, h,
                            D3DX_DEFAULT, &ctx) != S_OK)
      return false;
    dev = ctx->GetD3DDevice();
    d3d = ctx->GetD3D();
    back = ctx->GetBackBuffer(0);
    return dev && d3d && back;
  }
  ~LitContext() {
    if (dev) {
      for (DWORD s = 0; s < 8; ++s) dev->SetTexture(s, nullptr);
      dev->Release();
    }
    if (back) back->Release();
    if (d3d) d3d->Release();
    if (ctx) ctx->Release();
    D3DXUninitialize();
  }

  IDirect3DVertexBuffer7* Buffer(DWORD fvf, const void* data, size_t bytes, DWORD count) {
    D3DVERTEXBUFFERDESC desc{sizeof(desc), D3DVBCAPS_SYSTEMMEMORY, fvf, count};
    IDirect3DVertexBuffer7* vb = nullptr;
    if (d3d->CreateVertexBuffer(&desc, &vb, 0) != D3D_OK) return nullptr;
    void* mem = nullptr;
    if (vb->Lock(DDLOCK_WAIT, &mem, nullptr) == D3D_OK) {
      std::memcpy(mem, data, bytes);
      vb->Unlock();
    }
    return vb;
  }

  uint32_t Pixel(int x, int y) const {
    PixelBuffer* p = SurfacePixels(back);
    return PixelToArgb(p->format, p->Row(y) + x * BytesPerPixel(p->format)) & 0xFFFFFFu;
  }
};

// A quad of two triangles facing -z (toward a camera at the origin looking along +z), centred
// at (cx, cy, z) with half size s, clockwise on screen.
inline std::vector<LitVertex> FacingQuad(float cx, float cy, float z, float s) {
  LitVertex a{cx - s, cy + s, z, 0, 0, -1, 0, 0}, b{cx + s, cy + s, z, 0, 0, -1, 1, 0};
  LitVertex c{cx + s, cy - s, z, 0, 0, -1, 1, 1}, d{cx - s, cy - s, z, 0, 0, -1, 0, 1};
  return {a, b, c, a, c, d};
}

// A torus of rings x sides quads around the y axis: (rings + 1) x (sides + 1) vertices and an
// index list of 2 x rings x sides clockwise-outward triangles.
inline void Torus(int rings, int sides, float major, float minor, std::vector<LitVertex>* verts,
                  std::vector<WORD>* indices) {
  const float pi2 = 6.28318530718f;
  verts->clear();
  indices->clear();
  for (int i = 0; i <= rings; ++i) {
    float a = pi2 * i / rings;
    for (int j = 0; j <= sides; ++j) {
      float b = pi2 * j / sides;
      float nx = std::cos(a) * std::cos(b), ny = std::sin(b), nz = std::sin(a) * std::cos(b);
      verts->push_back({std::cos(a) * major + nx * minor, ny * minor, std::sin(a) * major + nz * minor,
                        nx, ny, nz, static_cast<float>(i) / rings * 4, static_cast<float>(j) / sides});
    }
  }
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < sides; ++j) {
      WORD p = static_cast<WORD>(i * (sides + 1) + j), q = static_cast<WORD>(p + sides + 1);
      indices->insert(indices->end(), {p, static_cast<WORD>(p + 1), q, q, static_cast<WORD>(p + 1),
                                       static_cast<WORD>(q + 1)});
    }
}
