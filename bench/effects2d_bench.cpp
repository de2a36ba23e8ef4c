// The software 2D effects over a full 1024 x 768 picture at 16, 24 and 32 bits, each beside a
// memcpy of the destination's bytes timed in the same run: the counters give the memcpy's time
// and the kernel's time as a multiple of it, beside its goal (x the memcpy): the blends,
// brighten and darken 4 at 32 bits (6 colour-keyed), 8 at 16 and 24 bits; BlendPercent 6 at 32
// bits, 8 at 16 and 24; BlendPercentMmx 2, 4 and 8 at 32, 16 and 24 bits; RotateRect at 30
// degrees 24; a cross-fade frame's work 8.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_display.h"
#include "bench_timing.h"
#include "engine/effects2d/blend_kernels.h"
#include "engine/effects2d/cross_fade.h"
#include "engine/effects2d/effects_context.h"
#include "engine/effects2d/percent_blend.h"
#include "engine/effects2d/rotate.h"
#include "engine/platform/surface2d.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// The 2D layer and the effects over a display of the format, with a picture and a target.
struct EffectScene {
  IDirectDrawSurface7* picture = nullptr;
  IDirectDrawSurface7* target = nullptr;
  IDirectDrawSurface7* mix = nullptr;

  explicit EffectScene(const char* format) {
    StartBenchDisplay2D(format, kWidth, kHeight);
    InitSurfaceEffects(kWidth, kHeight);
    picture = CreateSystemSurface(kWidth, kHeight);
    target = CreateSystemSurface(kWidth, kHeight);
    mix = CreateSystemSurface(kWidth, kHeight);
    // Stripes of two colours so that a quarter of the picture's pixels equal its colour key.
    FillSurfaceRect(picture, 0, 0, kWidth, kHeight, ColorToPixel(picture, RGB(200, 120, 40)));
    const DWORD key = ColorToPixel(picture, RGB(0, 0, 0));
    for (int x = 0; x < kWidth; x += 4) FillSurfaceRect(picture, x, 0, x + 1, kHeight, key);
    SetColorKey(picture, key);
    FillSurfaceRect(target, 0, 0, kWidth, kHeight, ColorToPixel(target, RGB(10, 90, 250)));
  }
  ~EffectScene() {
    for (IDirectDrawSurface7* s : {picture, target, mix})
      if (s) s->Release();
    ReleaseSurfaceEffects();
    StopBenchDisplay2D();
  }
};

using Kernel = std::function<void(EffectScene&)>;

// Times the kernel, then a memcpy of the destination's bytes, and reports both and the ratio.
void RunEffect(benchmark::State& state, const char* format, int bytes, Kernel kernel, double goal) {
  PinToThisCore();
  EffectScene scene(format);
  for (auto _ : state) {
    kernel(scene);
    benchmark::ClobberMemory();
  }
  std::vector<uint8_t> src(size_t{kWidth} * kHeight * bytes, 0x5A), dst(src.size());
  const double kernel_ms = MedianMs([&] { kernel(scene); }, 20);
  const double memcpy_ms = MedianMs(
      [&] {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
      },
      20);
  state.counters["kernel_ms"] = kernel_ms;
  state.counters["memcpy_ms"] = memcpy_ms;
  state.counters["x_memcpy"] = kernel_ms / memcpy_ms;
  state.counters["goal_x"] = goal;
  state.SetLabel(CpuModel());
}

const RECT kAll = {0, 0, kWidth, kHeight};

// The goals, x the memcpy, at 16, 24 and 32 bits.
struct Goals {
  double at16, at24, at32;
};
constexpr Goals kBlendGoals = {8, 8, 4};
constexpr Goals kKeyedGoals = {8, 8, 6};

struct NamedKernel {
  const char* name;
  Kernel kernel;
  bool only16;
  Goals goals;
};

const NamedKernel kKernels[] = {
    {"AverageBlocks",
     [](EffectScene& s) {
       EffectKernelTable.BlendAverageBlocks(s.target, 0, 0, s.picture, 0, 0, kWidth, kHeight, 0);
     },
     false, kBlendGoals},
    {"AverageBlocksKeyed",
     [](EffectScene& s) {
       EffectKernelTable.BlendAverageBlocks(s.target, 0, 0, s.picture, 0, 0, kWidth, kHeight,
                                            EFFECT_COLORKEY);
     },
     false, kKeyedGoals},
    {"AveragePixels",
     [](EffectScene& s) {
       EffectKernelTable.BlendAveragePixels(s.target, 0, 0, s.picture, 0, 0, kWidth, kHeight, 0);
     },
     false, kBlendGoals},
    {"BlendAverage",
     [](EffectScene& s) { BlendAverage(s.target, 0, 0, s.picture, 0, 0, kWidth, kHeight, 0); },
     false, kBlendGoals},
    {"BlendAddKeyed",
     [](EffectScene& s) { BlendAdd(s.target, 0, 0, s.picture, 0, 0, kWidth, kHeight, 0); }, false,
     kKeyedGoals},
    {"BlendAddHalfKeyed",
     [](EffectScene& s) { BlendAddHalf(s.target, 0, 0, s.picture, 0, 0, kWidth, kHeight, 0); },
     false, kKeyedGoals},
    {"AddShifted",
     [](EffectScene& s) {
       EffectKernelTable.BlendAddShifted(s.target, 0, 0, s.picture, 0, 0, kWidth, kHeight, 1, 0);
     },
     false, kBlendGoals},
    {"Brighten",
     [](EffectScene& s) { EffectKernelTable.BrightenRect(s.target, 0, 0, kWidth, kHeight, 32, 1); },
     false, kBlendGoals},
    {"Darken",
     [](EffectScene& s) { EffectKernelTable.DarkenRect(s.target, 0, 0, kWidth, kHeight, 32, 1); },
     false, kBlendGoals},
    {"Percent",
     [](EffectScene& s) { EffectKernelTable.BlendPercent(s.target, 0, 0, s.picture, &kAll, 40); },
     false,
     {8, 8, 6}},
    {"PercentMmx",
     [](EffectScene& s) { BlendPercentMmx(s.target, 0, 0, s.picture, &kAll, 40); },
     false,
     {4, 8, 2}},
    // One frame of a cross-fade without its waits: the mix of the old content with the picture,
    // the copy out.
    {"CrossFadeFrame",
     [](EffectScene& s) {
       CrossFadeMix(s.mix, s.target, s.picture, kAll, 40);
       BlitSurface(s.target, 0, 0, s.mix, 0, 0, kWidth, kHeight, 0);
     },
     false,
     {8, 8, 8}},
    {"Rotate30",
     [](EffectScene& s) { RotateRect(s.target, &kAll, s.picture, &kAll, 0, 0, 30); },
     true,
     {24, 24, 24}},
};

const struct {
  const char* format;
  int bits;
} kFormats[] = {{"r5g6b5", 16}, {"r8g8b8", 24}, {"x8r8g8b8", 32}};

int RegisterEffects() {
  for (const auto& f : kFormats)
    for (const NamedKernel& k : kKernels) {
      if (k.only16 && f.bits != 16) continue;
      const std::string name = std::string("BM_Effects2d_") + k.name + "/" + std::to_string(f.bits);
      benchmark::RegisterBenchmark(name.c_str(), [f, k](benchmark::State& state) {
        const double goal = f.bits == 16   ? k.goals.at16
                            : f.bits == 24 ? k.goals.at24
                                           : k.goals.at32;
        RunEffect(state, f.format, f.bits / 8, k.kernel, goal);
      })->Unit(benchmark::kMillisecond);
    }
  return 0;
}

const int kRegistered = RegisterEffects();

}  // namespace
