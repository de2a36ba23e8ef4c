// The per-pixel arithmetic the effect kernels share: a pixel is a value in the display's format
// with a channel under each mask, and every result stays inside its channel.
#pragma once

#include <cstdint>

struct ChannelMasks {
  uint32_t red, green, blue;
};

// floor(s / 2) + floor(d / 2) for every channel: half clears the lowest bit of each channel,
// so that the shift moves no bit into the channel below.
inline uint32_t AverageOf(uint32_t s, uint32_t d, uint32_t half) {
  return ((s & half) >> 1) + ((d & half) >> 1);
}

// A channel's sum, held at the channel's maximum (its mask).
inline uint32_t Saturate(uint32_t sum, uint32_t mask) {
  return sum > mask ? mask : sum;
}

// min(s + d, maximum) for every channel.
inline uint32_t AddSaturated(uint32_t s, uint32_t d, ChannelMasks m) {
  return Saturate((s & m.red) + (d & m.red), m.red) |
         Saturate((s & m.green) + (d & m.green), m.green) |
         Saturate((s & m.blue) + (d & m.blue), m.blue);
}

// The source's weight of a percentage blend in 1/128 steps: percent x 128 / 100, truncated, with
// percent held to 0..100 (100 gives 128, a copy of the source).
inline uint32_t PercentWeight(int percent) {
  const int p = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  return static_cast<uint32_t>(p) * 128 / 100;
}

// The whole part of (s x f + d x g) / 128 of one channel, f + g = 128. In 32 bits for any mask up
// to 24 bits (0xFF0000 x 128 < 2^31).
inline uint32_t MixChannel(uint32_t s, uint32_t d, uint32_t mask, uint32_t f, uint32_t g) {
  return (((s & mask) * f + (d & mask) * g) >> 7) & mask;
}

inline uint32_t PercentMix(uint32_t s, uint32_t d, ChannelMasks m, uint32_t f, uint32_t g) {
  return MixChannel(s, d, m.red, f, g) | MixChannel(s, d, m.green, f, g) |
         MixChannel(s, d, m.blue, f, g);
}

// floor(channel / 2^shift) added to the destination's channel, held at the channel's maximum:
// the AND after the shift drops the bits that moved into the channel below.
inline uint32_t AddShiftedChannel(uint32_t s, uint32_t d, uint32_t mask, uint32_t shift) {
  return Saturate((((s & mask) >> shift) & mask) + (d & mask), mask);
}
