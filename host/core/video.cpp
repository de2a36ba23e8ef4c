// The video seam: the screen's size and format, over the backend's desktop.
#include "core/video.h"

#include "backend/backend.h"
#include "core/settings.h"

namespace {

struct VideoState {
  bool mode_set = false;  // an emulated full-screen mode is in effect
  int mode_width = 0;
  int mode_height = 0;
};

VideoState g_video;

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
