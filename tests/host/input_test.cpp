// Key and pointer state, scripted input, DirectInput and the joystick, headless.
#include "input/input.h"

#include <gtest/gtest.h>
#include <host/dinput.h>
#include <host/imm.h>
#include <host/mmsystem.h>
#include <host/win32.h>

#include <cstdlib>
#include <cstring>

#include "core/clock.h"
#include "core/settings.h"
#include "core/video.h"
#include "input/joystick.h"
#include "input/script.h"
#include "support/test_support.h"
#include "user/window.h"

namespace {

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

class InputTest : public ::testing::Test {
 protected:
  // Clears both environment variables and reloads settings before resetting, so no input script or
  // frame limit from the shell or an earlier test applies. The window then sits at screen
  // (100,100)-(740,580), which the pointer tests depend on, and it holds the focus from here on.
  void SetUp() override {
    unsetenv("KOVA_INPUT");
    unsetenv("KOVA_MAX_FRAMES");
    ReloadHostSettings();
    HostWindowsReset();
    HostInputReset();
    HostClockReset();
    HostClearTestJoysticks();
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "InputWindow";
    RegisterClassExA(&wc);
    window_ = CreateWindowExA(0, "InputWindow", "", WS_POPUP, 100, 100, 640, 480, nullptr, nullptr,
                              nullptr, nullptr);
    ShowWindow(window_, SW_SHOW);
  }
  // Clears the variables again so later plain TEST cases, which run without SetUp, do not inherit
  // a script or frame limit.
  void TearDown() override {
    unsetenv("KOVA_INPUT");
    unsetenv("KOVA_MAX_FRAMES");
    ReloadHostSettings();
    HostWindowsReset();
    HostInputReset();
  }
  // Each present ends a frame, and the scripted input and the frame limit both advance on it.
  void Present() { HostVideoPresent(window_, *HostWindowSurface(window_)); }
  // Bit 0x8000 of GetAsyncKeyState is set while the key is down.
  static bool Down(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

  HWND window_ = nullptr;
};

TEST(InputScriptTest, ParsesEveryForm) {
  InputScript script;
  std::string error;
  ASSERT_TRUE(
      ParseInputScript("# comment\n120 VK_SPACE down\n\n121 VK_SPACE up  # trailing\n"
                       "every 30 from 200 VK_LBUTTON\n150 mouse -5 240\n7 VK_Q down\n",
                       &script, &error))
      << error;
  ASSERT_EQ(script.events.size(), 5u);
  EXPECT_EQ(script.events[0].key, VK_SPACE);
  EXPECT_TRUE(script.events[0].down);
  EXPECT_EQ(script.events[0].line, 2);
  EXPECT_EQ(script.events[2].kind, InputScriptEvent::kRepeat);
  EXPECT_EQ(script.events[2].period, 30u);
  EXPECT_EQ(script.events[3].x, -5);
  EXPECT_EQ(script.events[4].key, 'Q');
}

// Each case must fail with an error that starts with its "line N:" prefix. It must also leave no
// events, even when earlier lines, as in the first case, parsed fine.
TEST(InputScriptTest, ErrorsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error_start;
  } cases[] = {
      {"10 VK_SPACE down\nten VK_SPACE down\n", "line 2:"},
      {"10 VK_NOPE down\n", "line 1: unknown key"},
      {"10 VK_SPACE sideways\n", "line 1:"},
      {"every 1 from 0 VK_SPACE\n", "line 1: the period"},
      {"every 30 VK_SPACE\n", "line 1:"},
      {"\n\n5 mouse 1\n", "line 3:"},
      {"5 mouse x 1\n", "line 1: bad mouse"},
      {"99999999999 VK_SPACE down\n", "line 1: bad frame"},
      {"10 VK_SPACE down extra\n", "line 1:"},
  };
  for (const Case& c : cases) {
    InputScript script;
    std::string error;
    EXPECT_FALSE(ParseInputScript(c.text, &script, &error)) << c.text;
    // rfind with position 0 returns 0 only when the error begins with the prefix.
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.text << " gave " << error;
    EXPECT_TRUE(script.events.empty());
  }
}

// Traced: space goes down at frame 2 and up at 3. "every 4 from 1" holds the button on frames 1
// and 5 only. "mouse 10 20" at frame 2 is a client point, so the window's (100,100) origin makes
// it (110,120).
TEST_F(InputTest, ScriptedKeysFollowTheFrames) {
  std::string path = TestPath("input.txt");
  ASSERT_TRUE(WriteTestFile(path,
                            "2 VK_SPACE down\n3 VK_SPACE up\nevery 4 from 1 VK_LBUTTON\n"
                            "2 mouse 10 20\n"));
  setenv("KOVA_INPUT", path.c_str(), 1);
  ReloadHostSettings();
  bool space[7], button[7];
  // State is sampled before Present, so index frame holds what was down during that frame.
  for (int frame = 0; frame < 7; ++frame) {
    space[frame] = Down(VK_SPACE);
    button[frame] = Down(VK_LBUTTON);
    if (frame == 2) {
      POINT p;
      GetCursorPos(&p);
      EXPECT_EQ(p.x, 110);  // client point of the focus window
      EXPECT_EQ(p.y, 120);
    }
    Present();
  }
  EXPECT_FALSE(space[1]);
  EXPECT_TRUE(space[2]);
  EXPECT_FALSE(space[3]);
  EXPECT_TRUE(button[1]);
  EXPECT_FALSE(button[2]);
  EXPECT_TRUE(button[5]);
  EXPECT_FALSE(button[6]);
}

TEST_F(InputTest, KeysCountOnlyWithTheFocus) {
  HostInputKey(VK_SPACE, 0x39, true);
  EXPECT_TRUE(Down(VK_SPACE));
  // Losing the focus hides the held key without releasing it, so regaining the focus shows it down
  // again.
  HostInputFocus(nullptr);
  EXPECT_FALSE(Down(VK_SPACE));
  EXPECT_EQ(GetFocus(), nullptr);
  HostInputFocus(window_);
  EXPECT_TRUE(Down(VK_SPACE));
  // Either shift key reads as VK_SHIFT, and it stays down while one of them is held.
  HostInputKey(VK_SHIFT, 0x2A, true);
  HostInputKey(VK_SHIFT, 0x36, true);
  HostInputKey(VK_SHIFT, 0x2A, false);
  EXPECT_TRUE(Down(VK_SHIFT));
  HostInputKey(VK_SHIFT, 0x36, false);
  EXPECT_FALSE(Down(VK_SHIFT));
}

// With a limit of 3, Escape reads up for three frames and down once the third Present has run.
TEST_F(InputTest, MaxFramesHoldsEscape) {
  setenv("KOVA_MAX_FRAMES", "3", 1);
  ReloadHostSettings();
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(Down(VK_ESCAPE));
    Present();
  }
  EXPECT_TRUE(Down(VK_ESCAPE));
  HostInputFocus(nullptr);
  EXPECT_TRUE(Down(VK_ESCAPE));  // the guard holds whatever has the focus
}

TEST_F(InputTest, ClosingTheWindowHoldsEscapeAndKeysPostMessages) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);  // paints too
  HostInputKey('Q', 0x10, true);
  HostInputButton(VK_RBUTTON, true);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>('Q'));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_RBUTTONDOWN));
  EXPECT_FALSE(Down(VK_ESCAPE));
  HostInputCloseRequested();  // the window manager's close box
  EXPECT_TRUE(Down(VK_ESCAPE));
}

TEST_F(InputTest, ABadScriptEndsTheProgramNamingTheLine) {
  std::string path = TestPath("bad-input.txt");
  ASSERT_TRUE(WriteTestFile(path, "1 VK_SPACE down\n2 VK_SPACE\n"));
  setenv("KOVA_INPUT", path.c_str(), 1);
  ReloadHostSettings();
  EXPECT_EXIT(GetAsyncKeyState(VK_SPACE), ::testing::ExitedWithCode(2), "line 2");
}

// SetCursorPos only moves the pointer while the window has the focus and the pointer is inside its
// rectangle; otherwise the host pointer stays where it was.
TEST_F(InputTest, SetCursorPosOnlyWhileFocusedAndInside) {
  HostSetPointer(400, 300);  // inside the window at (100,100)-(740,580)
  SetCursorPos(420, 340);
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 420);
  HostSetPointer(5, 5);  // outside: the user left with the pointer
  SetCursorPos(420, 340);
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 5);
  HostSetPointer(400, 300);
  HostInputFocus(nullptr);
  SetCursorPos(420, 340);
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 400);
}

// Creates the DirectInput object and one device, then sets format and cooperative level and
// acquires it. It uses EXPECT because ASSERT cannot return from a function that returns a value.
// The caller must release both the device and *input.
IDirectInputDevice7* MakeDevice(const GUID& which, const DIDATAFORMAT& format, HWND window,
                                DWORD level, IDirectInput7** input) {
  void* out = nullptr;
  EXPECT_EQ(DirectInputCreateEx(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput7A, &out, nullptr),
            DI_OK);
  *input = static_cast<IDirectInput7*>(out);
  void* device = nullptr;
  EXPECT_EQ((*input)->CreateDeviceEx(which, IID_IDirectInputDevice7A, &device, nullptr), DI_OK);
  auto* d = static_cast<IDirectInputDevice7*>(device);
  EXPECT_EQ(d->SetDataFormat(&format), DI_OK);
  EXPECT_EQ(d->SetCooperativeLevel(window, level), DI_OK);
  EXPECT_EQ(d->Acquire(), DI_OK);
  return d;
}

TEST_F(InputTest, ForegroundDevicesAreLostWithTheFocusBackgroundOnesNot) {
  IDirectInput7 *input1, *input2;
  // This device is exclusive and foreground, so it depends on the focus; the mouse below is
  // background and does not.
  IDirectInputDevice7* fore = MakeDevice(GUID_SysKeyboard, c_dfDIKeyboard, window_,
                                         DISCL_EXCLUSIVE | DISCL_FOREGROUND, &input1);
  IDirectInputDevice7* back = MakeDevice(GUID_SysMouse, c_dfDIMouse, window_,
                                         DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, &input2);
  uint8_t keys[256];
  DIMOUSESTATE mouse;
  EXPECT_EQ(fore->GetDeviceState(sizeof keys, keys), DI_OK);
  HostInputFocus(nullptr);
  HostInputFocus(window_);  // back again before the read: the loss still counts
  // The loss is reported once as DIERR_INPUTLOST. After that the device reads as not acquired
  // until Acquire is called again.
  EXPECT_EQ(fore->GetDeviceState(sizeof keys, keys), DIERR_INPUTLOST);
  EXPECT_EQ(fore->GetDeviceState(sizeof keys, keys), DIERR_NOTACQUIRED);
  EXPECT_EQ(fore->Acquire(), DI_OK);
  EXPECT_EQ(fore->GetDeviceState(sizeof keys, keys), DI_OK);

  HostInputFocus(nullptr);
  EXPECT_NE(fore->Acquire(), DI_OK);  // no focus: no foreground access
  HostInputMotion(5, -3, 0);
  HostInputMotion(2, 1, 120);
  HostInputButton(VK_LBUTTON, true);
  EXPECT_EQ(back->GetDeviceState(sizeof mouse, &mouse), DI_OK);
  // The two motions are summed: x 5+2=7, y -3+1=-2, and the wheel gives 120.
  EXPECT_EQ(mouse.lX, 7);
  EXPECT_EQ(mouse.lY, -2);
  EXPECT_EQ(mouse.lZ, 120);
  EXPECT_EQ(mouse.rgbButtons[0], 0x80);
  EXPECT_EQ(back->GetDeviceState(sizeof mouse, &mouse), DI_OK);
  EXPECT_EQ(mouse.lX, 0);  // motion is since the last read

  DIDEVICEOBJECTDATA data;
  // Asking for every record of a device with no buffer fails with DIERR_NOTBUFFERED.
  DWORD count = 0xFFFFFFFFu;  // every record
  EXPECT_EQ(back->GetDeviceData(sizeof data, nullptr, &count, 0), DIERR_NOTBUFFERED);
  // A size other than sizeof(DIMOUSESTATE) is rejected.
  EXPECT_EQ(back->GetDeviceState(8, &mouse), DIERR_INVALIDPARAM);
  fore->Release();
  back->Release();
  input1->Release();
  input2->Release();
}

// The keyboard state array is indexed by the DIK scan code, not the virtual key; VK_UP, for
// example, lands at 0xC8.
TEST_F(InputTest, KeyboardStateIsByScanCode) {
  IDirectInput7* input;
  IDirectInputDevice7* kb = MakeDevice(GUID_SysKeyboard, c_dfDIKeyboard, window_,
                                       DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, &input);
  struct {
    int vk, dik;
  } keys[] = {{VK_ESCAPE, 0x01}, {'Q', 0x10}, {VK_SPACE, 0x39}, {VK_UP, 0xC8}, {VK_F9, 0x43}};
  for (auto k : keys) {
    HostInputKey(k.vk, k.dik, true);
    uint8_t state[256];
    ASSERT_EQ(kb->GetDeviceState(sizeof state, state), DI_OK);
    // Each key is released before the next press, so exactly one byte may read 0x80 per pass.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(state[i], i == k.dik ? 0x80 : 0) << k.vk << " " << i;
    HostInputKey(k.vk, k.dik, false);
  }
  kb->Release();
  input->Release();
}

// There are 16 slots. An empty slot reports JOYERR_UNPLUGGED and index 16, being out of range,
// reports JOYERR_PARMS.
TEST(JoystickTest, SlotsCapsAndPositions) {
  HostClearTestJoysticks();
  EXPECT_EQ(joyGetNumDevs(), 16u);
  JOYCAPSA caps;
  EXPECT_EQ(joyGetDevCapsA(0, &caps, sizeof caps), static_cast<MMRESULT>(JOYERR_UNPLUGGED));
  EXPECT_EQ(joyGetDevCapsA(16, &caps, sizeof caps), static_cast<MMRESULT>(JOYERR_PARMS));
  HostJoystickReading stick;
  stick.plugged = true;
  stick.axes = 2;
  stick.buttons = 4;
  stick.x = 0;
  stick.y = 65535;
  stick.button_bits = 0x6;  // buttons 2 and 3
  HostSetTestJoystick(1, stick);
  ASSERT_EQ(joyGetDevCapsA(1, &caps, 404), static_cast<MMRESULT>(JOYERR_NOERROR));
  EXPECT_EQ(caps.wXmin, 0u);
  EXPECT_EQ(caps.wXmax, 65535u);
  EXPECT_EQ(caps.wNumButtons, 4u);
  JOYINFOEX info = {};
  info.dwSize = sizeof info;
  info.dwFlags = JOY_RETURNX | JOY_RETURNY | JOY_RETURNBUTTONS | JOY_USEDEADZONE;
  ASSERT_EQ(joyGetPosEx(1, &info), static_cast<MMRESULT>(JOYERR_NOERROR));
  EXPECT_EQ(info.dwXpos, 0u);
  EXPECT_EQ(info.dwYpos, 65535u);
  EXPECT_EQ(info.dwButtons, 6u);
  // dwButtonNumber counts the pressed buttons: bits 0x6 have two set.
  EXPECT_EQ(info.dwButtonNumber, 2u);
  EXPECT_EQ(joyGetPosEx(0, &info), static_cast<MMRESULT>(JOYERR_UNPLUGGED));
  // A dwSize other than sizeof(JOYINFOEX) is refused with JOYERR_PARMS.
  info.dwSize = 40;
  EXPECT_EQ(joyGetPosEx(1, &info), static_cast<MMRESULT>(JOYERR_PARMS));
  // Clears the slots again so tests that run later see no sticks plugged in.
  HostClearTestJoysticks();
}

// Each call returns the previous state, and the IME starts enabled, so the first disable returns
// TRUE.
TEST(ImeTest, ReportsThePreviousState) {
  EXPECT_EQ(WINNLSEnableIME(nullptr, FALSE), TRUE);
  EXPECT_EQ(WINNLSEnableIME(nullptr, FALSE), FALSE);
  EXPECT_EQ(WINNLSEnableIME(nullptr, TRUE), FALSE);
  EXPECT_EQ(WINNLSEnableIME(nullptr, TRUE), TRUE);
}

}  // namespace
