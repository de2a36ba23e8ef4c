// The benchmark model (bench_model.h) read from disk by ReadBinaryModel as version M and as
// version N, beside the floor: fread of the same file, and for N a plain decode of its
// container. The file stays in the page cache across iterations (a warm read).
#include <benchmark/benchmark.h>
#include <host/win32.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_model.h"
#include "bench_engine.h"
#include "core/settings.h"
#include "engine/base/name_registry.h"
#include "engine/io/lzss.h"
#include "engine/modelio/binary_model_reader.h"
#include "engine/render/device.h"
#include "engine/render/texture.h"
#include "tests/support/binary_model_builder.h"

namespace {

// The benchmark model's files under a temporary prefix, the engine started over it, and the
// model's textures registered; everything undone at the end.
class ModelBench {
 public:
  ModelBench() {
    const char* previous = std::getenv("KOVA_PREFIX");
    had_prefix_ = previous != nullptr;
    if (had_prefix_) saved_prefix_ = previous;
    char folder[] = "/tmp/kova-bench-model-XXXXXX";
    if (!mkdtemp(folder)) return;
    prefix_ = folder;
    std::filesystem::create_directories(prefix_ + "/drives/c/bench");
    const ModelDescription model = MakeBenchModel();
    const BuiltModelFile m = BuildBinaryModel(model, 'M');
    const BuiltModelFile n = BuildBinaryModel(model, 'N');
    m_bytes_ = m.bytes.size();
    n_bytes_ = n.bytes.size();
    n_container_ = n.bytes.substr(kModelHeaderSize);
    if (!Write("model_m.bin", m.bytes) || !Write("model_n.bin", n.bytes)) return;
    setenv("KOVA_PREFIX", prefix_.c_str(), 1);
    setenv("KOVA_HEADLESS", "1", 1);
    ReloadHostSettings();
    own_engine_ = D3dDevice == nullptr;
    if (own_engine_ && !StartBenchEngine("ModelBench", 640, 480)) return;
    for (int32_t i = 0; i < kBenchModelTextures; ++i) {
      Texture* texture = nullptr;
      if (CreateBlankTexture(&texture, 16, 16, D3DX_SF_A8R8G8B8) != 0) return;
      SetObjectName(AsObject(texture), BenchModelTextureName(i).c_str());
      textures_.push_back(texture);
    }
    ready_ = true;
  }
  ~ModelBench() {
    for (Texture* texture : textures_) ReleaseObject(texture);
    if (own_engine_ && D3dDevice) ShutdownEngine();
    if (had_prefix_) {
      setenv("KOVA_PREFIX", saved_prefix_.c_str(), 1);
    } else {
      unsetenv("KOVA_PREFIX");
    }
    ReloadHostSettings();
    if (!prefix_.empty()) std::filesystem::remove_all(prefix_);
  }
  bool ready() const { return ready_; }
  std::string HostPath(const char* name) const { return prefix_ + "/drives/c/bench/" + name; }
  size_t m_bytes() const { return m_bytes_; }
  size_t n_bytes() const { return n_bytes_; }
  const std::string& n_container() const { return n_container_; }

 private:
  bool Write(const char* name, const std::string& bytes) {
    FILE* f = std::fopen(HostPath(name).c_str(), "wb");
    if (!f) return false;
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && whole;
  }
  bool ready_ = false, own_engine_ = false, had_prefix_ = false;
  std::string prefix_, saved_prefix_, n_container_;
  size_t m_bytes_ = 0, n_bytes_ = 0;
  std::vector<Texture*> textures_;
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

}  // namespace
