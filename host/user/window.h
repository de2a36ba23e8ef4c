// The windows module's inside, shared with the input, dialog and pixel modules of the host: the
// window records and their client surfaces, the present of a frame, the focus, and posting
// input messages.
#pragma once

#include <host/win32.h>

#include <string>
#include <vector>

#include "core/pixels.h"

struct HostDialog;

struct HostWindowRecord {
  HWND handle = nullptr;
  std::string class_name;  // as registered
  WNDPROC procedure = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = nullptr;     // null for a top-level window
  RECT rect = {0, 0, 0, 0};  // top-level: screen coordinates; child: the parent's client
  std::string title;         // code page 932
  bool visible = false;
  bool invalid = false;          // a WM_PAINT is due
  RECT update = {0, 0, 0, 0};    // while invalid: the part of the client it is due to draw
  PixelBuffer surface;           // the client area, display format
  // The bytes of the rows a paint is due to draw, from BeginPaint, kept between paints so that
  // their room is reused, and the offset of the first: EndPaint shows only a change, found
  // exactly by a compare (a hash of the whole surface twice cost more than the paint).
  std::vector<uint8_t> painted;
  size_t painted_offset = 0;
  HostDialog* dialog = nullptr;  // a dialog window or one of its controls
  int control = -1;              // the control's index in the dialog; -1 for the dialog itself
};

// The client surface of a window, in the display format, sized to its client area (0 x 0 for a
// window without size); null for a handle that is not a live window. Resizing the window
// reallocates it, so callers fetch it again rather than keep the pointer across a MoveWindow.
PixelBuffer* HostWindowSurface(HWND window);

// Shows frame in the window (SDL: scaled into the window; headless: nothing to show) and moves
// the host clock on by one frame, then pumps device events and plays the scripted input of the
// new frame. A child window's frame is composited into its top-level parent. Frame capture is
// the caller's.
void HostVideoPresent(HWND window, const PixelBuffer& frame);

// The live window of a handle; null for anything else (the desktop included).
HostWindowRecord* HostWindowFind(HWND window);

// Makes a window record without a class (dialogs and their controls); the caller fills it in.
// Its surface follows its size. Top-level records are placed by HostWindowPlace.
HostWindowRecord* HostWindowAdd(const char* class_name, WNDPROC procedure, DWORD style, HWND parent,
                                const RECT& rect);
// Shows, moves or hides a top-level window through the backend (and resizes its surface).
void HostWindowPlace(HostWindowRecord* window);

// The window of this program that has the focus; null while another program has it.
HWND HostFocusWindow();
void HostSetFocusWindow(HWND window);

// Posts an input message to a window: WM_MOUSEMOVE coalesces into a pending one, and the
// queue is bounded. False when the queue is full.
bool HostPostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The screen origin of a window's client area.
POINT HostClientOrigin(HWND window);

// The queue's bound.
constexpr size_t kHostQueueLimit = 10000;
// Pending messages (tests).
size_t HostQueueSize();

// Destroys every window and empties the queue (tests).
void HostWindowsReset();
