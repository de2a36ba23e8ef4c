// Built with -ffp-contract=off: every product and sum is rounded to single precision on its own,
// exactly as written, so that no fused multiply-add moves a point across a pixel edge.
#include "engine/effects2d/rotate.h"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/effects2d/saturating_rows.h"
#include "engine/effects2d/surface_access.h"
#include "engine/platform/surface2d.h"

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

#if defined(__x86_64__)
// Eight sample points' destination pixels at once, with the very operations of Turn in its
// order (no fused multiply-add: the target has none), so each lands where Turn puts it. Gives
// the points' pixel offsets in the destination (pitch in pixels) and a bit a point that lands.
struct TurnedBlock {
  alignas(32) int32_t offset[8];
  unsigned lands;
};

__attribute__((target("avx2"))) inline void TurnBlock(const Turning& t, __m256 px, __m256 py,
                                                      int32_t pitch, TurnedBlock* out) {
  const __m256 cx = _mm256_set1_ps(t.cx), cy = _mm256_set1_ps(t.cy);
  const __m256 cos_a = _mm256_set1_ps(t.cos_a), sin_a = _mm256_set1_ps(t.sin_a);
  const __m256 u = _mm256_sub_ps(px, cx);
  const __m256 v = _mm256_sub_ps(py, cy);
  const __m256 fx =
      _mm256_sub_ps(_mm256_add_ps(cx, _mm256_mul_ps(u, cos_a)), _mm256_mul_ps(v, sin_a));
  const __m256 fy =
      _mm256_add_ps(_mm256_add_ps(cy, _mm256_mul_ps(u, sin_a)), _mm256_mul_ps(v, cos_a));
  const __m256 minus_one = _mm256_set1_ps(-1.0f);
  const __m256 inside = _mm256_and_ps(
      _mm256_and_ps(
          _mm256_cmp_ps(fx, minus_one, _CMP_GT_OQ),
          _mm256_cmp_ps(fx, _mm256_set1_ps(static_cast<float>(t.clip.right)), _CMP_LT_OQ)),
      _mm256_and_ps(
          _mm256_cmp_ps(fy, minus_one, _CMP_GT_OQ),
          _mm256_cmp_ps(fy, _mm256_set1_ps(static_cast<float>(t.clip.bottom)), _CMP_LT_OQ)));
  // Outside points are kept at 0 before the conversion, so every conversion is defined.
  const __m256i dx = _mm256_cvttps_epi32(_mm256_and_ps(fx, inside));
  const __m256i dy = _mm256_cvttps_epi32(_mm256_and_ps(fy, inside));
  const __m256i left = _mm256_set1_epi32(static_cast<int>(t.clip.left) - 1);
  const __m256i top = _mm256_set1_epi32(static_cast<int>(t.clip.top) - 1);
  const __m256i right = _mm256_set1_epi32(static_cast<int>(t.clip.right));
  const __m256i bottom = _mm256_set1_epi32(static_cast<int>(t.clip.bottom));
  const __m256i in_clip = _mm256_and_si256(
      _mm256_and_si256(_mm256_cmpgt_epi32(dx, left), _mm256_cmpgt_epi32(right, dx)),
      _mm256_and_si256(_mm256_cmpgt_epi32(dy, top), _mm256_cmpgt_epi32(bottom, dy)));
  const __m256i lands = _mm256_and_si256(in_clip, _mm256_castps_si256(inside));
  _mm256_store_si256(reinterpret_cast<__m256i*>(out->offset),
                     _mm256_add_epi32(_mm256_mullo_epi32(dy, _mm256_set1_epi32(pitch)), dx));
  out->lands = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(lands)));
}

// A row eight source pixels at a time: both points of the eight turned in two blocks, then the
// pixels written in the order of TurnRowPlain. Needs the destination's pitch to be whole pixels.
__attribute__((target("avx2"))) void TurnRowAvx2(const Turning& t, LONG y, LONG x0, LONG x1) {
  const int32_t pitch = static_cast<int32_t>(t.to->pitch / 2);
  uint16_t* to = reinterpret_cast<uint16_t*>(t.to->bits);
  const uint16_t* row = reinterpret_cast<const uint16_t*>(PixelAddress(*t.from, 0, y, 2));
  const __m256 py = _mm256_set1_ps(static_cast<float>(y));
  const __m256 py_mid = _mm256_set1_ps(static_cast<float>(y) + 0.5f);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  LONG x = x0;
  for (; x + 8 <= x1; x += 8) {
    const __m256 px =
        _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(x)), steps));
    TurnedBlock corner, centre;
    TurnBlock(t, px, py, pitch, &corner);
    TurnBlock(t, _mm256_add_ps(px, half), py_mid, pitch, &centre);
    for (int k = 0; k < 8; ++k) {
      const uint16_t pixel = row[x + k];
      if (corner.lands >> k & 1u) to[corner.offset[k]] = pixel;
      if (centre.lands >> k & 1u) to[centre.offset[k]] = pixel;
    }
  }
  TurnRowPlain(t, y, x, x1);
}
#endif

bool UsesAvx2Turn(const SurfaceMemory& to) {
  const bool uses = EffectsUseAvx2();
  // Offsets are 32-bit pixel counts: the whole destination must fit them.
  return uses && to.pitch > 0 && to.pitch % 2 == 0 &&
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
  if (UsesAvx2Turn(pair.destinationMemory)) {
    for (LONG y = top; y < bottom; ++y) TurnRowAvx2(turning, y, left, right);
    return UnlockPair(pair);
  }
#endif
  for (LONG y = top; y < bottom; ++y) TurnRowPlain(turning, y, left, right);
  return UnlockPair(pair);
}
