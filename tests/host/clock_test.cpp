// The headless clock: Sleep on the window thread and on other threads, waits on threads and events, the
// calendar at the fixed epoch, and the multimedia timer calls.
#include <dirent.h>
#include <gtest/gtest.h>
#include <host/mmsystem.h>
#include <host/win32.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/clock.h"
#include "core/settings.h"

namespace {

TEST(Clock, SleepOnTheWindowThreadMovesTheVirtualClockAtOnce) {
  HostClockReset();
  DWORD start = GetTickCount();
  auto real_start = std::chrono::steady_clock::now();
  Sleep(500);
  EXPECT_EQ(GetTickCount() - start, 500u);
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::milliseconds(400));
  // A read that repeats the last value moves the clock on by 1 ms; a present by a frame.
  DWORD a = timeGetTime();
  EXPECT_EQ(GetTickCount(), a + 1);
  HostClockPresent();
  EXPECT_EQ(GetTickCount(), a + 1 + 1000 / 60);  // the repeated reads' milliseconds stay
}

std::atomic<bool> g_woke{false};

DWORD WINAPI SleepThenMark(LPVOID) {
  Sleep(50);
  g_woke = true;
  return 0;
}

TEST(Clock, SleepOnAnotherThreadWaitsForTheClock) {
  HostClockReset();
  g_woke = false;
  HANDLE thread = CreateThread(nullptr, 0, SleepThenMark, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // real time does not count
  EXPECT_FALSE(g_woke);
  HostClockAdvance(20);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(g_woke);
  HostClockAdvance(30);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(g_woke);
  EXPECT_TRUE(CloseHandle(thread));
}

std::atomic<int> g_polls{0};
std::atomic<bool> g_run{true};

// A stream thread's shape: poll every 100 ms until told to stop.
DWORD WINAPI PollUntilStopped(LPVOID) {
  while (g_run) {
    ++g_polls;
    Sleep(100);
  }
  return 0;
}

TEST(Clock, WaitingForAPollingThreadDoesNotDeadlock) {
  HostClockReset();
  g_run = true;
  g_polls = 0;
  HANDLE thread = CreateThread(nullptr, 0, PollUntilStopped, nullptr, 0, nullptr);
  while (g_polls == 0) std::this_thread::yield();
  g_run = false;
  // The window thread is the only one that moves the virtual clock: its wait must move it on.
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_GE(HostClockPeek(), 100u);
  CloseHandle(thread);
}

std::atomic<bool> g_unwound{false};

struct Unwind {
  ~Unwind() { g_unwound = true; }
};

void Leave() { ExitThread(3); }

DWORD WINAPI ExitFromDeepInside(LPVOID) {
  Unwind guard;
  Leave();
  return 0;
}

TEST(Threads, ExitThreadUnwindsAndSignalsTheHandle) {
  g_unwound = false;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ExitFromDeepInside, nullptr, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(g_unwound);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

std::atomic<bool> g_local_gone{false};

// A thread-local that takes a while to go, as an iconv descriptor or a buffer may.
struct SlowToGo {
  ~SlowToGo() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_local_gone = true;
  }
};

DWORD WINAPI HoldAThreadLocal(LPVOID) {
  thread_local SlowToGo local;
  (void)&local;
  return 0;
}

// A thread ends with its thread-locals: one that waits for it finds them gone (a check for
// leaked memory right after the wait must not see them as lost).
TEST(Threads, TheHandleIsSignalledOnlyOnceTheThreadsLocalsAreGone) {
  g_local_gone = false;
  HANDLE thread = CreateThread(nullptr, 0, HoldAThreadLocal, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(g_local_gone);
  CloseHandle(thread);
}

// The library's own per-thread cleanups (pthread keys, as iconv or the allocator keep) run after
// every thread-local: a wait on the handle returns only once they are done and the thread is gone.
std::atomic<bool> g_key_gone{false};

void SlowKeyCleanup(void*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  g_key_gone = true;
}

DWORD WINAPI HoldAKey(LPVOID key) {
  pthread_setspecific(*static_cast<pthread_key_t*>(key), &g_key_gone);
  return 0;
}

int TasksOfThisProcess() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

TEST(Threads, AWaitReturnsOnlyOnceTheThreadHasWhollyEnded) {
  pthread_key_t key;
  ASSERT_EQ(pthread_key_create(&key, SlowKeyCleanup), 0);
  const int tasks_before = TasksOfThisProcess();
  for (DWORD timeout : {INFINITE, 5000u}) {
    g_key_gone = false;
    HANDLE thread = CreateThread(nullptr, 0, HoldAKey, &key, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, timeout), WAIT_OBJECT_0);
    EXPECT_TRUE(g_key_gone) << timeout;
    EXPECT_EQ(TasksOfThisProcess(), tasks_before) << timeout;
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // a second wait: still signalled
    CloseHandle(thread);
  }
  // A handle closed before its thread ends, and one closed unwaited after: both threads go.
  for (bool wait_first : {false, true}) {
    HANDLE thread = CreateThread(nullptr, 0, HoldAKey, &key, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    if (wait_first) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CloseHandle(thread);
  }
  for (int i = 0; i < 100 && TasksOfThisProcess() != tasks_before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(TasksOfThisProcess(), tasks_before);
  pthread_key_delete(key);
}

TEST(Events, AutoResetLetsOneWaitThroughAndManualResetStaysSet) {
  HANDLE automatic = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(automatic, nullptr);
  ASSERT_NE(manual, nullptr);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(automatic));
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // the wait reset it
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(automatic));
  EXPECT_TRUE(CloseHandle(manual));
  EXPECT_FALSE(SetEvent(automatic));
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_FAILED);
  SetLastError(0);
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "shared"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

HANDLE g_event = nullptr;

DWORD WINAPI SetAfterASleep(LPVOID) {
  Sleep(30);
  SetEvent(g_event);
  return 0;
}

TEST(Events, AWaitWakesWhenAnotherThreadSetsTheEvent) {
  HostClockReset();
  g_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, SetAfterASleep, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The setter sleeps on the virtual clock, which only this thread's wait moves on.
  EXPECT_EQ(WaitForSingleObject(g_event, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
  CloseHandle(g_event);
}

TEST(Calendar, HeadlessCalendarIsTheEpochPlusTheVirtualClock) {
  struct Case {
    const char* epoch;
    WORD year, month, day, hour, minute, second, weekday;
  } cases[] = {
      {"2001-02-03T04:05:06", 2001, 2, 3, 4, 5, 6, 6},
      {"2024-02-29 23:59:59", 2024, 2, 29, 23, 59, 59, 4},
      {nullptr, 2000, 1, 1, 0, 0, 0, 6},                  // the default
      {"2001-13-03T04:05:06", 2000, 1, 1, 0, 0, 0, 6},  // damaged: the default
      {"yesterday", 2000, 1, 1, 0, 0, 0, 6},
  };
  for (const Case& c : cases) {
    if (c.epoch) setenv("KOVA_EPOCH", c.epoch, 1);
    else unsetenv("KOVA_EPOCH");
    ReloadHostSettings();
    HostClockReset();
    SYSTEMTIME utc, local;
    GetSystemTime(&utc);
    GetLocalTime(&local);
    EXPECT_EQ(utc.wYear, c.year) << c.epoch;
    EXPECT_EQ(utc.wMonth, c.month);
    EXPECT_EQ(utc.wDay, c.day);
    EXPECT_EQ(utc.wHour, c.hour);
    EXPECT_EQ(utc.wMinute, c.minute);
    EXPECT_EQ(utc.wSecond, c.second);
    EXPECT_EQ(utc.wDayOfWeek, c.weekday);
    EXPECT_EQ(utc.wMilliseconds, 0);
    EXPECT_EQ(std::memcmp(&utc, &local, sizeof(utc)), 0);
  }
  setenv("KOVA_EPOCH", "2001-02-03T04:05:06", 1);
  ReloadHostSettings();
  HostClockReset();
  time_t start = time(nullptr);
  EXPECT_EQ(start, 981173106);
  Sleep(1500);
  SYSTEMTIME later;
  GetSystemTime(&later);
  EXPECT_EQ(later.wSecond, 7);
  EXPECT_EQ(later.wMilliseconds, 500);
  time_t stored = 0;
  EXPECT_EQ(time(&stored), start + 1);
  EXPECT_EQ(stored, start + 1);
  unsetenv("KOVA_EPOCH");
  ReloadHostSettings();
}

TEST(Timers, DeviceCapsAndPeriods) {
  TIMECAPS caps{};
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof(caps)), TIMERR_NOERROR);
  EXPECT_EQ(caps.wPeriodMin, 1u);
  EXPECT_GE(caps.wPeriodMax, caps.wPeriodMin);
  EXPECT_EQ(timeGetDevCaps(&caps, 4), TIMERR_NOCANDO);
  EXPECT_EQ(timeGetDevCaps(nullptr, sizeof(caps)), TIMERR_NOCANDO);
  EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), TIMERR_NOERROR);
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

}  // namespace
