// Windows paths over the prefix's drives: "X:\a\b" is $KOVA_PREFIX/drives/x/a/b for c to y, Z: is
// the Linux root; relative paths resolve against the current directory, which is kept in
// Windows form. Texts here are UTF-8 unless named sjis.
#pragma once

#include <host/win32.h>

#include <string>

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

// ASCII-only case folding, the way the host compares names.
bool EqualsIgnoringCase(const std::string& a, const std::string& b);

// Maps errno to the platform's error code.
DWORD ErrorFromErrno(int error);
