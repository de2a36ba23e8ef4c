// The picture reader of D3DXCreateTextureFromFile over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "d3dx/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImageArgb image;
  if (DecodeImageFile(data, size, &image)) {
    // A decoded picture has exactly its pixels.
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height) __builtin_trap();
  }
  return 0;
}
