// The benchmark model (bench_model.h) written as .x text and read by LoadXFile, beside the floor,
// fread of the same file, and the peer, assimp's import of it without post-processing. The file
// stays in the page cache across iterations (a warm read); figures are bytes of text per second.
#include <benchmark/benchmark.h>
#include <host/win32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_model_files.h"
#include "engine/anim/animation_set.h"
#include "engine/anim/skin_envelope_set.h"
#include "engine/modelio/x_reader.h"
#include "engine/render/frame.h"
#include "tests/support/x_model_text.h"

#if KOVA_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

// The model's text as C:\bench\model.x, with the engine and textures of BenchModelFiles.
class XModelBench {
 public:
  XModelBench() : XModelBench(WriteModelAsXText(MakeBenchModel())) {}
  bool ready() const { return files_.ready(); }
  std::string HostPath() const { return files_.HostPath("model.x"); }
  size_t bytes() const { return bytes_; }

 private:
  explicit XModelBench(const std::string& text)
      : files_({{"model.x", text}}), bytes_(text.size()) {}
  BenchModelFiles files_;
  size_t bytes_;
};

void Finish(benchmark::State& state, const XModelBench& bench) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bench.bytes()));
  state.counters["file_MB"] = static_cast<double>(bench.bytes()) / 1e6;
}

void BM_XTextFread(benchmark::State& state) {
  XModelBench bench;
  if (!bench.ready()) return state.SkipWithError("the benchmark model could not be set up");
  std::vector<char> buffer(bench.bytes());
  for (auto _ : state) {
    FILE* f = std::fopen(bench.HostPath().c_str(), "rb");
    const size_t n = f ? std::fread(buffer.data(), 1, buffer.size(), f) : 0;
    if (f) std::fclose(f);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buffer.data());
  }
  Finish(state, bench);
}
BENCHMARK(BM_XTextFread)->Unit(benchmark::kMillisecond);

void BM_LoadXFile(benchmark::State& state) {
  XModelBench bench;
  if (!bench.ready()) return state.SkipWithError("the benchmark model could not be set up");
  for (auto _ : state) {
    Frame* top = nullptr;
    AnimationSet* animation = nullptr;
    SkinEnvelopeSet* skin = nullptr;
    if (!LoadXFile("C:\\bench\\model.x", nullptr, nullptr, &top, &animation, nullptr, nullptr,
                   nullptr, nullptr, nullptr, &skin))
      return state.SkipWithError("LoadXFile refused the benchmark model");
    state.PauseTiming();
    if (skin) ReleaseObject(skin);
    if (animation) ReleaseObject(animation);
    ReleaseObject(top);
    state.ResumeTiming();
  }
  Finish(state, bench);
}
BENCHMARK(BM_LoadXFile)->Unit(benchmark::kMillisecond);

#if KOVA_HAVE_ASSIMP
void BM_AssimpXImport(benchmark::State& state) {
  XModelBench bench;
  if (!bench.ready()) return state.SkipWithError("the benchmark model could not be set up");
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(bench.HostPath(), 0);
    if (!scene) return state.SkipWithError(importer.GetErrorString());
    benchmark::DoNotOptimize(scene);
  }
  Finish(state, bench);
}
BENCHMARK(BM_AssimpXImport)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
