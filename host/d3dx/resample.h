// The box filter with which D3DX loads a picture into a texture of another size: each texel
// takes the mean of the source area it covers, weighted by overlap, each channel rounded to the
// nearest 8-bit value (halves up), then truncated to the texture's bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/pixels.h"

struct ResampleSource {
  const uint8_t* base = nullptr;  // pixel (0, 0)
  size_t pitch = 0;               // bytes from one row to the next
  PixelFormat format = PixelFormat::kA8R8G8B8;
  int width = 0, height = 0;
};

// Writes the whole source into the rectangle of dest at (x, y) of width x height texels; the
// caller has checked that the rectangle lies inside dest and that no size is 0.
void ResampleBox(const ResampleSource& src, PixelBuffer* dest, int x, int y, int width, int height);
