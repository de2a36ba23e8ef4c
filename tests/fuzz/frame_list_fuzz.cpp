// KOVA_CAPTURE_FRAMES comes from outside: any text must parse or fail cleanly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FrameList list;
  if (ParseFrameList(std::string(reinterpret_cast<const char*>(data), size), &list)) {
    list.Contains(0);
    list.Contains(UINT64_MAX);
  }
  return 0;
}
