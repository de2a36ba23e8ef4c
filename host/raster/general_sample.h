// The general kernel's texture sampling over groups of eight pixels, as SampleGeneric reads
// them: texel coordinates in fixed point (TexelFixed, TexelNearest), the wrap modes (WrapCoord)
// and bilinear filtering with the roundings of Lerp32. Inlined into the kernels of
// general_kernels.cpp, once per instruction set.
#pragma once

#include <immintrin.h>

#include <cstring>
#include <type_traits>

#include "raster/sampling.h"
#include "raster/texel_reads.h"
#include "raster/vector_ops.h"

namespace raster_internal {

typedef float F32x8 __attribute__((vector_size(32)));
typedef int32_t I32x8 __attribute__((vector_size(32)));

// The floor of eight floats in one instruction; it carries the AVX target and passes vectors
// through pointers, as Gather32 does.
inline __attribute__((target("avx"))) void Floor8(const F32x8* v, F32x8* out) {
  _mm256_storeu_ps(reinterpret_cast<float*>(out),
                   _mm256_floor_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(v))));
}

// As TexelFixed (kFraction) or TexelNearest per lane; lanes out of range read texel 0.
template <typename Isa, bool kFraction>
KOVA_INLINE I32x8 TexelV(F32x8 t, int size) {
  F32x8 f = t * static_cast<float>(size);
  if constexpr (kFraction) f = f - 0.5f;
  const I32x8 ok = (f < 4194304.0f) & (f > -4194304.0f);  // false for NaN
  f = ok ? f : F32x8{};  // 0 there, which stays 0
  if constexpr (kFraction) f = f * 256.0f;
  if constexpr (!std::is_same_v<Isa, Sse2>) {  // below 2^30 in size: the floor converts exactly
    F32x8 down;
    Floor8(&f, &down);
    return __builtin_convertvector(down, I32x8);
  }
  const I32x8 i = __builtin_convertvector(f, I32x8);
  // Truncation toward zero, then one down where that rounded up: the floor.
  return (i + (I32x8)(f < __builtin_convertvector(i, F32x8))) & ok;
}

// As WrapCoord per lane: wrap on a power of two and clamp in the vector, the rest lane by lane.
KOVA_INLINE I32x8 WrapV(I32x8 i, int size, int mask, uint32_t mode) {
  if (mode == 3 || mode == 4) {
    i = i < 0 ? I32x8{} : i;
    return i < size ? i : I32x8{} + (size - 1);
  }
  if (mode != 2 && mask >= 0) return i & mask;
  for (int j = 0; j < 8; ++j) i[j] = WrapCoord(i[j], size, mask, mode);
  return i;
}

// The weights of four pixels (lanes 0..3 of f, each 0..256) spread over their channels.
KOVA_INLINE U16x16 Weights(const I32x4& f) {
  const U16x8 h = (U16x8)f;
  return __builtin_shufflevector(h, h, 0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6);
}
// The weights of eight pixels spread over their channels.
KOVA_INLINE U16x32 Weights8(const I32x8& f) {
  const U16x16 h = (U16x16)f;
  return __builtin_shufflevector(h, h, 0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6, 8, 8, 8, 8,
                                 10, 10, 10, 10, 12, 12, 12, 12, 14, 14, 14, 14);
}
KOVA_INLINE U32x4 Half(const U32x8& v, int half) {
  return half ? __builtin_shufflevector(v, v, 4, 5, 6, 7) : __builtin_shufflevector(v, v, 0, 1, 2, 3);
}
KOVA_INLINE I32x4 Half(const I32x8& v, int half) {
  return half ? __builtin_shufflevector(v, v, 4, 5, 6, 7) : __builtin_shufflevector(v, v, 0, 1, 2, 3);
}

// Eight 32-bit values at byte offsets from base. It carries the AVX2 target and takes and gives
// its vectors through pointers, so that a kernel written for every instruction set can call it;
// the kernels' entries flatten their calls, which inlines it into their AVX2 and AVX-512 forms.
inline __attribute__((target("avx2"))) void Gather32(const uint8_t* base, const I32x8* offset,
                                                     U32x8* out) {
  const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offset));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), at, 1));
}

// The two texels side by side at each of eight byte offsets from base: out0 the texel at the
// offset, out1 the next. Two gathers of 64-bit pairs read what four of single texels would.
inline __attribute__((target("avx2"))) void GatherPairs32(const uint8_t* base, const I32x8* offset,
                                                          U32x8* out0, U32x8* out1) {
  const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offset));
  const auto* p = reinterpret_cast<const long long*>(base);
  const __m256 lo = _mm256_castsi256_ps(_mm256_i32gather_epi64(p, _mm256_castsi256_si128(at), 1));
  const __m256 hi = _mm256_castsi256_ps(_mm256_i32gather_epi64(p, _mm256_extracti128_si256(at, 1), 1));
  // Per 128-bit half: the first (second) texels of pixels 0, 1 and 4, 5, then 2, 3 and 6, 7.
  const __m256d first = _mm256_castps_pd(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256d second = _mm256_castps_pd(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
  _mm256_storeu_pd(reinterpret_cast<double*>(out0), _mm256_permute4x64_pd(first, _MM_SHUFFLE(3, 1, 2, 0)));
  _mm256_storeu_pd(reinterpret_cast<double*>(out1), _mm256_permute4x64_pd(second, _MM_SHUFFLE(3, 1, 2, 0)));
}

// Gather32 without the gather instruction: eight 32-bit loads put together by inserts. Where
// the processor runs gathers as microcode (as some of those with AVX2 do), these are faster.
inline __attribute__((target("avx2"))) void Load32(const uint8_t* base, const I32x8* offset,
                                                   U32x8* out) {
  const int32_t* o = reinterpret_cast<const int32_t*>(offset);
  auto at = [&](int j) {
    int32_t v;
    std::memcpy(&v, base + o[j], 4);
    return v;
  };
  __m128i lo = _mm_cvtsi32_si128(at(0)), hi = _mm_cvtsi32_si128(at(4));
  lo = _mm_insert_epi32(lo, at(1), 1), hi = _mm_insert_epi32(hi, at(5), 1);
  lo = _mm_insert_epi32(lo, at(2), 2), hi = _mm_insert_epi32(hi, at(6), 2);
  lo = _mm_insert_epi32(lo, at(3), 3), hi = _mm_insert_epi32(hi, at(7), 3);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1));
}

// The 64-bit pairs of GatherPairs32 read by eight 64-bit loads, two to each 128-bit half, in the
// order the two gathers give them (pixels 0 .. 3, then 4 .. 7), then sorted the same way.
inline __attribute__((target("avx2"))) void LoadPairs32(const uint8_t* base, const I32x8* offset,
                                                        U32x8* out0, U32x8* out1) {
  const int32_t* o = reinterpret_cast<const int32_t*>(offset);
  auto two = [&](int j) {  // the pairs of pixels j and j + 1
    const __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + o[j])));
    return _mm_castpd_ps(_mm_loadh_pd(low, reinterpret_cast<const double*>(base + o[j + 1])));
  };
  const __m256 lo = _mm256_insertf128_ps(_mm256_castps128_ps256(two(0)), two(2), 1);
  const __m256 hi = _mm256_insertf128_ps(_mm256_castps128_ps256(two(4)), two(6), 1);
  const __m256d first = _mm256_castps_pd(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256d second = _mm256_castps_pd(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
  _mm256_storeu_pd(reinterpret_cast<double*>(out0), _mm256_permute4x64_pd(first, _MM_SHUFFLE(3, 1, 2, 0)));
  _mm256_storeu_pd(reinterpret_cast<double*>(out1), _mm256_permute4x64_pd(second, _MM_SHUFFLE(3, 1, 2, 0)));
}

// One row lerp of 32 channels for BilinearPairs8 (below): pairs the biased bytes (a, b) of each,
// first the a zero-extended, weights the byte pairs (255 - fy, fy).
inline __attribute__((target("avx512f,avx512bw"), always_inline)) __m512i LerpBytePairs(
    __m512i pairs, __m512i first, __m512i weights) {
  const __m512i sum = _mm512_add_epi16(_mm512_maddubs_epi16(weights, pairs), first);
  return _mm512_srli_epi16(_mm512_add_epi16(sum, _mm512_set1_epi16(static_cast<short>(0x8000))), 8);
}

// The bilinear texels of eight pixels whose two columns are side by side: each row's pair is read
// as one 64-bit lane of a single gather, and both lerps work on that layout, so that no shuffle
// sorts the texels first. The vertical lerp runs on the bytes as they are read: with the texels
// biased to signed (t - 128), one multiply-add of the weights (255 - fy, fy) gives
// a (255 - fy) + b fy - 32640 per channel without saturating, and adding a + 32768 makes it
// a (256 - fy) + b fy + 128, Lerp32's sum; the horizontal lerp takes each pixel's two columns'
// channels from the two halves of its 64-bit lane. It carries the AVX-512 target and passes
// vectors through pointers, as Gather32 does.
inline __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) void BilinearPairs8(
    const uint8_t* base, const I32x8* row0, const I32x8* row1, const I32x8* fx, const I32x8* fy,
    U32x8* out) {
  // (The masked forms with every lane set, here and below, only name the lanes the plain forms
  // leave undefined, which the compiler would take for uninitialised.)
  const auto* p = reinterpret_cast<const long long*>(base);
  const __m512i zero = _mm512_setzero_si512(), bias = _mm512_set1_epi8(static_cast<char>(0x80));
  const __m256i at0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0));
  const __m256i at1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1));
  const __m512i r0 = _mm512_mask_i32gather_epi64(zero, 0xFF, at0, p, 1);
  const __m512i r1 = _mm512_mask_i32gather_epi64(zero, 0xFF, at1, p, 1);
  const __m512i s0 = _mm512_xor_si512(r0, bias), s1 = _mm512_xor_si512(r1, bias);
  // The unpacks take pixels 0, 2, 4, 6 (lo) and 1, 3, 5, 7 (hi), one a 128-bit lane; the weight
  // pair of pixel k is the 16-bit word 2k of wy.
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fy));
  const __m256i pairs = _mm256_or_si256(_mm256_slli_epi32(y, 8),
                                        _mm256_sub_epi32(_mm256_set1_epi32(255), y));
  const __m512i wy = _mm512_maskz_broadcast_i64x4(0xFF, pairs);
  const __m512i even = _mm512_set_epi16(12, 12, 12, 12, 12, 12, 12, 12, 8, 8, 8, 8, 8, 8, 8, 8, 4,
                                        4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m512i odd = _mm512_add_epi16(even, _mm512_set1_epi16(2));
  const __m512i lo = LerpBytePairs(_mm512_unpacklo_epi8(s0, s1), _mm512_unpacklo_epi8(r0, zero),
                                   _mm512_permutexvar_epi16(even, wy));
  const __m512i hi = LerpBytePairs(_mm512_unpackhi_epi8(s0, s1), _mm512_unpackhi_epi8(r0, zero),
                                   _mm512_permutexvar_epi16(odd, wy));
  // Each pixel's first and second column, pixels in order, and its weight on each channel.
  const __m512i a = _mm512_maskz_unpacklo_epi64(0xFF, lo, hi);
  const __m512i b = _mm512_maskz_unpackhi_epi64(0xFF, lo, hi);
  const __m512i spread = _mm512_set_epi16(14, 14, 14, 14, 12, 12, 12, 12, 10, 10, 10, 10, 8, 8, 8,
                                          8, 6, 6, 6, 6, 4, 4, 4, 4, 2, 2, 2, 2, 0, 0, 0, 0);
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fx));
  const __m512i f = _mm512_permutexvar_epi16(spread, _mm512_maskz_broadcast_i64x4(0xFF, x));
  const __m512i g = _mm512_sub_epi16(_mm512_set1_epi16(256), f);
  const __m512i sum = _mm512_add_epi16(_mm512_mullo_epi16(a, g), _mm512_mullo_epi16(b, f));
  const __m512i c = _mm512_srli_epi16(_mm512_add_epi16(sum, _mm512_set1_epi16(128)), 8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_maskz_cvtepi16_epi8(~0u, c));
}

// BilinearPairs8's lerps in 256-bit registers, for eight pixels whose two columns are side by
// side: each row's 64-bit pairs are read four to a register, two pixels to each 128-bit half
// (pixels 0, 1 and 4, 5, then 2, 3 and 6, 7, by a gather or by loads), and the vertical lerp is
// one multiply-add of the weights (255 - fy, fy) on the biased bytes, as there; each 128-bit
// lane then holds the two columns of one pixel. Every shuffle stays within its 128-bit half,
// and the pack gives the pixels in order. They carry the AVX2 target and the entry passes
// vectors through pointers, as Gather32 does.
inline __attribute__((target("avx2"), always_inline)) __m256i RowPairs4(const uint8_t* base,
                                                                       const int32_t* o, int j,
                                                                       bool gathers) {
  if (gathers) {
    const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(o + j));
    const __m128i second = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(o + j + 4));
    const __m128i at = _mm_unpacklo_epi64(first, second);
    return _mm256_i32gather_epi64(reinterpret_cast<const long long*>(base), at, 1);
  }
  auto two = [&](int k) {  // the pairs of pixels k and k + 1
    const __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + o[k])));
    return _mm_castpd_si128(_mm_loadh_pd(low, reinterpret_cast<const double*>(base + o[k + 1])));
  };
  return _mm256_inserti128_si256(_mm256_castsi128_si256(two(j)), two(j + 4), 1);
}
// LerpBytePairs in 256 bits.
inline __attribute__((target("avx2"), always_inline)) __m256i LerpBytePairs4(__m256i pairs,
                                                                            __m256i first,
                                                                            __m256i weights) {
  const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(weights, pairs), first);
  return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(static_cast<short>(0x8000))), 8);
}
// Four pixels' vertical lerps from their rows' pairs r0, r1 (pixels j, j + 1 in the low 128
// bits, j + 4, j + 5 in the high) and their weights, then the horizontal lerp: the four colours
// as 16-bit channels in the same layout. w_first and w_second are the weight pairs
// (255 - fy) | fy << 8 of the first and the second pixel of each half in every 16-bit lane of
// it, fx the horizontal weight of the first pixel in the low four 16-bit lanes of each half and
// of the second in the high four.
inline __attribute__((target("avx2"), always_inline)) __m256i BilinearFour(__m256i r0, __m256i r1,
                                                                          __m256i w_first,
                                                                          __m256i w_second,
                                                                          __m256i fx) {
  const __m256i zero = _mm256_setzero_si256(), bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i s0 = _mm256_xor_si256(r0, bias), s1 = _mm256_xor_si256(r1, bias);
  // The unpacks take the first pixel of each half (lo) and the second (hi).
  const __m256i lo =
      LerpBytePairs4(_mm256_unpacklo_epi8(s0, s1), _mm256_unpacklo_epi8(r0, zero), w_first);
  const __m256i hi =
      LerpBytePairs4(_mm256_unpackhi_epi8(s0, s1), _mm256_unpackhi_epi8(r0, zero), w_second);
  // Each pixel's first and second column, in the pairs' order, and its weight on each channel.
  const __m256i a = _mm256_unpacklo_epi64(lo, hi), b = _mm256_unpackhi_epi64(lo, hi);
  const __m256i g = _mm256_sub_epi16(_mm256_set1_epi16(256), fx);
  const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(a, g), _mm256_mullo_epi16(b, fx));
  return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(128)), 8);
}
inline __attribute__((target("avx2"))) void BilinearPairs8Avx2(const uint8_t* base,
                                                               const I32x8* row0, const I32x8* row1,
                                                               const I32x8* fx, const I32x8* fy,
                                                               bool gathers, U32x8* out) {
  const auto* o0 = reinterpret_cast<const int32_t*>(row0);
  const auto* o1 = reinterpret_cast<const int32_t*>(row1);
  // Pixel k's weights in 32-bit lane k: the pair (255 - fy, fy) twice, fx twice.
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fy));
  const __m256i y_pair = _mm256_or_si256(_mm256_slli_epi32(y, 8), _mm256_sub_epi32(_mm256_set1_epi32(255), y));
  const __m256i w = _mm256_or_si256(y_pair, _mm256_slli_epi32(y_pair, 16));
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fx));
  const __m256i f = _mm256_or_si256(x, _mm256_slli_epi32(x, 16));
  // Pixels 0, 1 and 4, 5, then 2, 3 and 6, 7.
  const __m256i c0 = BilinearFour(RowPairs4(base, o0, 0, gathers), RowPairs4(base, o1, 0, gathers),
                                  _mm256_shuffle_epi32(w, 0x00), _mm256_shuffle_epi32(w, 0x55),
                                  _mm256_shuffle_epi32(f, 0x50));
  const __m256i c1 = BilinearFour(RowPairs4(base, o0, 2, gathers), RowPairs4(base, o1, 2, gathers),
                                  _mm256_shuffle_epi32(w, 0xAA), _mm256_shuffle_epi32(w, 0xFF),
                                  _mm256_shuffle_epi32(f, 0xFA));
  // Per 128-bit half the pack gives pixels 0, 1, 2, 3 and 4, 5, 6, 7.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(c0, c1));
}

// Eight texels of format F at byte offsets from base, as ReadArgb reads them: 32-bit texels
// by one gather or by loads and inserts (texel_reads.h says which), else lane by lane.
template <typename Isa, PixelFormat F>
KOVA_INLINE U32x8 TexelsAt(const uint8_t* base, I32x8 offset) {
  if constexpr (!std::is_same_v<Isa, Sse2> && kBytes<F> == 4) {
    U32x8 v;
    if (std::is_same_v<Isa, Avx512> || g_texel_gathers)
      Gather32(base, &offset, &v);
    else
      Load32(base, &offset, &v);
    return F == PixelFormat::kX8R8G8B8 ? v | 0xFF000000u : v;
  } else {
    U32x8 v;
    for (int j = 0; j < 8; ++j) v[j] = ReadArgb<F>(base + offset[j]);
    return v;
  }
}

// Texture coordinates of groups of eight pixels read from arrays us, vs.
struct CoordArrays {
  const float* us;
  const float* vs;
  KOVA_INLINE void At(int i, F32x8& u, F32x8& v) const {
    u = LoadV<F32x8>(us + i), v = LoadV<F32x8>(vs + i);
  }
};

// One stage's texels at the coordinates of groups of eight pixels over [0, lanes), as
// coords.At(i, u, v) gives those of pixels i .. i + 7.
template <typename Isa, PixelFormat F, typename Coords>
KOVA_INLINE void SampleLanesAt(const StagePlan& sp, const Coords& coords, int lanes,
                               uint32_t* out) {
  constexpr int bpp = kBytes<F>;
  const PixelBuffer& t = *sp.tex;
  const uint8_t* base = t.Row(0);
  const int w = t.width, h = t.height, pitch = t.pitch;
  const uint32_t au = sp.stage->address_u, av = sp.stage->address_v;
  for (int i = 0; i < lanes; i += 8) {
    F32x8 u, v;
    coords.At(i, u, v);
    if (!sp.linear) {
      const I32x8 x = WrapV(TexelV<Isa, false>(u, w), w, sp.w_mask, au);
      const I32x8 y = WrapV(TexelV<Isa, false>(v, h), h, sp.h_mask, av);
      StoreV(TexelsAt<Isa, F>(base, y * pitch + x * bpp), out + i);
      continue;
    }
    const I32x8 tu = TexelV<Isa, true>(u, w), tv = TexelV<Isa, true>(v, h);
    const I32x8 xa = tu >> 8, ya = tv >> 8;
    const I32x8 x0 = WrapV(xa, w, sp.w_mask, au) * bpp, x1 = WrapV(xa + 1, w, sp.w_mask, au) * bpp;
    const I32x8 y0 = WrapV(ya, h, sp.h_mask, av) * pitch;
    const I32x8 y1 = WrapV(ya + 1, h, sp.h_mask, av) * pitch;
    const I32x8 fx = tu & 255, fy = tv & 255;
    U32x8 t00, t01, t10, t11;
    bool pairs = false;
    if constexpr (!std::is_same_v<Isa, Sse2> && bpp == 4) {
      // Where every pixel's second column is the next (all but the wrap at the right edge and a
      // clamp there), each row's two texels are read as one pair.
      pairs = LaneBits<Isa>((U32x8)(x1 == x0 + bpp)) == 0xFF;
      if (std::is_same_v<Isa, Avx512> && pairs) {
        // An opaque format's alpha lerps 255 with 255, which stays 255: set it once at the end.
        const I32x8 o0 = y0 + x0, o1 = y1 + x0;
        U32x8 c;
        BilinearPairs8(base, &o0, &o1, &fx, &fy, &c);
        StoreV(F == PixelFormat::kX8R8G8B8 ? c | 0xFF000000u : c, out + i);
        continue;
      }
      if (std::is_same_v<Isa, Avx2> && pairs) {
        const I32x8 o0 = y0 + x0, o1 = y1 + x0;
        U32x8 c;
        BilinearPairs8Avx2(base, &o0, &o1, &fx, &fy, g_texel_gathers, &c);
        StoreV(F == PixelFormat::kX8R8G8B8 ? c | 0xFF000000u : c, out + i);
        continue;
      }
      if (pairs) {
        const I32x8 o0 = y0 + x0, o1 = y1 + x0;
        if (g_texel_gathers) {
          GatherPairs32(base, &o0, &t00, &t01);
          GatherPairs32(base, &o1, &t10, &t11);
        } else {
          LoadPairs32(base, &o0, &t00, &t01);
          LoadPairs32(base, &o1, &t10, &t11);
        }
        if constexpr (F == PixelFormat::kX8R8G8B8) {
          t00 |= 0xFF000000u, t01 |= 0xFF000000u, t10 |= 0xFF000000u, t11 |= 0xFF000000u;
        }
      }
    }
    if (!pairs) {
      t00 = TexelsAt<Isa, F>(base, y0 + x0), t01 = TexelsAt<Isa, F>(base, y0 + x1);
      t10 = TexelsAt<Isa, F>(base, y1 + x0), t11 = TexelsAt<Isa, F>(base, y1 + x1);
    }
    if constexpr (std::is_same_v<Isa, Avx512>) {  // the eight pixels' channels at once
      const U16x32 wy = Weights8(fy);
      const U16x32 a = LerpV(Widen8(t00), Widen8(t10), wy);
      const U16x32 b = LerpV(Widen8(t01), Widen8(t11), wy);
      StoreV(Narrow(LerpV(a, b, Weights8(fx))), out + i);
      continue;
    }
    for (int half = 0; half < 2; ++half) {
      const U16x16 wy = Weights(Half(fy, half));
      const U16x16 a = LerpV(Widen<Isa>(Half(t00, half)), Widen<Isa>(Half(t10, half)), wy);
      const U16x16 b = LerpV(Widen<Isa>(Half(t01, half)), Widen<Isa>(Half(t11, half)), wy);
      StoreV(Narrow(LerpV(a, b, Weights(Half(fx, half)))), out + i + 4 * half);
    }
  }
}

// The same at the coordinates us, vs.
template <typename Isa, PixelFormat F>
KOVA_INLINE void SampleLanes(const StagePlan& sp, const float* us, const float* vs, int lanes,
                             uint32_t* out) {
  SampleLanesAt<Isa, F>(sp, CoordArrays{us, vs}, lanes, out);
}

}  // namespace raster_internal
