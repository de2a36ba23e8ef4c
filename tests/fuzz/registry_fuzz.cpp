// The registry file reader on arbitrary bytes: it must fail cleanly or build a tree, never read
// outside the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "registry/registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegistryTree tree;
  int line = 0;
  std::string message;
  ParseRegistryText(std::string_view(reinterpret_cast<const char*>(data), size), &tree, &line,
                    &message);
  return 0;
}
