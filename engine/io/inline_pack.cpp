/*
 * Reads one entry from a pack whose head lists negated 32-byte names and u32 sizes. The file is
 * opened, its count and reserved word are read, and the head is checked to fit inside the file
 * before its names and sizes are read into a working record. The names are then descrambled and
 * walked, summing earlier sizes into the entry's offset. The entry is checked against the file's
 * size, read whole, descrambled and handed out. Any failure closes the handle, frees the record
 * and leaves the outputs null and 0.
 */
#include "engine/io/inline_pack.h"

#include <host/win32.h>

#include <cstring>

#include "engine/base/file_notice.h"
#include "engine/io/io_memory.h"

namespace {

constexpr uint32_t kNameBytes = 32;
constexpr uint32_t kHeadBytes = 8;

// The working record of one read.
struct InlinePackHeader {
  int32_t count;
  uint32_t unused;
  uint32_t reserved;
  char* names;
  uint32_t* sizes;
};

char FoldCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A stored name (within its 32 bytes, NUL-terminated or not) against a NUL-terminated key.
bool NameEquals(const char* stored, const char* key) {
  for (uint32_t i = 0; i < kNameBytes; i++) {
    if (FoldCase(stored[i]) != FoldCase(key[i])) return false;
    if (stored[i] == '\0') return true;
  }
  // All 32 stored bytes matched with no NUL among them, so only a key that ends right there
  // matches: a 32-character key does, a 33-character one does not.
  return key[kNameBytes] == '\0';
}

bool ReadExactly(HANDLE file, void* buffer, uint32_t bytes) {
  DWORD read = 0;
  // A short read counts as failure, so a file that ends inside its head is reported as a damaged
  // head.
  return ReadFile(file, buffer, bytes, &read, nullptr) && read == bytes;
}

void FreeHeader(InlinePackHeader* header) {
  if (header == nullptr) return;
  IoUtilityFree(header->names);
  IoUtilityFree(header->sizes);
  IoUtilityFree(header);
}

}  // namespace

void DescrambleInlinePackBytes(char* buffer, uint32_t count) {
  if (buffer == nullptr) return;
  for (uint32_t i = 0; i < count; i++) {
    // Negation keeps 0x00 as 0x00, so a NUL ending a stored name is still a NUL once descrambled;
    // 0x01 becomes 0xFF.
    buffer[i] = static_cast<char>(-static_cast<unsigned char>(buffer[i]));
  }
}

const char* GetPathFileName(const char* path) {
  if (path == nullptr) return nullptr;
  const char* name = path;
  for (const char* p = path; *p != '\0' && *p != '.';) {
    if (*p == '\\') name = p + 1;
    p += (static_cast<unsigned char>(*p) >= 0x80 && p[1] != '\0') ? 2 : 1;
  }
  return name;
}

void ReadInlinePackEntry(const char* packPath, const char* entryName, char** bytes, int32_t* size) {
  if (bytes) *bytes = nullptr;
  if (size) *size = 0;
  if (packPath == nullptr || entryName == nullptr || bytes == nullptr || size == nullptr) return;
  // Share mode 0 asks for the file alone while it is read.
  HANDLE file = CreateFileA(packPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == nullptr || file == INVALID_HANDLE_VALUE) {
    NoteUnopenableFile(packPath);
    return;
  }
  const DWORD fileSize = GetFileSize(file, nullptr);
  InlinePackHeader* header = nullptr;
  char* data = nullptr;
  uint32_t dataSize = 0;
  // An empty file, or one whose size cannot be had, fails before anything is allocated.
  bool ok = fileSize != INVALID_FILE_SIZE && fileSize != 0;
  if (ok) {
    header = static_cast<InlinePackHeader*>(IoUtilityAlloc(sizeof(InlinePackHeader)));
    ok = header != nullptr && ReadExactly(file, &header->count, 4) &&
         ReadExactly(file, &header->reserved, 4);
  }
  // The head must lie inside the file: this also bounds the blocks allocated for it.
  const uint64_t count = ok && header->count > 0 ? static_cast<uint64_t>(header->count) : 0;
  // Counted in 64 bits so that a huge count cannot wrap: with 2 entries the head is 8 + 2 x 36 =
  // 80 bytes.
  const uint64_t headBytes = kHeadBytes + count * (kNameBytes + 4);
  // A negative count was taken as 0 just above; this test still refuses it.
  ok = ok && header->count >= 0 && headBytes <= fileSize;
  if (ok && count > 0) {
    header->names = static_cast<char*>(IoUtilityAlloc(count * kNameBytes));
    header->sizes = static_cast<uint32_t*>(IoUtilityAlloc(count * 4));
    ok = header->names != nullptr && header->sizes != nullptr &&
         ReadExactly(file, header->names, static_cast<uint32_t>(count * kNameBytes)) &&
         ReadExactly(file, header->sizes, static_cast<uint32_t>(count * 4));
  }
  bool found = false;
  // Entries lie back to back behind the head: with sizes 10 and 20, the second entry starts at 80
  // + 10 = 90.
  uint64_t offset = headBytes;
  if (!ok) NoteUnreadableFile(packPath, "the pack's head is damaged");
  if (ok) {
    DescrambleInlinePackBytes(header->names, static_cast<uint32_t>(count * kNameBytes));
    const char* key = GetPathFileName(entryName);
    for (uint64_t i = 0; i < count; i++) {
      if (NameEquals(header->names + i * kNameBytes, key)) {
        found = true;
        dataSize = header->sizes[i];
        break;
      }
      offset += header->sizes[i];
    }
    // An entry that runs past the end of the file is damage, not a short read.
    ok = found && dataSize > 0 && dataSize <= INT32_MAX && offset <= INT32_MAX &&
         offset + dataSize <= fileSize;
    if (found && !ok) NoteUnreadableFile(packPath, "an entry runs past its end");
  }
  if (ok) {
    // The INT32_MAX limits above let the offset pass as a LONG to SetFilePointer and the size fit
    // the int32_t output.
    data = static_cast<char*>(IoUtilityAlloc(dataSize));
    ok = data != nullptr &&
         SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == offset &&
         ReadExactly(file, data, dataSize);
  }
  CloseHandle(file);
  FreeHeader(header);
  if (!ok) {
    IoUtilityFree(data);
    return;
  }
  DescrambleInlinePackBytes(data, dataSize);
  *bytes = data;
  *size = static_cast<int32_t>(dataSize);
}
