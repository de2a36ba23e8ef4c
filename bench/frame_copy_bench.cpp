// The floor every pixel loop is measured against: copying one 640 x 480 32-bit frame with
// memcpy. Later benchmarks of blits and spans run beside it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

static void BM_MemcpyFrame640x480x32(benchmark::State& state) {
  std::vector<uint32_t> src(640 * 480, 0x80402010u), dst(640 * 480);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size() * 4));
}
BENCHMARK(BM_MemcpyFrame640x480x32);
