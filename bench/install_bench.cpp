// The installer headless: 200 files of 100 KB copied from the source drive to the target with
// the progress window drawn for each file (and the list read, the drive dialog answered, the
// saves and the marker written), beside the floor of a plain CopyFileA loop over the same
// files. Both run under one temporary prefix of their own; the process's earlier prefix comes
// back afterwards.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_timing.h"

#include "core/settings.h"
#include "dialog/dialog.h"
#include "game/install_list.h"
#include "game/installer.h"

namespace {

namespace fs = std::filesystem;

const int kFiles = 200;
const size_t kFileBytes = 100 * 1024;

void Write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A 640 x 480 24-bit wait picture.
std::string WaitPicture() {
  std::string s(54 + 640 * 3 * 480, '\x30');
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  s[0] = 'B';
  s[1] = 'M';
  put(2, static_cast<uint32_t>(s.size()));
  put(10, 54);
  put(14, 40);
  put(18, 640);
  put(22, 480);
  s[26] = 1;
  s[27] = 0;
  s[28] = 24;
  s[29] = 0;
  for (int i = 30; i < 54; ++i) s[i] = 0;
  return s;
}

// The source drive d: with the list, the picture and the files; the target c:.
class InstallPrefix {
 public:
  InstallPrefix() {
    const char* previous = std::getenv("KOVA_PREFIX");
    saved_ = previous != nullptr ? previous : "";
    char folder[] = "/tmp/kova-bench-install-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    prefix_ = folder;
    Write(prefix_ + "/drives/d/KOI/KOI.LST",
          "InstCheckData 0 BENCH\r\nInstCheckFile 0 C:\\GAME\\bench.chk\r\n"
          "InstWaitFile 0 C:\\KOI\\wait.bmp\r\nDirNumList 0 C:\\GAME -1 END\r\n"
          "CopyMaxList 0 C:\\GAME -1 END\r\nCopyMinList 0 C:\\GAME -1 END\r\n");
    Write(prefix_ + "/drives/d/KOI/wait.bmp", WaitPicture());
    std::string bytes(kFileBytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
    for (int i = 0; i < kFiles; ++i)
      Write(prefix_ + "/drives/d/GAME/file" + std::to_string(i) + ".dat", bytes);
    fs::create_directories(prefix_ + "/drives/c");
    Write(prefix_ + "/drives/c.free", "3000M\n");
    setenv("KOVA_PREFIX", prefix_.c_str(), 1);
    setenv("KOVA_HEADLESS", "1", 1);
    setenv("KOVA_DIALOG", "1000=0,1001", 1);
    ReloadHostSettings();
  }
  ~InstallPrefix() {
    std::error_code ignored;
    if (!prefix_.empty()) fs::remove_all(prefix_, ignored);
    if (saved_.empty()) unsetenv("KOVA_PREFIX");
    else setenv("KOVA_PREFIX", saved_.c_str(), 1);
    unsetenv("KOVA_DIALOG");
    ReloadHostSettings();
  }
  bool ok() const { return !prefix_.empty(); }
  void ClearTarget() const {
    std::error_code ignored;
    fs::remove_all(prefix_ + "/drives/c/GAME", ignored);
  }

 private:
  std::string prefix_, saved_;
};

// Wall and processor time of one run, in ms (processor time, kernel time included, is the
// steadier figure on a shared machine).
struct RunMs {
  double wall, cpu;
};

// One installation into an emptied target, the clearing untimed; negative times when it did not
// install.
RunMs TimedInstall(const InstallPrefix& prefix) {
  prefix.ClearTarget();
  HostResetAnswers();
  SourceDrive = TargetDrive = -1;
  const double t0 = WallMs(), c0 = ProcessMs();
  if (InstallFromParent(nullptr) != 1) return {-1, -1};
  return {WallMs() - t0, ProcessMs() - c0};
}

// The floor: the same files copied by a plain loop into an existing folder.
bool CopyLoop() {
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "\\GAME\\file" + std::to_string(i) + ".dat";
    if (!CopyFileA(("D:" + name).c_str(), ("C:" + name).c_str(), FALSE)) return false;
  }
  return true;
}

RunMs TimedCopyLoop(const InstallPrefix& prefix) {
  prefix.ClearTarget();
  CreateDirectoryA("C:\\GAME", nullptr);
  const double t0 = WallMs(), c0 = ProcessMs();
  if (!CopyLoop()) return {-1, -1};
  return {WallMs() - t0, ProcessMs() - c0};
}

void BM_InstallFromParent200Files(benchmark::State& state) {
  InstallPrefix prefix;
  if (!prefix.ok()) {
    state.SkipWithError("no temporary prefix");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    prefix.ClearTarget();
    HostResetAnswers();
    SourceDrive = TargetDrive = -1;
    state.ResumeTiming();
    if (InstallFromParent(nullptr) != 1) {
      state.SkipWithError("not installed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileBytes);
}
BENCHMARK(BM_InstallFromParent200Files)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CopyFileLoop200Files(benchmark::State& state) {
  InstallPrefix prefix;
  if (!prefix.ok()) {
    state.SkipWithError("no temporary prefix");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    prefix.ClearTarget();
    CreateDirectoryA("C:\\GAME", nullptr);
    state.ResumeTiming();
    if (!CopyLoop()) {
      state.SkipWithError("copy failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileBytes);
}
BENCHMARK(BM_CopyFileLoop200Files)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The installation against the copy loop, alternating, medians of ten of each: the ratio by the
// wall clock and by processor time, and the goal.
void BM_InstallVsCopyLoop(benchmark::State& state) {
  InstallPrefix prefix;
  if (!prefix.ok()) {
    state.SkipWithError("no temporary prefix");
    return;
  }
  constexpr int kRuns = 10;
  std::vector<double> install_ms, copy_ms, install_cpu, copy_cpu;
  for (auto _ : state) {
    install_ms.clear(), copy_ms.clear(), install_cpu.clear(), copy_cpu.clear();
    for (int run = 0; run < kRuns; ++run) {
      const RunMs install = TimedInstall(prefix), copy = TimedCopyLoop(prefix);
      if (install.wall < 0 || copy.wall < 0) {
        state.SkipWithError("not installed");
        return;
      }
      install_ms.push_back(install.wall), install_cpu.push_back(install.cpu);
      copy_ms.push_back(copy.wall), copy_cpu.push_back(copy.cpu);
    }
  }
  state.counters["install_ms"] = MedianOf(install_ms);
  state.counters["copy_loop_ms"] = MedianOf(copy_ms);
  state.counters["ratio"] = MedianOf(install_ms) / MedianOf(copy_ms);
  state.counters["ratio_cpu"] = MedianOf(install_cpu) / MedianOf(copy_cpu);
  state.counters["goal_ratio"] = 1.5;
}
BENCHMARK(BM_InstallVsCopyLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
