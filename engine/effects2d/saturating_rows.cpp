#include "engine/effects2d/saturating_rows.h"

#include <host/kernels.h>

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

bool WholeByte(uint32_t mask) {
  return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
}

#if defined(__SSE2__)
// A 16-bit channel in its lanes: the mask, and the shift that lifts its top bit to bit 15 so
// that the unsigned saturating add stops exactly at the channel's maximum.
struct Lane16 {
  __m128i mask;
  __m128i up;
};

struct Lanes16 {
  Lane16 c[3];
};

Lanes16 Lanes16Of(ChannelMasks m) {
  Lanes16 l;
  const uint32_t masks[3] = {m.red, m.green, m.blue};
  for (int i = 0; i < 3; ++i) {
    int top = 0;
    while (top < 16 && (masks[i] >> top) != 0) ++top;
    l.c[i] = {_mm_set1_epi16(static_cast<short>(masks[i])), _mm_cvtsi32_si128(16 - top)};
  }
  return l;
}

// Per channel min(a + b, maximum) of two pixels' channel values.
inline __m128i SaturatedSum16(__m128i a, __m128i b, const Lanes16& l) {
  __m128i out = _mm_setzero_si128();
  for (const Lane16& c : l.c) {
    const __m128i ac = _mm_sll_epi16(_mm_and_si128(a, c.mask), c.up);
    const __m128i bc = _mm_sll_epi16(_mm_and_si128(b, c.mask), c.up);
    out = _mm_or_si128(out, _mm_and_si128(_mm_srl_epi16(_mm_adds_epu16(ac, bc), c.up), c.mask));
  }
  return out;
}

// keep where skip is all ones, value elsewhere.
inline __m128i Select(__m128i skip, __m128i keep, __m128i value) {
  return _mm_or_si128(_mm_and_si128(skip, keep), _mm_andnot_si128(skip, value));
}

// The colour bytes of a 32-bit pixel that keep their low 8 - shift bits after a shift right.
uint32_t ShiftedByteMask(ChannelMasks m, uint32_t shift) {
  const uint32_t kept = shift >= 8 ? 0 : (0xFFu >> shift) * 0x01010101u;
  return kept & (m.red | m.green | m.blue);
}
#endif

}  // namespace

bool EffectsUseAvx2() {
  static const bool uses = CpuUsesKernels(KernelSet::kAvx2);
  return uses;
}

bool SaturatingRowsFit(int bytes, ChannelMasks m) {
#if defined(__SSE2__)
  if (bytes == 2) return true;
  return bytes == 4 && WholeByte(m.red) && WholeByte(m.green) && WholeByte(m.blue);
#else
  (void)bytes;
  (void)m;
  return false;
#endif
}

#if defined(__SSE2__)
namespace {

// AddRow16's arithmetic sixteen pixels at a time, with channels in place: the source bits that
// stay inside their channel after the shift (kept) moved down at once; then per channel the
// unsigned saturating sum of the two in-place values held at the mask (a sum past 16 bits
// saturates to 0xFFFF, past any mask; one within 16 bits has no bits below the channel, so the
// minimum is the channel's maximum exactly when the sum passes it).
__attribute__((target("avx2"))) int AddRow16Avx2(uint16_t* d, const uint16_t* s, int n,
                                                 const AddRowSetup& setup) {
  const uint32_t masks[3] = {setup.masks.red, setup.masks.green, setup.masks.blue};
  uint32_t kept = 0;
  __m256i mask[3];
  for (int c = 0; c < 3; ++c) {
    if (setup.shift < 16) kept |= ((masks[c] >> setup.shift) & masks[c]) << setup.shift;
    mask[c] = _mm256_set1_epi16(static_cast<short>(masks[c]));
  }
  const __m256i keep = _mm256_set1_epi16(static_cast<short>(kept));
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(setup.shift));
  const __m256i key = _mm256_set1_epi16(static_cast<short>(setup.key));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i part = _mm256_srl_epi16(_mm256_and_si256(sv, keep), shift);
    __m256i out = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c) {
      const __m256i sum =
          _mm256_adds_epu16(_mm256_and_si256(part, mask[c]), _mm256_and_si256(dv, mask[c]));
      out = _mm256_or_si256(out, _mm256_min_epu16(sum, mask[c]));
    }
    if (setup.keyed) out = _mm256_blendv_epi8(out, dv, _mm256_cmpeq_epi16(sv, key));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), out);
  }
  return i;
}

// ShadeRow16's arithmetic sixteen pixels at a time with channels in place, as AddRow16Avx2
// sums them: a step is a whole number of channel units, so an in-place sum passes the mask
// exactly when the channel passes its maximum, and an in-place difference stops at 0 inside
// its channel.
__attribute__((target("avx2"))) int ShadeRow16Avx2(uint16_t* p, int n, const ShadeRowSetup& setup) {
  const uint32_t masks[3] = {setup.masks.red, setup.masks.green, setup.masks.blue};
  const uint32_t steps = setup.steps[0] | setup.steps[1] | setup.steps[2];
  __m256i mask[3], step[3];
  for (int c = 0; c < 3; ++c) {
    mask[c] = _mm256_set1_epi16(static_cast<short>(masks[c]));
    step[c] = _mm256_set1_epi16(static_cast<short>(steps & masks[c]));
  }
  const __m256i white = _mm256_set1_epi16(static_cast<short>(setup.white));
  const __m256i stay = setup.brighten ? white : _mm256_setzero_si256();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i pv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i v = _mm256_and_si256(pv, white);
    __m256i out = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c) {
      const __m256i channel = _mm256_and_si256(v, mask[c]);
      out = _mm256_or_si256(
          out, setup.brighten ? _mm256_min_epu16(_mm256_adds_epu16(channel, step[c]), mask[c])
                              : _mm256_subs_epu16(channel, step[c]));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i),
                        _mm256_blendv_epi8(out, pv, _mm256_cmpeq_epi16(v, stay)));
  }
  return i;
}

__attribute__((target("avx2"))) int AverageRow16Avx2(uint16_t* d, const uint16_t* s, int n,
                                                     uint32_t half, uint32_t key) {
  const __m256i h = _mm256_set1_epi16(static_cast<short>(half));
  const __m256i k = _mm256_set1_epi16(static_cast<short>(key));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i out = _mm256_add_epi16(_mm256_srli_epi16(_mm256_and_si256(sv, h), 1),
                                         _mm256_srli_epi16(_mm256_and_si256(dv, h), 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                        _mm256_blendv_epi8(out, dv, _mm256_cmpeq_epi16(sv, k)));
  }
  return i;
}

}  // namespace

int AverageRow16(uint16_t* d, const uint16_t* s, int n, uint32_t half, uint32_t key) {
  return EffectsUseAvx2() ? AverageRow16Avx2(d, s, n, half, key) : 0;
}

int AddRow16(uint16_t* d, const uint16_t* s, int n, const AddRowSetup& setup) {
  // Sixteen at a time where the set has AVX2, then eight.
  const int i = EffectsUseAvx2() ? AddRow16Avx2(d, s, n, setup) : 0;
  d += i;
  s += i;
  n -= i;
  const Lanes16 l = Lanes16Of(setup.masks);
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(setup.shift));
  const __m128i key = _mm_set1_epi16(static_cast<short>(setup.key));
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + j));
    __m128i part = _mm_setzero_si128();
    for (const Lane16& c : l.c)
      part = _mm_or_si128(part,
                          _mm_and_si128(_mm_srl_epi16(_mm_and_si128(sv, c.mask), shift), c.mask));
    __m128i out = SaturatedSum16(part, dv, l);
    if (setup.keyed) out = Select(_mm_cmpeq_epi16(sv, key), dv, out);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), out);
  }
  return i + j;
}

namespace {

// The constants of the 32-bit lanes' add: the colour bytes, the bytes that keep bits after the
// shift, the shift and the key.
struct AddLanes32 {
  __m128i colours, kept, shift, key;
  bool keyed;

  explicit AddLanes32(const AddRowSetup& setup) {
    const ChannelMasks& m = setup.masks;
    colours = _mm_set1_epi32(static_cast<int>(m.red | m.green | m.blue));
    kept = _mm_set1_epi32(static_cast<int>(ShiftedByteMask(m, setup.shift)));
    shift = _mm_cvtsi32_si128(static_cast<int>(setup.shift));
    key = _mm_set1_epi32(static_cast<int>(setup.key));
    keyed = setup.keyed;
  }
  __m128i operator()(__m128i sv, __m128i dv) const {
    const __m128i part = _mm_and_si128(_mm_srl_epi32(sv, shift), kept);
    const __m128i out = _mm_adds_epu8(part, _mm_and_si128(dv, colours));
    return keyed ? Select(_mm_cmpeq_epi32(sv, key), dv, out) : out;
  }
};

}  // namespace

int AddRow32(uint32_t* d, const uint32_t* s, int n, const AddRowSetup& setup) {
  const AddLanes32 add(setup);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), add(sv, dv));
  }
  return i;
}

int ShadeRow16(uint16_t* p, int n, const ShadeRowSetup& setup) {
  // Sixteen at a time where the set has AVX2, then eight.
  const int done = EffectsUseAvx2() ? ShadeRow16Avx2(p, n, setup) : 0;
  p += done;
  n -= done;
  const Lanes16 l = Lanes16Of(setup.masks);
  const __m128i white = _mm_set1_epi16(static_cast<short>(setup.white));
  const __m128i steps =
      _mm_set1_epi16(static_cast<short>(setup.steps[0] | setup.steps[1] | setup.steps[2]));
  const __m128i stay = setup.brighten ? white : _mm_setzero_si128();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i v = _mm_and_si128(pv, white);
    __m128i out;
    if (setup.brighten) {
      out = SaturatedSum16(v, steps, l);
    } else {
      out = _mm_setzero_si128();
      for (const Lane16& c : l.c)
        out = _mm_or_si128(out,
                           _mm_subs_epu16(_mm_and_si128(v, c.mask), _mm_and_si128(steps, c.mask)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), Select(_mm_cmpeq_epi16(v, stay), pv, out));
  }
  return done + i;
}

namespace {

// The constants of the 32-bit lanes' shade: the colour bytes, the steps a byte, the pixel value
// that stays.
struct ShadeLanes32 {
  __m128i white, steps, stay;
  bool brighten;

  explicit ShadeLanes32(const ShadeRowSetup& setup) {
    white = _mm_set1_epi32(static_cast<int>(setup.white));
    steps = _mm_set1_epi32(static_cast<int>(setup.steps[0] | setup.steps[1] | setup.steps[2]));
    stay = setup.brighten ? white : _mm_setzero_si128();
    brighten = setup.brighten;
  }
  __m128i operator()(__m128i pv) const {
    const __m128i v = _mm_and_si128(pv, white);
    const __m128i out = brighten ? _mm_adds_epu8(v, steps) : _mm_subs_epu8(v, steps);
    return Select(_mm_cmpeq_epi32(v, stay), pv, out);
  }
};

}  // namespace

int ShadeRow32(uint32_t* p, int n, const ShadeRowSetup& setup) {
  const ShadeLanes32 shade(setup);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), shade(pv));
  }
  return i;
}

namespace {

// floor(s / 2) + floor(d / 2) a colour byte of four pixels in 32-bit lanes (the fourth byte
// comes out 0); with keyed, source pixels equal to key leave the destination.
struct AverageLanes32 {
  __m128i half, key;
  bool keyed;

  __m128i operator()(__m128i sv, __m128i dv) const {
    const __m128i out = _mm_add_epi32(_mm_srli_epi32(_mm_and_si128(sv, half), 1),
                                      _mm_srli_epi32(_mm_and_si128(dv, half), 1));
    return keyed ? Select(_mm_cmpeq_epi32(sv, key), dv, out) : out;
  }
};

// 24-bit rows over three-byte groups: four pixels (12 bytes) spread into the low three bytes of
// four 32-bit lanes, worked there by the 32-bit lanes' arithmetic, and gathered back. Exactly 12
// bytes are read and written a step, so nothing past the row's last pixel is touched.
__attribute__((target("avx2"))) inline __m128i Load24x4(const uint8_t* p) {
  int32_t tail;
  std::memcpy(&tail, p + 8, 4);
  const __m128i v = _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), tail, 2);
  return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
}

__attribute__((target("avx2"))) inline void Store24x4(uint8_t* p, __m128i lanes) {
  const __m128i v = _mm_shuffle_epi8(
      lanes, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  const int32_t tail = _mm_extract_epi32(v, 2);
  std::memcpy(p + 8, &tail, 4);
}

template <typename Lanes>
__attribute__((target("avx2"))) int PairRow24(uint8_t* d, const uint8_t* s, int n,
                                              const Lanes& lanes) {
  int i = 0;
  for (; i + 4 <= n; i += 4, s += 12, d += 12) Store24x4(d, lanes(Load24x4(s), Load24x4(d)));
  return i;
}

__attribute__((target("avx2"))) int ShadeRow24Avx2(uint8_t* p, int n, const ShadeLanes32& lanes) {
  int i = 0;
  for (; i + 4 <= n; i += 4, p += 12) Store24x4(p, lanes(Load24x4(p)));
  return i;
}

// min(d + floor(s / 2^shift), 255) a byte: the 16-bit shift moves the next byte's low bits into
// each byte's top, which the mask clears.
__attribute__((target("avx2"))) int AddShiftedBytesAvx2(uint8_t* d, const uint8_t* s, int n,
                                                        uint32_t shift) {
  const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
  const __m256i kept = _mm256_set1_epi8(static_cast<char>(0xFFu >> shift));
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                        _mm256_adds_epu8(dv, _mm256_and_si256(_mm256_srl_epi16(sv, count), kept)));
  }
  return i;
}

}  // namespace

int AddShiftedByteRow(uint8_t* d, const uint8_t* s, int n, uint32_t shift) {
  int i = EffectsUseAvx2() ? AddShiftedBytesAvx2(d, s, n, shift) : 0;
  const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
  const __m128i kept = _mm_set1_epi8(static_cast<char>(0xFFu >> shift));
  for (; i + 16 <= n; i += 16) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                     _mm_adds_epu8(dv, _mm_and_si128(_mm_srl_epi16(sv, count), kept)));
  }
  return i;
}

int AddRow24(uint8_t* d, const uint8_t* s, int n, const AddRowSetup& setup) {
  if (!EffectsUseAvx2()) return 0;
  AddRowSetup lanes = setup;
  lanes.key &= 0xFFFFFFu;
  return PairRow24(d, s, n, AddLanes32(lanes));
}

int ShadeRow24(uint8_t* p, int n, const ShadeRowSetup& setup) {
  if (!EffectsUseAvx2()) return 0;
  return ShadeRow24Avx2(p, n, ShadeLanes32(setup));
}

int AverageRow24(uint8_t* d, const uint8_t* s, int n, bool keyed, uint32_t key) {
  if (!EffectsUseAvx2()) return 0;
  const AverageLanes32 lanes = {_mm_set1_epi32(0xFEFEFE),
                                _mm_set1_epi32(static_cast<int>(key & 0xFFFFFFu)), keyed};
  return PairRow24(d, s, n, lanes);
}
#else
int AddRow16(uint16_t*, const uint16_t*, int, const AddRowSetup&) {
  return 0;
}
int AddRow32(uint32_t*, const uint32_t*, int, const AddRowSetup&) {
  return 0;
}
int ShadeRow16(uint16_t*, int, const ShadeRowSetup&) {
  return 0;
}
int ShadeRow32(uint32_t*, int, const ShadeRowSetup&) {
  return 0;
}
int AverageRow16(uint16_t*, const uint16_t*, int, uint32_t, uint32_t) {
  return 0;
}
int AddRow24(uint8_t*, const uint8_t*, int, const AddRowSetup&) {
  return 0;
}
int AddShiftedByteRow(uint8_t*, const uint8_t*, int, uint32_t) {
  return 0;
}
int ShadeRow24(uint8_t*, int, const ShadeRowSetup&) {
  return 0;
}
int AverageRow24(uint8_t*, const uint8_t*, int, bool, uint32_t) {
  return 0;
}
#endif
