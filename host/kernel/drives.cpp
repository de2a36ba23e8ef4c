// Drive types and free space of the prefix's drives.
#include <sys/statvfs.h>

#include <fstream>

#include "core/settings.h"
#include "kernel/paths.h"
#include "kernel/sjis.h"

namespace {

// The drive letter of a root "X:" or "X:\" (null: the current drive); 0 for anything else.
char RootLetter(LPCSTR root) {
  std::string text = root ? root : CurrentDirectory().substr(0, 3);
  if (text.size() < 2 || text.size() > 3 || text[1] != ':') return 0;
  if (text.size() == 3 && text[2] != '\\' && text[2] != '/') return 0;
  char c = text[0];
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return (c >= 'a' && c <= 'z') ? c : 0;
}

// statvfs of an existing folder named in UTF-8 (null: the current directory).
bool FolderSpace(const std::string* utf8, struct statvfs* out) {
  ResolvedPath resolved;
  DWORD error = 0;
  if (!ResolveUtf8Path(utf8 ? *utf8 : CurrentDirectory(), &resolved, &error)) {
    SetLastError(error);
    return false;
  }
  if (!resolved.exists || statvfs(resolved.host_path.c_str(), out) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

BOOL SpaceEx(const std::string* utf8, PULARGE_INTEGER free_to_caller, PULARGE_INTEGER total,
             PULARGE_INTEGER total_free) {
  struct statvfs st;
  if (!FolderSpace(utf8, &st)) return FALSE;
  uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  if (free_to_caller) free_to_caller->QuadPart = st.f_bavail * unit;
  if (total) total->QuadPart = st.f_blocks * unit;
  if (total_free) total_free->QuadPart = st.f_bfree * unit;
  return TRUE;
}

}  // namespace

UINT WINAPI GetDriveTypeA(LPCSTR root) {
  char letter = RootLetter(root);
  if (!letter || DriveFolder(letter).empty()) return DRIVE_NO_ROOT_DIR;
  if (letter == 'z') return DRIVE_FIXED;
  std::ifstream setting(GetHostSettings().prefix + "/drives/" + letter + ".type");
  std::string word;
  if (!setting || !(setting >> word)) return DRIVE_FIXED;
  if (word == "fixed") return DRIVE_FIXED;
  if (word == "cdrom") return DRIVE_CDROM;
  if (word == "removable") return DRIVE_REMOVABLE;
  if (word == "remote") return DRIVE_REMOTE;
  if (word == "ramdisk") return DRIVE_RAMDISK;
  return DRIVE_UNKNOWN;
}

BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR root, PULARGE_INTEGER free_to_caller,
                                PULARGE_INTEGER total, PULARGE_INTEGER total_free) {
  std::string utf8;
  if (root && !SjisToUtf8(root, &utf8)) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  return SpaceEx(root ? &utf8 : nullptr, free_to_caller, total, total_free);
}

BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR root, PULARGE_INTEGER free_to_caller,
                                PULARGE_INTEGER total, PULARGE_INTEGER total_free) {
  std::string utf8;
  if (root && !Utf16ToUtf8(root, &utf8)) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  return SpaceEx(root ? &utf8 : nullptr, free_to_caller, total, total_free);
}

BOOL WINAPI GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector,
                              LPDWORD free_clusters, LPDWORD total_clusters) {
  std::string utf8;
  if (root && !SjisToUtf8(root, &utf8)) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  struct statvfs st;
  if (!FolderSpace(root ? &utf8 : nullptr, &st)) return FALSE;
  uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  uint64_t sectors = unit >= 512 ? unit / 512 : 1;
  uint64_t cluster = sectors * 512;
  auto saturate = [](uint64_t n) { return static_cast<DWORD>(n > 0xFFFFFFFFu ? 0xFFFFFFFFu : n); };
  if (sectors_per_cluster) *sectors_per_cluster = static_cast<DWORD>(sectors);
  if (bytes_per_sector) *bytes_per_sector = 512;
  if (free_clusters) *free_clusters = saturate(st.f_bavail * unit / cluster);
  if (total_clusters) *total_clusters = saturate(st.f_blocks * unit / cluster);
  return TRUE;
}
