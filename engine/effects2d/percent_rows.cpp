#include "engine/effects2d/percent_rows.h"

#include "engine/effects2d/saturating_rows.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)
// One channel of sixteen pixels at bit kShift: the channel values mixed at bit 0, then the whole
// part of the sum / 128 put back at kShift in one shift ((x >> 7) << k and the shift by the
// difference keep the same bits under the mask).
template <int kShift>
__attribute__((target("avx2"))) inline __m256i MixChannel16(__m256i sv, __m256i dv, __m256i mask,
                                                            __m256i fv, __m256i gv) {
  const __m256i sc = _mm256_srli_epi16(_mm256_and_si256(sv, mask), kShift);
  const __m256i dc = _mm256_srli_epi16(_mm256_and_si256(dv, mask), kShift);
  const __m256i x = _mm256_adds_epu16(_mm256_mullo_epi16(sc, fv), _mm256_mullo_epi16(dc, gv));
  if constexpr (kShift <= 7)
    return _mm256_and_si256(_mm256_srli_epi16(x, 7 - kShift), mask);
  else
    return _mm256_and_si256(_mm256_slli_epi16(x, kShift - 7), mask);
}

// Eight pixels of R5G6B5 (red at 11) or X1R5G5B5 (red at 10) with both weights below 128 and
// fg holding the bytes (f, g) in every word. Red and blue are mixed two bytes at a time, so that
// one multiply-add mixes sixteen fields: the byte unpacks of s with d give each pixel a word of
// its low bytes (blue, mask 0x1F) and one of its high bytes (red masked in place, its low bit at
// 3 or 2: the sum comes out 8 or 4 times as large); the sums shifted down 7 leave blue's whole
// part at bit 0 and red's at its place in the high byte, with remainder bits below it where green
// goes, and the saturating pack puts the bytes back in pixel order (every word is below 256).
// Green is mixed in place as d + (s - d) f / 128: x = (s - d) of the green fields is 32 (gs - gd),
// and the signed multiply-high of x by m, 512 f taken as a signed 16-bit value, is
// floor(x 512 f / 65536) = floor((gs - gd) f / 4) when f < 64, and that less x when f >= 64 (m
// is then 512 f - 65536). Added to d's green, or to s's (d's plus x) when f >= 64, it gives
// floor((gs f + gd g) / 4), whose bits from 5 up are the whole part of the mix / 128 at green's
// place and whose bits below 5 are remainder. A bit select by green's mask merges the two;
// X1R5G5B5's top bit comes out 0.
template <int kRedShift, bool kHalfOrMore>
__attribute__((target("avx2"))) inline __m128i Mix16x8Paired(__m128i s, __m128i d, __m128i fg,
                                                             __m128i m) {
  constexpr bool k565 = kRedShift == 11;
  const __m128i red_blue = _mm_set1_epi32(k565 ? static_cast<int>(0xF8F81F1Fu) : 0x7C7C1F1F);
  const __m128i green_mask = _mm_set1_epi16(static_cast<short>(k565 ? 0x07E0 : 0x03E0));
  const __m128i lo = _mm_maddubs_epi16(_mm_and_si128(_mm_unpacklo_epi8(s, d), red_blue), fg);
  const __m128i hi = _mm_maddubs_epi16(_mm_and_si128(_mm_unpackhi_epi8(s, d), red_blue), fg);
  const __m128i rb = _mm_packus_epi16(_mm_srli_epi16(lo, 7), _mm_srli_epi16(hi, 7));
  const __m128i sg = _mm_and_si128(s, green_mask), dg = _mm_and_si128(d, green_mask);
  const __m128i q = _mm_mulhi_epi16(_mm_sub_epi16(sg, dg), m);
  const __m128i green = _mm_add_epi16(kHalfOrMore ? sg : dg, q);
  return _mm_xor_si128(rb, _mm_and_si128(_mm_xor_si128(rb, green), green_mask));
}

// Sixteen pixels a step, as two halves of 128 bits: on a processor that splits 256-bit
// operations in two, the narrower form has the same operations and takes no more time.
template <int kRedShift, bool kHalfOrMore>
__attribute__((target("avx2"))) int RowPaired16(uint16_t* out, const uint16_t* d, const uint16_t* s,
                                                int n, uint32_t f, uint32_t g) {
  const __m128i fg = _mm_set1_epi16(static_cast<short>(f | g << 8));
  const __m128i m = _mm_set1_epi16(static_cast<short>(static_cast<uint16_t>(512 * f)));
  int i = 0;
  for (; i + 16 <= n; i += 16)
    for (int half = 0; half < 16; half += 8) {
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + half));
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + half));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + half),
                       Mix16x8Paired<kRedShift, kHalfOrMore>(sv, dv, fg, m));
    }
  return i;
}

// The rows of the usual 16-bit layouts, whose masks are known: immediate shifts only.
template <uint16_t kRed, uint16_t kGreen, uint16_t kBlue>
__attribute__((target("avx2"))) int Row16Fixed(uint16_t* out, const uint16_t* d, const uint16_t* s,
                                               int n, uint32_t f, uint32_t g) {
  constexpr int kRedShift = __builtin_ctz(kRed), kGreenShift = __builtin_ctz(kGreen),
                kBlueShift = __builtin_ctz(kBlue);
  const __m256i fv = _mm256_set1_epi16(static_cast<short>(f));
  const __m256i gv = _mm256_set1_epi16(static_cast<short>(g));
  const __m256i red = _mm256_set1_epi16(static_cast<short>(kRed));
  const __m256i green = _mm256_set1_epi16(static_cast<short>(kGreen));
  const __m256i blue = _mm256_set1_epi16(static_cast<short>(kBlue));
  if (f != 0 && g != 0)
    return f >= 64 ? RowPaired16<kRedShift, true>(out, d, s, n, f, g)
                   : RowPaired16<kRedShift, false>(out, d, s, n, f, g);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i mixed =
        _mm256_or_si256(_mm256_or_si256(MixChannel16<kRedShift>(sv, dv, red, fv, gv),
                                        MixChannel16<kGreenShift>(sv, dv, green, fv, gv)),
                        MixChannel16<kBlueShift>(sv, dv, blue, fv, gv));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), mixed);
  }
  return i;
}

__attribute__((target("avx2"))) int Row16Any(uint16_t* out, const uint16_t* d, const uint16_t* s,
                                             int n, const PercentLanes16& lanes, uint32_t f,
                                             uint32_t g) {
  const __m256i fv = _mm256_set1_epi16(static_cast<short>(f));
  const __m256i gv = _mm256_set1_epi16(static_cast<short>(g));
  __m256i mask[3];
  __m128i shift[3];
  for (int c = 0; c < 3; ++c) {
    mask[c] = _mm256_set1_epi16(static_cast<short>(lanes.masks[c]));
    shift[c] = _mm_cvtsi32_si128(lanes.shifts[c]);
  }
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    __m256i mixed = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c) {
      const __m256i sc = _mm256_srl_epi16(_mm256_and_si256(sv, mask[c]), shift[c]);
      const __m256i dc = _mm256_srl_epi16(_mm256_and_si256(dv, mask[c]), shift[c]);
      __m256i x = _mm256_adds_epu16(_mm256_mullo_epi16(sc, fv), _mm256_mullo_epi16(dc, gv));
      x = _mm256_sll_epi16(_mm256_srli_epi16(x, 7), shift[c]);
      mixed = _mm256_or_si256(mixed, _mm256_and_si256(x, mask[c]));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), mixed);
  }
  return i;
}

// 32 bytes: each widened to 16 bits, s f + d g (at most 255 x 128, no carry out of the lane),
// shifted right 7 and packed back.
__attribute__((target("avx2"))) inline __m256i MixBytes(__m256i sv, __m256i dv, __m256i fv,
                                                        __m256i gv) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(sv, zero), fv),
                                      _mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero), gv));
  const __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(sv, zero), fv),
                                      _mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero), gv));
  return _mm256_packus_epi16(_mm256_srli_epi16(lo, 7), _mm256_srli_epi16(hi, 7));
}

// The same with both weights below 128: source and destination bytes side by side in 16-bit
// lanes, multiplied by f and g and summed in one step (at most 255 x 128, exact).
__attribute__((target("avx2"))) inline __m256i MixBytesPaired(__m256i sv, __m256i dv, __m256i fg) {
  const __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(sv, dv), fg);
  const __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(sv, dv), fg);
  return _mm256_packus_epi16(_mm256_srli_epi16(lo, 7), _mm256_srli_epi16(hi, 7));
}

struct PairedBytes {
  __m256i fg;
  __attribute__((target("avx2"))) __m256i operator()(__m256i sv, __m256i dv) const {
    return MixBytesPaired(sv, dv, fg);
  }
};

struct WidenedBytes {
  __m256i fv, gv;
  __attribute__((target("avx2"))) __m256i operator()(__m256i sv, __m256i dv) const {
    return MixBytes(sv, dv, fv, gv);
  }
};

// Whole pixels a step: 8 of 4 bytes in one vector, 32 of 3 bytes in three.
template <typename Mix>
__attribute__((target("avx2"))) inline int BytesBy(uint8_t* d, const uint8_t* s, int n, int bytes,
                                                   __m256i kept, Mix mix) {
  const int step = bytes == 4 ? 8 : 32;
  const int vectors = bytes == 4 ? 1 : 3;
  int i = 0;
  for (; i + step <= n; i += step, s += step * bytes, d += step * bytes) {
    for (int v = 0; v < vectors; ++v) {
      const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32 * v));
      const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 32 * v));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32 * v),
                          _mm256_and_si256(mix(sv, dv), kept));
    }
  }
  return i;
}

__attribute__((target("avx2"))) int Bytes(uint8_t* d, const uint8_t* s, int n, int bytes,
                                          uint32_t keep, uint32_t f, uint32_t g) {
  const __m256i kept = _mm256_set1_epi32(static_cast<int>(keep));
  if (f != 0 && g != 0)
    return BytesBy(d, s, n, bytes, kept,
                   PairedBytes{_mm256_set1_epi16(static_cast<short>(f | g << 8))});
  return BytesBy(d, s, n, bytes, kept,
                 WidenedBytes{_mm256_set1_epi16(static_cast<short>(f)),
                              _mm256_set1_epi16(static_cast<short>(g))});
}
#endif

}  // namespace

int PercentRow16Avx2(uint16_t* d, const uint16_t* s, int n, const PercentLanes16& lanes, uint32_t f,
                     uint32_t g) {
  return PercentRow16Avx2From(d, d, s, n, lanes, f, g);
}

int PercentRow16Avx2From(uint16_t* out, const uint16_t* d, const uint16_t* s, int n,
                         const PercentLanes16& lanes, uint32_t f, uint32_t g) {
#if defined(__x86_64__)
  if (!EffectsUseAvx2()) return 0;
  const uint16_t* m = lanes.masks;
  if (m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F)
    return Row16Fixed<0xF800, 0x07E0, 0x001F>(out, d, s, n, f, g);
  if (m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F)
    return Row16Fixed<0x7C00, 0x03E0, 0x001F>(out, d, s, n, f, g);
  return Row16Any(out, d, s, n, lanes, f, g);
#else
  (void)out, (void)d, (void)s, (void)n, (void)lanes, (void)f, (void)g;
#endif
  return 0;
}

int PercentBytesAvx2(uint8_t* d, const uint8_t* s, int n, int bytes, uint32_t keep, uint32_t f,
                     uint32_t g) {
#if defined(__x86_64__)
  if (EffectsUseAvx2() && (bytes == 3 || bytes == 4)) return Bytes(d, s, n, bytes, keep, f, g);
#else
  (void)d, (void)s, (void)n, (void)bytes, (void)keep, (void)f, (void)g;
#endif
  return 0;
}
