// The video seam under the windows module: the display format and the emulated full-screen
// display mode, over the backend's desktop. It calls nothing above it; client surfaces and the
// present of a frame are the windows module's (user/window.h).
#pragma once

#include <host/win32.h>

#include "core/pixels.h"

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
