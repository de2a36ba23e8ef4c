/*
 * Builds the notice line from the path and the optional reason. The whole line is the key of a
 * mutex-guarded set, so a repeat is dropped, and a new line is sent after the lock is released. A
 * null path writes nothing.
 */
#include "engine/base/file_notice.h"

#include <host/win32.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_set>

void NoteUnreadableFile(const char* path, const char* why) {
  if (path == nullptr) return;
  std::string line = "cannot read ";
  line += path;
  if (why != nullptr && *why != '\0') line.append(": ").append(why);
  line += '\n';
  static std::mutex guard;
  static std::unordered_set<std::string> noted;
  {
    std::lock_guard<std::mutex> lock(guard);
    if (!noted.insert(line).second) return;
  }
  OutputDebugStringA(line.c_str());
}

void NoteUnopenableFile(const char* path) {
  DWORD error = GetLastError();
  // Only the not-found codes for a file or for a directory on its path count as missing. Any other
  // error reads as "cannot open".
  bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  NoteUnreadableFile(path, missing ? "no such file" : "cannot open");
}
