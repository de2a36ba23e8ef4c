// The Windows version the host reports: the setting KOVA_WINVER.
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "kernel/version.h"

// %3u caps each number's digits, so "1234.1.1" stops after 123 and fails. "4.10.1998.win" gives a
// Windows platform; "5.1.2600" and "5.1.2600.nt" give NT.
bool ParseWindowsVersion(const std::string& text, WindowsVersion* out) {
  unsigned major = 0, minor = 0, build = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%3u.%3u.%6u%n", &major, &minor, &build, &used) != 3) return false;
  std::string rest = text.substr(static_cast<size_t>(used));
  // sscanf's %u takes signs and blanks; only digits are a version.
  for (size_t i = 0; i < static_cast<size_t>(used); ++i)
    if (!(text[i] >= '0' && text[i] <= '9') && text[i] != '.') return false;
  WindowsVersion version{major, minor, build, VER_PLATFORM_WIN32_NT};
  if (rest == ".win") version.platform = VER_PLATFORM_WIN32_WINDOWS;
  else if (!rest.empty() && rest != ".nt") return false;
  *out = version;
  return true;
}

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  // Only the two structure sizes are accepted; any other fails with ERROR_INSUFFICIENT_BUFFER.
  if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  WindowsVersion version;
  const std::string& setting = GetHostSettings().winver;
  // An unparsable setting is reported on each call, not once.
  if (!ParseWindowsVersion(setting, &version)) {
    std::fprintf(stderr, "host: KOVA_WINVER \"%s\" is not major.minor.build[.nt|.win]; using 5.1.2600.nt\n",
                 setting.c_str());
    ParseWindowsVersion("5.1.2600.nt", &version);
  }
  DWORD size = info->dwOSVersionInfoSize;
  // Everything after dwOSVersionInfoSize is zeroed, so the caller's size stays and fields not set
  // below, the CSD string among them, read as zero.
  std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
  info->dwMajorVersion = version.major;
  info->dwMinorVersion = version.minor;
  info->dwBuildNumber = version.build;
  info->dwPlatformId = version.platform;
  // wProductType exists only in the EX structure.
  if (size == sizeof(OSVERSIONINFOEXA) && version.platform == VER_PLATFORM_WIN32_NT)
    reinterpret_cast<OSVERSIONINFOEXA*>(info)->wProductType = 1;  // a workstation
  return TRUE;
}
