// A pack's .tbl comes from disk: any bytes must decode to a checked index or a clean refusal,
// and every lookup in an accepted index must stay inside it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/io/io_memory.h"
#include "engine/io/pack_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> index(data, data + size);
  PackArchive pack = {};
  if (DecodePackIndex(index.data(), static_cast<uint32_t>(index.size()), 1u << 16, &pack)) {
    const char* names[] = {"a.bmp", "", "\x82\xa0.tga", "dir\\M01.BMP", "\x01", "zzzz"};
    for (const char* name : names) FindPackEntry(&pack, name);
    // Every stored name that the lookup can reach is found again by itself; what a lookup
    // finds is one of the pack's entries.
    for (uint32_t i = 0; i < pack.entryCount; i++) {
      const PackEntry* e = FindPackEntry(&pack, pack.entries[i].name);
      if (e != nullptr && (e < pack.entries || e >= pack.entries + pack.entryCount))
        __builtin_trap();
    }
    FreePackIndex(&pack);
  }
  return 0;
}
