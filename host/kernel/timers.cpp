// The multimedia timer calls over the host's one clock.
#include "kernel/timers.h"

#include <atomic>

#include "core/clock.h"
#include "core/faults.h"

namespace {
// The finest period the host's clock keeps, and the longest the platform offers.
constexpr TIMECAPS kHostCaps = {1, 1000000};

std::atomic<UINT> g_period_min{kHostCaps.wPeriodMin};
std::atomic<UINT> g_period_max{kHostCaps.wPeriodMax};
std::atomic<UINT> g_last_period{0};
}  // namespace

void HostSetTimerCaps(const TIMECAPS& caps) {
  g_period_min = caps.wPeriodMin;
  g_period_max = caps.wPeriodMax;
}

void HostResetTimerCaps() {
  HostSetTimerCaps(kHostCaps);
  g_last_period = 0;
}

UINT HostLastTimerPeriod() { return g_last_period; }

DWORD WINAPI timeGetTime() { return HostClockMilliseconds(); }

MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS caps, UINT size) {
  int64_t injected = 0;
  if (HostShouldFail("timeGetDevCaps", &injected)) return static_cast<MMRESULT>(injected);
  if (!caps || size != sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = g_period_min;
  caps->wPeriodMax = g_period_max;
  return TIMERR_NOERROR;
}

// The clock is already exact to the millisecond; only the range is checked.
MMRESULT WINAPI timeBeginPeriod(UINT period) {
  g_last_period = period;
  return period < g_period_min || period > g_period_max ? TIMERR_NOCANDO : TIMERR_NOERROR;
}
