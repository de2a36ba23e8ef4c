#include "engine/anim/track_time.h"

#include "engine/base/engine_math.h"

namespace {

// The whole part of a length that can wrap, or 0 when it cannot: loop off, below 1, not a
// number, or too large for 64 bits.
int64_t WrapModulusBase(float length, int32_t loop) {
  if (!loop || !(length >= 1.0f)) return 0;
  const int64_t whole = TruncToInt64(length);
  return whole == INT64_MAX ? 0 : whole;
}

}  // namespace

float WrapTimeByLength(float t, float length, int32_t loop) {
  const int64_t whole = WrapModulusBase(length, loop);
  if (whole == 0 || !(t > length)) return t;
  return static_cast<float>(TruncToInt64(t) % whole);
}

float WrapTimeByLengthPlusOne(float t, float length, int32_t loop) {
  const int64_t whole = WrapModulusBase(length, loop);
  if (whole == 0 || !(t >= length)) return t;
  return static_cast<float>(TruncToInt64(t) % (whole + 1));
}

float WrapTimeKeepingFraction(float t, float length, int32_t loop) {
  if (WrapModulusBase(length, loop) == 0 || !(t > length)) return t;
  return t - static_cast<float>(TruncToInt64(t / length)) * length;
}
