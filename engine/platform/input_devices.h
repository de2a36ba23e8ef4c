// The keyboard and the mouse as DirectInput 7 devices read as whole state blocks, and the first
// usable joystick through the multimedia joystick calls, calibrated at rest so that positions
// read as four direction flags. Depends on the host's DirectInput and joystick calls only.
#pragma once

#include <host/dinput.h>
#include <host/mmsystem.h>
#include <host/win32.h>

#include <cstdint>

// What InitInputDevices starts, in this order.
struct InputSettings {
  HWND window;               // the window the devices cooperate with
  HINSTANCE instance;
  int32_t want_keyboard;
  int32_t want_mouse;
  int32_t want_joystick;
  DWORD cooperative_flags;   // DISCL_* for both devices
};

// Thresholds in units of kJoystickStep position steps: below low reads as up or left, above
// high as down or right.
struct JoystickRange {
  uint32_t low_x;
  uint32_t low_y;
  uint32_t high_x;
  uint32_t high_y;
};

// One read of the joystick: directions 1 or 0, button 1 as 1 or 0, buttons 2 to 4 as their bit
// values (2, 4, 8) while pressed.
struct JoystickState {
  int32_t up;
  int32_t down;
  int32_t left;
  int32_t right;
  int32_t button1;
  int32_t button2;
  int32_t button3;
  int32_t button4;
};

// Position steps of one threshold unit.
constexpr uint32_t kJoystickStep = 30000;
// Reads CalibrateJoystick takes with the stick at rest.
constexpr int kCalibrationReads = 1000;

// The module's state; written only by the operations below, on the window thread.
struct InputDeviceState {
  IDirectInput7* input;
  IDirectInputDevice7* keyboard;
  int32_t keyboard_acquired;  // the outcome of the last Acquire
  IDirectInputDevice7* mouse;
  int32_t mouse_acquired;
  UINT joystick_count;  // joyGetNumDevs
  UINT joystick_id;     // 0 or 1
  int32_t joystick_usable;
  JOYINFOEX joystick_info;  // dwSize 52, JOY_RETURNX | JOY_RETURNY | JOY_RETURNBUTTONS |
                            // JOY_USEDEADZONE
  JoystickRange joystick_range;
  int32_t initialised;
};
extern InputDeviceState InputDevices;

// 1, or 0 at the first failing DirectInput call; what was made before it stays until
// ReleaseInputDevices.
int InitInputDevices(const InputSettings* settings);
// Measures the stick at rest: 1, or 0 when a position read fails.
int CalibrateJoystick();
void ReleaseInputDevices();

// The 256-byte keyboard block by scan code (0x80 = down); all zero without a keyboard. A device
// that lost the input is acquired again, and that read's block keeps what the failing call left.
void ReadKeyboardState(uint8_t keys[256]);
// The 16-byte DIMOUSESTATE; all zero without a mouse; the same re-acquire rule.
void ReadMouseState(DIMOUSESTATE* mouse);
// All zero unless a usable stick was read; returns state.
JoystickState* ReadJoystickState(JoystickState* state);
