#include "raster/sprite_kernels.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "core/cpu_features.h"
#include "raster/general_kernels.h"
#include "raster/pixels16_avx2.h"
#include "raster/vector_ops.h"

// The vector kernels of the sprite's case: a flat-depth test, the vertical pass of bilinear
// filtering over a row of texels, and one fused pass that filters horizontally, modulates by a
// constant diffuse colour, blends by the result's alpha and writes the target. They are written
// once on the compiler's vector types and compiled twice, for SSE2 (every x86-64 processor) and
// for AVX2, picked at run time. Their roundings are those of Mul255 and Lerp32, so that they
// equal the general path bit for bit; the scalar tails use those two directly.

namespace raster_internal {

// The depth test of a span whose depth is q at every pixel: mask[i] = pass, q written where
// it passes (blocks where that changes nothing are not stored). Returns the passing count.
template <typename Z, uint32_t kFunc>
KOVA_INLINE int DepthFlatLoop(Z* z, int n, uint32_t q, bool write, uint32_t key_mask,
                              uint8_t* mask) {
  const U32x8 qv = U32x8{} + q;
  int covered = 0;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    U32x8 old;
    if constexpr (sizeof(Z) == 4)
      old = LoadV<U32x8>(z + i);
    else
      old = __builtin_convertvector(LoadV<U16x8>(z + i), U32x8);
    const U32x8 pass = CompareV<kFunc>(qv, old & key_mask);
    const unsigned bits = LaneBits(pass);
    const uint64_t bytes = bits == 0xFF ? 0x0101010101010101ull : BitsToBytes(bits);
    std::memcpy(mask + i, &bytes, 8);
    covered += __builtin_popcount(bits);
    if (write && (bits & LaneBits((U32x8)(old != qv)))) {
      const U32x8 next = (qv & pass) | (old & ~pass);
      if constexpr (sizeof(Z) == 4)
        StoreV(next, z + i);
      else
        StoreV(__builtin_convertvector(next, U16x8), z + i);
    }
  }
  for (; i < n; ++i) {
    const bool pass = Compare(kFunc, q, z[i] & key_mask);
    mask[i] = pass;
    covered += pass;
    if (pass && write) z[i] = static_cast<Z>(q);
  }
  return covered;
}

template <typename Z>
KOVA_INLINE int DepthFlatFuncs(Z* z, int n, uint32_t q, uint32_t func, bool write,
                               uint32_t key_mask, uint8_t* mask) {
  switch (func) {
    case 1: return DepthFlatLoop<Z, 1>(z, n, q, write, key_mask, mask);
    case 2: return DepthFlatLoop<Z, 2>(z, n, q, write, key_mask, mask);
    case 3: return DepthFlatLoop<Z, 3>(z, n, q, write, key_mask, mask);
    case 4: return DepthFlatLoop<Z, 4>(z, n, q, write, key_mask, mask);
    case 5: return DepthFlatLoop<Z, 5>(z, n, q, write, key_mask, mask);
    case 6: return DepthFlatLoop<Z, 6>(z, n, q, write, key_mask, mask);
    case 7: return DepthFlatLoop<Z, 7>(z, n, q, write, key_mask, mask);
    default: return DepthFlatLoop<Z, 8>(z, n, q, write, key_mask, mask);
  }
}

KOVA_INLINE int DepthFlatBody(PixelFormat format, uint8_t* zrow, int n, uint32_t q, uint32_t func,
                              bool write, uint8_t* mask) {
  if (format == PixelFormat::kD16)
    return DepthFlatFuncs(reinterpret_cast<uint16_t*>(zrow), n, q, func, write, 0xFFFFu, mask);
  const uint32_t key_mask = format == PixelFormat::kD24X8 ? 0xFFFFFFu : 0xFFFFFFFFu;
  return DepthFlatFuncs(reinterpret_cast<uint32_t*>(zrow), n, q, func, write, key_mask, mask);
}

// out[k] = Lerp32(row0[k], row1[k], fy) over count texels read in format F.
template <typename Isa, PixelFormat F>
KOVA_INLINE void TexelRowsLoop(const uint8_t* r0, const uint8_t* r1, int count, int fy,
                               uint32_t* out) {
  constexpr int bpp = kBytes<F>;
  const U16x16 f = Splat16(static_cast<uint32_t>(fy));
  int k = 0;
  if constexpr (std::is_same_v<Isa, Avx2> && kHasLanes16Avx2<F>) {  // straight to lanes
    for (; k + 4 <= count; k += 4) {
      __m256i a, b;
      Widen16Avx2<F>(r0 + k * bpp, &a);
      Widen16Avx2<F>(r1 + k * bpp, &b);
      StoreV(Narrow(LerpV((U16x16)a, (U16x16)b, f)), out + k);
    }
  } else if constexpr (std::is_same_v<Isa, Avx2>) {  // eight texels a row converted at once
    for (; k + 8 <= count; k += 8) {
      const U32x8 a = LoadArgbV<F, U32x8>(r0 + k * bpp), b = LoadArgbV<F, U32x8>(r1 + k * bpp);
      const U32x4 a0 = __builtin_shufflevector(a, a, 0, 1, 2, 3);
      const U32x4 a1 = __builtin_shufflevector(a, a, 4, 5, 6, 7);
      const U32x4 b0 = __builtin_shufflevector(b, b, 0, 1, 2, 3);
      const U32x4 b1 = __builtin_shufflevector(b, b, 4, 5, 6, 7);
      StoreV(Narrow(LerpV(Widen<Isa>(a0), Widen<Isa>(b0), f)), out + k);
      StoreV(Narrow(LerpV(Widen<Isa>(a1), Widen<Isa>(b1), f)), out + k + 4);
    }
  }
  for (; k + 4 <= count; k += 4) {
    const U16x16 a = Widen<Isa>(LoadArgb4<F>(r0 + k * bpp));
    const U16x16 b = Widen<Isa>(LoadArgb4<F>(r1 + k * bpp));
    StoreV(Narrow(LerpV(a, b, f)), out + k);
  }
  for (; k < count; ++k)
    out[k] = Lerp32(ReadArgb<F>(r0 + k * bpp), ReadArgb<F>(r1 + k * bpp),
                    static_cast<uint32_t>(fy));
}

template <typename Isa>
KOVA_INLINE void TexelRowsBody(PixelFormat format, const uint8_t* r0, const uint8_t* r1,
                               int count, int fy, uint32_t* out) {
  switch (format) {
    case PixelFormat::kA8R8G8B8: return TexelRowsLoop<Isa, PixelFormat::kA8R8G8B8>(r0, r1, count, fy, out);
    case PixelFormat::kR5G6B5: return TexelRowsLoop<Isa, PixelFormat::kR5G6B5>(r0, r1, count, fy, out);
    case PixelFormat::kX1R5G5B5: return TexelRowsLoop<Isa, PixelFormat::kX1R5G5B5>(r0, r1, count, fy, out);
    case PixelFormat::kA1R5G5B5: return TexelRowsLoop<Isa, PixelFormat::kA1R5G5B5>(r0, r1, count, fy, out);
    case PixelFormat::kA4R4G4B4: return TexelRowsLoop<Isa, PixelFormat::kA4R4G4B4>(r0, r1, count, fy, out);
    case PixelFormat::kR8G8B8: return TexelRowsLoop<Isa, PixelFormat::kR8G8B8>(r0, r1, count, fy, out);
    default: return TexelRowsLoop<Isa, PixelFormat::kX8R8G8B8>(r0, r1, count, fy, out);
  }
}

// One pixel of the fused pass, in scalar: texel x diffuse, then c a + dest (1 - a).
template <PixelFormat F>
KOVA_INLINE void SpritePixel(uint32_t texel, uint32_t diffuse, bool blend, uint8_t* dest) {
  uint32_t c = 0;
  for (int sh = 0; sh < 32; sh += 8)
    c |= Mul255((texel >> sh) & 255, (diffuse >> sh) & 255) << sh;
  if (blend) {
    const uint32_t d = ReadDest<F>(dest), a = c >> 24;
    uint32_t r = 0;
    for (int sh = 0; sh < 32; sh += 8)
      r |= std::min(255u, Mul255((c >> sh) & 255, a) + Mul255((d >> sh) & 255, 255 - a)) << sh;
    c = r;
  }
  WriteArgb<F>(c, dest);
}

// A 16-bit target is read and written straight from and to lanes where AVX2 has the helpers.
template <typename Isa, PixelFormat F, bool kBlend>
KOVA_INLINE void SpriteFinish4(U16x16 c, const U16x16& diffuse, bool modulate, uint8_t* dest) {
  constexpr bool kLanes16 = std::is_same_v<Isa, Avx2> && kHasLanes16Avx2<F>;
  if (modulate) c = Mul255V(c, diffuse);
  if constexpr (kBlend) {
    U16x16 d;
    if constexpr (kLanes16) {
      __m256i lanes;
      Widen16Avx2<F>(dest, &lanes);
      d = (U16x16)lanes;
    } else {
      d = Widen<Isa>(LoadDest4<F>(dest));
    }
    const U16x16 a = AlphaV(c);
    c = Mul255V(c, a) + Mul255V(d, 255 - a);
  }
  if constexpr (kLanes16) {
    const __m256i lanes = (__m256i)c;
    Narrow16Avx2<F>(&lanes, dest);
  } else {
    StoreArgb4<F>(Narrow(c), dest);
  }
}

// The fused pass over n pixels (see SpriteSpan).
template <typename Isa, PixelFormat F, bool kBlend>
KOVA_INLINE void SpriteSpanLoop(const SpriteSpan& s) {
  constexpr int bpp = kBytes<F>;
  const U16x16 diffuse = Widen<Isa>(U32x4{} + s.diffuse);
  const bool modulate = s.diffuse != 0xFFFFFFFFu;
  const int n = s.n;
  uint8_t* dest = s.dest;
  auto covered4 = [&](int i, bool* all) {  // false: none of the four
    if (!s.mask) return *all = true;
    uint32_t m;
    std::memcpy(&m, s.mask + i, 4);
    *all = m == 0x01010101u;
    return m != 0;
  };
  auto pixel = [&](int i, uint32_t texel) {
    if (!s.mask || s.mask[i]) SpritePixel<F>(texel, s.diffuse, kBlend, dest + i * bpp);
  };
  int i = 0;
  if (s.step == (int64_t{256} << 16)) {
    // One texel a pixel: the same weight everywhere, and neighbours are consecutive.
    const uint32_t* t = s.row + (s.first >> 8) - s.base;
    const uint32_t fx = static_cast<uint32_t>(s.first & 255);
    const U16x16 f = Splat16(fx);
    for (; i + 4 <= n; i += 4) {
      bool all;
      if (!covered4(i, &all)) continue;
      if (!all) {
        for (int j = i; j < i + 4; ++j) pixel(j, Lerp32(t[j], t[j + 1], fx));
        continue;
      }
      const U16x16 c = LerpV(Widen<Isa>(LoadV<U32x4>(t + i)), Widen<Isa>(LoadV<U32x4>(t + i + 1)), f);
      SpriteFinish4<Isa, F, kBlend>(c, diffuse, modulate, dest + i * bpp);
    }
    for (; i < n; ++i) pixel(i, Lerp32(t[i], t[i + 1], fx));
    return;
  }
  // The coordinate in 1/256 texel at pixel i is (first << 16 + step i) >> 16, computed in 32
  // bits as first + hi i + (lo i >> 16) with step = hi 65536 + lo, 0 <= lo < 65536.
  const int32_t hi = static_cast<int32_t>(s.step >> 16);
  const int32_t lo = static_cast<int32_t>(s.step & 0xFFFF);
  auto at = [&](int i, uint32_t* a, uint32_t* b) {
    const int32_t tu = s.first + hi * i + ((lo * i) >> 16);
    int k = (tu >> 8) - s.base;
    k = k < 0 ? 0 : (k > s.count - 2 ? s.count - 2 : k);
    *a = s.row[k], *b = s.row[k + 1];
    return static_cast<uint32_t>(tu & 255);
  };
  // Four pixels at a time, the coordinates in vectors: h = hi i and l = lo i step by four.
  I32x4 h = I32x4{0, 1, 2, 3} * hi, l = I32x4{0, 1, 2, 3} * lo;
  const int32_t last = s.count - 2;
  for (; i + 4 <= n; i += 4, h += 4 * hi, l += 4 * lo) {
    bool all;
    if (!covered4(i, &all)) continue;
    if (!all) {
      for (int j = i; j < i + 4; ++j) {
        uint32_t a, b;
        const uint32_t f = at(j, &a, &b);
        pixel(j, Lerp32(a, b, f));
      }
      continue;
    }
    const I32x4 tu = s.first + h + (l >> 16);
    I32x4 k = (tu >> 8) - s.base;
    k = k < 0 ? 0 : k;
    k = k > last ? last : k;
    // Each pixel's two neighbours are adjacent in the row: one 64-bit load holds both.
    const U64x2 p01 = {LoadV<uint64_t>(s.row + k[0]), LoadV<uint64_t>(s.row + k[1])};
    const U64x2 p23 = {LoadV<uint64_t>(s.row + k[2]), LoadV<uint64_t>(s.row + k[3])};
    const U32x4 left = __builtin_shufflevector((U32x4)p01, (U32x4)p23, 0, 2, 4, 6);
    const U32x4 right = __builtin_shufflevector((U32x4)p01, (U32x4)p23, 1, 3, 5, 7);
    const U16x8 f = (U16x8)(tu & 255);
    const U16x16 w =
        __builtin_shufflevector(f, f, 0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6);
    const U16x16 c = LerpV(Widen<Isa>(left), Widen<Isa>(right), w);
    SpriteFinish4<Isa, F, kBlend>(c, diffuse, modulate, dest + i * bpp);
  }
  for (; i < n; ++i) {
    uint32_t a, b;
    const uint32_t f = at(i, &a, &b);
    pixel(i, Lerp32(a, b, f));
  }
}

template <typename Isa, PixelFormat F>
KOVA_INLINE void SpriteSpanBlend(const SpriteSpan& s) {
  if (s.blend)
    SpriteSpanLoop<Isa, F, true>(s);
  else
    SpriteSpanLoop<Isa, F, false>(s);
}

template <typename Isa>
KOVA_INLINE void SpriteSpanBody(const SpriteSpan& s) {
  switch (s.format) {
    case PixelFormat::kR5G6B5: return SpriteSpanBlend<Isa, PixelFormat::kR5G6B5>(s);
    case PixelFormat::kX1R5G5B5: return SpriteSpanBlend<Isa, PixelFormat::kX1R5G5B5>(s);
    case PixelFormat::kA1R5G5B5: return SpriteSpanBlend<Isa, PixelFormat::kA1R5G5B5>(s);
    case PixelFormat::kA8R8G8B8: return SpriteSpanBlend<Isa, PixelFormat::kA8R8G8B8>(s);
    default: return SpriteSpanBlend<Isa, PixelFormat::kX8R8G8B8>(s);
  }
}

// ---- AVX2 over 32-bit texels and targets --------------------------------------------------------
//
// Eight pixels a step in the in-lane order of AVX2's byte unpacks: the low unpack holds the
// channels of pixels 0, 1, 4, 5 and the high one of 2, 3, 6, 7, and a saturating pack puts them
// back in order, so no step crosses the 128-bit halves that this kind of processor splits.

#define KOVA_AVX2_INL inline __attribute__((target("avx2"), always_inline))

// Lerp32's rounding on 16-bit channels with one multiply: a (256 - f) + b f + 128 >> 8 is
// a + floor(((b - a) f + 128) / 256), and vpmulhrsw's (x y + 2^14) >> 15 with x = b - a and
// y = 128 f (0..32640, a positive word) is that floor exactly. The weight comes scaled.
KOVA_AVX2_INL __m256i LerpLanes(__m256i a, __m256i b, __m256i f128) {
  return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), f128));
}

// What every eight pixels of a span share: the diffuse colour and, for texels without alpha,
// the constant blend alpha, in channel lanes, and the constants of the arithmetic. Those are
// made opaque to the compiler (Opaque), which then keeps them in registers or on the stack:
// remade in a register each time round a loop that has no register left for them, each would
// take three instructions.
struct Sprite8 {
  __m256i diffuse;  // one pixel's four channels, repeated
  __m256i alpha;    // the constant alpha in every channel (opaque texels only)
  __m256i alpha_inv;
  __m256i w128, w255, w257;  // 128, 255 and 257 in every word
  bool modulate;      // diffuse is not white
  bool modulate_rgb;  // diffuse's colour is not white (the alpha is put in directly)
};
KOVA_AVX2_INL __m256i Opaque(__m256i v) {
  asm("" : "+x"(v));
  return v;
}

// Mul255 per channel: t = a b + 128, then (t + (t >> 8)) >> 8, which is (257 t) >> 16, the high
// half of a second multiply (fewer instructions than the shifts, and the multiplier keeps up).
KOVA_AVX2_INL __m256i Mul255Lanes(__m256i a, __m256i b, const Sprite8& k) {
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(a, b), k.w128);
  return _mm256_mulhi_epu16(t, k.w257);
}

// Texel x diffuse, then c a + dest (1 - a), over the channels of eight pixels (lo, hi as
// above), written at dest. kConstAlpha: the texels' alpha is 255, so a is the diffuse alpha.
template <bool kBlend, bool kConstAlpha>
KOVA_AVX2_INL void Finish8(__m256i lo, __m256i hi, const Sprite8& k, uint8_t* dest) {
  const __m256i zero = _mm256_setzero_si256();
  if constexpr (kBlend && kConstAlpha) {
    if (k.modulate_rgb) {
      lo = Mul255Lanes(lo, k.diffuse, k), hi = Mul255Lanes(hi, k.diffuse, k);
    } else {  // Mul255(255, alpha) is alpha itself
      lo = _mm256_blend_epi16(lo, k.alpha, 0x88), hi = _mm256_blend_epi16(hi, k.alpha, 0x88);
    }
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dest));
    lo = _mm256_add_epi16(Mul255Lanes(lo, k.alpha, k),
                          Mul255Lanes(_mm256_unpacklo_epi8(d, zero), k.alpha_inv, k));
    hi = _mm256_add_epi16(Mul255Lanes(hi, k.alpha, k),
                          Mul255Lanes(_mm256_unpackhi_epi8(d, zero), k.alpha_inv, k));
  } else {
    if (k.modulate) lo = Mul255Lanes(lo, k.diffuse, k), hi = Mul255Lanes(hi, k.diffuse, k);
    if constexpr (kBlend) {
      // Each pixel's alpha (word 3 of its four) into all four of its words.
      const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14,
                                              15, 6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15,
                                              14, 15);
      const __m256i ones = k.w255;
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dest));
      const __m256i alo = _mm256_shuffle_epi8(lo, spread), ahi = _mm256_shuffle_epi8(hi, spread);
      lo = _mm256_add_epi16(Mul255Lanes(lo, alo, k), Mul255Lanes(_mm256_unpacklo_epi8(d, zero),
                                                                 _mm256_sub_epi16(ones, alo), k));
      hi = _mm256_add_epi16(Mul255Lanes(hi, ahi, k), Mul255Lanes(_mm256_unpackhi_epi8(d, zero),
                                                                 _mm256_sub_epi16(ones, ahi), k));
    }
  }
  // Mul255(c, a) + Mul255(d, 255 - a) <= a + 255 - a: every channel fits its byte.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest), _mm256_packus_epi16(lo, hi));
}

// The fused pass at one texel a pixel, where every pixel has the same weight kWeight (-1: any,
// read from the span). At a texel's centre (0) Lerp32 gives the texel itself, and half way
// (128) it gives (a + b + 1) >> 1 per channel, vpavgb's rounded mean: then the filter is done
// on packed bytes, and a span without colour or blend work is a row copy of those.
template <PixelFormat F, bool kBlend, bool kConstAlpha, int kWeight>
KOVA_AVX2_INL void SpriteSpan32Unit(const SpriteSpan& s, const Sprite8& k) {
  const int n = s.n;
  uint8_t* dest = s.dest;
  const uint32_t* t = s.row + (s.first >> 8) - s.base;
  const uint32_t fx = static_cast<uint32_t>(s.first & 255);
  const __m256i f128 = _mm256_set1_epi16(static_cast<int16_t>(128 * fx));
  const __m256i zero = _mm256_setzero_si256();
  const bool bytes_out = !kBlend && !k.modulate;  // the filtered texels are the pixels
  const __m256i alpha_bits = _mm256_set1_epi32(-16777216);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    if (s.mask) {  // as covered8 in SpriteSpan32Loop
      uint64_t m;
      std::memcpy(&m, s.mask + i, 8);
      if (m == 0) continue;
      if (m != 0x0101010101010101ull) {
        for (int j = i; j < i + 8; ++j)
          if (s.mask[j])
            SpritePixel<F>(Lerp32(t[j], t[j + 1], fx), s.diffuse, kBlend, dest + j * 4);
        continue;
      }
    }
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
    __m256i lo, hi;
    if constexpr (kWeight == -1) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + 1));
      lo = LerpLanes(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), f128);
      hi = LerpLanes(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), f128);
    } else {
      __m256i c = a;
      if constexpr (kWeight == 128)
        c = _mm256_avg_epu8(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + 1)));
      if constexpr (kBlend && !kConstAlpha) {
        // Without a colour to modulate by, the texels' alpha is the blend's: eight opaque pixels
        // are the texels themselves, eight clear ones leave the target as it is.
        if (!k.modulate) {
          const int opaque =
              _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(c, alpha_bits), alpha_bits));
          if (opaque == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i * 4), c);
            continue;
          }
          if (opaque == 0 && _mm256_testz_si256(c, alpha_bits)) continue;
        }
      }
      if (bytes_out) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i * 4), c);
        continue;
      }
      lo = _mm256_unpacklo_epi8(c, zero), hi = _mm256_unpackhi_epi8(c, zero);
    }
    Finish8<kBlend, kConstAlpha>(lo, hi, k, dest + i * 4);
  }
  for (; i < n; ++i)
    if (!s.mask || s.mask[i])
      SpritePixel<F>(Lerp32(t[i], t[i + 1], fx), s.diffuse, kBlend, dest + i * 4);
}

// The fused pass (SpriteSpanLoop's) over a 32-bit target.
template <PixelFormat F, bool kBlend, bool kConstAlpha>
KOVA_AVX2_INL void SpriteSpan32Loop(const SpriteSpan& s) {
  const int n = s.n;
  uint8_t* dest = s.dest;
  Sprite8 k;
  k.diffuse = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(s.diffuse)),
                                   _mm256_setzero_si256());
  const uint32_t alpha = Mul255(255, s.diffuse >> 24);
  k.alpha = _mm256_set1_epi16(static_cast<int16_t>(alpha));
  k.alpha_inv = _mm256_set1_epi16(static_cast<int16_t>(255 - alpha));
  k.w128 = Opaque(_mm256_set1_epi16(128));
  k.w255 = Opaque(_mm256_set1_epi16(255));
  k.w257 = Opaque(_mm256_set1_epi16(257));
  k.modulate = s.diffuse != 0xFFFFFFFFu;
  k.modulate_rgb = (s.diffuse & 0xFFFFFFu) != 0xFFFFFFu;
  // 0: none of the eight drawn, 1: all, 2: some (those go one by one).
  auto covered8 = [&](int i) {
    if (!s.mask) return 1;
    uint64_t m;
    std::memcpy(&m, s.mask + i, 8);
    return m == 0 ? 0 : (m == 0x0101010101010101ull ? 1 : 2);
  };
  auto pixel = [&](int i, uint32_t texel) {
    if (!s.mask || s.mask[i]) SpritePixel<F>(texel, s.diffuse, kBlend, dest + i * 4);
  };
  int i = 0;
  if (s.step == (int64_t{256} << 16)) {
    // One texel a pixel: the same weight everywhere, and neighbours are consecutive.
    switch (s.first & 255) {
      case 0: return SpriteSpan32Unit<F, kBlend, kConstAlpha, 0>(s, k);
      case 128: return SpriteSpan32Unit<F, kBlend, kConstAlpha, 128>(s, k);
      default: return SpriteSpan32Unit<F, kBlend, kConstAlpha, -1>(s, k);
    }
  }
  // The coordinate in 1/256 texel at pixel i is first + hi i + (lo i >> 16), as SpriteSpanLoop
  // computes it, which is (65536 first + step i) >> 16: the weights step in vector lanes, the
  // pairs' indices in a 64-bit register.
  const int32_t hi = static_cast<int32_t>(s.step >> 16);
  const int32_t lo = static_cast<int32_t>(s.step & 0xFFFF);
  auto coord = [&](int i) { return s.first + hi * i + ((lo * i) >> 16); };
  auto at = [&](int i, uint32_t* a, uint32_t* b) {
    const int32_t tu = coord(i);
    int j = (tu >> 8) - s.base;
    j = j < 0 ? 0 : (j > s.count - 2 ? s.count - 2 : j);
    *a = s.row[j], *b = s.row[j + 1];
    return static_cast<uint32_t>(tu & 255);
  };
  // The coordinate runs one way, so a walk whose two ends are inside the row is inside all
  // along, and its indices need no clamp (the others go pixel by pixel).
  const int32_t end = coord(n - 1);
  const bool inside = (std::min(s.first, end) >> 8) - s.base >= 0 &&
                      (std::max(s.first, end) >> 8) - s.base <= s.count - 2;
  // t = 65536 (first - 256 base) + step i at pixel i: its bits from 24 up are the index of the
  // pixel's left texel in the row, bits 16 to 23 its weight. The index is read in scalar
  // registers, the weights from the low 32 bits, stepped in vector lanes.
  int64_t t = (int64_t{s.first} - int64_t{256} * s.base) * 65536;
  const uint32_t step32 = static_cast<uint32_t>(s.step);
  __m256i t32 = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(t))),
                                 _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                                    _mm256_set1_epi32(static_cast<int>(step32))));
  const __m256i step8 = _mm256_set1_epi32(static_cast<int>(8 * step32));
  const __m256i weight_bits = Opaque(_mm256_set1_epi32(0x7F80));
  // Each pixel's weight (the low word of its 32-bit lane) into its four channels' words, for
  // pixels 0, 1 (4, 5) and 2, 3 (6, 7) of each half.
  const __m256i w01 = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0,
                                       1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5);
  const __m256i w23 = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13,
                                       8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
  const __m256i lefts = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1,
                                         0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1);
  const __m256i rights = _mm256_add_epi8(lefts, _mm256_set1_epi16(4));
  for (; inside && i + 8 <= n; i += 8, t += 8 * s.step, t32 = _mm256_add_epi32(t32, step8)) {
    const int covered = covered8(i);
    if (covered == 0) continue;
    if (covered == 2) {
      for (int j = i; j < i + 8; ++j) {
        uint32_t a, b;
        const uint32_t f = at(j, &a, &b);
        pixel(j, Lerp32(a, b, f));
      }
      continue;
    }
    // Each pixel's two neighbours are adjacent in the row: one 64-bit load holds both, and two
    // go into each half (no gather).
    auto pair = [&](int p) {
      uint64_t v;
      std::memcpy(&v, s.row + ((t + s.step * p) >> 24), 8);
      return static_cast<long long>(v);
    };
    const __m256i p0 = _mm256_setr_epi64x(pair(0), pair(1), pair(4), pair(5));
    const __m256i p1 = _mm256_setr_epi64x(pair(2), pair(3), pair(6), pair(7));
    // 128 f: bits 16 to 23 of t moved to 7 to 14.
    const __m256i f128 = _mm256_and_si256(_mm256_srli_epi32(t32, 9), weight_bits);
    // p0 holds left, right of pixels 0, 1 | 4, 5: one byte shuffle takes the lefts to channel
    // words, one the rights.
    const __m256i lo = LerpLanes(_mm256_shuffle_epi8(p0, lefts), _mm256_shuffle_epi8(p0, rights),
                                 _mm256_shuffle_epi8(f128, w01));
    const __m256i hi2 = LerpLanes(_mm256_shuffle_epi8(p1, lefts), _mm256_shuffle_epi8(p1, rights),
                                  _mm256_shuffle_epi8(f128, w23));
    Finish8<kBlend, kConstAlpha>(lo, hi2, k, dest + i * 4);
  }
  for (; i < n; ++i) {
    uint32_t a, b;
    const uint32_t f = at(i, &a, &b);
    pixel(i, Lerp32(a, b, f));
  }
}

template <PixelFormat F>
KOVA_AVX2_INL void SpriteSpan32(const SpriteSpan& s) {
  if (!s.blend) return SpriteSpan32Loop<F, false, false>(s);
  if (s.opaque_texels) return SpriteSpan32Loop<F, true, true>(s);
  SpriteSpan32Loop<F, true, false>(s);
}

// Eight filtered texels stored, with X8R8G8B8's alpha of 255 (fill) put in.
template <PixelFormat F>
KOVA_AVX2_INL void StoreTexels(__m256i texels, __m256i fill, uint32_t* out) {
  if constexpr (F == PixelFormat::kX8R8G8B8) texels = _mm256_or_si256(texels, fill);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), texels);
}

// The vertical pass over 32-bit texels: out[k] = Lerp32(row0[k], row1[k], fy), eight at a time.
// kWeight as in SpriteSpan32Unit: a row's centre is its texels, half way their rounded mean.
// Every channel is filtered by itself, so X8R8G8B8's alpha of 255 goes into the result.
template <PixelFormat F, int kWeight>
KOVA_AVX2_INL void TexelRows32(const uint8_t* r0, const uint8_t* r1, int count, int fy,
                               uint32_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i f128 = _mm256_set1_epi16(static_cast<int16_t>(128 * fy));
  const __m256i fill = _mm256_set1_epi32(F == PixelFormat::kX8R8G8B8 ? -16777216 : 0);
  int k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + k * 4));
    if constexpr (kWeight == 0) {
      StoreTexels<F>(a, fill, out + k);
      continue;
    }
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + k * 4));
    if constexpr (kWeight == 128) {
      StoreTexels<F>(_mm256_avg_epu8(a, b), fill, out + k);
      continue;
    }
    const __m256i lo =
        LerpLanes(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), f128);
    const __m256i hi =
        LerpLanes(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), f128);
    StoreTexels<F>(_mm256_packus_epi16(lo, hi), fill, out + k);
  }
  for (; k < count; ++k)
    out[k] = Lerp32(ReadArgb<F>(r0 + k * 4), ReadArgb<F>(r1 + k * 4), static_cast<uint32_t>(fy));
}

#undef KOVA_AVX2_INL

int DepthFlatSse2(PixelFormat format, uint8_t* zrow, int n, uint32_t q, uint32_t func, bool write,
                  uint8_t* mask) {
  return DepthFlatBody(format, zrow, n, q, func, write, mask);
}
void TexelRowsSse2(PixelFormat format, const uint8_t* r0, const uint8_t* r1, int count, int fy,
                   uint32_t* out) {
  TexelRowsBody<Sse2>(format, r0, r1, count, fy, out);
}
void SpriteSpanSse2(const SpriteSpan& s) { SpriteSpanBody<Sse2>(s); }

// Flattened, so that the AVX2 helpers of 16-bit pixels are inlined with the rest.
#define KOVA_AVX2 __attribute__((target("avx2"), flatten))
KOVA_AVX2 int DepthFlatAvx2(PixelFormat format, uint8_t* zrow, int n, uint32_t q, uint32_t func,
                            bool write, uint8_t* mask) {
  return DepthFlatBody(format, zrow, n, q, func, write, mask);
}
KOVA_AVX2 void TexelRowsAvx2(PixelFormat format, const uint8_t* r0, const uint8_t* r1, int count,
                             int fy, uint32_t* out) {
  if (format == PixelFormat::kX8R8G8B8 || format == PixelFormat::kA8R8G8B8) {
    const bool x8 = format == PixelFormat::kX8R8G8B8;
    switch (fy) {
      case 0:
        return x8 ? TexelRows32<PixelFormat::kX8R8G8B8, 0>(r0, r1, count, fy, out)
                  : TexelRows32<PixelFormat::kA8R8G8B8, 0>(r0, r1, count, fy, out);
      case 128:
        return x8 ? TexelRows32<PixelFormat::kX8R8G8B8, 128>(r0, r1, count, fy, out)
                  : TexelRows32<PixelFormat::kA8R8G8B8, 128>(r0, r1, count, fy, out);
      default:
        return x8 ? TexelRows32<PixelFormat::kX8R8G8B8, -1>(r0, r1, count, fy, out)
                  : TexelRows32<PixelFormat::kA8R8G8B8, -1>(r0, r1, count, fy, out);
    }
  }
  TexelRowsBody<Avx2>(format, r0, r1, count, fy, out);
}
KOVA_AVX2 void SpriteSpanAvx2(const SpriteSpan& span) {
  // A copy of its own, which the target's stores cannot change: its fields stay in registers.
  const SpriteSpan s = span;
  if (s.format == PixelFormat::kX8R8G8B8) return SpriteSpan32<PixelFormat::kX8R8G8B8>(s);
  if (s.format == PixelFormat::kA8R8G8B8) return SpriteSpan32<PixelFormat::kA8R8G8B8>(s);
  SpriteSpanBody<Avx2>(s);
}
#undef KOVA_AVX2
const SpanKernels kSse2Kernels = {DepthFlatSse2, TexelRowsSse2, SpriteSpanSse2, GeneralSpansSse2};
const SpanKernels kAvx2Kernels = {DepthFlatAvx2, TexelRowsAvx2, SpriteSpanAvx2, GeneralSpansAvx2};
// The sprite's kernels gain nothing from wider vectors: AVX-512 processors run their AVX2 forms.
const SpanKernels kAvx512Kernels = {DepthFlatAvx2, TexelRowsAvx2, SpriteSpanAvx2,
                                    GeneralSpansAvx512};

const SpanKernels* KernelsOf(RasterKernels set) {
  switch (set) {
    case RasterKernels::kGeneral: return nullptr;
    case RasterKernels::kSse2: return &kSse2Kernels;
    case RasterKernels::kAvx2: return &kAvx2Kernels;
    case RasterKernels::kAvx512: return &kAvx512Kernels;
  }
  return nullptr;
}

RasterKernels g_kernel_set = CpuKernelSet();
const SpanKernels* g_kernels = KernelsOf(g_kernel_set);

}  // namespace raster_internal
