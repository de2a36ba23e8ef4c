// kova-demo: writes the demo data set (our product, its parent product and the registry that
// finds them) into a prefix.
//
//   kova-demo [--prefix DIR] [--force]
//
// The default prefix is the host's: $KOVA_PREFIX, else $XDG_DATA_HOME/kova-mini, else
// ~/.local/share/kova-mini. A record of what was written, kova-demo.manifest, lets a second run
// rewrite its own files; a file there that this tool did not write (or that was changed since)
// is never overwritten unless --force is given.
//
// Exit status: 0 written, 1 a file could not be written or the data set is inconsistent,
// 2 usage, 4 refused to overwrite.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/demo/dataset.h"
#include "tools/demo/story.h"

namespace {

namespace fs = std::filesystem;

const char kManifestName[] = "kova-demo.manifest";

uint64_t Fnv1a64(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

bool ReadFile(const fs::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return static_cast<bool>(in) || in.eof();
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The manifest: one "hash size path" line a file, hash in 16 hex digits.
std::map<std::string, uint64_t> ReadManifest(const fs::path& prefix) {
  std::map<std::string, uint64_t> m;
  std::string text;
  if (!ReadFile(prefix / kManifestName, &text)) return m;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string hash, size, path;
    if (!(f >> hash >> size)) continue;
    std::getline(f >> std::ws, path);
    m[path] = std::strtoull(hash.c_str(), nullptr, 16);
  }
  return m;
}

std::string DefaultPrefix() {
  if (const char* p = std::getenv("KOVA_PREFIX"); p != nullptr && *p != '\0') return p;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x != '\0')
    return std::string(x) + "/kova-mini";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/share/kova-mini";
}

int Usage() {
  std::fprintf(stderr, "usage: kova-demo [--prefix DIR] [--force]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefix_arg;
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--prefix" && i + 1 < argc) {
      prefix_arg = argv[++i];
    } else if (a == "--force") {
      force = true;
    } else {
      return Usage();
    }
  }
  const fs::path prefix = prefix_arg.empty() ? DefaultPrefix() : prefix_arg;

  std::string why;
  if (!CheckStory(&why)) {
    std::fprintf(stderr, "kova-demo: the story breaks a rule of the script: %s\n", why.c_str());
    return 1;
  }
  const std::vector<DataGroup> plan = PlanDataSet();

  // Refuse before writing anything: every file already there must be one we wrote, unchanged.
  const std::map<std::string, uint64_t> manifest = ReadManifest(prefix);
  if (!force) {
    for (const DataGroup& group : plan)
      for (const std::string& rel : group.paths) {
        fs::path path = prefix / rel;
        std::error_code ec;
        if (!fs::exists(path, ec)) continue;
        std::string existing;
        auto known = manifest.find(rel);
        bool ours = known != manifest.end() && ReadFile(path, &existing) &&
                    Fnv1a64(existing) == known->second;
        if (!ours) {
          std::fprintf(stderr,
                       "kova-demo: %s exists and was not written by kova-demo; nothing written "
                       "(--force overwrites it)\n",
                       path.c_str());
          return 4;
        }
      }
  }

  std::string record =
      "# kova-demo: the files of the demo data set as written (FNV-1a 64, size, path)\n";
  size_t count = 0;
  for (const DataGroup& group : plan) {
    std::vector<std::string> bytes;
    if (!group.make(&bytes, &why)) {
      std::fprintf(stderr, "kova-demo: the data set is inconsistent: %s\n", why.c_str());
      return 1;
    }
    for (size_t i = 0; i < group.paths.size(); ++i) {
      if (!WriteFile(prefix / group.paths[i], bytes[i])) {
        std::fprintf(stderr, "kova-demo: cannot write %s\n", (prefix / group.paths[i]).c_str());
        return 1;
      }
      char line[64];
      std::snprintf(line, sizeof line, "%016" PRIx64 " %zu ", Fnv1a64(bytes[i]), bytes[i].size());
      record += line + group.paths[i] + "\n";
      ++count;
    }
  }
  if (!WriteFile(prefix / kManifestName, record)) {
    std::fprintf(stderr, "kova-demo: cannot write %s\n", (prefix / kManifestName).c_str());
    return 1;
  }
  std::printf("kova-demo: wrote the demo data set (%zu files) into %s\n", count, prefix.c_str());
  return 0;
}
