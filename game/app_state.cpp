#include "game/app_state.h"

#include <cstring>

HINSTANCE AppInstance = nullptr;
// MainWindow is defined beside the input-method switch that reads it (engine/platform/mouse.cpp).
int32_t StartPending = 0;
char DataFolder[260] = {};
char OwnExePath[260] = {};
char ParentFolder[260] = {};
RECT WindowRect = {};

bool BuildPath(char out[260], const char* text, const char* suffix) {
  std::memset(out, 0, 260);
  size_t a = std::strlen(text), b = std::strlen(suffix);
  if (a + b >= 260) return false;
  std::memcpy(out, text, a);
  std::memcpy(out + a, suffix, b);
  return true;
}
