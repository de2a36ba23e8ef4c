#include "d3d/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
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
D3DMATRIX NormalMatrix(const D3DMATRIX& m) {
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

float FogOf(uint32_t mode, float d, float start, float end, float density) {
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

}  // namespace

void SelectTexCoords(const uint32_t* texcoord_index, int stage_count, const uint8_t* vertex,
                     const FvfLayout& layout, float out[][2]) {
  for (int k = 0; k < stage_count; ++k) {
    int set = static_cast<int>(texcoord_index[k] & 0xFFFF);
    if (set < layout.tex_count) {
      const uint8_t* t = vertex + layout.tex[set];
      std::memcpy(&out[k][0], t, 4);
      if (layout.tex_dims[set] >= 2)
        std::memcpy(&out[k][1], t + 4, 4);
      else
        out[k][1] = 0;
    } else {
      out[k][0] = out[k][1] = 0;
    }
  }
}

namespace {

constexpr int kMaxClipVerts = 16;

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

uint32_t Outcode(const float* c, GuardBand g) {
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

ColorSource SourceOf(const PipelineState& s, const FvfLayout& layout, uint32_t src) {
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

inline Color SourceColor(ColorSource src, const D3DCOLORVALUE& material, uint32_t diffuse,
                         uint32_t specular) {
  switch (src) {
    case ColorSource::kDiffuse: return FromArgb(diffuse);
    case ColorSource::kSpecular: return FromArgb(specular);
    default: return FromValue(material);
  }
}

// The lit diffuse and specular colours of a vertex at pe (eye space) with normal ne.
void Light(const PipelineState& s, const DrawConstants& k, Vec3 pe, Vec3 ne, uint32_t vdiffuse,
           uint32_t vspecular, Color* diffuse, Color* specular) {
  const Color md = SourceColor(k.diffuse_src, s.material.dcvDiffuse, vdiffuse, vspecular);
  const Color ma = SourceColor(k.ambient_src, s.material.dcvAmbient, vdiffuse, vspecular);
  const Color ms = SourceColor(k.specular_src, s.material.dcvSpecular, vdiffuse, vspecular);
  const Color me = SourceColor(k.emissive_src, s.material.dcvEmissive, vdiffuse, vspecular);
  Color amb{k.global_ambient.r, k.global_ambient.g, k.global_ambient.b, 0};
  Color dif{0, 0, 0, 0}, spe{0, 0, 0, 0};
  Vec3 view_dir{0, 0, -1};
  if (s.specular && s.local_viewer) view_dir = Normalize(pe * -1.0f);
  for (const EyeLight& e : k.lights) {
    const D3DLIGHT7& l = *e.l;
    Vec3 to_light;
    float atten = 1, spot = 1;
    if (l.dltType == D3DLIGHT_DIRECTIONAL) {
      to_light = e.direction * -1.0f;
    } else {
      Vec3 d = e.position - pe;
      float dist = Length(d);
      if (dist > l.dvRange) continue;
      to_light = dist > 0 ? d * (1.0f / dist) : Vec3{0, 0, 0};
      float den = l.dvAttenuation0 + l.dvAttenuation1 * dist + l.dvAttenuation2 * dist * dist;
      atten = den > 0 ? 1.0f / den : 1.0f;
      if (l.dltType == D3DLIGHT_SPOT) {
        float rho = Dot(to_light * -1.0f, e.direction);
        if (rho <= e.cos_half_phi) {
          spot = 0;
        } else if (rho < e.cos_half_theta) {
          float t = (rho - e.cos_half_phi) / (e.cos_half_theta - e.cos_half_phi);
          spot = l.dvFalloff == 1.0f ? t : std::pow(t, l.dvFalloff);
        }
      }
    }
    float f = atten * spot;
    if (f <= 0) continue;
    amb.r += l.dcvAmbient.r * f, amb.g += l.dcvAmbient.g * f, amb.b += l.dcvAmbient.b * f;
    float ndl = Dot(ne, to_light);
    if (ndl <= 0) continue;
    dif.r += l.dcvDiffuse.r * ndl * f;
    dif.g += l.dcvDiffuse.g * ndl * f;
    dif.b += l.dcvDiffuse.b * ndl * f;
    if (s.specular) {
      Vec3 h = Normalize(to_light + view_dir);
      float ndh = Dot(ne, h);
      if (ndh > 0) {
        float p = std::pow(ndh, s.material.dvPower) * f;
        spe.r += l.dcvSpecular.r * p, spe.g += l.dcvSpecular.g * p, spe.b += l.dcvSpecular.b * p;
      }
    }
  }
  *diffuse = {me.r + ma.r * amb.r + md.r * dif.r, me.g + ma.g * amb.g + md.g * dif.g,
              me.b + ma.b * amb.b + md.b * dif.b, md.a};
  *specular = {ms.r * spe.r, ms.g * spe.g, ms.b * spe.b, 0};
}

// The rest of a vertex's work once its eye-space position and normal and its colours are
// known: clip position, outcode, screen position, fog, colour bytes, texture coordinates.
void FinishVertex(const PipelineState& s, const DrawConstants& k, const uint8_t* p,
                  const FvfLayout& layout, Vec3 pe, Vec3 ne, const Color& diffuse,
                  const Color& specular, RasterVertex* out, VertexBatch::ClipPoint* cp) {
  const D3DMATRIX& pr = s.projection;
  float* clip = cp->c;
  clip[0] = pe.x * pr._11 + pe.y * pr._21 + pe.z * pr._31 + pr._41;
  clip[1] = pe.x * pr._12 + pe.y * pr._22 + pe.z * pr._32 + pr._42;
  clip[2] = pe.x * pr._13 + pe.y * pr._23 + pe.z * pr._33 + pr._43;
  clip[3] = pe.x * pr._14 + pe.y * pr._24 + pe.z * pr._34 + pr._44;
  cp->outside = Outcode(clip, k.guard);
  RasterVertex& v = *out;
  k.screen.Apply(clip, &v);
  float fog = 1;
  if (k.vertex_fog) {
    float d = s.range_fog ? Length(pe) : pe.z;
    fog = FogOf(s.fog_vertex_mode, d, s.fog_start, s.fog_end, s.fog_density);
  }
  v.diffuse[0] = Byte(diffuse.r), v.diffuse[1] = Byte(diffuse.g), v.diffuse[2] = Byte(diffuse.b);
  v.diffuse[3] = Byte(diffuse.a);
  v.specular[0] = Byte(specular.r), v.specular[1] = Byte(specular.g);
  v.specular[2] = Byte(specular.b), v.specular[3] = fog * 255.0f;
  SelectTexCoords(s.texcoord_index, s.stage_count, p, layout, v.tex);
  if (!k.reflection) return;
  for (int t = 0; t < s.stage_count; ++t) {
    if ((s.texcoord_index[t] & 0xFFFF0000u) != D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) continue;
    // R = 2 (E . N) N - E, E the unit vector from the vertex toward the eye.
    Vec3 e = s.local_viewer ? Normalize(pe * -1.0f) : Vec3{0, 0, -1};
    Vec3 n = Normalize(ne);
    Vec3 r = n * (2 * Dot(e, n)) - e;
    v.tex[t][0] = r.x, v.tex[t][1] = r.y;
  }
}

// One vertex's whole work.
void ProcessVertex(const PipelineState& s, const DrawConstants& k, const uint8_t* p,
                   const FvfLayout& layout, RasterVertex* out, VertexBatch::ClipPoint* cp) {
  Vec3 pos;
  std::memcpy(&pos, p + layout.position, 12);
  float w = 1;
  if (k.blend) std::memcpy(&w, p + layout.position + 12, 4);
  // p = w (p x WORLD) + (1 - w) (p x WORLD1), in eye space.
  Vec3 pe = TransformPoint(pos, k.wv0);
  if (k.blend) pe = pe * w + TransformPoint(pos, k.wv1) * (1 - w);
  Vec3 ne{0, 0, 0};
  if (layout.normal >= 0) {
    Vec3 n;
    std::memcpy(&n, p + layout.normal, 12);
    ne = TransformDirection(n, k.n0);
    if (k.blend) ne = ne * w + TransformDirection(n, k.n1) * (1 - w);
    if (s.normalize) ne = Normalize(ne);
  }
  uint32_t vdiffuse = 0xFFFFFFFFu, vspecular = 0;
  if (layout.diffuse >= 0) std::memcpy(&vdiffuse, p + layout.diffuse, 4);
  if (layout.specular >= 0) std::memcpy(&vspecular, p + layout.specular, 4);
  Color diffuse, specular;
  if (k.lit) {
    Light(s, k, pe, ne, vdiffuse, vspecular, &diffuse, &specular);
  } else {
    diffuse = FromArgb(vdiffuse);
    specular = FromArgb(vspecular);
  }
  FinishVertex(s, k, p, layout, pe, ne, diffuse, specular, out, cp);
}

// Four vertices at once, lane by lane the same operations in the same order as
// ProcessVertex and Light (no fused multiply-add, branches become masks, powf per lane), so the
// results are the same bits: taken for the common lit case (no blending, a normal, material
// colours, directional and point lights, no fog or linear eye-depth fog, no generated
// coordinates).
constexpr size_t kMaxFourAtOnceLights = 8;

bool LightsFourAtOnce(const PipelineState& s, const DrawConstants& k, const FvfLayout& layout) {
#if defined(__SSE2__)
  if (!k.lit || k.blend || layout.normal < 0 || k.reflection) return false;
  if (k.vertex_fog && (s.fog_vertex_mode != D3DFOG_LINEAR || s.range_fog)) return false;
  if (k.lights.size() > kMaxFourAtOnceLights) return false;
  for (ColorSource c : {k.diffuse_src, k.ambient_src, k.specular_src, k.emissive_src})
    if (c != ColorSource::kMaterial) return false;
  for (const EyeLight& e : k.lights)
    if (e.l->dltType != D3DLIGHT_DIRECTIONAL && e.l->dltType != D3DLIGHT_POINT) return false;
  return true;
#else
  (void)s, (void)k, (void)layout;
  return false;
#endif
}

#if defined(__SSE2__)
struct F4 {
  __m128 v;
};
inline F4 Splat(float f) { return {_mm_set1_ps(f)}; }
inline F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline F4 operator/(F4 a, F4 b) { return {_mm_div_ps(a.v, b.v)}; }
inline F4 Sqrt(F4 a) { return {_mm_sqrt_ps(a.v)}; }
// mask ? a : b, per lane.
inline F4 Select(__m128 mask, F4 a, F4 b) {
  return {_mm_or_ps(_mm_and_ps(mask, a.v), _mm_andnot_ps(mask, b.v))};
}
struct V4 {
  F4 x, y, z;
};
inline V4 operator+(V4 a, V4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V4 operator-(V4 a, V4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V4 operator*(V4 a, F4 f) { return {a.x * f, a.y * f, a.z * f}; }
inline V4 Splat(Vec3 a) { return {Splat(a.x), Splat(a.y), Splat(a.z)}; }
inline F4 Dot(V4 a, V4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V4 Select(__m128 mask, V4 a, V4 b) {
  return {Select(mask, a.x, b.x), Select(mask, a.y, b.y), Select(mask, a.z, b.z)};
}
inline V4 Normalize(V4 a) {
  F4 l = Sqrt(Dot(a, a));
  return Select(_mm_cmpgt_ps(l.v, _mm_setzero_ps()), a * (Splat(1.0f) / l), a);
}
inline V4 TransformPoint(V4 p, const D3DMATRIX& m) {
  return {p.x * Splat(m._11) + p.y * Splat(m._21) + p.z * Splat(m._31) + Splat(m._41),
          p.x * Splat(m._12) + p.y * Splat(m._22) + p.z * Splat(m._32) + Splat(m._42),
          p.x * Splat(m._13) + p.y * Splat(m._23) + p.z * Splat(m._33) + Splat(m._43)};
}
inline V4 TransformDirection(V4 p, const D3DMATRIX& m) {
  return {p.x * Splat(m._11) + p.y * Splat(m._21) + p.z * Splat(m._31),
          p.x * Splat(m._12) + p.y * Splat(m._22) + p.z * Splat(m._32),
          p.x * Splat(m._13) + p.y * Splat(m._23) + p.z * Splat(m._33)};
}
// Adds add to sum in the lanes of mask.
inline void AddWhere(__m128 mask, V4* sum, V4 add) { *sum = Select(mask, *sum + add, *sum); }
// Byte of each lane.
inline F4 Byte(F4 v) {
  const F4 scaled = Select(_mm_cmpge_ps(v.v, _mm_set1_ps(1)), Splat(255.0f), v * Splat(255.0f));
  return Select(_mm_cmpgt_ps(v.v, _mm_setzero_ps()), scaled, Splat(0));
}
// FogOf's linear fog of each lane's depth d.
inline F4 LinearFog(const PipelineState& s, F4 d) {
  const float start = s.fog_start, end = s.fog_end;
  F4 f = end != start ? (Splat(end) - d) / Splat(end - start)
                      : Select(_mm_cmplt_ps(d.v, _mm_set1_ps(end)), Splat(1), Splat(0));
  f = Select(_mm_cmpgt_ps(f.v, _mm_setzero_ps()), f, Splat(0));
  return Select(_mm_cmpgt_ps(f.v, _mm_set1_ps(1)), Splat(1), f);
}
// Outcode of each lane's clip position (rows x, y, z, w).
inline void Outcodes(const F4* c, GuardBand g, uint32_t* out) {
  // x - x is 0 exactly when x is finite.
  __m128 finite = _mm_cmpeq_ps((c[0] - c[0]).v, _mm_setzero_ps());
  for (int i = 1; i < 4; ++i) finite = _mm_and_ps(finite, _mm_cmpeq_ps((c[i] - c[i]).v, _mm_setzero_ps()));
  const F4 gx = Splat(g.gx), gy = Splat(g.gy);
  const F4 distance[6] = {c[2],          c[3] - c[2],   c[0] + gx * c[3],
                          gx * c[3] - c[0], c[1] + gy * c[3], gy * c[3] - c[1]};
  int below[6];
  for (int p = 0; p < 6; ++p) below[p] = _mm_movemask_ps(_mm_cmplt_ps(distance[p].v, _mm_setzero_ps()));
  const int finite_lanes = _mm_movemask_ps(finite);
  for (int j = 0; j < 4; ++j) {
    uint32_t code = 0;
    for (int p = 0; p < 6; ++p) code |= static_cast<uint32_t>((below[p] >> j) & 1) << p;
    out[j] = (finite_lanes >> j) & 1 ? code : VertexBatch::kNotFinite;
  }
}
inline void Transpose(F4* r) { _MM_TRANSPOSE4_PS(r[0].v, r[1].v, r[2].v, r[3].v); }
#endif

void ProcessFour(const PipelineState& s, const DrawConstants& k, const uint8_t* base,
                 const FvfLayout& layout, uint32_t first, VertexBatch* batch) {
#if defined(__SSE2__)
  alignas(16) float px[4], py[4], pz[4], nx[4], ny[4], nz[4];
  for (int j = 0; j < 4; ++j) {
    const uint8_t* p = base + static_cast<size_t>(first + j) * layout.size;
    std::memcpy(&px[j], p + layout.position, 4), std::memcpy(&py[j], p + layout.position + 4, 4);
    std::memcpy(&pz[j], p + layout.position + 8, 4);
    std::memcpy(&nx[j], p + layout.normal, 4), std::memcpy(&ny[j], p + layout.normal + 4, 4);
    std::memcpy(&nz[j], p + layout.normal + 8, 4);
  }
  const V4 pos{{_mm_load_ps(px)}, {_mm_load_ps(py)}, {_mm_load_ps(pz)}};
  const V4 pe = TransformPoint(pos, k.wv0);
  V4 ne = TransformDirection(V4{{_mm_load_ps(nx)}, {_mm_load_ps(ny)}, {_mm_load_ps(nz)}}, k.n0);
  if (s.normalize) ne = Normalize(ne);

  const __m128 zero = _mm_setzero_ps();
  V4 amb = Splat(Vec3{k.global_ambient.r, k.global_ambient.g, k.global_ambient.b});
  V4 dif = Splat(Vec3{0, 0, 0}), spe = dif;
  V4 view_dir = Splat(Vec3{0, 0, -1});
  if (s.specular && s.local_viewer) view_dir = Normalize(pe * Splat(-1.0f));
  struct Highlight {
    F4 ndh, f;  // the normal's dot with the half vector; attenuation x spot
    __m128 on;  // the lanes the light's highlight reaches
  };
  Highlight highlight[kMaxFourAtOnceLights];
  const int lights = static_cast<int>(k.lights.size());
  for (int light = 0; light < lights; ++light) {
    const EyeLight& e = k.lights[light];
    const D3DLIGHT7& l = *e.l;
    V4 to_light;
    F4 f = Splat(1.0f * 1.0f);  // attenuation x spot of a directional light
    __m128 on = _mm_cmpeq_ps(zero, zero);
    if (l.dltType == D3DLIGHT_DIRECTIONAL) {
      to_light = Splat(e.direction * -1.0f);
    } else {
      V4 d = Splat(e.position) - pe;
      F4 dist = Sqrt(Dot(d, d));
      on = _mm_cmpngt_ps(dist.v, _mm_set1_ps(l.dvRange));
      to_light = Select(_mm_cmpgt_ps(dist.v, zero), d * (Splat(1.0f) / dist), Splat(Vec3{0, 0, 0}));
      F4 den = Splat(l.dvAttenuation0) + Splat(l.dvAttenuation1) * dist +
               Splat(l.dvAttenuation2) * dist * dist;
      F4 atten = Select(_mm_cmpgt_ps(den.v, zero), Splat(1.0f) / den, Splat(1.0f));
      f = atten * Splat(1.0f);
    }
    on = _mm_and_ps(on, _mm_cmpnle_ps(f.v, zero));
    AddWhere(on, &amb, Splat(Vec3{l.dcvAmbient.r, l.dcvAmbient.g, l.dcvAmbient.b}) * f);
    const F4 ndl = Dot(ne, to_light);
    on = _mm_and_ps(on, _mm_cmpnle_ps(ndl.v, zero));
    const Vec3 ld{l.dcvDiffuse.r, l.dcvDiffuse.g, l.dcvDiffuse.b};
    AddWhere(on, &dif, V4{Splat(ld.x) * ndl * f, Splat(ld.y) * ndl * f, Splat(ld.z) * ndl * f});
    if (!s.specular) continue;
    const F4 ndh = Dot(ne, Normalize(to_light + view_dir));
    highlight[light] = {ndh, f, _mm_and_ps(on, _mm_cmpgt_ps(ndh.v, zero))};
  }
  // The highlights' powers after the lights, so that the vector work is not spilled around
  // each call; they add up in the lights' order as before.
  for (int light = 0; s.specular && light < lights; ++light) {
    const Highlight& h = highlight[light];
    const int lanes = _mm_movemask_ps(h.on);
    if (!lanes) continue;
    alignas(16) float ndh[4], pw[4] = {};
    _mm_store_ps(ndh, h.ndh.v);
    for (int j = 0; j < 4; ++j)
      if (lanes & (1 << j)) pw[j] = std::pow(ndh[j], s.material.dvPower);
    const F4 p = F4{_mm_load_ps(pw)} * h.f;
    const D3DCOLORVALUE& c = k.lights[light].l->dcvSpecular;
    AddWhere(h.on, &spe, Splat(Vec3{c.r, c.g, c.b}) * p);
  }
  const Color md = FromValue(s.material.dcvDiffuse), ma = FromValue(s.material.dcvAmbient);
  const Color ms = FromValue(s.material.dcvSpecular), me = FromValue(s.material.dcvEmissive);
  F4 diffuse[4] = {Splat(me.r) + Splat(ma.r) * amb.x + Splat(md.r) * dif.x,
                   Splat(me.g) + Splat(ma.g) * amb.y + Splat(md.g) * dif.y,
                   Splat(me.b) + Splat(ma.b) * amb.z + Splat(md.b) * dif.z, Splat(md.a)};
  F4 specular[4] = {Splat(ms.r) * spe.x, Splat(ms.g) * spe.y, Splat(ms.b) * spe.z, Splat(1)};
  for (F4& c : diffuse) c = Byte(c);
  for (int i = 0; i < 3; ++i) specular[i] = Byte(specular[i]);
  if (k.vertex_fog) specular[3] = LinearFog(s, pe.z);
  specular[3] = specular[3] * Splat(255.0f);

  const D3DMATRIX& pr = s.projection;
  F4 clip[4] = {
      pe.x * Splat(pr._11) + pe.y * Splat(pr._21) + pe.z * Splat(pr._31) + Splat(pr._41),
      pe.x * Splat(pr._12) + pe.y * Splat(pr._22) + pe.z * Splat(pr._32) + Splat(pr._42),
      pe.x * Splat(pr._13) + pe.y * Splat(pr._23) + pe.z * Splat(pr._33) + Splat(pr._43),
      pe.x * Splat(pr._14) + pe.y * Splat(pr._24) + pe.z * Splat(pr._34) + Splat(pr._44)};
  uint32_t outside[4];
  Outcodes(clip, k.guard, outside);
  const ScreenMap& m = k.screen;
  const F4 rhw = Splat(1.0f) / clip[3];
  F4 screen[4] = {Splat(m.x0) + (Splat(1) + clip[0] * rhw) * Splat(m.hw),
                  Splat(m.y0) + (Splat(1) - clip[1] * rhw) * Splat(m.hh),
                  Splat(m.min_z) + clip[2] * rhw * Splat(m.depth), rhw};
  // Lane j of each row becomes vertex first + j.
  Transpose(screen), Transpose(diffuse), Transpose(specular), Transpose(clip);
  for (int j = 0; j < 4; ++j) {
    RasterVertex& v = batch->vertices[first + j];
    _mm_storeu_ps(&v.x, screen[j].v);
    _mm_storeu_ps(v.diffuse, diffuse[j].v);
    _mm_storeu_ps(v.specular, specular[j].v);
    VertexBatch::ClipPoint& cp = batch->clip[first + j];
    _mm_storeu_ps(cp.c, clip[j].v);
    cp.outside = outside[j];
    SelectTexCoords(s.texcoord_index, s.stage_count,
                    base + static_cast<size_t>(first + j) * layout.size, layout, v.tex);
  }
#else
  (void)s, (void)k, (void)base, (void)layout, (void)first, (void)batch;
#endif
}

}  // namespace

void ProcessVertices(const PipelineState& s, const uint8_t* data, const FvfLayout& layout,
                     uint32_t first, uint32_t count, VertexBatch* batch, bool four_at_once) {
  batch->vertices.resize(count);
  batch->clip.resize(count);
  const DrawConstants k(s, layout);
  const uint8_t* base = data + static_cast<size_t>(first) * layout.size;
  uint32_t i = 0;
  if (four_at_once && LightsFourAtOnce(s, k, layout))
    for (; i + 4 <= count; i += 4) ProcessFour(s, k, base, layout, i, batch);
  for (; i < count; ++i)
    ProcessVertex(s, k, base + static_cast<size_t>(i) * layout.size, layout,
                  &batch->vertices[i], &batch->clip[i]);
}

namespace {

// A vertex on the way through the clipper: clip-space position and the rasteriser's
// attributes (whose position the screen mapping fills in at the end).
struct PipeVertex {
  float clip[4];
  RasterVertex v;
};

PipeVertex Lerp(const PipeVertex& a, const PipeVertex& b, float t) {
  PipeVertex r;
  for (int i = 0; i < 4; ++i) r.clip[i] = a.clip[i] + (b.clip[i] - a.clip[i]) * t;
  for (int i = 0; i < 4; ++i) {
    r.v.diffuse[i] = a.v.diffuse[i] + (b.v.diffuse[i] - a.v.diffuse[i]) * t;
    r.v.specular[i] = a.v.specular[i] + (b.v.specular[i] - a.v.specular[i]) * t;
  }
  for (int k = 0; k < kRasterTexSets; ++k)
    for (int j = 0; j < 2; ++j) r.v.tex[k][j] = a.v.tex[k][j] + (b.v.tex[k][j] - a.v.tex[k][j]) * t;
  return r;
}

// Clips one triangle that crosses the planes in outside_any and appends the fan of what is
// left: its new screen vertices and their triangles.
void ClipTriangle(const ScreenMap& screen, GuardBand g, const uint32_t* tri, uint32_t outside_any,
                  VertexBatch* batch) {
  PipeVertex buf[2][kMaxClipVerts];
  for (int i = 0; i < 3; ++i) {
    const uint32_t n = tri[i];
    std::memcpy(buf[0][i].clip, batch->clip[n].c, sizeof(buf[0][i].clip));
    buf[0][i].v = batch->vertices[n];
  }
  int n = 3;
  int cur = 0;
  for (int plane = 0; plane < 6 && n >= 3; ++plane) {
    if (!(outside_any & (1u << plane))) continue;
    const PipeVertex* in = buf[cur];
    PipeVertex* outv = buf[cur ^ 1];
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const PipeVertex& p = in[i];
      const PipeVertex& q = in[(i + 1) % n];
      float dp = PlaneDistance(plane, p.clip, g.gx, g.gy);
      float dq = PlaneDistance(plane, q.clip, g.gx, g.gy);
      if (dp >= 0 && m < kMaxClipVerts) outv[m++] = p;
      if ((dp >= 0) != (dq >= 0) && m < kMaxClipVerts) outv[m++] = Lerp(p, q, dp / (dp - dq));
    }
    n = m;
    cur ^= 1;
  }
  if (n < 3) return;
  // A fan keeps the winding of the original triangle, so culling still sees it.
  const uint32_t first = static_cast<uint32_t>(batch->vertices.size());
  for (int i = 0; i < n; ++i) {
    RasterVertex& v = batch->vertices.emplace_back(buf[cur][i].v);
    screen.Apply(buf[cur][i].clip, &v);
  }
  for (int i = 2; i < n; ++i)
    batch->triangles.insert(batch->triangles.end(), {first, first + i - 1, first + i});
}

}  // namespace

void ClipTriangles(const PipelineState& state, const uint32_t* triangles, size_t count,
                   VertexBatch* batch) {
  const size_t own = batch->clip.size();
  batch->vertices.resize(own);  // the pieces of an earlier draw's clipped triangles go
  // Every triangle that lies inside keeps its three numbers: room for all of them at once,
  // written in place; the rare clipped one appends to what is kept.
  batch->triangles.resize(3 * count);
  uint32_t* out = batch->triangles.data();
  size_t kept = 0;
  const VertexBatch::ClipPoint* clip = batch->clip.data();
  const ScreenMap screen(state.viewport);
  const GuardBand guard(state.viewport);
  for (size_t t = 0; t < count; ++t) {
    const uint32_t* tri = triangles + 3 * t;
    const uint32_t a = clip[tri[0]].outside, b = clip[tri[1]].outside, c = clip[tri[2]].outside;
    const uint32_t any = a | b | c;
    if (any == 0) {
      out[kept] = tri[0], out[kept + 1] = tri[1], out[kept + 2] = tri[2];
      kept += 3;
      continue;
    }
    if ((any & VertexBatch::kNotFinite) || (a & b & c)) continue;
    // The clipped pieces go after the triangles kept so far, in order.
    batch->triangles.resize(kept);
    ClipTriangle(screen, guard, tri, any, batch);
    kept = batch->triangles.size();
    batch->triangles.resize(kept + 3 * (count - t - 1));
    out = batch->triangles.data();
  }
  batch->triangles.resize(kept);
}
