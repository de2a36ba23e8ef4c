// A pack on disk, index and data both damaged: the open through the host's files and every read
// must fail cleanly or stay inside the buffers, with nothing left open.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/io/pack_archive.h"
#include "support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 18)) return 0;
  // The first two bytes split the input into the index and the data file.
  const size_t split = 2 + (data[0] | data[1] << 8) % (size - 1);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  static const std::string folder = TestPath("drives/c/fuzz/");
  WriteTestFile(folder + "p.tbl", bytes.substr(2, split - 2));
  WriteTestFile(folder + "p.pp", bytes.substr(split));
  PackArchive* pack = OpenPackArchive("C:\\fuzz\\p.pp");
  if (pack != nullptr) {
    char buffer[256];
    for (uint32_t i = 0; i < pack->entryCount && i < 64; i++) {
      const uint32_t n = GetPackArchiveEntrySize(pack, pack->entries[i].name);
      ReadPackArchiveEntry(pack, pack->entries[i].name, buffer, n < sizeof(buffer) ? n : 256);
      ReadPackArchiveRelative(pack, nullptr, -3, buffer, 4);
      // A whole read a little past the entry (and so past the data file's end, for the last
      // one) into a block of just that size: its zero-filled tail stays inside it.
      std::vector<char> exact(n < 253 ? n + 3 : 256);
      ReadPackArchiveEntryWhole(pack, pack->entries[i].name, exact.data(),
                                static_cast<uint32_t>(exact.size()));
    }
    ClosePackArchive(pack);
  }
  return 0;
}
