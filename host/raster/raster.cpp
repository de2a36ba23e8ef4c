// The rasteriser's drawing: the span (a triangle's rows drawn chunk by chunk through the sampling,
// stage and blend steps of the headers beside it, or through the sprite kernels) and the public
// entry points of raster.h.
#include "raster/raster.h"

#include <emmintrin.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <type_traits>


#include "raster/band_threads.h"
#include "raster/general_kernels.h"
#include "raster/pixel_formats.h"
#include "raster/sampling.h"
#include "raster/span_run.h"
#include "raster/sprite_kernels.h"
#include "raster/stages.h"
#include "raster/texel_reads.h"
#include "raster/triangle_plan.h"
#include "raster/triangle_setup.h"

namespace raster_internal {

thread_local RasterCounters g_counters;
// Threads that draw a batch (RasterSetThreads); 0 until the first use.
std::atomic<int> g_threads{0};

float FogFactor(const RasterState& s, float d) {
  float f;
  switch (s.fog_table_mode) {
    case 1: f = std::exp(-s.fog_density * d); break;
    case 2: {
      float t = s.fog_density * d;
      f = std::exp(-t * t);
      break;
    }
    default: {
      float range = s.fog_end - s.fog_start;
      f = range != 0 ? (s.fog_end - d) / range : (d < s.fog_end ? 1.0f : 0.0f);
      break;
    }
  }
  if (!(f > 0)) return 0;
  return f > 1 ? 1 : f;
}

// ---- The span -----------------------------------------------------------------------------------------

// Whether a depth test must look at the buffer: kAll and kNone say that it passes, or fails, for
// every value the buffer can hold.
enum class DepthOutcome { kTested, kAll, kNone };

// The depth test of q against whatever the buffer holds (0 to maxv) when its outcome does not
// depend on the stored value: a sprite at depth 0 under "less or equal" passes at every pixel, so
// its span writes q without reading the buffer for a test.
DepthOutcome KnownDepthOutcome(uint32_t func, uint32_t q, uint32_t maxv) {
  switch (func) {
    case 1: return DepthOutcome::kNone;                                    // never
    case 2: return q == maxv ? DepthOutcome::kNone : DepthOutcome::kTested;  // less
    case 4: return q == 0 ? DepthOutcome::kAll : DepthOutcome::kTested;      // less or equal
    case 5: return q == 0 ? DepthOutcome::kNone : DepthOutcome::kTested;     // greater
    case 7: return q == maxv ? DepthOutcome::kAll : DepthOutcome::kTested;   // greater or equal
    case 3:
    case 6: return DepthOutcome::kTested;                                  // equal, not equal
    default: return DepthOutcome::kAll;                                    // always
  }
}

bool BatchOverwrites(const RasterState& s, const RasterVertex* vertices, const uint32_t* indices,
                     size_t count, Overwrite* out) {
  *out = Overwrite{};
  if (count != 2 || !s.target || s.alpha_test) return false;
  TriangleShape shapes[2];
  TriangleSetup setups[2];
  for (int t = 0; t < 2; ++t) {
    const uint32_t* i = indices + 3 * t;
    if (!ShapeTriangle(s, vertices[i[0]], vertices[i[1]], vertices[i[2]], &shapes[t])) return false;
    SetUpTriangle(s, shapes[t], &setups[t]);
  }
  // The corners: two triangles of three of the rectangle's four corners each, not missing the
  // same one nor two beside each other, share a diagonal and cover the rectangle once. By the
  // fill rule (left and top edges in, right and bottom out, a shared edge in one of the two)
  // they draw the pixels whose centres lie in [x0, x1) x [y0, y1), in 1/16 pixels.
  int64_t xs[2] = {shapes[0].x[0], shapes[0].x[0]}, ys[2] = {shapes[0].y[0], shapes[0].y[0]};
  for (const TriangleShape& t : shapes)
    for (int k = 0; k < 3; ++k) {
      xs[0] = std::min(xs[0], t.x[k]), xs[1] = std::max(xs[1], t.x[k]);
      ys[0] = std::min(ys[0], t.y[k]), ys[1] = std::max(ys[1], t.y[k]);
    }
  int missing[2];
  for (int t = 0; t < 2; ++t) {
    int corners = 0;
    for (int k = 0; k < 3; ++k) {
      const int64_t x = shapes[t].x[k], y = shapes[t].y[k];
      if ((x != xs[0] && x != xs[1]) || (y != ys[0] && y != ys[1])) return false;
      corners |= 1 << ((x == xs[1]) + 2 * (y == ys[1]));
    }
    if (__builtin_popcount(static_cast<unsigned>(corners)) != 3) return false;
    missing[t] = __builtin_ctz(static_cast<unsigned>(~corners & 15));
  }
  if ((missing[0] ^ missing[1]) != 3) return false;  // opposite corners: 0 and 3, or 1 and 2
  // The first pixel centre at or past each low side, the first past each high side.
  auto first_from = [](int64_t sub) { return static_cast<int>(-FloorDiv(-sub, kSub)); };
  out->x0 = std::max(first_from(xs[0]), s.clip_x0);
  out->x1 = std::min(first_from(xs[1]), s.clip_x1);
  out->y0 = std::max(first_from(ys[0]), s.clip_y0);
  out->y1 = std::min(first_from(ys[1]), s.clip_y1);
  if (out->x1 <= out->x0 || out->y1 <= out->y0) return false;

  // The depth test passes at every pixel, and the depth written is one value.
  const bool depth_on = s.z_enable && s.depth;
  for (const TriangleSetup& t : setups) {
    const Plan& p = t.plan;
    if (depth_on) {
      if (p.z.dx != 0 || p.z.dy != 0) return false;
      float z = p.z.At(0, 0) + s.z_bias;
      z = z < 0 ? 0 : (z > 1 ? 1 : z);
      const uint32_t maxv = DepthMaxValue(s.depth->format);
      const uint32_t q = static_cast<uint32_t>(z * static_cast<double>(maxv) + 0.5);
      if (KnownDepthOutcome(s.z_func, q, maxv) != DepthOutcome::kAll) return false;
    }
  }
  out->depth = depth_on && s.z_write;
  // The colour does not read the target: no stage samples it or the depth buffer, and it is
  // written as it is, or blended at an alpha of 255 everywhere (an opaque texture modulated by
  // an opaque colour, as the sprite's case draws it).
  bool color = true;
  for (const TriangleSetup& t : setups) {
    const Plan& p = t.plan;
    for (int k = 0; k < p.stage_count; ++k)
      if (p.stages[k].tex == s.target || (s.depth && p.stages[k].tex == s.depth)) color = false;
    const bool copies = !s.blend || (s.src_blend == 2 && s.dest_blend == 1);
    const PixelFormat tf =
        p.stage_count > 0 && p.stages[0].tex ? p.stages[0].tex->format : PixelFormat::kA8R8G8B8;
    const bool opaque_texels = tf == PixelFormat::kX8R8G8B8 || tf == PixelFormat::kR5G6B5 ||
                               tf == PixelFormat::kX1R5G5B5 || tf == PixelFormat::kR8G8B8;
    const bool opaque = (p.fused || p.sprite) && p.stages[0].tex && opaque_texels &&
                        p.diffuse_flat && (p.diffuse_const >> 24) == 255;
    if (!copies && !opaque) color = false;
  }
  out->color = color;
  return color || out->depth;
}

// tex x diffuse, then (when blending) c a + dest (1 - a) with a the modulated alpha, four pixels
// at a time; the same roundings as CombineStages, BlendFactors and RasterBlendBytes.
void FusedSprite(const RasterState& s, uint8_t* dest, int n, const uint8_t* mask, bool all,
                 const uint32_t* tex, uint32_t diffuse) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i dv = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(diffuse)), zero);
  const __m128i ones = _mm_set1_epi16(255);
  const bool blend = s.blend && !(s.src_blend == 2 && s.dest_blend == 1);  // ONE, ZERO copies
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tex + i));
    __m128i lo = Mul255Epi16(_mm_unpacklo_epi8(t, zero), dv);
    __m128i hi = Mul255Epi16(_mm_unpackhi_epi8(t, zero), dv);
    __m128i out;
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dest + i * 4));
    if (blend) {
      __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF);
      __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF);
      __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
      lo = _mm_add_epi16(Mul255Epi16(lo, alo), Mul255Epi16(dlo, _mm_sub_epi16(ones, alo)));
      hi = _mm_add_epi16(Mul255Epi16(hi, ahi), Mul255Epi16(dhi, _mm_sub_epi16(ones, ahi)));
    }
    out = _mm_packus_epi16(lo, hi);
    if (!all) {
      __m128i m = _mm_set_epi32(mask[i + 3] ? -1 : 0, mask[i + 2] ? -1 : 0, mask[i + 1] ? -1 : 0,
                                mask[i] ? -1 : 0);
      out = _mm_or_si128(_mm_and_si128(m, out), _mm_andnot_si128(m, d));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i * 4), out);
  }
  for (; i < n; ++i) {
    if (!mask[i]) continue;
    uint32_t c = 0;
    for (int sh = 0; sh < 32; sh += 8) c |= Mul255((tex[i] >> sh) & 255, (diffuse >> sh) & 255) << sh;
    if (blend) {
      uint32_t d;
      std::memcpy(&d, dest + i * 4, 4);
      uint32_t a = c >> 24, r = 0;
      for (int sh = 0; sh < 32; sh += 8)
        r |= std::min(255u, Mul255((c >> sh) & 255, a) + Mul255((d >> sh) & 255, 255 - a)) << sh;
      c = r;
    }
    std::memcpy(dest + i * 4, &c, 4);
  }
}

// Whether the bytes of two texel rows, bytes long each (a whole number of texels of bpp bytes, 2
// or 4), all repeat the first texel of r0; its bytes go to *texel. Sixty-four bytes a step, so a
// picture that varies stops at its first block.
bool TexelRowsUniform(const uint8_t* r0, const uint8_t* r1, size_t bytes, int bpp,
                      uint32_t* texel) {
  const uint32_t first = LoadPixel(r0, bpp);
  *texel = first;
  const uint32_t word = bpp == 4 ? first : first | first << 16;
  const __m128i pattern = _mm_set1_epi32(static_cast<int>(word));
  for (const uint8_t* r : {r0, r1}) {
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
      auto differs = [&](size_t at) {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i + at)),
                             pattern);
      };
      const __m128i any = _mm_or_si128(_mm_or_si128(differs(0), differs(16)),
                                       _mm_or_si128(differs(32), differs(48)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF) return false;
    }
    for (; i < bytes; i += static_cast<size_t>(bpp))
      if (LoadPixel(r + i, bpp) != first) return false;
  }
  return true;
}

// n pixels of bpp bytes at p made value, where a block of them differs: blocks that hold it
// already are only read, so that a sprite drawn over what the one before it drew (its depth, or
// the same colour over a whole chunk) leaves the lines clean and nothing to write back.
void FillWhereDifferent(uint8_t* p, int bpp, int n, uint32_t value) {
  if (bpp != 2 && bpp != 4) return FillPixelRow(p, bpp, n, value);
  const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(bpp);
  const uint32_t word = bpp == 4 ? value : (value & 0xFFFFu) | value << 16;
  const __m128i v = _mm_set1_epi32(static_cast<int>(word));
  size_t i = 0;
  for (; i + 64 <= bytes; i += 64) {
    __m128i* at = reinterpret_cast<__m128i*>(p + i);
    auto same = [&](int k) { return _mm_cmpeq_epi32(_mm_loadu_si128(at + k), v); };
    const __m128i all =
        _mm_and_si128(_mm_and_si128(same(0), same(1)), _mm_and_si128(same(2), same(3)));
    if (_mm_movemask_epi8(all) == 0xFFFF) continue;
    for (int k = 0; k < 4; ++k) _mm_storeu_si128(at + k, v);
  }
  for (; i < bytes; i += static_cast<size_t>(bpp)) std::memcpy(p + i, &word, bpp);
}

// The sprite's colour work over a chunk through the span kernels: the vertical pass over the
// chunk's texel range, then the fused pass. The coordinates are those SampleRow steps; false
// (nothing drawn) when the range is wider than its row.
bool SpriteColor(const Plan& p, int y, int x0, int n, const uint8_t* mask) {
  constexpr int kMaxRow = 2 * kChunk + 8;
  const RasterState& s = *p.s;
  const StagePlan& sp = p.stages[0];
  const PixelBuffer& t = *sp.tex;
  const int w = t.width, h = t.height;
  const double fy = y;
  const float u0 = sp.u.At(x0, fy);
  const int32_t first = TexelFixed(u0, w);
  const int32_t last = TexelFixed(u0 + sp.u.dx * static_cast<float>(n - 1), w);
  const int base = (std::min(first, last) >> 8) - 1;
  const int count = (std::max(first, last) >> 8) + 3 - base;
  if (count > kMaxRow) return false;
  const int32_t tv = TexelFixed(sp.v.At(x0, fy), h);
  const uint8_t* r0 = t.Row(WrapCoord(tv >> 8, h, sp.h_mask, sp.stage->address_v));
  const uint8_t* r1 = t.Row(WrapCoord((tv >> 8) + 1, h, sp.h_mask, sp.stage->address_v));
  // The texels inside the texture in the kernel, the few beyond its edges one by one.
  uint32_t row[kMaxRow];
  const int inside0 = std::clamp(-base, 0, count), inside1 = std::clamp(w - base, inside0, count);
  const uint32_t wy = static_cast<uint32_t>(tv & 255);
  // A footprint of one texel value (both rows, every texel the chunk reads) filters to that
  // value at each pixel, whatever the weights. Where the colour then does not depend on the
  // target (no blend, or an opaque result) and every pixel is drawn, one pixel is computed.
  const int tex_bpp = BytesPerPixel(t.format);
  bool uniform = false;
  uint32_t uniform_argb = 0;
  if (mask == nullptr && inside1 > inside0 && tex_bpp != 3) {
    const size_t offset = static_cast<size_t>(base + inside0) * tex_bpp;
    uint32_t texel;
    uniform = TexelRowsUniform(r0 + offset, r1 + offset,
                               static_cast<size_t>(inside1 - inside0) * tex_bpp, tex_bpp, &texel);
    if (uniform) {
      uint8_t bytes[4];
      std::memcpy(bytes, &texel, 4);
      uniform_argb = PixelToArgb(t.format, bytes);
      const uint32_t alpha = Mul255(uniform_argb >> 24, p.diffuse_const >> 24);
      const bool blends = s.blend && !(s.src_blend == 2 && s.dest_blend == 1);
      uniform = !blends || alpha == 255;
    }
  }
  if (uniform) {
    // The texels beyond the texture's edges, where the address mode brings them from.
    WithFormat(t.format, [&]<PixelFormat F>() {
      for (int k = 0; k < count && uniform; ++k) {
        if (k == inside0) k = inside1;
        if (k >= count) break;
        const int x = WrapCoord(base + k, w, sp.w_mask, sp.stage->address_u);
        uniform = ReadArgb<F>(r0 + x * kBytes<F>) == uniform_argb &&
                  ReadArgb<F>(r1 + x * kBytes<F>) == uniform_argb;
      }
    });
  }
  if (inside1 > inside0) {
    const size_t offset = static_cast<size_t>(base + inside0) * tex_bpp;
    // The next row's texels of this chunk, asked for now: a new texel row starts with cache
    // misses that the vertical pass would otherwise wait for, once a row per sprite.
    const int32_t next = TexelFixed(sp.v.At(x0, fy + 1), h);
    const size_t bytes = static_cast<size_t>(inside1 - inside0) * tex_bpp;
    for (int k = 0; k < 2; ++k) {
      const uint8_t* p =
          t.Row(WrapCoord((next >> 8) + k, h, sp.h_mask, sp.stage->address_v)) + offset;
      for (size_t at = 0; at < bytes; at += 64) PrefetchLine(p + at);
    }
    if (!uniform)
      g_kernels->texel_rows(t.format, r0 + offset, r1 + offset, inside1 - inside0,
                            static_cast<int>(wy), row + inside0);
  }
  if (!uniform && (inside0 > 0 || inside1 < count)) {
    WithFormat(t.format, [&]<PixelFormat F>() {
      auto outside = [&](int k) {
        const int x = WrapCoord(base + k, w, sp.w_mask, sp.stage->address_u);
        row[k] = Lerp32(ReadArgb<F>(r0 + x * kBytes<F>), ReadArgb<F>(r1 + x * kBytes<F>), wy);
      };
      for (int k = 0; k < inside0; ++k) outside(k);
      for (int k = inside1; k < count; ++k) outside(k);
    });
  }
  SpriteSpan span;
  span.row = row, span.count = count, span.base = base, span.first = first;
  if (uniform) {
    // Every filtered texel is the one value: the kernel colours one pixel from a row of two
    // texels, and the chunk is copies of it.
    row[0] = row[1] = uniform_argb;
    span.count = 2, span.base = first >> 8;
    span.n = 1;
  }
  span.step = n > 1 ? ((static_cast<int64_t>(last) - first) << 16) / (n - 1) : 0;
  span.diffuse = p.diffuse_const;
  // Source alpha 255 at every pixel (a texture without alpha, an opaque diffuse colour) blends
  // to the colour itself.
  span.opaque_texels = t.format == PixelFormat::kX8R8G8B8 || t.format == PixelFormat::kR5G6B5 ||
                       t.format == PixelFormat::kX1R5G5B5 || t.format == PixelFormat::kR8G8B8;
  const bool opaque = (p.diffuse_const >> 24) == 255 && span.opaque_texels;
  span.blend = s.blend && !(s.src_blend == 2 && s.dest_blend == 1) && !opaque;
  span.format = s.target->format;
  span.dest = s.target->Row(y) + static_cast<size_t>(x0) * BytesPerPixel(s.target->format);
  if (!uniform) {
    span.n = n;
    span.mask = mask;
    g_kernels->sprite_span(span);
    return true;
  }
  // The pixel is made aside: the colour does not depend on the target's, which need not be
  // waited for.
  uint8_t* dest = span.dest;
  uint8_t pixel[4] = {};
  span.dest = pixel;
  span.mask = nullptr;
  g_kernels->sprite_span(span);
  const int bpp = BytesPerPixel(s.target->format);
  FillWhereDifferent(dest, bpp, n, LoadPixel(pixel, bpp));
  g_counters.sprite_fills += static_cast<uint64_t>(n);
  return true;
}

void DrawChunk(const Plan& p, int y, int x0, int n) {
  const RasterState& s = *p.s;
  const double fy = y;
  int covered = n;

  float zs[kChunk];
  const bool depth_on = s.z_enable && s.depth;
  const bool table_fog_z = s.fog && s.fog_table_mode != 0 && !s.fog_table_w;
  // A span of constant depth (every sprite) before any alpha test goes to the vector kernels:
  // the depth is quantised once, and the mask is written by the test, or not built at all when
  // the test's outcome is known. It starts as ones only for the other paths.
  const bool flat_depth = depth_on && g_kernels && p.z.dx == 0 && !s.alpha_test;
  uint32_t flat_q = 0;
  DepthOutcome flat_outcome = DepthOutcome::kTested;
  if (flat_depth) {
    float z = p.z.At(x0, fy) + s.z_bias;
    z = z < 0 ? 0 : (z > 1 ? 1 : z);
    const uint32_t maxv = DepthMaxValue(s.depth->format);
    flat_q = static_cast<uint32_t>(z * static_cast<double>(maxv) + 0.5);
    flat_outcome = KnownDepthOutcome(s.z_func, flat_q, maxv);
  }
  uint8_t mask[kChunk];
  if (!flat_depth) std::memset(mask, 1, static_cast<size_t>(n));
  if ((depth_on && !flat_depth) || table_fog_z) {
    float z0 = p.z.At(x0, fy) + s.z_bias;
    for (int i = 0; i < n; ++i) {
      float z = z0 + p.z.dx * static_cast<float>(i);
      zs[i] = z < 0 ? 0 : (z > 1 ? 1 : z);
    }
  }
  // Without an alpha test, depth comes first so that hidden pixels skip the colour work.
  auto depth_pass = [&]() {
    if (!depth_on) return;
    if (flat_depth) {
      uint8_t* zrow =
          s.depth->Row(y) + static_cast<size_t>(x0) * BytesPerPixel(s.depth->format);
      switch (flat_outcome) {
        case DepthOutcome::kNone: covered = 0; break;
        case DepthOutcome::kAll:
          if (s.z_write) FillWhereDifferent(zrow, BytesPerPixel(s.depth->format), n, flat_q);
          covered = n;
          break;
        default:
          covered = g_kernels->depth_flat(s.depth->format, zrow, n, flat_q, s.z_func, s.z_write,
                                          mask);
          break;
      }
      return;
    }
    covered = 0;
    auto run = [&](auto* zrow, double maxv) {
      // A span of constant depth (every sprite) quantises once.
      const bool flat = p.z.dx == 0;
      const uint32_t q0 = static_cast<uint32_t>(zs[0] * maxv + 0.5);
      for (int i = 0; i < n; ++i) {
        if (!mask[i]) continue;
        uint32_t q = flat ? q0 : static_cast<uint32_t>(zs[i] * maxv + 0.5);
        uint32_t old = zrow[i];
        if (s.depth->format == PixelFormat::kD24X8) old &= 0xFFFFFFu;
        bool pass = Compare(s.z_func, q, old);
        mask[i] = pass;
        covered += pass;
        if (pass && s.z_write) zrow[i] = static_cast<std::remove_reference_t<decltype(*zrow)>>(q);
      }
    };
    const double maxv = DepthMaxValue(s.depth->format);
    uint8_t* base = s.depth->Row(y);
    if (s.depth->format == PixelFormat::kD16)
      run(reinterpret_cast<uint16_t*>(base) + x0, maxv);
    else
      run(reinterpret_cast<uint32_t*>(base) + x0, maxv);
  };
  if (!s.alpha_test) depth_pass();
  g_counters.pixels += static_cast<uint64_t>(n);
  if (p.skip_color) {
    g_counters.color_skipped += static_cast<uint64_t>(n);
    return;
  }
  if (covered == 0) return;
  if (p.sprite && SpriteColor(p, y, x0, n, covered == n ? nullptr : mask)) {
    g_counters.row_cached += static_cast<uint64_t>(n);
    g_counters.sprite_spans += static_cast<uint64_t>(n);
    return;
  }
  // The paths below read the mask: a test known to pass everywhere did not build it.
  if (flat_outcome == DepthOutcome::kAll) std::memset(mask, 1, static_cast<size_t>(n));

  float ws[kChunk];
  if (p.persp || (s.fog && s.fog_table_mode != 0 && s.fog_table_w)) {
    float r0 = p.rhw.At(x0, fy);
    for (int i = 0; i < n; ++i) {
      float r = r0 + p.rhw.dx * static_cast<float>(i);
      ws[i] = r > 0 ? 1.0f / r : 0.0f;
    }
  }
  auto eval = [&](const Plane& pl, float* out) {
    float c0 = pl.At(x0, fy);
    if (p.persp) {
      for (int i = 0; i < n; ++i) out[i] = (c0 + pl.dx * static_cast<float>(i)) * ws[i];
    } else {
      for (int i = 0; i < n; ++i) out[i] = c0 + pl.dx * static_cast<float>(i);
    }
  };
  auto eval_color = [&](const Plane* planes, bool flat, uint32_t konst, uint32_t* out) {
    if (flat) {
      for (int i = 0; i < n; ++i) out[i] = konst;
      return;
    }
    float ch[4][kChunk];
    for (int c = 0; c < 4; ++c) eval(planes[c], ch[c]);
    for (int i = 0; i < n; ++i)
      out[i] = (ClampByte(ch[3][i]) << 24) | (ClampByte(ch[0][i]) << 16) |
               (ClampByte(ch[1][i]) << 8) | ClampByte(ch[2][i]);
  };

  uint32_t diffuse[kChunk], specular[kChunk];
  eval_color(p.diffuse, p.diffuse_flat, p.diffuse_const, diffuse);
  if (p.need_specular || p.vertex_fog) eval_color(p.specular, p.specular_flat, p.specular_const, specular);

  uint32_t tex[kRasterStages][kChunk];
  for (int k = 0; k < p.stage_count; ++k) {
    const StagePlan& sp = p.stages[k];
    if (!sp.tex) {
      for (int i = 0; i < n; ++i) tex[k][i] = 0xFFFFFFFFu;
      continue;
    }
    float us[kChunk], vs[kChunk];
    eval(sp.u, us);
    if (!p.persp && sp.v.dx == 0 && sp.linear) {
      float v = sp.v.At(x0, fy);
      bool done = WithFormat(sp.tex->format, [&]<PixelFormat F>() {
        return SampleRow<F>(sp, us, v, n, tex[k]);
      });
      if (done) {
        g_counters.row_cached += static_cast<uint64_t>(n);
        continue;
      }
    }
    eval(sp.v, vs);
    WithFormat(sp.tex->format, [&]<PixelFormat F>() { SampleGeneric<F>(sp, us, vs, n, tex[k]); });
  }

  if (p.fused) {
    FusedSprite(s, s.target->Row(y) + static_cast<size_t>(x0) * 4, n, mask, covered == n, tex[0],
                p.diffuse_const);
    return;
  }
  uint32_t color[kChunk];
  CombineStages(p, n, diffuse, specular, tex, color);

  if (s.specular && !(p.specular_flat && (p.specular_const & 0xFFFFFF) == 0)) {
    for (int i = 0; i < n; ++i) {
      uint32_t c = color[i], sp = specular[i], r = c & 0xFF000000u;
      for (int sh = 0; sh < 24; sh += 8)
        r |= std::min(255u, ((c >> sh) & 255) + ((sp >> sh) & 255)) << sh;
      color[i] = r;
    }
  }
  if (s.fog) {
    uint32_t fr = (s.fog_color >> 16) & 255, fg = (s.fog_color >> 8) & 255, fb = s.fog_color & 255;
    for (int i = 0; i < n; ++i) {
      uint32_t f;
      if (s.fog_table_mode == 0) {
        f = specular[i] >> 24;
      } else {
        float d = s.fog_table_w ? ws[i] : zs[i];
        f = static_cast<uint32_t>(FogFactor(s, d) * 255.0f + 0.5f);
      }
      uint32_t c = color[i];
      uint32_t r = Mul255((c >> 16) & 255, f) + Mul255(fr, 255 - f);
      uint32_t g = Mul255((c >> 8) & 255, f) + Mul255(fg, 255 - f);
      uint32_t b = Mul255(c & 255, f) + Mul255(fb, 255 - f);
      color[i] = (c & 0xFF000000u) | (std::min(r, 255u) << 16) | (std::min(g, 255u) << 8) |
                 std::min(b, 255u);
    }
  }
  if (s.alpha_test) {
    for (int i = 0; i < n; ++i)
      if (!Compare(s.alpha_func, color[i] >> 24, s.alpha_ref & 255)) mask[i] = 0;
    depth_pass();
  }
  uint8_t* row = s.target->Row(y);
  WithFormat(s.target->format, [&]<PixelFormat F>() { WriteSpan<F>(s, row, x0, n, mask, color); });
}

}  // namespace raster_internal

using namespace raster_internal;

// ---- Public ---------------------------------------------------------------------------------------------

RasterCounters& GetRasterCounters() { return g_counters; }

RasterKernels RasterBestKernels() { return CpuBestKernelSet(); }

RasterKernels RasterKernelsInUse() { return g_kernel_set; }

bool RasterTexelGathers() { return g_texel_gathers; }

void RasterUseTexelGathers(bool gathers) { g_texel_gathers = gathers; }

bool RasterUseKernels(RasterKernels set) {
  // The sets are ordered: a processor runs every set up to its best.
  if (static_cast<int>(set) > static_cast<int>(CpuBestKernelSet())) return false;
  g_kernels = KernelsOf(set);
  g_kernel_set = set;
  return true;
}

uint32_t DepthMaxValue(PixelFormat format) {
  switch (format) {
    case PixelFormat::kD16: return 0xFFFFu;
    case PixelFormat::kD24X8: return 0xFFFFFFu;
    default: return 0xFFFFFFFFu;
  }
}

void ClearDepth(PixelBuffer* depth, float z, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, depth->width), y1 = std::min(y1, depth->height);
  if (x1 <= x0 || y1 <= y0) return;
  if (!(z > 0)) z = 0;
  if (z > 1) z = 1;
  uint32_t q = static_cast<uint32_t>(static_cast<double>(z) * DepthMaxValue(depth->format) + 0.5);
  const int bytes = BytesPerPixel(depth->format);
  for (int y = y0; y < y1; ++y)
    FillPixelRow(depth->Row(y) + static_cast<size_t>(x0) * bytes, bytes, x1 - x0, q);
}

void ClearPixels(PixelBuffer* target, uint32_t argb, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, target->width), y1 = std::min(y1, target->height);
  if (x1 <= x0 || y1 <= y0) return;
  const int bytes = BytesPerPixel(target->format);
  uint8_t first[4] = {};
  ArgbToPixel(target->format, argb, first);
  const uint32_t pixel = LoadPixel(first, bytes);
  for (int y = y0; y < y1; ++y)
    FillPixelRow(target->Row(y) + static_cast<size_t>(x0) * bytes, bytes, x1 - x0, pixel);
}

uint32_t PixelToArgb(PixelFormat format, const uint8_t* pixel) {
  return WithFormat(format, [&]<PixelFormat F>() { return ReadArgb<F>(pixel); });
}

void ArgbToPixel(PixelFormat format, uint32_t argb, uint8_t* pixel) {
  WithFormat(format, [&]<PixelFormat F>() { WriteArgb<F>(argb, pixel); });
}

void RasterModulateBytesScalar(const uint8_t* a, const uint8_t* b, uint8_t* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(Mul255(a[i], b[i]));
}

void RasterModulateBytes(const uint8_t* a, const uint8_t* b, uint8_t* out, int n) {
  int i = 0;
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    __m128i lo = Mul255Epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
    __m128i hi = Mul255Epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  RasterModulateBytesScalar(a + i, b + i, out + i, n - i);
}

void RasterBlendBytesScalar(const uint8_t* s, const uint8_t* fs, const uint8_t* d,
                            const uint8_t* fd, uint8_t* out, int n) {
  for (int i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>(std::min(255u, Mul255(s[i], fs[i]) + Mul255(d[i], fd[i])));
}

void RasterBlendBytes(const uint8_t* s, const uint8_t* fs, const uint8_t* d, const uint8_t* fd,
                      uint8_t* out, int n) {
  int i = 0;
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    auto ld = [&](const uint8_t* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    };
    __m128i vs = ld(s), vfs = ld(fs), vd = ld(d), vfd = ld(fd);
    __m128i lo = _mm_add_epi16(Mul255Epi16(_mm_unpacklo_epi8(vs, zero), _mm_unpacklo_epi8(vfs, zero)),
                               Mul255Epi16(_mm_unpacklo_epi8(vd, zero), _mm_unpacklo_epi8(vfd, zero)));
    __m128i hi = _mm_add_epi16(Mul255Epi16(_mm_unpackhi_epi8(vs, zero), _mm_unpackhi_epi8(vfs, zero)),
                               Mul255Epi16(_mm_unpackhi_epi8(vd, zero), _mm_unpackhi_epi8(vfd, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  RasterBlendBytesScalar(s + i, fs + i, d + i, fd + i, out + i, n - i);
}

void RasterLerpRowsScalar(const uint32_t* r0, const uint32_t* r1, int weight, uint32_t* out,
                          int n) {
  for (int i = 0; i < n; ++i) out[i] = Lerp32(r0[i], r1[i], static_cast<uint32_t>(weight));
}

void RasterLerpRows(const uint32_t* r0, const uint32_t* r1, int weight, uint32_t* out, int n) {
  int i = 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i wb = _mm_set1_epi16(static_cast<short>(weight));
  const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - weight));
  const __m128i half = _mm_set1_epi16(128);
  for (; i + 4 <= n; i += 4) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i));
    // a * (256 - w) + b * w + 128 fits 16 bits unsigned (at most 65408), as in Lerp32.
    __m128i lo = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wa),
                                    _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wb)),
                      half),
        8);
    __m128i hi = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wa),
                                    _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wb)),
                      half),
        8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  RasterLerpRowsScalar(r0 + i, r1 + i, weight, out + i, n - i);
}

void RasterTriangle(const RasterState& s, const RasterVertex& a, const RasterVertex& b,
                    const RasterVertex& c) {
  SpanRun run;
  DrawTriangle(s, a, b, c, BandSet{}, run);
  run.Flush();
}

namespace {

// Whether a batch covers enough of the target for several threads to pay: the triangles'
// bounding boxes (clipped to the viewport) summed until they pass the threshold.
bool WorthThreads(const RasterState& s, const RasterVertex* v, const uint32_t* indices,
                  size_t count) {
  constexpr double kThreshold = 32768;  // pixels
  double area = 0;
  for (size_t t = 0; t < count; ++t) {
    const RasterVertex& a = v[indices[3 * t]];
    const RasterVertex& b = v[indices[3 * t + 1]];
    const RasterVertex& c = v[indices[3 * t + 2]];
    const double x0 = std::max<double>(std::min({a.x, b.x, c.x}), s.clip_x0);
    const double x1 = std::min<double>(std::max({a.x, b.x, c.x}), s.clip_x1);
    const double y0 = std::max<double>(std::min({a.y, b.y, c.y}), s.clip_y0);
    const double y1 = std::min<double>(std::max({a.y, b.y, c.y}), s.clip_y1);
    if (x1 > x0 && y1 > y0) area += (x1 - x0) * (y1 - y0);
    if (area >= kThreshold) return true;
  }
  return false;
}

}  // namespace

void RasterTriangles(const RasterState& s, const RasterVertex* vertices, const uint32_t* indices,
                     size_t count) {
  const int threads = RasterThreads();
  auto draw = [&](const BandSet& bands) {
    // The band set's pieces, batched across the call's triangles and drawn by its end.
    SpanRun run;
    // The vertices of a triangle a few ahead are asked for now: a large batch's vertices are
    // beyond the nearer caches, and the set-up would wait for them.
    constexpr size_t kAhead = 8;
    for (size_t t = 0; t < count; ++t) {
      if (t + kAhead < count)
        for (int k = 0; k < 3; ++k) {
          const char* at = reinterpret_cast<const char*>(vertices + indices[3 * (t + kAhead) + k]);
          __builtin_prefetch(at);
          __builtin_prefetch(at + sizeof(RasterVertex) - 1);
        }
      DrawTriangle(s, vertices[indices[3 * t]], vertices[indices[3 * t + 1]],
                   vertices[indices[3 * t + 2]], bands, run);
    }
    run.Flush();
  };
  if (threads > 1 && s.target && WorthThreads(s, vertices, indices, count))
    RunBandSets(threads, draw);
  else
    draw(BandSet{});
}

namespace {

// The processors this thread may run on (a taskset or a container may allow fewer than the
// machine has), at least one.
int AllowedProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace

void RasterSetThreads(int count) {
  count = std::clamp(count, 0, kMaxRasterThreads);
  g_threads = count > 0 ? count : std::min(AllowedProcessors(), kMaxRasterThreads);
}

int RasterThreads() {
  if (g_threads == 0) RasterSetThreads(0);
  return g_threads;
}
