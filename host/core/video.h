// What the pixel modules (DirectDraw, D3DX) need of the windows module: a window's client
// surface, and showing a finished frame in a window.
#pragma once

#include <host/win32.h>

#include "core/pixels.h"

// The client surface of a window, in the display format, sized to its client area; null for a
// handle that is not a live window.
PixelBuffer* HostWindowSurface(HWND window);

// Shows frame in the window (SDL: scaled into the window; headless: nothing to show) and moves
// the host clock on by one frame. Frame capture is the caller's.
void HostVideoPresent(HWND window, const PixelBuffer& frame);
