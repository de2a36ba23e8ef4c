// The registry's contents: a tree of keys read from a REGEDIT4 text file in code page 932.
// Names are compared without regard to case (A-Z only, never inside a two-byte character) and
// children sort the same way, uppercase-folded, in the order the platform shows them.
#pragma once

#include <host/win32.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// A line of a registry text that could not be read: 1-based, and what was wrong.
struct RegistryProblem {
  int line;
  std::string message;
};

// Parses REGEDIT4 text (or a text with the version-5 header, and a UTF-8 byte-order mark before
// either). As the platform's import does, a line that cannot be read is skipped, the rest kept,
// and each is reported in problems; the values under a key header that cannot be read are
// skipped with it. False, with *tree empty, for a text without the header line.
bool ParseRegistryText(std::string_view text, RegistryTree* tree,
                       std::vector<RegistryProblem>* problems);

// Reads $KOVA_PREFIX/registry.reg again (tests); every open key handle becomes invalid.
void HostReloadRegistry();
