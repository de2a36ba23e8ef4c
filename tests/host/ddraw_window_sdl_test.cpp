// kova-test: labels=gui timeout=60
// The display in a real SDL window: presents and vertical blanks on the real clock.
#include <gtest/gtest.h>
#include <host/ddraw.h>
#include <host/win32.h>

#include <cstdlib>

#include "core/clock.h"
#include "core/settings.h"
#include "ddraw/surface_access.h"
#include "user/window.h"

namespace {

// Every message goes to DefWindowProcA; the class only needs some procedure to register.
LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

TEST(WindowDisplaySdl, PresentsAndWaitsForTheBlank) {
  // The variable must be set before ReloadHostSettings, which reads it again, so the display made
  // below uses the real SDL backend instead of the headless one.
  setenv("KOVA_HEADLESS", "0", 1);
  ReloadHostSettings();
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under scripts/with-display)";
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "DisplaySdlTest";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND w = CreateWindowExA(0, "DisplaySdlTest", "display", WS_POPUP, 0, 0, 320, 240, nullptr,
                           nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  ShowWindow(w, SW_SHOW);
  DisplayConfig config;
  config.window = w;
  config.width = 640;
  config.height = 480;
  IDirectDraw7* dd = nullptr;
  IDirectDrawSurface7 *primary = nullptr, *back = nullptr;
  ASSERT_EQ(CreateDisplay(config, &dd, &primary, &back), DD_OK);
  DDBLTFX fx{};
  fx.dwSize = sizeof(fx);
  fx.dwFillColor = 0x00FF8040 & 0xFFFFFF;
  ASSERT_EQ(back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  uint64_t frames = HostFrameCount();
  // Three presents of the filled back buffer.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PresentDisplay(dd, back), DD_OK);
  uint32_t start = HostClockMilliseconds();
  // Three waits for the start of a vertical blank, timed on the host clock.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
  // A 60 Hz period is about 16.7 ms, so two whole periods round down to 33 ms.
  EXPECT_GE(HostClockMilliseconds() - start, 33u);  // at least two whole 60 Hz periods
  // The test expects each of the three presents and each of the three waits to add one frame: 3 +
  // 3 = 6.
  EXPECT_EQ(HostFrameCount(), frames + 6);
  back->Release();
  primary->Release();
  dd->Release();
  DestroyWindow(w);
  // Resets the host's window state once the window is gone, so later tests start without it.
  HostWindowsReset();
}

}  // namespace
