// Rows of 24-bit pixels whose three channels are whole bytes: a row of n pixels is 3n bytes,
// each a channel on its own, so the per-channel kernels without a colour key run byte by byte
// in loops that the vectoriser widens. They give the same bytes as the pixel loops and leave
// the byte after the last pixel alone. For other depths, masks or a colour key they do nothing.
#pragma once

#include <cstdint>

#include "engine/effects2d/pixel_math.h"

inline bool ByteChannels24(ChannelMasks m) {
  auto whole = [](uint32_t mask) { return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u; };
  return whole(m.red) && whole(m.green) && whole(m.blue) && (m.red | m.green | m.blue) == 0xFFFFFFu;
}

// floor(s / 2) + floor(d / 2) a byte.
template <int kBytes>
struct AverageBytes {
  int operator()(uint8_t* d, const uint8_t* s, int n, bool keyed, uint32_t) const {
    if (kBytes != 3 || keyed) return 0;
    for (int i = 0; i < 3 * n; ++i) d[i] = static_cast<uint8_t>((s[i] >> 1) + (d[i] >> 1));
    return n;
  }
};

// min(d + floor(s / 2^shift), 255) a byte.
template <int kBytes>
struct AddShiftedBytes {
  ChannelMasks masks;
  uint32_t shift;
  int operator()(uint8_t* d, const uint8_t* s, int n, bool keyed, uint32_t) const {
    if (kBytes != 3 || keyed || !ByteChannels24(masks)) return 0;
    if (shift >= 8) return n;  // nothing of the source is left to add
    for (int i = 0; i < 3 * n; ++i) {
      const unsigned v = d[i] + (s[i] >> shift);
      d[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
    return n;
  }
};

// (s f + d g) / 128 a byte, f + g = 128.
template <int kBytes>
struct PercentBytes {
  ChannelMasks masks;
  uint32_t f, g;
  int operator()(uint8_t* d, const uint8_t* s, int n, bool, uint32_t) const {
    if (kBytes != 3 || !ByteChannels24(masks)) return 0;
    const uint16_t fw = static_cast<uint16_t>(f), gw = static_cast<uint16_t>(g);
    for (int i = 0; i < 3 * n; ++i) d[i] = static_cast<uint8_t>((s[i] * fw + d[i] * gw) >> 7);
    return n;
  }
};
