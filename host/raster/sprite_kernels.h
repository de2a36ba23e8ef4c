// The vector kernels of the sprite's case (axis-aligned quads, linear filtering, v constant along
// a row, z constant or off): a flat-depth test, the vertical pass of bilinear filtering over a
// row of texels, and one fused filter, modulate, blend and write pass. Each is compiled for SSE2
// and for AVX2 (sprite_kernels.cpp); the set used is picked at run time.
#pragma once

#include <cstdint>

#include "raster/stages.h"

namespace raster_internal {

struct GeneralBatch;

struct SpanKernels {
  int (*depth_flat)(PixelFormat, uint8_t*, int, uint32_t, uint32_t, bool, uint8_t*);
  void (*texel_rows)(PixelFormat, const uint8_t*, const uint8_t*, int, int, uint32_t*);
  void (*sprite_span)(const SpriteSpan&);
  // The general path (general_kernels.h), for the plans it fits: a batch of row pieces of one
  // or more triangles.
  void (*general_spans)(const GeneralBatch&);
};
extern const SpanKernels kSse2Kernels;
extern const SpanKernels kAvx2Kernels;
extern const SpanKernels kAvx512Kernels;

// The table of a set; null for kGeneral.
const SpanKernels* KernelsOf(RasterKernels set);
// The kernel set in use, and its table (null under RasterKernels::kGeneral).
extern RasterKernels g_kernel_set;
extern const SpanKernels* g_kernels;

}  // namespace raster_internal
