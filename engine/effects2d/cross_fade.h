// Blocking cross-fades: a rectangle of a destination replaced by a rectangle of a source through
// a series of percentage mixes, one a step time, each shown after the vertical blank; then the
// source in full. They run on the table's BlendPercent (InitSurfaceEffects first) and handle no
// window message meanwhile.
#pragma once

#include <host/ddraw.h>

// The width x height rectangle at (sx, sy) of source replaces the one at (x, y) of destination
// in 18 frames of 10, 15, ... 95 percent, step_ms apart (0: back to back). The rectangle is
// clipped to both surfaces; nothing happens for a null surface or when the temporary surfaces
// cannot be made.
void CrossFadeRect(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source,
                   int sx, int sy, int width, int height, unsigned step_ms);
// The same in 8 frames of 20, 30, ... 90 percent.
void CrossFadeRectCoarse(IDirectDrawSurface7* destination, int x, int y,
                         IDirectDrawSurface7* source, int sx, int sy, int width, int height,
                         unsigned step_ms);
