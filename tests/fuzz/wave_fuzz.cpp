// WAVE images of any bytes: no read outside the image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that a read past it is caught.
  std::vector<uint8_t> image(data, data + size);
  WaveFormatBytes format;
  const uint8_t* samples = nullptr;
  uint32_t bytes = 0;
  if (FindWaveParts(image.data(), static_cast<uint32_t>(image.size()), &format, &samples, &bytes)) {
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < bytes; ++i) sum = static_cast<uint8_t>(sum + samples[i]);
  }
  return 0;
}
