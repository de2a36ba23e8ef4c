// The benchmark model (bench_model.h) read from disk by ReadBinaryModel as version M and as
// version N, beside the floor: fread of the same file, and for N a plain decode of its
// container. The file stays in the page cache across iterations (a warm read).
// BM_BinaryModelReadVsFread times the "M" read against the fread floor, alternating, and prints
// the multiple and its goal.
#include <benchmark/benchmark.h>
#include <host/win32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_model.h"
#include "bench/bench_timing.h"
#include "bench/bench_model_files.h"
#include "core/settings.h"
#include "engine/base/name_registry.h"
#include "engine/io/lzss.h"
#include "engine/modelio/binary_model_reader.h"
#include "engine/render/device.h"
#include "engine/render/texture.h"
#include "tests/support/binary_model_builder.h"

namespace {

// The model as version M and N files, with the engine and textures of BenchModelFiles.
class ModelBench {
 public:
  ModelBench() : ModelBench(MakeBenchModel()) {}
  bool ready() const { return files_.ready(); }
  std::string HostPath(const char* name) const { return files_.HostPath(name); }
  size_t m_bytes() const { return m_bytes_; }
  size_t n_bytes() const { return n_bytes_; }
  const std::string& n_container() const { return n_container_; }

 private:
  explicit ModelBench(const ModelDescription& model)
      : m_(BuildBinaryModel(model, 'M').bytes),
        n_(BuildBinaryModel(model, 'N').bytes),
        files_({{"model_m.bin", m_}, {"model_n.bin", n_}}),
        m_bytes_(m_.size()),
        n_bytes_(n_.size()),
        n_container_(n_.substr(kModelHeaderSize)) {}
  std::string m_, n_;
  BenchModelFiles files_;
  size_t m_bytes_, n_bytes_;
  std::string n_container_;
};

void ReadModel(benchmark::State& state, const char* path, int32_t compressed, size_t bytes) {
  for (auto _ : state) {
    ModelRecord model = {};
    model.compressed = compressed;
    ReadBinaryModel(&model, path, nullptr, nullptr);
    if (!model.root) {
      state.SkipWithError("the model did not load");
      break;
    }
    ReleaseModelObjects(&model);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

void BM_BinaryModelReadM(benchmark::State& state) {
  ModelBench bench;
  if (!bench.ready()) return state.SkipWithError("no model bench");
  ReadModel(state, "C:\\bench\\model_m.bin", 0, bench.m_bytes());
}
BENCHMARK(BM_BinaryModelReadM)->Unit(benchmark::kMillisecond);

void BM_BinaryModelReadN(benchmark::State& state) {
  ModelBench bench;
  if (!bench.ready()) return state.SkipWithError("no model bench");
  ReadModel(state, "C:\\bench\\model_n.bin", 1, bench.n_bytes());
}
BENCHMARK(BM_BinaryModelReadN)->Unit(benchmark::kMillisecond);

// The floor: the whole "M" file read with fread into a buffer.
void BM_BinaryModelFreadFloor(benchmark::State& state) {
  ModelBench bench;
  if (!bench.ready()) return state.SkipWithError("no model bench");
  std::vector<char> buffer(bench.m_bytes());
  const std::string path = bench.HostPath("model_m.bin");
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || std::fread(buffer.data(), 1, buffer.size(), f) != buffer.size()) {
      if (f) std::fclose(f);
      state.SkipWithError("fread failed");
      break;
    }
    std::fclose(f);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bench.m_bytes()));
}
BENCHMARK(BM_BinaryModelFreadFloor)->Unit(benchmark::kMillisecond);

// The "N" container decoded alone (a fresh copy each time: decoding descrambles it in place).
void BM_BinaryModelDecodeN(benchmark::State& state) {
  ModelBench bench;
  if (!bench.ready()) return state.SkipWithError("no model bench");
  std::string container;
  std::vector<char> out(static_cast<size_t>(GetLzssUnpackedSize(bench.n_container().data())));
  for (auto _ : state) {
    container = bench.n_container();
    DecompressLzssBounded(container.data(), static_cast<int32_t>(container.size()), out.data(),
                          static_cast<int32_t>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BinaryModelDecodeN)->Unit(benchmark::kMillisecond);

// The "M" read and the fread floor alternating on this core, medians of 40 each: the read as a
// multiple of the floor, and the goal. The floor is the last of three freads in a row, as warm as
// the fread loop's; the first fread after a read runs about twice as long.
void BM_BinaryModelReadVsFread(benchmark::State& state) {
  PinToThisCore();
  ModelBench bench;
  if (!bench.ready()) return state.SkipWithError("no model bench");
  std::vector<char> buffer(bench.m_bytes());
  const std::string path = bench.HostPath("model_m.bin");
  std::vector<double> read_ms, fread_ms;
  for (auto _ : state) {
    for (int run = 0; run < 40; ++run) {
      double t0 = WallMs();
      ModelRecord model = {};
      ReadBinaryModel(&model, "C:\\bench\\model_m.bin", nullptr, nullptr);
      read_ms.push_back(WallMs() - t0);
      if (!model.root) return state.SkipWithError("the model did not load");
      ReleaseModelObjects(&model);
      // The floor warm, as the fread loop has it: the last of three reads in a row.
      for (int again = 0; again < 3; ++again) {
        t0 = WallMs();
        FILE* f = std::fopen(path.c_str(), "rb");
        const bool whole = f && std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size();
        if (f) std::fclose(f);
        if (again == 2) fread_ms.push_back(WallMs() - t0);
        if (!whole) return state.SkipWithError("fread failed");
      }
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.counters["read_ms"] = MedianOf(read_ms);
  state.counters["fread_ms"] = MedianOf(fread_ms);
  state.counters["x_fread"] = MedianOf(read_ms) / MedianOf(fread_ms);
  state.counters["goal_x"] = 4;
  state.SetLabel(CpuModel());
}
BENCHMARK(BM_BinaryModelReadVsFread)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
