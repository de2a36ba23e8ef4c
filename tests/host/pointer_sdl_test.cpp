// kova-test: labels=gui timeout=60
// The pointer under a real display, moved by the X test extension as a person's mouse moves it:
// while it is inside the program's focused window the program's SetCursorPos puts it back each
// frame, and once the user takes it out to another window it stays there and that window takes
// the click.
#include <gtest/gtest.h>
#include <host/win32.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/settings.h"
#include "user/window.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

// One frame of a program that holds the pointer at its window's centre while it has it.
void Frame(HWND window, POINT centre) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  SetCursorPos(centre.x, centre.y);
  HostVideoPresent(window, *HostWindowSurface(window));
  std::this_thread::sleep_for(std::chrono::milliseconds(16));
}

POINT RealPointer(Display* display) {
  Window root, child;
  int x = 0, y = 0, wx, wy;
  unsigned mask;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
  return {x, y};
}

void MovePointer(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
}

TEST(PointerSdlTest, HeldOnlyWhileInsideAndFreeToLeave) {
  setenv("KOVA_HEADLESS", "0", 1);
  ReloadHostSettings();
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under scripts/with-display)";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  int event_base, error_base, major, minor;
  ASSERT_TRUE(XTestQueryExtension(display, &event_base, &error_base, &major, &minor));

  // Another program's window, away from the game's, that records the clicks it gets.
  Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 600, 400, 200, 150, 0,
                                     0, WhitePixel(display, DefaultScreen(display)));
  XSetWindowAttributes attributes;
  attributes.override_redirect = True;  // placed where asked, with or without a window manager
  XChangeWindowAttributes(display, other, CWOverrideRedirect, &attributes);
  XSelectInput(display, other, ButtonPressMask | StructureNotifyMask);
  XMapRaised(display, other);
  for (XEvent e; XWindowEvent(display, other, StructureNotifyMask, &e), e.type != MapNotify;) {
  }

  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "PointerTestWindow";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND window = CreateWindowExA(0, "PointerTestWindow", "pointer test", WS_POPUP, 50, 50, 320,
                                240, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOW);
  const POINT centre = {210, 170};
  for (int i = 0; i < 10; ++i) Frame(window, centre);
  ASSERT_EQ(GetFocus(), window);

  // Inside the window the program has the pointer: each frame puts it back at the centre.
  MovePointer(display, 100, 100);
  for (int i = 0; i < 5; ++i) Frame(window, centre);
  POINT held = RealPointer(display);
  EXPECT_EQ(held.x, centre.x);
  EXPECT_EQ(held.y, centre.y);

  // Taken out by the user, it stays out, frame after frame, and the host knows where it is.
  MovePointer(display, 700, 475);
  for (int i = 0; i < 20; ++i) Frame(window, centre);
  POINT out = RealPointer(display);
  EXPECT_EQ(out.x, 700);
  EXPECT_EQ(out.y, 475);
  POINT seen = {0, 0};
  GetCursorPos(&seen);
  EXPECT_EQ(seen.x, 700);
  EXPECT_EQ(seen.y, 475);

  // A click there reaches the other window.
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  bool clicked = false;
  for (int i = 0; i < 100 && !clicked; ++i) {
    XEvent e;
    clicked = XCheckWindowEvent(display, other, ButtonPressMask, &e);
    if (!clicked) Frame(window, centre);
  }
  EXPECT_TRUE(clicked) << "the other window gets the click";

  EXPECT_TRUE(DestroyWindow(window));
  HostWindowsReset();
  XDestroyWindow(display, other);
  XCloseDisplay(display);
}

}  // namespace
