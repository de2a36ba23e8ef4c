// A started engine over the headless host: a window, InitEngine from a windowed 640 x 480
// context, and ShutdownEngine after the test. The offer of the software device is reset around
// each test.
#pragma once

#include <gtest/gtest.h>
#include <host/win32.h>

#include <string>
#include <vector>

#include "core/faults.h"
#include "d3d/offer.h"
#include "d3d/trace.h"
#include "engine/render/device.h"

inline LRESULT CALLBACK EngineTestWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

inline HWND EngineTestWindow() {
  static HWND window = [] {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = EngineTestWindowProc;
    wc.lpszClassName = "EngineTestWindow";
    RegisterClassExA(&wc);
    HWND w = CreateWindowExA(0, "EngineTestWindow", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                             nullptr, nullptr);
    ShowWindow(w, SW_SHOW);
    return w;
  }();
  return window;
}

// The settings of a windowed 640 x 480 context with the given depth bits (-1: the default).
inline ContextSettings WindowedSettings(int32_t depth_bits = -1) {
  ContextSettings s = {};
  s.device_index = 0;
  s.flags = 0;
  s.window = static_cast<int32_t>(HandleValue(EngineTestWindow()));
  s.focus_window = -1;
  s.color_bits = -1;
  s.alpha_bits = -1;
  s.depth_bits = depth_bits;
  s.stencil_bits = -1;
  s.back_buffers = 1;
  s.width = 640;
  s.height = 480;
  s.refresh_rate = -1;
  s.use_extended = 1;
  return s;
}

class StartedEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetD3dOffer();
    DrawQuality = {32, 4, 10};
    const ContextSettings settings = WindowedSettings();
    ASSERT_EQ(0, InitEngine(&settings));
  }
  void TearDown() override {
    StopD3dTrace();
    ShutdownEngine();
    ResetD3dOffer();
    HostClearFaults();
  }
  static DWORD RenderState(D3DRENDERSTATETYPE state) {
    DWORD value = 0xDEADBEEF;
    D3dDevice->GetRenderState(state, &value);
    return value;
  }
  // The traced calls whose line starts with prefix.
  static std::vector<std::string> Calls(const std::vector<std::string>& trace,
                                        const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : trace)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
};
