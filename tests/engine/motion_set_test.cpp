// The motion module's start resets its state and its end is harmless without a start.
#include <gtest/gtest.h>

#include "engine/modelio/motion_set.h"

TEST(MotionModule, StartZeroesTheRootDisplacementAndEndNeedsNoStart) {
  ShutdownMotionModule();
  RootDisplacement[0] = 1, RootDisplacement[1] = 2, RootDisplacement[2] = 3;
  EXPECT_EQ(InitMotionModule(0), 1);
  for (float v : RootDisplacement) EXPECT_EQ(v, 0.0f);
  ShutdownMotionModule();
  ShutdownMotionModule();
}
