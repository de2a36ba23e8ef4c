// Windows multimedia: timers, joystick, RIFF files (mmio) and MCI.
#pragma once

#include <host/win32.h>

// ---- Timers -----------------------------------------------------------------------------------


// ---- Joystick ---------------------------------------------------------------------------------

typedef UINT MMRESULT;

#define JOYERR_NOERROR 0
#define JOYERR_PARMS 165      // no such slot, or a bad record
#define JOYERR_UNPLUGGED 167  // the slot holds no device
#define JOYSTICKID1 0
#define JOYSTICKID2 1

#define JOY_RETURNX 0x00000001
#define JOY_RETURNY 0x00000002
#define JOY_RETURNZ 0x00000004
#define JOY_RETURNR 0x00000008
#define JOY_RETURNU 0x00000010
#define JOY_RETURNV 0x00000020
#define JOY_RETURNPOV 0x00000040
#define JOY_RETURNBUTTONS 0x00000080
#define JOY_USEDEADZONE 0x00000800
#define JOY_RETURNALL 0x000000FF

#define JOYCAPS_HASZ 0x0001
#define JOYCAPS_HASR 0x0002

struct JOYCAPSA {
  WORD wMid;
  WORD wPid;
  CHAR szPname[32];
  UINT wXmin, wXmax, wYmin, wYmax, wZmin, wZmax;  // axis ranges: 0 .. 65535
  UINT wNumButtons;
  UINT wPeriodMin, wPeriodMax;
  UINT wRmin, wRmax, wUmin, wUmax, wVmin, wVmax;
  UINT wCaps;  // JOYCAPS_*
  UINT wMaxAxes;
  UINT wNumAxes;
  UINT wMaxButtons;
  CHAR szRegKey[32];
  CHAR szOEMVxD[260];
};
static_assert(sizeof(JOYCAPSA) == 404);
typedef JOYCAPSA* LPJOYCAPSA;

struct JOYINFOEX {
  DWORD dwSize;   // 52
  DWORD dwFlags;  // JOY_RETURN*
  DWORD dwXpos, dwYpos, dwZpos, dwRpos, dwUpos, dwVpos;  // 0 .. 65535
  DWORD dwButtons;       // bit n = button n + 1 down
  DWORD dwButtonNumber;  // how many buttons are down
  DWORD dwPOV;
  DWORD dwReserved1;
  DWORD dwReserved2;
};
static_assert(sizeof(JOYINFOEX) == 52);
typedef JOYINFOEX* LPJOYINFOEX;

// The number of joystick slots the driver supports (16), not the number of sticks plugged in.
UINT WINAPI joyGetNumDevs();
// JOYERR_UNPLUGGED for a slot without a device, JOYERR_PARMS for a bad slot or size.
MMRESULT WINAPI joyGetDevCapsA(UINT_PTR id, LPJOYCAPSA caps, UINT caps_bytes);
MMRESULT WINAPI joyGetPosEx(UINT id, LPJOYINFOEX info);

// ---- RIFF files (mmio) ------------------------------------------------------------------------


// ---- MCI ("AVIVideo") -------------------------------------------------------------------------

