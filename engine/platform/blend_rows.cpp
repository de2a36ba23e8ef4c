#include "engine/platform/blend_rows.h"

#include <bit>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Asked while static objects are made: the host reads the processor and its setting first.
KernelSet g_kernels = CpuKernelSet();

// One pixel: each channel taken down to its value, mixed, divided by 100 through the exact
// multiply and put back.
template <typename Pixel>
inline Pixel BlendPixel(uint32_t sp, uint32_t dp, uint32_t percent, uint32_t rest,
                        const BlendLayout& l) {
  auto mix = [&](BlendChannel c) {
    uint32_t x = ((sp >> c.shift) & c.max) * percent + ((dp >> c.shift) & c.max) * rest;
    return ((x * 5243u) >> 19) << c.shift;
  };
  return static_cast<Pixel>(mix(l.red) | mix(l.green) | mix(l.blue));
}

#if defined(__SSE2__)
// x / 100 for 16-bit lanes x <= 25500: the high half of x * 5243, shifted 3 more.
inline __m128i DivideBy100(__m128i x) {
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(5243)), 3);
}

// Eight 16-bit pixels: each channel taken down to 16-bit lanes, mixed and put back.
inline __m128i Blend16x8(__m128i s, __m128i d, __m128i p, __m128i q, const BlendLayout& l) {
  auto mix = [&](BlendChannel c) {
    __m128i shift = _mm_cvtsi32_si128(static_cast<int>(c.shift));
    __m128i max = _mm_set1_epi16(static_cast<short>(c.max));
    __m128i sc = _mm_and_si128(_mm_srl_epi16(s, shift), max);
    __m128i dc = _mm_and_si128(_mm_srl_epi16(d, shift), max);
    __m128i x = _mm_add_epi16(_mm_mullo_epi16(sc, p), _mm_mullo_epi16(dc, q));
    return _mm_sll_epi16(DivideBy100(x), shift);
  };
  return _mm_or_si128(_mm_or_si128(mix(l.red), mix(l.green)), mix(l.blue));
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

// The SSE2 rows from pixel i on; gives the number of pixels done.
template <typename Pixel>
int BlendRowSse2(Pixel* d, const Pixel* s, int i, int n, uint32_t percent, bool keyed, uint32_t key,
                 const BlendLayout& l) {
  constexpr int kLanes = 16 / sizeof(Pixel);
  const __m128i p = _mm_set1_epi16(static_cast<short>(percent));
  const __m128i q = _mm_set1_epi16(static_cast<short>(100 - percent));
  const __m128i channels = _mm_set1_epi32(static_cast<int>(
      (0xFFu << l.red.shift) | (0xFFu << l.green.shift) | (0xFFu << l.blue.shift)));
  const __m128i keys = sizeof(Pixel) == 2 ? _mm_set1_epi16(static_cast<short>(key))
                                          : _mm_set1_epi32(static_cast<int>(key));
  for (; i + kLanes <= n; i += kLanes) {
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i out =
        sizeof(Pixel) == 2 ? Blend16x8(sv, dv, p, q, l) : Blend32x4(sv, dv, p, q, channels);
    if (keyed) {
      __m128i skip = sizeof(Pixel) == 2 ? _mm_cmpeq_epi16(sv, keys) : _mm_cmpeq_epi32(sv, keys);
      out = _mm_or_si128(_mm_and_si128(skip, dv), _mm_andnot_si128(skip, out));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
  }
  return i;
}
#endif

#if defined(__SSE2__)
// The percents that are halvings: floor((s + d) / 2) of a field is (s & d) plus (s ^ d) without
// the field's lowest bit shifted down 1, which never carries out of the field, so one vector op
// does every field of a pixel at once; 25 percent, floor((s + 3d) / 4), is the halving of that
// with d again (floor((floor(x / 2) + d) / 2) = floor((x + 2d) / 4)), 75 percent the same with s,
// and 0 and 100 take d or s. Bits outside the channels come out 0, as the per-field form leaves
// them; the channels must not overlap.
inline bool HalvingPercent(uint32_t percent) { return percent % 25 == 0; }

template <uint32_t kPercent>
inline __m128i Halves16x8(__m128i s, __m128i d, __m128i channels, __m128i high) {
  auto half = [&](__m128i a, __m128i b) {
    return _mm_add_epi16(_mm_and_si128(a, b),
                         _mm_srli_epi16(_mm_and_si128(_mm_xor_si128(a, b), high), 1));
  };
  __m128i out = kPercent == 0 ? d : s;
  if constexpr (kPercent == 50) out = half(s, d);
  if constexpr (kPercent == 25) out = half(half(s, d), d);
  if constexpr (kPercent == 75) out = half(half(s, d), s);
  return _mm_and_si128(out, channels);
}

// The halving rows from pixel i on, eight pixels at a time; gives the number of pixels done.
template <uint32_t kPercent>
int HalvesRowSse2(uint16_t* d, const uint16_t* s, int i, int n, bool keyed, uint16_t key,
                  uint16_t channels, uint16_t high) {
  const __m128i channel_bits = _mm_set1_epi16(static_cast<short>(channels));
  const __m128i high_bits = _mm_set1_epi16(static_cast<short>(high));
  const __m128i keys = _mm_set1_epi16(static_cast<short>(key));
  for (; i + 8 <= n; i += 8) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i out = Halves16x8<kPercent>(sv, dv, channel_bits, high_bits);
    if (keyed) {
      const __m128i skip = _mm_cmpeq_epi16(sv, keys);
      out = _mm_or_si128(_mm_and_si128(skip, dv), _mm_andnot_si128(skip, out));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
  }
  return i;
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"), always_inline)) inline __m256i HalfAvx2(__m256i a, __m256i b,
                                                                       __m256i high) {
  return _mm256_add_epi16(_mm256_and_si256(a, b),
                          _mm256_srli_epi16(_mm256_and_si256(_mm256_xor_si256(a, b), high), 1));
}

template <uint32_t kPercent>
__attribute__((target("avx2"), always_inline)) inline __m256i Halves16x16Avx2(__m256i s, __m256i d,
                                                                              __m256i channels,
                                                                              __m256i high) {
  __m256i out = kPercent == 0 ? d : s;
  if constexpr (kPercent == 50) out = HalfAvx2(s, d, high);
  if constexpr (kPercent == 25) out = HalfAvx2(HalfAvx2(s, d, high), d, high);
  if constexpr (kPercent == 75) out = HalfAvx2(HalfAvx2(s, d, high), s, high);
  return _mm256_and_si256(out, channels);
}

// The halving rows sixteen pixels at a time where the processor has AVX2; gives the number of
// pixels done (a multiple of 16).
template <uint32_t kPercent>
__attribute__((target("avx2"))) int HalvesRowAvx2(uint16_t* d, const uint16_t* s, int n,
                                                  bool keyed, uint16_t key, uint16_t channels,
                                                  uint16_t high) {
  const __m256i channel_bits = _mm256_set1_epi16(static_cast<short>(channels));
  const __m256i high_bits = _mm256_set1_epi16(static_cast<short>(high));
  const __m256i keys = _mm256_set1_epi16(static_cast<short>(key));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    __m256i out = Halves16x16Avx2<kPercent>(sv, dv, channel_bits, high_bits);
    if (keyed) out = _mm256_blendv_epi8(out, dv, _mm256_cmpeq_epi16(sv, keys));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), out);
  }
  return i;
}
#endif

#if defined(__SSE2__)
// The halving rows of a percent that HalvingPercent takes, AVX2 first where the set has it, then
// SSE2 from where it stopped; gives the number of pixels done.
int HalvesRow(uint16_t* d, const uint16_t* s, int n, uint32_t percent, bool keyed, uint16_t key,
              uint16_t channels, uint16_t high) {
  auto run = [&](auto p) {
    constexpr uint32_t kPercent = decltype(p)::value;
    int i = 0;
#if defined(__x86_64__)
    if (g_kernels >= KernelSet::kAvx2)
      i = HalvesRowAvx2<kPercent>(d, s, n, keyed, key, channels, high);
#endif
    return HalvesRowSse2<kPercent>(d, s, i, n, keyed, key, channels, high);
  };
  switch (percent) {
    case 0:
      return run(std::integral_constant<uint32_t, 0>{});
    case 25:
      return run(std::integral_constant<uint32_t, 25>{});
    case 50:
      return run(std::integral_constant<uint32_t, 50>{});
    case 75:
      return run(std::integral_constant<uint32_t, 75>{});
    default:
      return run(std::integral_constant<uint32_t, 100>{});
  }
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

// The 16-bit kernels mix whole bytes of the two pixels at once: vpmaddubsw multiplies unsigned
// bytes by signed ones and adds each pair, so a word holding a source byte and the destination
// byte of the same field gives that field's s * p + d * (100 - p) from the weight bytes
// (p, 100 - p) in one step, and vpmulhuw by 5243 divides it by 100. For a numerator N below
// 6400 times 2^k (k = 0, 2 or 3, N * 2^k below 2^15), N * 2^k * 5243 >> 16 is floor(N / 100)
// times 2^(k + 3) plus under 2^(k + 3): the exact quotient with a few bits of remainder below it.
//
// The byte unpacks of s with d give each pixel a word of its low bytes and one of its high
// bytes, and the saturating pack puts a word per byte back in pixel order. Blue sits in the low
// byte (mask 0x1F: k = 0, the quotient shifted down 3) and red in the high one with its low bit
// at 3 (565) or 2 (555): masked in place, k is 3 or 2 and the same shift down 3 leaves it at that
// bit with at most 3 remainder bits below, where green goes. Green crosses the bytes, so it is
// lifted in pixel words: its bits to 2..7 of the low byte from s >> 3 and of the high byte from
// d << 5 (k = 2), and its quotient comes out at bit 5, its place, above 5 remainder bits where
// blue is. A bit select by green's mask merges the two; X1R5G5B5's top bit comes out 0.

// One vector of field pairs mixed: the quotients times 2^(k + 3), remainder bits below.
__attribute__((target("avx2"), always_inline)) inline __m256i MixPairsAvx2(__m256i pairs,
                                                                           __m256i weights) {
  return _mm256_mulhi_epu16(_mm256_maddubs_epi16(pairs, weights), _mm256_set1_epi16(5243));
}

template <int kRedShift>
struct Layout16Masks {
  static constexpr bool k565 = kRedShift == 11;
  // Per pixel word pair of the unpacks: low bytes (blue), high bytes (red).
  static constexpr int kRedBlue = k565 ? static_cast<int>(0xF8F81F1Fu) : 0x7C7C1F1F;
  static constexpr short kGreenBytes = k565 ? static_cast<short>(0xFCFC) : 0x7C7C;
  static constexpr short kGreen = k565 ? 0x07E0 : 0x03E0;
};

// Sixteen pixels of R5G6B5 (red at 11) or X1R5G5B5 (red at 10) mixed; weights holds the bytes
// (p, 100 - p) in every word.
template <int kRedShift>
__attribute__((target("avx2"), always_inline)) inline __m256i Blend16x16Avx2(__m256i s, __m256i d,
                                                                             __m256i weights) {
  using M = Layout16Masks<kRedShift>;
  const __m256i red_blue = _mm256_set1_epi32(M::kRedBlue);
  const __m256i lo = MixPairsAvx2(_mm256_and_si256(_mm256_unpacklo_epi8(s, d), red_blue), weights);
  const __m256i hi = MixPairsAvx2(_mm256_and_si256(_mm256_unpackhi_epi8(s, d), red_blue), weights);
  // Pixels 0-3 and 4-7 of each 128-bit half: the pack keeps them in order.
  const __m256i rb = _mm256_packus_epi16(_mm256_srli_epi16(lo, 3), _mm256_srli_epi16(hi, 3));
  const __m256i green_pairs = _mm256_and_si256(
      _mm256_blendv_epi8(_mm256_srli_epi16(s, 3), _mm256_slli_epi16(d, 5),
                         _mm256_set1_epi16(static_cast<short>(0xFF00))),
      _mm256_set1_epi16(M::kGreenBytes));
  const __m256i green = MixPairsAvx2(green_pairs, weights);
  return _mm256_xor_si256(
      rb, _mm256_and_si256(_mm256_xor_si256(rb, green), _mm256_set1_epi16(M::kGreen)));
}

// Sixteen pixels from at mixed in place.
template <int kRedShift>
__attribute__((target("avx2"), always_inline)) inline void Blend16StepAvx2(
    uint16_t* d, const uint16_t* s, int at, __m256i weights, bool keyed, __m256i keys) {
  const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + at));
  const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + at));
  __m256i out = Blend16x16Avx2<kRedShift>(sv, dv, weights);
  if (keyed) out = _mm256_blendv_epi8(out, dv, _mm256_cmpeq_epi16(sv, keys));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + at), out);
}

// The 16-bit kernel where the processor has AVX2, 32 pixels a loop then 16; gives the number of
// pixels done (a multiple of 16).
template <int kRedShift>
__attribute__((target("avx2"))) int Blend16RowAvx2(uint16_t* d, const uint16_t* s, int n,
                                                   uint32_t percent, bool keyed, uint32_t key) {
  const __m256i weights = _mm256_set1_epi16(static_cast<short>(percent | (100 - percent) << 8));
  const __m256i keys = _mm256_set1_epi16(static_cast<short>(key));
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    Blend16StepAvx2<kRedShift>(d, s, i, weights, keyed, keys);
    Blend16StepAvx2<kRedShift>(d, s, i + 16, weights, keyed, keys);
  }
  for (; i + 16 <= n; i += 16) Blend16StepAvx2<kRedShift>(d, s, i, weights, keyed, keys);
  return i;
}

#define KOVA_AVX512 __attribute__((target("avx512bw"), always_inline)) inline

KOVA_AVX512 __m512i MixPairsAvx512(__m512i pairs, __m512i weights) {
  return _mm512_mulhi_epu16(_mm512_maddubs_epi16(pairs, weights), _mm512_set1_epi16(5243));
}

// 32 pixels of a 16-bit layout mixed as Blend16x16Avx2 does, the byte select and the merge by
// ternary logic (0xE4: the first operand where the third has a 1, else the second).
template <int kRedShift>
KOVA_AVX512 __m512i Blend16x32Avx512(__m512i s, __m512i d, __m512i weights) {
  using M = Layout16Masks<kRedShift>;
  const __m512i red_blue = _mm512_set1_epi32(M::kRedBlue);
  const __m512i lo =
      MixPairsAvx512(_mm512_and_si512(_mm512_unpacklo_epi8(s, d), red_blue), weights);
  const __m512i hi =
      MixPairsAvx512(_mm512_and_si512(_mm512_unpackhi_epi8(s, d), red_blue), weights);
  const __m512i rb = _mm512_packus_epi16(_mm512_srli_epi16(lo, 3), _mm512_srli_epi16(hi, 3));
  const __m512i green_pairs = _mm512_and_si512(
      _mm512_mask_blend_epi8(0xAAAAAAAAAAAAAAAAull, _mm512_srli_epi16(s, 3),
                             _mm512_slli_epi16(d, 5)),
      _mm512_set1_epi16(M::kGreenBytes));
  return _mm512_ternarylogic_epi32(MixPairsAvx512(green_pairs, weights), rb,
                                   _mm512_set1_epi16(M::kGreen), 0xE4);
}

// The 16-bit kernel 32 pixels at a time where the processor has AVX-512 (byte and word
// lanes), the last few by masked loads and stores: a row of any width is done whole.
template <int kRedShift>
__attribute__((target("avx512bw"))) int Blend16RowAvx512(uint16_t* d, const uint16_t* s, int n,
                                                         uint32_t percent, bool keyed,
                                                         uint32_t key) {
  const __m512i weights = _mm512_set1_epi16(static_cast<short>(percent | (100 - percent) << 8));
  const __m512i keys = _mm512_set1_epi16(static_cast<short>(key));
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m512i sv = _mm512_loadu_si512(s + i);
    const __m512i dv = _mm512_loadu_si512(d + i);
    const __m512i out = Blend16x32Avx512<kRedShift>(sv, dv, weights);
    if (keyed)
      _mm512_mask_storeu_epi16(d + i, _mm512_cmpneq_epu16_mask(sv, keys), out);
    else
      _mm512_storeu_si512(d + i, out);
  }
  if (i < n) {  // masked-off lanes are neither read nor written
    const __mmask32 lanes = (1u << (n - i)) - 1;
    const __m512i sv = _mm512_maskz_loadu_epi16(lanes, s + i);
    const __m512i dv = _mm512_maskz_loadu_epi16(lanes, d + i);
    const __mmask32 written = keyed ? _mm512_mask_cmpneq_epu16_mask(lanes, sv, keys) : lanes;
    _mm512_mask_storeu_epi16(d + i, written, Blend16x32Avx512<kRedShift>(sv, dv, weights));
  }
  return n;
}
#undef KOVA_AVX512

// The 16-bit layouts the fixed kernels know: 0 none, 565 or 555.
int FixedLayout16(const BlendLayout& l) {
  if (l.green.shift != 5 || l.blue.shift != 0 || l.blue.max != 31 || l.red.max != 31) return 0;
  if (l.red.shift == 11 && l.green.max == 63) return 565;
  if (l.red.shift == 10 && l.green.max == 31) return 555;
  return 0;
}
#endif

}  // namespace

bool SmallChannel(DWORD mask, BlendChannel* out) {
  if (mask == 0) return false;
  uint32_t shift = static_cast<uint32_t>(std::countr_zero(mask));
  uint32_t max = mask >> shift;
  if (max > 0xFF || (max & (max + 1)) != 0) return false;
  *out = BlendChannel{shift, max};
  return true;
}

void BlendRow16(uint16_t* d, const uint16_t* s, int n, uint32_t percent, bool keyed, uint16_t key,
                const BlendLayout& l) {
  int i = 0;
#if defined(__SSE2__)
  const uint32_t red = l.red.max << l.red.shift, green = l.green.max << l.green.shift,
                 blue = l.blue.max << l.blue.shift;
  const bool apart = (red & green) == 0 && (red & blue) == 0 && (green & blue) == 0;
  const bool halves = g_kernels >= KernelSet::kSse2 && g_kernels != KernelSet::kAvx512 &&
                      HalvingPercent(percent) && apart;
  if (halves) {
    const uint32_t lowest = (1u << l.red.shift) | (1u << l.green.shift) | (1u << l.blue.shift);
    i = HalvesRow(d, s, n, percent, keyed, key, static_cast<uint16_t>(red | green | blue),
                  static_cast<uint16_t>((red | green | blue) & ~lowest));
  }
#else
  const bool halves = false;
#endif
#if defined(__x86_64__)
  const int layout = halves ? 0 : FixedLayout16(l);
  if (g_kernels == KernelSet::kAvx512 && layout == 565)
    i = Blend16RowAvx512<11>(d, s, n, percent, keyed, key);
  else if (g_kernels == KernelSet::kAvx512 && layout == 555)
    i = Blend16RowAvx512<10>(d, s, n, percent, keyed, key);
  else if (g_kernels >= KernelSet::kAvx2 && layout == 565)
    i = Blend16RowAvx2<11>(d, s, n, percent, keyed, key);
  else if (g_kernels >= KernelSet::kAvx2 && layout == 555)
    i = Blend16RowAvx2<10>(d, s, n, percent, keyed, key);
#endif
#if defined(__SSE2__)
  if (g_kernels >= KernelSet::kSse2 && !halves)
    i = BlendRowSse2<uint16_t>(d, s, i, n, percent, keyed, key, l);
#endif
  for (; i < n; ++i)
    if (!keyed || s[i] != key) d[i] = BlendPixel<uint16_t>(s[i], d[i], percent, 100 - percent, l);
}

void BlendRow32(uint32_t* d, const uint32_t* s, int n, uint32_t percent, bool keyed, uint32_t key,
                const BlendLayout& l) {
  int i = 0;
#if defined(__SSE2__)
  const bool whole_bytes = l.red.max == 0xFF && l.green.max == 0xFF && l.blue.max == 0xFF &&
                           l.red.shift % 8 == 0 && l.green.shift % 8 == 0 && l.blue.shift % 8 == 0;
#if defined(__x86_64__)
  if (whole_bytes && g_kernels >= KernelSet::kAvx2)
    i = Blend32RowAvx2(d, s, n, percent, keyed, key,
                       (0xFFu << l.red.shift) | (0xFFu << l.green.shift) | (0xFFu << l.blue.shift));
#endif
  if (whole_bytes && g_kernels >= KernelSet::kSse2)
    i = BlendRowSse2<uint32_t>(d, s, i, n, percent, keyed, key, l);
#endif
  for (; i < n; ++i)
    if (!keyed || s[i] != key) d[i] = BlendPixel<uint32_t>(s[i], d[i], percent, 100 - percent, l);
}

KernelSet BlendKernelsInUse() { return g_kernels; }

bool BlendUseKernels(KernelSet set) {
  if (static_cast<int>(set) > static_cast<int>(CpuBestKernelSet())) return false;
  g_kernels = set;
  return true;
}
