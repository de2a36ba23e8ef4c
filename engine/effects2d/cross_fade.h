// Blocking cross-fades: a rectangle of a destination replaced by a rectangle of a source through
// a series of percentage mixes, one a step time, each shown after the vertical blank; then the
// source in full. They mix by the table's BlendPercent (InitSurfaceEffects first; CrossFadeMix
// below) and handle no window message meanwhile.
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

// One frame's mix of the cross-fades: mix's rectangle at (0, 0) becomes old_content's rectangle
// at (0, 0) with the source rectangle mixed in at percent by the table's BlendPercent, the bytes
// of a copy of old_content followed by that kernel. At 16 bits, while the table holds the plain
// kernel and the kernel set has AVX2, one pass reads both and writes mix without the copy.
// Nothing for a null surface.
void CrossFadeMix(IDirectDrawSurface7* mix, IDirectDrawSurface7* old_content,
                  IDirectDrawSurface7* source, const RECT& source_rect, int percent);
