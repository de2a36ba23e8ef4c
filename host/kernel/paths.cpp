#include "kernel/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "kernel/sjis.h"

namespace {

std::mutex g_cwd_mutex;
std::string g_cwd;  // Windows form; "" until first needed

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters no Windows file name holds (wildcards included: these calls take no patterns).
bool HasReservedCharacter(std::string_view component) {
  for (unsigned char c : component) {
    if (c < 0x20) return true;
    switch (c) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '|':
      case '?':
      case '*':
        return true;
      default:
        break;
    }
  }
  return false;
}

bool Exists(const std::string& path, struct stat* st) { return lstat(path.c_str(), st) == 0; }

// The entry of folder whose name equals name without regard to case; "" when none.
std::string FindIgnoringCase(const std::string& folder, const std::string& name) {
  std::string found;
  ForEachFolderEntry(folder.c_str(), [&](const char* entry) {
    if (!EqualsIgnoringCase(entry, name)) return true;
    found = entry;
    return false;
  });
  return found;
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// mkdir of every missing folder down to path; errno of the last step, 0 when path is a folder.
int MakeFolders(const std::string& path, mode_t mode) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0755);
  struct stat st;
  if (mkdir(path.c_str(), mode) != 0 && (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    return errno ? errno : ENOTDIR;
  return 0;
}

std::mutex g_layout_mutex;
std::string g_laid_out_prefix;  // the prefix whose drive C: was looked at last

// Every Windows system has a drive C: holding C:\WINDOWS and its TEMP folder, and programs write
// there without asking. A prefix without drives/c gets one: a folder with WINDOWS, and
// WINDOWS/TEMP a link to the prefix's temporary folder. A drives/c that is there already (a
// folder or a link the user made, even a broken one) is left exactly as it is.
void LayOutSystemDrive(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(g_layout_mutex);
  if (g_laid_out_prefix == prefix) return;
  g_laid_out_prefix = prefix;
  const std::string drive = prefix + "/drives/c";
  struct stat st;
  if (lstat(drive.c_str(), &st) == 0 || errno != ENOENT) return;
  std::string temp;
  if (MakeFolders(drive + "/WINDOWS", 0755) != 0 || !PrefixTempFolder(&temp)) return;
  symlink("../../../temp", (drive + "/WINDOWS/TEMP").c_str());
}

}  // namespace

bool PrefixTempFolder(std::string* folder) {
  const std::string path = GetHostSettings().prefix + "/temp";
  // Most calls find it made and private already: one look instead of a mkdir a component.
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0700) {
    *folder = path;
    return true;
  }
  if (int error = MakeFolders(path, 0700)) {
    errno = error;
    return false;
  }
  chmod(path.c_str(), 0700);  // private to the user, whatever made it
  *folder = path;
  return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_ACCESS_DENIED;  // EACCES, EPERM, EISDIR, EROFS and the rest
  }
}

std::string DriveFolder(char letter) {
  char l = Lower(letter);
  if (l == 'z') return "/";
  if (l < 'c' || l > 'y') return "";
  const std::string& prefix = GetHostSettings().prefix;
  if (l == 'c') LayOutSystemDrive(prefix);
  std::string folder = prefix + "/drives/" + l;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return folder;
}

std::string WindowsFormOf(const std::string& host_path) {
  std::string real = RealPath(host_path);
  if (real.empty()) real = host_path;
  // Only a letter the drives folder lists can be a drive: one listing in place of a look for
  // every letter. Drive C: is laid out first when missing.
  bool listed[26] = {};
  DriveFolder('c');
  ForEachFolderEntry((GetHostSettings().prefix + "/drives").c_str(), [&](const char* name) {
    if (name[0] >= 'c' && name[0] <= 'y' && name[1] == '\0') listed[name[0] - 'a'] = true;
    return true;
  });
  for (char l = 'c'; l <= 'y'; ++l) {
    if (!listed[l - 'a']) continue;
    std::string folder = DriveFolder(l);
    if (folder.empty()) continue;
    std::string root = RealPath(folder);
    if (root.empty()) continue;
    if (real == root || real.rfind(root + "/", 0) == 0) {
      std::string rest = real.substr(root.size());
      std::string form = std::string(1, static_cast<char>(l - 'a' + 'A')) + ":";
      for (char c : rest) form.push_back(c == '/' ? '\\' : c);
      return form.size() == 2 ? form + "\\" : form;
    }
  }
  std::string form = "Z:";
  for (char c : real) form.push_back(c == '/' ? '\\' : c);
  return form.size() == 2 ? form + "\\" : form;
}

std::string CurrentDirectory() {
  std::lock_guard<std::mutex> lock(g_cwd_mutex);
  if (g_cwd.empty()) {
    char buffer[PATH_MAX];
    g_cwd = WindowsFormOf(getcwd(buffer, sizeof(buffer)) ? buffer : "/");
  }
  return g_cwd;
}

void SetCurrentDirectoryForm(const std::string& windows) {
  std::lock_guard<std::mutex> lock(g_cwd_mutex);
  g_cwd = windows;
}

bool ResolveSjisPath(const char* sjis, ResolvedPath* out, DWORD* error) {
  std::string utf8;
  if (!sjis || !SjisToUtf8(sjis, &utf8)) {
    *error = sjis ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND;
    return false;
  }
  return ResolveUtf8Path(utf8, out, error);
}

bool ResolveUtf8Path(const std::string& path_in, ResolvedPath* out, DWORD* error) {
  std::string path = path_in;
  for (char& c : path)
    if (c == '/') c = '\\';
  if (path.empty()) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  // The absolute form: drive letter and the components below its root. A path with its drive
  // and root needs no current directory.
  std::string cwd;
  char drive = 0;
  std::string rest;
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && path[2] == '\\') {
    drive = path[0];
    rest.assign(path, 3);
  } else {
    cwd = CurrentDirectory();
    drive = cwd[0];
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
      drive = path[0];
      if (Lower(drive) == Lower(cwd[0])) rest = cwd.substr(3) + "\\" + path.substr(2);
      else rest = path.substr(2);  // drive-relative on another drive: from its root
    } else if (path[0] == '\\') {
      if (path.size() > 1 && path[1] == '\\') {  // a network path: no network here
        *error = ERROR_PATH_NOT_FOUND;
        return false;
      }
      rest = path.substr(1);
    } else {
      rest = cwd.substr(3) + "\\" + path;
    }
  }
  // The thread's list, emptied and kept: every file open resolves its path, and a writer that
  // opens its output for each line would make a list for each line. Nothing below resolves
  // another path while it is in use.
  thread_local std::vector<std::string_view> components;
  components.clear();
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    const std::string_view component(rest.data() + start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    if (HasReservedCharacter(component)) {
      *error = ERROR_INVALID_NAME;
      return false;
    }
    components.push_back(component);
  }
  std::string folder = DriveFolder(drive);
  if (folder.empty()) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  ResolvedPath result;
  result.windows.reserve(3 + rest.size());
  result.windows.push_back(static_cast<char>(Lower(drive) - 'a' + 'A'));
  result.windows.push_back(':');
  if (folder != "/") result.host_path = std::move(folder);
  result.host_path.reserve(result.host_path.size() + rest.size() + 2);
  result.exists = true;
  // Two shortcuts before the walk below, which costs two lookups a component (a file opened by a
  // deep path, line after line, would pay them every time). A path that is there as named needs
  // one look: its folders are then folders under their own names and its last component is found
  // as named, which is what the walk would find. Failing that, when the folders before the last
  // component are a folder as named, only the last component is walked.
  const size_t base = result.host_path.size();
  size_t first = 0;
  struct stat st;
  const auto name_components = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      result.windows += '\\';
      result.windows += components[i];
    }
  };
  if (components.size() > 1) {
    for (size_t i = 0; i + 1 < components.size(); ++i) {
      result.host_path += '/';
      result.host_path += components[i];
    }
    const size_t folders = result.host_path.size();
    result.host_path += '/';
    result.host_path += components.back();
    if (Exists(result.host_path, &st)) {
      name_components(components.size());
      *out = std::move(result);
      return true;
    }
    result.host_path.resize(folders);
    if (stat(result.host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      first = components.size() - 1;
      name_components(first);
    } else {
      result.host_path.resize(base);
    }
  }
  std::string probe;
  for (size_t i = first; i < components.size(); ++i) {
    const std::string name(components[i]);
    bool last = i + 1 == components.size();
    result.windows += '\\';
    result.windows += name;
    probe.assign(result.host_path).append("/").append(name);
    std::string on_disk = name;
    if (!Exists(probe, &st)) {
      on_disk = FindIgnoringCase(result.host_path.empty() ? "/" : result.host_path, name);
      if (on_disk.empty()) {
        if (!last) {
          *error = ERROR_PATH_NOT_FOUND;
          return false;
        }
        on_disk = name;
        result.exists = false;
      }
    }
    result.host_path += '/';
    result.host_path += on_disk;
    if (!last && (stat(result.host_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
      *error = ERROR_PATH_NOT_FOUND;
      return false;
    }
  }
  if (components.empty()) {
    result.windows += "\\";
    if (result.host_path.empty()) result.host_path = "/";
  }
  *out = std::move(result);
  return true;
}

DWORD CopyOutString(const std::string& text, LPSTR buffer, DWORD size) {
  if (!buffer || text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}
