// The present's conversion: a 1024 x 768 back buffer of each format into a 32-bit
// presentation buffer of the same size, beside a memcpy of the 32-bit frame. Goal: at most
// 1 ms at 32 bits, 2 ms at 16 and 24 bits.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/pixels.h"

namespace {

void BM_PresentConvert(benchmark::State& state) {
  PixelFormat format = static_cast<PixelFormat>(state.range(0));
  PixelBuffer back, shown;
  AllocatePixels(&back, format, 1024, 768);
  AllocatePixels(&shown, PixelFormat::kX8R8G8B8, 1024, 768);
  for (size_t i = 0; i < back.storage.size(); ++i) back.storage[i] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) {
    ConvertPixels(back, &shown);
    benchmark::DoNotOptimize(shown.storage.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(format == PixelFormat::kR5G6B5     ? "r5g6b5"
                 : format == PixelFormat::kX1R5G5B5 ? "x1r5g5b5"
                 : format == PixelFormat::kR8G8B8   ? "r8g8b8"
                                                    : "x8r8g8b8");
}
BENCHMARK(BM_PresentConvert)
    ->Arg(static_cast<int>(PixelFormat::kX8R8G8B8))
    ->Arg(static_cast<int>(PixelFormat::kR5G6B5))
    ->Arg(static_cast<int>(PixelFormat::kX1R5G5B5))
    ->Arg(static_cast<int>(PixelFormat::kR8G8B8))
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

void BM_MemcpyFrame1024x768x32(benchmark::State& state) {
  std::vector<uint8_t> src(1024 * 768 * 4, 0x5A), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyFrame1024x768x32)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace
