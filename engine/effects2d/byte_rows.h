// Plain rows that the vectoriser widens, for formats whose channels allow it: 24-bit pixels whose
// three channels are whole bytes (a row of n pixels is 3n bytes, each a channel on its own, so
// the kernels without a colour key run byte by byte), the percentage mix of 32-bit pixels with
// whole-byte channels, and that of 16-bit pixels in 16-bit arithmetic. They give the same bytes
// as the pixel loops and leave the byte after the last pixel alone; for other depths, masks or a
// colour key they do nothing and leave the row to the pixel loop.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/effects2d/percent_rows.h"
#include "engine/effects2d/pixel_math.h"
#include "engine/effects2d/saturating_rows.h"

inline bool ByteChannels24(ChannelMasks m) {
  auto whole = [](uint32_t mask) { return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u; };
  return whole(m.red) && whole(m.green) && whole(m.blue) && (m.red | m.green | m.blue) == 0xFFFFFFu;
}

// floor(s / 2) + floor(d / 2) a byte; with a colour key in 32-bit lanes, which compare whole
// pixels. At 16 bits, colour-keyed, the pixels' channels without their lowest bits (half16)
// halved and added.
template <int kBytes>
struct AverageBytes {
  uint32_t half16;
  int operator()(uint8_t* d, const uint8_t* s, int n, bool keyed, uint32_t key) const {
    if (kBytes == 2 && keyed)
      return AverageRow16(reinterpret_cast<uint16_t*>(d), reinterpret_cast<const uint16_t*>(s), n,
                          half16, key);
    if (kBytes != 3) return 0;
    if (keyed) return AverageRow24(d, s, n, true, key);
    for (int i = 0; i < 3 * n; ++i) d[i] = static_cast<uint8_t>((s[i] >> 1) + (d[i] >> 1));
    return n;
  }
};

// min(d + floor(s / 2^shift), 255) a byte; with a colour key in 32-bit lanes, which compare
// whole pixels.
template <int kBytes>
struct AddShiftedBytes {
  ChannelMasks masks;
  uint32_t shift;
  int operator()(uint8_t* d, const uint8_t* s, int n, bool keyed, uint32_t key) const {
    if (kBytes != 3 || !ByteChannels24(masks)) return 0;
    if (keyed) return AddRow24(d, s, n, {masks, shift, true, key});
    if (shift >= 8) return n;  // nothing of the source is left to add
    for (int i = AddShiftedByteRow(d, s, 3 * n, shift); i < 3 * n; ++i) {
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
    const int done = PercentBytesAvx2(d, s, n, 3, 0xFFFFFFFFu, f, g);
    const uint16_t fw = static_cast<uint16_t>(f), gw = static_cast<uint16_t>(g);
    for (int i = 3 * done; i < 3 * n; ++i)
      d[i] = static_cast<uint8_t>((s[i] * fw + d[i] * gw) >> 7);
    return n;
  }
};

// The percentage mix of 32-bit pixels whose channels are whole bytes: every byte mixed as in
// PercentBytes, then the byte outside the channels cleared, as the pixel arithmetic leaves it.
template <int kBytes>
struct PercentBytes32 {
  ChannelMasks masks;
  uint32_t f, g;
  int operator()(uint8_t* d, const uint8_t* s, int n, bool, uint32_t) const {
    const uint32_t colours = masks.red | masks.green | masks.blue;
    if (kBytes != 4 || !ByteChannels24(masks)) return 0;
    const int done = PercentBytesAvx2(d, s, n, 4, colours, f, g);
    const uint16_t fw = static_cast<uint16_t>(f), gw = static_cast<uint16_t>(g);
    for (int i = 4 * done; i < 4 * n; ++i)
      d[i] = static_cast<uint8_t>((s[i] * fw + d[i] * gw) >> 7);
    for (int i = done; i < n; ++i) {
      uint32_t v;
      std::memcpy(&v, d + 4 * i, 4);
      v &= colours;
      std::memcpy(d + 4 * i, &v, 4);
    }
    return n;
  }
};

// The percentage mix of 16-bit pixels whose channels have at most 9 bits, in 16-bit arithmetic
// (the largest sum, 511 x 128, fits), which the vectoriser keeps in 16-bit lanes.
template <int kBytes>
struct PercentPixels16 {
  ChannelMasks masks;
  uint32_t f, g;
  int operator()(uint8_t* d8, const uint8_t* s8, int n, bool, uint32_t) const {
    if (kBytes != 2) return 0;
    const uint32_t all[3] = {masks.red, masks.green, masks.blue};
    uint16_t shift[3], max[3];
    for (int c = 0; c < 3; ++c) {
      uint32_t sh = 0;
      while (sh < 16 && all[c] && !((all[c] >> sh) & 1u)) ++sh;
      if ((all[c] >> sh) > 0x1FF) return 0;
      shift[c] = static_cast<uint16_t>(sh);
      max[c] = static_cast<uint16_t>(all[c] >> sh);
    }
    const uint16_t fw = static_cast<uint16_t>(f), gw = static_cast<uint16_t>(g);
    uint16_t* d = reinterpret_cast<uint16_t*>(d8);
    const uint16_t* s = reinterpret_cast<const uint16_t*>(s8);
    const PercentLanes16 lanes = {{static_cast<uint16_t>(all[0]), static_cast<uint16_t>(all[1]),
                                   static_cast<uint16_t>(all[2])},
                                  {shift[0], shift[1], shift[2]}};
    for (int i = PercentRow16Avx2(d, s, n, lanes, f, g); i < n; ++i) {
      const uint16_t sp = s[i], dp = d[i];
      uint16_t out = 0;
      for (int c = 0; c < 3; ++c) {
        const uint16_t sc = static_cast<uint16_t>((sp >> shift[c]) & max[c]);
        const uint16_t dc = static_cast<uint16_t>((dp >> shift[c]) & max[c]);
        const uint16_t x = static_cast<uint16_t>(static_cast<uint16_t>(sc * fw + dc * gw) >> 7);
        out = static_cast<uint16_t>(out | (x << shift[c]));
      }
      d[i] = out;
    }
    return n;
  }
};
