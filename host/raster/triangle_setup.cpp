#include "raster/triangle_setup.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "raster/span_run.h"
#include "raster/sprite_kernels.h"

namespace raster_internal {

namespace {

typedef float F32x4 __attribute__((vector_size(16)));
typedef double F64x2 __attribute__((vector_size(16)));

// ---- Shape ----------------------------------------------------------------------------------------

// Whether x and y lie inside the guard band and z and 1/w are finite (NaN fails every test).
inline bool Acceptable(const RasterVertex& v) {
  const __m128 limits = _mm_set_ps(3.4028235e38f, 3.4028235e38f, kRasterGuardBand, kRasterGuardBand);
  const __m128 xyzw = _mm_loadu_ps(&v.x);  // x, y, z, rhw
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), xyzw);
  return _mm_movemask_ps(_mm_cmple_ps(magnitude, limits)) == 15;
}

// llround(x 16): x 16 is exact in double and, inside the guard band, small enough that adding
// one half rounds only where llround rounds (the half away from zero).
inline int64_t SnapPosition(float x) {
  const double d = static_cast<double>(x) * kSub;
  return static_cast<int64_t>(d < 0 ? d - 0.5 : d + 0.5);
}

// ---- Edges ----------------------------------------------------------------------------------------

// floor(k / d) and its remainder, for d > 0 and |k| < 2^53. The double quotient is within one
// rounding of k / d, which is nearer than 1 / d to no integer but itself, so truncating it gives
// the truncated quotient, and one correction the floor.
struct Quotient {
  int64_t q, r;
};
inline Quotient DivideFloor(int64_t k, int64_t d) {
  const int64_t q = static_cast<int64_t>(static_cast<double>(k) / static_cast<double>(d));
  const int64_t r = k - q * d;
  const int64_t below = r >> 63;  // all ones when r < 0 (a negative k, at random: no branch)
  return {q + below, r + (d & below)};
}

inline EdgeCursor StartEdge(const EdgeBound& e, int y) {
  const Quotient start = DivideFloor(e.a * y + e.b, e.d);
  return {static_cast<int32_t>(start.q), static_cast<int32_t>(start.r)};
}

// Without a branch: whether the remainder carries follows the edge's slope, not a pattern the
// processor could predict.
inline void StepEdge(const EdgeBound& e, EdgeCursor& c) {
  const int32_t r = c.r + e.step_r;
  const int32_t carry = (e.d - 1 - r) >> 31;  // all ones when r >= d
  c.r = r - (e.d & carry);
  c.q += e.step_q - carry;
}

// The first row at or below a snapped y: its pixel centres' y (16 row) is at least y.
inline int RowAtOrBelow(int64_t y) { return static_cast<int>((y + kSub - 1) >> kSubBits); }

// The edge from vertex i to the next of the clockwise triangle. It passes a pixel centre
// (px, py), in 1/16 pixels, when E = dx (py - yi) - dy (px - xi) + bias >= 0, the bias (0 on a
// top or left edge, else -1) making the fill rule. On row y, E >= 0 bounds px by floor(k / 16 |dy|)
// from the right where dy > 0, from the left by -floor(k / 16 |dy|) where dy < 0, with
// k = dx (16 y - yi) + dy xi + bias = a y + b. A horizontal edge (d = 0) bounds the rows instead.
struct EdgeTerms {
  int64_t a, b, d;
};
inline EdgeTerms EdgeFrom(const TriangleShape& t, int i) {
  const int j = i == 2 ? 0 : i + 1;
  const int64_t dx = t.x[j] - t.x[i], dy = t.y[j] - t.y[i];
  // Without branches: which way an edge runs is the triangle's, at random.
  const int64_t top_left = (dy < 0) | ((dy == 0) & (dx > 0));
  const int64_t sign = dy >> 63;
  return {dx * kSub, dy * t.x[i] - dx * t.y[i] + top_left - 1, ((dy ^ sign) - sign) * kSub};
}

// floor(k0 / d0) and floor(k1 / d1) with the remainders, d > 0 and |k| < 2^53, by
// DivideFloor's argument, in one division of two lanes. Each quotient that is read must fit 32
// bits (the others come out as anything).
inline void DivideFloorTwo(int64_t k0, int64_t d0, int64_t k1, int64_t d1, EdgeCursor& out0,
                           EdgeCursor& out1) {
  const __m128d k = _mm_set_pd(static_cast<double>(k1), static_cast<double>(k0));
  const __m128d d = _mm_set_pd(static_cast<double>(d1), static_cast<double>(d0));
  const __m128i q = _mm_cvttpd_epi32(_mm_div_pd(k, d));  // truncated, in the low lanes
  auto floor = [](int64_t k, int64_t d, int64_t q) -> EdgeCursor {
    const int64_t r = k - q * d;
    const int64_t below = r >> 63;  // all ones when r < 0
    return {static_cast<int32_t>(q + below), static_cast<int32_t>(r + (d & below))};
  };
  out0 = floor(k0, d0, _mm_cvtsi128_si32(q));
  out1 = floor(k1, d1, _mm_cvtsi128_si32(_mm_srli_si128(q, 4)));
}

// The rows and the three edges of the clockwise triangle: the long one from the top vertex to the
// bottom one, the upper from the top to the middle vertex, the lower from it to the bottom, each
// with its step and its cursor on the first row it bounds; the six divisions go two by two.
void WalkEdges(const RasterState& s, const TriangleShape& t, RowWalk* w) {
  int first = t.row0, last = t.row1;
  w->x_min = s.clip_x0, w->x_max = s.clip_x1 - 1;
  // The top vertex is the first of the least y, the bottom one the last of the greatest, chosen
  // by selects: which vertex is which is the triangle's, at random. Edge i runs from vertex i to
  // vertex i + 1: when the middle vertex follows the top one, the long edge runs from the bottom
  // up, on the left.
  const int64_t y0 = t.y[0], y1 = t.y[1], y2 = t.y[2];
  const int top1 = y1 < y0 ? 1 : 0, bottom1 = y1 >= y0 ? 1 : 0;
  const int top = y2 < std::min(y0, y1) ? 2 : top1;
  int bottom = y2 >= std::max(y0, y1) ? 2 : bottom1;
  if (bottom == top) bottom = (top + 1) % 3;  // never: three equal y have no area
  const int middle = 3 - top - bottom;
  const bool cyclic = middle == (top == 2 ? 0 : top + 1);
  const int long_index = cyclic ? bottom : top;
  const EdgeTerms long_edge = EdgeFrom(t, long_index);
  EdgeTerms upper = EdgeFrom(t, cyclic ? top : middle);
  EdgeTerms lower = EdgeFrom(t, cyclic ? middle : bottom);
  // A horizontal short edge bounds the rows: k = dx (16 y - yi) + bias, going right (bias 0)
  // negative on the rows above the edge, going left (bias -1) on the rows at and below it.
  // It bounds no row of its own: the other short edge stands in, so that nothing reads an
  // unset bound. (The long edge is never horizontal, and only one short edge can be.)
  const int split = RowAtOrBelow(t.y[middle]);
  if (upper.d == 0 || lower.d == 0) {
    const EdgeTerms flat = upper.d == 0 ? upper : lower;
    if (flat.a > 0)
      first = std::max(first, split);
    else
      last = std::min(last, split - 1);
    if (upper.d == 0) upper = lower;
    else lower = upper;
  }
  w->first = first, w->last = last, w->split = split;
  w->long_left = cyclic;
  const int lower_from = std::max(first, split);
  EdgeCursor steps[3], starts[3];
  DivideFloorTwo(long_edge.a, long_edge.d, upper.a, upper.d, steps[0], steps[1]);
  DivideFloorTwo(lower.a, lower.d, long_edge.a * first + long_edge.b, long_edge.d, steps[2],
                 starts[0]);
  DivideFloorTwo(upper.a * first + upper.b, upper.d, lower.a * lower_from + lower.b, lower.d,
                 starts[1], starts[2]);
  auto bound = [](EdgeBound& e, const EdgeTerms& terms, EdgeCursor step) {
    e.a = terms.a, e.b = terms.b, e.d = static_cast<int32_t>(terms.d);
    e.step_q = step.q, e.step_r = step.r;
  };
  bound(w->long_edge, long_edge, steps[0]);
  bound(w->upper, upper, steps[1]);
  bound(w->lower, lower, steps[2]);
  // Only for rows between the edge's ends, where the bounds fit 32 bits.
  w->long_first = first <= last ? starts[0] : EdgeCursor{};
  w->upper_first = first < split ? starts[1] : EdgeCursor{};
  w->lower_first = lower_from <= last ? starts[2] : EdgeCursor{};
}

// ---- Planes ---------------------------------------------------------------------------------------

// Four planes through the values f0, f1, f2 at the three vertices, lane by lane, each rounded
// as Setup::MakePlane rounds it: the same operations in the same order.
inline void MakePlanes(const Setup& st, F32x4 f0, F32x4 f1, F32x4 f2, Plane* const out[4]) {
  const F32x4 d1 = f1 - f0, d2 = f2 - f0;
  const F32x4 dx = (d1 * st.ey2 - d2 * st.ey1) * st.inv_det;
  const F32x4 dy = (d2 * st.ex1 - d1 * st.ex2) * st.inv_det;
  const double x0 = st.x0, y0 = st.y0;
  const F64x2 f_lo = {f0[0], f0[1]}, dx_lo = {dx[0], dx[1]}, dy_lo = {dy[0], dy[1]};
  const F64x2 f_hi = {f0[2], f0[3]}, dx_hi = {dx[2], dx[3]}, dy_hi = {dy[2], dy[3]};
  const F64x2 lo = f_lo - dx_lo * x0 - dy_lo * y0, hi = f_hi - dx_hi * x0 - dy_hi * y0;
  const double c[4] = {lo[0], lo[1], hi[0], hi[1]};
  for (int k = 0; k < 4; ++k) out[k]->c = c[k], out[k]->dx = dx[k], out[k]->dy = dy[k];
}

inline F32x4 Load4(const float* f) {
  F32x4 v;
  std::memcpy(&v, f, sizeof v);
  return v;
}

// Whether the three vertices' four channels are equal (as floats: NaN equals nothing).
inline bool Uniform(const float* f0, const float* f1, const float* f2) {
  const __m128 a = _mm_loadu_ps(f0);
  const __m128 same = _mm_and_ps(_mm_cmpeq_ps(a, _mm_loadu_ps(f1)), _mm_cmpeq_ps(a, _mm_loadu_ps(f2)));
  return _mm_movemask_ps(same) == 15;
}

// True when the blend leaves the destination as it is whatever the colour: alpha is 0 at every
// pixel under source alpha over inverse source alpha.
bool AlphaProvablyZero(const Plan& p, const RasterVertex* const v[3]) {
  const RasterState& s = *p.s;
  if (!s.blend || s.alpha_test) return false;
  bool pair = (s.src_blend == 5 && s.dest_blend == 6) || s.src_blend == 12;
  if (!pair) return false;
  bool diffuse_zero = p.diffuse_flat ? (p.diffuse_const >> 24) == 0
                                     : (v[0]->diffuse[3] <= 0 && v[1]->diffuse[3] <= 0 &&
                                        v[2]->diffuse[3] <= 0);
  bool zero = diffuse_zero;  // current at stage 0 is the diffuse colour
  for (int k = 0; k < p.stage_count; ++k) {
    const RasterStage& st = *p.stages[k].stage;
    auto arg_zero = [&](uint32_t arg) {
      if (arg & 0x10) return false;
      switch (arg & 0xF) {
        case 0: return diffuse_zero;
        case 1: return zero;
        case 3: return (s.texture_factor >> 24) == 0;
        default: return false;
      }
    };
    switch (st.alpha_op) {
      case 1: break;
      case 2: zero = arg_zero(st.alpha_arg1); break;
      case 3: zero = arg_zero(st.alpha_arg2); break;
      case 4: zero = arg_zero(st.alpha_arg1) || arg_zero(st.alpha_arg2); break;
      default: zero = false; break;
    }
  }
  return zero;
}

// Which of the paths draws the plan's pixels: the fused sprite pass, the sprite span kernels, the
// general chunk kernel, or DrawChunk.
void ChoosePaths(const RasterState& s, Plan& p) {
  const RasterStage& s0 = s.stages[0];
  auto is = [](uint32_t a, uint32_t b, uint32_t x, uint32_t y) {
    return (a == x && b == y) || (a == y && b == x);
  };
  const PixelFormat tf = s.target->format;
  const bool target32 = tf == PixelFormat::kX8R8G8B8 || tf == PixelFormat::kA8R8G8B8;
  const bool target16 = tf == PixelFormat::kR5G6B5 || tf == PixelFormat::kX1R5G5B5 ||
                        tf == PixelFormat::kA1R5G5B5;
  const bool sprite_state =
      p.stage_count == 1 && p.stages[0].tex && p.diffuse_flat && s0.color_op == 4 &&
      s0.alpha_op == 4 && is(s0.color_arg1, s0.color_arg2, 0, 2) &&
      is(s0.alpha_arg1, s0.alpha_arg2, 0, 2) && !s.fog && !s.alpha_test &&
      !(s.specular && !(p.specular_flat && (p.specular_const & 0xFFFFFF) == 0)) &&
      (!s.blend || (s.src_blend == 5 && s.dest_blend == 6) || s.src_blend == 12 ||
       (s.src_blend == 2 && s.dest_blend == 1));
  p.fused = target32 && sprite_state;
  p.sprite = g_kernels && (target32 || target16) && sprite_state && !p.persp &&
             p.stages[0].linear && p.stages[0].v.dx == 0 && (!(s.z_enable && s.depth) || p.z.dx == 0);
  p.general_kernel = g_kernels && !p.fused && !p.sprite && !p.skip_color && GeneralChunkFits(p);
}

// The plan of a shaped triangle. The planes are made four at a time; those no path reads are not
// made: the colours' when they are flat, specular's when neither a stage, the specular add nor
// vertex fog reads it.
void PlanTriangle(const RasterState& s, const TriangleShape& t, Plan* out) {
  Plan& p = *out;
  const RasterVertex* const* v = t.v;
  Setup st;
  st.x0 = static_cast<float>(t.x[0]) / kSub, st.y0 = static_cast<float>(t.y[0]) / kSub;
  st.ex1 = static_cast<float>(t.x[1] - t.x[0]) / kSub;
  st.ey1 = static_cast<float>(t.y[1] - t.y[0]) / kSub;
  st.ex2 = static_cast<float>(t.x[2] - t.x[0]) / kSub;
  st.ey2 = static_cast<float>(t.y[2] - t.y[0]) / kSub;
  st.inv_det = 1.0f / (st.ex1 * st.ey2 - st.ex2 * st.ey1);

  p.s = &s;
  p.persp = t.persp;
  const float w[3] = {t.persp ? v[0]->rhw : 1.0f, t.persp ? v[1]->rhw : 1.0f,
                      t.persp ? v[2]->rhw : 1.0f};
  p.vertex_fog = s.fog && s.fog_table_mode == 0;
  p.need_specular = s.specular;
  p.stage_count = 0;
  int sets[kRasterStages];
  for (int k = 0; k < kRasterStages; ++k) {
    const RasterStage& rs = s.stages[k];
    if (rs.color_op == 1) break;
    StagePlan& sp = p.stages[p.stage_count];
    sp.stage = &rs;
    sp.tex = (rs.texture && rs.texture->width > 0 && rs.texture->height > 0) ? rs.texture : nullptr;
    sets[p.stage_count++] = rs.tex_set < 0 || rs.tex_set >= kRasterTexSets ? 0 : rs.tex_set;
    // A stage reads the specular colour whether or not it has a texture.
    for (uint32_t arg : {rs.color_arg1, rs.color_arg2, rs.alpha_arg1, rs.alpha_arg2})
      if ((arg & 0xF) == 4) p.need_specular = true;
  }

  // z, 1/w and the first stage's u and v; then the other stages' u and v two by two.
  Plane unused[2];
  auto uv = [&](int k, int i) -> std::array<float, 2> {
    if (k >= p.stage_count) return {0, 0};
    const float* tex = v[i]->tex[sets[k]];
    return {tex[0] * w[i], tex[1] * w[i]};
  };
  {
    F32x4 f[3];
    for (int i = 0; i < 3; ++i) {
      const std::array<float, 2> c = uv(0, i);
      f[i] = F32x4{v[i]->z, v[i]->rhw, c[0], c[1]};
    }
    const bool one = p.stage_count > 0;
    Plane* const to[4] = {&p.z, &p.rhw, one ? &p.stages[0].u : &unused[0],
                          one ? &p.stages[0].v : &unused[1]};
    MakePlanes(st, f[0], f[1], f[2], to);
  }
  for (int k = 1; k < p.stage_count; k += 2) {
    F32x4 f[3];
    for (int i = 0; i < 3; ++i) {
      const std::array<float, 2> a = uv(k, i), b = uv(k + 1, i);
      f[i] = F32x4{a[0], a[1], b[0], b[1]};
    }
    const bool two = k + 1 < p.stage_count;
    Plane* const to[4] = {&p.stages[k].u, &p.stages[k].v, two ? &p.stages[k + 1].u : &unused[0],
                          two ? &p.stages[k + 1].v : &unused[1]};
    MakePlanes(st, f[0], f[1], f[2], to);
  }
  auto colour = [&](const float(RasterVertex::*field)[4], Plane* planes) {
    Plane* const to[4] = {planes, planes + 1, planes + 2, planes + 3};
    const F32x4 f0 = Load4(v[0]->*field) * w[0], f1 = Load4(v[1]->*field) * w[1],
                f2 = Load4(v[2]->*field) * w[2];
    MakePlanes(st, f0, f1, f2, to);
  };
  // The triangle's winding swap keeps the first vertex first: flat shading takes its colours.
  p.diffuse_flat = !s.gouraud || Uniform(v[0]->diffuse, v[1]->diffuse, v[2]->diffuse);
  p.specular_flat = !s.gouraud || Uniform(v[0]->specular, v[1]->specular, v[2]->specular);
  p.diffuse_const = PackColor(v[0]->diffuse);
  p.specular_const = PackColor(v[0]->specular);
  if (!p.diffuse_flat) colour(&RasterVertex::diffuse, p.diffuse);
  if (!p.specular_flat && (p.need_specular || p.vertex_fog)) colour(&RasterVertex::specular, p.specular);

  for (int k = 0; k < p.stage_count; ++k) {
    StagePlan& sp = p.stages[k];
    const RasterStage& rs = *sp.stage;
    sp.linear = false;
    sp.w_mask = sp.h_mask = -1;
    if (!sp.tex) continue;
    if (rs.min_linear == rs.mag_linear) {
      sp.linear = rs.min_linear;
    } else {
      // Minification or magnification from the texel footprint of one pixel at the centroid.
      float du = std::hypot(sp.u.dx, sp.u.dy) * sp.tex->width;
      float dv = std::hypot(sp.v.dx, sp.v.dy) * sp.tex->height;
      if (t.persp) {
        float r = (v[0]->rhw + v[1]->rhw + v[2]->rhw) / 3;
        du /= r, dv /= r;
      }
      sp.linear = std::max(du, dv) > 1.0f ? rs.min_linear : rs.mag_linear;
    }
    const int tw = sp.tex->width, th = sp.tex->height;
    sp.w_mask = (tw & (tw - 1)) == 0 ? tw - 1 : -1;
    sp.h_mask = (th & (th - 1)) == 0 ? th - 1 : -1;
  }
  p.skip_color = AlphaProvablyZero(p, v);
  ChoosePaths(s, p);
}

// ---- Rows -----------------------------------------------------------------------------------------

// An edge's cursor as the row loop keeps it, in one register: the bound q in the high half and
// the remainder less the divisor (-d .. -1) in the low one. Adding the step (step_q, step_r)
// carries out of the low half into q exactly when the remainder reaches d, and adding 2^32 - d
// more brings the remainder back below d without touching q: a row's step is two adds and a
// select on the low half's sign.
struct RowStep {
  int64_t plain, carried;  // (step_q, step_r), and that plus 2^32 - d
};
inline int64_t ToRowCursor(const EdgeBound& e, EdgeCursor c) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(c.q)) << 32 |
                              static_cast<uint32_t>(c.r - e.d));
}
inline EdgeCursor FromRowCursor(const EdgeBound& e, int64_t c) {
  return {static_cast<int32_t>(c >> 32), static_cast<int32_t>(c) + e.d};
}
inline RowStep ToRowStep(const EdgeBound& e) {
  const int64_t plain =
      static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(e.step_q)) << 32) + e.step_r;
  return {plain, plain + ((int64_t{1} << 32) - e.d)};
}
inline int32_t RowBound(int64_t c) { return static_cast<int32_t>(c >> 32); }
inline int64_t StepRow(const RowStep& e, int64_t c) {
  const int64_t plain = c + e.plain, carried = c + e.carried;
  return static_cast<int32_t>(plain) >= 0 ? carried : plain;  // the remainder reached d
}

// The pieces of rows y .. end, bounded by the long edge on one side (its cursor at row y, left
// at row end) and by a short edge on the other. The inner loop takes the rows that are at most
// one piece each while the batch has room for one a row, and makes no call, so that its cursors
// stay in registers; a row wider than a piece and a full batch are dealt with outside it.
template <bool kLongLeft>
void PieceRows(const RowWalk& w, int y, int end, EdgeCursor& along, const EdgeBound& short_edge,
               EdgeCursor side, SpanRun& run) {
  const RowStep ls = ToRowStep(w.long_edge), ss = ToRowStep(short_edge);
  const int x_min = w.x_min, x_max = w.x_max;
  int64_t lc = ToRowCursor(w.long_edge, along), sc = ToRowCursor(short_edge, side);
  auto left = [&] { return std::max(x_min, -RowBound(kLongLeft ? lc : sc)); };
  auto right = [&] { return std::min(x_max, RowBound(kLongLeft ? sc : lc)); };
  GeneralBatch& b = run.batch;
  int n = b.count, total = b.total;
  for (;;) {
    if (n == kSpanRun) b.count = n, b.total = total, run.Flush(), n = 0, total = 0;
    const int stop = std::min(end, y + (kSpanRun - 1 - n));
    bool slow = false;
    for (;;) {
      const int xl = left(), xr = right(), len = xr - xl + 1;
      if (len > kChunk || total + len > kBatchPixels) [[unlikely]] {
        slow = true;
        break;
      }
      // Written whether or not the row has pixels: an empty row's is overwritten by the next.
      b.spans[n] = {y, xl, len};
      const bool any = len > 0;
      n += any;
      total += any ? len : 0;
      if (y == stop) break;
      ++y;
      lc = StepRow(ls, lc), sc = StepRow(ss, sc);
    }
    if (slow) {
      const int xl = left(), xr = right();
      for (int x = xl; x <= xr; x += kChunk) {
        const int len = std::min(kChunk, xr - x + 1);
        if (n == kSpanRun || total + len > kBatchPixels) {
          b.count = n, b.total = total;
          run.Flush();
          n = 0, total = 0;
        }
        b.spans[n++] = {y, x, len};
        total += len;
      }
    }
    if (y == end) break;
    ++y;
    lc = StepRow(ls, lc), sc = StepRow(ss, sc);
  }
  b.count = n, b.total = total;
  along = FromRowCursor(w.long_edge, lc);
}

// The bytes of a plan before and after its stages.
constexpr size_t kStagesAt = offsetof(Plan, stages);
constexpr size_t kStagesEnd = kStagesAt + sizeof(Plan::stages);
static_assert(std::is_trivially_copyable_v<TriangleSetup>);

}  // namespace

// ---- Entry points ---------------------------------------------------------------------------------

bool ShapeTriangle(const RasterState& s, const RasterVertex& a, const RasterVertex& b,
                   const RasterVertex& c, TriangleShape* t) {
  if (!s.target || s.clip_x1 <= s.clip_x0 || s.clip_y1 <= s.clip_y0) return false;
  if (!Acceptable(a) || !Acceptable(b) || !Acceptable(c)) return false;
  // Snapped and culled in registers: half a scene's triangles go no further.
  int64_t x0 = SnapPosition(a.x), x1 = SnapPosition(b.x), x2 = SnapPosition(c.x);
  int64_t y0 = SnapPosition(a.y), y1 = SnapPosition(b.y), y2 = SnapPosition(c.y);
  const int64_t cross = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
  if (cross == 0) return false;
  // cross > 0: clockwise on screen (y grows downward).
  if ((s.cull == 3 && cross < 0) || (s.cull == 2 && cross > 0)) return false;
  const RasterVertex *v1 = &b, *v2 = &c;
  if (cross < 0) std::swap(v1, v2), std::swap(x1, x2), std::swap(y1, y2);
  const float r0 = a.rhw, r1 = v1->rhw, r2 = v2->rhw;
  const bool persp = !(r0 == r1 && r1 == r2);
  if (persp && !(r0 > 0 && r1 > 0 && r2 > 0)) return false;
  const int row0 = std::max(RowAtOrBelow(std::min({y0, y1, y2})), s.clip_y0);
  const int row1 = std::min(static_cast<int>(std::max({y0, y1, y2}) >> kSubBits), s.clip_y1 - 1);
  if (row0 > row1) return false;
  t->v[0] = &a, t->v[1] = v1, t->v[2] = v2;
  t->first = &a;
  t->x[0] = x0, t->x[1] = x1, t->x[2] = x2;
  t->y[0] = y0, t->y[1] = y1, t->y[2] = y2;
  t->persp = persp;
  t->row0 = row0, t->row1 = row1;
  return true;
}

void SetUpTriangle(const RasterState& s, const TriangleShape& shape, TriangleSetup* t) {
  WalkEdges(s, shape, &t->walk);
  PlanTriangle(s, shape, &t->plan);
}

void DrawTriangleRows(const TriangleSetup& t, const BandSet& bands, SpanRun& run) {
  const RowWalk& w = t.walk;
  run.Begin(t.plan);
  for (int y = bands.NextOwned(w.first); y <= w.last;) {
    // The owned rows from y on: the cursors of the first row, or one division per edge.
    const int end = std::min(w.last, bands.LastOwnedFrom(y));
    EdgeCursor along = y == w.first ? w.long_first : StartEdge(w.long_edge, y);
    auto rows = [&](int last, const EdgeBound& side, EdgeCursor side_at_y) {
      if (w.long_left)
        PieceRows<true>(w, y, last, along, side, side_at_y, run);
      else
        PieceRows<false>(w, y, last, along, side, side_at_y, run);
    };
    if (y < w.split) {
      const int upper_end = std::min(end, w.split - 1);
      rows(upper_end, w.upper, y == w.first ? w.upper_first : StartEdge(w.upper, y));
      if (upper_end < end) StepEdge(w.long_edge, along);
      y = upper_end + 1;
    }
    if (y <= end)
      rows(end, w.lower, y == std::max(w.first, w.split) ? w.lower_first : StartEdge(w.lower, y));
    y = bands.NextOwned(end + 1);
  }
  run.End();
}

void DrawTriangle(const RasterState& s, const RasterVertex& a, const RasterVertex& b,
                  const RasterVertex& c, const BandSet& bands, SpanRun& run) {
  TriangleShape shape;
  if (!ShapeTriangle(s, a, b, c, &shape) || bands.NextOwned(shape.row0) > shape.row1) return;
  TriangleSetup t;
  SetUpTriangle(s, shape, &t);
  if (bands.Owns(shape.row0)) ++g_counters.triangles;  // once, by the owner of its first row
  DrawTriangleRows(t, bands, run);
}

size_t PackedSetupBytes(int stage_count) {
  const size_t bytes = sizeof(RowWalk) + sizeof(Plan) - sizeof(Plan::stages) +
                       static_cast<size_t>(stage_count) * sizeof(StagePlan);
  return (bytes + 15) & ~size_t{15};
}

size_t PackSetup(const TriangleSetup& t, uint8_t* out) {
  const uint8_t* plan = reinterpret_cast<const uint8_t*>(&t.plan);
  uint8_t* at = out;
  auto put = [&](const void* from, size_t n) { std::memcpy(at, from, n), at += n; };
  put(&t.walk, sizeof t.walk);
  put(plan, kStagesAt);
  put(t.plan.stages, static_cast<size_t>(t.plan.stage_count) * sizeof(StagePlan));
  put(plan + kStagesEnd, sizeof(Plan) - kStagesEnd);
  return PackedSetupBytes(t.plan.stage_count);
}

void UnpackSetup(const uint8_t* in, TriangleSetup* t) {
  uint8_t* plan = reinterpret_cast<uint8_t*>(&t->plan);
  auto get = [&](void* to, size_t n) { std::memcpy(to, in, n), in += n; };
  get(&t->walk, sizeof t->walk);
  get(plan, kStagesAt);
  get(t->plan.stages, static_cast<size_t>(t->plan.stage_count) * sizeof(StagePlan));
  get(plan + kStagesEnd, sizeof(Plan) - kStagesEnd);
}

}  // namespace raster_internal
