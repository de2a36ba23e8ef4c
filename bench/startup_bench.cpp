// The game's headless start, as a player's `scripts/play` runs it with no display: the real time
// from starting the process (before its exec, so loading its libraries counts) to its first
// presented frame (goal under 100 ms on one core), on a newcomer's first run (a prefix the demo
// data set was just written into) and on a repeat run; and the whole story played through, with
// the longest real times between two presents (goal: none over 33 ms).
//
// The program is build/kova-mini beside this one, run pinned to the core the benchmark runs on,
// with the play script's settings (the demo data set, a press of Space every half second). The
// first present is seen as the program writes its line of capture/presents.log: that file is
// closed after each line, and the close wakes the benchmark (inotify).
//
// A third row is the repeat run after a pause of 3 s. On a virtual machine whose kernel hands
// free memory back to the host (free page reporting, about 2 s after it is freed), a fresh page
// costs a fault in the host too: the game's memory comes back fast when its last run ended a
// moment ago, and slow after a pause, or after kova-demo ran for seconds. The paused row is the
// same start on the same files as the repeat row; where it is as slow as the fresh prefix, the
// difference between the first two rows is the machine's, not the files'.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path BuildFolder() {
  return fs::read_symlink("/proc/self/exe").parent_path();
}

// Beside the program, so that two builds' benchmarks running at once keep apart.
fs::path PrefixFolder() {
  return BuildFolder() / "bench-startup-prefix";
}

// A prefix with the demo data set freshly written (the play script's first run), or kept.
bool MakePrefix(bool fresh) {
  const fs::path prefix = PrefixFolder();
  std::error_code error;
  if (fresh) fs::remove_all(prefix, error);
  if (!fresh && fs::exists(prefix / "registry.reg")) return true;
  const std::string demo = (BuildFolder() / "kova-demo").string();
  const std::string command = "'" + demo + "' --prefix '" + prefix.string() + "' >/dev/null";
  if (std::system(command.c_str()) != 0) return false;
  fs::create_directories(prefix / "capture", error);
  std::ofstream input(prefix / "capture" / "input.txt");
  input << "every 30 from 200 VK_SPACE\n";
  return static_cast<bool>(input);
}

// One run of the game to frame max_frames (its guard), timed from before its start.
struct Run {
  double first_present_ms = -1;  // from before the exec to the first line of presents.log
  int status = -1;
};

Run PlayHeadless(int max_frames) {
  Run run;
  const fs::path prefix = PrefixFolder(), capture = prefix / "capture";
  std::error_code error;
  fs::remove(capture / "presents.log", error);
  const int watch_fd = inotify_init1(IN_CLOEXEC);
  if (watch_fd < 0 || inotify_add_watch(watch_fd, capture.c_str(), IN_CLOSE_WRITE) < 0) {
    if (watch_fd >= 0) close(watch_fd);
    return run;
  }
  std::vector<std::string> settings = {
      "KOVA_PREFIX=" + prefix.string(),
      "KOVA_HEADLESS=1",
      "KOVA_CAPTURE=" + capture.string(),
      "KOVA_INPUT=" + (capture / "input.txt").string(),
      "KOVA_MAX_FRAMES=" + std::to_string(max_frames),
  };
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("KOVA_", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
        entry.rfind("WAYLAND_DISPLAY=", 0) == 0)
      continue;
    env.push_back(*e);
  }
  for (std::string& s : settings) env.push_back(s.data());
  env.push_back(nullptr);
  const std::string program = (BuildFolder() / "kova-mini").string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const Clock::time_point start = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    close(watch_fd);
    return run;
  }
  // The first close of presents.log is the first present; the guard ends the run soon after.
  alignas(inotify_event) char events[4096];
  for (bool seen = false; !seen;) {
    pollfd p = {watch_fd, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    const ssize_t got = read(watch_fd, events, sizeof events);
    const Clock::time_point now = Clock::now();
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      if (e->len > 0 && std::string(e->name) == "presents.log") {
        run.first_present_ms = std::chrono::duration<double, std::milli>(now - start).count();
        seen = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  close(watch_fd);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The real microseconds between each present and the one before, as (gap, frame) pairs.
std::vector<std::pair<long long, long long>> PresentGaps() {
  std::ifstream log(PrefixFolder() / "capture" / "presents.log");
  std::vector<std::pair<long long, long long>> gaps;
  std::string line;
  long long last = -1;
  while (std::getline(log, line)) {
    long long frame = 0, us = 0;
    if (std::sscanf(line.c_str(), "frame=%lld real-us=%lld", &frame, &us) != 2) continue;
    if (last >= 0) gaps.emplace_back(us - last, frame);
    last = us;
  }
  return gaps;
}

// Process start to first present, on a fresh prefix (fresh:1), a kept one (fresh:0), or a kept
// one after a pause (fresh:2). The figure is the median of the runs (one run an iteration); the
// longest and the shortest are reported beside it.
void BM_HeadlessFirstFrame(benchmark::State& state) {
  const bool fresh = state.range(0) == 1, paused = state.range(0) == 2;
  PinToThisCore();
  if (!fresh && !MakePrefix(false)) return state.SkipWithError("the demo data set was not written");
  std::vector<double> ms;
  for (auto _ : state) {
    state.PauseTiming();
    if (fresh && !MakePrefix(true)) return state.SkipWithError("the demo data set was not written");
    if (paused) std::this_thread::sleep_for(std::chrono::seconds(3));
    state.ResumeTiming();
    const Run run = PlayHeadless(1);
    if (run.first_present_ms < 0 || run.status != 0)
      return state.SkipWithError("the game did not present a frame and end cleanly");
    ms.push_back(run.first_present_ms);
    state.SetIterationTime(run.first_present_ms / 1000);
  }
  state.counters["first_frame_ms"] = MedianOf(ms);
  state.counters["longest_ms"] = *std::max_element(ms.begin(), ms.end());
  state.counters["shortest_ms"] = *std::min_element(ms.begin(), ms.end());
  state.SetLabel(std::string(fresh    ? "first run, fresh prefix"
                             : paused ? "repeat run after a 3 s pause"
                                      : "repeat run") +
                 "; " + CpuModel());
}
BENCHMARK(BM_HeadlessFirstFrame)
    ->ArgName("fresh")
    ->Arg(1)
    ->Arg(0)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The whole story, headless on a kept prefix: its first present, and the three longest real
// times between two presents with their frames (each frame the later of the two).
void BM_HeadlessStoryFrames(benchmark::State& state) {
  PinToThisCore();
  if (!MakePrefix(false)) return state.SkipWithError("the demo data set was not written");
  for (auto _ : state) {
    const Run run = PlayHeadless(30000);
    if (run.first_present_ms < 0 || run.status != 0)
      return state.SkipWithError("the story did not play through cleanly");
    std::vector<std::pair<long long, long long>> gaps = PresentGaps();
    if (gaps.size() < 3) return state.SkipWithError("the story presented too few frames");
    std::sort(gaps.rbegin(), gaps.rend());
    state.counters["first_frame_ms"] = run.first_present_ms;
    state.counters["frames"] = static_cast<double>(gaps.size() + 1);
    state.counters["over_33ms"] = static_cast<double>(
        std::count_if(gaps.begin(), gaps.end(), [](const auto& g) { return g.first > 33000; }));
    for (int i = 0; i < 3; ++i) {
      state.counters["longest" + std::to_string(i + 1) + "_ms"] = gaps[i].first / 1000.0;
      state.counters["longest" + std::to_string(i + 1) + "_frame"] =
          static_cast<double>(gaps[i].second);
    }
  }
  state.SetLabel(CpuModel());
}
BENCHMARK(BM_HeadlessStoryFrames)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
