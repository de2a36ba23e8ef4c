// Times of the keyed animations: the rule for times outside the tracks' range and the three wrap
// rules of looping tracks.
//
// Track times are never below 0 (key 0 sits at 0, every other key above it), but times arrive
// from motion steps that go one step below 0 and from files that store them signed, and a time
// that is not a number compares false with every key. Lookups and evaluations therefore read
// such a time as 0, and the key setters refuse it.
//
// Each wrap applies only with the loop flag set and a length of at least 1. The whole parts are
// taken in 64 bits (file key times reach 4.29e9), and a length whose whole part does not fit
// does not wrap. The modulus rules give a whole number.
#pragma once

#include <cstdint>

// t for a lookup or evaluation: below 0 or not a number reads as 0.
inline float ClampTrackTime(float t) {
  return t > 0.0f ? t : 0.0f;
}

// True for a time a key may be set at (0 or above).
inline bool IsTrackKeyTime(float t) {
  return t >= 0.0f;
}

// Frame tracks' evaluation and blend: past the length, trunc(t) modulo trunc(length).
float WrapTimeByLength(float t, float length, int32_t loop);

// Key copy-out and the material, light and particle tracks: at or past the length, trunc(t)
// modulo (trunc(length) + 1), so the length itself maps to itself.
float WrapTimeByLengthPlusOne(float t, float length, int32_t loop);

// Sprite and texture-pattern tracks: past the length, t less the whole lengths it holds (the
// fraction remains).
float WrapTimeKeepingFraction(float t, float length, int32_t loop);
