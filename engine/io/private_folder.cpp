#include "engine/io/private_folder.h"

#include <atomic>
#include <cstdio>

#include "host/win32.h"

namespace {

// Names tried for one folder before giving up: each taken name moves on to the next.
constexpr int kNameAttempts = 256;

}  // namespace

bool PrivateFolder::Create() {
  if (created()) return true;
  char temp[MAX_PATH];
  DWORD length = GetTempPathA(sizeof temp, temp);
  if (length == 0 || length >= sizeof temp) return false;
  // The counter starts from the clock so that processes started together, or a run after an
  // earlier one left a folder behind, rarely meet the same names; CreateDirectoryA refusing a
  // name that exists is what makes the folder ours.
  static std::atomic<unsigned> counter{GetTickCount() * 2654435761u};
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "kova%08x", counter.fetch_add(1, std::memory_order_relaxed));
    std::string folder = std::string(temp) + name;
    if (CreateDirectoryA(folder.c_str(), nullptr)) {
      path_ = folder + "\\";
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

std::string PrivateFolder::PathOf(std::string_view name) const {
  std::string path = path_;
  path.append(name);
  return path;
}

bool PrivateFolder::CopyOver(std::string_view name, const char* target) const {
  if (!created() || !target) return false;
  return CopyFileA(PathOf(name).c_str(), target, FALSE) != FALSE;
}

void PrivateFolder::Remove() {
  if (!created()) return;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(PathOf("*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string_view leaf = found.cFileName;
      if (leaf == "." || leaf == ".." || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        continue;
      DeleteFileA(PathOf(leaf).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  std::string folder = path_.substr(0, path_.size() - 1);
  RemoveDirectoryA(folder.c_str());
  path_.clear();
}
