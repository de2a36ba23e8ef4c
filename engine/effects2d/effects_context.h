// The shared state of the software 2D effects: the work surface of the effect area, the display's
// channel masks with their lowest bits and shifts, the masks prepared for halving and for
// several pixels at once, and the table of per-depth kernels (16, 24 and 32 bits) that callers
// use without testing the depth themselves. Also the pair of routines that split a 16-bit pixel
// into 8-bit blue, green and red. Built on the 2D layer (InitSurface2D runs first).
#pragma once

#include <host/ddraw.h>

#include <cstdint>

// A two-surface kernel: the width x height rectangle at (sx, sy) of source mixed into
// destination at (x, y). Flag bit 0 skips source pixels equal to the source's colour key.
using BlendKernel = HRESULT (*)(IDirectDrawSurface7* destination, int x, int y,
                                IDirectDrawSurface7* source, int sx, int sy, int width, int height,
                                unsigned flags);
// A one-surface kernel moving every channel of a rectangle by level / divisor of its range.
using ShadeKernel = void (*)(IDirectDrawSurface7* surface, int x, int y, int width, int height,
                             unsigned divisor, int level);
// BlendKernel with the source divided by 2 to the power shift (its low 5 bits).
using ShiftBlendKernel = HRESULT (*)(IDirectDrawSurface7* destination, int x, int y,
                                     IDirectDrawSurface7* source, int sx, int sy, int width,
                                     int height, unsigned shift, unsigned flags);
// The source rectangle mixed into destination at (x, y), percent the source's weight.
using PercentBlendKernel = HRESULT (*)(IDirectDrawSurface7* destination, int x, int y,
                                       IDirectDrawSurface7* source, const RECT* source_rect,
                                       int percent);

// The six operations of one display depth. Every entry clips to both surfaces and does nothing
// for a null surface.
struct EffectKernels {
  BlendKernel BlendAverageBlocks;  // whole blocks of 8 pixels a row
  BlendKernel BlendAveragePixels;  // every pixel
  ShadeKernel BrightenRect;
  ShadeKernel DarkenRect;
  ShiftBlendKernel BlendAddShifted;
  PercentBlendKernel BlendPercent;
};

// Filled by InitSurfaceEffects for the display's depth. Until then (and at a depth the effects
// do not support) every entry does nothing; those that give an HRESULT give
// DDERR_NOTINITIALIZED.
extern EffectKernels EffectKernelTable;

// The kernels of a depth (16, 24 or 32 bits per pixel); false for any other depth.
bool EffectKernelsForDepth(int bits_per_pixel, EffectKernels* out);

// Written by InitSurfaceEffects and ReleaseSurfaceEffects only; the kernels read it.
struct EffectsContextInfo {
  IDirectDrawSurface7* EffectWorkSurface;  // the effect area in system memory; null when none
  int32_t width;                           // the effect area, 640 x 480 until InitSurfaceEffects
  int32_t height;
  DWORD redMask;  // from ScreenPixelFormat
  DWORD greenMask;
  DWORD blueMask;
  DWORD colorMask;  // the three ORed: white
  DWORD redLowBit;  // the value of each mask's lowest set bit (work surface's format)
  DWORD greenLowBit;
  DWORD blueLowBit;
  int32_t redShift;  // the bit position of that lowest bit; 0 for an empty mask
  int32_t greenShift;
  int32_t blueShift;
  uint16_t halfMask16;   // 16 bits: colorMask without the lowest bit of each channel
  DWORD halfMask16x2;    // the same in both halves, for two 16-bit pixels at once
  uint64_t redMask64;    // each mask in every lane: four 16-bit lanes at 16 bits, two
  uint64_t greenMask64;  // 32-bit lanes at 24 and 32 bits
  uint64_t blueMask64;
};

extern EffectsContextInfo EffectsContext;

// Makes the work surface of width x height, reads the display's format into EffectsContext and
// fills EffectKernelTable for the display's depth. 1, or 0 when the work surface cannot be made;
// nothing changes then. A work surface made before is released.
int InitSurfaceEffects(int width, int height);
// Releases the work surface, if there is one. The kernel table stays.
void ReleaseSurfaceEffects();

// How UnpackPixel16 takes each channel to 8 bits: direction -1 shifts right, +1 left, 0 not at
// all, by amount bits.
struct PixelUnpackChannel {
  int32_t direction;
  int32_t amount;
};
struct PixelUnpackInfo {
  PixelUnpackChannel red, green, blue;
};
extern PixelUnpackInfo PixelUnpack;

// Sets PixelUnpack from the surface's format so that each channel's top bit lands on bit 7.
void SetupPixelUnpack(IDirectDrawSurface7* surface);
// out[0] blue, out[1] green, out[2] red, each 8 bits with the channel's top bit on top and its
// low bits 0 (5-bit 31 gives 248), by ScreenPixelFormat's masks.
void UnpackPixel16(uint16_t pixel, uint8_t out[3]);
