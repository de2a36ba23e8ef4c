// Which processor ran the benchmarks, with which raster kernel set and texel reads, printed in the context
// block at the top of every run (and in its JSON), since the figures differ by both.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/cpu_features.h"
#include "raster/texel_reads.h"

namespace {

// Google Benchmark keeps the custom context in a map made on the first call, so adding to it
// while static objects are made is safe; CpuKernelSet reads the setting on its first call.
const bool kContextAdded = [] {
  benchmark::AddCustomContext("processor", CpuDescription());
  benchmark::AddCustomContext("raster kernels",
                              std::string(KernelSetName(CpuKernelSet())) + " (KOVA_RASTER_KERNELS; best here " +
                                  KernelSetName(CpuBestKernelSet()) + ")");
  // The start-up choice of the AVX2 kernels' texel reads, with the times it was made from.
  const raster_internal::TexelReadTimes& t = raster_internal::MeasuredTexelReads();
  char reads[128];
  std::snprintf(reads, sizeof reads, "%s (a batch: gathers %.0f ns, loads %.0f ns)",
                t.gathers ? "gathers" : "loads", t.gather_ns, t.load_ns);
  benchmark::AddCustomContext("texel reads", reads);
  return true;
}();

}  // namespace
