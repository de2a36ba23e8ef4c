// Key times and orders come from model files: any sequence of setters, appends, deletes,
// rebuilds and lookups, at any time (negative, not a number, past 32 bits), must keep the track
// equal to the sorted list of its key times after every step.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/support/keyed_track_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  KeyedTrackDriver driver;
  // Each step is 5 bytes: the operation and how its time is chosen, then 4 bytes for the time.
  for (size_t at = 0; at + 5 <= size; at += 5) {
    const uint8_t code = data[at];
    uint32_t bits;
    std::memcpy(&bits, data + at + 1, 4);
    const auto op = static_cast<KeyedTrackDriver::Op>((code & 7) % KeyedTrackDriver::kOpCount);
    float t;
    switch (code >> 5) {
      case 0:
        std::memcpy(&t, &bits, 4);  // any float
        break;
      case 1:
        t = driver.KeyTime(bits);  // an existing key
        break;
      case 2:
        t = driver.KeyTime(static_cast<uint32_t>(driver.size() - 1)) + (bits & 0xFFFF) / 16.0f;
        break;
      case 3:
        t = static_cast<float>(static_cast<int32_t>(bits)) / 256.0f;  // signed, fractional
        break;
      default:
        t = static_cast<float>(bits % 2000);
        break;
    }
    if (!driver.Step(op, t).empty()) __builtin_trap();
  }
  if (!driver.CheckEveryLookup().empty()) __builtin_trap();
  return 0;
}
