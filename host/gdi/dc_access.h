// What the windows module needs of GDI: device contexts that draw on a window's client surface
// (GetDC, BeginPaint), and what the DirectDraw module needs: contexts on surface pixels.
#pragma once

#include <host/gdi.h>

#include "core/pixels.h"

// A new DC drawing on pixels, which must outlive it. Handles are never reused.
HDC CreatePixelsDc(PixelBuffer* pixels);
// Ends a DC made by CreatePixelsDc (the objects selected into it stay alive).
void DeletePixelsDc(HDC dc);
// The pixels a DC draws on (null for an unknown handle).
PixelBuffer* DcPixels(HDC dc);
