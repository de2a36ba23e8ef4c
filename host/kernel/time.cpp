// Tick counts, Sleep and the calendar over the host's one clock.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "core/clock.h"
#include "core/settings.h"
#include "kernel/calendar.h"
#include <host/win32.h>

namespace {

// The window thread is the process's first thread: the one that runs WinMain.
bool OnWindowThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

// Days from 1970-01-01 to a proleptic Gregorian date, counting years from March so the leap day
// falls last, in 400-year eras of 146097 days. For 1970-01-01: y becomes 1969, era 4, yoe 369, doy
// 306, doe 135080, and 4*146097 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Whole seconds go to localtime_r or gmtime_r and the remainder of ms becomes wMilliseconds;
// tm_wday already counts from Sunday as 0.
void FillSystemTime(int64_t ms, bool local, LPSYSTEMTIME out) {
  time_t seconds = static_cast<time_t>(ms / 1000);
  struct tm parts;
  if (local) localtime_r(&seconds, &parts);
  else gmtime_r(&seconds, &parts);
  out->wYear = static_cast<WORD>(parts.tm_year + 1900);
  out->wMonth = static_cast<WORD>(parts.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  out->wDay = static_cast<WORD>(parts.tm_mday);
  out->wHour = static_cast<WORD>(parts.tm_hour);
  out->wMinute = static_cast<WORD>(parts.tm_min);
  out->wSecond = static_cast<WORD>(parts.tm_sec);
  out->wMilliseconds = static_cast<WORD>(ms % 1000);
}

}  // namespace

// Seconds since 1970-01-01 of a date written with T or a blank between date and time; %n records
// how far sscanf read, so any trailing text fails. "2000-01-01T00:00:00" gives 10957 days,
// 946684800 seconds.
bool ParseEpoch(const char* text, int64_t* seconds) {
  int y, mo, d, h, mi, s;
  char sep;
  int used = 0;
  if (!text || std::sscanf(text, "%4d-%2d-%2d%c%2d:%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &s,
                           &used) != 7 ||
      text[used] != '\0' || (sep != 'T' && sep != ' '))
    return false;
  if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 ||
      h < 0 || mi < 0 || s < 0)
    return false;
  *seconds = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  return true;
}

// Real clock: wall time in milliseconds since 1970. Virtual clock: the configured epoch plus the
// clock's reading in milliseconds, so each headless run starts its calendar at the same moment.
int64_t HostCalendarMilliseconds() {
  if (!HostClockIsVirtual()) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  int64_t epoch = 0;
  if (!ParseEpoch(GetHostSettings().epoch.c_str(), &epoch)) {
    // The bad setting is reported once; the fallback epoch is parsed again on every call.
    static bool reported = false;
    if (!reported)
      std::fprintf(stderr, "host: KOVA_EPOCH \"%s\" is not YYYY-MM-DDTHH:MM:SS; using 2000-01-01\n",
                   GetHostSettings().epoch.c_str());
    reported = true;
    ParseEpoch("2000-01-01T00:00:00", &epoch);
  }
  return epoch * 1000 + static_cast<int64_t>(HostClockPeek());
}

DWORD WINAPI GetTickCount() { return HostClockMilliseconds(); }

void WINAPI Sleep(DWORD milliseconds) {
  if (!HostClockIsVirtual()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  // On a virtual clock the window thread moves the clock on itself; any other thread waits until
  // the clock reaches its wake time.
  if (OnWindowThread()) {
    HostClockAdvance(milliseconds);
    return;
  }
  HostClockWaitUntil(HostClockPeek() + milliseconds);
}

// Headless, the calendar is UTC so that a run reads the same on every machine.
void WINAPI GetLocalTime(LPSYSTEMTIME out) {
  if (out) FillSystemTime(HostCalendarMilliseconds(), !HostClockIsVirtual(), out);
}

void WINAPI GetSystemTime(LPSYSTEMTIME out) {
  if (out) FillSystemTime(HostCalendarMilliseconds(), false, out);
}
