// The multimedia timer calls over the host's one clock.
#include <host/mmsystem.h>

#include "core/clock.h"
#include "core/faults.h"

namespace {
// The finest period the host's clock keeps, and the longest the platform offers.
constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;
}  // namespace

DWORD WINAPI timeGetTime() { return HostClockMilliseconds(); }

MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS caps, UINT size) {
  int64_t injected = 0;
  if (HostShouldFail("timeGetDevCaps", &injected)) return static_cast<MMRESULT>(injected);
  if (!caps || size != sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = kPeriodMin;
  caps->wPeriodMax = kPeriodMax;
  return TIMERR_NOERROR;
}

// The clock is already exact to the millisecond; only the range is checked.
MMRESULT WINAPI timeBeginPeriod(UINT period) {
  return period < kPeriodMin || period > kPeriodMax ? TIMERR_NOCANDO : TIMERR_NOERROR;
}
