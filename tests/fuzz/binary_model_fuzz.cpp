// Any bytes as a binary model file, read by the reader its header letter selects (F to I the
// old reader, any other the new one; N unpacked): a damaged file must be refused or read
// cleanly, and whatever was built released without touching anything outside it.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/binary_model_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartModelFuzzEngine() || size > kModelFuzzMaxInput) return 0;
  const char letter = size >= 4 ? static_cast<char>(data[3]) : 0;
  ReadFuzzModel(data, size, letter == 'N');
  return 0;
}
