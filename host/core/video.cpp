// The window video seam: client surfaces live in the windows module (user/window.cpp); this
// file presents frames through the backend and keeps the screen's size and format.
#include "core/video.h"

#include "backend/backend.h"
#include "core/clock.h"
#include "core/settings.h"
#include "input/input.h"
#include "user/window.h"

namespace {

struct VideoState {
  bool mode_set = false;  // an emulated full-screen mode is in effect
  int mode_width = 0;
  int mode_height = 0;
};

VideoState g_video;

// Copies src into dst at (x, y), clipped; both are in the display format.
void Composite(PixelBuffer* dst, const PixelBuffer& src, int x, int y) {
  if (src.format != dst->format) return;
  int bytes = BytesPerPixel(dst->format);
  for (int row = 0; row < src.height; ++row) {
    int ty = y + row;
    if (ty < 0 || ty >= dst->height) continue;
    int from = x < 0 ? -x : 0;
    int to = src.width;
    if (x + to > dst->width) to = dst->width - x;
    if (to <= from) continue;
    std::copy(src.Row(row) + from * bytes, src.Row(row) + to * bytes,
              dst->Row(ty) + (x + from) * bytes);
  }
}

}  // namespace

PixelFormat HostDisplayFormat() {
  const std::string& name = GetHostSettings().display_format;
  if (name == "r5g6b5") return PixelFormat::kR5G6B5;
  if (name == "x1r5g5b5") return PixelFormat::kX1R5G5B5;
  if (name == "r8g8b8") return PixelFormat::kR8G8B8;
  return PixelFormat::kX8R8G8B8;
}

void HostSetDisplayMode(int width, int height) {
  g_video.mode_set = width > 0 && height > 0;
  g_video.mode_width = width;
  g_video.mode_height = height;
}

void HostRestoreDisplayMode() {
  g_video.mode_set = false;
}

void HostScreenSize(int* width, int* height) {
  if (g_video.mode_set) {
    *width = g_video.mode_width;
    *height = g_video.mode_height;
    return;
  }
  HostWindows().desktop_size(width, height);
}

void HostVideoPresent(HWND window, const PixelBuffer& frame) {
  HostWindowRecord* w = HostWindowFind(window);
  if (w && w->parent) {
    // A child's frame shows inside its top-level parent, over the parent's client surface.
    HostWindowRecord* top = w;
    while (top->parent && HostWindowFind(top->parent)) top = HostWindowFind(top->parent);
    POINT child = HostClientOrigin(window), origin = HostClientOrigin(top->handle);
    if (w->visible) Composite(&top->surface, frame, child.x - origin.x, child.y - origin.y);
    HostWindows().present(top->handle, top->surface);
  } else if (w) {
    HostWindows().present(window, frame);
  }
  HostClockPresent();
  HostPumpInput();
}
