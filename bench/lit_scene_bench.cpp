// lit_scene: an indexed torus of 20,000 triangles (100 x 100 quads, 10,201 vertices) covering
// about 60 percent of a 1024 x 768 target, lit by one directional and two point lights with
// specular, textured (256 x 256, linear, wrap) and with linear vertex fog, counter-clockwise
// culling; beside the same fixed-function state and indexed arrays in llvmpipe with one thread,
// pinned to one core; then both on every core. Figures: median milliseconds of ten frames each
// and the ratios, and ours through the general path without the vector kernels (general_ms);
// the set-up prints how far the two pictures differ.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <vector>

#include "../tests/host/lit_peer.h"
#include "bench_timing.h"
#include "core/settings.h"

namespace {

// llvmpipe allocates its per-frame buffers anew each frame. Left to glibc's defaults, the first
// context of the process gets them from fresh pages (mapped, or the heap's top given back and
// taken again) and runs at half speed: freed memory is kept in the process for the whole
// benchmark, and frames drawn before timing fill it, so that the figure is the drawing's.
constexpr int kWarmFrames = 5;
void KeepFreedMemory() {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void LitSceneBench(benchmark::State& state) {
  setenv("KOVA_HEADLESS", "1", 1);
  ReloadHostSettings();
  KeepFreedMemory();
  PinToThisCore();
  LitSpec spec = LitTorusScene();
  LitOurs ours;
  if (!ours.Open(spec)) {
    state.SkipWithError("the device could not be made");
    return;
  }
  RasterSetThreads(1);
  ours.Draw(spec);
  int covered = 0;
  for (int y = 0; y < spec.height; ++y)
    for (int x = 0; x < spec.width; ++x) covered += ours.lc.Pixel(x, y) != 0;
  for (auto _ : state) ours.Draw(spec);
  double ms = MedianMs([&] { ours.Draw(spec); });
  state.counters["ms"] = ms;
  // The general path the vector kernels stand for, in the same run.
  RasterUseKernels(RasterKernels::kGeneral);
  state.counters["general_ms"] = MedianMs([&] { ours.Draw(spec); });
  RasterUseKernels(CpuKernelSet());
  state.counters["coverage"] = static_cast<double>(covered) / (spec.width * spec.height);
  LitPeer peer;
  if (peer.Open(spec)) {
    for (int i = 0; i < kWarmFrames; ++i) peer.Draw(spec);
    ours.Draw(spec);
    const LitDifference d = CompareLit(ours, peer);
    std::printf("lit_scene pictures: mean difference %.3f, largest %d, %.4f of pixels off by > 8\n",
                d.mean, d.max, d.share_off);
    double theirs = MedianMs([&] { peer.Draw(spec); });
    state.counters["peer_ms"] = theirs;
    state.counters["ratio"] = ms / theirs;
  }
  // Every core: ours on one thread per core, llvmpipe on as many threads.
  const cpu_set_t pinned = UseAllCores();
  RasterSetThreads(0);
  ours.Draw(spec);
  state.counters["all_ms"] = MedianMs([&] { ours.Draw(spec); });
  state.counters["threads"] = RasterThreads();
  LitPeer all_peer;
  if (all_peer.Open(spec, CoreCount())) {
    for (int i = 0; i < kWarmFrames; ++i) all_peer.Draw(spec);
    state.counters["peer_all_ms"] = MedianMs([&] { all_peer.Draw(spec); });
    state.counters["all_ratio"] = state.counters["all_ms"] / state.counters["peer_all_ms"];
  }
  RasterSetThreads(1);
  RestoreCores(pinned);
}

}  // namespace

BENCHMARK(LitSceneBench)->Name("lit_scene")->Unit(benchmark::kMillisecond)->Iterations(10);
