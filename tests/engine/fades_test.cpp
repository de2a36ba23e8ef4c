// The blocking fades and cross-fades, headless on a windowed 640 x 480 display at each desktop
// format: where they end, what each vertical blank shows, and how long they take on the virtual
// clock (one frame of 1000/60 ms a blank, 1 ms a repeated clock read).
// kova-test: timeout=300
#include "engine/effects2d/fades.h"

#include <gtest/gtest.h>
#include <host/mmsystem.h>

#include <random>

#include "core/clock.h"
#include "core/faults.h"
#include "engine/effects2d/cross_fade.h"
#include "engine/effects2d/effects_context.h"
#include "engine/surface_support.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 480;
constexpr uint64_t kFrameMs = 1000 / 60 + 1;
// Each step notes the clock once more after its last poll, and a repeated read moves the virtual
// clock on by 1 ms: a step of n ms takes n + 1.
constexpr uint64_t kReadMs = 1;

// The upper bounds on a fade's length hold on the virtual clock (headless), where a step takes
// exactly its slot and its reads; on the real clock a loaded machine can stretch any step, and
// only the lower bounds, which the pacing itself makes, hold.
const DisplayDepth kFadeFormats[] = {
    {"r5g6b5", 16}, {"x1r5g5b5", 16}, {"r8g8b8", 24}, {"x8r8g8b8", 32}};

// What the primary surface shows at each vertical blank: one sampled pixel.
std::vector<uint32_t> g_shown;
int g_sample_x = 0, g_sample_y = 0;

void RecordShown() {
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  if (PrimarySurface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return;
  const int bytes = static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount / 8);
  g_shown.push_back(LoadPixel(
      static_cast<const uint8_t*>(desc.lpSurface) + g_sample_y * desc.lPitch + g_sample_x * bytes,
      bytes));
  PrimarySurface->Unlock(nullptr);
}

class Fades : public ::testing::TestWithParam<DisplayDepth> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartDisplay2D(GetParam().setting, nullptr, kW, kH));
    ASSERT_EQ(InitSurfaceEffects(kW, kH), 1);
    g_shown.clear();
    HostClockSetPresentHook(RecordShown);
  }
  void TearDown() override {
    HostClockSetPresentHook(nullptr);
    ReleaseSurfaceEffects();
    StopDisplay2D();
  }
  // A picture of random colours, with the sampled pixel a mid grey.
  static void Paint(IDirectDrawSurface7* s, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes = SurfaceBytes(s);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    SetSurfaceBytes(s, bytes);
    StoreValue(s, g_sample_x, g_sample_y, Grey());
  }
  static uint32_t Grey() {
    return (ScreenPixelFormat.redMask / 2 & ScreenPixelFormat.redMask) |
           (ScreenPixelFormat.greenMask / 2 & ScreenPixelFormat.greenMask) |
           (ScreenPixelFormat.blueMask / 2 & ScreenPixelFormat.blueMask);
  }
  static uint32_t Red(uint32_t v) {
    return (v & ScreenPixelFormat.redMask) / ScreenPixelFormat.redLowBit;
  }
  // The colour values of the effect area (the fourth byte of 32-bit pixels left out).
  static std::vector<uint32_t> Area(IDirectDrawSurface7* s) {
    std::vector<uint32_t> v = SurfaceValues(s);
    for (uint32_t& p : v) p &= ScreenPixelFormat.colorMask;
    return v;
  }
};

TEST_P(Fades, ToBlackAndToWhite) {
  struct Case {
    bool white;
    int steps;
  } cases[] = {{false, 32}, {true, GetParam().bits == 16 ? 32 : 16}};
  for (const Case& c : cases) {
    Paint(PrimarySurface, 1);
    g_shown.clear();
    const uint64_t frames = HostFrameCount();
    const uint64_t t0 = HostClockPeek();
    EXPECT_EQ(c.white ? FadeScreenToWhite() : FadeScreenToBlack(), DD_OK);
    const uint64_t elapsed = HostClockPeek() - t0;
    EXPECT_EQ(HostFrameCount() - frames, uint64_t(c.steps)) << "one blank a step";
    EXPECT_GE(elapsed, uint64_t(c.steps) * 40);
    if (HostClockIsVirtual()) {
      EXPECT_LT(elapsed, uint64_t(c.steps) * (40 + kReadMs) + kFrameMs);
    }
    const uint32_t fill = c.white ? ScreenPixelFormat.colorMask : 0;
    for (IDirectDrawSurface7* s : {PrimarySurface, EffectsContext.EffectWorkSurface})
      for (uint32_t p : Area(s)) ASSERT_EQ(p, fill) << (c.white ? "white" : "black");
    // Blank k shows step k - 1: the grey's red moves by one 32nd of its range a step (one
    // unit at 5 bits, eight at 8 bits), held at the end of the range.
    ASSERT_EQ(g_shown.size(), size_t(c.steps));
    const uint32_t max = ScreenPixelFormat.redMask / ScreenPixelFormat.redLowBit;
    const uint32_t unit = (max + 1) / 32;
    for (int k = 0; k < c.steps; ++k) {
      const int64_t start = Red(Grey());
      const int64_t moved = c.white ? std::min<int64_t>(start + k * unit, max)
                                    : std::max<int64_t>(start - k * unit, 0);
      EXPECT_EQ(Red(g_shown[k]), uint32_t(moved))
          << (c.white ? "white" : "black") << " blank " << k;
    }
  }
}

TEST_P(Fades, FadeInsEndWithThePicture) {
  for (bool from_white : {true, false}) {
    Paint(EffectsContext.EffectWorkSurface, 2);
    Paint(PrimarySurface, 3);
    const std::vector<uint8_t> picture = SurfaceBytes(EffectsContext.EffectWorkSurface);
    g_shown.clear();
    const uint64_t t0 = HostClockPeek();
    from_white ? FadeInFromWhite() : FadeInFromBlack();
    const uint64_t elapsed = HostClockPeek() - t0;
    EXPECT_GE(elapsed, 15u * 80);
    if (HostClockIsVirtual()) {
      EXPECT_LT(elapsed, 15u * (80 + kReadMs) + kFrameMs);
    }
    EXPECT_TRUE(SurfaceBytes(EffectsContext.EffectWorkSurface) == picture);
    const std::vector<uint32_t> primary = Area(PrimarySurface),
                                work = Area(EffectsContext.EffectWorkSurface);
    EXPECT_TRUE(primary == work) << (from_white ? "from white" : "from black");
    // Blank k shows step k, the picture's grey moved toward white or black by (16 - k) / 16
    // of red's range (2 (16 - k) units at 5 bits, 16 (16 - k) at 8), held at the range's ends.
    ASSERT_EQ(g_shown.size(), 15u);
    const int64_t max = ScreenPixelFormat.redMask / ScreenPixelFormat.redLowBit;
    const int64_t grey = Red(Grey());
    for (int64_t k = 1; k < 15; ++k) {
      const int64_t units = (max + 1) * (16 - k) / 16;
      const int64_t expected =
          from_white ? std::min(grey + units, max) : std::max<int64_t>(grey - units, 0);
      EXPECT_EQ(Red(g_shown[k]), uint32_t(expected))
          << (from_white ? "from white" : "from black") << " blank " << k;
    }
    EXPECT_NE(Red(g_shown[1]), Red(g_shown[14]));
  }
  const std::vector<uint8_t> picture = SurfaceBytes(EffectsContext.EffectWorkSurface);
  FadeInFromBlackAlt();
  EXPECT_TRUE(SurfaceBytes(EffectsContext.EffectWorkSurface) == picture);
}

TEST_P(Fades, CrossFadesEndWithTheSource) {
  IDirectDrawSurface7* source = CreateSystemSurface(200, 100);
  Paint(source, 4);
  struct Case {
    bool coarse;
    unsigned step;
    int frames;
  } cases[] = {{false, 30, 18}, {true, 30, 8}, {false, 0, 18}, {true, 0, 8}};
  for (const Case& c : cases) {
    Paint(PrimarySurface, 5);
    StoreValue(PrimarySurface, 10, 20, 0);
    StoreValue(source, 0, 0, ScreenPixelFormat.colorMask);
    const std::vector<uint32_t> before = Area(PrimarySurface);
    g_sample_x = 10, g_sample_y = 20;
    g_shown.clear();
    const uint64_t frames = HostFrameCount();
    const uint64_t t0 = HostClockPeek();
    (c.coarse ? CrossFadeRectCoarse : CrossFadeRect)(PrimarySurface, 10, 20, source, 0, 0, 200, 100,
                                                     c.step);
    const uint64_t elapsed = HostClockPeek() - t0;
    g_sample_x = g_sample_y = 0;
    EXPECT_EQ(HostFrameCount() - frames, uint64_t(c.frames));
    EXPECT_GE(elapsed, uint64_t(c.frames) * c.step);
    if (HostClockIsVirtual()) {
      if (c.step) {
        EXPECT_LT(elapsed, uint64_t(c.frames) * (c.step + kReadMs) + kFrameMs);
      } else {
        EXPECT_LT(elapsed, uint64_t(c.frames) * kFrameMs + c.frames) << "back to back";
      }
    }
    const std::vector<uint32_t> after = Area(PrimarySurface);
    const std::vector<uint32_t> src = Area(source);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool inside = x >= 10 && x < 210 && y >= 20 && y < 120;
        ASSERT_EQ(after[y * kW + x], inside ? src[(y - 20) * 200 + x - 10] : before[y * kW + x])
            << x << "," << y;
      }
    // The black pixel turns white in steps: the blank before frame k shows frame k - 1, whose
    // red is the whole part of full red x weight / 128, the weight percent x 128 / 100
    // truncated, at 10, 15, 20 ... 95 percent (or 20, 30 ... 90).
    ASSERT_EQ(g_shown.size(), size_t(c.frames));
    const uint32_t full = ScreenPixelFormat.redMask / ScreenPixelFormat.redLowBit;
    std::vector<int> percents;
    for (int p = c.coarse ? 20 : 10; p < 100; p += c.coarse ? 20 : 10) {
      percents.push_back(p);
      percents.push_back(p + (c.coarse ? 10 : 5));
    }
    ASSERT_EQ(percents.size(), size_t(c.frames));
    for (size_t k = 1; k < g_shown.size(); ++k)
      EXPECT_EQ(Red(g_shown[k]), full * (percents[k - 1] * 128 / 100) / 128)
          << "frame " << k - 1 << " at " << percents[k - 1] << "%";
  }
  source->Release();
}

TEST_P(Fades, CrossFadeWaitsAcrossTheClocksWrap) {
  IDirectDrawSurface7* source = CreateSystemSurface(32, 32);
  Paint(source, 6);
  // Put the millisecond clock 100 ms before its wrap.
  HostClockAdvance(static_cast<uint32_t>(0xFFFFFFFFu - timeGetTime() - 100));
  const uint64_t t0 = HostClockPeek();
  CrossFadeRect(PrimarySurface, 0, 0, source, 0, 0, 32, 32, 40);
  const uint64_t elapsed = HostClockPeek() - t0;
  EXPECT_GE(elapsed, 18u * 40);
  EXPECT_LT(elapsed, 18u * (40 + kReadMs) + kFrameMs);
  source->Release();
}

TEST_P(Fades, NothingWithoutTheWorkSurface) {
  Paint(PrimarySurface, 7);
  const std::vector<uint8_t> before = SurfaceBytes(PrimarySurface);
  ReleaseSurfaceEffects();
  const uint64_t t0 = HostClockPeek();
  EXPECT_EQ(FadeScreenToBlack(), DDERR_NOTINITIALIZED);
  EXPECT_EQ(FadeScreenToWhite(), DDERR_NOTINITIALIZED);
  FadeInFromWhite();
  FadeInFromBlack();
  FadeInFromBlackAlt();
  EXPECT_EQ(HostClockPeek(), t0);
  EXPECT_TRUE(SurfaceBytes(PrimarySurface) == before);
  // A cross-fade whose temporary surfaces cannot be made changes nothing.
  ASSERT_EQ(InitSurfaceEffects(kW, kH), 1);
  IDirectDrawSurface7* source = CreateSystemSurface(32, 32);
  for (int skip : {0, 1}) {
    HostFailCallsAfter("CreateSurface", skip, 1, DDERR_OUTOFMEMORY);
    CrossFadeRect(PrimarySurface, 0, 0, source, 0, 0, 32, 32, 10);
    HostClearFaults();
    EXPECT_TRUE(SurfaceBytes(PrimarySurface) == before) << skip;
  }
  CrossFadeRect(nullptr, 0, 0, source, 0, 0, 32, 32, 10);
  CrossFadeRectCoarse(PrimarySurface, 0, 0, nullptr, 0, 0, 32, 32, 10);
  EXPECT_TRUE(SurfaceBytes(PrimarySurface) == before);
  source->Release();
}

// A frame's mix gives the bytes of old_content copied into mix and the table's BlendPercent run
// over it: rectangles inside every surface (the one pass at 16 bits, with whole vectors and a
// tail) and not (the copy and the kernel), at percents on both sides of a weight of 64 and
// outside 0..100; mix's pixels outside the rectangle keep theirs.
TEST_P(Fades, AFrameMixIsTheOldContentMixedByTheTablesKernel) {
  IDirectDrawSurface7* source = CreateSystemSurface(120, 50);
  IDirectDrawSurface7* old_content = CreateSystemSurface(67, 21);
  IDirectDrawSurface7* mix = CreateSystemSurface(67, 21);
  IDirectDrawSurface7* expected = CreateSystemSurface(67, 21);
  Paint(source, 11);
  Paint(old_content, 12);
  const struct {
    const char* name;
    RECT rect;
  } rects[] = {{"whole mix", {5, 7, 72, 28}},
               {"part of mix", {90, 0, 120, 13}},
               {"past the source's right edge", {80, 5, 147, 26}},
               {"past the source's corner", {100, 40, 167, 61}}};
  for (const auto& c : rects)
    for (int percent : {-5, 0, 1, 33, 40, 49, 50, 51, 99, 100, 140}) {
      Paint(mix, 13);
      Paint(expected, 13);
      const int w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top;
      BlitSurface(expected, 0, 0, old_content, 0, 0, w, h, 0);
      EffectKernelTable.BlendPercent(expected, 0, 0, source, &c.rect, percent);
      CrossFadeMix(mix, old_content, source, c.rect, percent);
      ASSERT_TRUE(SurfaceBytes(mix) == SurfaceBytes(expected)) << c.name << " percent " << percent;
    }
  for (IDirectDrawSurface7* s : {source, old_content, mix, expected}) s->Release();
}

// With another kernel in the table the frame's mix runs on it.
int g_percent_calls = 0;
HRESULT CountingPercent(IDirectDrawSurface7*, int, int, IDirectDrawSurface7*, const RECT*, int) {
  ++g_percent_calls;
  return DD_OK;
}

TEST_P(Fades, AFrameMixRunsOnTheTablesKernel) {
  IDirectDrawSurface7* source = CreateSystemSurface(40, 20);
  IDirectDrawSurface7* old_content = CreateSystemSurface(40, 20);
  IDirectDrawSurface7* mix = CreateSystemSurface(40, 20);
  Paint(source, 21);
  Paint(old_content, 22);
  Paint(mix, 23);
  const EffectKernels filled = EffectKernelTable;
  EffectKernelTable.BlendPercent = CountingPercent;
  g_percent_calls = 0;
  CrossFadeMix(mix, old_content, source, {0, 0, 40, 20}, 40);
  EffectKernelTable = filled;
  EXPECT_EQ(g_percent_calls, 1);
  EXPECT_TRUE(SurfaceValues(mix) == SurfaceValues(old_content));
  for (IDirectDrawSurface7* s : {source, old_content, mix}) s->Release();
}

INSTANTIATE_TEST_SUITE_P(Formats, Fades, ::testing::ValuesIn(kFadeFormats),
                         [](const auto& info) { return std::string(info.param.setting); });

}  // namespace
