// The reported Windows version, parsed from the KOVA_WINVER form major.minor.build[.nt|.win].
#pragma once

#include <host/win32.h>

#include <string>

struct WindowsVersion {
  DWORD major;
  DWORD minor;
  DWORD build;
  DWORD platform;  // VER_PLATFORM_WIN32_NT or VER_PLATFORM_WIN32_WINDOWS
};

// False (and *out untouched) for anything but that form; the platform defaults to NT.
bool ParseWindowsVersion(const std::string& text, WindowsVersion* out);
