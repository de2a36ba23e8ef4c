#include "input/joystick.h"

#include <host/mmsystem.h>

#include <cstring>
#include <mutex>

namespace {

std::mutex g_mutex;
HostJoystickReading g_test[kJoystickSlots];

}  // namespace

void HostSetTestJoystick(int slot, const HostJoystickReading& reading) {
  if (slot < 0 || slot >= kJoystickSlots) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_test[slot] = reading;
}

HostJoystickReading HostTestJoystick(int slot) {
  if (slot < 0 || slot >= kJoystickSlots) return {};
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_test[slot];
}

void HostClearTestJoysticks() {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (HostJoystickReading& r : g_test) r = HostJoystickReading{};
}

UINT WINAPI joyGetNumDevs() {
  return kJoystickSlots;
}

MMRESULT WINAPI joyGetDevCapsA(UINT_PTR id, LPJOYCAPSA caps, UINT caps_bytes) {
  if (!caps || caps_bytes < sizeof(JOYCAPSA) || id >= kJoystickSlots) return JOYERR_PARMS;
  HostJoystickReading r = HostWindows().joystick(static_cast<int>(id));
  if (!r.plugged) return JOYERR_UNPLUGGED;
  std::memset(caps, 0, sizeof *caps);
  std::strncpy(caps->szPname, r.name.c_str(), sizeof caps->szPname - 1);
  caps->wXmax = caps->wYmax = caps->wZmax = 65535;
  caps->wRmax = caps->wUmax = caps->wVmax = 65535;
  caps->wNumButtons = static_cast<UINT>(r.buttons > 32 ? 32 : r.buttons);
  caps->wMaxButtons = 32;
  caps->wPeriodMin = 10;
  caps->wPeriodMax = 1000;
  caps->wNumAxes = static_cast<UINT>(r.axes > 6 ? 6 : r.axes);
  caps->wMaxAxes = 6;
  if (r.axes > 2) caps->wCaps |= JOYCAPS_HASZ;
  return JOYERR_NOERROR;
}

MMRESULT WINAPI joyGetPosEx(UINT id, LPJOYINFOEX info) {
  if (!info || info->dwSize != sizeof(JOYINFOEX) || id >= kJoystickSlots) return JOYERR_PARMS;
  HostJoystickReading r = HostWindows().joystick(static_cast<int>(id));
  if (!r.plugged) return JOYERR_UNPLUGGED;
  DWORD flags = info->dwFlags;
  if (flags & JOY_RETURNX) info->dwXpos = r.x;
  if (flags & JOY_RETURNY) info->dwYpos = r.y;
  if (flags & JOY_RETURNZ) info->dwZpos = r.z;
  if (flags & JOY_RETURNBUTTONS) {
    info->dwButtons = r.button_bits;
    info->dwButtonNumber = static_cast<DWORD>(__builtin_popcount(r.button_bits));
  }
  return JOYERR_NOERROR;
}
