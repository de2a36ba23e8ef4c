// The input bindings over the host's key state and the game's mouse state: edge states over
// frames, the fallback to binding 0, and counted releases within half a second.
#include "game/bindings.h"

#include <gtest/gtest.h>
#include <host/win32.h>

#include "e2e/programs.h"
#include "input/input.h"

namespace {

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

TEST_F(Fixture, MouseButtonsComeFromTheGameMouseAndUnknownCodesAskBindingZero) {
  GameMouse.left = 1;
  UpdateBindings(&list);
  EXPECT_TRUE(IsBindingState(&list, 0, BindingPressed, 0));
  EXPECT_TRUE(IsBindingState(&list, 12345, BindingPressed, 0)) << "no such code: binding 0";
  GameMouse.left = 0;
  UpdateBindings(&list);
  EXPECT_TRUE(IsBindingState(&list, 0, BindingReleased, 0));
  EXPECT_FALSE(IsBindingState(&list, 0, BindingReleased, -1)) << "negative times";
}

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
    Sleep(600);  // let any count run out before the next case
    UpdateBindings(&list);
    IsBindingState(&list, 0, BindingUp, 2);
  }
}

}  // namespace
