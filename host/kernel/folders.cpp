// Folders, deletions, attributes, searches, the current and special folders.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/faults.h"
#include "core/settings.h"
#include "kernel/files.h"
#include "kernel/paths.h"
#include "kernel/sjis.h"

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Resolves path to an existing entry, setting the last error when it cannot.
bool ResolveExisting(LPCSTR path, ResolvedPath* resolved, struct stat* st) {
  // ResolveExisting uses lstat, so a symbolic link is described as itself, not as its target;
  // callers that want the target stat again.
  DWORD error = 0;
  if (!ResolveSjisPath(path, resolved, &error)) {
    SetLastError(error);
    return false;
  }
  if (!resolved->exists || lstat(resolved->host_path.c_str(), st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  return true;
}

// One character of a Shift-JIS string: its bytes, with A-Z folded to a-z.
std::vector<std::string> Characters(const std::string& text) {
  // A lead byte at the very end stays a one-byte character, and two-byte characters are never
  // folded, only ASCII A-Z.
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = (IsDBCSLeadByte(c) && i + 1 < text.size()) ? 2 : 1;
    std::string ch = text.substr(i, n);
    if (n == 1 && c >= 'A' && c <= 'Z') ch[0] = static_cast<char>(c - 'A' + 'a');
    out.push_back(ch);
    i += n;
  }
  return out;
}

// Backtracking matcher over character lists: a run of stars is skipped as one, a star ending the
// pattern accepts the rest, and otherwise each later start in the name is tried for what follows
// the star. Example: "a*c" against "abc" fails at the start after "a" (name "bc") and succeeds at
// the one after "b" (name "c").
bool Match(const std::vector<std::string>& p, size_t pi, const std::vector<std::string>& n,
           size_t ni) {
  while (pi < p.size()) {
    if (p[pi] == "*") {
      while (pi < p.size() && p[pi] == "*") ++pi;
      if (pi == p.size()) return true;
      for (size_t k = ni; k <= n.size(); ++k)
        if (Match(p, pi, n, k)) return true;
      return false;
    }
    if (ni >= n.size()) return false;
    if (p[pi] != "?" && p[pi] != n[ni]) return false;
    ++pi;
    ++ni;
  }
  // The pattern is used up, so it matches only if the name is used up too.
  return ni == n.size();
}

// Windows wildcard matching on Shift-JIS names: * and ? over characters, without regard to case,
// and a pattern ending in ".*" also matches the name without a dot ("*.*" matches everything).
bool MatchesPattern(const std::string& pattern, const std::string& name) {
  std::vector<std::string> n = Characters(name);
  std::vector<std::string> p = Characters(pattern);
  // A plain match is tried first; the ".*" rule is the fallback. Example: "readme.*" against
  // "README" fails since "." needs a character, then "readme" matches; "*.*" against "abc" falls
  // back to "*".
  if (Match(p, 0, n, 0)) return true;
  if (p.size() >= 2 && p[p.size() - 2] == "." && p.back() == "*") {
    p.resize(p.size() - 2);
    return Match(p, 0, n, 0);
  }
  return false;
}

// Folds only ASCII letters and compares unsigned bytes, so Shift-JIS bytes above 0x7F sort after
// ASCII; a name that is a prefix of the other sorts first.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Holds every matching entry, gathered at FindFirstFileA; next indexes the one FindNextFileA
// returns. ClosedByCloseHandle false makes CloseHandle's test refuse a search handle, leaving it
// to FindClose.
struct Search : KernelObject {
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
  bool ClosedByCloseHandle() const override { return false; }
};

// The creation time is taken from the modification time, and the last write time equals it;
// folders report size 0. The name must be under MAX_PATH bytes, which FindFirstFileA checks before
// calling this.
WIN32_FIND_DATAA FindDataOf(const std::string& sjis_name, const struct stat& st) {
  WIN32_FIND_DATAA data;
  std::memset(&data, 0, sizeof(data));
  if (S_ISDIR(st.st_mode)) data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.st_mode & S_IWUSR)) data.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  // FILE_ATTRIBUTE_NORMAL only when neither folder nor read-only applied.
  if (data.dwFileAttributes == 0) data.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  data.ftCreationTime = FileTimeOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  data.ftLastAccessTime = FileTimeOf(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  data.ftLastWriteTime = data.ftCreationTime;
  if (!S_ISDIR(st.st_mode)) {
    uint64_t size = static_cast<uint64_t>(st.st_size);
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
  }
  std::memcpy(data.cFileName, sjis_name.c_str(), sjis_name.size() + 1);
  return data;
}

// Only stored and handed back by SetErrorMode; nothing here acts on it.
UINT g_error_mode = 0;

}  // namespace

DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  std::string sjis;
  // A current folder whose name has characters Shift-JIS lacks cannot be reported.
  if (!Utf8ToSjis(CurrentDirectory(), &sjis)) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  return CopyOutString(sjis, buffer, size);
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR path) {
  ResolvedPath resolved;
  struct stat st;
  if (!ResolveExisting(path, &resolved, &st)) return FALSE;
  // stat follows links, so a link to a folder is accepted; anything not a folder gives
  // ERROR_DIRECTORY.
  if (stat(resolved.host_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Fail(ERROR_DIRECTORY);
  SetCurrentDirectoryForm(resolved.windows);
  return TRUE;
}

DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer) {
  // The prefix's own folder, private to the user: never a shared /tmp.
  std::string folder;
  if (!PrefixTempFolder(&folder)) {
    SetLastError(ErrorFromErrno(errno));
    return 0;
  }
  std::string form = WindowsFormOf(folder);
  // The returned form always ends in a backslash.
  if (form.back() != '\\') form += "\\";
  std::string sjis;
  if (!Utf8ToSjis(form, &sjis)) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  return CopyOutString(sjis, buffer, size);
}

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  return CopyOutString("C:\\WINDOWS", buffer, size);
}

BOOL WINAPI DeleteFileA(LPCSTR path) {
  ResolvedPath resolved;
  struct stat st;
  if (!ResolveExisting(path, &resolved, &st)) return FALSE;
  // Order: folders and read-only files are refused before the sharing check, and an open without
  // FILE_SHARE_DELETE refuses the delete. Since the entry came from lstat, a link is unlinked
  // itself, never its target.
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (!(st.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);  // read-only files stay
  if (FileIsOpenWithoutDeleteSharing(st.st_dev, st.st_ino)) return Fail(ERROR_SHARING_VIOLATION);
  if (unlink(resolved.host_path.c_str()) != 0) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  int64_t injected = 0;
  if (HostShouldFail("CreateDirectoryA", &injected)) return Fail(static_cast<DWORD>(injected));
  ResolvedPath resolved;
  DWORD error = 0;
  if (!ResolveSjisPath(path, &resolved, &error)) return Fail(error);
  // An existing entry is refused before mkdir; EEXIST from mkdir still maps to the same error when
  // the entry appears in between.
  if (resolved.exists) return Fail(ERROR_ALREADY_EXISTS);
  if (mkdir(resolved.host_path.c_str(), 0777) != 0)
    return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno));
  return TRUE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR path) {
  ResolvedPath resolved;
  struct stat st;
  if (!ResolveExisting(path, &resolved, &st)) return FALSE;
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (rmdir(resolved.host_path.c_str()) != 0) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

BOOL WINAPI SetFileAttributesA(LPCSTR path, DWORD attributes) {
  ResolvedPath resolved;
  struct stat st;
  if (!ResolveExisting(path, &resolved, &st)) return FALSE;
  mode_t mode = st.st_mode & 07777;
  // Read-only clears every write bit; clearing it restores only the owner's. Example: 0644 becomes
  // 0444, then back to 0644.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
  if (chmod(resolved.host_path.c_str(), mode) != 0) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  std::string utf8;
  if (!pattern || !data || !SjisToUtf8(pattern, &utf8)) {
    SetLastError(pattern && data ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Splits into folder and leaf. Example: "C:\GAME\*.DAT" gives "C:\GAME\" and "*.DAT"; "C:*.DAT"
  // gives "C:" and "*.DAT"; "*.DAT" gives "." and "*.DAT".
  size_t cut = utf8.find_last_of("\\/");
  std::string folder = cut == std::string::npos ? "." : utf8.substr(0, cut + 1);
  if (cut == std::string::npos && utf8.size() >= 2 && utf8[1] == ':') folder = utf8.substr(0, 2);
  std::string leaf = cut == std::string::npos ? utf8.substr(folder == "." ? 0 : 2)
                                              : utf8.substr(cut + 1);
  std::string leaf_sjis;
  Utf8ToSjis(leaf, &leaf_sjis);
  ResolvedPath resolved;
  DWORD error = 0;
  struct stat st;
  if (!ResolveUtf8Path(folder, &resolved, &error) || !resolved.exists ||
      stat(resolved.host_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // error stays 0 when the folder resolved but is missing or not a folder, so those report
    // ERROR_PATH_NOT_FOUND.
    SetLastError(error ? error : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // A three-character Windows form such as "C:\" is a drive's root.
  bool root = resolved.windows.size() == 3;
  std::vector<std::pair<std::string, struct stat>> found;
  const bool listed = ForEachFolderEntry(resolved.host_path.c_str(), [&](const char* entry) {
    std::string name = entry;
    if (root && (name == "." || name == "..")) return true;  // a drive's root has neither
    std::string sjis;
    // Skipping names too long for cFileName keeps FindDataOf's copy within the field.
    if (!Utf8ToSjis(name, &sjis) || sjis.size() >= MAX_PATH) return true;  // no Windows name
    if (!MatchesPattern(leaf_sjis, sjis)) return true;
    struct stat entry_stat;
    // stat follows links, so a link is listed as its target and a dangling one is left out.
    if (stat((resolved.host_path + "/" + name).c_str(), &entry_stat) != 0) return true;
    found.emplace_back(sjis, entry_stat);
    return true;
  });
  if (!listed) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  // No match gives no handle at all, not an empty search.
  if (found.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Sorting makes the order independent of the host's listing order.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return LessIgnoringCase(a.first, b.first); });
  auto search = std::make_shared<Search>();
  for (const auto& [name, entry_stat] : found) search->entries.push_back(FindDataOf(name, entry_stat));
  *data = search->entries[0];
  search->next = 1;
  SetLastError(ERROR_SUCCESS);
  return KernelInsert(std::move(search));
}

BOOL WINAPI FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
  auto search = KernelGet<Search>(handle);
  if (!search) return FALSE;
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  // Running out does not close the handle; FindClose still must.
  if (search->next >= search->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  *data = search->entries[search->next++];
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE handle) { return KernelRemove<Search>(handle) ? TRUE : FALSE; }

UINT WINAPI SetErrorMode(UINT mode) {
  UINT previous = g_error_mode;
  g_error_mode = mode;
  return previous;
}
