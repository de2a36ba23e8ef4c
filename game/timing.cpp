/*
 * Keeps the frame time and the screen scale factors in globals, and runs DelayTimer one-shots from
 * GetTickCount.
 */
#include "game/timing.h"

#include <host/win32.h>

float FrameDelta = 0.0f;
float ScaleX = 1.0f;
float ScaleY = 1.0f;
float ScaleWide = 0.625f;

namespace {
DWORD g_last_tick = 0;
}  // namespace

int TimerElapsed(DelayTimer* timer) {
  int32_t now = static_cast<int32_t>(GetTickCount());
  // Arming sets the deadline to now + duration, with unsigned wrap.
  if (!timer->armed) {
    timer->deadline =
        static_cast<int32_t>(static_cast<uint32_t>(now) + static_cast<uint32_t>(timer->duration));
    timer->armed = 1;
  }
  // Signed difference, so that the tick count's wrap does not fire the timer early.
  if (static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(timer->deadline)) < 0)
    return 0;
  timer->armed = 0;
  timer->deadline = 0;
  return 1;
}

void UpdateFrameTime() {
  DWORD previous = g_last_tick;
  DWORD now = GetTickCount();
  while (now == previous) now = GetTickCount();
  g_last_tick = now;
  // For example, 16 ms gives 0.016, and a 250 ms stall is capped at 0.1. The first call measures
  // from tick 0 and is capped too.
  float delta = static_cast<float>(now - previous) / 1000.0f;
  FrameDelta = delta >= 0.1f ? 0.1f : delta;
}

void SetScreenScale(float width, float height) {
  ScaleX = width / 640.0f;
  ScaleY = height / 480.0f;
  // For example, 800 x 600 gives 1.25, 1.25 and 0.78125.
  ScaleWide = width / 1024.0f;
}
