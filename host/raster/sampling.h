// Texture sampling of one chunk: coordinate wrap modes, fixed-point texel coordinates, the
// general sampler (any coordinates) and the row sampler (v constant along the chunk).
#pragma once

#include <cmath>
#include <cstdint>

#include "raster/pixel_formats.h"
#include "raster/triangle_plan.h"

namespace raster_internal {
// ---- Texture sampling ------------------------------------------------------------------------------

inline int WrapCoord(int i, int size, int mask, uint32_t mode) {
  switch (mode) {
    case 3:  // clamp
    case 4:  // border: not offered by the caps; clamps
      return i < 0 ? 0 : (i >= size ? size - 1 : i);
    case 2: {  // mirror
      int period = size * 2;
      int m = i % period;
      if (m < 0) m += period;
      return m < size ? m : period - 1 - m;
    }
    default:
      if (mask >= 0) return i & mask;
      int m = i % size;
      return m < 0 ? m + size : m;
  }
}

// Texel coordinate (in 1/256 texel) from a normalised coordinate, with centres at half texels.
// Values far outside any sensible range (including NaN) read texel 0.
inline int32_t TexelFixed(float t, int size) {
  float f = t * static_cast<float>(size) - 0.5f;
  if (!(std::fabs(f) < 4194304.0f)) return 0;
  float s = f * 256.0f;
  int32_t i = static_cast<int32_t>(s);
  if (s < static_cast<float>(i)) --i;
  return i;
}

inline int32_t TexelNearest(float t, int size) {
  float f = t * static_cast<float>(size);
  if (!(std::fabs(f) < 4194304.0f)) return 0;
  int32_t i = static_cast<int32_t>(f);
  if (f < static_cast<float>(i)) --i;
  return i;
}

template <PixelFormat F>
void SampleGeneric(const StagePlan& sp, const float* us, const float* vs, int n, uint32_t* out) {
  const PixelBuffer& t = *sp.tex;
  const int w = t.width, h = t.height;
  const uint32_t au = sp.stage->address_u, av = sp.stage->address_v;
  constexpr int bpp = kBytes<F>;
  if (!sp.linear) {
    for (int i = 0; i < n; ++i) {
      int x = WrapCoord(TexelNearest(us[i], w), w, sp.w_mask, au);
      int y = WrapCoord(TexelNearest(vs[i], h), h, sp.h_mask, av);
      out[i] = ReadArgb<F>(t.Row(y) + x * bpp);
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    int32_t tu = TexelFixed(us[i], w), tv = TexelFixed(vs[i], h);
    int xa = tu >> 8, ya = tv >> 8;
    uint32_t fx = static_cast<uint32_t>(tu & 255), fy = static_cast<uint32_t>(tv & 255);
    int x0 = WrapCoord(xa, w, sp.w_mask, au), x1 = WrapCoord(xa + 1, w, sp.w_mask, au);
    const uint8_t* r0 = t.Row(WrapCoord(ya, h, sp.h_mask, av));
    const uint8_t* r1 = t.Row(WrapCoord(ya + 1, h, sp.h_mask, av));
    uint32_t a = Lerp32(ReadArgb<F>(r0 + x0 * bpp), ReadArgb<F>(r1 + x0 * bpp), fy);
    uint32_t b = Lerp32(ReadArgb<F>(r0 + x1 * bpp), ReadArgb<F>(r1 + x1 * bpp), fy);
    out[i] = Lerp32(a, b, fx);
  }
}

// Linear filtering along a row of constant v (affine mapping with dv/dx = 0): the two texel
// rows are blended once for the span's texel range, then each pixel blends two neighbours of
// that row, in the same order as SampleGeneric; the coordinate steps in fixed point from the
// span's two ends, which may differ from a per-pixel evaluation by one 1/256-texel step.
template <PixelFormat F>
inline bool SampleRow(const StagePlan& sp, const float* us, float v, int n, uint32_t* out) {
  constexpr int kMaxRow = 2 * kChunk + 8;
  const PixelBuffer& t = *sp.tex;
  const int w = t.width, h = t.height;
  const uint32_t au = sp.stage->address_u, av = sp.stage->address_v;
  constexpr int bpp = kBytes<F>;
  int32_t first = TexelFixed(us[0], w), last = TexelFixed(us[n - 1], w);
  int base = (std::min(first, last) >> 8) - 1;
  int count = (std::max(first, last) >> 8) + 3 - base;
  if (count > kMaxRow) return false;
  int32_t tv = TexelFixed(v, h);
  int fy = tv & 255;
  const uint8_t* r0 = t.Row(WrapCoord(tv >> 8, h, sp.h_mask, av));
  const uint8_t* r1 = t.Row(WrapCoord((tv >> 8) + 1, h, sp.h_mask, av));
  uint32_t row0[kMaxRow], row1[kMaxRow], row[kMaxRow];
  if (base >= 0 && base + count <= w) {
    const uint8_t* p0 = r0 + base * bpp;
    const uint8_t* p1 = r1 + base * bpp;
    for (int k = 0; k < count; ++k) {
      row0[k] = ReadArgb<F>(p0 + k * bpp);
      row1[k] = ReadArgb<F>(p1 + k * bpp);
    }
  } else {
    for (int k = 0; k < count; ++k) {
      int x = WrapCoord(base + k, w, sp.w_mask, au);
      row0[k] = ReadArgb<F>(r0 + x * bpp);
      row1[k] = ReadArgb<F>(r1 + x * bpp);
    }
  }
  RasterLerpRows(row0, row1, fy, row, count);
  // The coordinate is affine along the span: step it in 1/65536 of the 1/256-texel unit.
  const int64_t t0 = static_cast<int64_t>(first) << 16;
  const int64_t step =
      n > 1 ? ((static_cast<int64_t>(last) - first) << 16) / (n - 1) : 0;
  if (step == (int64_t{256} << 16)) {
    // One texel a pixel (a texture as wide as the screen): the weight is the same at every
    // pixel, and the horizontal pass is a blend of the row with itself shifted by one.
    int k0 = (first >> 8) - base;
    RasterLerpRows(row + k0, row + k0 + 1, first & 255, out, n);
    return true;
  }
  for (int i = 0; i < n; ++i) {
    int32_t tu = static_cast<int32_t>((t0 + step * i) >> 16);
    int k = (tu >> 8) - base;
    k = k < 0 ? 0 : (k > count - 2 ? count - 2 : k);
    out[i] = Lerp32(row[k], row[k + 1], static_cast<uint32_t>(tu & 255));
  }
  return true;
}

}  // namespace raster_internal
