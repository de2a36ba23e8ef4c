// A video file from outside: opening it for the "AVIVideo" device, decoding frames and its sound
// must end cleanly on any bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "mci/avi_media.h"
#include "support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = TestPath("fuzz-" + std::to_string(getpid()) + ".avi");
  WriteTestFile(path, std::string(reinterpret_cast<const char*>(data), size));
  if (AviMedia* media = AviMediaOpen(path)) {
    std::vector<uint32_t> pixels;
    uint32_t frames = AviMediaFrameCount(media);
    for (uint32_t i : {0u, frames / 2, frames - 1, 0u}) AviMediaDecodeFrame(media, i, &pixels);
    AviMediaClose(media);
  }
  AviAudio audio;
  AviMediaDecodeAudio(path, &audio);
  return 0;
}
