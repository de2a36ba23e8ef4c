// The input bindings over the host's key state and the game's mouse state: edge states over
// frames, the fallback to binding 0, and counted releases within half a second.
#include "game/bindings.h"

#include <gtest/gtest.h>
#include <host/win32.h>

#include "e2e/programs.h"
#include "input/input.h"

namespace {

// SetUp clears the host's key state and the game mouse, then builds six bindings: first device 1
// with code 0, which the mouse-button tests reach as binding 0, then device 0 for space and the
// four arrows; the window is made once and only refocused for each test.
struct Fixture : ::testing::Test {
  InputBindings list = {nullptr, nullptr, 0};
  void SetUp() override {
    HostInputReset();
    static HWND window = MakeTestWindow("bindings-test");
    HostInputFocus(window);
    GameMouse = {};
    AddBinding(&list, 1, 0);
    for (int code : {VK_SPACE, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT}) AddBinding(&list, 0, code);
  }
  void TearDown() override { FreeBindings(&list); }
};

// Each row sets the space key's level for one frame before UpdateBindings, so one press gives
// Pressed, then Held for as long as it stays down, Released on the first frame up, then Up; the
// last argument 0 asks for no release count.
TEST_F(Fixture, AKeyHeldOverFramesIsPressedOnceHeldThenReleasedOnce) {
  ASSERT_EQ(list.count, 6);
  const struct {
    bool down;
    uint8_t state;
  } frames[] = {{false, BindingUp},  {true, BindingPressed},   {true, BindingHeld},
                {true, BindingHeld}, {false, BindingReleased}, {false, BindingUp}};
  for (const auto& f : frames) {
    HostInputKey(VK_SPACE, 0, f.down);
    UpdateBindings(&list);
    EXPECT_TRUE(IsBindingState(&list, VK_SPACE, f.state, 0));
    EXPECT_TRUE(IsBindingState(&list, VK_UP, BindingUp, 1)) << "other keys stay up";
  }
}

// Binding 0 follows GameMouse.left rather than the host keys, and a code found in no binding is
// answered by binding 0's state.
TEST_F(Fixture, MouseButtonsComeFromTheGameMouseAndUnknownCodesAskBindingZero) {
  GameMouse.left = 1;
  UpdateBindings(&list);
  EXPECT_TRUE(IsBindingState(&list, 0, BindingPressed, 0));
  EXPECT_TRUE(IsBindingState(&list, 12345, BindingPressed, 0)) << "no such code: binding 0";
  GameMouse.left = 0;
  UpdateBindings(&list);
  EXPECT_TRUE(IsBindingState(&list, 0, BindingReleased, 0));
  // A negative count makes the query false even while binding 0 is in its Released state.
  EXPECT_FALSE(IsBindingState(&list, 0, BindingReleased, -1)) << "negative times";
}

// With a count of 2 the query is true only on the second of two releases; 300 ms between them
// counts, 600 ms lets the first release run out.
TEST_F(Fixture, TwoReleasesCountOnlyWithinHalfASecond) {
  struct Case {
    DWORD gap_ms;
    bool counted;
  };
  for (Case c : {Case{300, true}, Case{600, false}}) {
    SCOPED_TRACE(c.gap_ms);
    bool seen = false;
    for (int release = 0; release < 2; ++release) {
      GameMouse.left = 1;
      UpdateBindings(&list);
      GameMouse.left = 0;
      UpdateBindings(&list);
      seen = IsBindingState(&list, 0, BindingReleased, 2);
      if (release == 0) {
        EXPECT_FALSE(seen);
        Sleep(c.gap_ms);
      }
    }
    EXPECT_EQ(seen, c.counted);
    // The trailing update and the query, whose result is ignored, start the next case from an up
    // binding with no release counted.
    Sleep(600);  // let any count run out before the next case
    UpdateBindings(&list);
    IsBindingState(&list, 0, BindingUp, 2);
  }
}

// The right button's 5 counts as down, so its first poll from a zeroed binding is Pressed; the
// other two bindings start at level 1 and stay Held.
TEST_F(Fixture, PollingOneBindingByDeviceAndCode) {
  // The right button (mouse code 1); a mouse code above 1 and an unknown device keep their level.
  InputBinding right = {}, other = {}, unknown = {};
  InitBinding(&right, 1, 1);
  InitBinding(&other, 1, 7);
  InitBinding(&unknown, 9, VK_SPACE);
  EXPECT_EQ(right.device, 1);
  EXPECT_EQ(right.code, 1);
  other.current = unknown.current = 1;
  GameMouse.right = 5;
  HostInputKey(VK_SPACE, 0, false);
  EXPECT_EQ(PollBinding(&right), BindingPressed);
  EXPECT_EQ(PollBinding(&other), BindingHeld);
  EXPECT_EQ(PollBinding(&unknown), BindingHeld);
  GameMouse.right = 0;
  EXPECT_EQ(PollBinding(&right), BindingReleased);
  EXPECT_EQ(PollBinding(&right), BindingUp);
}

// Four releases 100 ms apart: the third reaches the count of 3 and the fourth begins a new count,
// so exactly one query is true.
TEST_F(Fixture, ThreeReleasesWithinHalfASecondCountOnceOnTheLast) {
  int trues = 0, on_release = -1;
  for (int release = 0; release < 4; ++release) {
    HostInputKey(VK_SPACE, 0, true);
    UpdateBindings(&list);
    HostInputKey(VK_SPACE, 0, false);
    UpdateBindings(&list);
    if (IsBindingState(&list, VK_SPACE, BindingReleased, 3)) ++trues, on_release = release;
    Sleep(100);
  }
  EXPECT_EQ(trues, 1);
  EXPECT_EQ(on_release, 2) << "on the third release, then the count starts again";
  Sleep(600);
  UpdateBindings(&list);
  IsBindingState(&list, VK_SPACE, BindingUp, 3);
}

}  // namespace
