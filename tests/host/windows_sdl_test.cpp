// kova-test: labels=gui timeout=60
// Real SDL windows under a display: a window shown, moved, presented into and switched to the
// emulated full-screen mode, with the screen's coordinates following.
#include <gtest/gtest.h>
#include <host/imm.h>
#include <host/win32.h>

#include <cstdlib>

#include "core/settings.h"
#include "core/video.h"
#include "user/window.h"

namespace {

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

TEST(WindowsSdlTest, ShowPresentAndFullScreen) {
  setenv("KOVA_HEADLESS", "0", 1);
  ReloadHostSettings();
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under scripts/with-display)";
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "SdlTestWindow";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND w = CreateWindowExA(WS_EX_TOPMOST, "SdlTestWindow", "sdl test", WS_POPUP, 0, 0, 0, 0,
                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  ShowWindow(w, SW_SHOW);
  RECT desk;
  GetWindowRect(GetDesktopWindow(), &desk);
  EXPECT_GT(desk.right, 0);
  MoveWindow(w, desk.right / 2 - 160, desk.bottom / 2 - 120, 320, 240, TRUE);
  for (int i = 0; i < 3; ++i) HostVideoPresent(w, *HostWindowSurface(w));
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);

  // The emulated mode: the screen becomes the mode, the window covering it fills the desktop.
  HostSetDisplayMode(640, 480);
  GetWindowRect(GetDesktopWindow(), &desk);
  EXPECT_EQ(desk.right, 640);
  EXPECT_EQ(desk.bottom, 480);
  MoveWindow(w, 0, 0, 640, 480, TRUE);
  for (int i = 0; i < 3; ++i) HostVideoPresent(w, *HostWindowSurface(w));
  SetCursorPos(320, 240);
  GetAsyncKeyState(VK_ESCAPE);
  EXPECT_EQ(WINNLSEnableIME(w, FALSE), TRUE);
  EXPECT_EQ(WINNLSEnableIME(w, TRUE), FALSE);
  HostRestoreDisplayMode();
  MoveWindow(w, 10, 10, 200, 100, TRUE);
  HostVideoPresent(w, *HostWindowSurface(w));
  EXPECT_TRUE(DestroyWindow(w));
  HostWindowsReset();
}

}  // namespace
