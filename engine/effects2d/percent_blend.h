// Two more ways of mixing a source rectangle into a destination, at 16, 24 and 32 bits per
// pixel: the source divided by a power of two added with saturation (a glow), and the mix of
// source and destination by a percentage in 1/128 steps, which the cross-fades run on. Both
// clip to both surfaces, do nothing for a null surface, and lock source and destination apart,
// so one surface as both does nothing (DDERR_GENERIC).
#pragma once

#include <host/ddraw.h>

#include "engine/effects2d/effects_context.h"

// The table's BlendAddShifted and BlendPercent of a depth (null for another).
// BlendAddShifted: each channel becomes min(d + floor(s / 2^(shift & 31)), its maximum); flag
// bit 0 skips source pixels equal to the colour key (the whole pixel at 32 bits); the result of
// the source's Unlock. BlendPercent: each channel becomes the whole part of (s f + d (128 - f))
// / 128 with f = percent x 128 / 100, percent held to 0..100; the result of the destination's
// Unlock.
ShiftBlendKernel BlendAddShiftedKernel(int bits_per_pixel);
PercentBlendKernel BlendPercentKernel(int bits_per_pixel);

// BlendPercent with SIMD (several pixels an instruction where the processor has SSE2), giving
// the same bytes on every input; picks its depth from the display. Not in the table. Like the
// table's entry it does nothing (DDERR_NOTINITIALIZED) before InitSurfaceEffects.
HRESULT BlendPercentMmx(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source,
                        const RECT* source_rect, int percent);
