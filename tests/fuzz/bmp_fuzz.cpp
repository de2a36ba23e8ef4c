// A .bmp from disk or memory: any bytes give a record whose bits hold whole rows, or null.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/io/image_file.h"
#include "support/test_support.h"

namespace {

void Touch(DibImage* image) {
  if (image == nullptr) return;
  const BITMAPINFOHEADER* info = image->infoHeader;
  const uint32_t row = ((info->biWidth * info->biBitCount + 31) / 32) * 4;
  volatile uint8_t sink = image->bits[static_cast<size_t>(row) * info->biHeight - 1];
  (void)sink;
  if (image->palette) sink = image->palette->palPalEntry[image->palette->palNumEntries - 1].peRed;
  FreeDibImage(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Touch(LoadDibImageFromMemory(data, static_cast<uint32_t>(size)));
  static const std::string path = TestPath("drives/c/fuzz/f.bmp");
  WriteTestFile(path, std::string(reinterpret_cast<const char*>(data), size));
  Touch(LoadDibImage("C:\\fuzz\\f.bmp"));
  return 0;
}
