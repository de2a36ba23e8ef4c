/*
 * Runs the software blends at the depth that ForDepth picks, from ScreenPixelFormat or from a
 * given bit count. Each blend hands RunBlendKernel a per-pixel operation together with a row
 * routine from byte_rows.h, which may handle whole rows first. The averages drop each channel's
 * lowest bit before halving, so that no bit shifts into the next channel. The sums clamp each
 * channel to the screen's masks. The lock rule decides whether one surface can serve as both
 * source and destination.
 */
#include "engine/effects2d/blend_kernels.h"

#include "engine/effects2d/byte_rows.h"
#include "engine/effects2d/pixel_math.h"
#include "engine/effects2d/saturating_rows.h"
#include "engine/effects2d/surface_access.h"
#include "engine/platform/surface2d.h"

namespace {

// kSeparateLocks locks the two surfaces apart, so one surface as both fails; kSharedLock takes a
// single lock when they are the same surface.
constexpr LockRule kSeparateLocks = {false, false, false};
constexpr LockRule kSharedLock = {false, true, false};

// The per-byte half mask of 24 and 32 bits: the colour bytes without their lowest bits; at 32
// bits it also clears the fourth byte of every written pixel.
constexpr uint32_t kByteHalfMask = 0xFEFEFEu;

template <int kBytes>
HRESULT Average(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source, int sx,
                int sy, int width, int height, unsigned flags, LockRule rule, bool blocks,
                uint32_t half_mask16) {
  // At 16 bits the channel layout varies, so the caller supplies the mask. At 24 and 32 bits it is
  // fixed: channel bytes 0x61 and 0x31 give 0x30 + 0x18 = 0x48.
  const uint32_t half = kBytes == 2 ? half_mask16 : kByteHalfMask;
  return RunBlendKernel<kBytes>(
      destination, x, y, source, sx, sy, width, height, rule, blocks,
      (flags & EFFECT_COLORKEY) != 0, false,
      [=](uint32_t s, uint32_t d) { return AverageOf(s, d, half); }, AverageBytes<kBytes>{half});
}

template <int kBytes>
HRESULT AverageBlocks(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source,
                      int sx, int sy, int width, int height, unsigned flags) {
  // The table's kernels take their mask from EffectsContext and share a lock; this one works in
  // blocks of 8 pixels.
  return Average<kBytes>(destination, x, y, source, sx, sy, width, height, flags, kSharedLock, true,
                         EffectsContext.halfMask16);
}

template <int kBytes>
HRESULT AveragePixels(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source,
                      int sx, int sy, int width, int height, unsigned flags) {
  // The same as AverageBlocks, but it reaches every pixel rather than whole blocks only.
  return Average<kBytes>(destination, x, y, source, sx, sy, width, height, flags, kSharedLock,
                         false, EffectsContext.halfMask16);
}

// The display's masks as ScreenPixelFormat has them.
ChannelMasks ScreenMasks() {
  return {ScreenPixelFormat.redMask, ScreenPixelFormat.greenMask, ScreenPixelFormat.blueMask};
}

template <int kBytes>
void Add(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source, int sx,
         int sy, int width, int height) {
  const ChannelMasks m = ScreenMasks();
  // The colour key is always on here, so flags has no effect on BlendAdd.
  RunBlendKernel<kBytes>(
      destination, x, y, source, sx, sy, width, height, kSeparateLocks, true, true, true,
      [m](uint32_t s, uint32_t d) { return AddSaturated(s, d, m); }, AddRows<kBytes>{m, 0});
}

template <int kBytes>
void AddHalf(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source, int sx,
             int sy, int width, int height) {
  const ChannelMasks m = ScreenMasks();
  // The source's channels without their lowest bits, halved: each stays inside its channel.
  const ChannelMasks halves = {(m.red - ScreenPixelFormat.redLowBit),
                               (m.green - ScreenPixelFormat.greenLowBit),
                               (m.blue - ScreenPixelFormat.blueLowBit)};
  RunBlendKernel<kBytes>(
      destination, x, y, source, sx, sy, width, height, kSeparateLocks, true, true, true,
      [m, halves](uint32_t s, uint32_t d) {
        // At 5-6-5 red, with mask 0xF800 and halves 0xF000, a source of 0xF800 adds 0x7800; on a
        // destination of 0xC000 the sum is 0x13800, which is held at 0xF800.
        return Saturate(((s & halves.red) >> 1) + (d & m.red), m.red) |
               Saturate(((s & halves.green) >> 1) + (d & m.green), m.green) |
               Saturate(((s & halves.blue) >> 1) + (d & m.blue), m.blue);
      },
      AddRows<kBytes>{m, 1});
}

// The 16-bit half mask from ScreenPixelFormat: white without each channel's lowest bit.
uint32_t ScreenHalfMask16() {
  // At 5-6-5 this gives 0xFFFF - 0x800 - 0x20 - 0x1 = 0xF7DE.
  return (ScreenPixelFormat.colorMask - ScreenPixelFormat.redLowBit -
          ScreenPixelFormat.greenLowBit - ScreenPixelFormat.blueLowBit) &
         0xFFFFu;
}

}  // namespace

HRESULT BlendAverage(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source,
                     int sx, int sy, int width, int height, unsigned flags) {
  // This is computed for every depth, but only 16 bits uses it.
  const uint32_t half16 = ScreenHalfMask16();
  // A depth other than 16, 24 or 32 returns DDERR_UNSUPPORTED without touching either surface.
  return ForDepth<HRESULT>(ScreenPixelFormat.bitsPerPixel, DDERR_UNSUPPORTED, [&](auto b) {
    return Average<decltype(b)::value>(destination, x, y, source, sx, sy, width, height, flags,
                                       kSeparateLocks, true, half16);
  });
}

void BlendAdd(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source, int sx,
              int sy, int width, int height, unsigned) {
  // The zero only gives ForDepth a value; the blend's own result is dropped.
  ForDepth(ScreenPixelFormat.bitsPerPixel, 0, [&](auto b) {
    Add<decltype(b)::value>(destination, x, y, source, sx, sy, width, height);
    return 0;
  });
}

void BlendAddHalf(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source,
                  int sx, int sy, int width, int height, unsigned) {
  ForDepth(ScreenPixelFormat.bitsPerPixel, 0, [&](auto b) {
    AddHalf<decltype(b)::value>(destination, x, y, source, sx, sy, width, height);
    return 0;
  });
}

BlendKernel BlendAverageBlocksKernel(int bits_per_pixel) {
  // Returns a pointer to the instance for the depth's byte count, or null for any other depth.
  return ForDepth<BlendKernel>(bits_per_pixel, nullptr,
                               [](auto b) { return AverageBlocks<decltype(b)::value>; });
}

BlendKernel BlendAveragePixelsKernel(int bits_per_pixel) {
  return ForDepth<BlendKernel>(bits_per_pixel, nullptr,
                               [](auto b) { return AveragePixels<decltype(b)::value>; });
}
