// A rectangle of a 16-bit surface copied onto a destination turned by whole degrees around the
// rectangle's centre, by the 2D layer's sine and cosine tables (InitSurface2D first).
#pragma once

#include <host/ddraw.h>

// Maps every source pixel of source_rect forward to two destination points, for (x, y) and
// (x + 0.5, y + 0.5), each turned in single precision and truncated toward zero; points inside
// clip (cut to the destination) receive the pixel, and destination pixels no point reaches keep
// their value. A positive angle turns clockwise on the screen; any angle is taken modulo 360.
// Source pixels outside the source surface are skipped; the centre stays that of source_rect.
// One surface as both is locked once and read while written. reserved_a and reserved_b are not
// read. The result of the destination's Unlock; DDERR_UNSUPPORTED at a depth other than 16
// bits, DDERR_INVALIDPARAMS for a null argument, DDERR_GENERIC when a lock fails.
HRESULT RotateRect(IDirectDrawSurface7* destination, const RECT* clip, IDirectDrawSurface7* source,
                   const RECT* source_rect, int reserved_a, int reserved_b, int degrees);
