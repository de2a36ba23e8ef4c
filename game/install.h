// The install-folder lookup: finds the folder into which the installer put a product, by
// publisher and product name, reading only the installer's registry keys (both the layout of
// Windows 5.0 and later and the earlier one).
#pragma once

#include <host/win32.h>

struct InstallQuery {
  char publisher[256];  // compared without regard to case with "Publisher" (5.0 on)
  char product[256];    // compared with "DisplayName" (5.0 on) or "ProductName" (before)
  DWORD version;        // installer version word (0x01000000 for 1.0); compared before 5.0 only
};

// The install folder, in a buffer owned here and overwritten by the next lookup (copy it at
// once), or null when the product or its components are not found.
char* FindInstallFolder(InstallQuery* query);

// 1 when the running Windows is at least major.minor (and, on the NT platform with a non-zero
// servicePack, at least that service pack).
int IsWindowsAtLeast(unsigned major, unsigned minor, unsigned servicePack);

// The shortest component path of a product under installerKey's "Components"; 1 when any was
// found (out, 256 bytes, then holds it), else 0 and out unchanged.
int ShortestComponentPath(HKEY installerKey, char* productKeyName, char* out);

// The install folder of a product of our publisher ("VORTELIS SOFT", version 1.0) copied into
// out; false when it is not found.
bool FindProductFolder(const char* product, char out[256]);
