// Any bytes as the unpacked image of a version N file: packed into its container and read, so
// that the campaign reaches the chunks behind the codec.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/binary_model_fuzz_support.h"
#include "tests/support/binary_model_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartModelFuzzEngine() || size < 12 || size > kModelFuzzMaxInput) return 0;
  const std::string file = PackModelImage(std::string(reinterpret_cast<const char*>(data), size));
  ReadFuzzModel(reinterpret_cast<const uint8_t*>(file.data()), file.size(), true);
  return 0;
}
