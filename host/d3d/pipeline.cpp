#include "d3d/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

void ProcessVertices(const PipelineState& s, const uint8_t* data, const FvfLayout& layout,
                     uint32_t first, uint32_t count, std::vector<PipeVertex>* out) {
  out->resize(count);
  const D3DMATRIX wv0 = Multiply(s.world, s.view);
  const D3DMATRIX wv1 = Multiply(s.world1, s.view);
  const D3DMATRIX n0 = NormalMatrix(wv0), n1 = NormalMatrix(wv1);
  const bool blend = s.vertex_blend == D3DVBLEND_1WEIGHT && layout.weights >= 1;
  const bool lit = s.lighting;

  std::vector<EyeLight> lights;
  if (lit) {
    lights.reserve(s.lights.size());
    for (const D3DLIGHT7& l : s.lights) {
      EyeLight e;
      e.l = &l;
      e.position = TransformPoint({l.dvPosition.x, l.dvPosition.y, l.dvPosition.z}, s.view);
      e.direction =
          Normalize(TransformDirection({l.dvDirection.x, l.dvDirection.y, l.dvDirection.z}, s.view));
      e.cos_half_theta = std::cos(l.dvTheta * 0.5f);
      e.cos_half_phi = std::cos(l.dvPhi * 0.5f);
      lights.push_back(e);
    }
  }
  const Color global_ambient = FromArgb(s.ambient);
  const bool table_fog = s.fog_table_mode != D3DFOG_NONE;
  const bool vertex_fog = s.fog && !table_fog && s.fog_vertex_mode != D3DFOG_NONE;

  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = data + static_cast<size_t>(first + i) * layout.size;
    PipeVertex& o = (*out)[i];
    Vec3 pos;
    std::memcpy(&pos, p + layout.position, 12);
    float w = 1;
    if (blend) std::memcpy(&w, p + layout.position + 12, 4);
    // p = w (p x WORLD) + (1 - w) (p x WORLD1), in eye space.
    Vec3 pe = TransformPoint(pos, wv0);
    if (blend) pe = pe * w + TransformPoint(pos, wv1) * (1 - w);
    Vec3 ne{0, 0, 0};
    if (layout.normal >= 0) {
      Vec3 n;
      std::memcpy(&n, p + layout.normal, 12);
      ne = TransformDirection(n, n0);
      if (blend) ne = ne * w + TransformDirection(n, n1) * (1 - w);
      if (s.normalize) ne = Normalize(ne);
    }
    const D3DMATRIX& pr = s.projection;
    o.clip[0] = pe.x * pr._11 + pe.y * pr._21 + pe.z * pr._31 + pr._41;
    o.clip[1] = pe.x * pr._12 + pe.y * pr._22 + pe.z * pr._32 + pr._42;
    o.clip[2] = pe.x * pr._13 + pe.y * pr._23 + pe.z * pr._33 + pr._43;
    o.clip[3] = pe.x * pr._14 + pe.y * pr._24 + pe.z * pr._34 + pr._44;

    uint32_t vdiffuse = 0xFFFFFFFFu, vspecular = 0;
    if (layout.diffuse >= 0) std::memcpy(&vdiffuse, p + layout.diffuse, 4);
    if (layout.specular >= 0) std::memcpy(&vspecular, p + layout.specular, 4);

    Color diffuse, specular;
    if (!lit) {
      diffuse = FromArgb(vdiffuse);
      specular = FromArgb(vspecular);
    } else {
      auto source = [&](uint32_t src, const D3DCOLORVALUE& mat) {
        if (s.color_vertex) {
          if (src == D3DMCS_COLOR1 && layout.diffuse >= 0) return FromArgb(vdiffuse);
          if (src == D3DMCS_COLOR2 && layout.specular >= 0) return FromArgb(vspecular);
        }
        return FromValue(mat);
      };
      Color md = source(s.diffuse_source, s.material.dcvDiffuse);
      Color ma = source(s.ambient_source, s.material.dcvAmbient);
      Color ms = source(s.specular_source, s.material.dcvSpecular);
      Color me = source(s.emissive_source, s.material.dcvEmissive);
      Color amb{global_ambient.r, global_ambient.g, global_ambient.b, 0};
      Color dif{0, 0, 0, 0}, spe{0, 0, 0, 0};
      Vec3 view_dir = s.local_viewer ? Normalize(pe * -1.0f) : Vec3{0, 0, -1};
      for (const EyeLight& e : lights) {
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
        float k = atten * spot;
        if (k <= 0) continue;
        amb.r += l.dcvAmbient.r * k, amb.g += l.dcvAmbient.g * k, amb.b += l.dcvAmbient.b * k;
        float ndl = Dot(ne, to_light);
        if (ndl <= 0) continue;
        dif.r += l.dcvDiffuse.r * ndl * k;
        dif.g += l.dcvDiffuse.g * ndl * k;
        dif.b += l.dcvDiffuse.b * ndl * k;
        if (s.specular) {
          Vec3 h = Normalize(to_light + view_dir);
          float ndh = Dot(ne, h);
          if (ndh > 0) {
            float f = std::pow(ndh, s.material.dvPower) * k;
            spe.r += l.dcvSpecular.r * f, spe.g += l.dcvSpecular.g * f, spe.b += l.dcvSpecular.b * f;
          }
        }
      }
      diffuse = {me.r + ma.r * amb.r + md.r * dif.r, me.g + ma.g * amb.g + md.g * dif.g,
                 me.b + ma.b * amb.b + md.b * dif.b, md.a};
      specular = {ms.r * spe.r, ms.g * spe.g, ms.b * spe.b, 0};
    }
    float fog = 1;
    if (vertex_fog) {
      float d = s.range_fog ? Length(pe) : pe.z;
      fog = FogOf(s.fog_vertex_mode, d, s.fog_start, s.fog_end, s.fog_density);
    }
    RasterVertex& v = o.v;
    v.diffuse[0] = Byte(diffuse.r), v.diffuse[1] = Byte(diffuse.g), v.diffuse[2] = Byte(diffuse.b);
    v.diffuse[3] = Byte(diffuse.a);
    v.specular[0] = Byte(specular.r), v.specular[1] = Byte(specular.g);
    v.specular[2] = Byte(specular.b), v.specular[3] = fog * 255.0f;
    SelectTexCoords(s.texcoord_index, s.stage_count, p, layout, v.tex);
    for (int k = 0; k < s.stage_count; ++k) {
      if ((s.texcoord_index[k] & 0xFFFF0000u) != D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) continue;
      // R = 2 (E . N) N - E, E the unit vector from the vertex toward the eye.
      Vec3 e = s.local_viewer ? Normalize(pe * -1.0f) : Vec3{0, 0, -1};
      Vec3 n = Normalize(ne);
      Vec3 r = n * (2 * Dot(e, n)) - e;
      v.tex[k][0] = r.x, v.tex[k][1] = r.y;
    }
  }
}

namespace {

constexpr int kMaxClipVerts = 16;

// Signed distance of a clip-space vertex to one of the planes (inside when >= 0).
float PlaneDistance(int plane, const float* c, float gx, float gy) {
  switch (plane) {
    case 0: return c[2];               // near: z >= 0
    case 1: return c[3] - c[2];        // far: z <= w
    case 2: return c[0] + gx * c[3];   // left guard band
    case 3: return gx * c[3] - c[0];   // right
    case 4: return c[1] + gy * c[3];   // bottom
    default: return gy * c[3] - c[1];  // top
  }
}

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

RasterVertex ToScreen(const PipeVertex& p, const D3DVIEWPORT7& vp) {
  RasterVertex v = p.v;
  float rhw = 1.0f / p.clip[3];
  float hw = static_cast<float>(vp.dwWidth) * 0.5f, hh = static_cast<float>(vp.dwHeight) * 0.5f;
  v.x = static_cast<float>(vp.dwX) + (1 + p.clip[0] * rhw) * hw;
  v.y = static_cast<float>(vp.dwY) + (1 - p.clip[1] * rhw) * hh;
  v.z = vp.dvMinZ + p.clip[2] * rhw * (vp.dvMaxZ - vp.dvMinZ);
  v.rhw = rhw;
  return v;
}

}  // namespace

namespace {

// Clips one triangle (vertex numbers a, b, c) and appends what is left to the batch: its own
// three numbers when it lies inside, the fan of its clipped polygon's new screen vertices
// otherwise.
void ClipTriangle(const PipelineState& s, const std::vector<PipeVertex>& pipe, uint32_t ia,
                  uint32_t ib, uint32_t ic, ScreenBatch* batch) {
  const D3DVIEWPORT7& vp = s.viewport;
  // The guard band in clip units: wide enough that clipped pieces stay well inside the
  // rasteriser's band, so x and y rarely need clipping.
  float gx = 16000.0f / std::max(1.0f, static_cast<float>(vp.dwWidth) * 0.5f);
  float gy = 16000.0f / std::max(1.0f, static_cast<float>(vp.dwHeight) * 0.5f);
  const PipeVertex& a = pipe[ia];
  const PipeVertex& b = pipe[ib];
  const PipeVertex& c = pipe[ic];
  const PipeVertex* tri[3] = {&a, &b, &c};
  for (const PipeVertex* v : tri)
    for (float f : v->clip)
      if (!std::isfinite(f)) return;
  uint32_t outside_all = 0x3F, outside_any = 0;
  for (const PipeVertex* v : tri) {
    uint32_t code = 0;
    for (int plane = 0; plane < 6; ++plane)
      if (PlaneDistance(plane, v->clip, gx, gy) < 0) code |= 1u << plane;
    outside_all &= code;
    outside_any |= code;
  }
  if (outside_all) return;
  if (!outside_any) {
    batch->triangles.insert(batch->triangles.end(), {ia, ib, ic});
    return;
  }
  PipeVertex buf[2][kMaxClipVerts];
  int n = 3;
  buf[0][0] = a, buf[0][1] = b, buf[0][2] = c;
  int cur = 0;
  for (int plane = 0; plane < 6 && n >= 3; ++plane) {
    if (!(outside_any & (1u << plane))) continue;
    const PipeVertex* in = buf[cur];
    PipeVertex* outv = buf[cur ^ 1];
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const PipeVertex& p = in[i];
      const PipeVertex& q = in[(i + 1) % n];
      float dp = PlaneDistance(plane, p.clip, gx, gy), dq = PlaneDistance(plane, q.clip, gx, gy);
      if (dp >= 0 && m < kMaxClipVerts) outv[m++] = p;
      if ((dp >= 0) != (dq >= 0) && m < kMaxClipVerts) outv[m++] = Lerp(p, q, dp / (dp - dq));
    }
    n = m;
    cur ^= 1;
  }
  if (n < 3) return;
  // A fan keeps the winding of the original triangle, so culling still sees it.
  const uint32_t first = static_cast<uint32_t>(batch->vertices.size());
  for (int i = 0; i < n; ++i) batch->vertices.push_back(ToScreen(buf[cur][i], vp));
  for (int i = 2; i < n; ++i)
    batch->triangles.insert(batch->triangles.end(), {first, first + i - 1, first + i});
}

}  // namespace

void ClipTriangles(const PipelineState& state, const std::vector<PipeVertex>& pipe,
                   const std::vector<uint32_t>& triangles, ScreenBatch* batch) {
  batch->vertices.resize(pipe.size());
  for (size_t i = 0; i < pipe.size(); ++i) batch->vertices[i] = ToScreen(pipe[i], state.viewport);
  batch->triangles.clear();
  for (size_t i = 0; i + 2 < triangles.size(); i += 3)
    ClipTriangle(state, pipe, triangles[i], triangles[i + 1], triangles[i + 2], batch);
}
