// What the vertex pipeline's files share: small vectors and colours, the draw's constants, the
// outcodes and the screen mapping.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "d3d/pipeline.h"

namespace pipeline_internal {

struct Vec3 {
  float x, y, z;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalize(Vec3 a) {
  float l = Length(a);
  return l > 0 ? a * (1.0f / l) : a;
}

struct Color {
  float r, g, b, a;
};
inline Color FromValue(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b, c.a}; }
inline Color FromArgb(uint32_t c) {
  return {static_cast<float>((c >> 16) & 255) / 255.0f, static_cast<float>((c >> 8) & 255) / 255.0f,
          static_cast<float>(c & 255) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
}

// Row-vector matrix product a x b.
inline D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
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

inline Vec3 TransformPoint(Vec3 p, const D3DMATRIX& m) {
  return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41,
          p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
          p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43};
}
inline Vec3 TransformDirection(Vec3 p, const D3DMATRIX& m) {
  return {p.x * m._11 + p.y * m._21 + p.z * m._31, p.x * m._12 + p.y * m._22 + p.z * m._32,
          p.x * m._13 + p.y * m._23 + p.z * m._33};
}

// The 3 x 3 inverse transpose (as the upper left of a 4 x 4) that carries normals; the matrix
// itself when it is singular.
inline D3DMATRIX NormalMatrix(const D3DMATRIX& m) {
  float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32,
        i = m._33;
  float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  float det = a * A + b * B + c * C;
  if (!(std::fabs(det) > 1e-30f)) return m;
  float s = 1.0f / det;
  D3DMATRIX r{};
  // Inverse transpose = cofactor matrix / det.
  r._11 = A * s, r._12 = B * s, r._13 = C * s;
  r._21 = -(b * i - c * h) * s, r._22 = (a * i - c * g) * s, r._23 = -(a * h - b * g) * s;
  r._31 = (b * f - c * e) * s, r._32 = -(a * f - c * d) * s, r._33 = (a * e - b * d) * s;
  r._44 = 1;
  return r;
}

inline float FogOf(uint32_t mode, float d, float start, float end, float density) {
  float f;
  switch (mode) {
    case D3DFOG_EXP: f = std::exp(-density * d); break;
    case D3DFOG_EXP2: f = std::exp(-(density * d) * (density * d)); break;
    case D3DFOG_LINEAR: f = end != start ? (end - d) / (end - start) : (d < end ? 1.0f : 0.0f); break;
    default: return 1;
  }
  if (!(f > 0)) return 0;
  return f > 1 ? 1 : f;
}

inline float Byte(float v) {
  if (!(v > 0)) return 0;
  return v >= 1 ? 255.0f : v * 255.0f;
}

// Lights in eye space, prepared once per draw.
struct EyeLight {
  const D3DLIGHT7* l;
  Vec3 position, direction;  // direction normalised, toward which the light shines
  float cos_half_theta, cos_half_phi;
};

// Signed distance of a clip-space vertex to one of the planes (inside when >= 0).
inline float PlaneDistance(int plane, const float* c, float gx, float gy) {
  switch (plane) {
    case 0: return c[2];               // near: z >= 0
    case 1: return c[3] - c[2];        // far: z <= w
    case 2: return c[0] + gx * c[3];   // left guard band
    case 3: return gx * c[3] - c[0];   // right
    case 4: return c[1] + gy * c[3];   // bottom
    default: return gy * c[3] - c[1];  // top
  }
}

// The guard band in clip units: wide enough that clipped pieces stay well inside the
// rasteriser's band, so x and y rarely need clipping.
struct GuardBand {
  float gx, gy;
  explicit GuardBand(const D3DVIEWPORT7& vp)
      : gx(16000.0f / std::max(1.0f, static_cast<float>(vp.dwWidth) * 0.5f)),
        gy(16000.0f / std::max(1.0f, static_cast<float>(vp.dwHeight) * 0.5f)) {}
};

inline uint32_t Outcode(const float* c, GuardBand g) {
  if (!(std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(c[3])))
    return VertexBatch::kNotFinite;
  uint32_t code = 0;
  for (int plane = 0; plane < 6; ++plane)
    code |= static_cast<uint32_t>(PlaneDistance(plane, c, g.gx, g.gy) < 0) << plane;
  return code;
}

// The viewport mapping from clip space.
struct ScreenMap {
  float x0, y0, hw, hh, min_z, depth;
  explicit ScreenMap(const D3DVIEWPORT7& vp)
      : x0(static_cast<float>(vp.dwX)),
        y0(static_cast<float>(vp.dwY)),
        hw(static_cast<float>(vp.dwWidth) * 0.5f),
        hh(static_cast<float>(vp.dwHeight) * 0.5f),
        min_z(vp.dvMinZ),
        depth(vp.dvMaxZ - vp.dvMinZ) {}

  void Apply(const float* clip, RasterVertex* v) const {
    float rhw = 1.0f / clip[3];
    v->x = x0 + (1 + clip[0] * rhw) * hw;
    v->y = y0 + (1 - clip[1] * rhw) * hh;
    v->z = min_z + clip[2] * rhw * depth;
    v->rhw = rhw;
  }
};

// Where a vertex's colours come from under lighting: the material's, or one of its own.
enum class ColorSource { kMaterial, kDiffuse, kSpecular };

inline ColorSource SourceOf(const PipelineState& s, const FvfLayout& layout, uint32_t src) {
  if (s.color_vertex) {
    if (src == D3DMCS_COLOR1 && layout.diffuse >= 0) return ColorSource::kDiffuse;
    if (src == D3DMCS_COLOR2 && layout.specular >= 0) return ColorSource::kSpecular;
  }
  return ColorSource::kMaterial;
}

// Everything a vertex's work reads that is the same for the whole draw.
struct DrawConstants {
  D3DMATRIX wv0, wv1, n0, n1;
  bool blend, lit, vertex_fog;
  std::vector<EyeLight> lights;
  Color global_ambient;
  ColorSource diffuse_src, ambient_src, specular_src, emissive_src;
  ScreenMap screen;
  GuardBand guard;
  bool reflection;  // a stage generates camera-space reflection vectors

  DrawConstants(const PipelineState& s, const FvfLayout& layout)
      : wv0(Multiply(s.world, s.view)),
        wv1(Multiply(s.world1, s.view)),
        n0(NormalMatrix(wv0)),
        n1(NormalMatrix(wv1)),
        blend(s.vertex_blend == D3DVBLEND_1WEIGHT && layout.weights >= 1),
        lit(s.lighting),
        vertex_fog(s.fog && s.fog_table_mode == D3DFOG_NONE && s.fog_vertex_mode != D3DFOG_NONE),
        global_ambient(FromArgb(s.ambient)),
        diffuse_src(SourceOf(s, layout, s.diffuse_source)),
        ambient_src(SourceOf(s, layout, s.ambient_source)),
        specular_src(SourceOf(s, layout, s.specular_source)),
        emissive_src(SourceOf(s, layout, s.emissive_source)),
        screen(s.viewport),
        guard(s.viewport),
        reflection(false) {
    if (lit) {
      lights.reserve(s.lights.size());
      for (const D3DLIGHT7& l : s.lights) {
        EyeLight e;
        e.l = &l;
        e.position = TransformPoint({l.dvPosition.x, l.dvPosition.y, l.dvPosition.z}, s.view);
        e.direction = Normalize(
            TransformDirection({l.dvDirection.x, l.dvDirection.y, l.dvDirection.z}, s.view));
        e.cos_half_theta = std::cos(l.dvTheta * 0.5f);
        e.cos_half_phi = std::cos(l.dvPhi * 0.5f);
        lights.push_back(e);
      }
    }
    for (int k = 0; k < s.stage_count; ++k)
      reflection |= (s.texcoord_index[k] & 0xFFFF0000u) == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR;
  }
};

// Whether the draw's vertices can go four at once (ProcessFour), and four vertices' whole work:
// vertices first .. first + 3 of the buffer at base.
bool LightsFourAtOnce(const PipelineState& s, const DrawConstants& k, const FvfLayout& layout);
void ProcessFour(const PipelineState& s, const DrawConstants& k, const uint8_t* base,
                 const FvfLayout& layout, uint32_t first, VertexBatch* batch);

}  // namespace pipeline_internal
