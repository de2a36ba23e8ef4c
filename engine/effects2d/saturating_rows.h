// SSE2 rows of the saturating kernels, whose channel sums stop at the channel's maximum and
// whose differences stop at 0: the source added at 1 / 2^shift of its strength (BlendAdd,
// BlendAddHalf, BlendAddShifted) and the constant steps of BrightenRect and DarkenRect. For
// 16-bit pixels, and for 24- and 32-bit pixels whose channels are whole bytes. Each row does as
// many pixels as whole vectors hold and gives that count; the caller does the rest one by one with
// the plain arithmetic, which gives the same bytes.
#pragma once

#include <cstdint>

#include "engine/effects2d/pixel_math.h"

// The source's part: floor(channel / 2^shift) added to the destination's channel, held at the
// maximum; with keyed, source pixels equal to key (all 16 or 32 bits) leave the destination.
struct AddRowSetup {
  ChannelMasks masks;
  uint32_t shift;
  bool keyed;
  uint32_t key;
};

// Each channel moved by its step (a whole number of channel units, at most the mask), up and
// held at the maximum (brighten) or down and held at 0; white (brighten) or black (darken)
// pixels stay as they are, fourth byte and all.
struct ShadeRowSetup {
  ChannelMasks masks;
  uint32_t steps[3];
  uint32_t white;
  bool brighten;
};

// True when the kernel set in use runs the effects' AVX2 rows (read once).
bool EffectsUseAvx2();

// True when the rows can take pixels of `bytes` bytes with these masks.
bool SaturatingRowsFit(int bytes, ChannelMasks m);

int AddRow16(uint16_t* d, const uint16_t* s, int n, const AddRowSetup& setup);
int AddRow32(uint32_t* d, const uint32_t* s, int n, const AddRowSetup& setup);
int ShadeRow16(uint16_t* p, int n, const ShadeRowSetup& setup);
int ShadeRow32(uint32_t* p, int n, const ShadeRowSetup& setup);
// 24-bit pixels with whole-byte channels, four at a time in 32-bit lanes, where the kernel set in
// use has the byte shuffles (AVX2); none otherwise. The key is compared on all 24 bits.
int AddRow24(uint8_t* d, const uint8_t* s, int n, const AddRowSetup& setup);
int ShadeRow24(uint8_t* p, int n, const ShadeRowSetup& setup);
// min(d + floor(s / 2^shift), 255) for each of n bytes, shift below 8; gives the bytes done.
int AddShiftedByteRow(uint8_t* d, const uint8_t* s, int n, uint32_t shift);
// floor(s / 2) + floor(d / 2) a byte, source pixels equal to key skipped when keyed.
// And of 16-bit pixels (half: the colours without each channel's lowest bit), source pixels equal
// to key skipped, sixteen at a time with AVX2; none otherwise.
int AverageRow16(uint16_t* d, const uint16_t* s, int n, uint32_t half, uint32_t key);
int AverageRow24(uint8_t* d, const uint8_t* s, int n, bool keyed, uint32_t key);

// The rows as the kernel frames call them (RunBlendKernel, ShadeRect): when the masks do not fit
// (or at 24 bits without the shuffles) they do nothing and leave every pixel to the plain
// arithmetic.
template <int kBytes>
struct AddRows {
  ChannelMasks masks;
  uint32_t shift;
  int operator()(uint8_t* d, const uint8_t* s, int n, bool keyed, uint32_t key) const {
    if constexpr (kBytes == 3) {
      if (!SaturatingRowsFit(4, masks)) return 0;
      return AddRow24(d, s, n, {masks, shift, keyed, key});
    } else {
      if (!SaturatingRowsFit(kBytes, masks)) return 0;
      const AddRowSetup setup = {masks, shift, keyed, key};
      if constexpr (kBytes == 2)
        return AddRow16(reinterpret_cast<uint16_t*>(d), reinterpret_cast<const uint16_t*>(s), n,
                        setup);
      else
        return AddRow32(reinterpret_cast<uint32_t*>(d), reinterpret_cast<const uint32_t*>(s), n,
                        setup);
    }
  }
};

template <int kBytes>
struct ShadeRows {
  ShadeRowSetup setup;
  int operator()(uint8_t* p, int n) const {
    if constexpr (kBytes == 3) {
      if (!SaturatingRowsFit(4, setup.masks)) return 0;
      return ShadeRow24(p, n, setup);
    } else {
      if (!SaturatingRowsFit(kBytes, setup.masks)) return 0;
      if constexpr (kBytes == 2)
        return ShadeRow16(reinterpret_cast<uint16_t*>(p), n, setup);
      else
        return ShadeRow32(reinterpret_cast<uint32_t*>(p), n, setup);
    }
  }
};
