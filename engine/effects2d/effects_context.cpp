/*
 * Holds the shared state of the 2D effects and fills it. EffectKernelTable starts with entries
 * that do nothing. InitSurfaceEffects makes the work surface, reads the channel masks into
 * EffectsContext, derives lowest bits, shifts and lane masks from them, and fills the table
 * through EffectKernelsForDepth. ReleaseSurfaceEffects drops only the work surface.
 * SetupPixelUnpack sets PixelUnpack, which UnpackPixel16 reads, so it must run first.
 */
#include "engine/effects2d/effects_context.h"

#include <cstring>

#include "engine/effects2d/blend_kernels.h"
#include "engine/effects2d/brighten_darken.h"
#include "engine/effects2d/percent_blend.h"
#include "engine/platform/surface2d.h"

namespace {

// The entries of a table no depth has filled: nothing happens.
HRESULT NoBlend(IDirectDrawSurface7*, int, int, IDirectDrawSurface7*, int, int, int, int,
                unsigned) {
  return DDERR_NOTINITIALIZED;
}
void NoShade(IDirectDrawSurface7*, int, int, int, int, unsigned, int) {}
HRESULT NoShiftBlend(IDirectDrawSurface7*, int, int, IDirectDrawSurface7*, int, int, int, int,
                     unsigned, unsigned) {
  return DDERR_NOTINITIALIZED;
}
HRESULT NoPercentBlend(IDirectDrawSurface7*, int, int, IDirectDrawSurface7*, const RECT*, int) {
  return DDERR_NOTINITIALIZED;
}

// Scans upwards from bit 0: 0xF800 gives 0x0800; for an empty mask the bit shifts out to 0 and
// ends the loop, giving 0.
DWORD LowestBitOf(DWORD mask) {
  for (DWORD bit = 1; bit != 0; bit <<= 1)
    if (mask & bit) return bit;
  return 0;
}

// How many times the lowest bit halves before it is 1: its position (0 for none).
int32_t ShiftOf(DWORD low_bit) {
  int32_t shift = 0;
  while (low_bit > 1) {
    low_bit >>= 1;
    ++shift;
  }
  return shift;
}

// A mask in every lane: four 16-bit lanes, or two 32-bit lanes.
uint64_t Lanes16(DWORD mask) {
  // Multiplying by a 1 in each lane copies the mask into every lane: 0x07E0 gives
  // 0x07E007E007E007E0. Bits above 15 are dropped first so the lanes do not overlap.
  return uint64_t{mask & 0xFFFFu} * 0x0001000100010001ull;
}
uint64_t Lanes32(DWORD mask) {
  return uint64_t{mask} * 0x0000000100000001ull;
}

// The position + 1 of the highest of bits 15..0 set in mask; 0 for none.
int32_t TopOf16(DWORD mask) {
  for (int32_t bit = 15; bit >= 0; --bit)
    if (mask & (1u << bit)) return bit + 1;
  return 0;
}

PixelUnpackChannel UnpackOf(DWORD mask) {
  const int32_t top = TopOf16(mask);
  // With 5-6-5 masks, red 0xF800 has top 16 and shifts right by 8 (0xF8); green 0x07E0 has top 11
  // and shifts right by 3 (0xFC); blue 0x001F has top 5 and shifts left by 3 (0xF8).
  if (top >= 9) return {-1, top - 8};
  if (top == 8) return {0, 0};
  return {1, 8 - top};
}

uint8_t UnpackChannel(uint16_t pixel, DWORD mask, PixelUnpackChannel c) {
  const uint16_t v = static_cast<uint16_t>(pixel & mask);
  if (c.direction < 0) return static_cast<uint8_t>(v >> c.amount);
  // The shift is done at 16 bits and only its low byte is kept, so any bit moved past bit 7 is
  // lost.
  if (c.direction > 0) return static_cast<uint8_t>(static_cast<uint16_t>(v << c.amount));
  return static_cast<uint8_t>(v);
}

}  // namespace

EffectKernels EffectKernelTable = {NoBlend, NoBlend,      NoShade,
                                   NoShade, NoShiftBlend, NoPercentBlend};

EffectsContextInfo EffectsContext = {nullptr, 640, 480, 0, 0, 0, 0, 0, 0,
                                     0,       0,   0,   0, 0, 0, 0, 0, 0};

PixelUnpackInfo PixelUnpack = {};

bool EffectKernelsForDepth(int bits_per_pixel, EffectKernels* out) {
  if (bits_per_pixel != 16 && bits_per_pixel != 24 && bits_per_pixel != 32) return false;
  *out = {BlendAverageBlocksKernel(bits_per_pixel), BlendAveragePixelsKernel(bits_per_pixel),
          BrightenRectKernel(bits_per_pixel),       DarkenRectKernel(bits_per_pixel),
          BlendAddShiftedKernel(bits_per_pixel),    BlendPercentKernel(bits_per_pixel)};
  return true;
}

int InitSurfaceEffects(int width, int height) {
  IDirectDrawSurface7* work = CreateSystemSurface(width, height);
  if (!work) return 0;
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_PITCH | DDSD_PIXELFORMAT;
  // The lowest bits below come from this description of the work surface, while the masks
  // themselves come from ScreenPixelFormat.
  work->GetSurfaceDesc(&desc);

  EffectsContextInfo& c = EffectsContext;
  // An earlier work surface is released only after the new one exists, so a failed call leaves the
  // old one in place.
  if (c.EffectWorkSurface) c.EffectWorkSurface->Release();
  c.EffectWorkSurface = work;
  c.width = width;
  c.height = height;
  c.redLowBit = LowestBitOf(desc.ddpfPixelFormat.dwRBitMask);
  c.greenLowBit = LowestBitOf(desc.ddpfPixelFormat.dwGBitMask);
  c.blueLowBit = LowestBitOf(desc.ddpfPixelFormat.dwBBitMask);
  c.redShift = ShiftOf(c.redLowBit);
  c.greenShift = ShiftOf(c.greenLowBit);
  c.blueShift = ShiftOf(c.blueLowBit);
  c.redMask = ScreenPixelFormat.redMask;
  c.greenMask = ScreenPixelFormat.greenMask;
  c.blueMask = ScreenPixelFormat.blueMask;
  c.colorMask = c.redMask | c.greenMask | c.blueMask;

  const int bits = ScreenPixelFormat.bitsPerPixel;
  if (bits == 16) {
    // With 5-6-5 masks, 0xFFFF − 0x0800 − 0x0020 − 0x0001 = 0xF7DE. A pixel ANDed with it and
    // shifted right by one has each channel halved, with no bit crossing into the channel below.
    c.halfMask16 = static_cast<uint16_t>(c.colorMask - c.redLowBit - c.greenLowBit - c.blueLowBit);
    c.halfMask16x2 = DWORD{c.halfMask16} * 0x00010001u;
    c.redMask64 = Lanes16(c.redMask);
    c.greenMask64 = Lanes16(c.greenMask);
    c.blueMask64 = Lanes16(c.blueMask);
  } else if (bits == 24 || bits == 32) {
    c.redMask64 = Lanes32(c.redMask);
    c.greenMask64 = Lanes32(c.greenMask);
    c.blueMask64 = Lanes32(c.blueMask);
  }
  // At any other depth the table keeps what it held, and the call still gives 1.
  EffectKernelsForDepth(bits, &EffectKernelTable);
  return 1;
}

void ReleaseSurfaceEffects() {
  // Clearing the pointer keeps a later InitSurfaceEffects or release from releasing the surface
  // twice.
  if (EffectsContext.EffectWorkSurface) EffectsContext.EffectWorkSurface->Release();
  EffectsContext.EffectWorkSurface = nullptr;
}

void SetupPixelUnpack(IDirectDrawSurface7* surface) {
  if (!surface) return;
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_PIXELFORMAT;
  if (FAILED(surface->GetSurfaceDesc(&desc))) return;
  PixelUnpack.red = UnpackOf(desc.ddpfPixelFormat.dwRBitMask);
  PixelUnpack.green = UnpackOf(desc.ddpfPixelFormat.dwGBitMask);
  PixelUnpack.blue = UnpackOf(desc.ddpfPixelFormat.dwBBitMask);
}

void UnpackPixel16(uint16_t pixel, uint8_t out[3]) {
  out[0] = UnpackChannel(pixel, ScreenPixelFormat.blueMask, PixelUnpack.blue);
  out[1] = UnpackChannel(pixel, ScreenPixelFormat.greenMask, PixelUnpack.green);
  out[2] = UnpackChannel(pixel, ScreenPixelFormat.redMask, PixelUnpack.red);
}
