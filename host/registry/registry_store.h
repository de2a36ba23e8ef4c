// The registry's contents: a tree of keys read from a REGEDIT4 text file in code page 932.
// Names are compared without regard to case (A-Z only, never inside a two-byte character) and
// children sort the same way, uppercase-folded, in the order the platform shows them.
#pragma once

#include <host/win32.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

// Orders names folding a-z to A-Z outside two-byte characters.
struct RegistryNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct RegistryValue {
  DWORD type = REG_NONE;
  std::string data;  // the value's bytes; a REG_SZ includes its terminator
};

struct RegistryKey {
  std::string name;  // as written in the file
  std::map<std::string, std::unique_ptr<RegistryKey>, RegistryNameLess> children;
  std::map<std::string, RegistryValue, RegistryNameLess> values;  // "" is the default value
};

// The four roots, HKEY_CLASSES_ROOT (0) to HKEY_USERS (3), in the order of their handles.
struct RegistryTree {
  RegistryKey roots[4];
};

// Parses REGEDIT4 text. On damage gives false with the 1-based line and a message, and leaves
// *tree empty.
bool ParseRegistryText(std::string_view text, RegistryTree* tree, int* line, std::string* message);

// Reads $KOVA_PREFIX/registry.reg again (tests); every open key handle becomes invalid.
void HostReloadRegistry();
