// The install lookup's registry calls over any registry file: RegOpenKeyExA, RegEnumKeyExA and
// RegQueryValueExA as the game makes them must find a folder or nothing, never read outside
// a value or write past the 256 bytes the lookup gives them.
#include <host/win32.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/settings.h"
#include "game/install.h"
#include "registry/registry_store.h"
#include "support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const std::string path = GetHostSettings().prefix + "/registry.reg";
  WriteTestFile(path, std::string(reinterpret_cast<const char*>(data), size));
  HostReloadRegistry();
  char folder[256];
  for (const char* product : {"KOVA", "KOVA_voduzovozezi"}) FindProductFolder(product, folder);
  // The layout before 5.0, which the running version does not take: its component scan.
  HKEY installer = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Installer",
                    0, KEY_READ, &installer) == ERROR_SUCCESS) {
    char key[] = "4B7D1E93A05C26F8B1D3E5A7C9F02468";
    ShortestComponentPath(installer, key, folder);
    RegCloseKey(installer);
  }
  return 0;
}
