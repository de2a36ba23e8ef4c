// The scripted-input reader (KOVA_INPUT) on arbitrary bytes: it must accept or refuse without
// crashing, and a refusal names a line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "input/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputScript script;
  std::string error;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!ParseInputScript(text, &script, &error)) {
    if (error.rfind("line ", 0) != 0 || !script.events.empty()) __builtin_trap();
    return 0;
  }
  for (const InputScriptEvent& e : script.events)
    if (e.kind == InputScriptEvent::kRepeat && e.period < 2) __builtin_trap();
  return 0;
}
