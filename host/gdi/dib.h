// Device-independent bitmaps as StretchDIBits and SetDIBits accept them: the header checks, and
// reading a DIB's pixels as 0xAARRGGBB. A header is accepted only when every size it implies
// fits (computed in 64 bits), so that reading the pixels it describes stays inside them.
#pragma once

#include <host/gdi.h>

#include <cstddef>
#include <cstdint>

struct DibLayout {
  int width = 0;
  int height = 0;  // rows, always positive
  bool bottom_up = true;
  int bits = 0;  // 1, 4, 8, 16, 24 or 32
  uint32_t compression = BI_RGB;
  uint64_t stride = 0;  // bytes a row, a multiple of 4
  uint64_t image_bytes = 0;
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue of 16- and 32-bit pixels
  int colours = 0;                // colour-table entries of 1-, 4- and 8-bit pixels
  const RGBQUAD* palette = nullptr;
  // 1-, 4- and 8-bit pixels: the colour of every index as 0xFF000000 | RGB, made once from the
  // colour table; an index past the table is black.
  uint32_t index_colours[256] = {};
};

// Accepts BI_RGB at 1, 4, 8, 16, 24, 32 bits and BI_BITFIELDS at 16 and 32 (contiguous,
// non-zero, non-overlapping masks), one plane, biSize 40 or more, width 1 to 32767, height 1 to
// 32767 either way up. info_bytes is how many bytes info may be read (the header, the masks
// and the colour table must fit); SIZE_MAX when the caller vouches for it.
bool ReadDibLayout(const BITMAPINFO* info, size_t info_bytes, DibLayout* out);

// Converts count pixels of DIB row `row` (0 = the row stored first) from column x into
// 0xFF000000 | RGB. The row's bytes start at row_bytes.
void ReadDibRow(const DibLayout& dib, const uint8_t* row_bytes, int x, int count, uint32_t* out);
