// The engine as the benchmarks start it: headless, a popup window of the frame's size, a
// windowed 32-bit context with every other setting at its default, full draw quality.
#pragma once

#include <host/win32.h>

#include "engine/render/device.h"

inline bool StartBenchEngine(const char* window_class, int width, int height) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = window_class;
  RegisterClassExA(&wc);
  HWND w = CreateWindowExA(0, window_class, "", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                           nullptr, nullptr);
  ContextSettings s = {};
  s.window = static_cast<int32_t>(HandleValue(w));
  s.focus_window = -1;
  s.color_bits = 32;
  s.alpha_bits = -1;
  s.depth_bits = -1;
  s.stencil_bits = -1;
  s.back_buffers = 1;
  s.width = width;
  s.height = height;
  s.refresh_rate = -1;
  s.use_extended = 1;
  DrawQuality = {32, 1, 2};
  return InitEngine(&s) == 0;
}
