// The mouse layer over the host's DirectInput and window system, headless: the seven integers
// from a scripted input file, exclusive tracking, the one message a poll removes, acquisition,
// release and the input-method switch.
#include "engine/platform/mouse.h"

#include <gtest/gtest.h>
#include <host/imm.h>
#include <host/win32.h>

#include <cstdlib>
#include <vector>

#include "core/clock.h"
#include "core/settings.h"
#include "core/video.h"
#include "input/input.h"
#include "support/test_support.h"
#include "user/window.h"

namespace {

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

class Mouse : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KOVA_INPUT");
    ReloadHostSettings();
    HostWindowsReset();
    HostInputReset();
    HostClockReset();
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "MouseWindow";
    RegisterClassExA(&wc);
    window_ = CreateWindowExA(0, "MouseWindow", "", WS_POPUP, 100, 100, 800, 600, nullptr, nullptr,
                              nullptr, nullptr);
    ShowWindow(window_, SW_SHOW);
    MainWindow = window_;
  }
  void TearDown() override {
    ReleaseMouse();
    unsetenv("KOVA_INPUT");
    ReloadHostSettings();
    HostWindowsReset();
    HostInputReset();
  }
  void Present() { HostVideoPresent(window_, *HostWindowSurface(window_)); }
  // The test's own messages still queued (all taken off; a window's paint request may come back
  // as often as it is taken, so the count is bounded and only WM_USER messages count).
  static int DrainMessages() {
    MSG m;
    int n = 0;
    for (int i = 0; i < 100 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i)
      n += m.message >= WM_USER && m.message < WM_USER + 16;
    return n;
  }
  HWND window_ = nullptr;
};

TEST_F(Mouse, SharedModeReportsTheScriptedCursorScaledTo640) {
  std::string path = TestPath("mouse-input.txt");
  ASSERT_TRUE(WriteTestFile(path,
                            "1 mouse 400 300\n2 mouse 300 100\n3 mouse -5 240\n"
                            "every 10 from 2 VK_LBUTTON\n4 VK_RBUTTON down\n5 VK_MBUTTON down\n"));
  setenv("KOVA_INPUT", path.c_str(), 1);
  ReloadHostSettings();
  ASSERT_EQ(InitMouse(nullptr, window_, 0, 800, 600), 1);
  EXPECT_FLOAT_EQ(MouseScale640(), 0.8f);
  EXPECT_FLOAT_EQ(MouseScaleFrom640(), 1.25f);
  struct Row {
    int frame;
    MouseState state;
    bool check_motion;
  } rows[] = {
      {1, {0, 0, 320, 240, 0, 0, 0}, false},  // 400 x 0.8, 300 x 0.8
      {2, {-100, -200, 240, 80, 1, 0, 0}, true},
      {3, {-305, 140, -4, 192, 0, 0, 0}, true},  // left of the window: negative
      {4, {0, 0, -4, 192, 0, 1, 0}, true},
      {5, {0, 0, -4, 192, 0, 1, 1}, true},
  };
  size_t next = 0;
  for (int frame = 0; frame <= 5; ++frame) {
    MouseState s;
    ASSERT_EQ(PollMouse(&s), 1);
    if (next < std::size(rows) && rows[next].frame == frame) {
      const MouseState& e = rows[next].state;
      if (rows[next].check_motion) {
        EXPECT_EQ(s.motionX, e.motionX) << frame;
        EXPECT_EQ(s.motionY, e.motionY) << frame;
      }
      EXPECT_EQ(s.positionX, e.positionX) << frame;
      EXPECT_EQ(s.positionY, e.positionY) << frame;
      EXPECT_EQ(s.left, e.left) << frame;
      EXPECT_EQ(s.right, e.right) << frame;
      EXPECT_EQ(s.middle, e.middle) << frame;
      ++next;
    }
    Present();
  }
  EXPECT_EQ(next, std::size(rows));
}

TEST_F(Mouse, ExclusiveModeTracksTheMotionWithinTheSize) {
  ASSERT_EQ(InitMouse(nullptr, window_, 1, 640, 480), 1);
  MouseState s;
  HostInputMotion(1000, -10, 0);
  HostInputButton(VK_LBUTTON, true);
  ASSERT_EQ(PollMouse(&s), 1);
  EXPECT_EQ(s.motionX, 1000);
  EXPECT_EQ(s.motionY, -10);
  EXPECT_EQ(s.positionX, 639);  // 320 + 1000, held at the right edge
  EXPECT_EQ(s.positionY, 230);
  EXPECT_EQ(s.left, 1);
  HostInputMotion(-2000, -1000, 0);
  ASSERT_EQ(PollMouse(&s), 1);
  EXPECT_EQ(s.positionX, 0);
  EXPECT_EQ(s.positionY, 0);
  EXPECT_EQ(SetMousePosition(100, 50), 1);
  HostInputMotion(5, 5, 0);
  ASSERT_EQ(PollMouse(&s), 1);
  EXPECT_EQ(s.positionX, 105);
  EXPECT_EQ(s.positionY, 55);
}

TEST_F(Mouse, EachPollRemovesOneMessageAndNoneWithoutADevice) {
  MouseState s;
  PostMessageA(window_, WM_USER, 0, 0);
  EXPECT_EQ(PollMouse(&s), 0);  // before InitMouse
  EXPECT_EQ(s.positionX | s.positionY | s.motionX | s.left, 0);
  EXPECT_EQ(DrainMessages(), 1);  // nothing was removed

  ASSERT_EQ(InitMouse(nullptr, window_, 0, 640, 480), 1);
  DrainMessages();
  for (int i = 0; i < 3; ++i) PostMessageA(window_, WM_USER + i, 0, 0);
  ASSERT_EQ(PollMouse(&s), 1);
  ASSERT_EQ(PollMouse(&s), 1);
  EXPECT_EQ(DrainMessages(), 1);
  ASSERT_EQ(PollMouse(&s), 1);  // an empty queue: nothing to remove
  EXPECT_EQ(DrainMessages(), 0);

  // Unacquired: polls give zeros until acquired again.
  EXPECT_EQ(SetMouseAcquired(0), 1);
  PostMessageA(window_, WM_USER, 0, 0);
  EXPECT_EQ(PollMouse(&s), 0);
  EXPECT_EQ(DrainMessages(), 1);
  EXPECT_EQ(SetMouseAcquired(1), 1);
  EXPECT_EQ(PollMouse(&s), 1);

  EXPECT_EQ(ReleaseMouse(), 1);
  EXPECT_EQ(PollMouse(&s), 0);
  EXPECT_EQ(SetMouseAcquired(1), 0);  // no device
}

TEST_F(Mouse, ImeSwitchRestoresThePreviousState) {
  EXPECT_EQ(DisableIme(), 1);
  EXPECT_FALSE(WINNLSEnableIME(window_, FALSE));  // it was off
  WINNLSEnableIME(window_, FALSE);
  EXPECT_EQ(RestoreIme(), 1);
  EXPECT_TRUE(WINNLSEnableIME(window_, TRUE));  // back on, as DisableIme found it
}

}  // namespace
