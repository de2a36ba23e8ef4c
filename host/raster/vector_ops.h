// The raster kernels' vector vocabulary: the compiler's vector types, loads and stores, the byte
// roundings of Mul255 and Lerp32 over the channels of four pixels, pixel formats read and written
// four or eight pixels at a time, and the depth comparisons. Everything is inlined into kernels
// compiled once per instruction set (SSE2, AVX2, AVX-512), so one helper serves them all.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "raster/stages.h"

// 32-byte vectors never cross a call in the kernels: every helper is inlined into its kernel, so
// the calling convention the warning is about never applies. (GCC reports it at the end of the
// including file, so it is off for the whole of each kernel file.)
#pragma GCC diagnostic ignored "-Wpsabi"

namespace raster_internal {

#define KOVA_INLINE inline __attribute__((always_inline))

typedef uint8_t U8x8 __attribute__((vector_size(8)));
typedef uint8_t U8x16 __attribute__((vector_size(16)));
typedef uint16_t U16x4 __attribute__((vector_size(8)));
typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef uint16_t U16x16 __attribute__((vector_size(32)));  // the channels of four pixels
typedef uint16_t U16x32 __attribute__((vector_size(64)));  // of eight (AVX-512 kernels)
typedef uint8_t U8x32 __attribute__((vector_size(32)));
typedef uint32_t U32x4 __attribute__((vector_size(16)));   // four packed A8R8G8B8 pixels
typedef uint32_t U32x8 __attribute__((vector_size(32)));
typedef int32_t I32x4 __attribute__((vector_size(16)));
typedef uint64_t U64x2 __attribute__((vector_size(16)));

template <typename V>
KOVA_INLINE V LoadV(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename V>
KOVA_INLINE void StoreV(const V& v, void* p) {
  std::memcpy(p, &v, sizeof v);
}

// The instruction set a kernel is compiled for; it picks the form of a helper the compiler
// turns into the fewest instructions there.
struct Sse2 {};
struct Avx2 {};
struct Avx512 {};  // AVX-512 F, BW, DQ and VL

template <typename Isa>
KOVA_INLINE U16x16 Widen(const U32x4& px) {
  if constexpr (!std::is_same_v<Isa, Sse2>) {  // one zero-extending load
    const U8x16 b = (U8x16)px, z = {};
    return (U16x16)__builtin_shufflevector(b, z, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5, 16, 6, 16,
                                           7, 16, 8, 16, 9, 16, 10, 16, 11, 16, 12, 16, 13, 16, 14,
                                           16, 15, 16);
  } else {
    return __builtin_convertvector((U8x16)px, U16x16);
  }
}
// Every channel is 0..255 here, so truncating to bytes is exact.
KOVA_INLINE U32x4 Narrow(const U16x16& ch) {
  return (U32x4)__builtin_convertvector(ch, U8x16);
}
KOVA_INLINE U16x16 Mul255V(const U16x16& a, const U16x16& b) {  // as Mul255, per channel
  U16x16 t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}
// As Lerp32 per channel: a (256 - f) + b f + 128 stays below 65536.
KOVA_INLINE U16x16 LerpV(const U16x16& a, const U16x16& b, const U16x16& f) {
  return (a * (256 - f) + b * f + 128) >> 8;
}
KOVA_INLINE U16x16 AlphaV(const U16x16& c) {
  return __builtin_shufflevector(c, c, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
}
// The same over the channels of eight pixels.
KOVA_INLINE U16x32 Widen8(const U32x8& px) { return __builtin_convertvector((U8x32)px, U16x32); }
KOVA_INLINE U32x8 Narrow(const U16x32& ch) { return (U32x8)__builtin_convertvector(ch, U8x32); }
KOVA_INLINE U16x32 Mul255V(const U16x32& a, const U16x32& b) {
  U16x32 t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}
KOVA_INLINE U16x32 LerpV(const U16x32& a, const U16x32& b, const U16x32& f) {
  return (a * (256 - f) + b * f + 128) >> 8;
}
KOVA_INLINE U16x32 AlphaV(const U16x32& c) {
  return __builtin_shufflevector(c, c, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 19,
                                 19, 19, 19, 23, 23, 23, 23, 27, 27, 27, 27, 31, 31, 31, 31);
}

// (t + (t >> 8)) >> 8 is (257 t) >> 16 for every 16-bit t: the high half of one multiply. These
// carry their targets and pass vectors through pointers, as the gathers do: the kernels' entries
// flatten their calls, which inlines them there.
inline __attribute__((target("avx2"))) void Mul257High(const U16x16* t, U16x16* out) {
  *out = (U16x16)_mm256_mulhi_epu16((__m256i)*t, _mm256_set1_epi16(257));
}
inline __attribute__((target("avx512f,avx512bw"))) void Mul257High(const U16x32* t, U16x32* out) {
  *out = (U16x32)_mm512_mulhi_epu16((__m512i)*t, _mm512_set1_epi16(257));
}
// As Mul255V, in the fewest instructions the kernel's set has.
template <typename Isa, typename V>
KOVA_INLINE V Mul255Isa(const V& a, const V& b) {
  if constexpr (std::is_same_v<Isa, Sse2>) {
    return Mul255V(a, b);
  } else {
    const V t = a * b + 128;
    V r;
    Mul257High(&t, &r);
    return r;
  }
}
KOVA_INLINE U16x16 Splat16(uint32_t v) {
  U16x16 r = {};
  return r + static_cast<uint16_t>(v);
}

template <typename V>
KOVA_INLINE V Expand5V(const V& v) {
  return (v << 3) | (v >> 2);
}

// Four (V = U32x4) or eight (U32x8) pixels of a format as A8R8G8B8, as ReadArgb reads them.
template <PixelFormat F, typename V = U32x4>
KOVA_INLINE V LoadArgbV(const uint8_t* p) {
  if constexpr (F == PixelFormat::kA8R8G8B8) {
    return LoadV<V>(p);
  } else if constexpr (F == PixelFormat::kX8R8G8B8) {
    return LoadV<V>(p) | 0xFF000000u;
  } else if constexpr (F == PixelFormat::kR8G8B8) {
    V r;
    for (int j = 0; j < static_cast<int>(sizeof(V) / 4); ++j) r[j] = ReadArgb<F>(p + 3 * j);
    return r;
  } else {
    using Texels = std::conditional_t<sizeof(V) == 16, U16x4, U16x8>;
    const V v = __builtin_convertvector(LoadV<Texels>(p), V);
    if constexpr (F == PixelFormat::kR5G6B5) {
      V g = (v >> 5) & 63;
      return 0xFF000000u | (Expand5V<V>(v >> 11) << 16) | (((g << 2) | (g >> 4)) << 8) |
             Expand5V<V>(v & 31);
    } else if constexpr (F == PixelFormat::kX1R5G5B5 || F == PixelFormat::kA1R5G5B5) {
      V a = F == PixelFormat::kX1R5G5B5 ? V{} + 0xFF000000u : (v >> 15) * 0xFF000000u;
      return a | (Expand5V<V>((v >> 10) & 31) << 16) | (Expand5V<V>((v >> 5) & 31) << 8) |
             Expand5V<V>(v & 31);
    } else {  // A4R4G4B4: a nibble n in each byte becomes n * 17
      V nib = ((v & 0xF000) << 12) | ((v & 0x0F00) << 8) | ((v & 0x00F0) << 4) | (v & 15);
      return nib | (nib << 4);
    }
  }
}
template <PixelFormat F>
KOVA_INLINE U32x4 LoadArgb4(const uint8_t* p) {
  return LoadArgbV<F, U32x4>(p);
}

// Four A8R8G8B8 pixels written in a target format, truncated as WriteArgb does.
template <PixelFormat F>
KOVA_INLINE void StoreArgb4(const U32x4& c, uint8_t* p) {
  if constexpr (F == PixelFormat::kX8R8G8B8 || F == PixelFormat::kA8R8G8B8) {
    StoreV(c, p);
  } else {
    U32x4 v;
    if constexpr (F == PixelFormat::kR5G6B5)
      v = ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x1F);
    else
      v = ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x1F);
    if constexpr (F == PixelFormat::kA1R5G5B5) v |= (c >> 16) & 0x8000;
    StoreV(__builtin_convertvector(v, U16x4), p);
  }
}

// The destination as the sprite's blend reads it: a 32-bit target as it is (its alpha byte
// too), another through ReadArgb.
template <PixelFormat F>
KOVA_INLINE uint32_t ReadDest(const uint8_t* p) {
  if constexpr (F == PixelFormat::kX8R8G8B8) return ReadArgb<PixelFormat::kA8R8G8B8>(p);
  return ReadArgb<F>(p);
}
template <PixelFormat F>
KOVA_INLINE U32x4 LoadDest4(const uint8_t* p) {
  if constexpr (F == PixelFormat::kX8R8G8B8) return LoadArgb4<PixelFormat::kA8R8G8B8>(p);
  return LoadArgb4<F>(p);
}

template <uint32_t kFunc>
KOVA_INLINE U32x8 CompareV(const U32x8& a, const U32x8& b) {
  switch (kFunc) {
    case 1: return U32x8{};
    case 2: return (U32x8)(a < b);
    case 3: return (U32x8)(a == b);
    case 4: return (U32x8)(a <= b);
    case 5: return (U32x8)(a > b);
    case 6: return (U32x8)(a != b);
    case 7: return (U32x8)(a >= b);
    default: return U32x8{} - 1u;
  }
}

// The sign bits of eight lanes in one instruction. It carries the AVX target and takes its
// vector through a pointer, as the gathers do.
inline __attribute__((target("avx"))) unsigned SignBits8(const U32x8* v) {
  const __m256 lanes = _mm256_loadu_ps(reinterpret_cast<const float*>(v));
  return static_cast<unsigned>(_mm256_movemask_ps(lanes));
}

// Bit k set where lane k of a comparison's result is true.
template <typename Isa = Sse2>
KOVA_INLINE unsigned LaneBits(const U32x8& v) {
  if constexpr (!std::is_same_v<Isa, Sse2>) return SignBits8(&v);
  const U32x4 lo = __builtin_shufflevector(v, v, 0, 1, 2, 3);
  const U32x4 hi = __builtin_shufflevector(v, v, 4, 5, 6, 7);
  return static_cast<unsigned>(_mm_movemask_ps((__m128)lo) | (_mm_movemask_ps((__m128)hi) << 4));
}

// Eight bits as eight bytes of 0 or 1: each byte keeps its own bit, then any bit set carries
// into bit 7 of that byte (a byte is at most 0x80 before adding 0x7F, so none carries over).
inline uint64_t BitsToBytes(unsigned bits) {
  uint64_t x = (bits * 0x0101010101010101ull) & 0x8040201008040201ull;
  return ((x + 0x7F7F7F7F7F7F7F7Full) >> 7) & 0x0101010101010101ull;
}

}  // namespace raster_internal
