// The keyboard, mouse and joystick devices and the key poll, headless over the host's input:
// state blocks, focus loss and its repair, start-up failures and their release, the joystick's
// calibration and readings, the key map, the once-a-frame poll and the client cursor.
#include "engine/platform/input_devices.h"

#include <gtest/gtest.h>
#include <host/win32.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/faults.h"
#include "engine/platform/key_poll.h"
#include "engine/platform/mouse.h"
#include "input/input.h"
#include "input/joystick.h"
#include "user/window.h"

namespace {

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

HWND MakeWindow(const char* class_name, int x, int y) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = class_name;
  RegisterClassExA(&wc);
  HWND w = CreateWindowExA(0, class_name, "", WS_POPUP, x, y, 640, 480, nullptr, nullptr, nullptr,
                           nullptr);
  ShowWindow(w, SW_SHOW);
  return w;
}

HostJoystickReading Stick(uint32_t x, uint32_t y, uint32_t buttons = 0) {
  HostJoystickReading r;
  r.plugged = true;
  r.axes = 2;
  r.buttons = 4;
  r.x = x;
  r.y = y;
  r.button_bits = buttons;
  return r;
}

// A stick resting near the middle, a few hundred steps of jitter on each axis.
std::vector<HostJoystickReading> RestingStick() {
  return {Stick(32618, 32700), Stick(32768, 32850), Stick(32918, 32600), Stick(32700, 32768)};
}

void Key(int vk, bool down) {
  if (vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON)
    HostInputButton(vk, down);
  else
    HostInputKey(vk, HostScanCodeOfVirtualKey(vk), down);
}

class InputDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostWindowsReset();
    HostInputReset();
    HostClearFaults();
    HostClearTestJoysticks();
    window_ = MakeWindow("InputDevicesWindow", 100, 50);
    MainWindow = window_;
    PolledKeys = {};
  }
  void TearDown() override {
    ReleaseInputDevices();
    EXPECT_EQ(HostLiveDirectInputObjects(), 0);
    HostClearFaults();
    HostClearTestJoysticks();
    HostWindowsReset();
    HostInputReset();
    MainWindow = nullptr;
    PolledKeys = {};
  }
  int Init(int keyboard, int mouse, int joystick,
           DWORD flags = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND) {
    InputSettings s = {window_, nullptr, keyboard, mouse, joystick, flags};
    return InitInputDevices(&s);
  }
  HWND window_ = nullptr;
};

TEST_F(InputDevicesTest, KeyboardAndMouseBlocks) {
  ASSERT_EQ(Init(1, 1, 0), 1);
  EXPECT_EQ(InputDevices.initialised, 1);
  EXPECT_EQ(InputDevices.keyboard_acquired, 1);
  Key('Q', true);
  Key(VK_RIGHT, true);
  uint8_t keys[256];
  ReadKeyboardState(keys);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(keys[i], i == 0x10 || i == 0xCD ? 0x80 : 0) << i;  // DIK_Q, DIK_RIGHT
  HostInputMotion(5, -3, 120);
  Key(VK_LBUTTON, true);
  Key(VK_MBUTTON, true);
  DIMOUSESTATE mouse;
  ReadMouseState(&mouse);
  EXPECT_EQ(mouse.lX, 5);
  EXPECT_EQ(mouse.lY, -3);
  EXPECT_EQ(mouse.lZ, 120);
  EXPECT_EQ(mouse.rgbButtons[0], 0x80);
  EXPECT_EQ(mouse.rgbButtons[1], 0);
  EXPECT_EQ(mouse.rgbButtons[2], 0x80);
  ReadMouseState(&mouse);
  EXPECT_EQ(mouse.lX, 0);  // the motion was taken
}

TEST_F(InputDevicesTest, WithoutDevicesTheBlocksAreZero) {
  Key('Q', true);
  HostInputMotion(5, 5, 0);
  for (int started : {0, 1}) {
    if (started) {
      ASSERT_EQ(Init(0, 0, 0), 1);
    }
    uint8_t keys[256];
    std::memset(keys, 0xAA, sizeof keys);
    ReadKeyboardState(keys);
    for (uint8_t k : keys) ASSERT_EQ(k, 0) << started;
    DIMOUSESTATE mouse;
    std::memset(&mouse, 0xAA, sizeof mouse);
    ReadMouseState(&mouse);
    const DIMOUSESTATE zero = {};
    EXPECT_EQ(std::memcmp(&mouse, &zero, sizeof mouse), 0) << started;
  }
}

// A foreground device is taken away while another program has the focus. Its reads keep the
// caller's block and keep trying to acquire it, so the keys come back with the focus.
TEST_F(InputDevicesTest, FocusLostAndRegained) {
  ASSERT_EQ(Init(1, 1, 0), 1);
  Key('A', true);
  uint8_t keys[256];
  ReadKeyboardState(keys);
  EXPECT_EQ(keys[0x1E], 0x80);
  HostInputFocus(nullptr);
  for (int read = 0; read < 2; ++read) {  // lost, then not acquired
    std::memset(keys, 0x11, sizeof keys);
    ReadKeyboardState(keys);
    EXPECT_EQ(keys[0x1E], 0x11) << read;  // the block keeps what the failing call left
    EXPECT_EQ(InputDevices.keyboard_acquired, 0) << read;
    DIMOUSESTATE mouse;
    ReadMouseState(&mouse);
    EXPECT_EQ(InputDevices.mouse_acquired, 0) << read;
  }
  HostInputFocus(window_);
  std::memset(keys, 0x11, sizeof keys);
  ReadKeyboardState(keys);  // acquires again; the block is not read again
  EXPECT_EQ(InputDevices.keyboard_acquired, 1);
  EXPECT_EQ(keys[0x1E], 0x11);
  ReadKeyboardState(keys);
  EXPECT_EQ(keys[0x1E], 0x80);
  DIMOUSESTATE mouse;
  ReadMouseState(&mouse);
  EXPECT_EQ(InputDevices.mouse_acquired, 1);
}

TEST_F(InputDevicesTest, StartedWithoutTheFocusTheDevicesAcquireOnTheFirstRead) {
  HostInputFocus(nullptr);
  ASSERT_EQ(Init(1, 0, 0), 1);
  EXPECT_EQ(InputDevices.keyboard_acquired, 0);
  HostInputFocus(window_);
  Key('Z', true);
  uint8_t keys[256];
  ReadKeyboardState(keys);
  EXPECT_EQ(InputDevices.keyboard_acquired, 1);
  ReadKeyboardState(keys);
  EXPECT_EQ(keys[0x2C], 0x80);
}

// Each DirectInput call of the start-up failing in turn: 0, and what was made before it is
// released by ReleaseInputDevices (the fixture checks no object is left).
TEST_F(InputDevicesTest, StartStopsAtEachFailingCall) {
  const struct {
    const char* call;
    int skip;      // calls of that name that go through first
    int expected;  // InitInputDevices' result
    int live;      // DirectInput objects alive after it
  } rows[] = {
      {"DirectInputCreateEx", 0, 0, 0},
      {"IDirectInput7::CreateDeviceEx", 0, 0, 1},  // the keyboard
      {"IDirectInputDevice7::SetDataFormat", 0, 0, 2},
      {"IDirectInputDevice7::SetCooperativeLevel", 0, 0, 2},
      {"IDirectInput7::CreateDeviceEx", 1, 0, 2},  // the mouse
      {"IDirectInputDevice7::SetDataFormat", 1, 0, 3},
      {"IDirectInputDevice7::SetCooperativeLevel", 1, 0, 3},
      {"IDirectInputDevice7::Acquire", 0, 1, 3},  // not acquired, still started
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.call << " after " << row.skip);
    HostFailCallsAfter(row.call, row.skip, 1, E_FAIL);
    EXPECT_EQ(Init(1, 1, 0), row.expected);
    EXPECT_EQ(InputDevices.initialised, row.expected);
    EXPECT_EQ(HostLiveDirectInputObjects(), row.live);
    ReleaseInputDevices();
    EXPECT_EQ(HostLiveDirectInputObjects(), 0);
    EXPECT_EQ(InputDevices.keyboard, nullptr);
    EXPECT_EQ(InputDevices.mouse, nullptr);
    EXPECT_EQ(InputDevices.input, nullptr);
    HostClearFaults();
  }
}

TEST_F(InputDevicesTest, JoystickReadsDirectionsAndButtons) {
  HostSetTestJoystickReadings(0, RestingStick());
  ASSERT_EQ(Init(0, 0, 1), 1);
  ASSERT_EQ(InputDevices.joystick_usable, 1);
  EXPECT_EQ(InputDevices.joystick_info.dwSize, 52u);
  EXPECT_EQ(InputDevices.joystick_info.dwFlags, 0x883u);
  const JoystickRange& range = InputDevices.joystick_range;
  EXPECT_EQ(range.low_x, 1u);
  EXPECT_EQ(range.low_y, 1u);
  EXPECT_EQ(range.high_x, 1u);
  EXPECT_EQ(range.high_y, 1u);
  const struct {
    uint32_t position;
    int32_t low, high;  // up or left, down or right
  } positions[] = {{0, 1, 0},     {29999, 1, 0}, {30000, 0, 0},
                   {59999, 0, 0}, {60000, 0, 1}, {65535, 0, 1}};
  for (const auto& p : positions) {
    JoystickState s;
    HostSetTestJoystick(0, Stick(p.position, 32768));
    ReadJoystickState(&s);
    EXPECT_EQ(s.left, p.low) << p.position;
    EXPECT_EQ(s.right, p.high) << p.position;
    EXPECT_EQ(s.up, 0) << p.position;
    EXPECT_EQ(s.down, 0) << p.position;
    HostSetTestJoystick(0, Stick(32768, p.position));
    ReadJoystickState(&s);
    EXPECT_EQ(s.up, p.low) << p.position;
    EXPECT_EQ(s.down, p.high) << p.position;
    EXPECT_EQ(s.left, 0) << p.position;
    EXPECT_EQ(s.right, 0) << p.position;
  }
  const struct {
    uint32_t bits;
    int32_t number;  // dwButtonNumber; -1: the count of bits
    JoystickState expected;
  } buttons[] = {
      {0x0, -1, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x1, -1, {0, 0, 0, 0, 1, 0, 0, 0}},
      {0x6, -1, {0, 0, 0, 0, 0, 2, 4, 0}},  // buttons 2 and 3
      {0x8, -1, {0, 0, 0, 0, 0, 0, 0, 8}},
      {0x0, 1, {0, 0, 0, 0, 1, 0, 0, 0}},  // a button number without bits is button 1
  };
  for (const auto& b : buttons) {
    HostJoystickReading r = Stick(32768, 32768, b.bits);
    r.button_number = b.number;
    HostSetTestJoystick(0, r);
    JoystickState s;
    EXPECT_EQ(ReadJoystickState(&s), &s);
    EXPECT_EQ(std::memcmp(&s, &b.expected, sizeof s), 0) << b.bits << " " << b.number;
  }
}

// A stick that jitters widely near 0 widens its low threshold below 0: held at 0 rather than
// wrapping to a huge value, so that it never reads as held.
TEST_F(InputDevicesTest, WideJitterNearZeroIsNeverHeld) {
  HostSetTestJoystickReadings(0, {Stick(0, 32768), Stick(2000, 32768), Stick(700, 0),
                                  Stick(1500, 4000)});
  ASSERT_EQ(Init(0, 0, 1), 1);
  ASSERT_EQ(InputDevices.joystick_usable, 1);
  EXPECT_EQ(InputDevices.joystick_range.low_x, 0u);
  EXPECT_EQ(InputDevices.joystick_range.low_y, 0u);
  for (uint32_t x : {0u, 1000u, 2000u}) {
    HostSetTestJoystick(0, Stick(x, x));
    JoystickState s;
    ReadJoystickState(&s);
    EXPECT_EQ(s.left, 0) << x;
    EXPECT_EQ(s.up, 0) << x;
    EXPECT_EQ(s.right, 0) << x;
  }
}

// A stick resting across a 30000-step boundary: x between 31000 and 33000 and y between 57000
// and 59000, a range of 2000 each. Widened by it, x spans 29000 to 35000 (thresholds 0 and 1)
// and y 55000 to 61000 (1 and 2); unwidened they would be 1 and 1 on both axes, and the stick
// would read as held left and down at the edges of its own rest.
TEST_F(InputDevicesTest, CalibrationWidensTheRestAcrossAStepBoundary) {
  HostSetTestJoystickReadings(0, {Stick(31000, 57000), Stick(33000, 59000)});
  ASSERT_EQ(Init(0, 0, 1), 1);
  ASSERT_EQ(InputDevices.joystick_usable, 1);
  const JoystickRange& range = InputDevices.joystick_range;
  EXPECT_EQ(range.low_x, 0u);
  EXPECT_EQ(range.high_x, 1u);
  EXPECT_EQ(range.low_y, 1u);
  EXPECT_EQ(range.high_y, 2u);
  const struct {
    uint32_t x, y;
    JoystickState expected;  // up, down, left, right first
  } reads[] = {
      {29999, 65535, {0, 0, 0, 0, 0, 0, 0, 0}},  // steps 0 and 2: inside the widened rest
      {60000, 29999, {1, 0, 0, 1, 0, 0, 0, 0}},  // steps 2 and 0: past it on both axes
  };
  for (const auto& r : reads) {
    HostSetTestJoystick(0, Stick(r.x, r.y));
    JoystickState s;
    ReadJoystickState(&s);
    EXPECT_EQ(s.up, r.expected.up) << r.x << " " << r.y;
    EXPECT_EQ(s.down, r.expected.down) << r.x << " " << r.y;
    EXPECT_EQ(s.left, r.expected.left) << r.x << " " << r.y;
    EXPECT_EQ(s.right, r.expected.right) << r.x << " " << r.y;
  }
}

TEST_F(InputDevicesTest, AStickThatCannotBeReadIsNotUsed) {
  const struct {
    const char* what;
    int slot;        // where the stick is plugged; -1: none
    int fail_after;  // joyGetPosEx calls that go through before one fails; -1: none fails
    int usable;
    UINT id;
  } rows[] = {
      {"no stick", -1, -1, 0, 1},
      {"caps fail on id 0", 1, -1, 1, 1},
      {"first read fails", 0, 0, 0, 0},
      {"calibration read fails", 0, 1 + kCalibrationReads / 2, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    HostClearTestJoysticks();
    if (row.slot >= 0) HostSetTestJoystickReadings(row.slot, RestingStick());
    if (row.fail_after >= 0) HostFailCallsAfter("joyGetPosEx", row.fail_after, 1, JOYERR_UNPLUGGED);
    ASSERT_EQ(Init(0, 0, 1), 1);
    EXPECT_EQ(InputDevices.joystick_usable, row.usable);
    EXPECT_EQ(InputDevices.joystick_id, row.id);
    HostSetTestJoystick(row.slot < 0 ? 0 : row.slot, Stick(0, 65535, 0xF));
    JoystickState s;
    std::memset(&s, 0x55, sizeof s);
    ReadJoystickState(&s);
    const JoystickState held = {0, 1, 1, 0, 1, 2, 4, 8};
    const JoystickState zero = {};
    EXPECT_EQ(std::memcmp(&s, row.usable ? &held : &zero, sizeof s), 0);
    ReleaseInputDevices();
    EXPECT_EQ(InputDevices.joystick_usable, 0);
    HostClearFaults();
  }
}

TEST_F(InputDevicesTest, AFailedJoystickReadGivesZeros) {
  HostSetTestJoystickReadings(0, RestingStick());
  ASSERT_EQ(Init(0, 0, 1), 1);
  HostSetTestJoystick(0, Stick(0, 0, 1));
  HostFailNextCalls("joyGetPosEx", 1, JOYERR_UNPLUGGED);
  JoystickState s;
  ReadJoystickState(&s);
  const JoystickState zero = {};
  EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
  ReadJoystickState(&s);
  EXPECT_EQ(s.up, 1);
  EXPECT_EQ(s.button1, 1);
}

// ---- Key poll ---------------------------------------------------------------------------------

using Field = int32_t PolledKeyValues::*;
// The fourteen keys of the poll, named for the messages.
const struct {
  const char* name;
  Field field;
} kKeyFields[] = {
    {"action1", &PolledKeyValues::action1}, {"action2", &PolledKeyValues::action2},
    {"action3", &PolledKeyValues::action3}, {"shift", &PolledKeyValues::shift},
    {"tab", &PolledKeyValues::tab},         {"space", &PolledKeyValues::space},
    {"f1", &PolledKeyValues::f1},           {"f5", &PolledKeyValues::f5},
    {"f9", &PolledKeyValues::f9},           {"f1_again", &PolledKeyValues::f1_again},
    {"up", &PolledKeyValues::up},           {"down", &PolledKeyValues::down},
    {"left", &PolledKeyValues::left},       {"right", &PolledKeyValues::right},
};

TEST_F(InputDevicesTest, PollKeysMapsEachKeyToItsField) {
  using K = PolledKeyValues;
  const struct {
    std::vector<int> keys;
    std::vector<Field> set;
  } rows[] = {
      {{'Q'}, {&K::action1}},          {{'A'}, {&K::action1}},
      {{'Z'}, {&K::action1}},          {{'E'}, {&K::action1}},
      {{'D'}, {&K::action1}},          {{'C'}, {&K::action1}},
      {{VK_LBUTTON}, {&K::action1}},   {{'W'}, {&K::action2}},
      {{'S'}, {&K::action2}},          {{'X'}, {&K::action2}},
      {{VK_RBUTTON}, {&K::action2}},   {{VK_CONTROL, VK_LBUTTON}, {&K::action1, &K::action3}},
      {{VK_CONTROL}, {}},              {{VK_MBUTTON}, {&K::action3}},
      {{VK_SHIFT}, {&K::shift}},       {{VK_TAB}, {&K::tab}},
      {{VK_F1}, {&K::f1, &K::f1_again}}, {{VK_F5}, {&K::f5}},
      {{VK_F9}, {&K::f9}},             {{VK_SPACE}, {&K::space}},
      {{VK_UP}, {&K::up}},             {{VK_DOWN}, {&K::down}},
      {{VK_LEFT}, {&K::left}},         {{VK_RIGHT}, {&K::right}},
      {{'R', VK_F2, VK_RETURN}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "first key " << (row.keys.empty() ? 0 : row.keys[0]));
    for (int k : row.keys) Key(k, true);
    ResetPolledKeys();
    PollKeys();
    EXPECT_EQ(PolledKeys.polled, 1);
    for (const auto& k : kKeyFields) {
      bool expected = std::find(row.set.begin(), row.set.end(), k.field) != row.set.end();
      EXPECT_EQ(PolledKeys.*k.field, expected ? 1 : 0) << k.name;
    }
    EXPECT_EQ(PolledKeys.idle, row.set.empty() ? 1 : 0);
    for (int k : row.keys) Key(k, false);
  }
}

TEST_F(InputDevicesTest, SingleKeyTests) {
  EXPECT_EQ(IsEscapeDown(), 0);
  EXPECT_EQ(IsShiftDown(), 0);
  Key(VK_ESCAPE, true);
  Key(VK_SHIFT, true);
  EXPECT_EQ(IsEscapeDown(), 1);
  EXPECT_EQ(IsShiftDown(), 1);
  EXPECT_EQ(IsActionCDown(), 0);
  Key(VK_LBUTTON, true);
  EXPECT_EQ(IsActionCDown(), 0);  // the left button needs Ctrl
  EXPECT_EQ(IsActionADown(), 1);
  EXPECT_EQ(IsActionBDown(), 0);
}

TEST_F(InputDevicesTest, PollKeysReadsOncePerFrame) {
  Key(VK_SPACE, true);
  PollKeys();
  EXPECT_EQ(PolledKeys.space, 1);
  EXPECT_EQ(PolledKeys.idle, 0);
  Key(VK_SPACE, false);
  Key(VK_UP, true);
  PollKeys();  // the same frame: not read again
  EXPECT_EQ(PolledKeys.space, 1);
  EXPECT_EQ(PolledKeys.up, 0);
  ResetPolledKeys();
  EXPECT_EQ(PolledKeys.polled, 0);
  EXPECT_EQ(PolledKeys.space, 0);
  EXPECT_EQ(PolledKeys.idle, 0);  // the idle flag stays until the next read
  PollKeys();
  EXPECT_EQ(PolledKeys.space, 0);
  EXPECT_EQ(PolledKeys.up, 1);
  Key(VK_UP, false);
  ResetPolledKeys();
  PollKeys();
  EXPECT_EQ(PolledKeys.idle, 1);
  ResetPolledKeys();
  EXPECT_EQ(PolledKeys.idle, 1);
}

// The keys still read as held while another window of the program has the focus; the poll
// counts none of them then.
TEST_F(InputDevicesTest, AnotherWindowFocusedReadsNoKey) {
  HWND other = MakeWindow("InputDevicesOther", 0, 0);
  HostInputFocus(other);
  ASSERT_EQ(GetFocus(), other);
  Key('Q', true);
  Key(VK_SPACE, true);
  ASSERT_EQ(IsActionADown(), 1);
  PollKeys();
  EXPECT_EQ(PolledKeys.polled, 1);
  for (const auto& k : kKeyFields) EXPECT_EQ(PolledKeys.*k.field, 0) << k.name;
  EXPECT_EQ(PolledKeys.idle, 0);
  HostInputFocus(window_);
  ResetPolledKeys();
  PollKeys();
  EXPECT_EQ(PolledKeys.action1, 1);
  EXPECT_EQ(PolledKeys.space, 1);
}

TEST_F(InputDevicesTest, CursorRelativeToTheClientArea) {
  RECT rect;
  ASSERT_TRUE(GetWindowScreenRect(&rect));
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(rect.top, 50);
  EXPECT_EQ(rect.right, 740);
  EXPECT_EQ(rect.bottom, 530);
  HostInputPointer(300, 200);
  POINT p;
  GetCursorClientPos(&p);
  EXPECT_EQ(p.x, 200);
  EXPECT_EQ(p.y, 150);
  PollKeys();
  EXPECT_EQ(PolledKeys.cursor_x, 200);
  EXPECT_EQ(PolledKeys.cursor_y, 150);
  HostInputPointer(90, 40);  // left of and above the window
  ResetPolledKeys();
  EXPECT_EQ(PolledKeys.cursor_x, 200);  // kept until the next poll
  PollKeys();
  EXPECT_EQ(PolledKeys.cursor_x, -10);
  EXPECT_EQ(PolledKeys.cursor_y, -10);
  HostInputPointer(300, 200);
  EXPECT_TRUE(SetCursorClientPos(10, 20));
  EXPECT_EQ(HostPointer().x, 110);
  EXPECT_EQ(HostPointer().y, 70);
  POINT target = {600, 470};
  EXPECT_TRUE(SetCursorClientPoint(&target));
  EXPECT_EQ(HostPointer().x, 700);
  EXPECT_EQ(HostPointer().y, 520);
}

}  // namespace
