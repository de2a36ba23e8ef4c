// The texture loader's own .bmp reader, on any file: a record whose aligned rows lie inside its
// block, or null; and the surface made from it through GDI's StretchDIBits, or null.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/render/texture.h"
#include "engine/surface_support.h"
#include "support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = StartDisplay2D("x8r8g8b8");
  if (!started || size > (1u << 20)) return 0;
  static const std::string path = TestPath("drives/c/fuzz/t.bmp");
  WriteTestFile(path, std::string(reinterpret_cast<const char*>(data), size));
  DibImage* image = ReadBmpFile("C:\\fuzz\\t.bmp");
  if (image != nullptr) {
    const BITMAPINFOHEADER* info = image->infoHeader;
    const uint32_t row = ((info->biWidth * info->biBitCount + 31) / 32) * 4;
    volatile uint8_t sink = image->bits[static_cast<size_t>(row) * info->biHeight - 1];
    (void)sink;
    FreeBmpFile(image);
  }
  if (IDirectDrawSurface7* surface = CreateSurfaceFromBmp("C:\\fuzz\\t.bmp")) surface->Release();
  return 0;
}
