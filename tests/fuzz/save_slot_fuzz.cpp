// Save files of any bytes, read through the host's drives into the caller's 1024 bytes, then
// turned into a stamp text: no write past either buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/install_list.h"
#include "game/save_slots.h"
#include "support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = TestPrefix() + "/drives/c/VORTELIS/RU_VODA/zSave05.flx";
  if (!WriteTestFile(path, std::string(reinterpret_cast<const char*>(data), size))) return 0;
  TargetDrive = -1;
  // A heap block of exactly one record, so that a read past it is caught.
  SaveSlotRecord* record = static_cast<SaveSlotRecord*>(std::malloc(sizeof(SaveSlotRecord)));
  std::memset(record, 0, sizeof *record);
  int read = ReadSaveSlot(5, record);
  if (read != (size >= sizeof *record ? 1 : 0)) std::abort();
  char* text = static_cast<char*>(std::malloc(12));
  SaveStampText(text, record);
  if (std::strlen(text) != 11) std::abort();
  std::free(text);
  std::free(record);
  return 0;
}
