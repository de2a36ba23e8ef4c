// Built with -ffp-contract=off: every product and sum is rounded to single precision on its own,
// exactly as written, so that no fused multiply-add moves a point across a pixel edge.
#include "engine/effects2d/rotate.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/effects2d/saturating_rows.h"
#include "engine/effects2d/surface_access.h"
#include "engine/platform/surface2d.h"
#include "host/core/cpu_features.h"

namespace {

constexpr LockRule kDestinationFirstOneLock = {false, true, true};

int FoldDegrees(int degrees) {
  const int d = degrees % 360;
  return d < 0 ? d + 360 : d;
}

// The destination pixel a sample point reaches, or false outside the clip.
inline bool Turn(float px, float py, float cx, float cy, float cos_a, float sin_a, const RECT& clip,
                 int* dx, int* dy) {
  const float u = px - cx;
  const float v = py - cy;
  const float fx = cx + u * cos_a - v * sin_a;
  const float fy = cy + u * sin_a + v * cos_a;
  // Truncation toward zero keeps (-1, 0) at 0, so the range is tested on the floats first and
  // the conversion is always defined.
  if (!(fx > -1.0f && fx < static_cast<float>(clip.right) && fy > -1.0f &&
        fy < static_cast<float>(clip.bottom)))
    return false;
  *dx = static_cast<int>(fx);
  *dy = static_cast<int>(fy);
  return *dx >= clip.left && *dx < clip.right && *dy >= clip.top && *dy < clip.bottom;
}

// The frame of one rotation: the turn's centre and angle, the clip, the two surfaces' memory.
struct Turning {
  float cx, cy, cos_a, sin_a;
  RECT clip;
  const SurfaceMemory* from;
  const SurfaceMemory* to;
};

inline void Put(const Turning& t, int dx, int dy, uint16_t pixel) {
  *reinterpret_cast<uint16_t*>(PixelAddress(*t.to, dx, dy, 2)) = pixel;
}

// Source pixels x0 <= x < x1 of row y, in the order written: each pixel's corner point, then its
// centre point.
void TurnRowPlain(const Turning& t, LONG y, LONG x0, LONG x1) {
  for (LONG x = x0; x < x1; ++x) {
    const uint16_t pixel = *reinterpret_cast<const uint16_t*>(PixelAddress(*t.from, x, y, 2));
    const float px = static_cast<float>(x), py = static_cast<float>(y);
    int dx, dy;
    if (Turn(px, py, t.cx, t.cy, t.cos_a, t.sin_a, t.clip, &dx, &dy)) Put(t, dx, dy, pixel);
    if (Turn(px + 0.5f, py + 0.5f, t.cx, t.cy, t.cos_a, t.sin_a, t.clip, &dx, &dy))
      Put(t, dx, dy, pixel);
  }
}

// The parts of Turn that depend on the column alone, for both sample points of every column of
// a row, and those that depend on the row alone: fx = (cx + u cos) - v sin and
// fy = (cy + u sin) + v cos are the very roundings Turn makes, so a row costs a subtraction and
// an addition a point and lands each point exactly where Turn does.
struct ColumnTerms {
  LONG x0 = 0;
  std::vector<float> x[2], y[2];  // [0] the corner point (x, y), [1] the centre (x + .5, y + .5)
};

ColumnTerms TermsOf(const Turning& t, LONG x0, LONG x1) {
  ColumnTerms c;
  c.x0 = x0;
  const size_t n = static_cast<size_t>(x1 - x0);
  for (int k = 0; k < 2; ++k) {
    c.x[k].resize(n);
    c.y[k].resize(n);
  }
  for (size_t i = 0; i < n; ++i) {
    const float px = static_cast<float>(x0 + static_cast<LONG>(i));
    const float u[2] = {px - t.cx, (px + 0.5f) - t.cx};
    for (int k = 0; k < 2; ++k) {
      c.x[k][i] = t.cx + u[k] * t.cos_a;
      c.y[k][i] = t.cy + u[k] * t.sin_a;
    }
  }
  return c;
}

struct RowTerms {
  float vs[2], vc[2];  // v sin and v cos of the corner and the centre points
};

RowTerms TermsOf(const Turning& t, LONG y) {
  const float py = static_cast<float>(y);
  const float v[2] = {py - t.cy, (py + 0.5f) - t.cy};
  return {{v[0] * t.sin_a, v[1] * t.sin_a}, {v[0] * t.cos_a, v[1] * t.cos_a}};
}

// The stores of a block of n source pixels of a row, in the order of TurnRowPlain: pixel k's
// corner point (offset corner[k], bit k of lands) then its centre (centre[k], bit n + k). Each
// pixel is read just before its stores, so with one surface as both sides it is read after the
// earlier stores of the row, as the plain loop reads it.
template <int kPixels>
inline void StoreBlock(uint16_t* to, const uint16_t* row, const int32_t* corner,
                       const int32_t* centre, uint32_t lands) {
  constexpr uint32_t kAll = kPixels == 16 ? 0xFFFFFFFFu : (1u << (2 * kPixels)) - 1;
  if (lands == kAll) {
    for (int k = 0; k < kPixels; ++k) {
      const uint16_t pixel = row[k];
      to[corner[k]] = pixel;
      to[centre[k]] = pixel;
    }
    return;
  }
  if (lands == 0) return;
  for (int k = 0; k < kPixels; ++k) {
    const uint16_t pixel = row[k];
    if (lands >> k & 1u) to[corner[k]] = pixel;
    if (lands >> (kPixels + k) & 1u) to[centre[k]] = pixel;
  }
}

#if defined(__x86_64__)
// The clip and the destination's pitch in pixels, in every 32-bit lane.
struct ClipLanes8 {
  __m256i left_less, right, top_less, bottom, pitch;
};

// The destination offsets of eight points of one kind from their column terms.
__attribute__((target("avx2"))) inline __m256i OffsetsOf(__m256i dx, __m256i dy,
                                                         const ClipLanes8& c) {
  return _mm256_add_epi32(_mm256_mullo_epi32(dy, c.pitch), dx);
}

// Eight points of one kind from their column terms: their pixel offsets in the destination and a
// bit a point that lands in the clip. The integer tests alone decide: the clip's left and top
// are at least 0, so a truncated value inside it comes from a float above -1 and below the
// right or bottom edge, as Turn asks first, and a float the conversion cannot hold gives
// INT_MIN, which lies outside.
__attribute__((target("avx2"))) inline unsigned TurnEight(const float* xs, const float* ys,
                                                          __m256 vs, __m256 vc, const ClipLanes8& c,
                                                          __m256i* offsets) {
  const __m256i dx = _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_loadu_ps(xs), vs));
  const __m256i dy = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_loadu_ps(ys), vc));
  const __m256i lands = _mm256_and_si256(
      _mm256_and_si256(_mm256_cmpgt_epi32(dx, c.left_less), _mm256_cmpgt_epi32(c.right, dx)),
      _mm256_and_si256(_mm256_cmpgt_epi32(dy, c.top_less), _mm256_cmpgt_epi32(c.bottom, dy)));
  *offsets = OffsetsOf(dx, dy, c);
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(lands)));
}

// Whether both points of source column i of a row land, tested as one lane of TurnEight.
__attribute__((target("avx2"))) inline bool BothLand(const ColumnTerms& columns, size_t i,
                                                     const RowTerms& r, const RECT& clip) {
  for (int k = 0; k < 2; ++k) {
    const int dx = _mm_cvttss_si32(_mm_set_ss(columns.x[k][i] - r.vs[k]));
    const int dy = _mm_cvttss_si32(_mm_set_ss(columns.y[k][i] + r.vc[k]));
    if (!(dx >= clip.left && dx < clip.right && dy >= clip.top && dy < clip.bottom)) return false;
  }
  return true;
}

// The destination offsets of four points of one kind known to land, from their column terms.
__attribute__((target("avx2"))) inline __m128i LandingFour(const float* xs, const float* ys,
                                                           __m128 vs, __m128 vc, __m128i pitch) {
  const __m128i dx = _mm_cvttps_epi32(_mm_sub_ps(_mm_loadu_ps(xs), vs));
  const __m128i dy = _mm_cvttps_epi32(_mm_add_ps(_mm_loadu_ps(ys), vc));
  return _mm_add_epi32(_mm_mullo_epi32(dy, pitch), dx);
}

// The offsets of eight columns' points that all land: [0] and [1] the corners and centres of the
// first four, [2] and [3] those of the next four.
struct LandingBlock {
  __m128i offsets[4];
};

// The row's terms in the form the landing run takes them.
struct LandingLanes {
  const float* xs[2];
  const float* ys[2];
  __m128 vs[2], vc[2];
  __m128i pitch;
};

__attribute__((target("avx2"))) inline LandingBlock LandingEight(const LandingLanes& l, size_t i) {
  return {{LandingFour(l.xs[0] + i, l.ys[0] + i, l.vs[0], l.vc[0], l.pitch),
           LandingFour(l.xs[1] + i, l.ys[1] + i, l.vs[1], l.vc[1], l.pitch),
           LandingFour(l.xs[0] + i + 4, l.ys[0] + i + 4, l.vs[0], l.vc[0], l.pitch),
           LandingFour(l.xs[1] + i + 4, l.ys[1] + i + 4, l.vs[1], l.vc[1], l.pitch)}};
}

// The stores of four pixels whose eight points all land, in the order of TurnRowPlain, each
// pixel read just before its two stores. The offsets of points that land lie in [0, 2^31), so
// they are taken as unsigned: each pair of lanes comes out of one 64-bit move and a shift.
__attribute__((target("avx2"))) inline void StoreFour(uint16_t* to, const uint16_t* row,
                                                      __m128i corner, __m128i centre) {
  const uint64_t corners[2] = {static_cast<uint64_t>(_mm_cvtsi128_si64(corner)),
                               static_cast<uint64_t>(_mm_extract_epi64(corner, 1))};
  const uint64_t centres[2] = {static_cast<uint64_t>(_mm_cvtsi128_si64(centre)),
                               static_cast<uint64_t>(_mm_extract_epi64(centre, 1))};
  for (int k = 0; k < 4; ++k) {
    const uint16_t pixel = row[k];
    const int shift = 32 * (k & 1);
    to[static_cast<uint32_t>(corners[k >> 1] >> shift)] = pixel;
    to[static_cast<uint32_t>(centres[k >> 1] >> shift)] = pixel;
  }
}

// Columns x <= column < end of a row, all of whose points land, eight at a time while eight
// remain (at least eight must); returns the first column not stored. Each step works out the
// next eight columns' offsets before it makes the stores of these, so that their loads and
// conversions overlap the scattered stores rather than wait behind them (a quarter off the row
// where 256-bit operations are split in two). In 128-bit lanes: the stores take the offsets
// from 128-bit halves anyway, and a split 256-bit operation costs as much as two of them.
__attribute__((target("avx2"))) LONG StoreLandingRun(uint16_t* to, const uint16_t* row,
                                                     const ColumnTerms& columns, const RowTerms& r,
                                                     int32_t pitch, LONG x, LONG end) {
  const LandingLanes lanes = {{columns.x[0].data(), columns.x[1].data()},
                              {columns.y[0].data(), columns.y[1].data()},
                              {_mm_set1_ps(r.vs[0]), _mm_set1_ps(r.vs[1])},
                              {_mm_set1_ps(r.vc[0]), _mm_set1_ps(r.vc[1])},
                              _mm_set1_epi32(pitch)};
  size_t i = static_cast<size_t>(x - columns.x0);
  LandingBlock next = LandingEight(lanes, i);
  for (; x + 16 <= end; x += 8) {
    const LandingBlock now = next;
    i += 8;
    next = LandingEight(lanes, i);
    StoreFour(to, row + x, now.offsets[0], now.offsets[1]);
    StoreFour(to, row + x + 4, now.offsets[2], now.offsets[3]);
  }
  StoreFour(to, row + x, next.offsets[0], next.offsets[1]);
  StoreFour(to, row + x + 4, next.offsets[2], next.offsets[3]);
  return x + 8;
}

// A row eight source pixels at a time, the rest by TurnRowPlain. Needs the destination's pitch
// to be whole pixels.
//
// Along a row each point's fx and fy move one way only: u grows with x, and a rounded product by
// a fixed factor and a rounded sum with a fixed term never reverse an order. The clip is a range
// of each, so the columns whose two points both land are one run. Once a block lands whole, the
// end of that run is found by halving, and the blocks before it skip the tests. The columns
// where one kind of point lands are a run as well, holding the first, so after the run the
// first block where no point lands ends the row.
__attribute__((target("avx2"))) void TurnRowAvx2(const Turning& t, const ColumnTerms& columns,
                                                 LONG y, LONG x0, LONG x1) {
  const ClipLanes8 c = {_mm256_set1_epi32(static_cast<int>(t.clip.left) - 1),
                        _mm256_set1_epi32(static_cast<int>(t.clip.right)),
                        _mm256_set1_epi32(static_cast<int>(t.clip.top) - 1),
                        _mm256_set1_epi32(static_cast<int>(t.clip.bottom)),
                        _mm256_set1_epi32(static_cast<int32_t>(t.to->pitch / 2))};
  uint16_t* to = reinterpret_cast<uint16_t*>(t.to->bits);
  const uint16_t* row = reinterpret_cast<const uint16_t*>(PixelAddress(*t.from, 0, y, 2));
  const RowTerms r = TermsOf(t, y);
  const __m256 vs[2] = {_mm256_set1_ps(r.vs[0]), _mm256_set1_ps(r.vs[1])};
  const __m256 vc[2] = {_mm256_set1_ps(r.vc[0]), _mm256_set1_ps(r.vc[1])};
  const float* const xs[2] = {columns.x[0].data(), columns.x[1].data()};
  const float* const ys[2] = {columns.y[0].data(), columns.y[1].data()};
  LONG x = x0;
  bool after_run = false;
  while (x + 8 <= x1) {
    const size_t i = static_cast<size_t>(x - columns.x0);
    __m256i corner, centre;
    const unsigned lands = TurnEight(xs[0] + i, ys[0] + i, vs[0], vc[0], c, &corner) |
                           TurnEight(xs[1] + i, ys[1] + i, vs[1], vc[1], c, &centre) << 8;
    if (lands == 0 && after_run) return;
    if (lands != 0xFFFF) {
      if (lands != 0) {
        alignas(32) int32_t corners[8], centres[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(corners), corner);
        _mm256_store_si256(reinterpret_cast<__m256i*>(centres), centre);
        StoreBlock<8>(to, row + x, corners, centres, lands);
      }
      x += 8;
      continue;
    }
    // Columns x to x + 7 land: halve down to the first column after them that does not (or x1).
    LONG last = x + 7, end = x1;
    while (end - last > 1) {
      const LONG mid = last + (end - last) / 2;
      (BothLand(columns, static_cast<size_t>(mid - columns.x0), r, t.clip) ? last : end) = mid;
    }
    x = StoreLandingRun(to, row, columns, r, static_cast<int32_t>(t.to->pitch / 2), x, end);
    after_run = true;
  }
  TurnRowPlain(t, y, x, x1);
}

// The same sixteen pixels at a time, the clip tested as unsigned distances from its edges.
struct ClipLanes16 {
  __m512i left, width, top, height, pitch;
};

__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) inline uint32_t TurnSixteen(
    const float* xs, const float* ys, __m512 vs, __m512 vc, const ClipLanes16& c,
    int32_t* offsets) {
  // The zero-masked conversion: GCC's plain one starts from an undefined vector it then warns of.
  const __m512i dx = _mm512_maskz_cvttps_epi32(0xFFFF, _mm512_sub_ps(_mm512_loadu_ps(xs), vs));
  const __m512i dy = _mm512_maskz_cvttps_epi32(0xFFFF, _mm512_add_ps(_mm512_loadu_ps(ys), vc));
  const __mmask16 lands = _mm512_cmplt_epu32_mask(_mm512_sub_epi32(dx, c.left), c.width) &
                          _mm512_cmplt_epu32_mask(_mm512_sub_epi32(dy, c.top), c.height);
  _mm512_store_si512(offsets, _mm512_add_epi32(_mm512_mullo_epi32(dy, c.pitch), dx));
  return lands;
}

__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) void TurnRowAvx512(
    const Turning& t, const ColumnTerms& columns, LONG y, LONG x0, LONG x1) {
  const ClipLanes16 c = {_mm512_set1_epi32(static_cast<int>(t.clip.left)),
                         _mm512_set1_epi32(static_cast<int>(t.clip.right - t.clip.left)),
                         _mm512_set1_epi32(static_cast<int>(t.clip.top)),
                         _mm512_set1_epi32(static_cast<int>(t.clip.bottom - t.clip.top)),
                         _mm512_set1_epi32(static_cast<int32_t>(t.to->pitch / 2))};
  uint16_t* to = reinterpret_cast<uint16_t*>(t.to->bits);
  const uint16_t* row = reinterpret_cast<const uint16_t*>(PixelAddress(*t.from, 0, y, 2));
  const RowTerms r = TermsOf(t, y);
  const __m512 vs[2] = {_mm512_set1_ps(r.vs[0]), _mm512_set1_ps(r.vs[1])};
  const __m512 vc[2] = {_mm512_set1_ps(r.vc[0]), _mm512_set1_ps(r.vc[1])};
  LONG x = x0;
  for (; x + 16 <= x1; x += 16) {
    const size_t i = static_cast<size_t>(x - columns.x0);
    alignas(64) int32_t corner[16], centre[16];
    const uint32_t lands =
        TurnSixteen(&columns.x[0][i], &columns.y[0][i], vs[0], vc[0], c, corner) |
        TurnSixteen(&columns.x[1][i], &columns.y[1][i], vs[1], vc[1], c, centre) << 16;
    StoreBlock<16>(to, row + x, corner, centre, lands);
  }
  TurnRowAvx2(t, columns, y, x, x1);
}
#endif

// Offsets are 32-bit pixel counts: the whole destination must fit them.
bool FitsOffsets(const SurfaceMemory& to) {
  return to.pitch > 0 && to.pitch % 2 == 0 &&
         int64_t{to.pitch} / 2 * to.height < (int64_t{1} << 31);
}

}  // namespace

HRESULT RotateRect(IDirectDrawSurface7* destination, const RECT* clip, IDirectDrawSurface7* source,
                   const RECT* source_rect, int, int, int degrees) {
  if (!destination || !source || !clip || !source_rect) return DDERR_INVALIDPARAMS;
  if (ScreenPixelFormat.bitsPerPixel != 16) return DDERR_UNSUPPORTED;
  const int angle = FoldDegrees(degrees);
  const float cos_a = CosTable[angle];
  const float sin_a = SinTable[angle];
  LockedPair pair = DescribePair(destination, source, kDestinationFirstOneLock);
  const SurfaceMemory& to = pair.destinationMemory;
  const SurfaceMemory& from = pair.sourceMemory;
  const RECT cut = {std::max<LONG>(clip->left, 0), std::max<LONG>(clip->top, 0),
                    static_cast<LONG>(std::min<int64_t>(clip->right, to.width)),
                    static_cast<LONG>(std::min<int64_t>(clip->bottom, to.height))};
  const RECT& r = *source_rect;
  const float cx = static_cast<float>((int64_t{r.right} - r.left) / 2 + r.left);
  const float cy = static_cast<float>((int64_t{r.bottom} - r.top) / 2 + r.top);
  const LONG left = std::max<LONG>(r.left, 0);
  const LONG top = std::max<LONG>(r.top, 0);
  const LONG right = static_cast<LONG>(std::min<int64_t>(r.right, from.width));
  const LONG bottom = static_cast<LONG>(std::min<int64_t>(r.bottom, from.height));
  if (cut.left >= cut.right || cut.top >= cut.bottom || left >= right || top >= bottom)
    return DD_OK;
  if (HRESULT lock = LockPair(&pair); FAILED(lock)) return lock;
  const Turning turning = {cx, cy, cos_a, sin_a, cut, &pair.sourceMemory, &pair.destinationMemory};
#if defined(__x86_64__)
  if (EffectsUseAvx2() && FitsOffsets(pair.destinationMemory)) {
    const ColumnTerms columns = TermsOf(turning, left, right);
    if (CpuUsesKernels(KernelSet::kAvx512))
      for (LONG y = top; y < bottom; ++y) TurnRowAvx512(turning, columns, y, left, right);
    else
      for (LONG y = top; y < bottom; ++y) TurnRowAvx2(turning, columns, y, left, right);
    return UnlockPair(pair);
  }
#endif
  for (LONG y = top; y < bottom; ++y) TurnRowPlain(turning, y, left, right);
  return UnlockPair(pair);
}
