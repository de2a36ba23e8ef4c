// The script scans over any bytes: no read past the text's length, no hang.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "game/script_text.h"

// Inputs over 1 MiB are skipped, which also keeps the size inside the int32_t length the scans
// take.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  const int32_t length = static_cast<int32_t>(size);
  for (int32_t number : {1000, 1004, 8008, 9008}) {
    int32_t label = FindScriptLabel(text, length, number);
    // A negative result means the label is absent, so that number is skipped.
    if (label < 0) continue;
    int32_t pos = label + 5;
    LabelCommand command;
    int guard = 0;
    // The guard stops the loop after 100000 commands even if the walk never ends.
    while (NextLabelCommand(text, length, &pos, &command) && ++guard < 100000) {
    }
    int32_t start = SkipControlBytes(text, length, FindControlByte(text, length, label));
    int32_t end = FindControlByte(text, length, start);
    int32_t cut = CutAtCharacter(text + start, end - start, 256);
    // Eight slots each receive the cut lines' starts and lengths.
    int32_t starts[8], lengths[8];
    CutScriptLines(text + start, cut, starts, lengths);
    ReadNextNumber(text, length, end, number);
  }
  return 0;
}
