/*
 * Turns a draw's vertices into rasteriser vertices and its triangles into the list the rasteriser
 * draws. ProcessVertices runs first on a batch. For each vertex it blends and transforms to eye
 * space, lights the vertex or passes its colours through, projects, takes the outcode, maps to the
 * viewport and picks texture coordinates, handing runs of four to the four-at-once path when that
 * applies. ClipTriangles must follow on the same batch: it takes the number of clip points as the
 * count of own vertices, drops what earlier draws appended and adds clipped pieces after them.
 */
#include "d3d/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "d3d/pipeline_internal.h"

using namespace pipeline_internal;

// The low 16 bits of each stage's index pick the coordinate set; a set the vertex lacks gives (0,
// 0), and a one-component set gives v = 0.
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

// Clipping a triangle against the six planes adds at most one vertex per plane, nine in all,
// within this bound.
constexpr int kMaxClipVerts = 16;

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
  // Without a local viewer, or without specular, the view direction is the fixed (0, 0, -1).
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
      // A point or spot light beyond its range adds nothing, not even ambient.
      if (dist > l.dvRange) continue;
      // A vertex at the light's own position gets a zero direction, so it takes ambient but no
      // diffuse.
      to_light = dist > 0 ? d * (1.0f / dist) : Vec3{0, 0, 0};
      float den = l.dvAttenuation0 + l.dvAttenuation1 * dist + l.dvAttenuation2 * dist * dist;
      // A denominator that is zero or negative counts as no attenuation, so three zero factors
      // give 1.
      atten = den > 0 ? 1.0f / den : 1.0f;
      if (l.dltType == D3DLIGHT_SPOT) {
        float rho = Dot(to_light * -1.0f, e.direction);
        // Spot factor is 0 outside the outer cone, 1 inside the inner one, and t raised to the
        // falloff between them; with cos_half_phi 0.5, cos_half_theta 0.9 and rho 0.7, t is 0.5,
        // and a falloff of 1 gives 0.5.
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
    // Ambient is added before this test, so a light behind the surface still contributes its
    // ambient.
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
    // Range fog uses the true distance to the eye, otherwise the eye-space depth; with no vertex
    // fog the factor stays 1 and is stored as 255 in the specular alpha.
    float d = s.range_fog ? Length(pe) : pe.z;
    fog = FogOf(s.fog_vertex_mode, d, s.fog_start, s.fog_end, s.fog_density);
  }
  v.diffuse[0] = Byte(diffuse.r), v.diffuse[1] = Byte(diffuse.g), v.diffuse[2] = Byte(diffuse.b);
  v.diffuse[3] = Byte(diffuse.a);
  v.specular[0] = Byte(specular.r), v.specular[1] = Byte(specular.g);
  v.specular[2] = Byte(specular.b), v.specular[3] = fog * 255.0f;
  SelectTexCoords(s.texcoord_index, s.stage_count, p, layout, v.tex);
  // Only camera-space reflection stages need more work; they overwrite the coordinates just
  // selected.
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
  // The blend weight is the float that follows the position.
  if (k.blend) std::memcpy(&w, p + layout.position + 12, 4);
  // p = w (p x WORLD) + (1 - w) (p x WORLD1), in eye space.
  Vec3 pe = TransformPoint(pos, k.wv0);
  // With weight 0.25 the eye position is one quarter of the first matrix's result and three
  // quarters of the second's.
  if (k.blend) pe = pe * w + TransformPoint(pos, k.wv1) * (1 - w);
  Vec3 ne{0, 0, 0};
  if (layout.normal >= 0) {
    Vec3 n;
    std::memcpy(&n, p + layout.normal, 12);
    ne = TransformDirection(n, k.n0);
    if (k.blend) ne = ne * w + TransformDirection(n, k.n1) * (1 - w);
    if (s.normalize) ne = Normalize(ne);
  }
  // A vertex without colours counts as opaque white diffuse and black specular.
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

}  // namespace

void ProcessVertices(const PipelineState& s, const uint8_t* data, const FvfLayout& layout,
                     uint32_t first, uint32_t count, VertexBatch* batch, bool four_at_once) {
  batch->vertices.resize(count);
  batch->clip.resize(count);
  // Built once per draw and shared by every vertex.
  const DrawConstants k(s, layout);
  const uint8_t* base = data + static_cast<size_t>(first) * layout.size;
  uint32_t i = 0;
  // The fast path takes whole groups of four from the start: with count 10 it does vertices 0 to 7
  // four at a time and 8 and 9 one at a time. Batch vertex i is buffer vertex first + i.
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
  // Everything is interpolated linearly in clip space; the screen position is left to the screen
  // mapping after clipping.
  for (int i = 0; i < 4; ++i) r.clip[i] = a.clip[i] + (b.clip[i] - a.clip[i]) * t;
  for (int i = 0; i < 4; ++i) {
    r.v.diffuse[i] = a.v.diffuse[i] + (b.v.diffuse[i] - a.v.diffuse[i]) * t;
    r.v.specular[i] = a.v.specular[i] + (b.v.specular[i] - a.v.specular[i]) * t;
  }
  for (int k = 0; k < kRasterTexSets; ++k)
    for (int j = 0; j < 2; ++j) r.v.tex[k][j] = a.v.tex[k][j] + (b.v.tex[k][j] - a.v.tex[k][j]) * t;
  return r;
}

// The most numbers the fan of one clipped triangle takes.
constexpr int kMaxFanNumbers = 3 * (kMaxClipVerts - 2);

// Clips one triangle that crosses the planes in outside_any: appends the new screen vertices
// of what is left and writes the numbers of its fan's triangles to fan; returns how many.
int ClipTriangle(const ScreenMap& screen, GuardBand g, const uint32_t* tri, uint32_t outside_any,
                 VertexBatch* batch, uint32_t* fan) {
  // Two polygon buffers are used in turn: each plane reads one and writes the other.
  PipeVertex buf[2][kMaxClipVerts];
  for (int i = 0; i < 3; ++i) {
    const uint32_t n = tri[i];
    std::memcpy(buf[0][i].clip, batch->clip[n].c, sizeof(buf[0][i].clip));
    buf[0][i].v = batch->vertices[n];
  }
  int n = 3;
  int cur = 0;
  // Only the planes some corner lies outside of are visited, and clipping stops once fewer than
  // three vertices remain.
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
      // Each edge from p to q keeps p when it is inside and adds the crossing when the ends lie on
      // opposite sides; with dp 2 and dq -1 the crossing is at t = 2/3 from p.
      if (dp >= 0 && m < kMaxClipVerts) outv[m++] = p;
      if ((dp >= 0) != (dq >= 0) && m < kMaxClipVerts) outv[m++] = Lerp(p, q, dp / (dp - dq));
    }
    n = m;
    cur ^= 1;
  }
  if (n < 3) return 0;
  // A fan keeps the winding of the original triangle, so culling still sees it.
  const uint32_t first = static_cast<uint32_t>(batch->vertices.size());
  for (int i = 0; i < n; ++i) {
    RasterVertex& v = batch->vertices.emplace_back(buf[cur][i].v);
    screen.Apply(buf[cur][i].clip, &v);
  }
  int m = 0;
  // With five vertices left the fan is (0,1,2), (0,2,3), (0,3,4), offset by first, giving m = 9.
  for (uint32_t i = 2; i < static_cast<uint32_t>(n); ++i, m += 3)
    fan[m] = first, fan[m + 1] = first + i - 1, fan[m + 2] = first + i;
  return m;
}

}  // namespace

void ClipTriangles(const PipelineState& state, const uint32_t* triangles, size_t count,
                   VertexBatch* batch) {
  // The own vertices are those ProcessVertices made; anything past them came from earlier
  // clipping.
  const size_t own = batch->clip.size();
  batch->vertices.resize(own);  // the pieces of an earlier draw's clipped triangles go
  // Every triangle that lies inside keeps its three numbers: room for all of them at once,
  // written in place; the rare clipped one may need more.
  std::vector<uint32_t>& numbers = batch->triangles;
  numbers.resize(3 * count);
  uint32_t* out = numbers.data();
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
    // A triangle with a non-finite corner, or with all three corners outside one same plane, is
    // dropped without clipping.
    if ((any & VertexBatch::kNotFinite) || (a & b & c)) continue;
    uint32_t fan[kMaxFanNumbers];
    const int m = ClipTriangle(screen, guard, tri, any, batch, fan);
    // Makes room for this fan plus every triangle still to come kept whole, so the in-place writes
    // never run past the end; out is fetched again because resizing may move the storage.
    const size_t needed = kept + m + 3 * (count - t - 1);
    if (needed > numbers.size()) {
      numbers.resize(std::max(needed, 2 * numbers.size()));
      out = numbers.data();
    }
    std::copy_n(fan, m, out + kept);
    kept += m;
  }
  numbers.resize(kept);
}
