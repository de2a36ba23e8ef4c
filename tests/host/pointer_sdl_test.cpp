// kova-test: labels=gui timeout=120
// The pointer and the stacking of a real window under a display with a window manager (openbox
// is started when none runs), the pointer moved by the X test extension as a person's mouse
// moves it. The program here does what the game does each frame: SetCursorPos to half its
// window's right and bottom edges. In a window that moves only the pointer the program reads:
// the desktop's pointer leaves in small steps, a click elsewhere takes the focus to that window
// and shows it above, and an Alt-drag moves the window by the drag. In full screen the real
// pointer is held where the program puts it, and the window stays above the others.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <host/win32.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "core/video.h"
#include "input/input.h"
#include "support/test_support.h"
#include "user/window.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

// One frame of the game's loop: messages, the cursor put back, a present, 16 ms.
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

// Moves the pointer and gives the display time to tell the program's connection of it.
void MovePointer(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::vector<Window> WindowList(Display* display, const char* property) {
  std::vector<Window> out;
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, property, False),
                         0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    auto* ids = reinterpret_cast<unsigned long*>(data);
    out.assign(ids, ids + count);
  }
  if (data) XFree(data);
  return out;
}

bool WindowManagerRuns(Display* display) {
  return !WindowList(display, "_NET_SUPPORTING_WM_CHECK").empty();
}

// The managed client window whose title is name (0 when none is listed yet).
Window ClientNamed(Display* display, const std::string& name) {
  for (Window w : WindowList(display, "_NET_CLIENT_LIST")) {
    char* title = nullptr;
    bool match = XFetchName(display, w, &title) && title && name == title;
    if (title) XFree(title);
    if (match) return w;
  }
  return 0;
}

POINT ScreenOrigin(Display* display, Window w) {
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return {x, y};
}

// Position in _NET_CLIENT_LIST_STACKING, bottom first; -1 when not listed.
int StackIndex(Display* display, Window w) {
  std::vector<Window> stack = WindowList(display, "_NET_CLIENT_LIST_STACKING");
  for (size_t i = 0; i < stack.size(); ++i)
    if (stack[i] == w) return static_cast<int>(i);
  return -1;
}

bool HasState(Display* display, Window w, const char* state) {
  Atom wanted = XInternAtom(display, state, False), type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, w, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False,
                         XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data) {
    auto* atoms = reinterpret_cast<unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == wanted;
  }
  if (data) XFree(data);
  return found;
}

// One display connection and one window manager for the whole program: a manager started
// here is ended at its end.
class PointerSdlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    display_ = XOpenDisplay(nullptr);
    if (!display_ || WindowManagerRuns(display_)) return;
    // Its log goes below the test's prefix, not into HOME.
    const std::string cache = TestPath("openbox-cache/");
    wm_ = fork();
    if (wm_ == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      setenv("XDG_CACHE_HOME", cache.c_str(), 1);
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 250 && !WindowManagerRuns(display_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its start's last steps
  }

  static void TearDownTestSuite() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    if (wm_ > 0) {
      kill(wm_, SIGTERM);
      waitpid(wm_, nullptr, 0);
    }
    wm_ = -1;
  }

  void SetUp() override {
    setenv("KOVA_HEADLESS", "0", 1);
    ReloadHostSettings();
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under scripts/with-display)";
    ASSERT_NE(display_, nullptr);
    int event_base, error_base, major, minor;
    ASSERT_TRUE(XTestQueryExtension(display_, &event_base, &error_base, &major, &minor));
    ASSERT_TRUE(WindowManagerRuns(display_)) << "no window manager: is openbox installed?";
  }

  void TearDown() override {
    HostWindowsReset();
    HostRestoreDisplayMode();
    if (display_ && other_) XDestroyWindow(display_, other_);
    if (display_) XSync(display_, False);
  }

  bool Viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
  }

  void Click() {
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
  }

  // Another program's window at a place of its own, taking clicks.
  void OpenOtherWindow(int x, int y, int width, int height) {
    other_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0, 0,
                                 WhitePixel(display_, DefaultScreen(display_)));
    XSizeHints hints = {};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display_, other_, &hints);
    XStoreName(display_, other_, "other program");
    XSelectInput(display_, other_, ButtonPressMask);
    // A manager just started may let a first request go by: ask again until it is shown.
    for (int i = 0; i < 250 && !Viewable(other_); ++i) {
      if (i % 25 == 0) XMapRaised(display_, other_);
      XSync(display_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(Viewable(other_));
  }

  // The game's window, shown at rect with the focus, its X window, and the point it puts the
  // cursor at each frame.
  void OpenGameWindow(const RECT& rect, HWND* out, Window* game, POINT* centre) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "PointerTestWindow";
    RegisterClassExA(&wc);
    HWND window = CreateWindowExA(WS_EX_TOPMOST, "PointerTestWindow", "pointer test", WS_POPUP, 0,
                                  0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    *out = window;
    ShowWindow(window, SW_SHOW);
    MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    *centre = {rect.right / 2, rect.bottom / 2};
    for (int i = 0; i < 100 && !ClientNamed(display_, "pointer test"); ++i) Frame(window, *centre);
    // A manager that keeps a new window from taking the focus gives it at a click.
    for (int i = 0; i < 30 && GetFocus() != window; ++i) Frame(window, *centre);
    if (GetFocus() != window) {
      POINT at = ScreenOrigin(display_, ClientNamed(display_, "pointer test"));
      MovePointer(display_, at.x + 5, at.y + 5);
      Click();
      for (int i = 0; i < 100 && GetFocus() != window; ++i) Frame(window, *centre);
    }
    ASSERT_EQ(GetFocus(), window);
    *game = ClientNamed(display_, "pointer test");
    ASSERT_NE(*game, 0u);
  }

  static Display* display_;
  static pid_t wm_;
  Window other_ = 0;
};

Display* PointerSdlTest::display_ = nullptr;
pid_t PointerSdlTest::wm_ = -1;

TEST_F(PointerSdlTest, InAWindowTheDesktopPointerStaysThePlayers) {
  ASSERT_NO_FATAL_FAILURE(OpenOtherWindow(700, 450, 200, 150));
  // As the game centres a 320 x 240 window on a desktop: its cursor point, half of its right and
  // bottom edges, lies inside it, up and left of the middle.
  const RECT rect = {192, 144, 512, 384};
  POINT centre;
  HWND window = nullptr;
  Window game = 0;
  ASSERT_NO_FATAL_FAILURE(OpenGameWindow(rect, &window, &game, &centre));
  const POINT at = ScreenOrigin(display_, game);
  EXPECT_FALSE(HasState(display_, game, "_NET_WM_STATE_ABOVE")) << "a window is not topmost";

  // Inside the window the program reads the point it set plus the player's motion since, and
  // DirectInput the motion itself; the desktop's pointer is never moved.
  MovePointer(display_, at.x + 150, at.y + 100);
  for (int i = 0; i < 5; ++i) Frame(window, centre);
  int32_t dx, dy, wheel;
  HostTakeMouseMotion(&dx, &dy, &wheel);
  MovePointer(display_, at.x + 160, at.y + 105);
  POINT seen = {0, 0};
  GetCursorPos(&seen);
  EXPECT_EQ(seen.x, centre.x + 10);
  EXPECT_EQ(seen.y, centre.y + 5);
  HostTakeMouseMotion(&dx, &dy, &wheel);
  EXPECT_EQ(dx, 10);
  EXPECT_EQ(dy, 5);
  Frame(window, centre);
  POINT real = RealPointer(display_);
  EXPECT_EQ(real.x, at.x + 160);
  EXPECT_EQ(real.y, at.y + 105);
  GetCursorPos(&seen);
  EXPECT_EQ(seen.x, centre.x);
  EXPECT_EQ(seen.y, centre.y);

  // Out in small steps, a frame between each, as a hand moves a mouse: it ends outside.
  int screen_w = DisplayWidth(display_, DefaultScreen(display_));
  struct Walk {
    int steps, pixels;
  };
  for (Walk walk : {Walk{15, 20}, Walk{30, 30}, Walk{8, 80}}) {
    SCOPED_TRACE(std::to_string(walk.steps) + " steps of " + std::to_string(walk.pixels));
    const POINT start = {at.x + 100, at.y + 120};
    MovePointer(display_, start.x, start.y);
    Frame(window, centre);
    for (int i = 1; i <= walk.steps; ++i) {
      MovePointer(display_, start.x + i * walk.pixels, start.y);
      Frame(window, centre);
    }
    real = RealPointer(display_);
    EXPECT_EQ(real.x, std::min<int>(start.x + walk.steps * walk.pixels, screen_w - 1));
    EXPECT_EQ(real.y, start.y);
    EXPECT_GE(real.x, at.x + (rect.right - rect.left)) << "the pointer left the window";
  }

  // A click on the other window: it gets the click and the focus, and stands above the game's.
  MovePointer(display_, 800, 520);
  for (int i = 0; i < 3; ++i) Frame(window, centre);
  Click();
  bool clicked = false;
  for (int i = 0; i < 100 && !clicked; ++i) {
    XEvent e;
    clicked = XCheckWindowEvent(display_, other_, ButtonPressMask, &e);
    if (!clicked) Frame(window, centre);
  }
  EXPECT_TRUE(clicked) << "the other window gets the click";
  for (int i = 0; i < 100 && GetFocus() != nullptr; ++i) Frame(window, centre);
  EXPECT_EQ(GetFocus(), nullptr) << "the game's window lost the focus";
  Window focused;
  int revert;
  XGetInputFocus(display_, &focused, &revert);
  EXPECT_EQ(focused, other_);
  EXPECT_GT(StackIndex(display_, other_), StackIndex(display_, game)) << "shown above the game";

  // Back in the game's window, an Alt-drag of 50 x 40 pixels in steps of 10 x 8 moves it by
  // exactly that, while the program goes on putting its cursor back every frame.
  MovePointer(display_, at.x + 60, at.y + 60);
  Click();
  for (int i = 0; i < 100 && GetFocus() != window; ++i) Frame(window, centre);
  ASSERT_EQ(GetFocus(), window);
  KeyCode alt = XKeysymToKeycode(display_, XK_Alt_L);
  XTestFakeKeyEvent(display_, alt, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XSync(display_, False);
  Frame(window, centre);
  for (int i = 1; i <= 5; ++i) {
    MovePointer(display_, at.x + 60 + 10 * i, at.y + 60 + 8 * i);
    Frame(window, centre);
  }
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XTestFakeKeyEvent(display_, alt, False, CurrentTime);
  XSync(display_, False);
  for (int i = 0; i < 10; ++i) Frame(window, centre);
  POINT moved = ScreenOrigin(display_, game);
  EXPECT_EQ(moved.x, at.x + 50);
  EXPECT_EQ(moved.y, at.y + 40);
  real = RealPointer(display_);
  EXPECT_EQ(real.x, at.x + 110);
  EXPECT_EQ(real.y, at.y + 100);
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(PointerSdlTest, FullScreenHoldsTheRealPointerAndStaysAbove) {
  // The emulated 640 x 480 mode scaled into the desktop: the window that covers it fills it.
  HostSetDisplayMode(640, 480);
  const RECT rect = {0, 0, 640, 480};
  POINT centre;
  HWND window = nullptr;
  Window game = 0;
  ASSERT_NO_FATAL_FAILURE(OpenGameWindow(rect, &window, &game, &centre));

  // Wherever the player moves it, the next frame puts the real pointer back at the program's
  // point, (320, 240) of the mode, scaled by the desktop's width / 640 into it.
  const int screen_w = DisplayWidth(display_, DefaultScreen(display_));
  const int screen_h = DisplayHeight(display_, DefaultScreen(display_));
  const double scale = std::min(screen_w / 640.0, screen_h / 480.0);
  const int off_x = static_cast<int>((screen_w - 640 * scale) / 2);
  const int off_y = static_cast<int>((screen_h - 480 * scale) / 2);
  for (POINT to : {POINT{40, 30}, POINT{screen_w - 20, screen_h - 20}}) {
    MovePointer(display_, to.x, to.y);
    for (int i = 0; i < 3; ++i) Frame(window, centre);
    POINT real = RealPointer(display_);
    EXPECT_EQ(real.x, off_x + static_cast<int>(320 * scale));
    EXPECT_EQ(real.y, off_y + static_cast<int>(240 * scale));
    POINT seen;
    GetCursorPos(&seen);
    EXPECT_EQ(seen.x, 320);
    EXPECT_EQ(seen.y, 240);
  }

  // Another program's window opened and raised over it: the game's stays above.
  ASSERT_NO_FATAL_FAILURE(OpenOtherWindow(100, 100, 200, 150));
  XRaiseWindow(display_, other_);
  XSync(display_, False);
  for (int i = 0; i < 10; ++i) Frame(window, centre);
  EXPECT_GT(StackIndex(display_, game), StackIndex(display_, other_));

  EXPECT_TRUE(DestroyWindow(window));
}

}  // namespace
