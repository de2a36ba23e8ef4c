// The story's frame as the engine issues it, for the device and for the OpenGL peer: a clear of
// target and depth to blue, then three full-screen sprites (pre-transformed, FVF 0x1C4) with
// diffuse alpha 255, 127 and 63 over three textures with a fixed pseudo-random pattern, under
// the state the engine's set-up leaves. Header-only: the peer test and the benchmark share it.
#pragma once

#include <host/d3dx.h>

#include <cstring>
#include <vector>

#include "ddraw/surface_access.h"
#include "osmesa_peer.h"
#include "raster/raster.h"

struct StoryScene {
  int width = 0, height = 0;
  ID3DXContext* ctx = nullptr;
  IDirect3DDevice7* dev = nullptr;
  IDirect3D7* d3d = nullptr;
  IDirectDrawSurface7* back = nullptr;
  IDirectDrawSurface7* tex[3] = {};
  IDirect3DVertexBuffer7* vb[3] = {};
  std::vector<uint32_t> texels[3];  // what each texture holds, as A8R8G8B8
  int tex_size = 0;
  int layers = 3;  // sprites drawn per frame
};

inline const uint8_t kStoryAlpha[3] = {255, 127, 63};

// A fixed pattern: a 32-bit xorshift of the texel index and the layer.
inline uint32_t StoryTexel(int layer, int x, int y) {
  uint32_t v = static_cast<uint32_t>(x * 7919 + y * 104729 + layer * 15485863) | 1u;
  v ^= v << 13, v ^= v >> 17, v ^= v << 5;
  v ^= v << 13, v ^= v >> 17, v ^= v << 5;
  return v;
}

// Full screen in a 16-bit mode (R5G6B5 back buffer, textures R5G6B5, R5G6B5, A4R4G4B4), else
// a windowed context in the desktop's X8R8G8B8 (textures X8R8G8B8, X8R8G8B8, A8R8G8B8).
inline bool CreateStoryScene(int w, int h, bool bits16, int tex_size, StoryScene* s) {
  s->width = w, s->height = h, s->tex_size = tex_size;
  HWND window = HandleFromValue<HWND>(0x5151);
  if (D3DXInitialize() != S_OK) return false;
  if (D3DXCreateContextEx(0, bits16 ? D3DX_CONTEXT_FULLSCREEN : 0, window, window,
                          bits16 ? 16 : D3DX_DEFAULT, D3DX_DEFAULT, 32, 0, 1, w, h, D3DX_DEFAULT,
                          &s->ctx) != S_OK)
    return false;
  s->dev = s->ctx->GetD3DDevice();
  s->d3d = s->ctx->GetD3D();
  s->back = s->ctx->GetBackBuffer(0);
  IDirect3DDevice7* d = s->dev;
  // The engine's set-up.
  d->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1);
  d->SetRenderState(D3DRENDERSTATE_CLIPPING, 1);
  d->SetRenderState(D3DRENDERSTATE_ANTIALIAS, D3DANTIALIAS_SORTINDEPENDENT);
  d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
  d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
  d->SetRenderState(D3DRENDERSTATE_ZENABLE, 1);
  d->SetRenderState(D3DRENDERSTATE_DITHERENABLE, 1);
  d->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
  d->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
  d->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, 0);
  d->SetRenderState(D3DRENDERSTATE_VERTEXBLEND, D3DVBLEND_DISABLE);
  d->SetRenderState(D3DRENDERSTATE_COLORVERTEX, 1);
  d->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, 1);
  d->SetRenderState(D3DRENDERSTATE_NORMALIZENORMALS, 1);
  d->SetRenderState(D3DRENDERSTATE_LIGHTING, 0);

  const D3DX_SURFACEFORMAT formats32[3] = {D3DX_SF_X8R8G8B8, D3DX_SF_X8R8G8B8, D3DX_SF_A8R8G8B8};
  const D3DX_SURFACEFORMAT formats16[3] = {D3DX_SF_R5G6B5, D3DX_SF_R5G6B5, D3DX_SF_A4R4G4B4};
  std::vector<uint32_t> source(static_cast<size_t>(tex_size) * tex_size);
  for (int i = 0; i < 3; ++i) {
    DWORD tw = static_cast<DWORD>(tex_size), th = tw;
    D3DX_SURFACEFORMAT f = bits16 ? formats16[i] : formats32[i];
    if (D3DXCreateTexture(d, nullptr, &tw, &th, &f, nullptr, &s->tex[i], nullptr) != S_OK)
      return false;
    for (int y = 0; y < tex_size; ++y)
      for (int x = 0; x < tex_size; ++x)
        source[static_cast<size_t>(y) * tex_size + x] = StoryTexel(i, x, y);
    if (D3DXLoadTextureFromMemory(d, s->tex[i], 0, source.data(), nullptr, D3DX_SF_A8R8G8B8,
                                  D3DX_DEFAULT, nullptr, D3DX_FT_DEFAULT) != S_OK)
      return false;
    // What the texture holds after conversion: the peer samples the same texel values.
    PixelBuffer* px = SurfacePixels(s->tex[i]);
    s->texels[i].resize(source.size());
    for (int y = 0; y < tex_size; ++y)
      for (int x = 0; x < tex_size; ++x)
        s->texels[i][static_cast<size_t>(y) * tex_size + x] =
            PixelToArgb(px->format, px->Row(y) + x * BytesPerPixel(px->format));

    struct V {
      float x, y, z, rhw;
      uint32_t diffuse, specular;
      float u, v;
    };
    uint32_t c = (uint32_t{kStoryAlpha[i]} << 24) | 0xFFFFFFu;
    const float W = static_cast<float>(w), H = static_cast<float>(h);
    V verts[6] = {{0, 0, 0, 1, c, 0, 0, 0}, {W, 0, 0, 1, c, 0, 1, 0}, {W, H, 0, 1, c, 0, 1, 1},
                  {0, 0, 0, 1, c, 0, 0, 0}, {W, H, 0, 1, c, 0, 1, 1}, {0, H, 0, 1, c, 0, 0, 1}};
    D3DVERTEXBUFFERDESC desc{sizeof(desc), D3DVBCAPS_SYSTEMMEMORY, 0x1C4, 6};
    if (s->d3d->CreateVertexBuffer(&desc, &s->vb[i], 0) != D3D_OK) return false;
    void* mem = nullptr;
    if (s->vb[i]->Lock(DDLOCK_WAIT | DDLOCK_WRITEONLY, &mem, nullptr) != D3D_OK) return false;
    std::memcpy(mem, verts, sizeof(verts));
    s->vb[i]->Unlock();
  }
  s->ctx->SetClearColor(0x000000FFu);
  return true;
}

// One frame, from the clear to the return of EndScene.
inline void DrawStoryFrame(StoryScene* s) {
  s->ctx->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  s->dev->BeginScene();
  for (int i = 0; i < s->layers; ++i) {
    s->dev->SetTexture(0, s->tex[i]);
    s->dev->DrawPrimitiveVB(D3DPT_TRIANGLELIST, s->vb[i], 0, 6, 0);
  }
  s->dev->EndScene();
}

inline void ReleaseStoryScene(StoryScene* s) {
  if (s->dev) s->dev->SetTexture(0, nullptr);
  for (int i = 0; i < 3; ++i) {
    if (s->vb[i]) s->vb[i]->Release();
    if (s->tex[i]) s->tex[i]->Release();
  }
  if (s->back) s->back->Release();
  if (s->d3d) s->d3d->Release();
  if (s->dev) s->dev->Release();
  if (s->ctx) s->ctx->Release();
  *s = StoryScene();
}

inline uint32_t StoryPixel(const StoryScene& s, int x, int y) {
  PixelBuffer* px = SurfacePixels(s.back);
  return PixelToArgb(px->format, px->Row(y) + x * BytesPerPixel(px->format));
}

// The same frame in the peer: textures of the same texels (linear, repeat, modulate), depth
// test less-or-equal with writes, source alpha over inverse source alpha, geometry shifted half
// a pixel so that both sample at the same points. OpenGL breaks ties on the edges of its y-up
// window the other way round, so its quads reach a screen beyond every side (with the texture
// coordinates carried along the same mapping): no sample lies on an edge.
struct StoryPeer {
  OsmesaPeer gl;
  GLuint tex[3] = {};

  bool Open(const StoryScene& s, bool rgb565, int threads = 1) {
    if (!gl.Open(s.width, s.height, rgb565, threads)) return false;
    for (int i = 0; i < 3; ++i)
      tex[i] = gl.Texture(s.texels[i].data(), s.tex_size, s.tex_size, true, true);
    gl.ScreenProjection();
    gl.glEnable(GL_TEXTURE_2D);
    gl.glEnable(GL_DEPTH_TEST);
    gl.glDepthFunc(GL_LEQUAL);
    gl.glDepthMask(GL_TRUE);
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.glShadeModel(GL_SMOOTH);
    gl.glClearColor(0, 0, 1, 0);
    gl.glClearDepth(1.0);
    return true;
  }

  void Draw(const StoryScene& s) {
    const float w = static_cast<float>(s.width), h = static_cast<float>(s.height);
    const float x0 = -w + 0.5f, x1 = 2 * w + 0.5f, y0 = -h + 0.5f, y1 = 2 * h + 0.5f;
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int i = 0; i < s.layers; ++i) {
      gl.glBindTexture(GL_TEXTURE_2D, tex[i]);
      gl.glBegin(GL_TRIANGLES);
      gl.glColor4ub(255, 255, 255, kStoryAlpha[i]);
      const float xs[6] = {x0, x1, x1, x0, x1, x0}, ys[6] = {y0, y0, y1, y0, y1, y1};
      const float us[6] = {-1, 2, 2, -1, 2, -1}, vs[6] = {-1, -1, 2, -1, 2, 2};
      for (int k = 0; k < 6; ++k) {
        gl.glTexCoord2f(us[k], vs[k]);
        gl.glVertex3f(xs[k], ys[k], 0);
      }
      gl.glEnd();
    }
    gl.glFinish();
  }
};
