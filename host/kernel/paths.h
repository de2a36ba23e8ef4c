// Windows paths over the prefix's drives: "X:\a\b" is $KOVA_PREFIX/drives/x/a/b for c to y, Z: is
// the Linux root; relative paths resolve against the current directory, which is kept in
// Windows form. Texts here are UTF-8 unless named sjis.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <host/win32.h>
#include <unistd.h>

#include <string>
#include <string_view>

struct ResolvedPath {
  std::string windows;    // absolute, normalised: "C:\GAME\DATA" (no trailing separator)
  std::string host_path;  // the Linux path, existing components in their on-disk case
  bool exists = false;    // the last component exists
};

// Resolves a Windows path. On failure gives false with *error ERROR_INVALID_NAME (no mapping,
// or a character no Windows name may hold) or ERROR_PATH_NOT_FOUND (unmapped drive, or a
// missing folder before the last component).
bool ResolveSjisPath(const char* sjis, ResolvedPath* out, DWORD* error);
bool ResolveUtf8Path(const std::string& path, ResolvedPath* out, DWORD* error);

// The Windows form of an absolute Linux path: on the drive whose folder holds it, else on Z:.
std::string WindowsFormOf(const std::string& host_path);

// The folder of drive letter (a-z, either case): "" when it is not mapped. A prefix without
// drive C: is given one on the first look, with C:\WINDOWS and C:\WINDOWS\TEMP in it.
std::string DriveFolder(char letter);

// The prefix's temporary folder (Linux path), made private to the user if missing; false with
// errno set when it cannot be made.
bool PrefixTempFolder(std::string* folder);

// The current directory in Windows form; setting takes an absolute normalised form.
std::string CurrentDirectory();
void SetCurrentDirectoryForm(const std::string& windows);

// Copies text (without conversion) to a caller's buffer of size bytes as the platform's
// "length or needed size" calls do: the length without the terminator when it fits, else the
// size needed with it and nothing written.
DWORD CopyOutString(const std::string& text, LPSTR buffer, DWORD size);

// Calls visit(name) for each entry of the folder (Linux path; "." and ".." included) in the
// order the file system lists them, until visit returns false. False, with errno set, when the
// folder cannot be opened. The entries are read into a block on the stack: every path whose
// last name is missing is looked up this way, and a heap block each time costs fresh pages
// under a memory checker.
template <typename Visit>
bool ForEachFolderEntry(const char* folder, Visit visit) {
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(8) char block[4096];
  bool more = true;
  while (more) {
    const ssize_t got = getdents64(fd, block, sizeof block);
    if (got <= 0) break;
    for (ssize_t at = 0; more && at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(block + at);
      more = visit(static_cast<const char*>(entry->d_name));
      at += entry->d_reclen;
    }
  }
  close(fd);
  return true;
}

// ASCII-only case folding, the way the host compares names.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Maps errno to the platform's error code.
DWORD ErrorFromErrno(int error);
