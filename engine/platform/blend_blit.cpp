#include "engine/platform/blend_blit.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/platform/copy_clip.h"
#include "engine/platform/surface2d.h"

namespace {

DDSURFACEDESC2 DescOf(IDirectDrawSurface7* surface) {
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  surface->GetSurfaceDesc(&desc);
  return desc;
}

template <int kBytes>
void BlendRows(uint8_t* dst_base, LONG dst_pitch, const uint8_t* src_base, LONG src_pitch,
               const CopyArea& a, uint32_t percent, bool keyed, uint32_t key) {
  const uint32_t r = ScreenPixelFormat.redMask;
  const uint32_t g = ScreenPixelFormat.greenMask;
  const uint32_t b = ScreenPixelFormat.blueMask;
  const uint32_t rest = 100 - percent;
  const uint32_t key_mask = kBytes == 2 ? 0xFFFFu : kBytes == 3 ? 0xFFFFFFu : 0xFFFFFFFFu;
  key &= key_mask;
  for (int row = 0; row < a.height; ++row) {
    const uint8_t* s = src_base + static_cast<ptrdiff_t>(a.sy + row) * src_pitch +
                       static_cast<ptrdiff_t>(a.sx) * kBytes;
    uint8_t* d = dst_base + static_cast<ptrdiff_t>(a.dy + row) * dst_pitch +
                 static_cast<ptrdiff_t>(a.dx) * kBytes;
    for (int i = 0; i < a.width; ++i, s += kBytes, d += kBytes) {
      uint32_t sp = 0, dp = 0;
      std::memcpy(&sp, s, kBytes);
      if (keyed && sp == key) continue;
      std::memcpy(&dp, d, kBytes);
      uint32_t out = ((((sp & r) * percent + (dp & r) * rest) / 100) & r) |
                     ((((sp & g) * percent + (dp & g) * rest) / 100) & g) |
                     ((((sp & b) * percent + (dp & b) * rest) / 100) & b);
      std::memcpy(d, &out, kBytes);
    }
  }
}

// A channel's place in a pixel: a contiguous mask of at most 8 bits, so that every channel
// value times 100 stays below 25600 and x / 100 is exactly (x * 5243) >> 19 there.
struct Channel {
  uint32_t shift;
  uint32_t max;  // the mask shifted down
};

bool SmallChannel(DWORD mask, Channel* out) {
  if (mask == 0) return false;
  uint32_t shift = 0;
  while (!((mask >> shift) & 1u)) ++shift;
  uint32_t max = mask >> shift;
  if (max > 0xFF || (max & (max + 1)) != 0) return false;
  *out = Channel{shift, max};
  return true;
}

// The same arithmetic as BlendRows for separate surfaces with small channels and a percent of
// 0 to 100, written so the compiler can vectorise it: channels are taken down to their values,
// mixed, divided by 100 through an exact multiply and put back; a keyed pixel keeps the
// destination.
// One pixel of the fast path.
template <typename Pixel>
inline Pixel BlendPixelFast(uint32_t sp, uint32_t dp, uint32_t percent, uint32_t rest, Channel r,
                            Channel g, Channel b) {
  auto mix = [&](Channel c) {
    uint32_t x = ((sp >> c.shift) & c.max) * percent + ((dp >> c.shift) & c.max) * rest;
    return ((x * 5243u) >> 19) << c.shift;
  };
  return static_cast<Pixel>(mix(r) | mix(g) | mix(b));
}

#if defined(__SSE2__)
// x / 100 for 16-bit lanes x <= 25500: the high half of x * 5243, shifted 3 more.
inline __m128i DivideBy100(__m128i x) {
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(5243)), 3);
}

// Eight 16-bit pixels: each channel taken down to 16-bit lanes, mixed and put back.
inline __m128i Blend16x8(__m128i s, __m128i d, __m128i p, __m128i q, Channel r, Channel g,
                         Channel b) {
  auto mix = [&](Channel c) {
    __m128i shift = _mm_cvtsi32_si128(static_cast<int>(c.shift));
    __m128i max = _mm_set1_epi16(static_cast<short>(c.max));
    __m128i sc = _mm_and_si128(_mm_srl_epi16(s, shift), max);
    __m128i dc = _mm_and_si128(_mm_srl_epi16(d, shift), max);
    __m128i x = _mm_add_epi16(_mm_mullo_epi16(sc, p), _mm_mullo_epi16(dc, q));
    return _mm_sll_epi16(DivideBy100(x), shift);
  };
  return _mm_or_si128(_mm_or_si128(mix(r), mix(g)), mix(b));
}

// Four 32-bit pixels whose channels are whole bytes: every byte mixed in 16-bit lanes, then the
// bytes outside the channels cleared.
inline __m128i Blend32x4(__m128i s, __m128i d, __m128i p, __m128i q, __m128i channels) {
  __m128i zero = _mm_setzero_si128();
  auto half = [&](__m128i sh, __m128i dh) {
    return DivideBy100(_mm_add_epi16(_mm_mullo_epi16(sh, p), _mm_mullo_epi16(dh, q)));
  };
  __m128i lo = half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
  __m128i hi = half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
  return _mm_and_si128(_mm_packus_epi16(lo, hi), channels);
}
#endif

#if defined(__x86_64__)
// The 32-bit whole-byte kernel eight pixels at a time where the processor has AVX2; gives the
// number of pixels done (a multiple of 8), the rest is left to the caller.
__attribute__((target("avx2"))) int Blend32RowAvx2(uint32_t* d, const uint32_t* s, int n,
                                                   uint32_t percent, bool keyed, uint32_t key,
                                                   uint32_t channel_bits) {
  const __m256i p = _mm256_set1_epi16(static_cast<short>(percent));
  const __m256i q = _mm256_set1_epi16(static_cast<short>(100 - percent));
  const __m256i divisor = _mm256_set1_epi16(5243);
  const __m256i channels = _mm256_set1_epi32(static_cast<int>(channel_bits));
  const __m256i keys = _mm256_set1_epi32(static_cast<int>(key));
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    // The unpacks and the pack work within each 128-bit half, so the pixel order is kept.
    __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(sv, zero), p),
                                  _mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero), q));
    __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(sv, zero), p),
                                  _mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero), q));
    lo = _mm256_srli_epi16(_mm256_mulhi_epu16(lo, divisor), 3);
    hi = _mm256_srli_epi16(_mm256_mulhi_epu16(hi, divisor), 3);
    __m256i out = _mm256_and_si256(_mm256_packus_epi16(lo, hi), channels);
    if (keyed) out = _mm256_blendv_epi8(out, dv, _mm256_cmpeq_epi32(sv, keys));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), out);
  }
  return i;
}

// One channel of sixteen 16-bit pixels mixed, as Blend16x8's mix does for eight. The layout is
// fixed at compile time: a channel at bit 0 needs no shift, one at the top no mask.
template <int kShift, int kMax>
__attribute__((target("avx2"), always_inline)) inline __m256i Take16Avx2(__m256i v) {
  if constexpr (kShift != 0) v = _mm256_srli_epi16(v, kShift);
  if constexpr (kShift + std::bit_width(unsigned{kMax}) < 16)
    v = _mm256_and_si256(v, _mm256_set1_epi16(kMax));
  return v;
}

template <int kShift, int kMax>
__attribute__((target("avx2"), always_inline)) inline __m256i Mix16Avx2(__m256i s, __m256i d,
                                                                         __m256i p, __m256i q) {
  const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(Take16Avx2<kShift, kMax>(s), p),
                                     _mm256_mullo_epi16(Take16Avx2<kShift, kMax>(d), q));
  const __m256i divided = _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(5243)), 3);
  return kShift == 0 ? divided : _mm256_slli_epi16(divided, kShift);
}

// The 16-bit kernel sixteen pixels at a time where the processor has AVX2, for the two 16-bit
// display layouts (R5G6B5: 11, 5, 0; X1R5G5B5: 10, 5, 0); gives the number of pixels done (a
// multiple of 16).
template <int kRedShift, int kGreenMax>
__attribute__((target("avx2"))) int Blend16RowAvx2(uint16_t* d, const uint16_t* s, int n,
                                                   uint32_t percent, bool keyed, uint32_t key) {
  const __m256i p = _mm256_set1_epi16(static_cast<short>(percent));
  const __m256i q = _mm256_set1_epi16(static_cast<short>(100 - percent));
  const __m256i keys = _mm256_set1_epi16(static_cast<short>(key));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    __m256i out = _mm256_or_si256(_mm256_or_si256(Mix16Avx2<kRedShift, 31>(sv, dv, p, q),
                                                  Mix16Avx2<5, kGreenMax>(sv, dv, p, q)),
                                  Mix16Avx2<0, 31>(sv, dv, p, q));
    if (keyed) out = _mm256_blendv_epi8(out, dv, _mm256_cmpeq_epi16(sv, keys));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), out);
  }
  return i;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

template <typename Pixel>
void BlendRowFast(Pixel* d, const Pixel* s, int n, uint32_t percent, bool keyed, uint32_t key,
                  Channel r, Channel g, Channel b) {
  const uint32_t rest = 100 - percent;
  int i = 0;
#if defined(__SSE2__)
  const __m128i p = _mm_set1_epi16(static_cast<short>(percent));
  const __m128i q = _mm_set1_epi16(static_cast<short>(rest));
  constexpr int kLanes = 16 / sizeof(Pixel);
  const bool whole_bytes = sizeof(Pixel) == 4 && r.max == 0xFF && g.max == 0xFF &&
                           b.max == 0xFF && r.shift % 8 == 0 && g.shift % 8 == 0 &&
                           b.shift % 8 == 0;
#if defined(__x86_64__)
  if (sizeof(Pixel) == 4 && whole_bytes && HasAvx2())
    i = Blend32RowAvx2(reinterpret_cast<uint32_t*>(d), reinterpret_cast<const uint32_t*>(s), n,
                       percent, keyed, key,
                       (0xFFu << r.shift) | (0xFFu << g.shift) | (0xFFu << b.shift));
  if (sizeof(Pixel) == 2 && HasAvx2() && g.shift == 5 && b.shift == 0 && b.max == 31 &&
      r.max == 31) {
    auto* d16 = reinterpret_cast<uint16_t*>(d);
    auto* s16 = reinterpret_cast<const uint16_t*>(s);
    if (r.shift == 11 && g.max == 63) i = Blend16RowAvx2<11, 63>(d16, s16, n, percent, keyed, key);
    if (r.shift == 10 && g.max == 31) i = Blend16RowAvx2<10, 31>(d16, s16, n, percent, keyed, key);
  }
#endif
  if (sizeof(Pixel) == 2 || whole_bytes) {
    const __m128i channels = _mm_set1_epi32(
        static_cast<int>((0xFFu << r.shift) | (0xFFu << g.shift) | (0xFFu << b.shift)));
    const __m128i keys = sizeof(Pixel) == 2 ? _mm_set1_epi16(static_cast<short>(key))
                                            : _mm_set1_epi32(static_cast<int>(key));
    for (; i + kLanes <= n; i += kLanes) {
      __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      __m128i out = sizeof(Pixel) == 2 ? Blend16x8(sv, dv, p, q, r, g, b)
                                       : Blend32x4(sv, dv, p, q, channels);
      if (keyed) {
        __m128i skip = sizeof(Pixel) == 2 ? _mm_cmpeq_epi16(sv, keys) : _mm_cmpeq_epi32(sv, keys);
        out = _mm_or_si128(_mm_and_si128(skip, dv), _mm_andnot_si128(skip, out));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
    }
  }
#endif
  for (; i < n; ++i) {
    uint32_t sp = s[i], dp = d[i];
    if (keyed && sp == key) continue;
    d[i] = BlendPixelFast<Pixel>(sp, dp, percent, rest, r, g, b);
  }
}

template <typename Pixel>
void BlendRowsFast(uint8_t* dst_base, LONG dst_pitch, const uint8_t* src_base, LONG src_pitch,
                   const CopyArea& a, uint32_t percent, bool keyed, uint32_t key, const Channel& r,
                   const Channel& g, const Channel& b) {
  for (int row = 0; row < a.height; ++row) {
    const Pixel* s = reinterpret_cast<const Pixel*>(
        src_base + static_cast<ptrdiff_t>(a.sy + row) * src_pitch) + a.sx;
    Pixel* d =
        reinterpret_cast<Pixel*>(dst_base + static_cast<ptrdiff_t>(a.dy + row) * dst_pitch) + a.dx;
    BlendRowFast<Pixel>(d, s, a.width, percent, keyed, static_cast<Pixel>(key), r, g, b);
  }
}

}  // namespace

HRESULT BlendBlitSurface(IDirectDrawSurface7* destination, int x, int y,
                         IDirectDrawSurface7* source, const RECT* source_rect, unsigned percent,
                         unsigned flags) {
  if (!destination || !source || !source_rect) return DDERR_INVALIDPARAMS;
  bool same = destination == source;
  DDSURFACEDESC2 src_desc = DescOf(source);
  DDSURFACEDESC2 dst_desc = same ? src_desc : DescOf(destination);
  DDCOLORKEY key = {0, 0};
  source->GetColorKey(DDCKEY_SRCBLT, &key);
  uint8_t* src = static_cast<uint8_t*>(LockSurface(source));
  if (!src) return DDERR_SURFACELOST;
  uint8_t* dst = src;
  if (!same) {
    dst = static_cast<uint8_t*>(LockSurface(destination));
    if (!dst) {
      source->Unlock(nullptr);
      return DDERR_SURFACELOST;
    }
  }
  CopyArea area = ClipCopyArea(source_rect->left, source_rect->top, x, y,
                               int64_t{source_rect->right} - source_rect->left,
                               int64_t{source_rect->bottom} - source_rect->top, src_desc.dwWidth,
                               src_desc.dwHeight, dst_desc.dwWidth, dst_desc.dwHeight);
  bool keyed = (flags & BLEND_BLIT_COLORKEY) != 0;
  Channel red, green, blue;
  int bits = ScreenPixelFormat.bitsPerPixel;
  bool fast = !same && percent <= 100 && (bits == 16 || bits == 32) &&
              SmallChannel(ScreenPixelFormat.redMask, &red) &&
              SmallChannel(ScreenPixelFormat.greenMask, &green) &&
              SmallChannel(ScreenPixelFormat.blueMask, &blue);
  if (fast && bits == 16) {
    BlendRowsFast<uint16_t>(dst, dst_desc.lPitch, src, src_desc.lPitch, area, percent, keyed,
                            key.dwColorSpaceLowValue, red, green, blue);
  } else if (fast) {
    BlendRowsFast<uint32_t>(dst, dst_desc.lPitch, src, src_desc.lPitch, area, percent, keyed,
                            key.dwColorSpaceLowValue, red, green, blue);
  } else switch (bits) {
    case 16:
      BlendRows<2>(dst, dst_desc.lPitch, src, src_desc.lPitch, area, percent, keyed,
                   key.dwColorSpaceLowValue);
      break;
    case 24:
      BlendRows<3>(dst, dst_desc.lPitch, src, src_desc.lPitch, area, percent, keyed,
                   key.dwColorSpaceLowValue);
      break;
    default:
      BlendRows<4>(dst, dst_desc.lPitch, src, src_desc.lPitch, area, percent, keyed,
                   key.dwColorSpaceLowValue);
      break;
  }
  HRESULT r = source->Unlock(nullptr);
  if (!same) r = destination->Unlock(nullptr);
  return r;
}
