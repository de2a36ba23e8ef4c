// CopyFileA: the copy is written whole into a uniquely named file beside the target and only
// then renamed over it, so that the target is always either the old file or the whole new one:
// a copy that fails halfway (a full disk, a read error) leaves the old target as it was and no
// partial file behind.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/faults.h"
#include "kernel/paths.h"

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Creates a new file beside target (Shift-JIS) for writing; its Windows name in *name.
HANDLE CreateSibling(LPCSTR target, std::string* name) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 64; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".~%x-%x.tmp", static_cast<unsigned>(getpid()),
                  __atomic_fetch_add(&counter, 1, __ATOMIC_RELAXED));
    *name = std::string(target) + suffix;
    HANDLE file = CreateFileA(name->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// Copies every byte of from into to; false with the last error set by the failing call.
bool CopyBytes(HANDLE from, HANDLE to) {
  static thread_local char buffer[65536];
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadFile(from, buffer, sizeof buffer, &got, nullptr)) return false;
    if (got == 0) return true;
    if (!WriteFile(to, buffer, got, &put, nullptr)) return false;
  }
}

}  // namespace

BOOL WINAPI CopyFileA(LPCSTR existing, LPCSTR target, BOOL fail_if_exists) {
  int64_t injected = 0;
  if (HostShouldFail("CopyFileA", &injected)) return Fail(static_cast<DWORD>(injected));
  ResolvedPath source, destination;
  DWORD error = 0;
  if (!ResolveSjisPath(existing, &source, &error) || !ResolveSjisPath(target, &destination, &error))
    return Fail(error);
  HANDLE from = CreateFileA(existing, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (from == INVALID_HANDLE_VALUE) return FALSE;
  if (destination.exists) {
    // The target must be free to replace, as on the platform: not open elsewhere (the source
    // itself is, without write sharing), not read-only, not a folder.
    HANDLE probe = fail_if_exists ? INVALID_HANDLE_VALUE
                                  : CreateFileA(target, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                0, nullptr);
    error = fail_if_exists ? ERROR_FILE_EXISTS : GetLastError();
    if (probe == INVALID_HANDLE_VALUE) {
      CloseHandle(from);
      return Fail(error);
    }
    CloseHandle(probe);
  }
  std::string temporary;
  HANDLE to = CreateSibling(target, &temporary);
  if (to == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    CloseHandle(from);
    return Fail(error);
  }
  bool copied = CopyBytes(from, to);
  error = GetLastError();
  CloseHandle(to);
  CloseHandle(from);
  ResolvedPath made;
  DWORD ignored = 0;
  if (!ResolveSjisPath(temporary.c_str(), &made, &ignored)) return Fail(ERROR_INVALID_NAME);
  struct stat st;
  if (copied && stat(source.host_path.c_str(), &st) == 0)
    chmod(made.host_path.c_str(), st.st_mode & 0777);  // attributes go along
  if (!copied) {
    unlink(made.host_path.c_str());
    return Fail(error);
  }
  // Without overwriting, the rename itself refuses a target that appeared meanwhile.
  int renamed = fail_if_exists ? renameat2(AT_FDCWD, made.host_path.c_str(), AT_FDCWD,
                                           destination.host_path.c_str(), RENAME_NOREPLACE)
                               : rename(made.host_path.c_str(), destination.host_path.c_str());
  if (renamed != 0) {
    error = errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno);
    unlink(made.host_path.c_str());
    return Fail(error);
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
