/*
 * Opens a pack made of a data file and an LZSS-compressed ".tbl" index beside it, and serves reads
 * of named entries from the data file. OpenPackArchive reads the index whole and hands it to
 * DecodePackIndex, which checks the bucket table and entries and builds an open-addressed hash
 * lookup that FindPackEntry probes with the request's lowercased file name and extension. The
 * three global slots each hold one open archive and its path, and their wrappers pass that archive
 * to the shared readers. Every read moves the data file's single file pointer, so relative reads
 * and PackTell depend on where the previous read or seek left it.
 */
#include "engine/io/pack_archive.h"

#include <cstdio>
#include <cstring>

#include "engine/base/file_notice.h"
#include "engine/io/io_memory.h"
#include "engine/io/lzss.h"

// Each Open call on a slot first closes whatever that slot held.
PackSlot MotionArchive;
PackSlot ModelArchive;
PackSlot TextureArchive;

namespace {

// The decoded index is 256 buckets of 8 bytes each, followed by the entries.
constexpr uint32_t kBucketTableBytes = 256 * sizeof(PackBucket);  // 2048
constexpr uint32_t kEntryBytes = sizeof(PackEntry);               // 80
constexpr uint32_t kDecodeSlack = 256;  // zero bytes behind the decoded index
// The longest path whose parts _splitpath hands back uncut.
constexpr size_t kMaxPackPath = 255;

// Entry names are compared with strcmp and hashed, so each name must end within its own field;
// this checks that.
bool HasNul(const char* text, size_t room) {
  return std::memchr(text, '\0', room) != nullptr;
}

// Appends text to the NUL-terminated out of room bytes, cutting what does not fit.
void AppendText(char* out, size_t room, const char* text) {
  // Starts at the existing terminator, and at + 1 < room always leaves a byte for the new NUL; out
  // must already be terminated and room at least 1.
  size_t at = std::strlen(out);
  while (*text != '\0' && at + 1 < room) out[at++] = *text++;
  out[at] = '\0';
}

// FNV-1a over the name's bytes up to its NUL.
uint32_t NameHash(const char* name) {
  uint32_t hash = 2166136261u;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; c++)
    hash = (hash ^ *c) * 16777619u;
  return hash;
}

// The lookup table of entries whose buckets are checked: each findable entry (its name starts
// with its bucket's byte, as every request's bucket is its first byte) goes in unless an equal
// name came earlier in the bucket, so the table answers as the scan of the bucket does. Null
// when there are no entries or no memory.
uint32_t* BuildLookup(const PackBucket* buckets, const PackEntry* entries, uint32_t count,
                      uint32_t* mask) {
  if (count == 0) return nullptr;
  // Slot count is a power of two, so masking works as a modulus: 20 entries give count + count / 2
  // = 30, and slots grow 16 then 32. Stored values are entry index + 1, so 0 marks an empty slot.
  uint32_t slots = 16;
  while (slots < count + count / 2) slots *= 2;  // at most two thirds full
  uint32_t* lookup = static_cast<uint32_t*>(IoAlloc(static_cast<int64_t>(slots) * 4));
  if (lookup == nullptr) return nullptr;
  std::memset(lookup, 0, static_cast<size_t>(slots) * 4);
  *mask = slots - 1;
  for (uint32_t b = 0; b < 256; b++) {
    const uint32_t first = buckets[b].offset / kEntryBytes;
    for (uint32_t i = first; i < first + buckets[b].count; i++) {
      const char* name = entries[i].name;
      // FindPackEntry never looks at buckets, so an entry lying in a bucket's range but starting
      // with another byte is left out to match what a bucket scan would find; this also inserts an
      // entry listed in several buckets at most once.
      if (static_cast<unsigned char>(name[0]) != b) continue;
      uint32_t slot = NameHash(name) & *mask;
      // At most count of the slots are filled, so an empty slot always exists and the probe ends;
      // the insert happens only on an empty slot, so the first entry with a given name wins.
      while (lookup[slot] != 0 && std::strcmp(entries[lookup[slot] - 1].name, name) != 0)
        slot = (slot + 1) & *mask;
      if (lookup[slot] == 0) lookup[slot] = i + 1;
    }
  }
  return lookup;
}

// Entries that run past the data file's end are absent to every lookup: the file was cut.
void NoteEntriesPastTheEnd(const char* path, const PackArchive* pack) {
  uint32_t cut = 0;
  // The sum is done in 64 bits so that offset + size cannot wrap past 2^32.
  for (uint32_t i = 0; i < pack->entryCount; i++)
    if (static_cast<uint64_t>(pack->entries[i].offset) + pack->entries[i].size > pack->dataSize)
      cut++;
  if (cut == 0) return;
  char why[80];
  std::snprintf(why, sizeof why, "%u of its %u entries run past its end", cut, pack->entryCount);
  NoteUnreadableFile(path, why);
}

bool IsOpenHandle(HANDLE h) {
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// Reads a whole file that is already open; null (nothing allocated) when it cannot be read whole.
void* ReadWholeFile(HANDLE file, uint32_t* size) {
  const DWORD length = GetFileSize(file, nullptr);
  if (length == INVALID_FILE_SIZE) return nullptr;
  void* block = IoAlloc(length);
  if (block == nullptr) return nullptr;
  DWORD read = 0;
  if (!ReadFile(file, block, length, &read, nullptr) || read != length) {
    IoFree(block);
    return nullptr;
  }
  *size = length;
  return block;
}

}  // namespace

int DecodePackIndex(void* indexBytes, uint32_t indexSize, uint32_t dataSize, PackArchive* pack) {
  // At least the 4-byte size word is needed, and the size must fit the decoder's int32_t length.
  if (indexBytes == nullptr || pack == nullptr || indexSize < 4 || indexSize > INT32_MAX) return 0;
  const uint32_t length = static_cast<uint32_t>(GetLzssUnpackedSize(indexBytes));
  // The claimed length must hold the bucket table, must not wrap once the slack is added, and must
  // fit an int32_t capacity. ContainerCanProduce rejects a claim the container could not back
  // before that much memory is allocated.
  if (length < kBucketTableBytes || length > UINT32_MAX - kDecodeSlack || length > INT32_MAX ||
      !ContainerCanProduce(indexSize, length)) {
    return 0;
  }
  uint8_t* decoded = static_cast<uint8_t*>(IoAlloc(static_cast<int64_t>(length) + kDecodeSlack));
  if (decoded == nullptr) return 0;
  // A cut index decodes short of its claim: its last entries would read as zero fill.
  bool whole = false;
  // The container's payload is descrambled in place, so indexBytes is altered. Capacity is the
  // claimed length, so decoding stops at the claim.
  DecompressLzssWhole(indexBytes, static_cast<int32_t>(indexSize), decoded,
                      static_cast<int32_t>(length), &whole);
  if (!whole) {
    IoFree(decoded);
    return 0;
  }

  // Partial trailing bytes are dropped: a length of 2048 + 165 gives 2 entries.
  const uint32_t count = (length - kBucketTableBytes) / kEntryBytes;
  PackBucket buckets[256];
  std::memcpy(buckets, decoded, sizeof(buckets));
  for (const PackBucket& b : buckets) {
    // b.count is compared with count first so that count - b.count cannot underflow. With count 10
    // and b.count 4, an offset of 480 (entry 6) passes and 560 (entry 7) fails. The offset divides
    // down, matching BuildLookup.
    if (b.count != 0 && (b.count > count || b.offset / kEntryBytes > count - b.count)) {
      IoFree(decoded);
      return 0;
    }
  }
  PackEntry* entries = static_cast<PackEntry*>(IoAlloc(static_cast<int64_t>(count) * kEntryBytes));
  if (entries == nullptr) {
    IoFree(decoded);
    return 0;
  }
  std::memcpy(entries, decoded + kBucketTableBytes, static_cast<size_t>(count) * kEntryBytes);
  IoFree(decoded);
  for (uint32_t i = 0; i < count; i++) {
    if (!HasNul(entries[i].name, sizeof(entries[i].name))) {
      IoFree(entries);
      return 0;
    }
  }
  uint32_t mask = 0;
  uint32_t* lookup = BuildLookup(buckets, entries, count, &mask);
  // A null lookup is accepted only for an empty index, the one case BuildLookup returns null
  // without failing.
  if (lookup == nullptr && count != 0) {
    IoFree(entries);
    return 0;
  }
  // pack is written only after every check has passed, so a rejected index leaves it untouched.
  std::memcpy(pack->buckets, buckets, sizeof(buckets));
  pack->entries = entries;
  pack->entryCount = count;
  pack->dataSize = dataSize;
  pack->lookup = lookup;
  pack->lookupMask = mask;
  return 1;
}

const PackEntry* FindPackEntry(const PackArchive* pack, const char* name) {
  if (pack == nullptr || name == nullptr || pack->lookup == nullptr) return nullptr;
  char fileName[_MAX_FNAME];
  char extension[_MAX_EXT];
  // Drive and folder are dropped, and only ASCII A to Z are folded: "Data\\Hero.MDL" becomes the
  // key "hero.mdl".
  _splitpath(name, nullptr, nullptr, fileName, extension);
  char key[256] = "";
  AppendText(key, sizeof(key), fileName);
  AppendText(key, sizeof(key), extension);
  for (char* c = key; *c; c++) {
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  }
  // The lookup always has an empty slot, so an unknown name ends the probe at one.
  for (uint32_t slot = NameHash(key) & pack->lookupMask;; slot = (slot + 1) & pack->lookupMask) {
    const uint32_t number = pack->lookup[slot];
    if (number == 0) return nullptr;
    const PackEntry& e = pack->entries[number - 1];
    if (std::strcmp(e.name, key) != 0) continue;
    // A matched entry that runs past the data file is reported absent, without probing further for
    // another entry of the same name.
    if (static_cast<uint64_t>(e.offset) + e.size > pack->dataSize) return nullptr;
    return &e;
  }
}

void FreePackIndex(PackArchive* pack) {
  if (pack == nullptr) return;
  IoFree(pack->entries);
  IoFree(pack->lookup);
  pack->entries = nullptr;
  pack->lookup = nullptr;
  pack->entryCount = 0;
  pack->lookupMask = 0;
}

PackArchive* OpenPackArchive(const char* path) {
  // This limit keeps the derived index path within its buffer.
  if (path == nullptr || std::strlen(path) > kMaxPackPath) return nullptr;
  PackArchive* pack = static_cast<PackArchive*>(IoAlloc(sizeof(PackArchive)));
  if (pack == nullptr) return nullptr;
  pack->dataFile = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (!IsOpenHandle(pack->dataFile)) {
    NoteUnopenableFile(path);
    IoFree(pack);
    return nullptr;
  }
  char drive[_MAX_DRIVE];
  char folder[_MAX_DIR];
  char fileName[_MAX_FNAME];
  _splitpath(path, drive, folder, fileName, nullptr);
  // The index path is the data path's drive, folder and file name with ".tbl" in place of its
  // extension: at most 255 + 4 bytes plus the NUL.
  char indexPath[kMaxPackPath + 8] = "";  // the path is at most 255 bytes: nothing is cut
  AppendText(indexPath, sizeof(indexPath), drive);
  AppendText(indexPath, sizeof(indexPath), folder);
  AppendText(indexPath, sizeof(indexPath), fileName);
  AppendText(indexPath, sizeof(indexPath), ".tbl");
  HANDLE index = CreateFileA(indexPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  const DWORD dataSize = GetFileSize(pack->dataFile, nullptr);
  // A missing index is noted; an unreadable data file size with the index open fails without a
  // note.
  if (!IsOpenHandle(index) || dataSize == INVALID_FILE_SIZE) {
    if (IsOpenHandle(index)) CloseHandle(index);
    else NoteUnreadableFile(indexPath, "the pack's index is missing");
    CloseHandle(pack->dataFile);
    IoFree(pack);
    return nullptr;
  }
  uint32_t indexSize = 0;
  void* raw = ReadWholeFile(index, &indexSize);
  CloseHandle(index);
  // DecodePackIndex runs only when the read succeeded, and it alters raw in place; raw is freed
  // either way.
  const int decoded = raw != nullptr && DecodePackIndex(raw, indexSize, dataSize, pack);
  IoFree(raw);
  if (!decoded) {
    NoteUnreadableFile(indexPath, "the pack's index is damaged");
    CloseHandle(pack->dataFile);
    IoFree(pack);
    return nullptr;
  }
  // The archive still opens, but cut entries cannot be found.
  NoteEntriesPastTheEnd(path, pack);
  return pack;
}

void ClosePackArchive(PackArchive* pack) {
  if (pack == nullptr) return;
  FreePackIndex(pack);
  CloseHandle(pack->dataFile);
  IoFree(pack);
}

uint32_t GetPackArchiveEntrySize(PackArchive* pack, const char* name) {
  const PackEntry* e = FindPackEntry(pack, name);
  return e ? e->size : 0;
}

namespace {

// The entry's first bytes read into buffer from its start; false without the entry. *read is
// how far the read got, a failed read too.
bool ReadEntryFromStart(PackArchive* pack, const char* name, void* buffer, uint32_t bytes,
                        DWORD* read) {
  const PackEntry* e = FindPackEntry(pack, name);
  if (e == nullptr) return false;
  // The seek is absolute, leaving the pointer just past what was read for later relative reads.
  // The result is true even when the read fails.
  SetFilePointer(pack->dataFile, static_cast<LONG>(e->offset), nullptr, FILE_BEGIN);
  *read = 0;
  ReadFile(pack->dataFile, buffer, bytes, read, nullptr);
  return true;
}

}  // namespace

int ReadPackArchiveEntry(PackArchive* pack, const char* name, void* buffer, uint32_t bytes) {
  DWORD read = 0;
  return ReadEntryFromStart(pack, name, buffer, bytes, &read) ? 1 : 0;
}

int ReadPackArchiveEntryWhole(PackArchive* pack, const char* name, void* buffer, uint32_t bytes) {
  DWORD read = 0;
  if (!ReadEntryFromStart(pack, name, buffer, bytes, &read)) return 0;
  // The bytes a failed read got stay, as they do in a cleared buffer.
  if (read > bytes) read = bytes;
  std::memset(static_cast<uint8_t*>(buffer) + read, 0, bytes - read);
  return 1;
}

int ReadPackArchiveRelative(PackArchive* pack, const char* name, int32_t delta, void* buffer,
                            uint32_t bytes) {
  (void)name;
  if (pack == nullptr) return 0;
  SetFilePointer(pack->dataFile, delta, nullptr, FILE_CURRENT);
  DWORD read = 0;
  ReadFile(pack->dataFile, buffer, bytes, &read, nullptr);
  return 1;
}

uint32_t PackTell(PackArchive* pack) {
  if (pack == nullptr) return 0;
  // A zero move with FILE_CURRENT returns the current position without moving it.
  return SetFilePointer(pack->dataFile, 0, nullptr, FILE_CURRENT);
}

uint32_t PackSeek(PackArchive* pack, int32_t position) {
  if (pack == nullptr) return 0;
  return SetFilePointer(pack->dataFile, position, nullptr, FILE_BEGIN);
}

namespace {

void CloseSlot(PackSlot* slot) {
  // Only an open slot that holds an archive is torn down; its path is cleared along with it.
  if (slot->open && slot->archive != nullptr) {
    ClosePackArchive(slot->archive);
    slot->archive = nullptr;
    slot->open = 0;
    std::memset(slot->path, 0, sizeof(slot->path));
  }
}

int OpenSlot(PackSlot* slot, const char* path) {
  CloseSlot(slot);
  // The slot is already closed here, so a failed open leaves it empty; the length check guarantees
  // the copy below fits with its NUL.
  if (path == nullptr || std::strlen(path) >= sizeof(slot->path)) return 0;
  slot->archive = OpenPackArchive(path);
  if (slot->archive == nullptr) return 0;
  std::memcpy(slot->path, path, std::strlen(path) + 1);
  slot->open = 1;
  return 1;
}

}  // namespace

int OpenMotionArchive(const char* path) {
  return OpenSlot(&MotionArchive, path);
}
int ReadMotionArchiveEntry(const char* name, void* buffer, uint32_t bytes) {
  return ReadPackArchiveEntry(MotionArchive.archive, name, buffer, bytes);
}
int ReadMotionArchiveRelative(const char* name, int32_t delta, void* buffer, uint32_t bytes) {
  return ReadPackArchiveRelative(MotionArchive.archive, name, delta, buffer, bytes);
}
uint32_t GetMotionArchiveEntrySize(const char* name) {
  return GetPackArchiveEntrySize(MotionArchive.archive, name);
}
void CloseMotionArchive() {
  CloseSlot(&MotionArchive);
}

int OpenModelArchive(const char* path) {
  return OpenSlot(&ModelArchive, path);
}
int ReadModelArchiveEntry(const char* name, void* buffer, uint32_t bytes) {
  return ReadPackArchiveEntry(ModelArchive.archive, name, buffer, bytes);
}
int ReadModelArchiveRelative(const char* name, int32_t delta, void* buffer, uint32_t bytes) {
  return ReadPackArchiveRelative(ModelArchive.archive, name, delta, buffer, bytes);
}
uint32_t GetModelArchiveEntrySize(const char* name) {
  return GetPackArchiveEntrySize(ModelArchive.archive, name);
}
void CloseModelArchive() {
  CloseSlot(&ModelArchive);
}

int OpenTextureArchive(const char* path) {
  return OpenSlot(&TextureArchive, path);
}
int ReadTextureArchiveEntry(const char* name, void* buffer, uint32_t bytes) {
  return ReadPackArchiveEntry(TextureArchive.archive, name, buffer, bytes);
}
// The texture slot is the only one whose wrappers include the zero-filling whole read.
int ReadTextureArchiveEntryWhole(const char* name, void* buffer, uint32_t bytes) {
  return ReadPackArchiveEntryWhole(TextureArchive.archive, name, buffer, bytes);
}
int ReadTextureArchiveRelative(const char* name, int32_t delta, void* buffer, uint32_t bytes) {
  return ReadPackArchiveRelative(TextureArchive.archive, name, delta, buffer, bytes);
}
uint32_t GetTextureArchiveEntrySize(const char* name) {
  return GetPackArchiveEntrySize(TextureArchive.archive, name);
}
void CloseTextureArchive() {
  CloseSlot(&TextureArchive);
}
