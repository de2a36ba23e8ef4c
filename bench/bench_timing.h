// What the benchmarks share to time one core's work: pinning the thread to the core it is on,
// the processor's name for the figures, and medians of ten runs by the wall clock or by the
// process's processor time (steadier when the machine is shared).
#pragma once

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

// The processors the program was started on (all of the machine's, or a taskset's), read
// before any benchmark pins itself.
inline const cpu_set_t kStartCores = [] {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) CPU_SET(0, &set);
  return set;
}();

inline void PinToThisCore() {
  const int cpu = sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu < 0 ? 0 : cpu, &set);
  sched_setaffinity(0, sizeof(set), &set);
}

// Lets this thread run on every processor the program was started on (the all-cores figures;
// threads it starts inherit that) and gives back the set it had, for RestoreCores.
inline cpu_set_t UseAllCores() {
  cpu_set_t old;
  sched_getaffinity(0, sizeof(old), &old);
  sched_setaffinity(0, sizeof(kStartCores), &kStartCores);
  return old;
}
inline void RestoreCores(const cpu_set_t& set) {
  sched_setaffinity(0, sizeof(set), &set);
}
inline int CoreCount() {
  return CPU_COUNT(&kStartCores);
}

inline std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

// The median of some timings (an even count: the mean of the middle two).
inline double MedianOf(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const size_t n = ms.size();
  return n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
}

// The median of `runs` timings of fn (an even count: the mean of the middle two), in ms.
template <typename Now, typename Fn>
double MedianOfRunsMs(Now&& now_ms, Fn&& fn, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const double t0 = now_ms();
    fn();
    ms.push_back(now_ms() - t0);
  }
  std::sort(ms.begin(), ms.end());
  return (ms[runs / 2 - 1] + ms[runs / 2]) / 2;
}

inline double WallMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline double ProcessMs() {
  timespec t = {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

template <typename Fn>
double MedianMs(Fn&& fn, int runs = 10) {
  return MedianOfRunsMs(WallMs, fn, runs);
}

template <typename Fn>
double MedianProcessMs(Fn&& fn, int runs = 10) {
  return MedianOfRunsMs(ProcessMs, fn, runs);
}
