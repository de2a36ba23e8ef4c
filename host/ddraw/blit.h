// The pixel loops behind Blt and BltFast: colour fill, copy and nearest-neighbour stretch, with
// an optional source colour key. Rectangles are checked by the caller (wholly inside, not
// empty); source and destination may be the same buffer, overlapping or not.
#pragma once

#include <host/win32.h>

#include "core/pixels.h"

// Source pixels whose value v (the format's bytes, nothing more) has low <= v <= high are
// skipped.
struct KeyRange {
  uint32_t low;
  uint32_t high;
};

void FillPixels(PixelBuffer* dest, const RECT& rect, uint32_t pixel);

// Copies source_rect of source to dest_rect of dest, both in the same format. When the sizes
// differ, dest pixel (dx, dy) of the rectangle takes source pixel
// (left + dx * source_width / dest_width, top + dy * source_height / dest_height), integer
// division, so every destination pixel has exactly one source pixel and none is read outside.
// A keyed copy that shrinks an axis by more than 3:1 looks at more taps of the pixel's footprint
// along it, one every 3 source pixels or closer, the first being that pixel, and takes the first
// tap that is not keyed: thin ink survives the shrink.
void CopyPixels(PixelBuffer* dest, const RECT& dest_rect, const PixelBuffer& source,
                const RECT& source_rect, const KeyRange* key);
