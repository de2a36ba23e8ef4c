// The DIB header checks behind StretchDIBits and SetDIBits: any bytes as a BITMAPINFO, and when
// accepted, every pixel the header describes read from a block of exactly the size it implies
// (small pictures only, to keep runs fast).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gdi/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The header must be aligned as the callers' structures are.
  std::vector<uint32_t> aligned((size + 3) / 4);
  if (size) __builtin_memcpy(aligned.data(), data, size);
  DibLayout dib;
  if (!ReadDibLayout(reinterpret_cast<const BITMAPINFO*>(aligned.data()), size, &dib)) return 0;
  if (dib.image_bytes > (1u << 20)) return 0;
  std::vector<uint8_t> bits(static_cast<size_t>(dib.image_bytes), 0xA5);
  std::vector<uint32_t> row(static_cast<size_t>(dib.width));
  for (int y = 0; y < dib.height; ++y)
    ReadDibRow(dib, bits.data() + dib.stride * y, 0, dib.width, row.data());
  return 0;
}
