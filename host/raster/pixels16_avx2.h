// Four 16-bit pixels to and from channel lanes with AVX2, for the kernels that work on the
// channels of four pixels in 16-bit lanes (B, G, R, A of the first pixel, then the next).
// Bit for bit what ReadArgb and WriteArgb give: a channel widened by repeating its top bits,
// narrowed by dropping its low bits.
//
// The helpers carry the AVX2 target and take and give their vectors through pointers, so a
// kernel written once for every instruction set can call them from its AVX2 form: they are
// inlined once the kernel is inlined into an AVX2 function that flattens its calls.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "raster/raster.h"

namespace raster_internal {

template <PixelFormat F>
constexpr bool kHasLanes16Avx2 = F == PixelFormat::kR5G6B5 || F == PixelFormat::kX1R5G5B5 ||
                                 F == PixelFormat::kA1R5G5B5 || F == PixelFormat::kA4R4G4B4;

// How a 16-bit format's channels become lanes. Each lane of a pixel (B, G, R, A) takes a byte
// pair of the pixel, keeps the channel's bits there and takes the high half of their product by
// a scale, which widens the channel to 8 bits: c at bit 8 times 33 * 64 gives (c << 3) | (c >> 2)
// for 5 bits, c at bit 5 times 65 * 128 gives (c << 2) | (c >> 4) for 6, c at bit 8 times 17 * 256
// gives c * 17 for 4. `set` is ORed in after (255 for a format without alpha).
// And back: the lanes narrowed to bytes keep each channel's top bits (`keep`); a multiply-add of
// adjacent bytes by `weight` and of the two words by 1 and `high` gives the pixel times
// 1 << `shift`.
struct Lanes16 {
  int8_t pick[4][2];  // low and high byte of each lane: 0 the pixel's low byte, 1 its high, -1 zero
  uint16_t mask[4], scale[4], set[4];
  uint8_t keep[4];
  int8_t weight[4];
  int16_t high;
  int shift;
};

template <PixelFormat F>
constexpr Lanes16 Lanes16Of() {
  if constexpr (F == PixelFormat::kR5G6B5) {
    return {{{-1, 0}, {0, 1}, {0, 1}, {-1, -1}},
            {0x1F00, 0x07E0, 0xF800, 0},
            {2112, 8320, 264, 0},
            {0, 0, 0, 255},
            {0xF8, 0xFC, 0xF8, 0},
            {1, 64, 1, 0},
            2048,
            3};
  } else if constexpr (F == PixelFormat::kA4R4G4B4) {
    return {{{-1, 0}, {-1, 0}, {-1, 1}, {-1, 1}},
            {0x0F00, 0xF000, 0x0F00, 0xF000},
            {4352, 272, 4352, 272},
            {0, 0, 0, 0},
            {0xF0, 0xF0, 0xF0, 0xF0},
            {1, 16, 1, 16},
            256,
            4};
  } else {
    // X1R5G5B5 and A1R5G5B5: the top bit is alpha in the second only (0x8000 * 510 >> 16 = 255).
    constexpr bool a = F == PixelFormat::kA1R5G5B5;
    return {{{-1, 0}, {0, 1}, {0, 1}, {0, 1}},
            {0x1F00, 0x03E0, 0x7C00, a ? 0x8000 : 0},
            {2112, 16896, 528, 510},
            {0, 0, 0, a ? 0 : 255},
            {0xF8, 0xF8, 0xF8, a ? 0x80 : 0},
            {1, 32, 1, 2},
            1024,
            3};
  }
}
template <PixelFormat F>
constexpr Lanes16 kLanes16 = Lanes16Of<F>();

// The byte shuffle of Widen16Avx2: each 128-bit half holds all eight bytes of the four pixels
// and makes the lanes of two of them.
template <PixelFormat F>
constexpr auto kLanes16Shuffle = [] {
  struct {
    int8_t at[32];
  } t{};
  for (int half = 0; half < 2; ++half)
    for (int lane = 0; lane < 8; ++lane) {
      const int pixel = 2 * half + lane / 4;
      for (int byte = 0; byte < 2; ++byte) {
        const int8_t pick = kLanes16<F>.pick[lane % 4][byte];
        t.at[16 * half + 2 * lane + byte] =
            pick < 0 ? int8_t{-128} : static_cast<int8_t>(2 * pixel + pick);
      }
    }
  return t;
}();

// Four bytes as one little-endian word.
template <typename T>
constexpr int Lanes16Bytes(const T (&v)[4]) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word |= uint32_t{static_cast<uint8_t>(v[i])} << (8 * i);
  return static_cast<int>(word);
}

template <typename T>
inline __attribute__((target("avx2"))) __m256i Lanes16Splat(const T (&v)[4]) {
  return _mm256_setr_epi16(v[0], v[1], v[2], v[3], v[0], v[1], v[2], v[3], v[0], v[1], v[2], v[3],
                           v[0], v[1], v[2], v[3]);
}

// The four pixels at p as channel lanes in *out.
template <PixelFormat F>
inline __attribute__((target("avx2"))) void Widen16Avx2(const uint8_t* p, __m256i* out) {
  constexpr Lanes16 l = kLanes16<F>;
  uint64_t bytes;
  std::memcpy(&bytes, p, 8);
  const __m256i shuffle =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLanes16Shuffle<F>.at));
  const __m256i pairs =
      _mm256_shuffle_epi8(_mm256_set1_epi64x(static_cast<long long>(bytes)), shuffle);
  const __m256i wide =
      _mm256_mulhi_epu16(_mm256_and_si256(pairs, Lanes16Splat(l.mask)), Lanes16Splat(l.scale));
  *out = (l.set[3] != 0) ? _mm256_or_si256(wide, Lanes16Splat(l.set)) : wide;
}

// The channel lanes *c (each 0 to 255) written as four pixels at p.
template <PixelFormat F>
inline __attribute__((target("avx2"))) void Narrow16Avx2(const __m256i* c, uint8_t* p) {
  constexpr Lanes16 l = kLanes16<F>;
  const __m128i bytes =
      _mm_packus_epi16(_mm256_castsi256_si128(*c), _mm256_extracti128_si256(*c, 1));
  const __m128i keep = _mm_set1_epi32(Lanes16Bytes(l.keep));
  const __m128i weight = _mm_set1_epi32(Lanes16Bytes(l.weight));
  const __m128i words = _mm_maddubs_epi16(_mm_and_si128(bytes, keep), weight);
  const __m128i pixels =
      _mm_srli_epi32(_mm_madd_epi16(words, _mm_set1_epi32(l.high << 16 | 1)), l.shift);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi32(pixels, pixels));
}

}  // namespace raster_internal
