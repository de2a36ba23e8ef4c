// The common lit case four vertices at a time: lane by lane the same operations in the same
// order as one vertex at a time (pipeline.cpp's ProcessVertex and Light), with no fused
// multiply-add, branches turned into masks and powf called per lane, so the results are the
// same bits. Taken with no blending, a normal, material colours, up to eight directional and
// point lights, no fog or linear eye-depth fog, and no generated coordinates.
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "d3d/pipeline_internal.h"

namespace pipeline_internal {

// Bounds the highlight records ProcessFour keeps on the stack, one per light.
constexpr size_t kMaxFourAtOnceLights = 8;

// False whenever a draw needs something the four-at-once path does not compute, and always without
// SSE2; the caller then handles every vertex one at a time.
bool LightsFourAtOnce(const PipelineState& s, const DrawConstants& k, const FvfLayout& layout) {
#if defined(__SSE2__)
  // Blending, a missing normal and reflection coordinates all fall back to one vertex at a time.
  if (!k.lit || k.blend || layout.normal < 0 || k.reflection) return false;
  // Only linear eye-depth fog is mirrored lane by lane.
  if (k.vertex_fog && (s.fog_vertex_mode != D3DFOG_LINEAR || s.range_fog)) return false;
  if (k.lights.size() > kMaxFourAtOnceLights) return false;
  // Every colour source must be the material, since all four lanes share one set of material
  // colours.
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
namespace {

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
  // Bitwise select: a lane whose mask is all ones takes a, and any other lane takes b.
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
  // A zero-length or NaN-length vector is returned unchanged rather than divided.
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
  // Each lane becomes 255 at 1 or above, 0 at 0 or below or when it is not a number, and v x 255
  // in between, so 0.5 gives 127.5.
  const F4 scaled = Select(_mm_cmpge_ps(v.v, _mm_set1_ps(1)), Splat(255.0f), v * Splat(255.0f));
  return Select(_mm_cmpgt_ps(v.v, _mm_setzero_ps()), scaled, Splat(0));
}
// FogOf's linear fog of each lane's depth d.
inline F4 LinearFog(const PipelineState& s, F4 d) {
  const float start = s.fog_start, end = s.fog_end;
  // With start 10, end 110 and depth 60 the fog is 0.5; equal start and end give 1 before end and
  // 0 from end on.
  F4 f = end != start ? (Splat(end) - d) / Splat(end - start)
                      : Select(_mm_cmplt_ps(d.v, _mm_set1_ps(end)), Splat(1), Splat(0));
  // Clamps to [0, 1]; a NaN ratio fails the first test and becomes 0.
  f = Select(_mm_cmpgt_ps(f.v, _mm_setzero_ps()), f, Splat(0));
  return Select(_mm_cmpgt_ps(f.v, _mm_set1_ps(1)), Splat(1), f);
}
// Outcode of each lane's clip position (rows x, y, z, w).
inline void Outcodes(const F4* c, GuardBand g, uint32_t* out) {
  // x - x is 0 exactly when x is finite.
  __m128 finite = _mm_cmpeq_ps((c[0] - c[0]).v, _mm_setzero_ps());
  for (int i = 1; i < 4; ++i) finite = _mm_and_ps(finite, _mm_cmpeq_ps((c[i] - c[i]).v, _mm_setzero_ps()));
  const F4 gx = Splat(g.gx), gy = Splat(g.gy);
  // Signed distance to each plane, in bit order near, far, left, right, bottom, top; the guard
  // band widens left, right, bottom and top.
  const F4 distance[6] = {c[2],          c[3] - c[2],   c[0] + gx * c[3],
                          gx * c[3] - c[0], c[1] + gy * c[3], gy * c[3] - c[1]};
  int below[6];
  // One four-bit lane mask per plane, set where the distance is negative; with gx 2, x 3 and w 1
  // the right distance is -1, so bit 3 is set.
  for (int p = 0; p < 6; ++p) below[p] = _mm_movemask_ps(_mm_cmplt_ps(distance[p].v, _mm_setzero_ps()));
  const int finite_lanes = _mm_movemask_ps(finite);
  for (int j = 0; j < 4; ++j) {
    uint32_t code = 0;
    for (int p = 0; p < 6; ++p) code |= static_cast<uint32_t>((below[p] >> j) & 1) << p;
    // A non-finite lane gets kNotFinite alone in place of its plane bits.
    out[j] = (finite_lanes >> j) & 1 ? code : VertexBatch::kNotFinite;
  }
}
// Turns four rows of one component each into four rows of one vertex each.
inline void Transpose(F4* r) { _MM_TRANSPOSE4_PS(r[0].v, r[1].v, r[2].v, r[3].v); }

}  // namespace
#endif

void ProcessFour(const PipelineState& s, const DrawConstants& k, const uint8_t* base,
                 const FvfLayout& layout, uint32_t first, VertexBatch* batch) {
#if defined(__SSE2__)
  // Positions and normals are gathered component by component, so each register holds one
  // component of four vertices.
  alignas(16) float px[4], py[4], pz[4], nx[4], ny[4], nz[4];
  for (int j = 0; j < 4; ++j) {
    // first is a vertex number relative to base, the same number as its batch slot.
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
    // All lanes start on; each continue of the one-at-a-time code becomes a lane cleared from this
    // mask.
    __m128 on = _mm_cmpeq_ps(zero, zero);
    if (l.dltType == D3DLIGHT_DIRECTIONAL) {
      to_light = Splat(e.direction * -1.0f);
    } else {
      V4 d = Splat(e.position) - pe;
      F4 dist = Sqrt(Dot(d, d));
      // Lanes farther away than the range are turned off; the not-greater test keeps a NaN
      // distance on, as the scalar dist > range test does.
      on = _mm_cmpngt_ps(dist.v, _mm_set1_ps(l.dvRange));
      to_light = Select(_mm_cmpgt_ps(dist.v, zero), d * (Splat(1.0f) / dist), Splat(Vec3{0, 0, 0}));
      F4 den = Splat(l.dvAttenuation0) + Splat(l.dvAttenuation1) * dist +
               Splat(l.dvAttenuation2) * dist * dist;
      F4 atten = Select(_mm_cmpgt_ps(den.v, zero), Splat(1.0f) / den, Splat(1.0f));
      // atten times 1 repeats the scalar atten * spot with a spot of 1, so the rounding is the
      // same.
      f = atten * Splat(1.0f);
    }
    // Not-less-or-equal, so a NaN factor stays on, as in the scalar f <= 0 test; ambient is added
    // before the normal test.
    on = _mm_and_ps(on, _mm_cmpnle_ps(f.v, zero));
    AddWhere(on, &amb, Splat(Vec3{l.dcvAmbient.r, l.dcvAmbient.g, l.dcvAmbient.b}) * f);
    const F4 ndl = Dot(ne, to_light);
    // Lanes facing away lose diffuse and highlight but keep the ambient already added.
    on = _mm_and_ps(on, _mm_cmpnle_ps(ndl.v, zero));
    const Vec3 ld{l.dcvDiffuse.r, l.dcvDiffuse.g, l.dcvDiffuse.b};
    AddWhere(on, &dif, V4{Splat(ld.x) * ndl * f, Splat(ld.y) * ndl * f, Splat(ld.z) * ndl * f});
    // Without specular no highlight is recorded, and the second loop does not run.
    if (!s.specular) continue;
    const F4 ndh = Dot(ne, Normalize(to_light + view_dir));
    // Only lanes still on with a positive dot product take a highlight.
    highlight[light] = {ndh, f, _mm_and_ps(on, _mm_cmpgt_ps(ndh.v, zero))};
  }
  // The highlights' powers after the lights, so that the vector work is not spilled around
  // each call; they add up in the lights' order as before.
  for (int light = 0; s.specular && light < lights; ++light) {
    const Highlight& h = highlight[light];
    // A light whose highlight reaches no lane is skipped without calling pow.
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
  // Specular alpha starts at a fog of 1, so without vertex fog it becomes 255.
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
  // x = x0 + (1 + x/w) hw, y = y0 + (1 - y/w) hh, z = min_z + (z/w) depth, with 1/w kept as rhw.
  const F4 rhw = Splat(1.0f) / clip[3];
  F4 screen[4] = {Splat(m.x0) + (Splat(1) + clip[0] * rhw) * Splat(m.hw),
                  Splat(m.y0) + (Splat(1) - clip[1] * rhw) * Splat(m.hh),
                  Splat(m.min_z) + clip[2] * rhw * Splat(m.depth), rhw};
  // Lane j of each row becomes vertex first + j.
  Transpose(screen), Transpose(diffuse), Transpose(specular), Transpose(clip);
  for (int j = 0; j < 4; ++j) {
    RasterVertex& v = batch->vertices[first + j];
    // Writes screen x, y, z and rhw as the four floats starting at v.x.
    _mm_storeu_ps(&v.x, screen[j].v);
    _mm_storeu_ps(v.diffuse, diffuse[j].v);
    _mm_storeu_ps(v.specular, specular[j].v);
    VertexBatch::ClipPoint& cp = batch->clip[first + j];
    _mm_storeu_ps(cp.c, clip[j].v);
    cp.outside = outside[j];
    // Texture coordinates are selected one vertex at a time, since this path generates none.
    SelectTexCoords(s.texcoord_index, s.stage_count,
                    base + static_cast<size_t>(first + j) * layout.size, layout, v.tex);
  }
#else
  (void)s, (void)k, (void)base, (void)layout, (void)first, (void)batch;
#endif
}

}  // namespace pipeline_internal
