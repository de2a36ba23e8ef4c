/*
 * Serves the multimedia joystick calls from HostWindows().joystick readings, and keeps a per-slot
 * list of test readings that the headless backend returns through HostTestJoystick. Each
 * successful joyGetPosEx advances that slot's list, so a scripted stick cycles through its
 * readings one position read at a time. joyGetDevCapsA reads the same reading without advancing.
 * One mutex guards all the test slots.
 */
#include "input/joystick.h"

#include <host/mmsystem.h>

#include <cstring>
#include <mutex>

#include "core/faults.h"

namespace {

// A slot's scripted readings and the one its next position read gives.
struct TestStick {
  std::vector<HostJoystickReading> readings;
  // Index of the reading due next, kept below readings.size() by the modulo in
  // HostAdvanceTestJoystick.
  size_t next = 0;
};

std::mutex g_mutex;
TestStick g_test[kJoystickSlots];

}  // namespace

void HostSetTestJoystick(int slot, const HostJoystickReading& reading) {
  HostSetTestJoystickReadings(slot, {reading});
}

void HostSetTestJoystickReadings(int slot, const std::vector<HostJoystickReading>& readings) {
  if (slot < 0 || slot >= kJoystickSlots) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Replacing the whole stick restarts the list at its first reading.
  g_test[slot] = TestStick{readings, 0};
}

HostJoystickReading HostTestJoystick(int slot) {
  if (slot < 0 || slot >= kJoystickSlots) return {};
  std::lock_guard<std::mutex> lock(g_mutex);
  const TestStick& stick = g_test[slot];
  // An empty list returns a value-initialized reading.
  return stick.readings.empty() ? HostJoystickReading{} : stick.readings[stick.next];
}

void HostAdvanceTestJoystick(int slot) {
  if (slot < 0 || slot >= kJoystickSlots) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  TestStick& stick = g_test[slot];
  // With three readings, next goes 0, 1, 2, 0.
  if (!stick.readings.empty()) stick.next = (stick.next + 1) % stick.readings.size();
}

void HostClearTestJoysticks() {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (TestStick& stick : g_test) stick = TestStick{};
}

UINT WINAPI joyGetNumDevs() {
  return kJoystickSlots;
}

MMRESULT WINAPI joyGetDevCapsA(UINT_PTR id, LPJOYCAPSA caps, UINT caps_bytes) {
  if (!caps || caps_bytes < sizeof(JOYCAPSA) || id >= kJoystickSlots) return JOYERR_PARMS;
  HostJoystickReading r = HostWindows().joystick(static_cast<int>(id));
  if (!r.plugged) return JOYERR_UNPLUGGED;
  std::memset(caps, 0, sizeof *caps);
  // strncpy writes at most one byte less than the field, and the memset leaves the last byte zero,
  // so the name is always terminated.
  std::strncpy(caps->szPname, r.name.c_str(), sizeof caps->szPname - 1);
  caps->wXmax = caps->wYmax = caps->wZmax = 65535;
  caps->wRmax = caps->wUmax = caps->wVmax = 65535;
  // Counts above the reported maxima, 32 buttons and 6 axes, are clamped to them.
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
  int64_t injected = 0;
  if (HostShouldFail("joyGetPosEx", &injected)) return static_cast<MMRESULT>(injected);
  if (!info || info->dwSize != sizeof(JOYINFOEX) || id >= kJoystickSlots) return JOYERR_PARMS;
  HostJoystickReading r = HostWindows().joystick(static_cast<int>(id));
  if (!r.plugged) return JOYERR_UNPLUGGED;
  DWORD flags = info->dwFlags;
  if (flags & JOY_RETURNX) info->dwXpos = r.x;
  if (flags & JOY_RETURNY) info->dwYpos = r.y;
  if (flags & JOY_RETURNZ) info->dwZpos = r.z;
  if (flags & JOY_RETURNBUTTONS) {
    info->dwButtons = r.button_bits;
    info->dwButtonNumber = r.button_number >= 0
                               ? static_cast<DWORD>(r.button_number)
                               : static_cast<DWORD>(__builtin_popcount(r.button_bits));
  }
  // Only a successful read advances the test stick; errors and injected failures return before
  // this line.
  HostAdvanceTestJoystick(static_cast<int>(id));
  return JOYERR_NOERROR;
}
