// Lookups by name in a decoded pack index of 300 and of 10,000 entries with names like the
// story's pictures ("cg0000.bmp", "hcg8004.bmp", "tai_02.tga"): one lookup is the folder
// dropped, the request lower-cased and the name looked up in the pack's hash table. The peer:
// the same requests, folder dropped and lower-cased, in a std::unordered_map of the names.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/io/io_memory.h"
#include "engine/io/pack_archive.h"
#include "tools/packwriter/pack_writer.h"

namespace {

std::vector<std::string> Names(int count) {
  static const char* kStems[] = {"cg", "hcg", "m", "tai_", "bg", "ev", "chara", "face"};
  std::vector<std::string> names;
  for (int i = 0; static_cast<int>(names.size()) < count; i++) {
    char name[64];
    std::snprintf(name, sizeof(name), "%s%04d.%s", kStems[i % 8], i / 8, i % 3 ? "bmp" : "tga");
    names.push_back(name);
  }
  return names;
}

void BM_PackLookup(benchmark::State& state) {
  const std::vector<std::string> names = Names(static_cast<int>(state.range(0)));
  std::vector<PackWriterEntry> entries;
  for (const std::string& n : names) entries.push_back({n, "x"});
  std::string data, index, error;
  BuildIndexedPack(entries, &data, &index, &error);
  PackArchive pack = {};
  DecodePackIndex(index.data(), static_cast<uint32_t>(index.size()),
                  static_cast<uint32_t>(data.size()), &pack);
  std::vector<std::string> requests;
  for (size_t i = 0; i < names.size(); i += names.size() / 97 + 1) {
    requests.push_back("D:\\Data\\Pictures\\" + names[i]);
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindPackEntry(&pack, requests[i].c_str()));
    i = (i + 1) % requests.size();
  }
  FreePackIndex(&pack);
}
BENCHMARK(BM_PackLookup)->Arg(300)->Arg(10000)->Unit(benchmark::kNanosecond);

void BM_PackLookupHashMapPeer(benchmark::State& state) {
  const std::vector<std::string> names = Names(static_cast<int>(state.range(0)));
  std::unordered_map<std::string, size_t> map;
  for (size_t i = 0; i < names.size(); ++i) map.emplace(names[i], i);
  std::vector<std::string> requests;
  for (size_t i = 0; i < names.size(); i += names.size() / 97 + 1) {
    requests.push_back("D:\\Data\\Pictures\\" + names[i]);
  }
  size_t i = 0;
  for (auto _ : state) {
    const std::string& request = requests[i];
    std::string key = request.substr(request.find_last_of("\\/:") + 1);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    benchmark::DoNotOptimize(map.find(key));
    i = (i + 1) % requests.size();
  }
}
BENCHMARK(BM_PackLookupHashMapPeer)->Arg(300)->Arg(10000)->Unit(benchmark::kNanosecond);

}  // namespace
