// CopyFileA: the copy is written whole into a uniquely named file beside the target and only
// then renamed over it, so that the target is always either the old file or the whole new one:
// a copy that fails halfway (a full disk, a read error) leaves the old target as it was and no
// partial file behind. MoveFileExA is that last step on its own, for callers that write the new
// file beside the target themselves.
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

// The target of a replacement must be free to replace, as on the platform: not open elsewhere
// without write sharing, not read-only, not a folder. ERROR_SUCCESS when it is. The attribute is
// read from the mode bits, which a process with every permission could otherwise write past.
DWORD ReplaceableTarget(LPCSTR target, const ResolvedPath& resolved) {
  struct stat st;
  if (stat(resolved.host_path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)))
    return ERROR_ACCESS_DENIED;
  HANDLE probe = CreateFileA(target, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(probe);
  return ERROR_SUCCESS;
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
    // The source itself is open here without write sharing, so a copy onto itself is refused.
    error = fail_if_exists ? ERROR_FILE_EXISTS : ReplaceableTarget(target, destination);
    if (error != ERROR_SUCCESS) {
      CloseHandle(from);
      return Fail(error);
    }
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

BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags) {
  int64_t injected = 0;
  if (HostShouldFail("MoveFileExA", &injected)) return Fail(static_cast<DWORD>(injected));
  if (flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
    return Fail(ERROR_INVALID_PARAMETER);
  ResolvedPath source, destination;
  DWORD error = 0;
  if (!ResolveSjisPath(existing, &source, &error) || !ResolveSjisPath(target, &destination, &error))
    return Fail(error);
  if (!source.exists) return Fail(ERROR_FILE_NOT_FOUND);
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  if (destination.exists && replace) {
    error = ReplaceableTarget(target, destination);
    if (error != ERROR_SUCCESS) return Fail(error);
  }
  int renamed = replace ? rename(source.host_path.c_str(), destination.host_path.c_str())
                        : renameat2(AT_FDCWD, source.host_path.c_str(), AT_FDCWD,
                                    destination.host_path.c_str(), RENAME_NOREPLACE);
  if (renamed != 0)
    return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno));
  if (flags & MOVEFILE_WRITE_THROUGH) {
    // The rename is on the disk once the folder that holds it is.
    const size_t slash = destination.host_path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : destination.host_path.substr(0, slash ? slash : 1);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
