// The read-only registry calls over the tree of registry.reg, read at the first call.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "core/settings.h"
#include "kernel/objects.h"
#include "registry/registry_store.h"

namespace {

struct Registry {
  std::mutex mutex;
  bool loaded = false;
  RegistryTree tree;
  std::unordered_map<uintptr_t, RegistryKey*> open;  // open key handles
};

Registry& State() {
  static Registry* registry = new Registry;
  return *registry;
}

// Reads the file; a missing file is an empty registry (and said on stderr), damaged lines are
// reported and skipped, and a file that is no registry text at all is reported and read as empty.
void Load(Registry& r) {
  r.tree = RegistryTree();
  r.open.clear();
  r.loaded = true;
  std::string path = GetHostSettings().prefix + "/registry.reg";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Nothing is installed in this prefix; whatever box the program shows for it, the person at
    // the terminal learns which folder was looked in and what fills it. Said once a process.
    static bool told = false;
    if (!told)
      std::fprintf(stderr,
                   "host: the prefix %s holds no registry.reg, so nothing is installed there; "
                   "scripts/play writes the demo data set into it and starts the game\n",
                   GetHostSettings().prefix.c_str());
    told = true;
    return;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<RegistryProblem> problems;
  const bool read = ParseRegistryText(text.str(), &r.tree, &problems);
  for (const RegistryProblem& problem : problems)
    std::fprintf(stderr, "host: %s:%d: %s; %s\n", path.c_str(), problem.line,
                 problem.message.c_str(), read ? "line skipped" : "the registry starts empty");
}

// The key behind a handle (a root or an open key); null when there is none. Lock held.
RegistryKey* KeyOf(Registry& r, HKEY key) {
  if (!r.loaded) Load(r);
  uintptr_t value = HandleValue(key);
  for (int i = 0; i < 4; ++i)
    if (value == static_cast<uintptr_t>(intptr_t{INT32_MIN} + i)) return &r.tree.roots[i];
  auto it = r.open.find(value);
  return it == r.open.end() ? nullptr : it->second;
}

}  // namespace

void HostReloadRegistry() {
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  Load(r);
}

LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD, REGSAM, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  RegistryKey* node = KeyOf(r, key);
  if (!node) return ERROR_INVALID_HANDLE;
  // Walk the path a component at a time; a trail byte 0x5C belongs to its character.
  std::string path = subkey ? subkey : "";
  std::string part;
  for (size_t i = 0; i <= path.size(); ++i) {
    unsigned char c = i < path.size() ? static_cast<unsigned char>(path[i]) : '\\';
    if (i < path.size() && IsDBCSLeadByte(c) && i + 1 < path.size()) {
      part.append(path, i, 2);
      ++i;
      continue;
    }
    if (c != '\\') {
      part.push_back(static_cast<char>(c));
      continue;
    }
    if (part.empty()) continue;
    auto it = node->children.find(part);
    if (it == node->children.end()) return ERROR_FILE_NOT_FOUND;
    node = it->second.get();
    part.clear();
  }
  uintptr_t handle = HostNewHandleValue();
  r.open[handle] = node;
  *result = HandleFromValue<HKEY>(handle);
  return ERROR_SUCCESS;
}

LONG WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_length, LPDWORD,
                          LPSTR class_name, LPDWORD class_length, LPFILETIME last_write) {
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  RegistryKey* node = KeyOf(r, key);
  if (!node) return ERROR_INVALID_HANDLE;
  if (!name || !name_length) return ERROR_INVALID_PARAMETER;
  if (index >= node->children.size()) return ERROR_NO_MORE_ITEMS;
  auto it = node->children.begin();
  std::advance(it, index);
  const std::string& child = it->second->name;
  if (child.size() + 1 > *name_length) return ERROR_MORE_DATA;
  std::memcpy(name, child.c_str(), child.size() + 1);
  *name_length = static_cast<DWORD>(child.size());
  if (class_name && class_length && *class_length > 0) class_name[0] = '\0';
  if (class_length) *class_length = 0;
  if (last_write) *last_write = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data,
                             LPDWORD data_size) {
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  RegistryKey* node = KeyOf(r, key);
  if (!node) return ERROR_INVALID_HANDLE;
  if (data && !data_size) return ERROR_INVALID_PARAMETER;
  auto it = node->values.find(name ? name : "");
  if (it == node->values.end()) return ERROR_FILE_NOT_FOUND;
  const RegistryValue& value = it->second;
  if (type) *type = value.type;
  DWORD size = static_cast<DWORD>(value.data.size());
  if (data) {
    if (*data_size < size) {
      *data_size = size;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, value.data.data(), size);
  }
  if (data_size) *data_size = size;
  return ERROR_SUCCESS;
}

LONG WINAPI RegCloseKey(HKEY key) {
  Registry& r = State();
  std::lock_guard<std::mutex> lock(r.mutex);
  uintptr_t value = HandleValue(key);
  for (int i = 0; i < 4; ++i)
    if (value == static_cast<uintptr_t>(intptr_t{INT32_MIN} + i)) return ERROR_SUCCESS;
  return r.open.erase(value) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
