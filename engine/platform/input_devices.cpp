#include "engine/platform/input_devices.h"

#include <cstring>

InputDeviceState InputDevices = {};

namespace {

constexpr DWORD kJoystickFlags = JOY_RETURNX | JOY_RETURNY | JOY_RETURNBUTTONS | JOY_USEDEADZONE;
static_assert(kJoystickFlags == 0x883);

void ResetJoystickInfo() {
  std::memset(&InputDevices.joystick_info, 0, sizeof InputDevices.joystick_info);
  InputDevices.joystick_info.dwSize = sizeof(JOYINFOEX);
  InputDevices.joystick_info.dwFlags = kJoystickFlags;
}

// One DirectInput device: created, given its format and cooperation, then acquired; 0 at the
// first failing call (a device made before it is kept in *device for the release).
int OpenDevice(REFGUID guid, const DIDATAFORMAT* format, const InputSettings& settings,
               IDirectInputDevice7** device, int32_t* acquired) {
  void* out = nullptr;
  if (InputDevices.input->CreateDeviceEx(guid, IID_IDirectInputDevice7A, &out, nullptr) != DI_OK)
    return 0;
  *device = static_cast<IDirectInputDevice7*>(out);
  if ((*device)->SetDataFormat(format) != DI_OK) return 0;
  if ((*device)->SetCooperativeLevel(settings.window, settings.cooperative_flags) != DI_OK)
    return 0;
  *acquired = (*device)->Acquire() == DI_OK;
  return 1;
}

// A read that found the device lost or no longer acquired (another window had the focus)
// acquires it again; the flag takes the outcome, and the caller's block is not read again.
void ReadDevice(IDirectInputDevice7* device, int32_t* acquired, DWORD bytes, void* block) {
  HRESULT r = device->GetDeviceState(bytes, block);
  if (r == DIERR_INPUTLOST || r == DIERR_NOTACQUIRED) *acquired = device->Acquire() == DI_OK;
}

void ReleaseDevice(IDirectInputDevice7** device, int32_t* acquired) {
  if (!*device) return;
  (*device)->Unacquire();
  (*device)->Release();
  *device = nullptr;
  *acquired = 0;
}

// low - range and high + range, held at the ends of the unsigned range: a stick whose jitter
// exceeds its rest position must not wrap into a threshold that reads as always held.
uint32_t Below(uint32_t value, uint32_t range) { return value > range ? value - range : 0; }
uint32_t Above(uint32_t value, uint32_t range) {
  return range > 0xFFFFFFFFu - value ? 0xFFFFFFFFu : value + range;
}

// The first stick whose caps read (id 0, else id 1), usable when a position reads and the
// calibration succeeds.
void OpenJoystick() {
  InputDevices.joystick_count = joyGetNumDevs();
  if (InputDevices.joystick_count == 0) return;
  JOYCAPSA caps;
  InputDevices.joystick_id = JOYSTICKID1;
  MMRESULT r = joyGetDevCapsA(JOYSTICKID1, &caps, sizeof caps);
  if (r != JOYERR_NOERROR) {
    InputDevices.joystick_id = JOYSTICKID2;
    r = joyGetDevCapsA(JOYSTICKID2, &caps, sizeof caps);
  }
  if (r != JOYERR_NOERROR) return;
  if (joyGetPosEx(InputDevices.joystick_id, &InputDevices.joystick_info) == JOYERR_NOERROR &&
      CalibrateJoystick())
    InputDevices.joystick_usable = 1;
}

}  // namespace

int InitInputDevices(const InputSettings* settings) {
  ResetJoystickInfo();
  void* out = nullptr;
  if (DirectInputCreateEx(settings->instance, DIRECTINPUT_VERSION, IID_IDirectInput7A, &out,
                          nullptr) != DI_OK)
    return 0;
  InputDevices.input = static_cast<IDirectInput7*>(out);
  if (settings->want_keyboard &&
      !OpenDevice(GUID_SysKeyboard, &c_dfDIKeyboard, *settings, &InputDevices.keyboard,
                  &InputDevices.keyboard_acquired))
    return 0;
  if (settings->want_mouse && !OpenDevice(GUID_SysMouse, &c_dfDIMouse, *settings,
                                          &InputDevices.mouse, &InputDevices.mouse_acquired))
    return 0;
  if (settings->want_joystick) OpenJoystick();
  InputDevices.initialised = 1;
  return 1;
}

int CalibrateJoystick() {
  uint32_t low_x = 0xFFFFFFFFu, low_y = 0xFFFFFFFFu, high_x = 0, high_y = 0;
  JOYINFOEX& info = InputDevices.joystick_info;
  for (int i = 0; i < kCalibrationReads; ++i) {
    if (joyGetPosEx(InputDevices.joystick_id, &info) != JOYERR_NOERROR) return 0;
    if (info.dwXpos < low_x) low_x = info.dwXpos;
    if (info.dwXpos > high_x) high_x = info.dwXpos;
    if (info.dwYpos < low_y) low_y = info.dwYpos;
    if (info.dwYpos > high_y) high_y = info.dwYpos;
  }
  // Widened by the jitter seen on each side.
  uint32_t range_x = high_x - low_x, range_y = high_y - low_y;
  JoystickRange& range = InputDevices.joystick_range;
  range.low_x = Below(low_x, range_x) / kJoystickStep;
  range.low_y = Below(low_y, range_y) / kJoystickStep;
  range.high_x = Above(high_x, range_x) / kJoystickStep;
  range.high_y = Above(high_y, range_y) / kJoystickStep;
  return 1;
}

void ReleaseInputDevices() {
  if (!InputDevices.input) return;
  ReleaseDevice(&InputDevices.keyboard, &InputDevices.keyboard_acquired);
  ReleaseDevice(&InputDevices.mouse, &InputDevices.mouse_acquired);
  InputDevices.input->Release();
  InputDevices.input = nullptr;
  InputDevices.joystick_usable = 0;
  InputDevices.initialised = 0;
}

void ReadKeyboardState(uint8_t keys[256]) {
  IDirectInputDevice7* keyboard = InputDevices.keyboard;
  if (!keyboard) {
    std::memset(keys, 0, 256);
    return;
  }
  // Buffered key events are dropped: only the state block counts.
  DWORD count = INFINITE;
  keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &count, 0);
  ReadDevice(keyboard, &InputDevices.keyboard_acquired, 256, keys);
}

void ReadMouseState(DIMOUSESTATE* mouse) {
  if (!InputDevices.mouse) {
    std::memset(mouse, 0, sizeof *mouse);
    return;
  }
  ReadDevice(InputDevices.mouse, &InputDevices.mouse_acquired, sizeof *mouse, mouse);
}

JoystickState* ReadJoystickState(JoystickState* state) {
  std::memset(state, 0, sizeof *state);
  if (!InputDevices.joystick_usable) return state;
  JOYINFOEX& info = InputDevices.joystick_info;
  // A failed read leaves the record as it was: no stale position is reported.
  if (joyGetPosEx(InputDevices.joystick_id, &info) != JOYERR_NOERROR) return state;
  const JoystickRange& range = InputDevices.joystick_range;
  uint32_t x = info.dwXpos / kJoystickStep, y = info.dwYpos / kJoystickStep;
  if (y < range.low_y)
    state->up = 1;
  else
    state->down = y > range.high_y;
  if (x < range.low_x)
    state->left = 1;
  else
    state->right = x > range.high_x;
  state->button1 = (info.dwButtons & 1) || (info.dwButtons == 0 && info.dwButtonNumber != 0);
  state->button2 = static_cast<int32_t>(info.dwButtons & 2);
  state->button3 = static_cast<int32_t>(info.dwButtons & 4);
  state->button4 = static_cast<int32_t>(info.dwButtons & 8);
  return state;
}
