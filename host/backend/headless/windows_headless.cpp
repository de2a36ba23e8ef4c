// The headless window backend: no window is shown and no device sends events; input comes from
// the scripted input alone, which the input module plays at each present. The desktop is a fixed
// 1024 x 768 unless KOVA_DESKTOP gives another, and joysticks are the ones a test plugs in.
#include <host/win32.h>

#include "backend/backend.h"
#include "core/settings.h"
#include "input/joystick.h"

namespace {

void DesktopSize(int* width, int* height) {
  const HostSettings& settings = GetHostSettings();
  *width = settings.desktop_width > 0 ? settings.desktop_width : 1024;
  *height = settings.desktop_height > 0 ? settings.desktop_height : 768;
}

bool OpenDisplay() {
  return true;
}

void Pump() {}
bool Wait(int) {
  return false;
}
void PlaceWindow(HWND, const RECT&, bool, bool, const char*, SIZE) {}
void DestroyWindow(HWND) {}
void Present(HWND, const PixelBuffer&) {}
// No desktop pointer: the host's pointer is the program's, and the scripted input moves it.
bool SetPointer(HWND, int, int, bool inside) {
  return inside;
}
void ShowPointer(bool) {}
void TextInput(bool) {}

}  // namespace

const HostWindowBackend kHeadlessWindowBackend = {
    "headless",    OpenDisplay, DesktopSize, Pump,        Wait,      PlaceWindow,
    DestroyWindow, Present,     SetPointer,  ShowPointer, TextInput, HostTestJoystick,
};
