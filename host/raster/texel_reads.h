// How the AVX2 kernels read texels at eight offsets: by the processor's gather instructions or
// by plain 64- and 32-bit loads put together with inserts. Both read the same bytes; which is
// faster depends on the processor (some run gathers as long microcode), so the choice is
// measured once at start-up, on a small texture, in a few hundred microseconds.
#pragma once

namespace raster_internal {

// True: gathers. Read by the kernels on every group of eight texels; set at start-up and by
// RasterUseTexelGathers (raster.h) only while nothing draws.
extern bool g_texel_gathers;

// The start-up measurement: nanoseconds for a batch of bilinear texel pairs read each way (the
// faster of several alternating tries), and the choice made from them.
struct TexelReadTimes {
  double gather_ns = 0, load_ns = 0;
  bool gathers = false;
};
const TexelReadTimes& MeasuredTexelReads();

}  // namespace raster_internal
