// An inline-index pack from disk: any bytes give an entry inside the file or null and 0, with
// nothing left open or allocated.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/memory.h"
#include "engine/io/inline_pack.h"
#include "support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  static const std::string path = TestPath("drives/c/fuzz/n.pp");
  WriteTestFile(path, std::string(reinterpret_cast<const char*>(data), size));
  for (const char* name : {"a.wav", "dir\\B.WAV", "\x83\x5C.wav", "x"}) {
    char* bytes = nullptr;
    int32_t n = 0;
    ReadInlinePackEntry("C:\\fuzz\\n.pp", name, &bytes, &n);
    if ((bytes == nullptr) != (n == 0) || static_cast<size_t>(n) > size) __builtin_trap();
    if (bytes != nullptr) {
      volatile char last = bytes[n - 1];
      (void)last;
      UtilityHeapFree(bytes);
    }
  }
  return 0;
}
