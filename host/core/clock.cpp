#include "core/clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "core/settings.h"

namespace {

struct ClockState {
  std::mutex mutex;
  std::condition_variable moved;  // signalled whenever the virtual clock moves on
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  uint64_t frames = 0;          // presents so far
  uint64_t extra_ms = 0;        // virtual: Sleep and repeated reads
  uint64_t last_read = 0;       // virtual: the value the last read returned
  bool read_since_present = false;
  std::multimap<uint64_t, int> sleepers;  // virtual: deadlines of the threads waiting on it
  int running = 0;  // threads started or woken by the clock that have not blocked again
  std::condition_variable idle;  // signalled whenever running falls or a sleeper blocks
};

// Never destroyed: threads may still wait on it while the process exits.
ClockState& g_clock = *new ClockState;
std::atomic<void (*)()> g_present_hook{nullptr};

thread_local bool t_running = false;  // this thread is one of g_clock.running

// Virtual time: whole frames at 1000/60 ms each, plus the extra milliseconds.
uint64_t VirtualNow() { return g_clock.frames * 1000 / 60 + g_clock.extra_ms; }

// The clock is about to move (lock held): waits until every other thread that runs has
// blocked again and no sleeper is due any more.
void Settle(std::unique_lock<std::mutex>& lock) {
  if (!HostClockIsVirtual()) return;
  g_clock.idle.wait(lock, [] {
    bool due = !g_clock.sleepers.empty() && g_clock.sleepers.begin()->first <= VirtualNow();
    return !due && g_clock.running == (t_running ? 1 : 0);
  });
}

void StopRunning() {
  if (!t_running) return;
  t_running = false;
  --g_clock.running;
  g_clock.idle.notify_all();
}

uint64_t RealNow() {
  auto elapsed = std::chrono::steady_clock::now() - g_clock.start;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

bool HostClockIsVirtual() { return GetHostSettings().headless; }

uint32_t HostClockMilliseconds() {
  std::unique_lock<std::mutex> lock(g_clock.mutex);
  if (!HostClockIsVirtual()) return static_cast<uint32_t>(RealNow());
  uint64_t now = VirtualNow();
  if (g_clock.read_since_present && now == g_clock.last_read) {
    Settle(lock);
    ++g_clock.extra_ms;
    now = VirtualNow();
    g_clock.moved.notify_all();
  }
  g_clock.last_read = now;
  g_clock.read_since_present = true;
  return static_cast<uint32_t>(now);
}

uint64_t HostClockPeek() {
  std::lock_guard<std::mutex> lock(g_clock.mutex);
  return HostClockIsVirtual() ? VirtualNow() : RealNow();
}

void HostClockPresent() {
  {
    std::unique_lock<std::mutex> lock(g_clock.mutex);
    Settle(lock);
    ++g_clock.frames;
    g_clock.read_since_present = false;
    g_clock.moved.notify_all();
  }
  if (void (*hook)() = g_present_hook.load()) hook();
}

void HostClockSetPresentHook(void (*hook)()) { g_present_hook.store(hook); }

uint64_t HostFrameCount() {
  std::lock_guard<std::mutex> lock(g_clock.mutex);
  return g_clock.frames;
}

void HostClockAdvance(uint32_t ms) {
  if (!HostClockIsVirtual()) return;
  std::unique_lock<std::mutex> lock(g_clock.mutex);
  Settle(lock);
  g_clock.extra_ms += ms;
  g_clock.moved.notify_all();
}

void HostClockWaitUntil(uint64_t target) {
  if (!HostClockIsVirtual()) return;
  std::unique_lock<std::mutex> lock(g_clock.mutex);
  StopRunning();
  auto entry = g_clock.sleepers.emplace(target, 0);
  g_clock.idle.notify_all();
  g_clock.moved.wait(lock, [&] { return VirtualNow() >= target; });
  // Woken: this thread runs until it blocks again, and the clock waits for it.
  g_clock.sleepers.erase(entry);
  t_running = true;
  ++g_clock.running;
}

bool HostClockRunToNextSleeper() {
  if (!HostClockIsVirtual()) return false;
  std::unique_lock<std::mutex> lock(g_clock.mutex);
  Settle(lock);
  if (g_clock.sleepers.empty()) return false;
  uint64_t deadline = g_clock.sleepers.begin()->first;
  uint64_t now = VirtualNow();
  if (deadline > now) g_clock.extra_ms += deadline - now;
  g_clock.moved.notify_all();
  // The woken sleeper runs to its next block before the caller looks at what it did.
  Settle(lock);
  return true;
}

void HostClockThreadStarting() {
  std::lock_guard<std::mutex> lock(g_clock.mutex);
  ++g_clock.running;
}

void HostClockThreadNotStarted() {
  std::lock_guard<std::mutex> lock(g_clock.mutex);
  --g_clock.running;
  g_clock.idle.notify_all();
}

void HostClockThreadRuns() {
  std::lock_guard<std::mutex> lock(g_clock.mutex);
  t_running = true;
}

void HostClockThreadIdle() {
  std::lock_guard<std::mutex> lock(g_clock.mutex);
  StopRunning();
}

void HostClockReset() {
  std::lock_guard<std::mutex> lock(g_clock.mutex);
  g_clock.start = std::chrono::steady_clock::now();
  g_clock.frames = 0;
  g_clock.extra_ms = 0;
  g_clock.last_read = 0;
  g_clock.read_since_present = false;
  g_clock.moved.notify_all();
}
