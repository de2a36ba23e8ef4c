// kova-test: kernels=general,sse2
// The rasteriser on its own: coverage rules, texel centres, filtering, blending, depth,
// culling, refused vertices, and the vector kernels against the scalar ones.
#include "raster/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "raster/sprite_kernels.h"

#include "raster/raster_queue.h"

namespace {

constexpr uint32_t kTop = 2, kDiffuse = 0;  // D3DTA_TEXTURE, D3DTA_DIFFUSE

RasterVertex V(float x, float y, uint32_t argb = 0xFFFFFFFFu, float u = 0, float v = 0,
               float z = 0, float rhw = 1) {
  RasterVertex r{};
  r.x = x, r.y = y, r.z = z, r.rhw = rhw;
  r.diffuse[0] = static_cast<float>((argb >> 16) & 255);
  r.diffuse[1] = static_cast<float>((argb >> 8) & 255);
  r.diffuse[2] = static_cast<float>(argb & 255);
  r.diffuse[3] = static_cast<float>(argb >> 24);
  r.specular[3] = 255;
  r.tex[0][0] = u, r.tex[0][1] = v;
  return r;
}

// A state that writes the diffuse colour and alpha as they are.
RasterState FlatState(PixelBuffer* target) {
  RasterState s;
  s.target = target;
  s.clip_x1 = target->width, s.clip_y1 = target->height;
  s.cull = 1;
  s.stages[0].color_op = 2, s.stages[0].color_arg1 = kDiffuse;
  s.stages[0].alpha_op = 2, s.stages[0].alpha_arg1 = kDiffuse;
  return s;
}

void Quad(const RasterState& s, float x0, float y0, float x1, float y1, uint32_t argb,
          float z = 0) {
  RasterTriangle(s, V(x0, y0, argb, 0, 0, z), V(x1, y0, argb, 1, 0, z), V(x1, y1, argb, 1, 1, z));
  RasterTriangle(s, V(x0, y0, argb, 0, 0, z), V(x1, y1, argb, 1, 1, z), V(x0, y1, argb, 0, 1, z));
}

uint32_t At(const PixelBuffer& p, int x, int y) {
  return PixelToArgb(p.format, p.Row(y) + x * BytesPerPixel(p.format));
}

class RasterTargets : public ::testing::TestWithParam<PixelFormat> {};

// Triangles of a jittered mesh share every edge; with additive blending a pixel drawn twice
// shows twice the colour, one missed shows none.
TEST_P(RasterTargets, SharedEdgesDrawEachPixelOnce) {
  PixelBuffer target;
  AllocatePixels(&target, GetParam(), 40, 40);
  RasterState s = FlatState(&target);
  s.blend = true, s.src_blend = 2, s.dest_blend = 2;  // ONE, ONE
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> jitter(-0.45f, 0.45f);
  const int n = 6;
  float gx[n + 1][n + 1], gy[n + 1][n + 1];
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      bool edge_x = i == 0 || i == n, edge_y = j == 0 || j == n;
      gx[j][i] = 4 + i * 5.0f + (edge_x ? 0.0f : jitter(rng));
      gy[j][i] = 4 + j * 5.0f + (edge_y ? 0.0f : jitter(rng));
    }
  const uint32_t c = 0xFF101010u;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      RasterVertex a = V(gx[j][i], gy[j][i], c), b = V(gx[j][i + 1], gy[j][i + 1], c);
      RasterVertex d = V(gx[j + 1][i], gy[j + 1][i], c), e = V(gx[j + 1][i + 1], gy[j + 1][i + 1], c);
      RasterTriangle(s, a, b, e);
      RasterTriangle(s, a, e, d);
    }
  // The mesh spans (4, 4) to (34, 34): pixel centres 4..33 are inside.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      bool inside = x >= 4 && x < 34 && y >= 4 && y < 34;
      uint32_t want = inside ? 0x101010u : 0;
      ASSERT_EQ(At(target, x, y) & 0xF0F0F0u, want & 0xF0F0F0u) << x << "," << y;
    }
}

// Pixel centres sit on integer coordinates, and the top and left edges are inside.
TEST_P(RasterTargets, QuadCoversPixelsWhoseCentresItHolds) {
  struct Case {
    float x0, y0, x1, y1;
    int px0, py0, px1, py1;  // covered pixels, exclusive end
  } cases[] = {
      {0, 0, 4, 4, 0, 0, 4, 4},
      {0.5f, 0.5f, 4.5f, 4.5f, 1, 1, 5, 5},
      {0.49f, 1.51f, 2.49f, 3.51f, 1, 2, 3, 4},
      {2, 2, 2.4f, 6, 2, 2, 3, 6},  // thin: the left edge at a centre draws that column
      {3.1f, 0, 3.9f, 4, 0, 0, 0, 0},  // no centre inside
  };
  for (const Case& c : cases) {
    PixelBuffer target;
    AllocatePixels(&target, GetParam(), 8, 8);
    RasterState s = FlatState(&target);
    Quad(s, c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFFu);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        bool want = x >= c.px0 && x < c.px1 && y >= c.py0 && y < c.py1;
        ASSERT_EQ((At(target, x, y) & 0xFFFFFF) != 0, want)
            << c.x0 << "," << c.y0 << " pixel " << x << "," << y;
      }
  }
}

// Each blend factor against a source (a 0x80, r 0x40, g 0x80, b 0xFF) over a destination
// (a 0x40, r 0x80, g 0x20, b 0x00), results rounded per product.
TEST(Raster, BlendFactors) {
  struct Case {
    uint32_t src, dest;
    uint32_t want;
  } cases[] = {
      {1, 2, 0x40802000u},  {2, 1, 0x804080FFu},  {5, 6, 0x60605080u},  {3, 1, 0x401040FFu},
      {4, 2, 0x80B06000u},  {7, 1, 0x20102040u},  {8, 1, 0x603060BFu},  {9, 1, 0x20201000u},
      {10, 1, 0x602070FFu}, {11, 1, 0x80204080u}, {12, 1, 0x60605080u}, {13, 2, 0x6060507Fu},
      {2, 2, 0xC0C0A0FFu},  {1, 3, 0x20201000u},  {1, 6, 0x20401000u},  {1, 9, 0x10400400u},
      {1, 8, 0x30601800u},
  };
  for (const Case& c : cases) {
    PixelBuffer target;
    AllocatePixels(&target, PixelFormat::kA8R8G8B8, 4, 4);
    ClearPixels(&target, 0x40802000u, 0, 0, 4, 4);
    RasterState s = FlatState(&target);
    s.blend = true, s.src_blend = c.src, s.dest_blend = c.dest;
    Quad(s, 0, 0, 4, 4, 0x804080FFu);
    EXPECT_EQ(At(target, 1, 1), c.want) << "src " << c.src << " dest " << c.dest;
  }
}

// 16-bit targets keep the top bits of each channel; formats without alpha read 255.
TEST(Raster, SixteenBitTargetsTruncate) {
  struct Case {
    PixelFormat format;
    uint32_t color, want;
  } cases[] = {
      {PixelFormat::kR5G6B5, 0x12FF0780u, 0xFFFF0484u},
      {PixelFormat::kX1R5G5B5, 0x12FF0780u, 0xFFFF0084u},
      {PixelFormat::kX8R8G8B8, 0x12FF0780u, 0xFFFF0780u},
  };
  for (const Case& c : cases) {
    PixelBuffer target;
    AllocatePixels(&target, c.format, 4, 4);
    Quad(FlatState(&target), 0, 0, 4, 4, c.color);
    EXPECT_EQ(At(target, 2, 2), c.want);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RasterTargets,
                         ::testing::Values(PixelFormat::kX8R8G8B8, PixelFormat::kR5G6B5,
                                           PixelFormat::kX1R5G5B5));

RasterState TexturedState(PixelBuffer* target, const PixelBuffer* texture, bool linear) {
  RasterState s = FlatState(target);
  s.stages[0].color_op = 2, s.stages[0].color_arg1 = kTop;
  s.stages[0].alpha_op = 2, s.stages[0].alpha_arg1 = kTop;
  s.stages[0].texture = texture;
  s.stages[0].mag_linear = s.stages[0].min_linear = linear;
  return s;
}

void PutTexel(PixelBuffer* t, int x, int y, uint32_t argb) {
  ArgbToPixel(t->format, argb, t->Row(y) + x * BytesPerPixel(t->format));
}

// Texel centres are at half texels: a 2 x 2 texture on a 4 x 4 quad samples texel 0 at pixel
// 0 with point filtering, and blends texels 1 and 0 (across the wrap) half and half at pixel 0
// with linear filtering.
TEST(Raster, TexelCentresAndBilinearAtTheWrap) {
  PixelBuffer tex;
  AllocatePixels(&tex, PixelFormat::kA8R8G8B8, 2, 2);
  PutTexel(&tex, 0, 0, 0xFF000000u);
  PutTexel(&tex, 1, 0, 0xFFFF0000u);
  PutTexel(&tex, 0, 1, 0xFF00FF00u);
  PutTexel(&tex, 1, 1, 0xFF0000FFu);
  PixelBuffer target;
  AllocatePixels(&target, PixelFormat::kX8R8G8B8, 4, 4);
  Quad(TexturedState(&target, &tex, false), 0, 0, 4, 4, 0xFFFFFFFFu);
  EXPECT_EQ(At(target, 0, 0), 0xFF000000u);
  EXPECT_EQ(At(target, 1, 1), 0xFF000000u);
  EXPECT_EQ(At(target, 2, 0), 0xFFFF0000u);
  EXPECT_EQ(At(target, 0, 2), 0xFF00FF00u);
  EXPECT_EQ(At(target, 3, 3), 0xFF0000FFu);

  Quad(TexturedState(&target, &tex, true), 0, 0, 4, 4, 0xFFFFFFFFu);
  // Pixel (0, 0) samples at texel (-0.5, -0.5): the four texels a quarter each.
  // Each blend rounds: 255 / 2 gives 0x80, then 0x80 / 2 gives 0x40.
  EXPECT_EQ(At(target, 0, 0), 0xFF404040u);
  // Pixel (1, 0) samples at (0, -0.5): texels (0, 1) and (0, 0) of column 0 half each.
  EXPECT_EQ(At(target, 1, 0), 0xFF008000u);
  // Pixel (2, 2) samples at texel (0.5, 0.5): the four texels a quarter each again.
  EXPECT_EQ(At(target, 2, 2), 0xFF404040u);
}

// A 16-bit texture expands its channels by repeating their top bits; one without alpha
// reads 255, so modulating its alpha keeps the diffuse alpha.
TEST(Raster, TextureFormatsExpand) {
  struct Case {
    PixelFormat format;
    uint32_t texel, want;
  } cases[] = {
      {PixelFormat::kR5G6B5, 0x00F80400u, 0xFFFF0400u},
      {PixelFormat::kA4R4G4B4, 0x80F01020u, 0x88FF1122u},
      {PixelFormat::kA1R5G5B5, 0x7FFFFFFFu, 0x00FFFFFFu},
      {PixelFormat::kR8G8B8, 0x00123456u, 0xFF123456u},
  };
  for (const Case& c : cases) {
    PixelBuffer tex;
    AllocatePixels(&tex, c.format, 1, 1);
    PutTexel(&tex, 0, 0, c.texel);
    PixelBuffer target;
    AllocatePixels(&target, PixelFormat::kA8R8G8B8, 2, 2);
    Quad(TexturedState(&target, &tex, false), 0, 0, 2, 2, 0xFFFFFFFFu);
    EXPECT_EQ(At(target, 0, 0), c.want) << static_cast<int>(c.format);
  }
}

TEST(Raster, DepthTestWriteAndClamp) {
  struct Case {
    PixelFormat depth;
    uint32_t func;
    bool write;
    float second_z;
    uint32_t want;
    bool depth_changed;
  } cases[] = {
      {PixelFormat::kD16, 4, true, 0.7f, 0xFF0000FFu, false},   // LESSEQUAL keeps the nearer
      {PixelFormat::kD32, 4, true, 0.3f, 0xFF00FF00u, true},
      {PixelFormat::kD24X8, 5, true, 0.7f, 0xFF00FF00u, true},  // GREATER
      {PixelFormat::kD32, 8, false, 0.7f, 0xFF00FF00u, false},  // ALWAYS without writes
      {PixelFormat::kD16, 4, true, 5.0f, 0xFF0000FFu, false},   // z above 1 clamps to 1
  };
  for (const Case& c : cases) {
    PixelBuffer target, depth;
    AllocatePixels(&target, PixelFormat::kX8R8G8B8, 4, 4);
    AllocatePixels(&depth, c.depth, 4, 4);
    ClearDepth(&depth, 1.0f, 0, 0, 4, 4);
    RasterState s = FlatState(&target);
    s.depth = &depth, s.z_enable = true, s.z_write = true, s.z_func = 4;
    Quad(s, 0, 0, 4, 4, 0xFF0000FFu, 0.5f);
    PixelStorage before = depth.storage;
    s.z_func = c.func, s.z_write = c.write;
    Quad(s, 0, 0, 4, 4, 0xFF00FF00u, c.second_z);
    EXPECT_EQ(At(target, 1, 1), c.want) << static_cast<int>(c.depth) << " " << c.func;
    EXPECT_EQ(depth.storage != before, c.depth_changed);
  }
}

// The screen winding decides: the sprite's clockwise order draws under D3DCULL_CCW, its
// mirror image does not.
TEST(Raster, CullingByScreenWinding) {
  struct Case {
    uint32_t cull;
    bool mirrored;
    bool drawn;
  } cases[] = {
      {3, false, true}, {3, true, false}, {2, false, false}, {2, true, true},
      {1, false, true}, {1, true, true},
  };
  for (const Case& c : cases) {
    PixelBuffer target;
    AllocatePixels(&target, PixelFormat::kX8R8G8B8, 8, 8);
    RasterState s = FlatState(&target);
    s.cull = c.cull;
    if (c.mirrored)  // x flipped: (8 - x)
      RasterTriangle(s, V(8, 0), V(0, 0), V(0, 8));
    else
      RasterTriangle(s, V(0, 0), V(8, 0), V(8, 8));
    EXPECT_EQ(At(target, 6, 1) != 0xFF000000u, c.drawn) << c.cull << " " << c.mirrored;
  }
}

TEST(Raster, RefusedVerticesDrawNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    RasterVertex a, b, c;
  } cases[] = {
      {V(nan, 0), V(8, 0), V(8, 8)},
      {V(0, 0), V(inf, 0), V(8, 8)},
      {V(0, 0), V(8, 0), V(8, -inf)},
      {V(0, 0), V(1e30f, 0), V(8, 8)},
      {V(-1e9f, -1e9f), V(1e9f, -1e9f), V(1e9f, 1e9f)},
      {V(0, 0, 0xFFFFFFFFu, 0, 0, 0, 1), V(8, 0, 0xFFFFFFFFu, 0, 0, 0, 0),
       V(8, 8, 0xFFFFFFFFu, 0, 0, 0, 2)},  // 1/w of 0 with the others differing
      {V(0, 0, 0xFFFFFFFFu, nan), V(8, 0), V(8, 8)},  // NaN texture coordinates: drawn, safely
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    PixelBuffer target;
    AllocatePixels(&target, PixelFormat::kX8R8G8B8, 8, 8);
    PixelBuffer tex;
    AllocatePixels(&tex, PixelFormat::kX8R8G8B8, 4, 4);
    RasterState s = TexturedState(&target, &tex, true);
    RasterTriangle(s, cases[i].a, cases[i].b, cases[i].c);
    bool any = false;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) any |= (At(target, x, y) & 0xFFFFFF) != 0;
    EXPECT_FALSE(any) << "case " << i;
  }
}

// A quad of alpha 0 under source alpha over inverse source alpha cannot change the colour:
// its colour work is skipped, but it still writes depth.
TEST(Raster, InvisibleQuadStillWritesDepth) {
  PixelBuffer target, depth;
  AllocatePixels(&target, PixelFormat::kX8R8G8B8, 8, 8);
  AllocatePixels(&depth, PixelFormat::kD32, 8, 8);
  ClearDepth(&depth, 1.0f, 0, 0, 8, 8);
  ClearPixels(&target, 0xFF123456u, 0, 0, 8, 8);
  RasterState s = FlatState(&target);
  s.stages[0].alpha_op = 4, s.stages[0].alpha_arg1 = kTop, s.stages[0].alpha_arg2 = kDiffuse;
  s.blend = true, s.src_blend = 5, s.dest_blend = 6;
  s.depth = &depth, s.z_enable = true, s.z_write = true;
  GetRasterCounters() = {};
  Quad(s, 0, 0, 8, 8, 0x00FFFFFFu, 0.25f);
  EXPECT_EQ(GetRasterCounters().color_skipped, 64u);
  EXPECT_EQ(At(target, 3, 3), 0xFF123456u);
  uint32_t z;
  std::memcpy(&z, depth.Row(3) + 12, 4);
  EXPECT_NEAR(static_cast<double>(z) / 0xFFFFFFFFu, 0.25, 1e-6);
}

TEST(Raster, GouraudAndModulate) {
  PixelBuffer target;
  AllocatePixels(&target, PixelFormat::kX8R8G8B8, 9, 9);
  RasterState s = FlatState(&target);
  // Red at the left, blue at the right: the middle column is half of each.
  RasterTriangle(s, V(0, 0, 0xFFFF0000u), V(8, 0, 0xFF0000FFu), V(8, 8, 0xFF0000FFu));
  RasterTriangle(s, V(0, 0, 0xFFFF0000u), V(8, 8, 0xFF0000FFu), V(0, 8, 0xFFFF0000u));
  EXPECT_EQ(At(target, 4, 4), 0xFF800080u);
  EXPECT_EQ(At(target, 0, 4), 0xFFFF0000u);
}

// A depth constant along each row, running from the middle of the range past one end (where it
// clamps) under every test: where the outcome is the same for every stored value, the span
// writes without reading the buffer and builds no mask, and both the sprite kernels and the
// general colour path must still draw what the per-pixel test draws, also on rows that follow
// rows the test hid in part. The buffer holds random values, with 0, the far value and stray
// bits above a 24-bit depth among them.
TEST(RasterKernels, FlatDepthPastTheEndsOfTheRangeMatchesTheTest) {
  constexpr int kW = 150, kH = 8;  // a chunk and a part, rows on both sides of the end
  std::mt19937 rng(5);
  PixelBuffer texture;
  AllocatePixels(&texture, PixelFormat::kA8R8G8B8, 64, 8);
  for (uint8_t& b : texture.storage) b = static_cast<uint8_t>(rng());
  uint64_t sprite_pixels = 0;
  for (PixelFormat format : {PixelFormat::kD16, PixelFormat::kD24X8, PixelFormat::kD32})
    for (uint32_t func = 1; func <= 8; ++func)
      for (float z_end : {-0.5f, 1.5f})
        for (bool write : {true, false})
          for (bool textured : {true, false}) {
            SCOPED_TRACE(testing::Message() << "depth " << static_cast<int>(format) << " func "
                                            << func << " to z " << z_end << " write " << write
                                            << " textured " << textured);
            PixelBuffer target, depth;
            AllocatePixels(&target, PixelFormat::kX8R8G8B8, kW, kH);
            AllocatePixels(&depth, format, kW, kH);
            for (uint8_t& b : target.storage) b = static_cast<uint8_t>(rng());
            for (uint8_t& b : depth.storage) b = static_cast<uint8_t>(rng());
            for (int y = 0; y < kH; ++y) {
              ClearDepth(&depth, 0.0f, 3 * y, y, 3 * y + 5, y + 1);
              ClearDepth(&depth, 1.0f, 60 + 3 * y, y, 66 + 3 * y, y + 1);
            }
            RasterState s = FlatState(&target);
            if (textured) {  // the sprite's stage, drawn by the sprite kernels
              RasterStage& st = s.stages[0];
              st.color_op = 4, st.color_arg1 = kTop, st.color_arg2 = kDiffuse;
              st.alpha_op = 4, st.alpha_arg1 = kTop, st.alpha_arg2 = kDiffuse;
              st.texture = &texture, st.mag_linear = st.min_linear = true;
            }
            s.blend = true, s.src_blend = 5, s.dest_blend = 6;
            s.z_enable = true, s.z_write = write, s.z_func = func;
            const uint32_t c = 0x80FFFFFFu;
            const RasterVertex a = V(0, 0, c, 0, 0, 0.5f), b = V(kW, 0, c, 1, 0, 0.5f),
                               d = V(kW, kH, c, 1, 1, z_end), e = V(0, kH, c, 0, 1, z_end);
            auto draw = [&](RasterKernels set, PixelBuffer* t, PixelBuffer* zb) {
              EXPECT_TRUE(RasterUseKernels(set));
              s.target = t, s.depth = zb;
              RasterTriangle(s, a, b, d);
              RasterTriangle(s, a, d, e);
            };
            PixelBuffer want = target, want_depth = depth;
            draw(RasterKernels::kGeneral, &want, &want_depth);
            GetRasterCounters() = {};
            draw(RasterBestKernels(), &target, &depth);
            sprite_pixels += GetRasterCounters().sprite_spans;
            EXPECT_EQ(target.storage, want.storage);
            EXPECT_EQ(depth.storage, want_depth.storage);
          }
  RasterUseKernels(CpuKernelSet());
  EXPECT_GT(sprite_pixels, 0u);  // the textured cases went through the sprite kernels
}

TEST(RasterKernels, VectorMatchesScalar) {
  std::mt19937 rng(3);
  for (int n : {0, 1, 15, 16, 17, 64, 255, 515}) {
    std::vector<uint8_t> a(n), b(n), c(n), d(n), o1(n), o2(n);
    for (int i = 0; i < n; ++i) a[i] = rng(), b[i] = rng(), c[i] = rng(), d[i] = rng();
    if (n > 3) a[0] = 255, b[0] = 255, a[1] = 0, c[2] = 255, d[2] = 255;
    RasterModulateBytes(a.data(), b.data(), o1.data(), n);
    RasterModulateBytesScalar(a.data(), b.data(), o2.data(), n);
    EXPECT_EQ(o1, o2) << "modulate " << n;
    RasterBlendBytes(a.data(), b.data(), c.data(), d.data(), o1.data(), n);
    RasterBlendBytesScalar(a.data(), b.data(), c.data(), d.data(), o2.data(), n);
    EXPECT_EQ(o1, o2) << "blend " << n;
    std::vector<uint32_t> r0(n), r1(n), l1(n), l2(n);
    for (int i = 0; i < n; ++i) r0[i] = rng(), r1[i] = rng();
    for (int w : {0, 1, 128, 255, 256}) {
      RasterLerpRows(r0.data(), r1.data(), w, l1.data(), n);
      RasterLerpRowsScalar(r0.data(), r1.data(), w, l2.data(), n);
      EXPECT_EQ(l1, l2) << "lerp " << n << " " << w;
    }
  }
  // The exact rounding: round(a * b / 255) for every pair.
  for (int x = 0; x < 256; ++x)
    for (int y = 0; y < 256; ++y) {
      uint8_t a = static_cast<uint8_t>(x), b = static_cast<uint8_t>(y), o;
      RasterModulateBytesScalar(&a, &b, &o, 1);
      ASSERT_EQ(o, static_cast<int>(std::lround(x * y / 255.0))) << x << " " << y;
    }
}

}  // namespace

// The sprite span kernels (SSE2, and AVX2 where the processor has it) against the general
// path, byte for byte in target and depth: random axis-aligned sprites of every target and
// texture format, blend, depth format and test, at one texel a pixel, magnified, minified and
// past the kernels' texel range, over random depths so that some pixels fail the test.
TEST(RasterKernels, SpriteSpansMatchTheGeneralPath) {
  const PixelFormat targets[] = {PixelFormat::kX8R8G8B8, PixelFormat::kA8R8G8B8,
                                 PixelFormat::kR5G6B5, PixelFormat::kX1R5G5B5,
                                 PixelFormat::kA1R5G5B5};
  const PixelFormat textures[] = {PixelFormat::kX8R8G8B8, PixelFormat::kA8R8G8B8,
                                  PixelFormat::kR5G6B5,   PixelFormat::kX1R5G5B5,
                                  PixelFormat::kA1R5G5B5, PixelFormat::kA4R4G4B4,
                                  PixelFormat::kR8G8B8};
  const PixelFormat depths[] = {PixelFormat::kD16, PixelFormat::kD24X8, PixelFormat::kD32};
  struct Blend {
    bool on;
    uint32_t src, dest;
  } blends[] = {{false, 2, 1}, {true, 5, 6}, {true, 12, 1}, {true, 2, 1}};
  const float texels_per_pixel[] = {1.0f, 0.5f, 1.6f, 4.0f};
  std::vector<RasterKernels> sets = {RasterKernels::kSse2};
  for (RasterKernels set : {RasterKernels::kAvx2, RasterKernels::kAvx512})
    if (static_cast<int>(set) <= static_cast<int>(RasterBestKernels())) sets.push_back(set);

  std::mt19937 rng(11);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  uint64_t kernel_pixels = 0;
  for (int round = 0; round < 240; ++round) {
    const PixelFormat tf = targets[round % 5], xf = textures[pick(7)];
    const Blend blend = blends[pick(4)];
    const float scale = texels_per_pixel[round % 4];
    const int tex_w = 1 << (3 + pick(5)), tex_h = 1 << (2 + pick(6));
    PixelBuffer target, texture, depth;
    AllocatePixels(&target, tf, 150, 12);
    AllocatePixels(&texture, xf, tex_w, tex_h);
    for (uint8_t& b : target.storage) b = static_cast<uint8_t>(rng());
    for (uint8_t& b : texture.storage) b = static_cast<uint8_t>(rng());
    RasterState s;
    s.target = &target;
    s.clip_x0 = pick(3), s.clip_y0 = pick(2), s.clip_x1 = 150 - pick(3), s.clip_y1 = 12;
    s.cull = 1;
    RasterStage& st = s.stages[0];
    st.color_op = 4, st.color_arg1 = kTop, st.color_arg2 = kDiffuse;
    st.alpha_op = 4, st.alpha_arg1 = kDiffuse, st.alpha_arg2 = kTop;
    st.texture = &texture;
    st.mag_linear = st.min_linear = true;
    st.address_u = pick(3) == 0 ? 3 : 1;  // clamp now and then, else wrap
    s.blend = blend.on, s.src_blend = blend.src, s.dest_blend = blend.dest;
    const float z = pick(4) == 0 ? 0.0f : static_cast<float>(pick(1000)) / 999.0f;
    if (pick(4) != 0) {
      AllocatePixels(&depth, depths[pick(3)], 150, 12);
      ClearDepth(&depth, z, 0, 0, 150, 12);  // ties on some pixels, random on the others
      for (size_t i = 0; i < depth.storage.size(); ++i)
        if (pick(3) == 0) depth.storage[i] = static_cast<uint8_t>(rng());
      s.depth = &depth, s.z_enable = true, s.z_write = pick(4) != 0;
      s.z_func = static_cast<uint32_t>(1 + pick(8));
    }
    // Whole pixels at one texel a pixel; fractional positions otherwise.
    const bool whole = scale == 1.0f;
    const float x0 = whole ? static_cast<float>(pick(20)) - 8 : static_cast<float>(pick(400)) / 16 - 8;
    const float y0 = static_cast<float>(pick(64)) / 16 - 2;
    const float w = whole ? static_cast<float>(tex_w) : 40.0f + static_cast<float>(pick(120));
    const float x1 = x0 + w, y1 = y0 + 6 + static_cast<float>(pick(10));
    const float u0 = whole ? static_cast<float>(pick(3)) - 1 : static_cast<float>(pick(64)) / 32 - 1;
    const float u1 = u0 + w * scale / static_cast<float>(tex_w);
    const float v0 = static_cast<float>(pick(64)) / 32 - 1, v1 = v0 + static_cast<float>(pick(3));
    // White, white with an alpha (the picture layers' fades: the colour work leaves the texel's
    // colour as it is), or any colour.
    uint32_t diffuse = 0xFFFFFFFFu;
    const int tint = pick(3);
    if (tint != 0) diffuse = static_cast<uint32_t>(rng());
    if (tint == 1) diffuse |= 0xFFFFFFu;
    auto vertex = [&](float x, float y, float u, float v) {
      RasterVertex r = V(x, y, diffuse, u, v, z);
      return r;
    };
    const RasterVertex a = vertex(x0, y0, u0, v0), b = vertex(x1, y0, u1, v0),
                       c = vertex(x1, y1, u1, v1), d = vertex(x0, y1, u0, v1);
    auto draw = [&](RasterKernels set, PixelBuffer* t, PixelBuffer* zb) {
      EXPECT_TRUE(RasterUseKernels(set));
      s.target = t;
      if (s.depth) s.depth = zb;
      GetRasterCounters() = {};
      RasterTriangle(s, a, b, c);
      RasterTriangle(s, a, c, d);
      return GetRasterCounters().sprite_spans;
    };
    PixelBuffer want = target, want_depth = depth;
    EXPECT_EQ(draw(RasterKernels::kGeneral, &want, &want_depth), 0u);
    for (RasterKernels set : sets) {
      PixelBuffer got = target, got_depth = depth;
      kernel_pixels += draw(set, &got, &got_depth);
      ASSERT_EQ(got.storage, want.storage)
          << "round " << round << " set " << static_cast<int>(set) << " target "
          << static_cast<int>(tf) << " texture " << static_cast<int>(xf);
      ASSERT_EQ(got_depth.storage, want_depth.storage) << "round " << round;
    }
  }
  RasterUseKernels(CpuKernelSet());
  EXPECT_GT(kernel_pixels, 100000u);  // the kernels drew most of it
}

// Sprites drawn at one texel a pixel with the pixel grid on the texels' centres, half way
// between them or elsewhere, across and down: the kernels filter the first two of those on
// packed texels, copy a span with no colour or blend work and blend texels that are all opaque
// or all clear by copying or leaving the target, and must still draw what the general path
// draws. The depth buffer holds the sprite's depth already in some blocks, in all
// but one pixel of others and random values elsewhere; the test at depth 0 under "less or
// equal" passes everywhere, "less" fails some.
TEST(RasterKernels, SpritesOnAndBetweenTexelCentresMatchTheGeneralPath) {
  constexpr int kW = 150, kH = 6, kTex = 256;
  struct Case {
    PixelFormat target, texture;
    bool blend;
    uint32_t diffuse, z_func;
  } cases[] = {
      {PixelFormat::kX8R8G8B8, PixelFormat::kX8R8G8B8, false, 0xFFFFFFFFu, 4},
      {PixelFormat::kX8R8G8B8, PixelFormat::kX8R8G8B8, true, 0x7FFFFFFFu, 4},
      {PixelFormat::kX8R8G8B8, PixelFormat::kA8R8G8B8, true, 0xFFFFFFFFu, 4},
      {PixelFormat::kA8R8G8B8, PixelFormat::kA8R8G8B8, true, 0xC0FF80FFu, 2},
      {PixelFormat::kA8R8G8B8, PixelFormat::kX8R8G8B8, false, 0xFF40C0FFu, 2},
      {PixelFormat::kX8R8G8B8, PixelFormat::kA8R8G8B8, false, 0xFFFFFFFFu, 2},
      {PixelFormat::kR5G6B5, PixelFormat::kA8R8G8B8, true, 0xFFFFFFFFu, 4},
  };
  std::vector<RasterKernels> sets = {RasterKernels::kSse2};
  if (static_cast<int>(RasterKernels::kAvx2) <= static_cast<int>(RasterBestKernels()))
    sets.push_back(RasterKernels::kAvx2);
  std::mt19937 rng(17);
  PixelBuffer texture, target, depth;
  uint64_t kernel_pixels = 0;
  for (const Case& k : cases)
    for (float shift_x : {0.0f, 0.5f, 0.25f})
      for (float shift_y : {0.0f, 0.5f, 0.75f}) {
        SCOPED_TRACE(testing::Message() << "target " << static_cast<int>(k.target) << " texture "
                                        << static_cast<int>(k.texture) << " blend " << k.blend
                                        << " shift " << shift_x << ", " << shift_y);
        AllocatePixels(&texture, k.texture, kTex, kTex);
        AllocatePixels(&target, k.target, kW, kH);
        AllocatePixels(&depth, PixelFormat::kD16, kW, kH);
        for (uint8_t& b : texture.storage) b = static_cast<uint8_t>(rng());
        // Texels with alpha: opaque columns, then clear ones, then any alpha.
        if (k.texture == PixelFormat::kA8R8G8B8)
          for (int y = 0; y < kTex; ++y)
            for (int x = 0; x < 100; ++x) texture.Row(y)[4 * x + 3] = x < 50 ? 255 : 0;
        for (uint8_t& b : target.storage) b = static_cast<uint8_t>(rng());
        for (uint8_t& b : depth.storage) b = static_cast<uint8_t>(rng());
        for (int y = 0; y < kH; ++y) {
          ClearDepth(&depth, 0.0f, 0, y, 40 + 8 * y, y + 1);
          depth.Row(y)[2 * (20 + 3 * y)] = 1;  // one pixel off in a block of the sprite's depth
        }
        RasterState s;
        s.target = &target;
        s.clip_x1 = kW, s.clip_y1 = kH;
        s.cull = 1;
        RasterStage& st = s.stages[0];
        st.color_op = 4, st.color_arg1 = kTop, st.color_arg2 = kDiffuse;
        st.alpha_op = 4, st.alpha_arg1 = kTop, st.alpha_arg2 = kDiffuse;
        st.texture = &texture, st.mag_linear = st.min_linear = true;
        s.blend = k.blend, s.src_blend = 5, s.dest_blend = 6;
        s.z_enable = true, s.z_write = true, s.z_func = k.z_func;
        // One texel a pixel both ways, from a texel 3 in.
        const float x0 = -shift_x, y0 = -shift_y, x1 = x0 + kW, y1 = y0 + kH;
        const float u0 = 3.0f / kTex, v0 = 5.0f / kTex;
        const float u1 = u0 + static_cast<float>(kW) / kTex;
        const float v1 = v0 + static_cast<float>(kH) / kTex;
        const RasterVertex a = V(x0, y0, k.diffuse, u0, v0), b = V(x1, y0, k.diffuse, u1, v0),
                           c = V(x1, y1, k.diffuse, u1, v1), d = V(x0, y1, k.diffuse, u0, v1);
        auto draw = [&](RasterKernels set, PixelBuffer* t, PixelBuffer* zb) {
          EXPECT_TRUE(RasterUseKernels(set));
          s.target = t, s.depth = zb;
          GetRasterCounters() = {};
          RasterTriangle(s, a, b, c);
          RasterTriangle(s, a, c, d);
          return GetRasterCounters().sprite_spans;
        };
        PixelBuffer want = target, want_depth = depth;
        draw(RasterKernels::kGeneral, &want, &want_depth);
        for (RasterKernels set : sets) {
          PixelBuffer got = target, got_depth = depth;
          kernel_pixels += draw(set, &got, &got_depth);
          EXPECT_EQ(got.storage, want.storage) << "set " << static_cast<int>(set);
          EXPECT_EQ(got_depth.storage, want_depth.storage) << "set " << static_cast<int>(set);
        }
      }
  RasterUseKernels(CpuKernelSet());
  EXPECT_GT(kernel_pixels, 100000u);  // the kernels drew them
}

// The fused pass of the AVX2 kernels walks a span's texel row without clamping when the walk's
// two ends are inside it, and pixel by pixel, clamped, when either is not; the SSE2 kernels clamp
// every pixel. Spans whose walk ends on the row's last pair or one past it, or starts on its
// first texel or one before it, forwards and backwards, minified, magnified and about one texel a
// pixel, must draw the same in both, blended or not, with every pixel drawn or some. The texels
// just outside the row hold values of their own, so a read there shows.
TEST(RasterKernels, SpriteWalksAtTheEndsOfTheirRowMatchTheClampingKernels) {
  if (static_cast<int>(RasterBestKernels()) < static_cast<int>(RasterKernels::kAvx2))
    GTEST_SKIP() << "no AVX2 here";
  struct Walk {
    double texels_per_pixel;  // negative: backwards
    int32_t start;            // the first pixel's coordinate in 1/256 texel
    int low;                  // the lowest pair the walk reads: 0 the row's first, -1 before it
    int high;                 // the highest: 0 the row's last, 1 past it
  } walks[] = {
      {1.6, 5000, 0, 0},    {1.6, 5000, 0, 1},   {1.6, 5000, -1, 0},  {1.6, 5071, -1, 1},
      {-1.6, 9000, 0, 0},   {-1.6, 9000, 0, 1},  {-1.6, 9000, -1, 0}, {0.45, 3000, 0, 1},
      {0.45, 3000, -1, 0},  {3.7, 2000, 0, 1},   {3.7, 2000, -1, 0},  {0.999, 2560, 0, 1},
      {1.001, 2600, -1, 0}, {1.999, 4000, 0, 0}, {1.999, 4000, 0, 1},
  };
  struct Colour {
    PixelFormat target;
    bool blend, opaque_texels;
    uint32_t diffuse;
  } colours[] = {
      {PixelFormat::kX8R8G8B8, false, true, 0xFFFFFFFFu},
      {PixelFormat::kX8R8G8B8, true, true, 0x7FFFFFFFu},
      {PixelFormat::kA8R8G8B8, true, false, 0x3FC080FFu},
  };
  constexpr int kN = 100;  // twelve groups of eight and a tail
  std::mt19937 rng(23);
  uint64_t compared = 0;
  for (const Walk& w : walks)
    for (const Colour& c : colours)
      for (bool masked : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "step " << w.texels_per_pixel << " from " << w.start << " low " << w.low
                     << " high " << w.high << " target " << static_cast<int>(c.target) << " blend "
                     << c.blend << " masked " << masked);
        raster_internal::SpriteSpan s{};
        s.step = static_cast<int64_t>(std::llround(w.texels_per_pixel * (1 << 24)));
        s.first = w.start;
        const int32_t end = s.first + static_cast<int32_t>((s.step * (kN - 1)) >> 16);
        s.base = (std::min(s.first, end) >> 8) - w.low;
        s.count = (std::max(s.first, end) >> 8) - s.base + 2 - w.high;
        std::vector<uint32_t> texels(static_cast<size_t>(s.count) + 16);
        for (uint32_t& t : texels) t = static_cast<uint32_t>(rng());
        s.row = texels.data() + 8;
        s.diffuse = c.diffuse, s.blend = c.blend, s.opaque_texels = c.opaque_texels;
        s.format = c.target;
        if (c.opaque_texels)  // as the texel rows of a format without alpha are
          for (int k = 0; k < s.count; ++k) texels[8 + k] |= 0xFF000000u;
        std::vector<uint8_t> mask(kN, 1);
        if (masked)
          for (int i = 20; i < 27; ++i) mask[i] = 0;
        s.mask = masked ? mask.data() : nullptr;
        s.n = kN;
        std::vector<uint32_t> want(kN), got(kN);
        for (uint32_t& d : want) d = static_cast<uint32_t>(rng());
        got = want;
        s.dest = reinterpret_cast<uint8_t*>(want.data());
        raster_internal::kSse2Kernels.sprite_span(s);
        s.dest = reinterpret_cast<uint8_t*>(got.data());
        raster_internal::kAvx2Kernels.sprite_span(s);
        EXPECT_EQ(got, want);
        ++compared;
      }
  EXPECT_EQ(compared, std::size(walks) * std::size(colours) * 2);
}

// A sprite over texels of one value is filled with one pixel's colour where that colour cannot
// depend on the target: the chunk's footprint (both texel rows, every texel the chunk reads,
// those beyond the edges where the address mode takes them) must be all of the value, and the
// colour opaque when blended. Each case changes one texel or one alpha so that the condition
// just holds or just fails, and the target must be what the general path draws either way.
TEST(RasterKernels, SpritesOverOneTexelValueMatchTheGeneralPath) {
  constexpr int kW = 48, kH = 4, kTex = 64;
  constexpr uint32_t kValue = 0xFF3A7BC2u, kOther = 0xFF3A7BC3u;
  struct Case {
    const char* name;
    PixelFormat target, texture;
    bool blend;
    uint32_t diffuse, value;
    int poke_x, poke_y;  // the texel set to kOther, or -1
    uint32_t address_u;
    bool filled;  // every pixel filled
  } cases[] = {
      {"all one value", PixelFormat::kX8R8G8B8, PixelFormat::kX8R8G8B8, false, 0xFFFFFFFFu, kValue,
       -1, 0, 1, true},
      {"a texel past the footprint", PixelFormat::kX8R8G8B8, PixelFormat::kX8R8G8B8, false,
       0xFFFFFFFFu, kValue, kW + 1, 0, 1, true},
      {"the last texel read", PixelFormat::kX8R8G8B8, PixelFormat::kX8R8G8B8, false, 0xFFFFFFFFu,
       kValue, kW, 0, 1, false},
      {"a row below the footprint", PixelFormat::kX8R8G8B8, PixelFormat::kX8R8G8B8, false,
       0xFFFFFFFFu, kValue, 5, kH, 1, true},
      {"the last row read", PixelFormat::kX8R8G8B8, PixelFormat::kX8R8G8B8, false, 0xFFFFFFFFu,
       kValue, 5, kH - 1, 1, false},
      {"the wrapped texel left of the edge", PixelFormat::kX8R8G8B8, PixelFormat::kX8R8G8B8, false,
       0xFFFFFFFFu, kValue, kTex - 1, 1, 1, false},
      {"the same texel, clamped away", PixelFormat::kX8R8G8B8, PixelFormat::kX8R8G8B8, false,
       0xFFFFFFFFu, kValue, kTex - 1, 1, 3, true},
      {"tinted, into 16 bits", PixelFormat::kR5G6B5, PixelFormat::kR5G6B5, false, 0x80C040FFu,
       0xFFF81Fu, -1, 0, 1, true},
      {"blended, opaque texels", PixelFormat::kX8R8G8B8, PixelFormat::kA8R8G8B8, true, 0xFFFFFFFFu,
       kValue, -1, 0, 1, true},
      {"blended, texels a step short of opaque", PixelFormat::kX8R8G8B8, PixelFormat::kA8R8G8B8,
       true, 0xFFFFFFFFu, 0xFE3A7BC2u, -1, 0, 1, false},
      {"blended, a colour a step short of opaque", PixelFormat::kA8R8G8B8, PixelFormat::kX8R8G8B8,
       true, 0xFEFFFFFFu, kValue, -1, 0, 1, false},
  };
  std::vector<RasterKernels> sets = {RasterKernels::kSse2};
  if (static_cast<int>(RasterKernels::kAvx2) <= static_cast<int>(RasterBestKernels()))
    sets.push_back(RasterKernels::kAvx2);
  std::mt19937 rng(23);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PixelBuffer texture, target, depth;
    AllocatePixels(&texture, k.texture, kTex, kTex);
    AllocatePixels(&target, k.target, kW, kH);
    AllocatePixels(&depth, PixelFormat::kD32, kW, kH);
    for (int y = 0; y < kTex; ++y)
      for (int x = 0; x < kTex; ++x) ArgbToPixel(k.texture, k.value, texture.At(x, y));
    if (k.poke_x >= 0) ArgbToPixel(k.texture, kOther, texture.At(k.poke_x, k.poke_y));
    for (uint8_t& b : target.storage) b = static_cast<uint8_t>(rng());
    RasterState s;
    s.clip_x1 = kW, s.clip_y1 = kH;
    s.cull = 1;
    RasterStage& st = s.stages[0];
    st.color_op = 4, st.color_arg1 = kTop, st.color_arg2 = kDiffuse;
    st.alpha_op = 4, st.alpha_arg1 = kTop, st.alpha_arg2 = kDiffuse;
    st.texture = &texture, st.mag_linear = st.min_linear = true;
    st.address_u = k.address_u;
    s.blend = k.blend, s.src_blend = 5, s.dest_blend = 6;
    s.z_enable = true, s.z_write = true, s.z_func = 4;
    // One texel a pixel with the pixel grid half way between texels, as a full-screen picture
    // is drawn: pixel x filters texels x - 1 and x.
    const float u1 = static_cast<float>(kW) / kTex, v1 = static_cast<float>(kH) / kTex;
    const RasterVertex a = V(0, 0, k.diffuse, 0, 0), b = V(kW, 0, k.diffuse, u1, 0),
                       c = V(kW, kH, k.diffuse, u1, v1), d = V(0, kH, k.diffuse, 0, v1);
    auto draw = [&](RasterKernels set, PixelBuffer* t) {
      EXPECT_TRUE(RasterUseKernels(set));
      s.target = t, s.depth = &depth;
      ClearDepth(&depth, 1.0f, 0, 0, kW, kH);
      GetRasterCounters() = {};
      RasterTriangle(s, a, b, c);
      RasterTriangle(s, a, c, d);
      return GetRasterCounters();
    };
    PixelBuffer want = target;
    draw(RasterKernels::kGeneral, &want);
    for (RasterKernels set : sets) {
      PixelBuffer got = target;
      const RasterCounters counts = draw(set, &got);
      EXPECT_EQ(counts.sprite_spans, static_cast<uint64_t>(kW * kH));
      // Where the condition fails, the chunks that read the changed texel are drawn texel by
      // texel (the rest may still be filled).
      if (k.filled)
        EXPECT_EQ(counts.sprite_fills, static_cast<uint64_t>(kW * kH));
      else
        EXPECT_LT(counts.sprite_fills, static_cast<uint64_t>(kW * kH));
      EXPECT_EQ(got.storage, want.storage) << "set " << static_cast<int>(set);
      // Drawn again over its own picture with a byte changed in the last 16 bytes of a 64-byte
      // block (row 1's second piece starts at pixel 12, right of the diagonal) and in the last
      // pixel of a row: the fill writes the blocks that differ alone.
      const int bpp = BytesPerPixel(k.target);
      PixelBuffer again = want, want_again = want;
      for (PixelBuffer* t : {&again, &want_again}) {
        t->Row(1)[12 * bpp + 50] ^= 1;
        t->Row(3)[kW * bpp - 1] ^= 1;
      }
      draw(set, &again);
      draw(RasterKernels::kGeneral, &want_again);
      EXPECT_EQ(again.storage, want_again.storage) << "again, set " << static_cast<int>(set);
    }
  }
  RasterUseKernels(CpuKernelSet());
}

// A queued clear that the next draw writes over whole is dropped, and what is left is what the
// clear and then the draw leave. Each case moves an edge, a colour, a test or a texture so that
// the draw just covers the clear or just fails to: a quad side a sixteenth of a pixel either way
// of the first or last pixel centre, an alpha a step short of opaque, a depth test that must read
// the buffer, two triangles that do not share a diagonal.
TEST(RasterQueue, AClearTheNextDrawCoversWholeIsDropped) {
  constexpr int kW = 32, kH = 16;
  struct Case {
    const char* name;
    float x0, y0, x1, y1;
    bool depth_clear, color_clear;
    bool blend;
    PixelFormat texture;  // kD16: no texture (the diffuse colour)
    uint32_t diffuse, z_func;
    float z;
    bool diagonal;  // the two triangles share a diagonal
    bool dropped;
  } cases[] = {
      {"the whole target", 0, 0, kW, kH, true, true, false, PixelFormat::kD16, 0xFF204080u, 4, 0,
       true, true},
      {"the left side a sixteenth in, rounded back", 0.03f, 0, kW, kH, true, true, false,
       PixelFormat::kD16, 0xFF204080u, 4, 0, true, true},
      {"the left side past the first centre", 0.04f, 0, kW, kH, true, true, false,
       PixelFormat::kD16, 0xFF204080u, 4, 0, true, false},
      {"the right side just past the last centre", 0, 0, kW - 0.96f, kH, true, true, false,
       PixelFormat::kD16, 0xFF204080u, 4, 0, true, true},
      {"the right side on the last centre", 0, 0, kW - 1.0f, kH, true, true, false,
       PixelFormat::kD16, 0xFF204080u, 4, 0, true, false},
      {"the bottom on the last centre", -1, -1, kW, kH - 1.0f, true, true, false, PixelFormat::kD16,
       0xFF204080u, 4, 0, true, false},
      {"past every side", -3, -2, kW + 5, kH + 1, true, true, false, PixelFormat::kD16, 0xFF204080u,
       4, 0, true, true},
      {"triangles on adjacent corners", 0, 0, kW, kH, true, true, false, PixelFormat::kD16,
       0xFF204080u, 4, 0, false, false},
      {"blended, opaque texels and colour", 0, 0, kW, kH, true, true, true, PixelFormat::kX8R8G8B8,
       0xFFFFFFFFu, 4, 0, true, true},
      {"blended, a colour a step short of opaque", 0, 0, kW, kH, true, true, true,
       PixelFormat::kX8R8G8B8, 0xFEFFFFFFu, 4, 0, true, false},
      {"blended, texels with alpha", 0, 0, kW, kH, true, true, true, PixelFormat::kA8R8G8B8,
       0xFFFFFFFFu, 4, 0, true, false},
      {"the depth alone under a clear colour", 0, 0, kW, kH, true, false, true,
       PixelFormat::kX8R8G8B8, 0x00FFFFFFu, 4, 0, true, true},
      {"the colour too under a clear colour", 0, 0, kW, kH, true, true, true,
       PixelFormat::kX8R8G8B8, 0x00FFFFFFu, 4, 0, true, false},
      {"a depth test that reads the buffer", 0, 0, kW, kH, true, true, false, PixelFormat::kD16,
       0xFF204080u, 4, 0.5f, true, false},
      {"the same depth, always passing", 0, 0, kW, kH, true, true, false, PixelFormat::kD16,
       0xFF204080u, 8, 0.5f, true, true},
  };
  std::mt19937 rng(29);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PixelBuffer target, depth, texture;
    AllocatePixels(&target, PixelFormat::kX8R8G8B8, kW, kH);
    AllocatePixels(&depth, PixelFormat::kD16, kW, kH);
    for (uint8_t& b : target.storage) b = static_cast<uint8_t>(rng());
    for (uint8_t& b : depth.storage) b = static_cast<uint8_t>(rng());
    RasterState s;
    s.clip_x1 = kW, s.clip_y1 = kH;
    s.cull = 1;
    s.z_enable = true, s.z_write = true, s.z_func = k.z_func;
    s.blend = k.blend, s.src_blend = 5, s.dest_blend = 6;
    RasterStage& st = s.stages[0];
    if (k.texture == PixelFormat::kD16) {
      st.color_op = 2, st.color_arg1 = kDiffuse, st.alpha_op = 2, st.alpha_arg1 = kDiffuse;
    } else {
      AllocatePixels(&texture, k.texture, 16, 16);
      for (uint8_t& b : texture.storage) b = static_cast<uint8_t>(rng());
      st.color_op = 4, st.color_arg1 = kTop, st.color_arg2 = kDiffuse;
      st.alpha_op = 4, st.alpha_arg1 = kTop, st.alpha_arg2 = kDiffuse;
      st.texture = &texture, st.mag_linear = st.min_linear = true;
    }
    const RasterVertex v[4] = {
        V(k.x0, k.y0, k.diffuse, 0, 0, k.z), V(k.x1, k.y0, k.diffuse, 1, 0, k.z),
        V(k.x1, k.y1, k.diffuse, 1, 1, k.z), V(k.x0, k.y1, k.diffuse, 0, 1, k.z)};
    // Corners 0 1 2 and 0 2 3 share the diagonal 0-2; 0 1 2 and 1 2 3 do not.
    const uint32_t quad[6] = {0, 1, 2, 0, 2, 3}, adjacent[6] = {0, 1, 2, 1, 2, 3};
    const uint32_t* indices = k.diagonal ? quad : adjacent;
    auto clear = [&](PixelBuffer* t, PixelBuffer* z, RasterQueue* q) {
      if (k.color_clear) {
        if (q)
          q->AddClearPixels(t, 0x00C0FFEEu, 0, 0, kW, kH);
        else
          ClearPixels(t, 0x00C0FFEEu, 0, 0, kW, kH);
      }
      if (k.depth_clear) {
        if (q)
          q->AddClearDepth(z, 1.0f, 0, 0, kW, kH);
        else
          ClearDepth(z, 1.0f, 0, 0, kW, kH);
      }
    };
    for (RasterKernels set : {RasterKernels::kGeneral, RasterKernels::kSse2, RasterBestKernels()}) {
      EXPECT_TRUE(RasterUseKernels(set));
      PixelBuffer want = target, want_depth = depth, got = target, got_depth = depth;
      clear(&want, &want_depth, nullptr);
      s.target = &want, s.depth = &want_depth;
      RasterTriangles(s, v, indices, 2);
      RasterQueue queue;
      clear(&got, &got_depth, &queue);
      s.target = &got, s.depth = &got_depth;
      GetRasterCounters() = {};
      EXPECT_EQ(queue.DropClearsDrawnOver(s, v, indices, 2), k.dropped)
          << "set " << static_cast<int>(set);
      EXPECT_EQ(GetRasterCounters().clears_dropped, k.dropped ? 2u - !k.color_clear : 0u);
      queue.Draw();
      RasterTriangles(s, v, indices, 2);
      EXPECT_EQ(got.storage, want.storage) << "set " << static_cast<int>(set);
      EXPECT_EQ(got_depth.storage, want_depth.storage) << "set " << static_cast<int>(set);
    }
  }
  RasterUseKernels(CpuKernelSet());
}
