#include "engine/effects2d/brighten_darken.h"

#include "engine/effects2d/pixel_math.h"
#include "engine/effects2d/saturating_rows.h"
#include "engine/effects2d/surface_access.h"
#include "engine/platform/surface2d.h"

namespace {

// A channel's step: range x level / divisor in unsigned arithmetic, range = mask + lowest bit
// (0x10000 for 5-6-5 red). A divisor that is not a power of two would leave bits below the
// channel's lowest, which would run into the next channel: the step keeps whole units only. A
// step past the mask moves any value to the end, so it is held there (no wrap for large levels).
uint32_t StepOf(uint32_t mask, uint32_t low_bit, unsigned divisor, int level, bool product_first) {
  const uint64_t range = uint64_t{mask} + low_bit;
  const uint64_t times = static_cast<uint32_t>(level);
  uint64_t step = product_first ? range * times / divisor : range / divisor * times;
  if (low_bit > 1) step -= step % low_bit;
  return step > mask ? mask : static_cast<uint32_t>(step);
}

struct Steps {
  ChannelMasks masks;
  uint32_t red, green, blue;
  uint32_t white;
};

Steps StepsOf(unsigned divisor, int level, bool product_first) {
  const EffectsContextInfo& c = EffectsContext;
  return {{c.redMask, c.greenMask, c.blueMask},
          StepOf(c.redMask, c.redLowBit, divisor, level, product_first),
          StepOf(c.greenMask, c.greenLowBit, divisor, level, product_first),
          StepOf(c.blueMask, c.blueLowBit, divisor, level, product_first),
          c.colorMask};
}

// Locks the surface and sets each pixel of the clipped rectangle to op(pixel).
template <int kBytes, typename Op>
void ShadeRect(IDirectDrawSurface7* surface, int x, int y, int width, int height, Op op,
               ShadeRows<kBytes> row) {
  SurfaceMemory m = DescribeSurface(surface);
  const CopyArea area =
      ClipCopyArea(x, y, x, y, width, height, m.width, m.height, m.width, m.height);
  if (area.width == 0) return;
  m.bits = static_cast<uint8_t*>(LockSurface(surface));
  if (!m.bits) return;
  ForEachPixel<kBytes>(m, area, op, row);
  surface->Unlock(nullptr);
}

inline uint32_t Raise(uint32_t v, uint32_t mask, uint32_t step) {
  return Saturate((v & mask) + step, mask);
}

// Signed, as in Saturate: channel values and steps stay below 2^31.
inline uint32_t Lower(uint32_t v, uint32_t mask, uint32_t step) {
  const int32_t c = static_cast<int32_t>(v & mask) - static_cast<int32_t>(step);
  return c < 0 ? 0 : static_cast<uint32_t>(c);
}

// Brighten (towards white, white pixels stay) or darken (towards black, black pixels stay).
template <int kBytes, bool kBrighten>
void Shade(IDirectDrawSurface7* surface, int x, int y, int width, int height, unsigned divisor,
           int level) {
  if (!surface || divisor == 0) return;
  const Steps s = StepsOf(divisor, level, kBytes == 2);
  const uint32_t stays = kBrighten ? s.white : 0;
  ShadeRect<kBytes>(
      surface, x, y, width, height,
      [=](uint32_t p) {
        const uint32_t v = p & s.white;
        if (v == stays) return p;
        if constexpr (kBrighten) {
          return Raise(v, s.masks.red, s.red) | Raise(v, s.masks.green, s.green) |
                 Raise(v, s.masks.blue, s.blue);
        } else {
          return Lower(v, s.masks.red, s.red) | Lower(v, s.masks.green, s.green) |
                 Lower(v, s.masks.blue, s.blue);
        }
      },
      ShadeRows<kBytes>{{s.masks, {s.red, s.green, s.blue}, s.white, kBrighten}});
}

}  // namespace

ShadeKernel BrightenRectKernel(int bits_per_pixel) {
  return ForDepth<ShadeKernel>(bits_per_pixel, nullptr,
                               [](auto b) { return Shade<decltype(b)::value, true>; });
}

ShadeKernel DarkenRectKernel(int bits_per_pixel) {
  return ForDepth<ShadeKernel>(bits_per_pixel, nullptr,
                               [](auto b) { return Shade<decltype(b)::value, false>; });
}
