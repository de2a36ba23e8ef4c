// Picture files of any bytes through the 2D layer's loader: a surface or null, never a read or
// write outside a buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/platform/surface2d.h"
#include "engine/surface_support.h"
#include "support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = StartDisplay2D("r5g6b5");
  if (!started) return 0;
  // The first byte picks the reader: .bmp or .tga, as the loader chooses by the extension.
  static const std::string bmp = TestPath("fuzz/picture.bmp");
  static const std::string tga = TestPath("fuzz/picture.tga");
  const std::string& path = size > 0 && (data[0] & 1) ? tga : bmp;
  WriteTestFile(path, std::string(reinterpret_cast<const char*>(data), size));
  if (IDirectDrawSurface7* surface = LoadSurface(path.c_str())) surface->Release();
  return 0;
}
