// The clip of a rectangle copied from one surface onto another: the part of it that lies inside
// both, so that the software pixel routines neither read nor write outside a surface.
#pragma once

#include <host/win32.h>

#include <cstdint>

// A copy's area after clipping: source origin, destination origin and the shared size. Empty
// (width or height 0) when nothing of it lies inside both surfaces.
struct CopyArea {
  int sx, sy;  // top-left source pixel
  int dx, dy;  // top-left destination pixel
  int width, height;
};

// Clips the width x height rectangle at (sx, sy) of a source_width x source_height surface,
// copied to (dx, dy) of a destination_width x destination_height one. A negative origin on
// either side moves both rectangles alike; the size then shrinks to fit both surfaces. A
// negative size is empty; the size is 64 bits wide so that right - left of any RECT fits. Source
// and destination may be one surface.
CopyArea ClipCopyArea(int sx, int sy, int dx, int dy, int64_t width, int64_t height,
                      DWORD source_width, DWORD source_height, DWORD destination_width,
                      DWORD destination_height);
