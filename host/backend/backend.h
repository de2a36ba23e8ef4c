// The device-facing operations of the windows, input and dialog modules, one table per backend
// (sdl, headless), chosen once at start from KOVA_HEADLESS. Every entry may be called on the
// window thread only. Coordinates are host screen coordinates: the emulated display mode's
// space while a full-screen mode is set, the desktop's otherwise.
#pragma once

#include <host/win32.h>

#include <string>

#include "core/pixels.h"

struct HostDialog;

struct HostJoystickReading {
  bool plugged = false;
  int axes = 0;        // how many axes the stick has (at least the two read)
  int buttons = 0;     // how many buttons it has
  uint32_t x = 32767;  // 0 .. 65535
  uint32_t y = 32767;
  uint32_t z = 32767;
  uint32_t button_bits = 0;    // bit n = button n + 1 down
  int32_t button_number = -1;  // what dwButtonNumber reads; -1: the count of bits held
  std::string name;            // UTF-8
};

// Where a window backend's pump delivers device events. The input module hands its entry points
// down once (HostSetEventSink), so that no backend calls up into the modules that use it; until
// then events are dropped.
struct HostEventSink {
  void (*key)(int dik, bool down);    // a DirectInput scan code
  void (*button)(int vk, bool down);  // VK_LBUTTON, VK_RBUTTON or VK_MBUTTON
  void (*pointer)(int x, int y);      // host screen coordinates
  void (*motion)(int dx, int dy, int wheel);
  void (*focus_gained)(HWND window);
  void (*focus_lost)(HWND window);  // the sink ignores it unless window holds the focus
  void (*close_requested)();
};
void HostSetEventSink(const HostEventSink* sink);
const HostEventSink& HostEvents();

struct HostWindowBackend {
  const char* name;
  // Connects to the display the windows will go to; false when none can be reached (the reason
  // is on stderr). Headless: always true.
  bool (*open_display)();
  // Size of the real desktop in pixels (the screen when no emulated mode is set).
  void (*desktop_size)(int* width, int* height);
  // Reads pending device events and hands them to HostEvents(). Called at each present and in
  // PeekMessageA, GetMessageA and GetAsyncKeyState.
  void (*pump)();
  // Waits up to ms for a device event (GetMessageA on an empty queue); false when none can come.
  bool (*wait)(int ms);
  // A top-level window was shown, moved or resized (rect in screen coordinates) or hidden;
  // screen is the screen's size now (the emulated mode's while one is set).
  void (*place_window)(HWND window, const RECT& rect, bool visible, bool topmost,
                       const char* title_utf8, SIZE screen);
  void (*destroy_window)(HWND window);
  // Shows frame (the client area's pixels, any size) in the top-level window.
  void (*present)(HWND window, const PixelBuffer& frame);
  // SetCursorPos's move to a screen point, for window (the one with the focus); true when the
  // host's pointer, the one the program reads, takes the point. inside: the host's pointer is
  // inside that window now. A window on the desktop never moves the desktop's pointer: the
  // backend keeps the program's apart, as the point set plus the player's motion since, and
  // takes every point. Full screen moves the real pointer, only while both it and the host's
  // are inside the window: false, and nothing moved, once the player has taken it out; the
  // motion the move itself makes is not reported as the player's.
  bool (*set_pointer)(HWND window, int x, int y, bool inside);
  void (*show_pointer)(bool visible);
  void (*text_input)(bool enabled);
  // Joystick slot 0 .. 15.
  HostJoystickReading (*joystick)(int slot);
};

struct HostDialogBackend {
  const char* name;
  // Runs the dialog modally until HostDialogEnded(dialog); builds its view from the template,
  // delivers the user's actions through HostDialogUser*, and mirrors program changes that
  // HostDialogChanged reports.
  void (*run)(HostDialog* dialog);
  // A control's state was changed by the program (no notification may come of it).
  void (*changed)(HostDialog* dialog, int control_index);
  // A message box; returns IDOK, IDCANCEL, IDYES or IDNO. Texts UTF-8, CR already made LF.
  int (*message_box)(const std::string& text, const std::string& caption, UINT type);
};

const HostWindowBackend& HostWindows();
const HostDialogBackend& HostDialogs();

extern const HostWindowBackend kHeadlessWindowBackend;
extern const HostWindowBackend kSdlWindowBackend;
extern const HostDialogBackend kHeadlessDialogBackend;
extern const HostDialogBackend kGtkDialogBackend;
