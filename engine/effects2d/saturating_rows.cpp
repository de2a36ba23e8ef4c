#include "engine/effects2d/saturating_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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
int AddRow16(uint16_t* d, const uint16_t* s, int n, const AddRowSetup& setup) {
  const Lanes16 l = Lanes16Of(setup.masks);
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(setup.shift));
  const __m128i key = _mm_set1_epi16(static_cast<short>(setup.key));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i part = _mm_setzero_si128();
    for (const Lane16& c : l.c)
      part = _mm_or_si128(part,
                          _mm_and_si128(_mm_srl_epi16(_mm_and_si128(sv, c.mask), shift), c.mask));
    __m128i out = SaturatedSum16(part, dv, l);
    if (setup.keyed) out = Select(_mm_cmpeq_epi16(sv, key), dv, out);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
  }
  return i;
}

int AddRow32(uint32_t* d, const uint32_t* s, int n, const AddRowSetup& setup) {
  const ChannelMasks& m = setup.masks;
  const __m128i colours = _mm_set1_epi32(static_cast<int>(m.red | m.green | m.blue));
  const __m128i kept = _mm_set1_epi32(static_cast<int>(ShiftedByteMask(m, setup.shift)));
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(setup.shift));
  const __m128i key = _mm_set1_epi32(static_cast<int>(setup.key));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i part = _mm_and_si128(_mm_srl_epi32(sv, shift), kept);
    __m128i out = _mm_adds_epu8(part, _mm_and_si128(dv, colours));
    if (setup.keyed) out = Select(_mm_cmpeq_epi32(sv, key), dv, out);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
  }
  return i;
}

int ShadeRow16(uint16_t* p, int n, const ShadeRowSetup& setup) {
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
  return i;
}

int ShadeRow32(uint32_t* p, int n, const ShadeRowSetup& setup) {
  const __m128i white = _mm_set1_epi32(static_cast<int>(setup.white));
  const __m128i steps =
      _mm_set1_epi32(static_cast<int>(setup.steps[0] | setup.steps[1] | setup.steps[2]));
  const __m128i stay = setup.brighten ? white : _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i v = _mm_and_si128(pv, white);
    const __m128i out = setup.brighten ? _mm_adds_epu8(v, steps) : _mm_subs_epu8(v, steps);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), Select(_mm_cmpeq_epi32(v, stay), pv, out));
  }
  return i;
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
#endif
