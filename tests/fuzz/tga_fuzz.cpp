// A .tga from disk: any bytes give a 32-bit record of width x height pixels, or null.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/io/image_file.h"
#include "support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const std::string path = TestPath("drives/c/fuzz/f.tga");
  WriteTestFile(path, std::string(reinterpret_cast<const char*>(data), size));
  DibImage* image = LoadTgaFile("C:\\fuzz\\f.tga");
  if (image != nullptr) {
    const BITMAPINFOHEADER* info = image->infoHeader;
    volatile uint8_t sink = image->bits[4u * info->biWidth * info->biHeight - 1];
    (void)sink;
    FreeDibImage(image);
  }
  return 0;
}
