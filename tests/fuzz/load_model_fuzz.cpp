// Model loading over any file: the first bytes send it to the old or new binary reader or to the
// .x text reader, each of which must read it or fail cleanly, keeping nothing after a failure;
// a model that loads is used (its sets evaluated, one frame drawn) before it is released.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/base/memory.h"
#include "engine/engine_fixture.h"
#include "engine/modelio/model_load.h"
#include "engine/modelio/model_record.h"
#include "support/test_support.h"
#include "tests/fuzz/model_use_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    const ContextSettings settings = WindowedSettings();
    return InitEngine(&settings) == 0;
  }();
  if (!started || size > (1u << 20)) return 0;
  static const std::string path = TestPath("drives/c/fuzz/model.bin");
  WriteTestFile(path, std::string(reinterpret_cast<const char*>(data), size));
  ModelRecord descriptor = {};
  std::strcpy(descriptor.path, "C:\\fuzz\\model.bin");
  if (ModelRecord* model = LoadModel(&descriptor, "f_")) {
    UseFuzzModel(*model);
    ReleaseModelObjects(model);
    MemFree(model);
  }
  return 0;
}
