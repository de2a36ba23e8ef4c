// Which processor ran the benchmarks and with which raster kernel set, printed in the context
// block at the top of every run (and in its JSON), since the figures differ by both.
#include <benchmark/benchmark.h>

#include <string>

#include "core/cpu_features.h"

namespace {

// Google Benchmark keeps the custom context in a map made on the first call, so adding to it
// while static objects are made is safe; CpuKernelSet reads the setting on its first call.
const bool kContextAdded = [] {
  benchmark::AddCustomContext("processor", CpuDescription());
  benchmark::AddCustomContext("raster kernels",
                              std::string(KernelSetName(CpuKernelSet())) + " (KOVA_RASTER_KERNELS; best here " +
                                  KernelSetName(CpuBestKernelSet()) + ")");
  return true;
}();

}  // namespace
