/*
 * Reads the system mouse through one DirectInput 7 device held in a file-local record, and toggles
 * the input method of MainWindow. InitMouse must run first: it creates the device, picks exclusive
 * foreground or shared background cooperation, stores the design size and acquires. PollMouse then
 * reads the motion and buttons each frame. In exclusive mode it builds a position from the motion;
 * in shared mode it reads the system cursor. It scales the position by MouseScale640.
 * SetMouseAcquired and ReleaseMouse change or end the device's hold; DisableIme and RestoreIme
 * pair through the saved state.
 */
#include "engine/platform/mouse.h"

#include <host/imm.h>

#include <cstring>

HWND MainWindow = nullptr;

namespace {

// One instance; written only by the operations below, on the window thread.
struct MouseModule {
  IDirectInput7* input = nullptr;
  IDirectInputDevice7* device = nullptr;
  int exclusive = 0;
  int acquired = 0;
  float width = 640.0f;
  float height = 480.0f;
  HWND window = nullptr;
  int tracked_x = 320;  // exclusive: the position built from the motion; shared: the clamped cursor
  int tracked_y = 240;
};

MouseModule g_mouse;
BOOL g_ime_state = TRUE;  // the state DisableIme found, for RestoreIme

// Returns low when value < low, high when value > high, else value; with low 0 and high 639, 700
// gives 639 and -5 gives 0.
int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

}  // namespace

int InitMouse(HINSTANCE instance, HWND window, int exclusive, int width, int height) {
  g_mouse.exclusive = exclusive;
  void* out = nullptr;
  if (FAILED(DirectInputCreateEx(instance, DIRECTINPUT_VERSION, IID_IDirectInput7A, &out,
                                 nullptr)))
    return 0;
  g_mouse.input = static_cast<IDirectInput7*>(out);
  out = nullptr;
  if (FAILED(g_mouse.input->CreateDeviceEx(GUID_SysMouse, IID_IDirectInputDevice7A, &out,
                                           nullptr)))
    return 0;
  g_mouse.device = static_cast<IDirectInputDevice7*>(out);
  if (FAILED(g_mouse.device->SetDataFormat(&c_dfDIMouse))) return 0;
  // Exclusive use needs the window in the foreground; shared use reads even in the background.
  DWORD level = exclusive ? DISCL_EXCLUSIVE | DISCL_FOREGROUND : DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
  if (FAILED(g_mouse.device->SetCooperativeLevel(window, level))) return 0;
  g_mouse.width = static_cast<float>(width);
  g_mouse.height = static_cast<float>(height);
  g_mouse.window = window;
  // The acquired flag becomes 1 whether or not this Acquire succeeds, so PollMouse still tries a
  // read and its retry path acquires again.
  SetMouseAcquired(1);
  return 1;
}

int PollMouse(MouseState* state) {
  std::memset(state, 0, sizeof(*state));
  if (!g_mouse.device || !g_mouse.acquired) return 0;
  DIMOUSESTATE raw;
  std::memset(&raw, 0, sizeof(raw));
  // A failed read gets one unacquire and acquire cycle and one retry. A second failure returns 0
  // with the zeroed state.
  if (FAILED(g_mouse.device->GetDeviceState(sizeof(raw), &raw))) {
    g_mouse.device->Unacquire();
    g_mouse.device->Acquire();
    if (FAILED(g_mouse.device->GetDeviceState(sizeof(raw), &raw))) return 0;
  }
  // For a width of 640 the largest position is 639.
  int max_x = static_cast<int>(g_mouse.width) - 1;
  int max_y = static_cast<int>(g_mouse.height) - 1;
  int x = 0, y = 0;
  if (g_mouse.exclusive) {
    // Exclusive mode shows no system cursor, so the position is summed from the relative motion
    // and clamped: at x 639 a motion of +10 stays at 639.
    g_mouse.tracked_x = Clamp(g_mouse.tracked_x + raw.lX, 0, max_x);
    g_mouse.tracked_y = Clamp(g_mouse.tracked_y + raw.lY, 0, max_y);
    x = g_mouse.tracked_x;
    y = g_mouse.tracked_y;
  } else {
    // The cursor's client point: reported unclamped, tracked clamped.
    POINT p = {0, 0};
    GetCursorPos(&p);
    ScreenToClient(g_mouse.window, &p);
    g_mouse.tracked_x = Clamp(p.x, 0, max_x);
    g_mouse.tracked_y = Clamp(p.y, 0, max_y);
    x = p.x;
    y = p.y;
  }
  state->motionX = raw.lX;
  state->motionY = raw.lY;
  float factor = MouseScale640();
  // Example: width 1280 gives a factor of 0.5, so x 1000 reports 500. y uses the same width-based
  // factor.
  state->positionX = static_cast<int32_t>(static_cast<float>(x) * factor);
  state->positionY = static_cast<int32_t>(static_cast<float>(y) * factor);
  if (g_mouse.exclusive) {
    state->left = raw.rgbButtons[0] ? 1 : 0;
    state->right = raw.rgbButtons[1] ? 1 : 0;
    state->middle = raw.rgbButtons[2] ? 1 : 0;
  } else {
    state->middle = (GetAsyncKeyState(VK_MBUTTON) & 0x8000) ? 1 : 0;
    state->left = (GetAsyncKeyState(VK_LBUTTON) & 0x8000) ? 1 : 0;
    state->right = (GetAsyncKeyState(VK_RBUTTON) & 0x8000) ? 1 : 0;
  }
  // The frame loop's only message handling: one pending message taken and dropped.
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
  return 1;
}

int SetMousePosition(int x, int y) {
  // The stored values are not clamped. In shared mode the next poll overwrites them from the
  // cursor.
  g_mouse.tracked_x = x;
  g_mouse.tracked_y = y;
  // In shared mode SetCursorPos takes x and y as screen coordinates.
  if (!g_mouse.exclusive) SetCursorPos(x, y);
  return 1;
}

int SetMouseAcquired(int flag) {
  if (!g_mouse.device) return 0;
  // The flag records the request, not the outcome; the return value carries the outcome.
  g_mouse.acquired = flag;
  HRESULT r = flag ? g_mouse.device->Acquire() : g_mouse.device->Unacquire();
  return r == DI_OK ? 1 : 0;
}

int ReleaseMouse() {
  if (g_mouse.device) {
    g_mouse.device->Unacquire();
    g_mouse.device->Release();
  }
  if (g_mouse.input) g_mouse.input->Release();
  g_mouse.device = nullptr;
  g_mouse.input = nullptr;
  g_mouse.acquired = 0;
  return 1;
}

float MouseScale640() {
  // A zero size gives a factor of 0 instead of a division by zero.
  if (g_mouse.width == 0.0f || g_mouse.height == 0.0f) return 0.0f;
  return 640.0f / g_mouse.width;
}

float MouseScaleFrom640() {
  if (g_mouse.width == 0.0f || g_mouse.height == 0.0f) return 0.0f;
  return g_mouse.width / 640.0f;
}

int DisableIme() {
  // WINNLSEnableIME returns the state before the call, which RestoreIme hands back.
  g_ime_state = WINNLSEnableIME(MainWindow, FALSE);
  return 1;
}

int RestoreIme() {
  WINNLSEnableIME(MainWindow, g_ime_state);
  return 1;
}
