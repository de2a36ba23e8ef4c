#include "engine/modelio/motion_set.h"

float RootDisplacement[3] = {0, 0, 0};

int32_t InitMotionModule(int32_t) {
  RootDisplacement[0] = RootDisplacement[1] = RootDisplacement[2] = 0;
  return 1;
}

void ShutdownMotionModule() {}
