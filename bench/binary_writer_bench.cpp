// The benchmark model (bench_model.h) saved by SaveModelBinary as version M and as version N,
// beside the floor: one fwrite of the same "M" bytes into a new file. The LZSS encoding of the
// image, which N adds, is timed apart. Bytes per second are of the "M" file.
#include <benchmark/benchmark.h>
#include <host/win32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_model.h"
#include "bench/bench_model_files.h"
#include "engine/base/options.h"
#include "engine/io/lzss.h"
#include "engine/modelio/binary_model_reader.h"
#include "engine/modelio/binary_writer.h"
#include "tests/support/binary_model_builder.h"

namespace {

// The benchmark model read into the engine under a temporary prefix, and its "M" bytes;
// everything undone at the end.
class WriterBench {
 public:
  WriterBench() : files_({{"model.bin", BuildBinaryModel(MakeBenchModel(), 'M').bytes}}) {
    if (!files_.ready()) return;
    ReadBinaryModel(&model_, "C:\\bench\\model.bin", nullptr, nullptr);
    // The first save brings the model to its rest state; the timed ones then write the same.
    ready_ = model_.root && SaveModelBinary(&model_, "C:\\bench\\saved.bin");
    saved_ = ReadFile(HostPath("saved.bin"));
  }
  ~WriterBench() { ReleaseModelObjects(&model_); }
  bool ready() const { return ready_; }
  ModelRecord* model() { return &model_; }
  const std::string& saved() const { return saved_; }
  std::string HostPath(const char* name) const { return files_.HostPath(name); }

 private:
  static std::string ReadFile(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char block[65536];
      for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
      std::fclose(f);
    }
    return bytes;
  }
  BenchModelFiles files_;
  bool ready_ = false;
  std::string saved_;
  ModelRecord model_ = {};
};

void SaveModel(benchmark::State& state, int32_t compressed) {
  WriterBench bench;
  if (!bench.ready()) return state.SkipWithError("no writer bench");
  CompressSavedModels = compressed;
  for (auto _ : state) {
    if (!SaveModelBinary(bench.model(), "C:\\bench\\out.bin")) {
      state.SkipWithError("the save failed");
      break;
    }
  }
  CompressSavedModels = 0;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bench.saved().size()));
}

void BM_BinaryModelSaveM(benchmark::State& state) {
  SaveModel(state, 0);
}
BENCHMARK(BM_BinaryModelSaveM)->Unit(benchmark::kMillisecond);

void BM_BinaryModelSaveN(benchmark::State& state) {
  SaveModel(state, 1);
}
BENCHMARK(BM_BinaryModelSaveN)->Unit(benchmark::kMillisecond);

// The floor: the saved "M" bytes written with one fwrite into a new file.
void BM_BinaryModelFwriteFloor(benchmark::State& state) {
  WriterBench bench;
  if (!bench.ready()) return state.SkipWithError("no writer bench");
  const std::string path = bench.HostPath("floor.bin");
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "wb");
    const bool whole = f && std::fwrite(bench.saved().data(), 1, bench.saved().size(), f) ==
                                bench.saved().size();
    if (!f || std::fclose(f) != 0 || !whole) {
      state.SkipWithError("fwrite failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bench.saved().size()));
}
BENCHMARK(BM_BinaryModelFwriteFloor)->Unit(benchmark::kMillisecond);

// What "N" adds: the encoding of the image and its 256 zero bytes.
void BM_BinaryModelEncodeN(benchmark::State& state) {
  WriterBench bench;
  if (!bench.ready()) return state.SkipWithError("no writer bench");
  std::string image = bench.saved();
  image.append(256, '\0');
  const int32_t size = static_cast<int32_t>(image.size());
  std::vector<char> container(static_cast<size_t>(LzssWorstCaseSize(size)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(CompressLzss(image.data(), size, container.data(),
                                          static_cast<int32_t>(container.size())));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bench.saved().size()));
}
BENCHMARK(BM_BinaryModelEncodeN)->Unit(benchmark::kMillisecond);

}  // namespace
