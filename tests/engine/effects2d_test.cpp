// kova-test: kernels=general,sse2
// The software 2D effects at 16 (5-6-5 and 5-5-5), 24 and 32 bits, read back through locks: the
// context's masks, every kernel against its channel arithmetic over whole surfaces (what lies
// outside the rectangle stays byte for byte), the SIMD percentage blend against the plain one
// and both against the channel arithmetic at every percentage, clipping, failed and double
// locks, empty tables, null surfaces, and the rotated copy against its forward mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "core/faults.h"
#include "engine/effects2d/blend_kernels.h"
#include "engine/effects2d/effects_context.h"
#include "engine/effects2d/percent_blend.h"
#include "engine/effects2d/rotate.h"
#include "engine/platform/copy_clip.h"
#include "engine/surface_support.h"

namespace {

// The table as the program starts with it, before any InitSurfaceEffects.
const EffectKernels kEmptyTable = EffectKernelTable;

const DisplayDepth kEffectFormats[] = {
    {"r5g6b5", 16}, {"x1r5g5b5", 16}, {"r8g8b8", 24}, {"x8r8g8b8", 32}};

std::string FormatName(const ::testing::TestParamInfo<DisplayDepth>& info) {
  return info.param.setting;
}

class Effects : public ::testing::TestWithParam<DisplayDepth> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartDisplay2D(GetParam().setting));
    ASSERT_EQ(InitSurfaceEffects(64, 48), 1);
  }
  void TearDown() override {
    HostClearFaults();
    ReleaseSurfaceEffects();
    StopDisplay2D();
  }
  static int Bytes() { return ScreenPixelFormat.bytesPerPixel; }
  // A surface of random pixel bytes (every byte, the fourth of 32-bit pixels and the pitch's
  // padding too).
  static IDirectDrawSurface7* RandomSurface(int width, int height, std::mt19937* rng) {
    IDirectDrawSurface7* s = CreateSystemSurface(width, height);
    std::vector<uint8_t> bytes = SurfaceBytes(s);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((*rng)());
    SetSurfaceBytes(s, bytes);
    return s;
  }
};

// ---- The context -----------------------------------------------------------------------------

TEST_P(Effects, ContextHoldsTheDisplaysMasks) {
  const EffectsContextInfo& c = EffectsContext;
  EXPECT_NE(c.EffectWorkSurface, nullptr);
  EXPECT_EQ(c.width, 64);
  EXPECT_EQ(c.height, 48);
  EXPECT_EQ(c.colorMask, ScreenPixelFormat.colorMask);
  struct Expected {
    const char* setting;
    DWORD low[3];
    int32_t shift[3];
    uint16_t half;
    DWORD half2;
    uint64_t red64;
  } table[] = {
      {"r5g6b5", {0x0800, 0x0020, 0x0001}, {11, 5, 0}, 0xF7DE, 0xF7DEF7DE, 0xF800F800F800F800},
      {"x1r5g5b5", {0x0400, 0x0020, 0x0001}, {10, 5, 0}, 0x7BDE, 0x7BDE7BDE, 0x7C007C007C007C00},
      {"r8g8b8", {0x010000, 0x000100, 0x000001}, {16, 8, 0}, 0, 0, 0x00FF000000FF0000},
      {"x8r8g8b8", {0x010000, 0x000100, 0x000001}, {16, 8, 0}, 0, 0, 0x00FF000000FF0000},
  };
  for (const Expected& e : table) {
    if (std::string(e.setting) != GetParam().setting) continue;
    if (GetParam().bits == 16) {
      EXPECT_EQ(c.halfMask16, e.half);
      EXPECT_EQ(c.halfMask16x2, e.half2);
    }
    EXPECT_EQ(c.redLowBit, e.low[0]);
    EXPECT_EQ(c.greenLowBit, e.low[1]);
    EXPECT_EQ(c.blueLowBit, e.low[2]);
    EXPECT_EQ(c.redShift, e.shift[0]);
    EXPECT_EQ(c.greenShift, e.shift[1]);
    EXPECT_EQ(c.blueShift, e.shift[2]);
    EXPECT_EQ(c.redMask64, e.red64);
  }
  EffectKernels k;
  ASSERT_TRUE(EffectKernelsForDepth(GetParam().bits, &k));
  EXPECT_EQ(EffectKernelTable.BlendPercent, k.BlendPercent);
  EXPECT_EQ(EffectKernelTable.DarkenRect, k.DarkenRect);
}

TEST_P(Effects, FailedInitLeavesEverythingAsItWas) {
  const EffectKernels before = EffectKernelTable;
  IDirectDrawSurface7* work = EffectsContext.EffectWorkSurface;
  EffectKernelTable = kEmptyTable;
  HostFailNextCalls("CreateSurface", 1, DDERR_OUTOFMEMORY);
  EXPECT_EQ(InitSurfaceEffects(320, 200), 0);
  EXPECT_EQ(EffectKernelTable.BlendPercent, kEmptyTable.BlendPercent);
  EXPECT_EQ(EffectKernelTable.BrightenRect, kEmptyTable.BrightenRect);
  EXPECT_EQ(EffectsContext.EffectWorkSurface, work);
  EXPECT_EQ(EffectsContext.width, 64);
  // A second init replaces the work surface (the first is released, not leaked).
  EXPECT_EQ(InitSurfaceEffects(32, 16), 1);
  EXPECT_EQ(EffectKernelTable.BlendPercent, before.BlendPercent);
  DWORD w = 0, h = 0;
  GetSurfaceSize(EffectsContext.EffectWorkSurface, &w, &h);
  EXPECT_EQ(w, 32u);
  EXPECT_EQ(h, 16u);
  ReleaseSurfaceEffects();
  EXPECT_EQ(EffectsContext.EffectWorkSurface, nullptr);
  ReleaseSurfaceEffects();  // nothing to release
}

TEST_P(Effects, AnUnsupportedDepthLeavesTheTable) {
  EffectKernelTable = kEmptyTable;
  const int32_t bits = ScreenPixelFormat.bitsPerPixel;
  ScreenPixelFormat.bitsPerPixel = 8;
  EXPECT_EQ(InitSurfaceEffects(16, 16), 1);
  ScreenPixelFormat.bitsPerPixel = bits;
  EXPECT_EQ(EffectKernelTable.BlendAverageBlocks, kEmptyTable.BlendAverageBlocks);
  EffectKernels unused;
  EXPECT_FALSE(EffectKernelsForDepth(8, &unused));
}

TEST_P(Effects, UnpacksSixteenBitPixels) {
  if (GetParam().bits != 16) GTEST_SKIP();
  SetupPixelUnpack(EffectsContext.EffectWorkSurface);
  uint8_t out[3];
  UnpackPixel16(static_cast<uint16_t>(ScreenPixelFormat.colorMask), out);
  const bool is565 = ScreenPixelFormat.greenMask == 0x07E0;
  EXPECT_EQ(out[0], 248);  // blue
  EXPECT_EQ(out[1], is565 ? 252 : 248);
  EXPECT_EQ(out[2], 248);
  EXPECT_EQ(PixelUnpack.green.direction, -1);
  EXPECT_EQ(PixelUnpack.green.amount, is565 ? 3 : 2);
  UnpackPixel16(static_cast<uint16_t>(ScreenPixelFormat.redLowBit), out);
  EXPECT_EQ(out[2], 8);
  EXPECT_EQ(out[0], 0);
}

TEST(PixelUnpack, DirectionFollowsTheTopBit) {
  ASSERT_TRUE(StartDisplay2D("x8r8g8b8"));
  // A 32-bit surface: red's top bit beyond bit 15 (none among 15..0), green's at 15, blue's at 7.
  SetupPixelUnpack(PrimarySurface);
  EXPECT_EQ(PixelUnpack.red.direction, 1);
  EXPECT_EQ(PixelUnpack.red.amount, 8);
  EXPECT_EQ(PixelUnpack.green.direction, -1);
  EXPECT_EQ(PixelUnpack.green.amount, 8);
  EXPECT_EQ(PixelUnpack.blue.direction, 0);
  EXPECT_EQ(PixelUnpack.blue.amount, 0);
  StopDisplay2D();
  ASSERT_TRUE(StartDisplay2D("r5g6b5"));
  SetupPixelUnpack(PrimarySurface);
  EXPECT_EQ(PixelUnpack.blue.direction, 1);  // top bit 4
  EXPECT_EQ(PixelUnpack.blue.amount, 3);
  EXPECT_EQ(PixelUnpack.red.direction, -1);
  EXPECT_EQ(PixelUnpack.red.amount, 8);
  SetupPixelUnpack(nullptr);
  StopDisplay2D();
}

// ---- The kernels against their arithmetic ------------------------------------------------------

enum class Op {
  kAverageBlocks,
  kAveragePixels,
  kBlendAverage,
  kBlendAdd,
  kBlendAddHalf,
  kAddShifted,
  kPercent,
  kPercentMmx,
  kBrighten,
  kDarken
};

struct KernelCase {
  const char* name;
  Op op;
  int arg;           // shift, percent or level
  unsigned divisor;  // brighten and darken
};

const KernelCase kKernelCases[] = {
    {"average blocks", Op::kAverageBlocks, 0, 0},
    {"average pixels", Op::kAveragePixels, 0, 0},
    {"BlendAverage", Op::kBlendAverage, 0, 0},
    {"BlendAdd", Op::kBlendAdd, 0, 0},
    {"BlendAddHalf", Op::kBlendAddHalf, 0, 0},
    {"shift 0", Op::kAddShifted, 0, 0},
    {"shift 1", Op::kAddShifted, 1, 0},
    {"shift 5", Op::kAddShifted, 5, 0},
    {"shift 33", Op::kAddShifted, 33, 0},
    {"percent 0", Op::kPercent, 0, 0},
    {"percent 33", Op::kPercent, 33, 0},
    {"percent 50", Op::kPercent, 50, 0},
    {"percent 100", Op::kPercent, 100, 0},
    {"percent -5", Op::kPercent, -5, 0},
    {"percent 140", Op::kPercent, 140, 0},
    {"mmx 33", Op::kPercentMmx, 33, 0},
    {"brighten 0", Op::kBrighten, 0, 32},
    {"brighten 1", Op::kBrighten, 1, 32},
    {"brighten 32", Op::kBrighten, 32, 32},
    {"brighten 5/16", Op::kBrighten, 5, 16},
    // Not a power of two: multiplying first (16 bits) or dividing first (24 and 32) differ.
    {"brighten 5/7", Op::kBrighten, 5, 7},
    {"darken 5/7", Op::kDarken, 5, 7},
    {"darken 0", Op::kDarken, 0, 32},
    {"darken 1", Op::kDarken, 1, 32},
    {"darken 32", Op::kDarken, 32, 32},
    {"darken 3/8", Op::kDarken, 3, 8},
};

bool IsShade(Op op) {
  return op == Op::kBrighten || op == Op::kDarken;
}
bool InBlocks(Op op) {
  return op == Op::kAverageBlocks || op == Op::kBlendAverage || op == Op::kBlendAdd ||
         op == Op::kBlendAddHalf;
}
bool AlwaysKeyed(Op op) {
  return op == Op::kBlendAdd || op == Op::kBlendAddHalf;
}
bool Keyable(Op op) {
  return op != Op::kPercent && op != Op::kPercentMmx && !IsShade(op);
}

// The expected pixel for source s over destination d, by the stated channel arithmetic.
uint32_t Reference(const KernelCase& c, uint32_t s, uint32_t d) {
  const ScreenPixelFormatInfo& f = ScreenPixelFormat;
  const DWORD masks[3] = {f.redMask, f.greenMask, f.blueMask};
  const DWORD lows[3] = {f.redLowBit, f.greenLowBit, f.blueLowBit};
  uint32_t out = 0;
  switch (c.op) {
    case Op::kAverageBlocks:
    case Op::kAveragePixels:
    case Op::kBlendAverage: {
      const uint32_t half =
          f.bitsPerPixel == 16 ? f.colorMask - lows[0] - lows[1] - lows[2] : 0xFEFEFEu;
      return ((s & half) >> 1) + ((d & half) >> 1);
    }
    case Op::kPercent:
    case Op::kPercentMmx: {
      const uint32_t p = static_cast<uint32_t>(std::clamp(c.arg, 0, 100));
      const uint32_t w = p * 128 / 100;
      for (DWORD m : masks) out |= (((s & m) * w + (d & m) * (128 - w)) >> 7) & m;
      return out;
    }
    case Op::kBrighten:
    case Op::kDarken: {
      const uint32_t v = d & f.colorMask;
      if (c.op == Op::kBrighten ? v == f.colorMask : v == 0) return d;
      for (int i = 0; i < 3; ++i) {
        const uint64_t range = uint64_t{masks[i]} + lows[i];
        uint64_t step =
            f.bitsPerPixel == 16 ? range * c.arg / c.divisor : range / c.divisor * c.arg;
        step -= step % lows[i];  // whole channel units: nothing spills into the channel below
        const uint64_t ch = v & masks[i];
        out |= static_cast<uint32_t>(c.op == Op::kBrighten ? std::min<uint64_t>(ch + step, masks[i])
                                                           : (ch < step ? 0 : ch - step));
      }
      return out;
    }
    default:
      for (int i = 0; i < 3; ++i) {
        const DWORD m = masks[i];
        uint64_t sum = 0;
        if (c.op == Op::kBlendAdd) sum = (s & m) + (d & m);
        if (c.op == Op::kBlendAddHalf) sum = ((s & (m - lows[i])) >> 1) + (d & m);
        if (c.op == Op::kAddShifted) sum = (((s & m) >> (c.arg & 31)) & m) + (d & m);
        out |= static_cast<uint32_t>(std::min<uint64_t>(sum, m));
      }
      return out;
  }
}

// Runs the case's operation; the HRESULT where it has one.
HRESULT RunKernel(const KernelCase& c, IDirectDrawSurface7* dst, int x, int y,
                  IDirectDrawSurface7* src, int sx, int sy, int w, int h, unsigned flags) {
  RECT r = {sx, sy, sx + w, sy + h};
  switch (c.op) {
    case Op::kAverageBlocks:
      return EffectKernelTable.BlendAverageBlocks(dst, x, y, src, sx, sy, w, h, flags);
    case Op::kAveragePixels:
      return EffectKernelTable.BlendAveragePixels(dst, x, y, src, sx, sy, w, h, flags);
    case Op::kBlendAverage:
      return BlendAverage(dst, x, y, src, sx, sy, w, h, flags);
    case Op::kBlendAdd:
      BlendAdd(dst, x, y, src, sx, sy, w, h, flags);
      return DD_OK;
    case Op::kBlendAddHalf:
      BlendAddHalf(dst, x, y, src, sx, sy, w, h, flags);
      return DD_OK;
    case Op::kAddShifted:
      return EffectKernelTable.BlendAddShifted(dst, x, y, src, sx, sy, w, h,
                                               static_cast<unsigned>(c.arg), flags);
    case Op::kPercent:
      return EffectKernelTable.BlendPercent(dst, x, y, src, &r, c.arg);
    case Op::kPercentMmx:
      return BlendPercentMmx(dst, x, y, src, &r, c.arg);
    case Op::kBrighten:
      EffectKernelTable.BrightenRect(dst, x, y, w, h, c.divisor, c.arg);
      return DD_OK;
    case Op::kDarken:
      EffectKernelTable.DarkenRect(dst, x, y, w, h, c.divisor, c.arg);
      return DD_OK;
  }
  return E_FAIL;
}

// The destination's bytes after the case over the clipped area (dx, dy, sx, sy, w, h), with the
// columns the operation handles and its colour key.
std::vector<uint8_t> ExpectedBytes(const KernelCase& c, const std::vector<uint8_t>& dst,
                                   LONG dst_pitch, const std::vector<uint8_t>& src, LONG src_pitch,
                                   int dx, int dy, int sx, int sy, int w, int h, bool keyed,
                                   uint32_t key) {
  const int bytes = ScreenPixelFormat.bytesPerPixel;
  std::vector<uint8_t> out = dst;
  const int columns = InBlocks(c.op) ? w / 8 * 8 : w;
  const bool whole_key = bytes == 4 && (AlwaysKeyed(c.op) || c.op == Op::kAddShifted);
  const uint32_t key_bits = bytes == 2 ? 0xFFFF : whole_key ? 0xFFFFFFFF : 0xFFFFFF;
  for (int row = 0; row < h; ++row)
    for (int i = 0; i < columns; ++i) {
      uint8_t* d = out.data() + (dy + row) * dst_pitch + (dx + i) * bytes;
      const uint32_t dv = LoadPixel(d, bytes);
      uint32_t sv = dv;
      if (!IsShade(c.op))
        sv = LoadPixel(src.data() + (sy + row) * src_pitch + (sx + i) * bytes, bytes);
      if (keyed && (sv & key_bits) == (key & key_bits)) continue;
      StorePixel(d, bytes, Reference(c, sv, dv));
    }
  return out;
}

TEST_P(Effects, KernelsFollowTheirArithmeticAndTouchNothingElse) {
  std::mt19937 rng(7);
  for (const KernelCase& c : kKernelCases) {
    for (bool keyed_flag : {false, true}) {
      if (keyed_flag && !Keyable(c.op) && !AlwaysKeyed(c.op)) continue;
      for (int width : {7, 8, 9, 639}) {
        IDirectDrawSurface7* src = RandomSurface(width + 5, 5, &rng);
        IDirectDrawSurface7* dst = RandomSurface(width + 3, 5, &rng);
        // Black and white pixels with every bit outside the colours set: a shade leaves them
        // as they are, bits and all.
        const uint32_t all = Bytes() == 2 ? 0xFFFFu : Bytes() == 3 ? 0xFFFFFFu : 0xFFFFFFFFu;
        for (int i = 0; i < width; i += 4) {
          StoreValue(dst, 1 + i, 2, all & ~ScreenPixelFormat.colorMask);
          StoreValue(dst, 2 + i, 3, all);
        }
        // A key that some source pixels equal; at 32 bits others differ only in the fourth byte.
        const std::vector<uint32_t> pixels = SurfaceValues(src);
        const uint32_t key = pixels[(width + 5) + 4];
        for (int i = 0; i < width; i += 3) StoreValue(src, 3 + i, 1 + i % 3, key);
        for (int i = 1; i < width; i += 5)
          StoreValue(src, 3 + i, 2, (key & 0xFFFFFF) | ((i & 0xFF) << 24));
        SetColorKey(src, key);
        const std::vector<uint8_t> s = SurfaceBytes(src), d = SurfaceBytes(dst);
        const bool keyed = keyed_flag || AlwaysKeyed(c.op);
        const unsigned flags = keyed_flag ? EFFECT_COLORKEY : 0;
        const std::vector<uint8_t> expected =
            IsShade(c.op) ? ExpectedBytes(c, d, SurfacePitch(dst), d, SurfacePitch(dst), 1, 1, 1, 1,
                                          width, 3, false, 0)
                          : ExpectedBytes(c, d, SurfacePitch(dst), s, SurfacePitch(src), 1, 1, 3, 1,
                                          width, 3, keyed, key);
        const HRESULT r = IsShade(c.op) ? RunKernel(c, dst, 1, 1, nullptr, 0, 0, width, 3, 0)
                                        : RunKernel(c, dst, 1, 1, src, 3, 1, width, 3, flags);
        EXPECT_EQ(r, DD_OK) << c.name;
        EXPECT_TRUE(SurfaceBytes(dst) == expected)
            << c.name << (keyed_flag ? " keyed" : "") << " width " << width;
        EXPECT_TRUE(SurfaceBytes(src) == s) << c.name;
        src->Release();
        dst->Release();
      }
    }
  }
}

// The worked values of a 5-6-5 display, channel by channel.
TEST(EffectValues, FiveSixFiveWorkedValues) {
  ASSERT_TRUE(StartDisplay2D("r5g6b5"));
  ASSERT_EQ(InitSurfaceEffects(16, 16), 1);
  auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; };
  const uint32_t white = 0xFFFF, black = 0, grey = rgb(16, 32, 16);
  struct Case {
    const char* name;
    KernelCase kernel;
    uint32_t source, destination, expected;
  } cases[] = {
      {"average white black", {"", Op::kAveragePixels, 0, 0}, white, black, rgb(15, 31, 15)},
      {"average white white", {"", Op::kBlendAverage, 0, 0}, white, white, rgb(30, 62, 30)},
      {"add greys saturate", {"", Op::kBlendAdd, 0, 0}, grey, grey, white},
      {"add black source", {"", Op::kBlendAddHalf, 0, 0}, black, grey, grey},
      {"add half white", {"", Op::kBlendAddHalf, 0, 0}, white, black, rgb(15, 31, 15)},
      {"shift 1", {"", Op::kAddShifted, 1, 0}, white, black, rgb(15, 31, 15)},
      {"shift 33", {"", Op::kAddShifted, 33, 0}, white, black, rgb(15, 31, 15)},
      {"shift 0", {"", Op::kAddShifted, 0, 0}, rgb(20, 10, 3), rgb(20, 50, 4), rgb(31, 60, 7)},
      {"percent 33", {"", Op::kPercent, 33, 0}, rgb(31, 0, 0), black, rgb(10, 0, 0)},
      {"percent 50", {"", Op::kPercent, 50, 0}, rgb(31, 63, 31), black, rgb(15, 31, 15)},
      {"percent 100", {"", Op::kPercent, 100, 0}, rgb(7, 8, 9), grey, rgb(7, 8, 9)},
      {"percent 0", {"", Op::kPercent, 0, 0}, rgb(7, 8, 9), grey, grey},
      {"darken 1/32", {"", Op::kDarken, 1, 32}, 0, white, rgb(30, 61, 30)},
      {"darken black", {"", Op::kDarken, 1, 32}, 0, black, black},
      {"darken all", {"", Op::kDarken, 32, 32}, 0, rgb(31, 1, 5), black},
      {"darken 0", {"", Op::kDarken, 0, 32}, 0, grey, grey},
      {"brighten 1/32", {"", Op::kBrighten, 1, 32}, 0, black, rgb(1, 2, 1)},
      {"brighten top", {"", Op::kBrighten, 1, 32}, 0, rgb(31, 10, 0), rgb(31, 12, 1)},
      {"brighten all", {"", Op::kBrighten, 32, 32}, 0, rgb(3, 0, 30), white},
      // A third of a channel's range: 0x10000 / 3 = 0x5555 truncated to 10 whole units of red.
      {"brighten 1/3", {"", Op::kBrighten, 1, 3}, 0, black, rgb(10, 21, 10)},
  };
  IDirectDrawSurface7* src = CreateSystemSurface(8, 1);
  IDirectDrawSurface7* dst = CreateSystemSurface(8, 1);
  for (const Case& c : cases) {
    FillSurfaceRect(src, 0, 0, 8, 1, c.source);
    FillSurfaceRect(dst, 0, 0, 8, 1, c.destination);
    SetColorKey(src, 0x1234);
    RunKernel(c.kernel, dst, 0, 0, src, 0, 0, 8, 1, 0);
    EXPECT_EQ(SurfaceValues(dst)[3], c.expected) << c.name;
  }
  src->Release();
  dst->Release();
  ReleaseSurfaceEffects();
  StopDisplay2D();
}

// ---- SIMD against plain ----------------------------------------------------------------------

TEST_P(Effects, SimdAndPlainPercentBlendsMatchTheArithmeticByteForByte) {
  std::mt19937 rng(11);
  IDirectDrawSurface7* src = RandomSurface(48, 3, &rng);
  IDirectDrawSurface7* dst = RandomSurface(48, 3, &rng);
  IDirectDrawSurface7* plain = CreateSystemSurface(48, 3);
  const std::vector<uint8_t> original = SurfaceBytes(dst), source = SurfaceBytes(src);
  int compared = 0;
  for (int percent = 0; percent <= 100; ++percent) {
    for (int width = 1; width <= 33; ++width) {
      // Every pair of offsets at one percentage, a changing pair at the others.
      for (int pair = 0; pair < (percent == 37 ? 64 : 1); ++pair) {
        const int ox = percent == 37 ? pair % 8 : (percent + width) % 8;
        const int osx = percent == 37 ? pair / 8 : (3 * percent + width / 2) % 8;
        SetSurfaceBytes(dst, original);
        SetSurfaceBytes(plain, original);
        RECT r = {osx, 1, osx + width, 3};
        ASSERT_EQ(BlendPercentMmx(dst, ox, 0, src, &r, percent), DD_OK);
        ASSERT_EQ(EffectKernelTable.BlendPercent(plain, ox, 0, src, &r, percent), DD_OK);
        ASSERT_TRUE(SurfaceBytes(dst) == SurfaceBytes(plain))
            << "percent " << percent << " width " << width << " at " << ox << " from " << osx;
        // Both against the channel arithmetic with its own weight (percent x 128 / 100,
        // truncated), so that a weight both forms share cannot hide in the comparison.
        const KernelCase c = {"", Op::kPercent, percent, 0};
        ASSERT_TRUE(SurfaceBytes(plain) == ExpectedBytes(c, original, SurfacePitch(plain), source,
                                                         SurfacePitch(src), ox, 0, osx, 1, width,
                                                         2, false, 0))
            << "percent " << percent << " width " << width << " at " << ox << " from " << osx;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 3000);
  src->Release();
  dst->Release();
  plain->Release();
}

// ---- Mends and decisions ---------------------------------------------------------------------

TEST_P(Effects, RectanglesAreClippedToBothSurfaces) {
  std::mt19937 rng(3);
  struct Case {
    int x, y, sx, sy, w, h;        // as asked
    int cx, cy, csx, csy, cw, ch;  // after the clip
  } cases[] = {
      {14, 8, 0, 0, 10, 10, 14, 8, 0, 0, 6, 4},        // past the destination's right and bottom
      {-3, -2, 0, 0, 10, 10, 0, 0, 3, 2, 7, 8},        // negative destination origin
      {0, 0, -4, -1, 10, 10, 4, 1, 0, 0, 6, 9},        // negative source origin
      {2, 2, 10, 6, 40, 40, 2, 2, 10, 6, 6, 6},        // past the source
      {-2, 0, 0, 0, 16, 3, 0, 0, 2, 0, 14, 3},         // blocks count the clipped width
      {30, 0, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0},           // wholly outside
      {0, 0, 0, 0, 0x7FFFFFFF, 3, 0, 0, 0, 0, 16, 3},  // huge
      {-0x7FFFFFFF, 0, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0},
      {3, 3, 1, 1, -5, 4, 0, 0, 0, 0, 0, 0},  // negative size
  };
  for (const KernelCase& k : kKernelCases) {
    for (const Case& c : cases) {
      IDirectDrawSurface7* src = RandomSurface(16, 12, &rng);
      IDirectDrawSurface7* dst = RandomSurface(20, 12, &rng);
      IDirectDrawSurface7* ref = CreateSystemSurface(20, 12);
      SetSurfaceBytes(ref, SurfaceBytes(dst));
      SetColorKey(src, 0);
      RunKernel(k, dst, c.x, c.y, src, c.sx, c.sy, c.w, c.h, 0);
      if (IsShade(k.op)) {
        // One surface: its rectangle clipped to it alone.
        Case alone = c;
        const CopyArea a = ClipCopyArea(c.x, c.y, c.x, c.y, c.w, c.h, 20, 12, 20, 12);
        alone.cx = a.dx, alone.cy = a.dy, alone.cw = a.width, alone.ch = a.height;
        if (alone.cw) RunKernel(k, ref, alone.cx, alone.cy, nullptr, 0, 0, alone.cw, alone.ch, 0);
      } else if (c.cw) {
        RunKernel(k, ref, c.cx, c.cy, src, c.csx, c.csy, c.cw, c.ch, 0);
      }
      EXPECT_TRUE(SurfaceBytes(dst) == SurfaceBytes(ref))
          << k.name << " at " << c.x << "," << c.y << " from " << c.sx << "," << c.sy;
      src->Release();
      dst->Release();
      ref->Release();
    }
  }
}

TEST_P(Effects, LockFailuresDoNoPixelWorkAndLeaveNothingLocked) {
  std::mt19937 rng(5);
  IDirectDrawSurface7* src = RandomSurface(16, 4, &rng);
  IDirectDrawSurface7* dst = RandomSurface(16, 4, &rng);
  const std::vector<uint8_t> before = SurfaceBytes(dst);
  for (const KernelCase& k : kKernelCases) {
    // The first lock fails, then the second after the first went through.
    for (int skip : {0, 1}) {
      if (IsShade(k.op) && skip) continue;
      HostFailCallsAfter("Lock", skip, 1000, DDERR_SURFACELOST);
      const HRESULT r = RunKernel(k, dst, 0, 0, src, 0, 0, 16, 4, 0);
      HostClearFaults();
      if (!IsShade(k.op) && k.op != Op::kBlendAdd && k.op != Op::kBlendAddHalf) {
        EXPECT_EQ(r, DDERR_GENERIC) << k.name;
      }
      EXPECT_TRUE(SurfaceBytes(dst) == before) << k.name << " skip " << skip;
      // Both surfaces lock again at once: nothing was left locked.
      EXPECT_FALSE(SurfaceBytes(src).empty()) << k.name;
      EXPECT_FALSE(SurfaceBytes(dst).empty()) << k.name;
    }
  }
  src->Release();
  dst->Release();
}

TEST_P(Effects, OneSurfaceAsBothSides) {
  std::mt19937 rng(9);
  IDirectDrawSurface7* s = RandomSurface(24, 4, &rng);
  const std::vector<uint8_t> before = SurfaceBytes(s);
  // The operations that lock each side apart give up on the second lock and change nothing.
  for (const KernelCase& k : kKernelCases) {
    if (k.op == Op::kAveragePixels || k.op == Op::kAverageBlocks || IsShade(k.op)) continue;
    const HRESULT r = RunKernel(k, s, 0, 0, s, 8, 0, 16, 4, 0);
    if (k.op != Op::kBlendAdd && k.op != Op::kBlendAddHalf) {
      EXPECT_EQ(r, DDERR_GENERIC) << k.name;
    }
    EXPECT_TRUE(SurfaceBytes(s) == before) << k.name;
  }
  // The table's averages share one lock: each source pixel is read just before its destination
  // is written, so a copy one pixel to the right mixes each pixel with the result to its left.
  const int bytes = ScreenPixelFormat.bytesPerPixel;
  const LONG pitch = SurfacePitch(s);
  std::vector<uint8_t> expected = before;
  const KernelCase average = {"", Op::kAveragePixels, 0, 0};
  for (int row = 0; row < 4; ++row)
    for (int i = 0; i < 9; ++i) {
      uint8_t* d = expected.data() + row * pitch + (1 + i) * bytes;
      StorePixel(d, bytes, Reference(average, LoadPixel(d - bytes, bytes), LoadPixel(d, bytes)));
    }
  EXPECT_EQ(EffectKernelTable.BlendAveragePixels(s, 1, 0, s, 0, 0, 9, 4, 0), DD_OK);
  EXPECT_TRUE(SurfaceBytes(s) == expected);
  s->Release();
}

TEST_P(Effects, EmptyTableAndNullSurfacesDoNothing) {
  std::mt19937 rng(13);
  IDirectDrawSurface7* src = RandomSurface(16, 4, &rng);
  IDirectDrawSurface7* dst = RandomSurface(16, 4, &rng);
  const std::vector<uint8_t> before = SurfaceBytes(dst);
  const EffectKernels filled = EffectKernelTable;
  for (bool empty : {true, false}) {
    EffectKernelTable = empty ? kEmptyTable : filled;
    for (const KernelCase& k : kKernelCases) {
      SetSurfaceBytes(dst, before);
      if (empty) {
        const HRESULT r = RunKernel(k, dst, 0, 0, src, 0, 0, 16, 4, 0);
        const bool table_entry = k.op != Op::kBlendAverage && k.op != Op::kBlendAdd &&
                                 k.op != Op::kBlendAddHalf && k.op != Op::kPercentMmx;
        if (table_entry && !IsShade(k.op)) {
          EXPECT_EQ(r, DDERR_NOTINITIALIZED) << k.name;
        }
        if (table_entry) {
          EXPECT_TRUE(SurfaceBytes(dst) == before) << k.name;
        }
        continue;
      }
      RunKernel(k, nullptr, 0, 0, src, 0, 0, 16, 4, 0);
      RunKernel(k, dst, 0, 0, nullptr, 0, 0, 16, 4, 0);
      RunKernel(k, nullptr, 0, 0, nullptr, 0, 0, 16, 4, 0);
      if (!IsShade(k.op)) {
        EXPECT_TRUE(SurfaceBytes(dst) == before) << k.name;
      }
    }
  }
  SetSurfaceBytes(dst, before);
  RECT r = {0, 0, 4, 4};
  EXPECT_EQ(RotateRect(nullptr, &r, src, &r, 0, 0, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(RotateRect(dst, &r, nullptr, &r, 0, 0, 0), DDERR_INVALIDPARAMS);
  EXPECT_EQ(EffectKernelTable.BlendPercent(dst, 0, 0, src, nullptr, 50), DDERR_INVALIDPARAMS);
  EXPECT_EQ(BlendPercentMmx(dst, 0, 0, src, nullptr, 50), DDERR_INVALIDPARAMS);
  EXPECT_TRUE(SurfaceBytes(dst) == before);
  src->Release();
  dst->Release();
}

TEST_P(Effects, DivisorZeroChangesNothing) {
  std::mt19937 rng(17);
  IDirectDrawSurface7* s = RandomSurface(16, 4, &rng);
  const std::vector<uint8_t> before = SurfaceBytes(s);
  EffectKernelTable.BrightenRect(s, 0, 0, 16, 4, 0, 1);
  EffectKernelTable.DarkenRect(s, 0, 0, 16, 4, 0, 5);
  EXPECT_TRUE(SurfaceBytes(s) == before);
  s->Release();
}

// ---- The rotated copy ------------------------------------------------------------------------

class Rotate : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartDisplay2D("r5g6b5")); }
  void TearDown() override {
    HostClearFaults();
    StopDisplay2D();
  }
  // A 7 x 7 picture of distinct values at (4, 4) of a 16 x 16 source.
  static IDirectDrawSurface7* Picture() {
    IDirectDrawSurface7* s = CreateSystemSurface(16, 16);
    FillSurfaceRect(s, 0, 0, 16, 16, 0);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 7; ++x) StoreValue(s, 4 + x, 4 + y, 0x100 + y * 7 + x);
    return s;
  }
};

TEST_F(Rotate, ZeroDegreesCopiesUnchanged) {
  IDirectDrawSurface7* src = Picture();
  IDirectDrawSurface7* dst = CreateSystemSurface(16, 16);
  FillSurfaceRect(dst, 0, 0, 16, 16, 0xFFFF);
  RECT clip = {0, 0, 16, 16}, rect = {4, 4, 11, 11};
  EXPECT_EQ(RotateRect(dst, &clip, src, &rect, 0, 0, 0), DD_OK);
  const std::vector<uint32_t> s = SurfaceValues(src), d = SurfaceValues(dst);
  for (int i = 0; i < 256; ++i) {
    const int x = i % 16, y = i / 16;
    const bool inside = x >= 4 && x < 11 && y >= 4 && y < 11;
    EXPECT_EQ(d[i], inside ? s[i] : 0xFFFFu) << x << "," << y;
  }
  src->Release();
  dst->Release();
}

TEST_F(Rotate, TurnedPixelsLandWithinOnePixel) {
  IDirectDrawSurface7* src = Picture();
  IDirectDrawSurface7* dst = CreateSystemSurface(16, 16);
  RECT clip = {0, 0, 16, 16}, rect = {4, 4, 11, 11};
  const double cx = 7, cy = 7;  // (11 - 4) / 2 + 4
  // Angles outside 0..359 fold into it: -90 is 270, 360 is 0, 725 is 5.
  struct Case {
    int degrees, same_as;
  } cases[] = {{90, 90}, {180, 180}, {-90, 270}, {360, 0}, {725, 5}};
  for (const Case& c : cases) {
    FillSurfaceRect(dst, 0, 0, 16, 16, 0);
    EXPECT_EQ(RotateRect(dst, &clip, src, &rect, 123, 456, c.degrees), DD_OK);
    const std::vector<uint32_t> d = SurfaceValues(dst);
    IDirectDrawSurface7* ref = CreateSystemSurface(16, 16);
    FillSurfaceRect(ref, 0, 0, 16, 16, 0);
    RotateRect(ref, &clip, src, &rect, 0, 0, c.same_as);
    EXPECT_EQ(d, SurfaceValues(ref)) << c.degrees;
    ref->Release();
    // Quarter turns move a pixel by at most one; other angles leave holes and overwrite.
    if (c.same_as % 90 != 0) continue;
    const double a = c.same_as * 3.14159265358979323846 / 180;
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 7; ++x) {
        const double u = 4 + x - cx, v = 4 + y - cy;
        const double ex = cx + u * std::cos(a) - v * std::sin(a);
        const double ey = cy + u * std::sin(a) + v * std::cos(a);
        bool found = false;
        for (int i = 0; i < 256 && !found; ++i)
          found = d[i] == uint32_t(0x100 + y * 7 + x) && std::abs(i % 16 - ex) < 1.001 &&
                  std::abs(i / 16 - ey) < 1.001;
        EXPECT_TRUE(found) << c.degrees << " pixel " << x << "," << y;
      }
  }
  src->Release();
  dst->Release();
}

// The forward mapping worked apart in single precision, each product and sum rounded on its
// own: every source pixel of the rectangle, rows from the top, sends its value to the points
// reached from (x, y) and from (x + 0.5, y + 0.5), truncated toward zero, inside the clip;
// later writes win. The model's destination starts as the real one did, and with one surface
// as both sides it reads what it has already written. The clip is cut to the destination, and
// pixels of the rectangle outside the source are skipped (the centre stays the rectangle's).
std::vector<uint32_t> RotateModel(std::vector<uint32_t> destination, int width,
                                  const std::vector<uint32_t>& source, int source_width,
                                  bool same_surface, RECT clip, RECT rect, int degrees) {
  const float c = CosTable[degrees], sn = SinTable[degrees];
  const float cx = static_cast<float>((rect.right - rect.left) / 2 + rect.left);
  const float cy = static_cast<float>((rect.bottom - rect.top) / 2 + rect.top);
  const int height = static_cast<int>(destination.size()) / width;
  const int source_height = static_cast<int>(source.size()) / source_width;
  clip = {std::max<LONG>(clip.left, 0), std::max<LONG>(clip.top, 0),
          std::min<LONG>(clip.right, width), std::min<LONG>(clip.bottom, height)};
  for (int y = rect.top; y < rect.bottom; ++y)
    for (int x = rect.left; x < rect.right; ++x) {
      if (x < 0 || y < 0 || x >= source_width || y >= source_height) continue;
      const uint32_t value =
          same_surface ? destination[y * width + x] : source[y * source_width + x];
      for (float half : {0.0f, 0.5f}) {
        volatile float u = static_cast<float>(x) + half;
        u = u - cx;
        volatile float v = static_cast<float>(y) + half;
        v = v - cy;
        volatile float uc = u * c, vs = v * sn, us = u * sn, vc = v * c;
        volatile float fx = cx + uc;
        fx = fx - vs;
        volatile float fy = cy + us;
        fy = fy + vc;
        const double tx = std::trunc(static_cast<double>(fx)), ty = std::trunc(static_cast<double>(fy));
        if (tx >= clip.left && tx < clip.right && ty >= clip.top && ty < clip.bottom)
          destination[static_cast<int>(ty) * width + static_cast<int>(tx)] = value;
      }
    }
  return destination;
}

TEST_F(Rotate, EveryAngleMatchesTheForwardMappingPixelForPixel) {
  IDirectDrawSurface7* src = CreateSystemSurface(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) StoreValue(src, x, y, 0x1000 + y * 16 + x);
  const std::vector<uint32_t> source = SurfaceValues(src);
  IDirectDrawSurface7* dst = CreateSystemSurface(16, 16);
  struct Case {
    const char* what;
    RECT rect, clip;
  } cases[] = {
      // 9 x 6 (centre (7, 7), off the middle of its own pixels) in a clip that cuts the turned
      // picture on several sides.
      {"cut by the clip", {3, 4, 12, 10}, {1, 2, 15, 12}},
      // At the surface's corner: points between -1 and 0 truncate to the first row or column.
      {"at the corner", {0, 0, 9, 7}, {0, 0, 16, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int differing_from_a_straight_copy = 0;
    for (int degrees : {1, 17, 30, 45, 90, 137, 180, 200, 271, 333, 359}) {
      SCOPED_TRACE(degrees);
      FillSurfaceRect(dst, 0, 0, 16, 16, 0xBEEF);
      const std::vector<uint32_t> before = SurfaceValues(dst);
      ASSERT_EQ(RotateRect(dst, &c.clip, src, &c.rect, 0, 0, degrees), DD_OK);
      const std::vector<uint32_t> got = SurfaceValues(dst);
      EXPECT_EQ(RotateModel(before, 16, source, 16, false, c.clip, c.rect, degrees), got);
      differing_from_a_straight_copy +=
          got != RotateModel(before, 16, source, 16, false, c.clip, c.rect, 0);
    }
    EXPECT_EQ(11, differing_from_a_straight_copy);
  }
  const RECT rect = {3, 4, 12, 10}, clip = {1, 2, 15, 12};

  // One surface as both sides: pixels are read after earlier ones were written.
  for (int degrees : {30, 200}) {
    SCOPED_TRACE(degrees);
    IDirectDrawSurface7* one = CreateSystemSurface(16, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) StoreValue(one, x, y, 0x2000 + y * 16 + x);
    const std::vector<uint32_t> before = SurfaceValues(one);
    ASSERT_EQ(RotateRect(one, &clip, one, &rect, 0, 0, degrees), DD_OK);
    EXPECT_EQ(RotateModel(before, 16, before, 16, true, clip, rect, degrees), SurfaceValues(one));
    one->Release();
  }
  src->Release();
  dst->Release();
}

// Every angle over surfaces wider than the vector rows' blocks, on a random rectangle (now and
// then past the source's edges), clip (now and then past the destination's) and pixels: rows
// whose lengths leave every remainder of a block, points landing on, off and across the clip's
// edges, and one surface as both sides.
TEST_F(Rotate, RandomCasesAtEveryAngleMatchTheForwardMapping) {
  constexpr int kW = 136, kH = 100, kSourceW = 120, kSourceH = 90;
  std::mt19937 rng(49);
  auto random_values = [&rng](IDirectDrawSurface7* s) {
    std::vector<uint8_t> bytes = SurfaceBytes(s);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    SetSurfaceBytes(s, bytes);
    return SurfaceValues(s);
  };
  auto in = [&rng](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
  };
  IDirectDrawSurface7* src = CreateSystemSurface(kSourceW, kSourceH);
  IDirectDrawSurface7* dst = CreateSystemSurface(kW, kH);
  int changed = 0;
  for (int degrees = 0; degrees < 360; ++degrees) {
    SCOPED_TRACE(degrees);
    const bool same = degrees % 8 == 0;
    IDirectDrawSurface7* to = same ? src : dst;
    const int to_w = same ? kSourceW : kW;
    const std::vector<uint32_t> source = random_values(src);
    const std::vector<uint32_t> before = same ? source : random_values(dst);
    const LONG left = in(-12, 70), top = in(-12, 50);
    const RECT rect = {left, top, left + in(1, 110), top + in(1, 80)};
    const LONG clip_left = in(-8, 40), clip_top = in(-8, 30);
    const RECT clip = {clip_left, clip_top, clip_left + in(1, 150), clip_top + in(1, 110)};
    ASSERT_EQ(RotateRect(to, &clip, src, &rect, 0, 0, degrees), DD_OK);
    const std::vector<uint32_t> got = SurfaceValues(to);
    ASSERT_EQ(RotateModel(before, to_w, source, kSourceW, same, clip, rect, degrees), got)
        << "rect " << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom
        << " clip " << clip.left << "," << clip.top << "," << clip.right << "," << clip.bottom;
    changed += got != before;
  }
  EXPECT_GT(changed, 200);
  src->Release();
  dst->Release();
}

TEST_F(Rotate, NothingOutsideTheClipOrTheSurfacesChanges) {
  IDirectDrawSurface7* src = Picture();
  IDirectDrawSurface7* dst = CreateSystemSurface(16, 16);
  struct Case {
    RECT clip, rect;
    RECT seen;  // the clip as cut to the destination
  } cases[] = {
      {{6, 5, 9, 10}, {4, 4, 11, 11}, {6, 5, 9, 10}},
      {{-5, -5, 40, 40}, {4, 4, 11, 11}, {0, 0, 16, 16}},
      // A rectangle past the source's edges: only its pixels inside the source are read.
      {{0, 0, 16, 16}, {-8, -8, 24, 24}, {0, 0, 16, 16}},
  };
  for (const Case& c : cases) {
    for (int degrees : {30, 90, 200}) {
      FillSurfaceRect(dst, 0, 0, 16, 16, 0xABCD);
      EXPECT_EQ(RotateRect(dst, &c.clip, src, &c.rect, 0, 0, degrees), DD_OK);
      const std::vector<uint32_t> d = SurfaceValues(dst);
      int written = 0;
      for (int i = 0; i < 256; ++i) {
        const int x = i % 16, y = i / 16;
        const bool inside =
            x >= c.seen.left && x < c.seen.right && y >= c.seen.top && y < c.seen.bottom;
        if (!inside) {
          EXPECT_EQ(d[i], 0xABCDu) << degrees << " at " << x << "," << y;
        }
        written += d[i] != 0xABCDu;
      }
      EXPECT_GT(written, 0) << degrees;
    }
  }
  src->Release();
  dst->Release();
}

TEST_F(Rotate, OneSurfaceLocksOnceAndFailuresUnlock) {
  IDirectDrawSurface7* s = Picture();
  RECT clip = {0, 0, 16, 16}, rect = {4, 4, 11, 11};
  const std::vector<uint32_t> before = SurfaceValues(s);
  EXPECT_EQ(RotateRect(s, &clip, s, &rect, 0, 0, 0), DD_OK);
  EXPECT_EQ(SurfaceValues(s), before);
  IDirectDrawSurface7* dst = CreateSystemSurface(16, 16);
  FillSurfaceRect(dst, 0, 0, 16, 16, 0);
  HostFailCallsAfter("Lock", 1, 1000, DDERR_SURFACELOST);
  EXPECT_EQ(RotateRect(dst, &clip, s, &rect, 0, 0, 90), DDERR_GENERIC);
  HostClearFaults();
  for (uint32_t v : SurfaceValues(dst)) EXPECT_EQ(v, 0u);
  s->Release();
  dst->Release();
}

TEST(RotateDepth, OnlySixteenBits) {
  ASSERT_TRUE(StartDisplay2D("x8r8g8b8"));
  IDirectDrawSurface7* s = CreateSystemSurface(8, 8);
  RECT r = {0, 0, 8, 8};
  EXPECT_EQ(RotateRect(s, &r, s, &r, 0, 0, 90), DDERR_UNSUPPORTED);
  s->Release();
  StopDisplay2D();
}

INSTANTIATE_TEST_SUITE_P(Formats, Effects, ::testing::ValuesIn(kEffectFormats), FormatName);

}  // namespace
