/*
 * Appends a byte buffer or a whole file to a file, and creates or empties a file, all through
 * Win32 handles. Each public call opens its files, writes, closes them and returns 1 only when
 * every step succeeded. OpenForAppend and WriteAll serve both append paths, and a failed close of
 * the target also counts as failure.
 */
#include "engine/modelio/file_append.h"

#include <host/win32.h>

namespace {

// Copy chunk for AppendFileToFile: a 1 MB source takes 16 reads of 65536 bytes and a 17th read of
// 0 bytes.
constexpr DWORD kCopyBlock = 64 * 1024;

// The file opened for writing at its end, or INVALID_HANDLE_VALUE.
HANDLE OpenForAppend(const char* path) {
  if (!path) return INVALID_HANDLE_VALUE;
  // Share mode 0 keeps other opens out while writing; OPEN_ALWAYS creates a missing file, whose
  // end is then offset 0.
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  // On failure the handle is closed here, so callers only have INVALID_HANDLE_VALUE to check.
  if (SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

bool WriteAll(HANDLE file, const void* bytes, DWORD count) {
  DWORD written = 0;
  // A zero count succeeds without calling WriteFile; a write that returns fewer bytes than asked
  // counts as failure.
  return count == 0 || (WriteFile(file, bytes, count, &written, nullptr) && written == count);
}

}  // namespace

int32_t AppendToFile(const char* path, const void* bytes, int32_t count) {
  // Checked before opening, so bad arguments never create the file.
  if (count < 0 || (count > 0 && !bytes)) return 0;
  HANDLE file = OpenForAppend(path);
  if (file == INVALID_HANDLE_VALUE) return 0;
  const bool written = WriteAll(file, bytes, static_cast<DWORD>(count));
  // A close that fails may have lost buffered bytes.
  const bool closed = CloseHandle(file) != 0;
  return written && closed ? 1 : 0;
}

int32_t TruncateFile(const char* path) {
  if (!path) return 0;
  const HFILE file = _lcreat(path, 0);
  if (file == HFILE_ERROR) return 0;
  return _lclose(file) == HFILE_ERROR ? 0 : 1;
}

int32_t AppendFileToFile(const char* target, const char* source) {
  if (!source) return 0;
  HANDLE from = CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (from == INVALID_HANDLE_VALUE) return 0;
  HANDLE to = OpenForAppend(target);
  if (to == INVALID_HANDLE_VALUE) {
    CloseHandle(from);
    return 0;
  }
  static char block[kCopyBlock];  // the writer runs on the main thread only
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from, block, kCopyBlock, &got, nullptr)) {
      ok = false;
      break;
    }
    // A successful read of 0 bytes marks the source's end.
    if (got == 0) break;
    if (!WriteAll(to, block, got)) {
      ok = false;
      break;
    }
  }
  CloseHandle(from);
  // Only the target's close changes the result; the source was only read.
  if (!CloseHandle(to)) ok = false;
  return ok ? 1 : 0;
}
