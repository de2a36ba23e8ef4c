// The translucent blit at 16, 24 and 32 bits, read back through locks: the percentages, the
// colour key, one surface as source and destination, and clipping to both surfaces.
#include "engine/platform/blend_blit.h"

#include <gtest/gtest.h>

#include <bit>

#include "core/faults.h"
#include "engine/platform/blend_rows.h"
#include "engine/surface_support.h"

namespace {

class BlendBlit : public ::testing::TestWithParam<DisplayDepth> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartDisplay2D(GetParam().setting));
    src_ = CreateSystemSurface(4, 4);
    dst_ = CreateSystemSurface(6, 5);
    ASSERT_TRUE(src_ && dst_);
  }
  void TearDown() override {
    src_->Release();
    dst_->Release();
    StopDisplay2D();
  }
  // A pixel value from channel values in 0..255, scaled to the display's masks.
  static uint32_t Pixel(uint32_t r, uint32_t g, uint32_t b) {
    auto put = [](uint32_t v, DWORD mask, int bits) {
      DWORD low = mask & (~mask + 1);
      return (v >> (8 - bits)) * low;
    };
    return put(r, ScreenPixelFormat.redMask, ScreenPixelFormat.redBits) |
           put(g, ScreenPixelFormat.greenMask, ScreenPixelFormat.greenBits) |
           put(b, ScreenPixelFormat.blueMask, ScreenPixelFormat.blueBits);
  }
  IDirectDrawSurface7* src_ = nullptr;
  IDirectDrawSurface7* dst_ = nullptr;
};

TEST_P(BlendBlit, PercentagesMixEachChannel) {
  uint32_t red = ScreenPixelFormat.redMask;
  uint32_t blue = ScreenPixelFormat.blueMask;
  struct Case {
    unsigned percent;
    uint32_t expected;
  } cases[] = {
      {100, red},
      {0, blue},
      // Each channel stays in place and truncates: (31 * 50 + 0 * 50) / 100 = 15 at 5 bits.
      {50, ((red / 2) & red) | ((blue / 2) & blue)},
  };
  for (const Case& c : cases) {
    FillSurfaceRect(src_, 0, 0, 4, 4, red);
    FillSurfaceRect(dst_, 0, 0, 6, 5, blue);
    RECT rect = {1, 1, 3, 4};
    BlendBlitSurface(dst_, 2, 1, src_, &rect, c.percent, 0);
    std::vector<uint32_t> v = SurfaceValues(dst_);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        bool inside = x >= 2 && x < 4 && y >= 1 && y < 4;
        EXPECT_EQ(v[y * 6 + x], inside ? c.expected : blue) << c.percent << " " << x << "," << y;
      }
  }
  if (GetParam().bits == 16) {
    EXPECT_EQ((red / 2) & red, 15u << std::countr_zero(red));  // 5-bit red at 16 bits
  }
}

TEST_P(BlendBlit, TopByteIsClearedAtThirtyTwoBits) {
  if (GetParam().bits != 32) GTEST_SKIP();
  StoreValue(src_, 0, 0, 0xAB123456u);
  StoreValue(dst_, 0, 0, 0xCD000000u);
  RECT rect = {0, 0, 1, 1};
  BlendBlitSurface(dst_, 0, 0, src_, &rect, 100, 0);
  EXPECT_EQ(SurfaceValues(dst_)[0], 0x00123456u);
}

TEST_P(BlendBlit, ColourKeyedPixelsAreSkippedAtAnyPercent) {
  uint32_t key = Pixel(8, 200, 64);
  uint32_t other = Pixel(255, 255, 255);
  for (unsigned percent : {0u, 50u, 100u}) {
    FillSurfaceRect(src_, 0, 0, 4, 4, key);
    StoreValue(src_, 1, 0, other);
    SetColorKey(src_, key);
    FillSurfaceRect(dst_, 0, 0, 6, 5, 0);
    RECT rect = {0, 0, 4, 1};
    BlendBlitSurface(dst_, 0, 0, src_, &rect, percent, BLEND_BLIT_COLORKEY);
    std::vector<uint32_t> v = SurfaceValues(dst_);
    EXPECT_EQ(v[0], 0u) << percent;
    EXPECT_EQ(v[2], 0u) << percent;
    EXPECT_EQ(v[1], percent == 100 ? other : percent == 0 ? 0u : v[1]) << percent;
    // Without the flag the key colour is mixed like any other.
    BlendBlitSurface(dst_, 0, 0, src_, &rect, 100, 0);
    EXPECT_EQ(SurfaceValues(dst_)[0], key);
  }
}

TEST_P(BlendBlit, OneSurfaceReadsWhatItJustWrote) {
  uint32_t a = Pixel(255, 0, 0), b = Pixel(0, 255, 0), c = Pixel(0, 0, 255), d = Pixel(255, 255, 255);
  StoreValue(dst_, 0, 0, a);
  StoreValue(dst_, 1, 0, b);
  StoreValue(dst_, 2, 0, c);
  StoreValue(dst_, 3, 0, d);
  RECT rect = {0, 0, 3, 1};
  BlendBlitSurface(dst_, 1, 0, dst_, &rect, 100, 0);
  std::vector<uint32_t> v = SurfaceValues(dst_);
  // Left to right, each source pixel is read after the step before rewrote it.
  EXPECT_EQ(v[0], a);
  EXPECT_EQ(v[1], a);
  EXPECT_EQ(v[2], a);
  EXPECT_EQ(v[3], a);
}

TEST_P(BlendBlit, RectanglesAreClippedToBothSurfaces) {
  uint32_t red = ScreenPixelFormat.redMask;
  FillSurfaceRect(src_, 0, 0, 4, 4, red);
  struct Case {
    RECT rect;
    int x, y;
    int lit;  // destination pixels written
  } cases[] = {
      {{0, 0, 4, 4}, 4, 3, 2 * 2},         // runs past the destination's right and bottom
      {{-2, -2, 4, 4}, 0, 0, 4 * 3},       // starts before the source: (0, 0) lands at (2, 2)
      {{0, 0, 4, 4}, -3, -1, 1 * 3},       // starts before the destination
      {{2, 2, 100, 100}, 0, 0, 2 * 2},     // runs past the source
      {{0, 0, 4, 4}, 100, 100, 0},         // wholly outside the destination
      {{3, 3, 1, 1}, 0, 0, 0},             // empty
      {{0, 0, 0x7FFFFFFF, 4}, -0x7FFFFFFF, 0, 0},
  };
  for (const Case& c : cases) {
    FillSurfaceRect(dst_, 0, 0, 6, 5, 0);
    EXPECT_EQ(BlendBlitSurface(dst_, c.x, c.y, src_, &c.rect, 100, 0), DD_OK);
    int lit = 0;
    for (uint32_t p : SurfaceValues(dst_)) lit += p == red;
    EXPECT_EQ(lit, c.lit) << c.rect.left << "," << c.rect.top << " at " << c.x << "," << c.y;
  }
  // The same surface is clipped the same way.
  RECT rect = {0, 0, 6, 5};
  EXPECT_EQ(BlendBlitSurface(dst_, 3, 3, dst_, &rect, 50, 0), DD_OK);
}

TEST_P(BlendBlit, WideRowsFollowTheChannelArithmeticExactly) {
  // Rows of every vector width's edges, at odd places in both surfaces, checked against the
  // stated arithmetic with every kernel set the processor has: per channel mask M,
  // ((s & M) * p + (d & M) * (100 - p)) / 100 & M. Pixels outside the rectangle stay.
  struct Case {
    int width;
    int sx, dx;  // the rectangle's left in the source, and where it lands
  } cases[] = {
      {1, 0, 0},   {7, 1, 2},   {15, 0, 1},  {16, 3, 3},  {17, 1, 0},
      {31, 2, 5},  {32, 0, 0},  {33, 1, 1},  {45, 3, 0},  {77, 1, 2},
  };
  const int h = 3, w = 80;
  IDirectDrawSurface7* src = CreateSystemSurface(w, h);
  IDirectDrawSurface7* dst = CreateSystemSurface(w, h);
  for (KernelSet kernels :
       {KernelSet::kGeneral, KernelSet::kSse2, KernelSet::kAvx2, KernelSet::kAvx512}) {
    if (!BlendUseKernels(kernels)) continue;
    for (const Case& c : cases)
      for (unsigned percent : {0u, 1u, 37u, 50u, 99u, 100u})
        for (bool keyed : {false, true}) {
          uint32_t seed = percent * 7919u + keyed + c.width * 31u;
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              seed = seed * 1103515245u + 12345u;
              StoreValue(src, x, y, (seed >> 4) & ScreenPixelFormat.colorMask);
              seed = seed * 1103515245u + 12345u;
              StoreValue(dst, x, y, (seed >> 4) & ScreenPixelFormat.colorMask);
            }
          // The key is a pixel of the rectangle's last column, which sits in a vector's tail;
          // a few more pixels take it.
          const uint32_t key = SurfaceValues(src)[c.sx + c.width - 1];
          for (int x = c.sx; x < c.sx + c.width; x += 5) StoreValue(src, x, 1, key);
          SetColorKey(src, key);
          const std::vector<uint32_t> before_src = SurfaceValues(src);
          const std::vector<uint32_t> before_dst = SurfaceValues(dst);
          RECT rect = {c.sx, 0, c.sx + c.width, h};
          BlendBlitSurface(dst, c.dx, 0, src, &rect, percent, keyed ? BLEND_BLIT_COLORKEY : 0);
          const std::vector<uint32_t> after = SurfaceValues(dst);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              const uint32_t dp = before_dst[y * w + x];
              uint32_t expected = dp;
              if (x >= c.dx && x < c.dx + c.width) {
                const uint32_t sp = before_src[y * w + x - c.dx + c.sx];
                if (!keyed || sp != key) {
                  expected = 0;
                  for (DWORD m : {ScreenPixelFormat.redMask, ScreenPixelFormat.greenMask,
                                  ScreenPixelFormat.blueMask})
                    expected |= (((sp & m) * percent + (dp & m) * (100 - percent)) / 100) & m;
                }
              }
              ASSERT_EQ(after[y * w + x], expected)
                  << "kernels " << KernelSetName(kernels) << " width " << c.width << " at "
                  << c.dx << " percent " << percent << (keyed ? " keyed" : "") << " pixel "
                  << x << "," << y;
            }
        }
  }
  BlendUseKernels(CpuKernelSet());
  src->Release();
  dst->Release();
}

TEST_P(BlendBlit, NothingIsDrawnWhenASurfaceNeverLocks) {
  FillSurfaceRect(dst_, 0, 0, 6, 5, 0);
  FillSurfaceRect(src_, 0, 0, 4, 4, ScreenPixelFormat.redMask);
  HostFailNextCalls("Lock", 1000000, DDERR_SURFACELOST);
  RECT rect = {0, 0, 4, 4};
  EXPECT_TRUE(FAILED(BlendBlitSurface(dst_, 0, 0, src_, &rect, 100, 0)));
  HostClearFaults();
  for (uint32_t p : SurfaceValues(dst_)) EXPECT_EQ(p, 0u);
}

// The display depths, and the other 16-bit layout, which has a kernel of its own.
const DisplayDepth kBlendDepths[] = {
    kDisplayDepths[0], kDisplayDepths[1], kDisplayDepths[2], {"x1r5g5b5", 16}};
INSTANTIATE_TEST_SUITE_P(Depths, BlendBlit, ::testing::ValuesIn(kBlendDepths),
                         [](const auto& info) { return std::string(info.param.setting); });

}  // namespace
