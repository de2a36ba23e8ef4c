#include "engine/base/name_registry.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/base/memory.h"
#include "engine/base/options.h"

NameRegistryTable NameRegistry = {nullptr, kNameRegistryStartCapacity, 1};
int32_t NameClashCounter = 0;

namespace {

constexpr int kMaxName = kObjectNameSize - 1;  // bytes before the terminating zero

// Copies text (shorter than 64 bytes) into a 64-byte field, zero-filling the rest.
void CopyName(char* field, const char* text) {
  std::memset(field, 0, kObjectNameSize);
  std::memcpy(field, text, std::strlen(text));
}

// The alias of a name: the text after its last blank, empty without one.
const char* AliasOf(const char* name) {
  const char* blank = std::strrchr(name, ' ');
  return blank ? blank + 1 : "";
}

// A lead byte of a double-byte character of code page 932.
bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The length of the longest prefix of text of at most limit bytes that ends on a character
// boundary: a double-byte character is kept whole or not at all.
size_t BoundaryLength(const char* text, size_t limit) {
  size_t i = 0;
  const size_t length = std::strlen(text);
  while (i < length) {
    const size_t step = (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < length) ? 2 : 1;
    if (i + step > limit) break;
    i += step;
  }
  return i;
}

// The name that replaces a clashing one: base "_#" counter, a blank and the clashing alias. When
// that would pass 63 bytes the base is shortened first, then the alias, each at a character
// boundary, and the counter's digits are always kept, so every round of the clash loop tries a
// name it has not tried before.
void BuildClashName(char* out, const char* name, const char* clashing_alias) {
  char base[kObjectNameSize];
  const char* blank = std::strchr(name, ' ');
  const size_t base_length = blank ? static_cast<size_t>(blank - name) : std::strlen(name);
  std::memcpy(base, name, base_length);
  base[base_length] = 0;
  char alias[kObjectNameSize];
  std::snprintf(alias, sizeof(alias), "%s", clashing_alias);
  char suffix[16];
  std::snprintf(suffix, sizeof(suffix), "_#%d", NameClashCounter);
  ++NameClashCounter;

  const size_t room = kMaxName - (std::strlen(suffix) + 1);  // after the suffix and the blank
  const size_t alias_length = std::strlen(alias);
  if (std::strlen(base) + alias_length > room)
    base[BoundaryLength(base, alias_length < room ? room - alias_length : 0)] = 0;
  if (std::strlen(base) + alias_length > room)
    alias[BoundaryLength(alias, room - std::strlen(base))] = 0;
  std::snprintf(out, kObjectNameSize, "%s%s %s", base, suffix, alias);
}

// Grows the table by kNameRegistryGrowth entries; false (table untouched) when it cannot.
bool GrowRegistry() {
  const int32_t capacity = NameRegistry.capacity + kNameRegistryGrowth;
  void* grown =
      SysMemReAlloc(NameRegistry.entries, capacity * static_cast<int32_t>(sizeof(NameEntry)));
  if (!grown) return false;
  NameRegistry.entries = static_cast<NameEntry*>(grown);
  NameRegistry.capacity = capacity;
  return true;
}

}  // namespace

int32_t CreateNameRegistry(int32_t capacity) {
  NameRegistry.capacity = capacity;
  NameRegistry.count = 1;
  NameRegistry.entries =
      static_cast<NameEntry*>(MemAlloc(capacity * static_cast<int32_t>(sizeof(NameEntry))));
  if (!NameRegistry.entries) return 0;
  CopyName(NameRegistry.entries[0].name, "%");
  return 1;
}

void FreeNameRegistry() {
  if (NameRegistry.entries) MemFree(NameRegistry.entries);
  NameRegistry.entries = nullptr;
  NameRegistry.capacity = kNameRegistryStartCapacity;
  NameRegistry.count = 1;
}

void SetObjectName(EngineObject* object, const char* name) {
  if (!object || !name || !name[0] || std::strlen(name) >= kObjectNameSize) return;
  char current[kObjectNameSize];
  CopyName(current, name);
  for (;;) {
    if (!NameRegistry.entries) {  // no engine running: the name alone
      CopyName(object->name, current);
      return;
    }
    const NameEntry* clash = nullptr;
    // An entry of the same name has the same bytes as current up to its zero, so the eight that
    // end there are compared first: names alike but for their last characters (numbered ones)
    // differ there, and a whole compare is left for the entries that may match.
    const size_t length = std::strlen(current);
    uint64_t tail = 0;
    if (length >= 7) std::memcpy(&tail, current + length - 7, sizeof tail);
    for (int32_t i = 0; i < NameRegistry.count; ++i) {
      NameEntry& entry = NameRegistry.entries[i];
      if (entry.object == object) {
        CopyName(entry.name, current);
        CopyName(entry.alias, AliasOf(current));
        entry.type_id = object->type_id;
        CopyName(object->name, current);
        object->registry_index = i;
        return;
      }
      if (length >= 7) {
        uint64_t entry_tail;
        std::memcpy(&entry_tail, entry.name + length - 7, sizeof entry_tail);
        if (entry_tail != tail) continue;
      }
      if (std::strcmp(entry.name, current) == 0) {
        clash = &entry;
        break;
      }
    }
    if (!clash) {
      CopyName(object->name, current);
      RegisterName(current, object);
      return;
    }
    if (EngineOptions.AllowDuplicateNames) {
      char base[kObjectNameSize];
      CopyName(base, current);
      if (char* blank = std::strchr(base, ' ')) *blank = 0;
      CopyName(object->name, base);
      return;
    }
    char renamed[kObjectNameSize];
    BuildClashName(renamed, current, clash->alias);
    CopyName(current, renamed);
  }
}

int32_t RegisterName(const char* name, EngineObject* object) {
  if (!name || !name[0] || !NameRegistry.entries) return 0;
  int32_t index = -1;
  for (int32_t i = 0; i < NameRegistry.count; ++i) {
    if (NameRegistry.entries[i].name[0] == 0) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    // The table grows as soon as an append makes the count reach the capacity. Growing before
    // the entry is filled keeps the table whole when growth fails; the name is refused then.
    if (NameRegistry.count + 1 >= NameRegistry.capacity && !GrowRegistry()) return 0;
    index = NameRegistry.count++;
  }
  NameEntry& entry = NameRegistry.entries[index];
  CopyName(entry.name, name);
  CopyName(entry.alias, AliasOf(name));
  entry.object = object;
  entry.type_id = object->type_id;
  object->registry_index = index;
  return 1;
}

namespace {

EngineObject* FindEntry(const char* text, int32_t type_id, bool by_alias) {
  if (!text || !text[0] || !NameRegistry.entries) return nullptr;
  for (int32_t i = 0; i < NameRegistry.count; ++i) {
    const NameEntry& entry = NameRegistry.entries[i];
    if (!entry.name[0] || !entry.object || entry.type_id != type_id) continue;
    if (std::strcmp(by_alias ? entry.alias : entry.name, text) == 0)
      return AddRefObject(entry.object);
  }
  return nullptr;
}

}  // namespace

EngineObject* FindObjectByName(const char* name, int32_t type_id) {
  return FindEntry(name, type_id, false);
}

EngineObject* FindObjectByAlias(const char* alias, int32_t type_id) {
  return FindEntry(alias, type_id, true);
}

// Only the object's own entry is freed: after the engine was started again (a display mode
// change re-creates the registry) an object made before holds an index into the old table,
// and the entry at that index in the new one belongs to someone else.
void UnregisterObject(EngineObject* object) {
  const int32_t index = object->registry_index;
  if (index < 1 || !NameRegistry.entries || index >= NameRegistry.count) return;
  NameEntry& entry = NameRegistry.entries[index];
  if (entry.object != object) return;
  entry.name[0] = 0;
  entry.object = nullptr;
  entry.type_id = 0;
}
