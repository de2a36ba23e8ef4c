// The install-folder lookup over the installer's registry keys. No installer call is made:
// the layout differs before and from Windows 5.0 on, and both are read. Every registry failure
// only ends the branch it happens in.
#include "game/install.h"

#include <cstring>

namespace {

char g_found[256];  // the result of the last lookup

// Reads a string value into a 256-byte buffer, always terminated; false when absent.
bool ReadString(HKEY key, const char* name, char* out) {
  DWORD size = 256;
  std::memset(out, 0, 256);
  if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(out), &size) !=
      ERROR_SUCCESS)
    return false;
  out[255] = '\0';
  return true;
}

// Opens each subkey of parent in enumeration order and hands it to visit(name, key), closing it
// after; a subkey that cannot be opened is passed over. visit returns false to stop.
template <typename Visit>
void ForEachSubkey(HKEY parent, Visit visit) {
  char name[256];
  for (DWORD i = 0;; ++i) {
    DWORD len = sizeof name;
    if (RegEnumKeyExA(parent, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return;
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    bool go_on = visit(static_cast<const char*>(name), key);
    RegCloseKey(key);
    if (!go_on) return;
  }
}

// Windows 5.0 and later: HKLM ...\Installer\UserData\<user>\Products\<key>\InstallProperties
// and ...\UserData\<user>\Components. A later user with a match overrides an earlier one.
char* FindInstallFolderUserData(InstallQuery* query) {
  HKEY userdata = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                    "Software\\Microsoft\\Windows\\Currentversion\\Installer\\Userdata", 0,
                    KEY_READ, &userdata) != ERROR_SUCCESS)
    return nullptr;
  char result[256] = {};
  ForEachSubkey(userdata, [&](const char*, HKEY user) {
    char matched[256] = {};
    HKEY products = nullptr;
    if (RegOpenKeyExA(user, "Products", 0, KEY_READ, &products) == ERROR_SUCCESS) {
      ForEachSubkey(products, [&](const char* product_name, HKEY product) {
        HKEY props = nullptr;
        if (RegOpenKeyExA(product, "InstallProperties", 0, KEY_READ, &props) == ERROR_SUCCESS) {
          char display[256], publisher[256];
          bool has_display = ReadString(props, "DisplayName", display);
          bool has_publisher = ReadString(props, "Publisher", publisher);
          // The enumeration goes on after a match: the last matching product of a user wins.
          if (has_display && has_publisher && _stricmp(display, query->product) == 0 &&
              _stricmp(publisher, query->publisher) == 0)
            lstrcpynA(matched, product_name, sizeof matched);
          RegCloseKey(props);
        }
        return true;
      });
      RegCloseKey(products);
    }
    if (matched[0] != '\0') {
      char path[256];
      if (ShortestComponentPath(user, matched, path)) lstrcpynA(result, path, sizeof result);
    }
    return true;
  });
  RegCloseKey(userdata);
  if (result[0] == '\0') return nullptr;
  lstrcpynA(g_found, result, sizeof g_found);
  return g_found;
}

// Before Windows 5.0: HKCU (else HKCR) ...\Installer\Products\<key> with "ProductName" and
// "Version", and HKLM ...\Installer\Components. The first product that matches counts.
char* FindInstallFolderProducts(InstallQuery* query) {
  HKEY products = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Installer\\Products", 0, KEY_READ,
                    &products) != ERROR_SUCCESS &&
      RegOpenKeyExA(HKEY_CLASSES_ROOT, "Installer\\Products", 0, KEY_READ, &products) !=
          ERROR_SUCCESS)
    return nullptr;
  char matched[256] = {};
  ForEachSubkey(products, [&](const char* product_name, HKEY product) {
    DWORD version = 0, size = sizeof version;
    bool has_version =
        RegQueryValueExA(product, "Version", nullptr, nullptr, reinterpret_cast<BYTE*>(&version),
                         &size) == ERROR_SUCCESS &&
        size == sizeof version;
    char name[256];
    bool match = has_version && version == query->version &&
                 ReadString(product, "ProductName", name) && _stricmp(name, query->product) == 0;
    if (match) lstrcpynA(matched, product_name, sizeof matched);
    return !match;
  });
  RegCloseKey(products);
  if (matched[0] == '\0') return nullptr;
  HKEY installer = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\",
                    0, KEY_READ, &installer) != ERROR_SUCCESS)
    return nullptr;
  char result[256] = {};
  ShortestComponentPath(installer, matched, result);
  RegCloseKey(installer);
  if (result[0] == '\0') return nullptr;
  lstrcpynA(g_found, result, sizeof g_found);
  return g_found;
}

}  // namespace

int IsWindowsAtLeast(unsigned major, unsigned minor, unsigned servicePack) {
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;  // 148 bytes
  if (!GetVersionExA(&info)) return 0;
  if (info.dwMajorVersion != major) return info.dwMajorVersion > major ? 1 : 0;
  if (info.dwMinorVersion != minor) return info.dwMinorVersion > minor ? 1 : 0;
  if (servicePack == 0 || info.dwPlatformId != VER_PLATFORM_WIN32_NT) return 1;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Windows", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return 0;
  DWORD csd = 0, size = sizeof csd;
  LONG rc =
      RegQueryValueExA(key, "CSDVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(&csd), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return 0;
  return (csd & 0xFFFF) >= servicePack ? 1 : 0;
}

int ShortestComponentPath(HKEY installerKey, char* productKeyName, char* out) {
  HKEY components = nullptr;
  if (RegOpenKeyExA(installerKey, "Components", 0, KEY_READ, &components) != ERROR_SUCCESS)
    return 0;
  char best[256] = {};
  DWORD best_size = 256;
  bool found = false;
  ForEachSubkey(components, [&](const char*, HKEY component) {
    char path[256] = {};
    DWORD size = sizeof path;
    if (RegQueryValueExA(component, productKeyName, nullptr, nullptr, reinterpret_cast<BYTE*>(path),
                         &size) == ERROR_SUCCESS &&
        size != 0) {
      found = true;
      // Of equal sizes the first met stays: only a strictly shorter path replaces it.
      if (size < best_size) {
        best_size = size;
        path[255] = '\0';
        std::memcpy(best, path, sizeof best);
      }
    }
    return true;
  });
  RegCloseKey(components);
  if (!found) return 0;
  std::memcpy(out, best, sizeof best);
  return 1;
}

char* FindInstallFolder(InstallQuery* query) {
  std::memset(g_found, 0, sizeof g_found);
  return IsWindowsAtLeast(5, 0, 0) ? FindInstallFolderUserData(query)
                                   : FindInstallFolderProducts(query);
}

bool FindProductFolder(const char* product, char out[256]) {
  InstallQuery query;
  std::memset(&query, 0, sizeof query);
  lstrcpynA(query.publisher, "VORTELIS SOFT", sizeof query.publisher);
  lstrcpynA(query.product, product, sizeof query.product);
  query.version = 0x01000000;
  const char* folder = FindInstallFolder(&query);
  if (folder == nullptr) return false;
  lstrcpynA(out, folder, 256);
  return true;
}
