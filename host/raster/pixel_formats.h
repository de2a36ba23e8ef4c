// The rasteriser's inner parts, shared by its files: the chunk and sub-pixel constants, the
// counters, pixel formats read and written as A8R8G8B8, and the byte kernels whose roundings
// every path (general, vector kernels) keeps bit for bit.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "raster/raster.h"

namespace raster_internal {
// Pixels handled per pass over a span; the passes' scratch arrays live on the stack.
constexpr int kChunk = 128;
// Sub-pixel precision of positions: 1/16 pixel.
constexpr int kSubBits = 4;
constexpr int kSub = 1 << kSubBits;

// Raised by the drawing paths, read through GetRasterCounters: each drawing thread raises its
// own, and a batch drawn by several adds the helpers' into the caller's when it ends.
extern thread_local RasterCounters g_counters;

// ---- Pixel formats ------------------------------------------------------------------------------

inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }
inline uint32_t Expand4(uint32_t v) { return v * 17; }

template <PixelFormat F>
inline uint32_t ReadArgb(const uint8_t* p) {
  if constexpr (F == PixelFormat::kX8R8G8B8) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v | 0xFF000000u;
  } else if constexpr (F == PixelFormat::kA8R8G8B8) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else if constexpr (F == PixelFormat::kR8G8B8) {
    return 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  } else {
    uint16_t v;
    std::memcpy(&v, p, 2);
    if constexpr (F == PixelFormat::kR5G6B5) {
      return 0xFF000000u | (Expand5(v >> 11) << 16) | (Expand6((v >> 5) & 63) << 8) |
             Expand5(v & 31);
    } else if constexpr (F == PixelFormat::kX1R5G5B5) {
      return 0xFF000000u | (Expand5((v >> 10) & 31) << 16) | (Expand5((v >> 5) & 31) << 8) |
             Expand5(v & 31);
    } else if constexpr (F == PixelFormat::kA1R5G5B5) {
      return ((v & 0x8000) ? 0xFF000000u : 0u) | (Expand5((v >> 10) & 31) << 16) |
             (Expand5((v >> 5) & 31) << 8) | Expand5(v & 31);
    } else {  // A4R4G4B4
      return (Expand4(v >> 12) << 24) | (Expand4((v >> 8) & 15) << 16) |
             (Expand4((v >> 4) & 15) << 8) | Expand4(v & 15);
    }
  }
}

// Channels are truncated to the format's bits.
template <PixelFormat F>
inline void WriteArgb(uint32_t c, uint8_t* p) {
  if constexpr (F == PixelFormat::kX8R8G8B8 || F == PixelFormat::kA8R8G8B8) {
    std::memcpy(p, &c, 4);
  } else if constexpr (F == PixelFormat::kR8G8B8) {
    p[0] = static_cast<uint8_t>(c);
    p[1] = static_cast<uint8_t>(c >> 8);
    p[2] = static_cast<uint8_t>(c >> 16);
  } else {
    uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    uint16_t v;
    if constexpr (F == PixelFormat::kR5G6B5) {
      v = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    } else if constexpr (F == PixelFormat::kX1R5G5B5) {
      v = static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    } else if constexpr (F == PixelFormat::kA1R5G5B5) {
      v = static_cast<uint16_t>(((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    } else {
      v = static_cast<uint16_t>(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
    }
    std::memcpy(p, &v, 2);
  }
}

template <PixelFormat F>
constexpr int kBytes = F == PixelFormat::kR8G8B8                                    ? 3
                       : (F == PixelFormat::kX8R8G8B8 || F == PixelFormat::kA8R8G8B8) ? 4
                                                                                      : 2;

template <typename Fn>
decltype(auto) WithFormat(PixelFormat format, Fn&& fn) {
  switch (format) {
    case PixelFormat::kR5G6B5: return fn.template operator()<PixelFormat::kR5G6B5>();
    case PixelFormat::kX1R5G5B5: return fn.template operator()<PixelFormat::kX1R5G5B5>();
    case PixelFormat::kA1R5G5B5: return fn.template operator()<PixelFormat::kA1R5G5B5>();
    case PixelFormat::kA4R4G4B4: return fn.template operator()<PixelFormat::kA4R4G4B4>();
    case PixelFormat::kR8G8B8: return fn.template operator()<PixelFormat::kR8G8B8>();
    case PixelFormat::kA8R8G8B8: return fn.template operator()<PixelFormat::kA8R8G8B8>();
    case PixelFormat::kX8R8G8B8:
    // Depth formats are never colour targets or textures; they fall through to the default.
    case PixelFormat::kD16:
    case PixelFormat::kD24X8:
    case PixelFormat::kD32: break;
  }
  return fn.template operator()<PixelFormat::kX8R8G8B8>();
}

// ---- Byte kernels ---------------------------------------------------------------------------------

// round(a * b / 255) for a, b in 0..255, exactly.
inline uint32_t Mul255(uint32_t a, uint32_t b) {
  uint32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

inline __m128i Mul255Epi16(__m128i a, __m128i b) {
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// (a (256 - f) + b f) / 256 per channel, rounded; f is 0..256. Each channel's sum stays below
// 65536, so two channels share a 32-bit word without carrying into each other.
inline uint32_t Lerp32(uint32_t a, uint32_t b, uint32_t f) {
  uint32_t g = 256 - f;
  uint32_t rb = (((a & 0xFF00FFu) * g + (b & 0xFF00FFu) * f + 0x800080u) >> 8) & 0xFF00FFu;
  uint32_t ag =
      ((((a >> 8) & 0xFF00FFu) * g + ((b >> 8) & 0xFF00FFu) * f + 0x800080u) >> 8) & 0xFF00FFu;
  return rb | (ag << 8);
}

}  // namespace raster_internal
