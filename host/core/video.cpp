// STAND-IN until the windows module lands: no window has a client surface, and presenting only
// moves the clock. The windows module replaces this file with the backend-dispatching version.
#include "core/video.h"

#include "core/clock.h"

PixelBuffer* HostWindowSurface(HWND) { return nullptr; }

void HostVideoPresent(HWND, const PixelBuffer&) { HostClockPresent(); }
