// Windows multimedia: timers, joystick, RIFF files (mmio) and MCI.
#pragma once

#include <host/win32.h>

// ---- Timers -----------------------------------------------------------------------------------

typedef UINT MMRESULT;

#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u

struct TIMECAPS {
  UINT wPeriodMin;  // ms
  UINT wPeriodMax;  // ms
};
typedef TIMECAPS* LPTIMECAPS;
static_assert(sizeof(TIMECAPS) == 8);

// The host's one clock in milliseconds, as GetTickCount (headless: the virtual clock).
DWORD WINAPI timeGetTime();
// TIMERR_NOCANDO unless size is sizeof(TIMECAPS).
MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS caps, UINT size);
// TIMERR_NOCANDO for a period outside wPeriodMin .. wPeriodMax.
MMRESULT WINAPI timeBeginPeriod(UINT period);


// ---- Joystick ---------------------------------------------------------------------------------


// ---- RIFF files (mmio) ------------------------------------------------------------------------


// ---- MCI ("AVIVideo") -------------------------------------------------------------------------

