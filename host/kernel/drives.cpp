// Drive types and free space of the prefix's drives. Beside a drive's folder, "<letter>.type"
// sets its type and "<letter>.free" the free space it reports (bytes, or a number with K, M or
// G in binary units: "50M"), so that tests see any amount whatever the real disk holds.
#include <sys/statvfs.h>

#include <cstdlib>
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

// The free bytes set for drive letter (a-z) by its ".free" file; false when none is set or it
// does not read as a size.
bool FreeSetting(char letter, uint64_t* bytes) {
  std::ifstream setting(GetHostSettings().prefix + "/drives/" + letter + ".free");
  std::string word;
  if (!setting || !(setting >> word) || word.empty() || word[0] < '0' || word[0] > '9')
    return false;
  char* end = nullptr;
  unsigned long long n = std::strtoull(word.c_str(), &end, 10);
  int shift = 0;
  if (*end == 'K' || *end == 'k') shift = 10;
  else if (*end == 'M' || *end == 'm') shift = 20;
  else if (*end == 'G' || *end == 'g') shift = 30;
  if (shift) ++end;
  if (*end != '\0' || n > (~0ull >> shift)) return false;
  *bytes = static_cast<uint64_t>(n) << shift;
  return true;
}

// The space of the drive holding an existing folder named in UTF-8 (null: the current
// directory), in bytes: the file system's figures, with the free ones replaced by the drive's
// setting when it has one.
struct DriveSpace {
  uint64_t total, free, available;
};

bool FolderSpace(const std::string* utf8, DriveSpace* out) {
  ResolvedPath resolved;
  DWORD error = 0;
  if (!ResolveUtf8Path(utf8 ? *utf8 : CurrentDirectory(), &resolved, &error)) {
    SetLastError(error);
    return false;
  }
  struct statvfs st;
  if (!resolved.exists || statvfs(resolved.host_path.c_str(), &st) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  *out = {st.f_blocks * unit, st.f_bfree * unit, st.f_bavail * unit};
  char letter = resolved.windows[0];
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  uint64_t set = 0;
  if (letter != 'z' && FreeSetting(letter, &set)) {
    out->free = out->available = set;
    if (out->total < set) out->total = set;
  }
  return true;
}

BOOL SpaceEx(const std::string* utf8, PULARGE_INTEGER free_to_caller, PULARGE_INTEGER total,
             PULARGE_INTEGER total_free) {
  DriveSpace space;
  if (!FolderSpace(utf8, &space)) return FALSE;
  if (free_to_caller) free_to_caller->QuadPart = space.available;
  if (total) total->QuadPart = space.total;
  if (total_free) total_free->QuadPart = space.free;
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
  DriveSpace space;
  if (!FolderSpace(root ? &utf8 : nullptr, &space)) return FALSE;
  const uint64_t cluster = 4096;  // 8 sectors of 512 bytes
  auto saturate = [](uint64_t n) { return static_cast<DWORD>(n > 0xFFFFFFFFu ? 0xFFFFFFFFu : n); };
  if (sectors_per_cluster) *sectors_per_cluster = cluster / 512;
  if (bytes_per_sector) *bytes_per_sector = 512;
  if (free_clusters) *free_clusters = saturate(space.available / cluster);
  if (total_clusters) *total_clusters = saturate(space.total / cluster);
  return TRUE;
}
