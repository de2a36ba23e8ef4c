// The registry file reader on arbitrary bytes: it builds a tree of what it can read, or fails
// cleanly, and never reads outside the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "registry/registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegistryTree tree;
  std::vector<RegistryProblem> problems;
  ParseRegistryText(std::string_view(reinterpret_cast<const char*>(data), size), &tree,
                    &problems);
  return 0;
}
