// What the pixel modules (DirectDraw, GDI, D3DX) need of the windows module: a window's client
// surface, showing a finished frame in a window, the display format and the emulated
// full-screen display mode.
#pragma once

#include <host/win32.h>

#include "core/pixels.h"

// The client surface of a window, in the display format, sized to its client area (0 x 0 for a
// window without size); null for a handle that is not a live window. Resizing the window
// reallocates it, so callers fetch it again rather than keep the pointer across a MoveWindow.
PixelBuffer* HostWindowSurface(HWND window);

// Shows frame in the window (SDL: scaled into the window; headless: nothing to show) and moves
// the host clock on by one frame, then pumps device events and plays the scripted input of the
// new frame. A child window's frame is composited into its top-level parent. Frame capture is
// the caller's.
void HostVideoPresent(HWND window, const PixelBuffer& frame);

// The desktop's pixel format (KOVA_DISPLAY_FORMAT), the format of every client surface.
PixelFormat HostDisplayFormat();

// Full screen without changing the real display: from now on the screen (GetDesktopWindow's
// rectangle and every screen coordinate) is width x height, and a window covering it is shown
// on the whole real desktop with the mode scaled in, letterboxed. HostRestoreDisplayMode goes
// back to the desktop's own size.
void HostSetDisplayMode(int width, int height);
void HostRestoreDisplayMode();

// The screen size now: the emulated mode while one is set, else the desktop.
void HostScreenSize(int* width, int* height);
