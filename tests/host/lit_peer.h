// A lit, fogged, textured scene of untransformed geometry described once and drawn both by the
// device and by llvmpipe under the equivalent fixed-function OpenGL state. Header-only, shared
// by the peer comparison and the lit_scene benchmark.
//
// How the OpenGL side is made to match: the device's row-vector matrices load as OpenGL's
// column-major ones unchanged; the eye space is mirrored in z (OpenGL looks down -z) and
// mirrored back in the projection; the projection's z range 0..1 becomes -1..1; the picture
// moves half a pixel (pixel centres at integers against half integers); lights are given in
// world space under the view matrix; specular is a separate colour added after texturing, as
// the device does; culling of counter-clockwise triangles is culling of OpenGL's front faces.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "lit_scene.h"
#include "osmesa_peer.h"

struct LitSpec {
  int width = 128, height = 128;
  D3DMATRIX world = IdentityMatrix(), view = IdentityMatrix(), projection = IdentityMatrix();
  D3DMATERIAL7 material{};
  std::vector<D3DLIGHT7> lights;
  uint32_t ambient = 0;
  bool specular = false;
  DWORD fog_mode = D3DFOG_NONE;  // vertex fog
  float fog_start = 0, fog_end = 1, fog_density = 1;
  uint32_t fog_color = 0;
  DWORD cull = D3DCULL_NONE;
  // Stages: 0 modulates texture 0 by the lit colour; 1 and 2 (when present) add their texture.
  int stages = 0;
  int tex_size = 64;
  std::vector<LitVertex> vertices;
  std::vector<WORD> indices;  // empty: a plain list
};

inline D3DMATRIX Mul(const D3DMATRIX& a, const D3DMATRIX& b) {
  const float* x = &a._11;
  const float* y = &b._11;
  D3DMATRIX r;
  float* o = &r._11;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += x[i * 4 + k] * y[k * 4 + j];
      o[i * 4 + j] = s;
    }
  return r;
}

inline uint32_t LitTexel(int stage, int x, int y) {
  // Soft patterns, so that filtering differences stay small: checks of two greys per stage.
  bool odd = ((x / 8) + (y / 8)) & 1;
  static const uint32_t kColors[3][2] = {{0xFFE0E0E0u, 0xFF8090A0u},
                                         {0xFF200000u, 0xFF002000u},
                                         {0xFF000020u, 0xFF101010u}};
  return kColors[stage][odd];
}

inline std::vector<uint32_t> LitTexels(int stage, int size) {
  std::vector<uint32_t> t(static_cast<size_t>(size) * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) t[static_cast<size_t>(y) * size + x] = LitTexel(stage, x, y);
  return t;
}

// The device's side. The vertex buffer is FVF 0x112 (position, normal, one set).
struct LitOurs {
  LitContext lc;
  IDirect3DVertexBuffer7* vb = nullptr;
  IDirectDrawSurface7* tex[3] = {};

  bool Open(const LitSpec& s) {
    if (!lc.Open(s.width, s.height)) return false;
    IDirect3DDevice7* d = lc.dev;
    D3DMATRIX w = s.world, v = s.view, p = s.projection;
    d->SetTransform(D3DTRANSFORMSTATE_WORLD, &w);
    d->SetTransform(D3DTRANSFORMSTATE_VIEW, &v);
    d->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &p);
    D3DMATERIAL7 m = s.material;
    d->SetMaterial(&m);
    for (size_t i = 0; i < s.lights.size(); ++i) {
      D3DLIGHT7 l = s.lights[i];
      d->SetLight(static_cast<DWORD>(i), &l);
      d->LightEnable(static_cast<DWORD>(i), TRUE);
    }
    d->SetRenderState(D3DRENDERSTATE_AMBIENT, s.ambient);
    d->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, s.specular);
    d->SetRenderState(D3DRENDERSTATE_NORMALIZENORMALS, TRUE);
    d->SetRenderState(D3DRENDERSTATE_CULLMODE, s.cull);
    d->SetRenderState(D3DRENDERSTATE_FOGENABLE, s.fog_mode != D3DFOG_NONE);
    d->SetRenderState(D3DRENDERSTATE_FOGVERTEXMODE, s.fog_mode);
    auto bits = [](float f) {
      DWORD u;
      std::memcpy(&u, &f, 4);
      return u;
    };
    d->SetRenderState(D3DRENDERSTATE_FOGSTART, bits(s.fog_start));
    d->SetRenderState(D3DRENDERSTATE_FOGEND, bits(s.fog_end));
    d->SetRenderState(D3DRENDERSTATE_FOGDENSITY, bits(s.fog_density));
    d->SetRenderState(D3DRENDERSTATE_FOGCOLOR, s.fog_color);
    for (int k = 0; k < s.stages; ++k) {
      DWORD tw = static_cast<DWORD>(s.tex_size), th = tw;
      D3DX_SURFACEFORMAT f = D3DX_SF_A8R8G8B8;
      if (D3DXCreateTexture(d, nullptr, &tw, &th, &f, nullptr, &tex[k], nullptr) != S_OK) return false;
      std::vector<uint32_t> texels = LitTexels(k, s.tex_size);
      D3DXLoadTextureFromMemory(d, tex[k], 0, texels.data(), nullptr, D3DX_SF_A8R8G8B8,
                                D3DX_DEFAULT, nullptr, D3DX_FT_DEFAULT);
      d->SetTexture(static_cast<DWORD>(k), tex[k]);
      d->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_TEXCOORDINDEX, 0);
      d->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_MAGFILTER, D3DTFG_LINEAR);
      d->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_MINFILTER, D3DTFN_LINEAR);
      d->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_COLOROP,
                              k == 0 ? D3DTOP_MODULATE : D3DTOP_ADD);
      d->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_COLORARG1, D3DTA_TEXTURE);
      d->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_COLORARG2, D3DTA_CURRENT);
      d->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      d->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      d->SetTextureStageState(static_cast<DWORD>(k), D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    }
    if (s.stages == 0) {
      d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
      d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
      d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
      d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    vb = lc.Buffer(0x112, s.vertices.data(), s.vertices.size() * sizeof(LitVertex),
                   static_cast<DWORD>(s.vertices.size()));
    lc.ctx->SetClearColor(0);
    return vb != nullptr;
  }

  void Draw(const LitSpec& s) {
    lc.ctx->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    lc.dev->BeginScene();
    DWORD n = static_cast<DWORD>(s.vertices.size());
    if (s.indices.empty())
      lc.dev->DrawPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, n, 0);
    else
      lc.dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, n,
                                     const_cast<WORD*>(s.indices.data()),
                                     static_cast<DWORD>(s.indices.size()), 0);
    lc.dev->EndScene();
  }

  ~LitOurs() {
    if (vb) vb->Release();
    if (lc.dev)
      for (DWORD k = 0; k < 3; ++k) lc.dev->SetTexture(k, nullptr);
    for (IDirectDrawSurface7* t : tex)
      if (t) t->Release();
  }
};

// The benchmark's scene: an indexed torus of 20,000 triangles covering about 60 percent of a
// 1024 x 768 target, lit by one directional and two point lights with specular, textured
// (256 x 256, linear, wrap), linear vertex fog, counter-clockwise culling.
inline LitSpec LitTorusScene() {
  LitSpec s;
  s.width = 1024, s.height = 768;
  Torus(100, 100, 10, 4.5f, &s.vertices, &s.indices);
  D3DMATRIX tilt = IdentityMatrix();
  float a = 1.1f;
  tilt._22 = std::cos(a), tilt._23 = std::sin(a), tilt._32 = -std::sin(a), tilt._33 = std::cos(a);
  s.world = Mul(tilt, TranslationMatrix(0, 0, 32));
  s.projection = PerspectiveMatrix(0.8f, 0.75f, 1.0f, 2000.0f);
  s.material.diffuse = {0.8f, 0.7f, 0.6f, 1};
  s.material.ambient = {1, 1, 1, 1};
  s.material.specular = {1, 1, 1, 1};
  s.material.power = 20;
  s.specular = true;
  s.ambient = 0xFF202020u;
  D3DLIGHT7 sun{};
  sun.dltType = D3DLIGHT_DIRECTIONAL;
  sun.dcvDiffuse = {0.6f, 0.6f, 0.6f, 1};
  sun.dcvSpecular = {0.5f, 0.5f, 0.5f, 1};
  sun.dvDirection = {0.2f, -0.6f, 1};
  s.lights.push_back(sun);
  for (float x : {-20.0f, 20.0f}) {
    D3DLIGHT7 p{};
    p.dltType = D3DLIGHT_POINT;
    p.dcvDiffuse = {0.5f, 0.4f, 0.3f, 1};
    p.dcvSpecular = {0.5f, 0.5f, 0.5f, 1};
    p.dvPosition = {x, 10, 10};
    p.dvRange = 1000;
    p.dvAttenuation1 = 0.001f;
    s.lights.push_back(p);
  }
  s.fog_mode = D3DFOG_LINEAR;
  s.fog_start = 100, s.fog_end = 1000;
  s.fog_color = 0x00808080u;
  s.cull = D3DCULL_CCW;
  s.stages = 1;
  s.tex_size = 256;
  return s;
}

// llvmpipe's side.
struct LitPeer {
  OsmesaPeer gl;
  GLuint tex[3] = {};

  static void Color4(const D3DCOLORVALUE& c, float out[4]) {
    out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
  }

  bool Open(const LitSpec& s, int threads = 1) {
    if (!gl.Open(s.width, s.height, false, threads)) return false;
    D3DMATRIX flip = IdentityMatrix();
    flip._33 = -1;
    D3DMATRIX zfix = IdentityMatrix();
    zfix._33 = 2, zfix._43 = -1;
    D3DMATRIX half = IdentityMatrix();
    half._41 = 1.0f / s.width, half._42 = -1.0f / s.height;
    D3DMATRIX proj = Mul(Mul(Mul(flip, s.projection), zfix), half);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadMatrixf(&proj._11);
    gl.glMatrixMode(GL_MODELVIEW);
    D3DMATRIX view = Mul(s.view, flip);
    gl.glLoadMatrixf(&view._11);
    float c[4];
    for (size_t i = 0; i < s.lights.size(); ++i) {
      const D3DLIGHT7& l = s.lights[i];
      GLenum id = GL_LIGHT0 + static_cast<GLenum>(i);
      gl.glEnable(id);
      Color4(l.dcvDiffuse, c), gl.glLightfv(id, GL_DIFFUSE, c);
      Color4(l.dcvSpecular, c), gl.glLightfv(id, GL_SPECULAR, c);
      Color4(l.dcvAmbient, c), gl.glLightfv(id, GL_AMBIENT, c);
      if (l.dltType == D3DLIGHT_DIRECTIONAL) {
        float p[4] = {-l.dvDirection.x, -l.dvDirection.y, -l.dvDirection.z, 0};
        gl.glLightfv(id, GL_POSITION, p);
      } else {
        float p[4] = {l.dvPosition.x, l.dvPosition.y, l.dvPosition.z, 1};
        gl.glLightfv(id, GL_POSITION, p);
        gl.glLightf(id, GL_CONSTANT_ATTENUATION, l.dvAttenuation0);
        gl.glLightf(id, GL_LINEAR_ATTENUATION, l.dvAttenuation1);
        gl.glLightf(id, GL_QUADRATIC_ATTENUATION, l.dvAttenuation2);
        if (l.dltType == D3DLIGHT_SPOT) {
          // A hard cone (theta = phi): OpenGL's cut-off angle is half the cone.
          float d[3] = {l.dvDirection.x, l.dvDirection.y, l.dvDirection.z};
          gl.glLightfv(id, GL_SPOT_DIRECTION, d);
          gl.glLightf(id, GL_SPOT_CUTOFF, l.dvPhi * 0.5f * 57.2957795f);
          gl.glLightf(id, GL_SPOT_EXPONENT, 0);
        }
      }
    }
    D3DMATRIX model_view = Mul(Mul(s.world, s.view), flip);
    gl.glLoadMatrixf(&model_view._11);
    gl.glEnable(GL_LIGHTING);
    gl.glEnable(GL_NORMALIZE);
    float amb[4] = {((s.ambient >> 16) & 255) / 255.0f, ((s.ambient >> 8) & 255) / 255.0f,
                    (s.ambient & 255) / 255.0f, 1};
    gl.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, amb);
    gl.glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    gl.glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    Color4(s.material.dcvDiffuse, c), gl.glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, c);
    Color4(s.material.dcvAmbient, c), gl.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, c);
    Color4(s.material.dcvEmissive, c), gl.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, c);
    D3DCOLORVALUE none{0, 0, 0, 1};
    Color4(s.specular ? s.material.dcvSpecular : none, c);
    gl.glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, c);
    gl.glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::min(s.material.dvPower, 128.0f));
    gl.glEnable(GL_DEPTH_TEST);
    gl.glDepthFunc(GL_LEQUAL);
    gl.glShadeModel(GL_SMOOTH);
    if (s.cull == D3DCULL_CCW) {
      gl.glEnable(GL_CULL_FACE);
      gl.glFrontFace(GL_CCW);
      gl.glCullFace(GL_FRONT);
    }
    if (s.fog_mode != D3DFOG_NONE) {
      gl.glEnable(GL_FOG);
      gl.glFogi(GL_FOG_MODE, s.fog_mode == D3DFOG_LINEAR ? GL_LINEAR
                             : s.fog_mode == D3DFOG_EXP  ? GL_EXP
                                                         : GL_EXP2);
      gl.glFogf(GL_FOG_START, s.fog_start);
      gl.glFogf(GL_FOG_END, s.fog_end);
      gl.glFogf(GL_FOG_DENSITY, s.fog_density);
      float fc[4] = {((s.fog_color >> 16) & 255) / 255.0f, ((s.fog_color >> 8) & 255) / 255.0f,
                     (s.fog_color & 255) / 255.0f, 0};
      gl.glFogfv(GL_FOG_COLOR, fc);
      gl.glHint(GL_FOG_HINT, GL_FASTEST);
    }
    for (int k = 0; k < s.stages; ++k) {
      gl.glActiveTexture(GL_TEXTURE0 + k);
      std::vector<uint32_t> texels = LitTexels(k, s.tex_size);
      tex[k] = gl.Texture(texels.data(), s.tex_size, s.tex_size, true, true);
      gl.glEnable(GL_TEXTURE_2D);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, k == 0 ? GL_MODULATE : GL_ADD);
    }
    gl.glClearColor(0, 0, 0, 0);
    return true;
  }

  // The scene's arrays as the device gets them: positions, normals and one set of texture
  // coordinates per stage from the one vertex array, drawn by index (or in order).
  void Draw(const LitSpec& s) {
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const LitVertex* v = s.vertices.data();
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glVertexPointer(3, GL_FLOAT, sizeof(LitVertex), &v->x);
    gl.glEnableClientState(GL_NORMAL_ARRAY);
    gl.glNormalPointer(GL_FLOAT, sizeof(LitVertex), &v->nx);
    for (int k = 0; k < s.stages; ++k) {
      gl.glClientActiveTexture(GL_TEXTURE0 + k);
      gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      gl.glTexCoordPointer(2, GL_FLOAT, sizeof(LitVertex), &v->u);
    }
    if (s.indices.empty())
      gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(s.vertices.size()));
    else
      gl.glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(s.indices.size()), GL_UNSIGNED_SHORT,
                        s.indices.data());
    gl.glFinish();
  }
};

struct LitDifference {
  double mean = 0;        // mean absolute difference per channel
  double share_off = 0;   // share of pixels with a channel off by more than 8
  int max = 0;            // the largest difference of a channel
};

inline LitDifference CompareLit(const LitOurs& ours, const LitPeer& peer) {
  LitDifference d;
  int w = ours.lc.width, h = ours.lc.height, off = 0;
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t a = ours.lc.Pixel(x, y), b = peer.gl.At(x, y);
      int worst = 0;
      for (int sh = 0; sh < 24; sh += 8) {
        int diff = std::abs(static_cast<int>((a >> sh) & 255) - static_cast<int>((b >> sh) & 255));
        sum += diff;
        worst = std::max(worst, diff);
      }
      off += worst > 8;
      d.max = std::max(d.max, worst);
    }
  d.mean = sum / (3.0 * w * h);
  d.share_off = static_cast<double>(off) / (static_cast<double>(w) * h);
  return d;
}
