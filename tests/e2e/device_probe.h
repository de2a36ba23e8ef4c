// Whether this host can make the 3D context the game needs (a windowed 640 x 480 one): the
// tests of what runs after the setup dialog skip, naming the reason, when it cannot.
#pragma once

#include <host/win32.h>

#include "e2e/programs.h"
#include "engine/render/device.h"

inline bool HostCanMakeContext() {
  static const bool can = [] {
    HWND window = MakeTestWindow("device-probe");
    ShowWindow(window, SW_SHOW);
    ContextSettings s = {
        0, 0, static_cast<int32_t>(HandleValue(window)), -1, -1, -1, -1, 0, 1, 640, 480, -1, 1};
    bool ok = InitEngine(&s) >= 0;
    ShutdownEngine();
    DestroyWindow(window);
    return ok;
  }();
  return can;
}

#define SKIP_WITHOUT_CONTEXT()                                                           \
  do {                                                                                   \
    if (!HostCanMakeContext())                                                           \
      GTEST_SKIP() << "the host cannot make a 3D context here (see engine_device_test)"; \
  } while (0)
