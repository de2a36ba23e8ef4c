// Mixing a source rectangle into a destination in software at 16, 24 and 32 bits per pixel: the
// average of the two, the saturating sum, and the saturating sum with the source at half
// strength. All clip the rectangle to both surfaces and do nothing for a null surface; an
// unsupported depth does nothing.
#pragma once

#include <host/ddraw.h>

#include "engine/effects2d/effects_context.h"

// Flag bit 0 of the blends: source pixels equal to the source's colour key are skipped.
#define EFFECT_COLORKEY 1u

// Each channel becomes floor(s / 2) + floor(d / 2), in whole blocks of 8 pixels a row (the last
// width mod 8 pixels stay). The key compares 16 or 24 bits, at 32 bits the low 24. Destination
// and source are locked apart, so one surface as both does nothing (DDERR_GENERIC). The result
// of the source's Unlock.
HRESULT BlendAverage(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source,
                     int sx, int sy, int width, int height, unsigned flags);
// Each channel becomes min(s + d, its maximum), in whole blocks of 8 pixels; source pixels equal
// to the colour key (the whole pixel at 32 bits) are always skipped and flags are not read.
void BlendAdd(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source, int sx,
              int sy, int width, int height, unsigned flags);
// As BlendAdd with the source at half strength: min(floor(s / 2) + d, its maximum).
void BlendAddHalf(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source,
                  int sx, int sy, int width, int height, unsigned flags);

// The table's averages of a depth (null for another): BlendAverageBlocks, in whole blocks of 8
// pixels, and BlendAveragePixels, every pixel; both by EffectsContext's masks, one lock when
// source and destination are one surface, the result of the last Unlock.
BlendKernel BlendAverageBlocksKernel(int bits_per_pixel);
BlendKernel BlendAveragePixelsKernel(int bits_per_pixel);
