// Blocking screen fades over the effect area (0, 0, width, height of EffectsContext): the
// primary surface's picture faded to black or white, and the work surface's picture faded in
// from white or black. Each step changes the work copy, waits for the vertical blank, shows it
// on the primary surface itself and waits out its slot of the millisecond clock; no window
// message is handled meanwhile. They need InitSurfaceEffects: without a work surface they do
// nothing.
#pragma once

#include <host/ddraw.h>

// 32 steps of 40 ms, each darkening by 1/32 of every channel's range, then both areas filled
// black. The result of the primary's fill (DDERR_NOTINITIALIZED without a work surface).
HRESULT FadeScreenToBlack();
// The same towards white: 32 steps at 16 bits, 16 at 24 and 32 bits (half the range), then both
// areas filled white.
HRESULT FadeScreenToWhite();
// 15 steps of 80 ms from near white to the work surface's picture, which both surfaces hold at
// the end.
void FadeInFromWhite();
// The same from near black.
void FadeInFromBlack();
void FadeInFromBlackAlt();  // FadeInFromBlack
