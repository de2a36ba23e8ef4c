// The game's clock: the frame time, the screen scale factors and the one-shot millisecond timer.
#pragma once

#include <cstdint>

// Seconds since the previous frame, at most 0.1 (set by UpdateFrameTime).
extern float FrameDelta;
// Screen width / 640 and height / 480 (the design size), and width / 1024.
extern float ScaleX;
extern float ScaleY;
extern float ScaleWide;

// A one-shot timer: the first call of TimerElapsed arms it, the first call at or after the
// deadline fires it once and disarms it.
struct DelayTimer {
  int32_t duration;  // ms
  int32_t deadline;  // tick count
  uint8_t armed;
};

int TimerElapsed(DelayTimer* timer);

// Measures FrameDelta: waits for the tick count to change (which also caps the frame rate at
// the tick's resolution), then takes the difference in seconds, capped at 0.1.
void UpdateFrameTime();

// The scale factors from a screen size.
void SetScreenScale(float width, float height);
