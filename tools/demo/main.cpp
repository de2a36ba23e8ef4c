// kova-demo: writes the demo data set (our product, its parent product and the registry that
// finds them) into a prefix.
//
//   kova-demo [--prefix DIR] [--force]
//
// The default prefix is the host's: $KOVA_PREFIX, else $XDG_DATA_HOME/kova-mini, else
// ~/.local/share/kova-mini. A record of what was written, kova-demo.manifest, lets a second run
// rewrite its own files; a file there that this tool did not write (or that was changed since)
// is never overwritten unless --force is given. Every file is written whole under a temporary
// name beside it first; only when all are written are they renamed into place, the registry and
// then the manifest last, so that a run that fails (a full disk) leaves the set it found, or
// none, and a later run completes it. The registry keeps every key of other programs.
//
// Exit status: 0 written, 1 a file could not be written or the data set is inconsistent,
// 2 usage, 4 refused to overwrite.
#include <algorithm>
#include <cctype>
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
const char kRegistryName[] = "registry.reg";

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
  out.close();
  return static_cast<bool>(out);
}

// The name a file is written under before it is whole: beside it, so that the rename stays on
// one file system.
fs::path StagedName(const fs::path& path) {
  return path.parent_path() / (path.filename().string() + ".kova-demo-part");
}

// A registry key's block of a REGEDIT4 text: its "[KEY]" line and the lines up to the next one.
struct RegistryBlock {
  std::string key;   // the key's name, upper-cased for comparison
  std::string text;  // the lines as they stand, line ends kept
};

// Splits a registry text into what stands before the first key and the keys' blocks.
std::vector<RegistryBlock> RegistryBlocks(const std::string& text, std::string* preamble) {
  std::vector<RegistryBlock> blocks;
  preamble->clear();
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    if (line[0] == '[') {
      std::string key = line.substr(1, line.find(']') == std::string::npos ? std::string::npos
                                                                            : line.find(']') - 1);
      for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      blocks.push_back({key, line});
    } else if (blocks.empty()) {
      *preamble += line;
    } else {
      blocks.back().text += line;
    }
    at = end;
  }
  return blocks;
}

// Our registry over the one that stands there: every key of another program is kept byte for
// byte, in its place; ours replace their old selves and the new ones follow.
std::string MergeRegistry(const std::string& existing, const std::string& ours) {
  if (existing.empty()) return ours;
  std::string existing_preamble, our_preamble;
  const std::vector<RegistryBlock> theirs = RegistryBlocks(existing, &existing_preamble);
  const std::vector<RegistryBlock> mine = RegistryBlocks(ours, &our_preamble);
  auto is_ours = [&mine](const std::string& key) {
    for (const RegistryBlock& b : mine)
      if (b.key == key) return true;
    return false;
  };
  // A text that does not start as a registry file gets ours as its head.
  std::string out = existing_preamble.rfind("REGEDIT4", 0) == 0 ? existing_preamble : our_preamble;
  for (const RegistryBlock& b : theirs)
    if (!is_ours(b.key)) out += b.text;
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  for (const RegistryBlock& b : mine) out += b.text;
  return out;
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

  // Everything is made before anything is written, and written under staged names.
  struct Output {
    fs::path path;
    std::string bytes;
  };
  std::vector<Output> outputs;
  for (const DataGroup& group : plan) {
    std::vector<std::string> bytes;
    if (!group.make(&bytes, &why)) {
      std::fprintf(stderr, "kova-demo: the data set is inconsistent: %s\n", why.c_str());
      return 1;
    }
    for (size_t i = 0; i < group.paths.size(); ++i) {
      std::string made = std::move(bytes[i]);
      if (group.paths[i] == kRegistryName) {
        std::string existing;
        ReadFile(prefix / kRegistryName, &existing);
        made = MergeRegistry(existing, made);
      }
      outputs.push_back({group.paths[i], std::move(made)});
    }
  }
  // The registry goes in after every data file it points to, the manifest last of all.
  std::stable_partition(outputs.begin(), outputs.end(),
                        [](const Output& o) { return o.path != kRegistryName; });
  std::string record =
      "# kova-demo: the files of the demo data set as written (FNV-1a 64, size, path)\n";
  for (const Output& o : outputs) {
    char line[64];
    std::snprintf(line, sizeof line, "%016" PRIx64 " %zu ", Fnv1a64(o.bytes), o.bytes.size());
    record += line + o.path.generic_string() + "\n";
  }
  outputs.push_back({kManifestName, record});

  auto remove_staged = [&] {
    std::error_code ec;
    for (const Output& o : outputs) fs::remove(StagedName(prefix / o.path), ec);
  };
  for (const Output& o : outputs) {
    if (!WriteFile(StagedName(prefix / o.path), o.bytes)) {
      std::fprintf(stderr, "kova-demo: cannot write %s; nothing changed\n",
                   (prefix / o.path).c_str());
      remove_staged();
      return 1;
    }
  }
  for (const Output& o : outputs) {
    std::error_code ec;
    fs::rename(StagedName(prefix / o.path), prefix / o.path, ec);
    if (ec) {
      std::fprintf(stderr, "kova-demo: cannot put %s in place: %s\n", (prefix / o.path).c_str(),
                   ec.message().c_str());
      remove_staged();
      return 1;
    }
  }
  std::printf("kova-demo: wrote the demo data set (%zu files) into %s\n", outputs.size() - 1,
              prefix.c_str());
  return 0;
}
