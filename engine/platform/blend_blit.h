// The translucent blit: a rectangle of one surface mixed onto another at a point by a percentage,
// in software on locked memory, at 16, 24 and 32 bits per pixel.
#pragma once

#include <host/ddraw.h>

// Flag bit 0: source pixels equal to the source's colour key are skipped.
#define BLEND_BLIT_COLORKEY 1u

// percent is the source's weight (100 copies, 0 leaves the destination). The copy is clipped to
// both surfaces. Source and destination may be one surface: each source pixel is read just
// before its destination pixel is written, rows from the top, pixels from the left. Gives the
// result of the last Unlock; nothing is drawn when a surface never locks.
HRESULT BlendBlitSurface(IDirectDrawSurface7* destination, int x, int y,
                         IDirectDrawSurface7* source, const RECT* source_rect, unsigned percent,
                         unsigned flags);
