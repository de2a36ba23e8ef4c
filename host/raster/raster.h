// The software rasteriser behind the Direct3D 7 device: screen-space triangles into a
// PixelBuffer, with a depth buffer, up to eight texture stages, specular, fog and blending.
//
// Rules (those of Direct3D 7): pixel centres on integer coordinates, the top-left fill rule on
// positions snapped to 1/16 pixel, texel centres at half texels, perspective-correct
// interpolation whenever the 1/w of the three vertices differ. Triangles are drawn at once (a
// batch returns drawn; raster_queue.h defers a scene's batches for the threads). It depends on
// nothing but core/pixels.h and core/cpu_features.h.
#pragma once

#include <cstdint>
#include "core/cpu_features.h"
#include "core/pixels.h"

// Depth buffers are PixelBuffers of a depth format (kD16, kD24X8, kD32): 0 is the near plane,
// DepthMaxValue() the far one.
uint32_t DepthMaxValue(PixelFormat format);
// Fills a rectangle (clipped to the buffer) with z (0..1).
void ClearDepth(PixelBuffer* depth, float z, int x0, int y0, int x1, int y1);
// Fills a rectangle (clipped to the buffer) with an A8R8G8B8 colour converted to its format.
void ClearPixels(PixelBuffer* target, uint32_t argb, int x0, int y0, int x1, int y1);

// An A8R8G8B8 value from a pixel of any format (formats without alpha read 255), and back.
uint32_t PixelToArgb(PixelFormat format, const uint8_t* pixel);
void ArgbToPixel(PixelFormat format, uint32_t argb, uint8_t* pixel);

constexpr int kRasterStages = 8;
constexpr int kRasterTexSets = 8;

// One texture stage, in the device's enumeration values (D3DTOP_*, D3DTA_*, D3DTADDRESS_*).
struct RasterStage {
  uint32_t color_op = 1;  // D3DTOP_DISABLE ends the cascade
  uint32_t color_arg1 = 2, color_arg2 = 1;
  uint32_t alpha_op = 1;
  uint32_t alpha_arg1 = 2, alpha_arg2 = 1;
  int tex_set = 0;  // which of the vertex's coordinate sets it reads
  uint32_t address_u = 1, address_v = 1;
  bool mag_linear = false;
  bool min_linear = false;
  const PixelBuffer* texture = nullptr;  // null reads opaque white

  bool operator==(const RasterStage&) const = default;
};

struct RasterState {
  PixelBuffer* target = nullptr;
  PixelBuffer* depth = nullptr;  // a depth format, or null: no depth test or write
  int clip_x0 = 0, clip_y0 = 0, clip_x1 = 0, clip_y1 = 0;  // viewport within the target

  bool z_enable = false;
  bool z_write = false;
  uint32_t z_func = 4;  // D3DCMP_*
  float z_bias = 0;     // added to z before the clamp to 0..1

  bool alpha_test = false;
  uint32_t alpha_func = 8;
  uint32_t alpha_ref = 0;

  bool blend = false;
  uint32_t src_blend = 2, dest_blend = 1;  // D3DBLEND_*

  uint32_t cull = 3;  // D3DCULL_*, by screen winding
  bool gouraud = true;
  bool specular = false;
  uint32_t texture_factor = 0xFFFFFFFFu;

  // Fog: vertex fog reads the factor from specular alpha (1 = no fog); table fog computes it per
  // pixel from z, or from the eye distance w when fog_table_w.
  bool fog = false;
  uint32_t fog_color = 0;      // A8R8G8B8, alpha unused
  uint32_t fog_table_mode = 0;  // D3DFOG_*; 0: vertex fog
  bool fog_table_w = false;
  float fog_start = 0, fog_end = 1, fog_density = 1;

  RasterStage stages[kRasterStages];

  bool operator==(const RasterState&) const = default;
};

// A vertex in screen space. Colours are 0..255 per channel (b, g, r, a order of D3DCOLOR is
// not kept: [0] r, [1] g, [2] b, [3] a); specular[3] is the vertex fog factor 0..1 scaled by 255.
struct RasterVertex {
  float x, y, z, rhw;
  float diffuse[4];
  float specular[4];
  float tex[kRasterTexSets][2];
};

// Draws one triangle under the state. Triangles with a vertex that is not finite, lies outside
// the guard band (+-kRasterGuardBand pixels) or with a 1/w that is not positive (when the three
// differ) draw nothing.
constexpr float kRasterGuardBand = 32768.0f;
void RasterTriangle(const RasterState& state, const RasterVertex& a, const RasterVertex& b,
                    const RasterVertex& c);

// Draws count triangles, indices[3 t], [3 t + 1], [3 t + 2] into vertices, under one state and
// in order. A batch that covers enough pixels is drawn by RasterThreads() threads at once, each
// owning the target rows of its bands; the output is the one-thread output byte for byte.
void RasterTriangles(const RasterState& state, const RasterVertex* vertices,
                     const uint32_t* indices, size_t count);
// The threads that draw a batch: 1 to 64, or 0 for one per processor this thread may run on
// at the call (the default, taken at the first use).
void RasterSetThreads(int count);
int RasterThreads();

// Counts of what the rasteriser did since the last reset (tests, benchmarks).
struct RasterCounters {
  uint64_t triangles = 0;        // drawn (not culled or rejected)
  uint64_t pixels = 0;           // covered pixels inside the clip
  uint64_t color_skipped = 0;    // pixels whose colour work was skipped (blend cannot change it)
  uint64_t row_cached = 0;       // pixels sampled through the row-constant texture path
  uint64_t sprite_spans = 0;     // pixels coloured by the sprite span kernels
  uint64_t sprite_fills = 0;     // of those, pixels copied from one (a footprint of one texel)
  uint64_t general_spans = 0;    // pixels drawn by the general chunk kernel
  uint64_t general_batches = 0;  // the kernel's batches (each of one or more triangles)
  uint64_t clears_dropped = 0;   // queued clears the draw after them wrote over whole
};
// The calling thread's counts (a batch drawn by several threads counts in the caller's).
RasterCounters& GetRasterCounters();

// The span kernels, scalar and vectorised, exposed so that a test can hold them equal.
// Both compute out[i] = round(a[i] * b[i] / 255) over n bytes.
void RasterModulateBytesScalar(const uint8_t* a, const uint8_t* b, uint8_t* out, int n);
void RasterModulateBytes(const uint8_t* a, const uint8_t* b, uint8_t* out, int n);
// out = min(255, round(s * fs / 255) + round(d * fd / 255)) over n bytes.
void RasterBlendBytesScalar(const uint8_t* s, const uint8_t* fs, const uint8_t* d,
                            const uint8_t* fd, uint8_t* out, int n);
void RasterBlendBytes(const uint8_t* s, const uint8_t* fs, const uint8_t* d, const uint8_t* fd,
                      uint8_t* out, int n);
// Bilinear of two texel rows: out[i] = lerp(lerp(r0[i], r1[i], fy), ...) for packed A8R8G8B8,
// weight 0..256.
void RasterLerpRowsScalar(const uint32_t* r0, const uint32_t* r1, int weight, uint32_t* out,
                          int n);
void RasterLerpRows(const uint32_t* r0, const uint32_t* r1, int weight, uint32_t* out, int n);

// Which span kernels draw the sprite's case (one bilinear texture modulated by a constant
// diffuse colour, over a constant depth) and the other states but the alpha test and table fog
// (a chunk of a row at a time, eight pixels a step): kGeneral sends them through the general
// path every state takes, the reference the vector kernels are held to; kSse2, kAvx2 and kAvx512
// (AVX-512 F, BW, DQ and VL) are the vector kernels. The sets are the host's (core/cpu_features.h):
// the one in use at start is KOVA_RASTER_KERNELS's, else the best the processor runs, and a
// processor runs every set before its best.
using RasterKernels = KernelSet;
RasterKernels RasterBestKernels();
// The set drawing now.
RasterKernels RasterKernelsInUse();
// Selects a set (tests, the bench); a set the processor lacks is refused (false).
bool RasterUseKernels(RasterKernels set);
// Whether the AVX2 kernels read texels by gathers (true) or by loads and inserts, as measured at
// start-up (raster/texel_reads.h); the bench prints it, and tests draw both ways.
bool RasterTexelGathers();
void RasterUseTexelGathers(bool gathers);
