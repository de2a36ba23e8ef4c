// The texture loader's raw (.tga, .dds) reader on any bytes: flipped inside the block, or
// refused.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/render/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  std::vector<uint8_t> block(data, data + size);
  uint32_t width = 0, height = 0;
  if (FlipRawPicture(block.data(), static_cast<uint32_t>(block.size()), &width, &height)) {
    if (18 + 4ull * width * height > size) __builtin_trap();
  }
  return 0;
}
