// The .x text rewriters.
// - ShareInlineMaterials on the model reader benchmark's text (bench_model.h written as .x text),
//   beside reading the file and writing it once with fread and fwrite (the floor). Goal: within
//   4 times it (aim 2).
// - SaveParticleSet of the particle benchmark's set beside a plain loop of the same
//   open-append-close calls writing the same lines (the floor of per-line appends). Goal: within
//   1.5 times it.
// Each prints its time per output line. Times are the medians of ten runs of the process's
// processor time (the machine may be shared).
#include <benchmark/benchmark.h>
#include <host/win32.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_model.h"
#include "bench_engine.h"
#include "bench_particle_set.h"
#include "bench_timing.h"
#include "core/settings.h"
#include "engine/modelio/x_material_rewrite.h"
#include "engine/modelio/x_set_save.h"
#include "tests/support/x_model_text.h"

namespace {

std::string BenchFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/kova-x-rewriter-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

size_t CountLines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

void BM_ShareInlineMaterials(benchmark::State& state) {
  setenv("KOVA_HEADLESS", "1", 1);
  ReloadHostSettings();
  PinToThisCore();
  const std::string in = BenchFolder() + "/model.x";
  const std::string out = BenchFolder() + "/shared.x";
  const std::string copy = BenchFolder() + "/copy.x";
  WriteWhole(in, WriteModelAsXText(MakeBenchModel()));
  auto ours = [&] { ShareInlineMaterials(in.c_str(), out.c_str()); };
  auto floor = [&] { WriteWhole(copy, ReadWhole(in)); };
  for (auto _ : state) ours();
  const double floor_ms = MedianProcessMs(floor);
  const double ours_ms = MedianProcessMs(ours);
  const std::string output = ReadWhole(out);
  const double lines = static_cast<double>(CountLines(output));
  state.counters["input_mb"] = static_cast<double>(ReadWhole(in).size()) / 1e6;
  state.counters["ours_ms"] = ours_ms;
  state.counters["fread_fwrite_ms"] = floor_ms;
  state.counters["ratio"] = ours_ms / floor_ms;
  state.counters["goal_ratio"] = 4;
  state.counters["us_per_line"] = ours_ms * 1000 / lines;
  state.counters["output_lines"] = lines;
}
BENCHMARK(BM_ShareInlineMaterials)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveParticleSet(benchmark::State& state) {
  setenv("KOVA_HEADLESS", "1", 1);
  ReloadHostSettings();
  PinToThisCore();
  if (!StartBenchEngine("XRewriterBench", 640, 480)) {
    state.SkipWithError("no engine");
    return;
  }
  BenchParticleSet particles = MakeBenchParticleSet();
  if (!particles.set) {
    state.SkipWithError("no particle");
    ShutdownEngine();
    return;
  }
  const std::string in = BenchFolder() + "/base.x";
  const std::string out = BenchFolder() + "/particles.x";
  // The peer appends in the temporary folder too, where the saver's lines go before the copy.
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  const std::string peer_out = std::string(temp) + "x-rewriter-bench-peer.x";
  WriteWhole(in, "xof 0302txt 0032\r\nFrame Base {\r\n}\r\n");
  auto ours = [&] { SaveParticleSet(in.c_str(), out.c_str(), particles.set); };
  ours();
  // The peer writes the same lines, each with the same open, seek, write and close.
  std::vector<std::string> lines;
  const std::string output = ReadWhole(out);
  for (size_t at = 0; at < output.size();) {
    size_t end = output.find('\n', at);
    end = end == std::string::npos ? output.size() : end + 1;
    lines.push_back(output.substr(at, end - at));
    at = end;
  }
  auto peer = [&] {
    DeleteFileA(peer_out.c_str());
    for (const std::string& line : lines) {
      HANDLE f = CreateFileA(peer_out.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      SetFilePointer(f, 0, nullptr, FILE_END);
      DWORD written = 0;
      WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
      CloseHandle(f);
    }
  };
  for (auto _ : state) ours();
  DeleteFileA(peer_out.c_str());
  const double peer_ms = MedianProcessMs(peer);
  const double ours_ms = MedianProcessMs(ours);
  const double n = static_cast<double>(lines.size());
  state.counters["ours_ms"] = ours_ms;
  state.counters["append_loop_ms"] = peer_ms;
  state.counters["ratio"] = ours_ms / peer_ms;
  state.counters["goal_ratio"] = 1.5;
  state.counters["us_per_line"] = ours_ms * 1000 / n;
  state.counters["peer_us_per_line"] = peer_ms * 1000 / n;
  state.counters["output_lines"] = n;
  ReleaseBenchParticleSet(&particles);
  ShutdownEngine();
}
BENCHMARK(BM_SaveParticleSet)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
