// Containers come from pack indexes and model files on disk: any bytes must decode within the
// given capacity and the container, exactly as the plain ring decoder decodes them, and any input
// must survive a padded round trip.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/io/lzss.h"
#include "tests/support/lzss_ring_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  // The first two bytes choose the output capacity; the rest is the container, in a buffer of
  // its exact size so that any read past it is caught.
  const int32_t capacity = data[0] | data[1] << 8;
  std::vector<uint8_t> container(data + 2, data + size);
  std::vector<uint8_t> out(capacity);
  int32_t n = DecompressLzssBounded(container.data(), static_cast<int32_t>(container.size()),
                                    out.data(), capacity);
  if (n < 0 || n > capacity) __builtin_trap();
  // The container is descrambled now: the model decodes the same payload.
  const std::vector<uint8_t> expected =
      RingDecodeModel(container.data(), container.size(), static_cast<size_t>(capacity));
  if (expected.size() != static_cast<size_t>(n) ||
      (n > 0 && std::memcmp(expected.data(), out.data(), n) != 0)) {
    __builtin_trap();
  }

  std::vector<uint8_t> padded(data, data + size);
  padded.insert(padded.end(), 19, 0);
  std::vector<uint8_t> packed(LzssWorstCaseSize(static_cast<int32_t>(padded.size())));
  int32_t length = CompressLzss(padded.data(), static_cast<int32_t>(padded.size()), packed.data(),
                                static_cast<int32_t>(packed.size()));
  if (length < 4) __builtin_trap();
  packed.resize(length);
  std::vector<uint8_t> back(padded.size());
  n = DecompressLzss(packed.data(), length, back.data());
  if (n < static_cast<int32_t>(size) || std::memcmp(back.data(), data, size) != 0) __builtin_trap();
  return 0;
}
