#include "engine/effects2d/percent_blend.h"

#include "engine/effects2d/blend_kernels.h"
#include "engine/effects2d/byte_rows.h"
#include "engine/effects2d/pixel_math.h"
#include "engine/effects2d/saturating_rows.h"
#include "engine/effects2d/surface_access.h"
#include "engine/platform/surface2d.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr LockRule kDestinationFirst = {false, false, false};
constexpr LockRule kSourceFirst = {true, false, false};

// The frame of both percentage blends: the source rectangle, locked source first.
template <typename Body>
HRESULT RunPercentKernel(IDirectDrawSurface7* destination, int x, int y,
                         IDirectDrawSurface7* source, const RECT& r, Body body) {
  return RunPairKernel(destination, x, y, source, r.left, r.top, int64_t{r.right} - r.left,
                       int64_t{r.bottom} - r.top, kSourceFirst, body);
}

ChannelMasks ContextMasks() {
  return {EffectsContext.redMask, EffectsContext.greenMask, EffectsContext.blueMask};
}

template <int kBytes>
HRESULT AddShifted(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source,
                   int sx, int sy, int width, int height, unsigned shift, unsigned flags) {
  const ChannelMasks m = ContextMasks();
  const uint32_t n = shift & 31u;
  return RunBlendKernel<kBytes>(
      destination, x, y, source, sx, sy, width, height, kDestinationFirst, false,
      (flags & EFFECT_COLORKEY) != 0, true,
      [m, n](uint32_t s, uint32_t d) {
        return AddShiftedChannel(s, d, m.red, n) | AddShiftedChannel(s, d, m.green, n) |
               AddShiftedChannel(s, d, m.blue, n);
      },
      std::conditional_t<kBytes == 3, AddShiftedBytes<3>, AddRows<kBytes>>{m, n});
}

// The rows the vectoriser widens for the plain percentage mix, by depth.
template <int kBytes>
using PercentRows =
    std::conditional_t<kBytes == 2, PercentPixels16<2>,
                       std::conditional_t<kBytes == 3, PercentBytes<3>, PercentBytes32<kBytes>>>;

template <int kBytes>
HRESULT Percent(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source,
                const RECT* source_rect, int percent) {
  if (!source_rect) return DDERR_INVALIDPARAMS;
  const ChannelMasks m = ContextMasks();
  const uint32_t f = PercentWeight(percent), g = 128 - f;
  return RunPercentKernel(destination, x, y, source, *source_rect,
                          [&](const LockedPair& pair, const CopyArea& area) {
                            ForEachPixelPair<kBytes>(
                                pair, area, area.width,
                                [&](uint32_t s, uint32_t d) { return PercentMix(s, d, m, f, g); },
                                PercentRows<kBytes>{m, f, g});
                          });
}

#if defined(__SSE2__)
// A channel as the SIMD rows hold it: the mask in every lane and the shift down to bit 0.
struct LaneChannel {
  __m128i mask;
  __m128i shift;
};

LaneChannel LaneChannelOf(uint64_t mask64, int32_t shift) {
  return {_mm_set1_epi64x(static_cast<long long>(mask64)), _mm_cvtsi32_si128(shift)};
}

// Eight 16-bit pixels: each channel taken down to bit 0 of its 16-bit lane, mixed (the largest
// sum, 63 x 128, fits a lane), shifted right 7, put back and masked.
inline __m128i Mix16x8(__m128i s, __m128i d, __m128i f, __m128i g, const LaneChannel* c) {
  __m128i out = _mm_setzero_si128();
  for (int i = 0; i < 3; ++i) {
    const __m128i sc = _mm_srl_epi16(_mm_and_si128(s, c[i].mask), c[i].shift);
    const __m128i dc = _mm_srl_epi16(_mm_and_si128(d, c[i].mask), c[i].shift);
    __m128i x = _mm_adds_epu16(_mm_mullo_epi16(sc, f), _mm_mullo_epi16(dc, g));
    x = _mm_sll_epi16(_mm_srli_epi16(x, 7), c[i].shift);
    out = _mm_or_si128(out, _mm_and_si128(x, c[i].mask));
  }
  return out;
}

// Four pixels in 32-bit lanes: as Mix16x8 with 32-bit shifts and adds. A channel value of at
// most 9 bits times a weight of at most 128 fits the low 16 bits of its lane, whose high 16 bits
// are 0, so the 16-bit multiply gives the 32-bit product.
inline __m128i Mix32x4(__m128i s, __m128i d, __m128i f, __m128i g, const LaneChannel* c) {
  __m128i out = _mm_setzero_si128();
  for (int i = 0; i < 3; ++i) {
    const __m128i sc = _mm_srl_epi32(_mm_and_si128(s, c[i].mask), c[i].shift);
    const __m128i dc = _mm_srl_epi32(_mm_and_si128(d, c[i].mask), c[i].shift);
    __m128i x = _mm_add_epi32(_mm_mullo_epi16(sc, f), _mm_mullo_epi16(dc, g));
    x = _mm_sll_epi32(_mm_srli_epi32(x, 7), c[i].shift);
    out = _mm_or_si128(out, _mm_and_si128(x, c[i].mask));
  }
  return out;
}

// One row of 16-bit pixels, eight at a time, the rest one by one.
void PercentRow16(uint16_t* d, const uint16_t* s, int n, const LaneChannel* c, uint32_t f,
                  uint32_t g, ChannelMasks m) {
  const __m128i fv = _mm_set1_epi16(static_cast<short>(f)),
                gv = _mm_set1_epi16(static_cast<short>(g));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), Mix16x8(sv, dv, fv, gv, c));
  }
  for (; i < n; ++i) d[i] = static_cast<uint16_t>(PercentMix(s[i], d[i], m, f, g));
}

// One row of 32-bit pixels, four at a time.
void PercentRow32(uint32_t* d, const uint32_t* s, int n, const LaneChannel* c, uint32_t f,
                  uint32_t g, ChannelMasks m) {
  const __m128i fv = _mm_set1_epi32(static_cast<int>(f)), gv = _mm_set1_epi32(static_cast<int>(g));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), Mix32x4(sv, dv, fv, gv, c));
  }
  for (; i < n; ++i) d[i] = PercentMix(s[i], d[i], m, f, g);
}

// One row of 24-bit pixels: four at a time widened into 32-bit lanes and packed back, three
// bytes each, so the byte after the last pixel keeps its value.
void PercentRow24(uint8_t* d, const uint8_t* s, int n, const LaneChannel* c, uint32_t f, uint32_t g,
                  ChannelMasks m) {
  const __m128i fv = _mm_set1_epi32(static_cast<int>(f)), gv = _mm_set1_epi32(static_cast<int>(g));
  int i = 0;
  for (; i + 4 <= n; i += 4, s += 12, d += 12) {
    alignas(16) uint32_t lanes[4];
    const __m128i sv = _mm_set_epi32(
        static_cast<int>(LoadPixelBytes<3>(s + 9)), static_cast<int>(LoadPixelBytes<3>(s + 6)),
        static_cast<int>(LoadPixelBytes<3>(s + 3)), static_cast<int>(LoadPixelBytes<3>(s)));
    const __m128i dv = _mm_set_epi32(
        static_cast<int>(LoadPixelBytes<3>(d + 9)), static_cast<int>(LoadPixelBytes<3>(d + 6)),
        static_cast<int>(LoadPixelBytes<3>(d + 3)), static_cast<int>(LoadPixelBytes<3>(d)));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), Mix32x4(sv, dv, fv, gv, c));
    for (int k = 0; k < 4; ++k) StorePixelBytes<3>(d + 3 * k, lanes[k]);
  }
  for (; i < n; ++i, s += 3, d += 3)
    StorePixelBytes<3>(d, PercentMix(LoadPixelBytes<3>(s), LoadPixelBytes<3>(d), m, f, g));
}

// True when every channel fits the 32-bit lanes' 16-bit multiply (at most 9 bits).
bool ChannelsFitLanes() {
  const EffectsContextInfo& e = EffectsContext;
  return (e.redMask >> e.redShift) <= 0x1FF && (e.greenMask >> e.greenShift) <= 0x1FF &&
         (e.blueMask >> e.blueShift) <= 0x1FF;
}
#endif

}  // namespace

ShiftBlendKernel BlendAddShiftedKernel(int bits_per_pixel) {
  return ForDepth<ShiftBlendKernel>(bits_per_pixel, nullptr,
                                    [](auto b) { return AddShifted<decltype(b)::value>; });
}

PercentBlendKernel BlendPercentKernel(int bits_per_pixel) {
  return ForDepth<PercentBlendKernel>(bits_per_pixel, nullptr,
                                      [](auto b) { return Percent<decltype(b)::value>; });
}

HRESULT BlendPercentMmx(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source,
                        const RECT* source_rect, int percent) {
  if (EffectsContext.colorMask == 0) return DDERR_NOTINITIALIZED;
  const int bits = ScreenPixelFormat.bitsPerPixel;
#if defined(__SSE2__)
  if (!source_rect) return DDERR_INVALIDPARAMS;
  if ((bits == 16 || bits == 24 || bits == 32) && (bits == 16 || ChannelsFitLanes())) {
    const EffectsContextInfo& e = EffectsContext;
    const LaneChannel lanes[3] = {LaneChannelOf(e.redMask64, e.redShift),
                                  LaneChannelOf(e.greenMask64, e.greenShift),
                                  LaneChannelOf(e.blueMask64, e.blueShift)};
    const ChannelMasks m = ContextMasks();
    const uint32_t f = PercentWeight(percent), g = 128 - f;
    const PercentLanes16 wide16 = {
        {static_cast<uint16_t>(e.redMask64), static_cast<uint16_t>(e.greenMask64),
         static_cast<uint16_t>(e.blueMask64)},
        {e.redShift, e.greenShift, e.blueShift}};
    // Whole-byte channels mix byte by byte: the same bytes as the channels' lanes, more a vector.
    const bool byte_channels = bits != 16 && ByteChannels24(m);
    return RunPercentKernel(
        destination, x, y, source, *source_rect, [&](const LockedPair& pair, const CopyArea& a) {
          for (int row = 0; row < a.height; ++row) {
            const uint8_t* s = PixelAddress(pair.sourceMemory, a.sx, a.sy + row, bits / 8);
            uint8_t* d = PixelAddress(pair.destinationMemory, a.dx, a.dy + row, bits / 8);
            if (bits == 16) {
              uint16_t* d16 = reinterpret_cast<uint16_t*>(d);
              const uint16_t* s16 = reinterpret_cast<const uint16_t*>(s);
              const int done = PercentRow16Avx2(d16, s16, a.width, wide16, f, g);
              PercentRow16(d16 + done, s16 + done, a.width - done, lanes, f, g, m);
            } else if (byte_channels && bits == 32)
              PercentBytes32<4>{m, f, g}(d, s, a.width, false, 0);
            else if (byte_channels)
              PercentBytes<3>{m, f, g}(d, s, a.width, false, 0);
            else if (bits == 32)
              PercentRow32(reinterpret_cast<uint32_t*>(d), reinterpret_cast<const uint32_t*>(s),
                           a.width, lanes, f, g, m);
            else
              PercentRow24(d, s, a.width, lanes, f, g, m);
          }
        });
  }
#endif
  PercentBlendKernel plain = BlendPercentKernel(bits);
  return plain ? plain(destination, x, y, source, source_rect, percent) : DDERR_UNSUPPORTED;
}
