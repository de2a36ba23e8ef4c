// The translucent blit of a full 1024 x 768 picture at 50 percent, at 16 and 32 bits, beside a
// memcpy of the same bytes: both warm (every buffer written before timing), the memcpy reading
// the frame once and writing it once, the blit reading picture and target and writing the
// target. Goals: under 3x the memcpy at 16 bits, within 4x at 32 bits. The label names the
// kernel set the rows ran (the host's, KOVA_RASTER_KERNELS).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_display.h"
#include "engine/platform/blend_blit.h"
#include "engine/platform/blend_rows.h"
#include "engine/platform/surface2d.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// The 2D layer over a display of the format, with a picture and a back buffer to blend onto.
struct BlendScene {
  IDirectDrawSurface7* picture = nullptr;
  IDirectDrawSurface7* target = nullptr;

  explicit BlendScene(const char* format) {
    StartBenchDisplay2D(format, kWidth, kHeight);
    picture = CreateSystemSurface(kWidth, kHeight);
    target = CreateSystemSurface(kWidth, kHeight);
    FillSurfaceRect(picture, 0, 0, kWidth, kHeight, ColorToPixel(picture, RGB(200, 120, 40)));
    FillSurfaceRect(target, 0, 0, kWidth, kHeight, ColorToPixel(target, RGB(10, 90, 250)));
  }
  ~BlendScene() {
    if (picture) picture->Release();
    if (target) target->Release();
    StopBenchDisplay2D();
  }
};

void BlendFrame(benchmark::State& state, const char* format, int bytes_per_pixel) {
  BlendScene scene(format);
  RECT all = {0, 0, kWidth, kHeight};
  for (auto _ : state) {
    BlendBlitSurface(scene.target, 0, 0, scene.picture, &all, 50, 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * bytes_per_pixel);
  state.SetLabel(KernelSetName(BlendKernelsInUse()));
}

void MemcpyFrame(benchmark::State& state, int bytes_per_pixel) {
  std::vector<uint8_t> src(size_t{kWidth} * kHeight * bytes_per_pixel, 0x5A), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}

void BM_BlendBlit1024x768x16At50(benchmark::State& state) { BlendFrame(state, "r5g6b5", 2); }
void BM_BlendBlit1024x768x32At50(benchmark::State& state) { BlendFrame(state, "x8r8g8b8", 4); }
void BM_BlendMemcpy1024x768x16(benchmark::State& state) { MemcpyFrame(state, 2); }
void BM_BlendMemcpy1024x768x32(benchmark::State& state) { MemcpyFrame(state, 4); }

}  // namespace

BENCHMARK(BM_BlendBlit1024x768x16At50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendMemcpy1024x768x16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendBlit1024x768x32At50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendMemcpy1024x768x32)->Unit(benchmark::kMillisecond);
