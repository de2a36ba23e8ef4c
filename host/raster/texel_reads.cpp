#include "raster/texel_reads.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "core/cpu_features.h"
#include "raster/general_sample.h"

namespace raster_internal {

namespace {

// One try: the bilinear pairs of kGroups groups of eight pixels at offsets spread over a
// 64 x 64 texture of 32-bit texels (16 KB, in the first-level cache, as a texture's working set
// mostly is), each way. Folding the texels into a sum keeps the reads from being dropped.
constexpr int kGroups = 256, kTries = 7;

template <bool kGather>
__attribute__((target("avx2"), flatten)) uint32_t ReadPairs(const uint8_t* base,
                                                            const I32x8* offsets) {
  U32x8 sum = {};
  for (int g = 0; g < kGroups; ++g) {
    U32x8 a, b;
    if constexpr (kGather)
      GatherPairs32(base, offsets + g, &a, &b);
    else
      LoadPairs32(base, offsets + g, &a, &b);
    sum += a ^ b;
  }
  uint32_t folded = 0;
  for (int j = 0; j < 8; ++j) folded += sum[j];
  return folded;
}

TexelReadTimes Measure() {
  TexelReadTimes t;
  if (!CpuHasAvx2()) return t;
  constexpr int kSide = 64;
  std::vector<uint32_t> texels(kSide * kSide + 2);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint32_t>(i * 2654435761u);
  std::vector<I32x8> offsets(kGroups);
  uint32_t state = 12345;
  for (I32x8& o : offsets)
    for (int j = 0; j < 8; ++j) {
      state = state * 1103515245u + 12345u;
      o[j] = static_cast<int32_t>((state >> 8) % (kSide * kSide)) * 4;
    }
  const uint8_t* base = reinterpret_cast<const uint8_t*>(texels.data());
  using Clock = std::chrono::steady_clock;
  auto time = [&](auto read) {
    const auto start = Clock::now();
    volatile uint32_t keep = read();
    (void)keep;
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  };
  double gather = 1e300, load = 1e300;
  for (int i = 0; i < kTries; ++i) {
    gather = std::min(gather, time([&] { return ReadPairs<true>(base, offsets.data()); }));
    load = std::min(load, time([&] { return ReadPairs<false>(base, offsets.data()); }));
  }
  t.gather_ns = gather, t.load_ns = load;
  // Gathers only where they are clearly faster: the loads never fall off a microcode cliff.
  t.gathers = gather < 0.8 * load;
  return t;
}

}  // namespace

const TexelReadTimes& MeasuredTexelReads() {
  static const TexelReadTimes t = Measure();
  return t;
}

bool g_texel_gathers = MeasuredTexelReads().gathers;

}  // namespace raster_internal
