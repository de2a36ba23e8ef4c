#include "engine/platform/blend_rows.h"

#include <bit>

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

// One field of sixteen 16-bit pixels as a signed difference in exact arithmetic. With
// p + q = 100, s * p + d * q = d * 100 + (s - d) * p, so a field's result is
// d + floor((s - d) * p / 100): one multiply per field instead of three. The field is moved so its
// top bit sits at bit 14 (t = s - d times 2^a, a = 15 - bits, |t| * 2^a below 2^15), and
// vpmulhrsw by w = round(p * 2^14 / 100) gives round(t * 2^a * w / 2^15), which is
// t * p / 100 * 2^(a - 1) within 0.5 (the rounding) plus under 0.5 (w's rounding: |t| * 2^(a-16)).
// t * p / 100 is a whole number or at least 1/100 from one, and 2^(a - 1) / 100 > 2.5, so the
// arithmetic shift by a - 1 floors it exactly for every percent and every pair of values.
// Vector shifts have one port on processors that split 256-bit operations, so the kernel keeps
// them few: fields are masked and subtracted in place and the difference moved once; the top
// field, whose difference does not fit a signed lane in place, is halved by vpavgw instead:
// avg(s & M, ~d & M) = (s_f - d_f) * 2^(shift - 1) + M / 2 exactly, M / 2 being a whole number.
template <int kShift, int kBits>
__attribute__((target("avx2"), always_inline)) inline __m256i Difference16Avx2(__m256i s,
                                                                               __m256i d) {
  constexpr int kUp = 15 - (kShift + kBits);  // bits to move t * 2^kShift up to t * 2^a
  const __m256i mask = _mm256_set1_epi16(static_cast<short>(((1 << kBits) - 1) << kShift));
  if constexpr (kUp < 0) {
    static_assert(kUp == -1);
    const __m256i half = _mm256_avg_epu16(_mm256_and_si256(s, mask), _mm256_andnot_si256(d, mask));
    return _mm256_sub_epi16(
        half, _mm256_set1_epi16(static_cast<short>(((1 << kBits) - 1) << (kShift - 1))));
  } else {
    const __m256i t = _mm256_sub_epi16(_mm256_and_si256(s, mask), _mm256_and_si256(d, mask));
    return kUp == 0 ? t : _mm256_slli_epi16(t, kUp);
  }
}

// The field's signed change, d's field + change being the result, placed at the field (modulo
// 2^16: added to d the borrows and carries cancel, as the result fits the field).
template <int kShift, int kBits>
__attribute__((target("avx2"), always_inline)) inline __m256i Change16Avx2(__m256i s, __m256i d,
                                                                           __m256i w) {
  constexpr int kDown = 14 - kBits;  // a - 1
  __m256i placed = _mm256_mulhrs_epi16(Difference16Avx2<kShift, kBits>(s, d), w);
  if constexpr (kShift >= kDown) {
    // A left move of 1 or 2 by additions, which every vector port runs.
    static_assert(kShift - kDown <= 2);
    for (int k = 0; k < kShift - kDown; ++k) placed = _mm256_add_epi16(placed, placed);
  } else {
    placed = _mm256_srai_epi16(placed, kDown - kShift);
  }
  // The bits below the field hold the fraction dropped by the floor.
  if constexpr (kShift != 0)
    placed = _mm256_and_si256(placed, _mm256_set1_epi16(static_cast<short>(0xFFFF << kShift)));
  return placed;
}

// Sixteen pixels of R5G6B5 (red at 11, green 63) or X1R5G5B5 (red at 10, green 31) mixed; the
// unused top bit of X1R5G5B5 comes out 0.
template <int kRedShift, int kGreenMax>
__attribute__((target("avx2"), always_inline)) inline __m256i Blend16x16Avx2(__m256i s, __m256i d,
                                                                             __m256i w) {
  constexpr int kGreenBits = std::bit_width(unsigned{kGreenMax});
  __m256i base = d;
  if constexpr (kRedShift + 5 < 16)
    base = _mm256_and_si256(d, _mm256_set1_epi16(static_cast<short>((1 << (kRedShift + 5)) - 1)));
  const __m256i red = Change16Avx2<kRedShift, 5>(s, d, w);
  const __m256i green = Change16Avx2<5, kGreenBits>(s, d, w);
  const __m256i blue = Change16Avx2<0, 5>(s, d, w);
  return _mm256_add_epi16(_mm256_add_epi16(base, red), _mm256_add_epi16(green, blue));
}

// Sixteen pixels from at mixed in place.
template <int kRedShift, int kGreenMax>
__attribute__((target("avx2"), always_inline)) inline void Blend16StepAvx2(
    uint16_t* d, const uint16_t* s, int at, __m256i w, bool keyed, __m256i keys) {
  const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + at));
  const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + at));
  __m256i out = Blend16x16Avx2<kRedShift, kGreenMax>(sv, dv, w);
  if (keyed) out = _mm256_blendv_epi8(out, dv, _mm256_cmpeq_epi16(sv, keys));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + at), out);
}

// The 16-bit kernel where the processor has AVX2, 32 pixels a loop then 16; gives the number of
// pixels done (a multiple of 16).
template <int kRedShift, int kGreenMax>
__attribute__((target("avx2"))) int Blend16RowAvx2(uint16_t* d, const uint16_t* s, int n,
                                                   uint32_t percent, bool keyed, uint32_t key) {
  const __m256i w = _mm256_set1_epi16(static_cast<short>((percent * 16384u + 50u) / 100u));
  const __m256i keys = _mm256_set1_epi16(static_cast<short>(key));
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    Blend16StepAvx2<kRedShift, kGreenMax>(d, s, i, w, keyed, keys);
    Blend16StepAvx2<kRedShift, kGreenMax>(d, s, i + 16, w, keyed, keys);
  }
  for (; i + 16 <= n; i += 16) Blend16StepAvx2<kRedShift, kGreenMax>(d, s, i, w, keyed, keys);
  return i;
}

#define KOVA_AVX512 __attribute__((target("avx512bw"), always_inline)) inline

// One channel of 32 pixels, taken down to its value as Take16Avx2 does.
template <int kShift, int kMax>
KOVA_AVX512 __m512i Take16Avx512(__m512i v) {
  if constexpr (kShift != 0) v = _mm512_srli_epi16(v, kShift);
  if constexpr (kShift + std::bit_width(unsigned{kMax}) < 16)
    v = _mm512_and_si512(v, _mm512_set1_epi16(kMax));
  return v;
}

// The channel mixed and divided by 100 but not yet shifted down: x * 5243 >> 16, which is the
// quotient times 8 plus a remainder of 0 to 7 (the last 3 bits of the exact multiply).
template <int kShift, int kMax>
KOVA_AVX512 __m512i Mix16Avx512(__m512i s, __m512i d, __m512i p, __m512i q) {
  const __m512i x = _mm512_add_epi16(_mm512_mullo_epi16(Take16Avx512<kShift, kMax>(s), p),
                                     _mm512_mullo_epi16(Take16Avx512<kShift, kMax>(d), q));
  return _mm512_mulhi_epu16(x, _mm512_set1_epi16(5243));
}

// 32 pixels of a 16-bit layout mixed. Red and green, still times 8, are shifted to 3 bits above
// their place and the remainder bits are dropped as the three channels are merged by bit
// selects (ternary logic 0xE4: the first operand where the third has a 1, else the second).
template <int kRedShift, int kGreenMax>
KOVA_AVX512 __m512i Blend16x32Avx512(__m512i sv, __m512i dv, __m512i p, __m512i q) {
  constexpr auto kRedMask = static_cast<short>(31 << kRedShift);
  constexpr short kBlueMask = 31;
  const __m512i red = _mm512_slli_epi16(Mix16Avx512<kRedShift, 31>(sv, dv, p, q), kRedShift - 3);
  const __m512i green = _mm512_slli_epi16(Mix16Avx512<5, kGreenMax>(sv, dv, p, q), 2);
  const __m512i blue = _mm512_srli_epi16(Mix16Avx512<0, 31>(sv, dv, p, q), 3);
  // green is below 1 << kRedShift, so the bits it gives above red's field (X1R5G5B5's top) are 0.
  const __m512i red_green =
      _mm512_ternarylogic_epi32(red, green, _mm512_set1_epi16(kRedMask), 0xE4);
  return _mm512_ternarylogic_epi32(blue, red_green, _mm512_set1_epi16(kBlueMask), 0xE4);
}

// The 16-bit kernel 32 pixels at a time where the processor has AVX-512 (byte and word
// lanes), the last few by masked loads and stores: a row of any width is done whole.
template <int kRedShift, int kGreenMax>
__attribute__((target("avx512bw"))) int Blend16RowAvx512(uint16_t* d, const uint16_t* s, int n,
                                                         uint32_t percent, bool keyed,
                                                         uint32_t key) {
  const __m512i p = _mm512_set1_epi16(static_cast<short>(percent));
  const __m512i q = _mm512_set1_epi16(static_cast<short>(100 - percent));
  const __m512i keys = _mm512_set1_epi16(static_cast<short>(key));
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m512i sv = _mm512_loadu_si512(s + i);
    const __m512i dv = _mm512_loadu_si512(d + i);
    const __m512i out = Blend16x32Avx512<kRedShift, kGreenMax>(sv, dv, p, q);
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
    _mm512_mask_storeu_epi16(d + i, written, Blend16x32Avx512<kRedShift, kGreenMax>(sv, dv, p, q));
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
#if defined(__x86_64__)
  const int layout = FixedLayout16(l);
  if (g_kernels == KernelSet::kAvx512 && layout == 565)
    i = Blend16RowAvx512<11, 63>(d, s, n, percent, keyed, key);
  else if (g_kernels == KernelSet::kAvx512 && layout == 555)
    i = Blend16RowAvx512<10, 31>(d, s, n, percent, keyed, key);
  else if (g_kernels >= KernelSet::kAvx2 && layout == 565)
    i = Blend16RowAvx2<11, 63>(d, s, n, percent, keyed, key);
  else if (g_kernels >= KernelSet::kAvx2 && layout == 555)
    i = Blend16RowAvx2<10, 31>(d, s, n, percent, keyed, key);
#endif
#if defined(__SSE2__)
  if (g_kernels >= KernelSet::kSse2) i = BlendRowSse2<uint16_t>(d, s, i, n, percent, keyed, key, l);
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
