// The picture files D3DXCreateTextureFromFile reads: Windows bitmaps (1, 4, 8, 16, 24 and 32
// bits, uncompressed or with bit fields, bottom-up or top-down) and uncompressed true-colour
// TGA files (24 and 32 bits, either origin). Every size, offset and count is checked against
// the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ImageArgb {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // A8R8G8B8, top row first; alpha 255 where the file has none
};

// The largest side accepted; bigger files are refused rather than allocated.
constexpr int kMaxImageSide = 16384;

// False (out untouched) for anything but a whole, valid picture of a supported kind.
bool DecodeImageFile(const uint8_t* data, size_t size, ImageArgb* out);
