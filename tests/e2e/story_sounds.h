// The demo data set's install folders and its sounds by the hash the capture log gives them, for
// the tests that tell from a run's events.log which sound played.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/base/memory.h"
#include "engine/io/inline_pack.h"
#include "game/wave.h"

inline const char kOwn[] = "C:\\Program Files\\VORTELIS SOFT\\KOVA_voduzovozezi\\Data\\";
inline const char kParent[] = "C:\\Program Files\\VORTELIS SOFT\\KOVA\\KOI\\";

inline uint64_t Fnv(const uint8_t* p, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// Calls visit(name, format, samples, sample_bytes) for every sound of the data set that can be
// read, name without ".wav"; numbers names the voices P<number>.wav to look for.
template <typename Visit>
void ForEachDataSound(const std::vector<int>& numbers, Visit visit) {
  struct Pack {
    std::string path;
    std::vector<std::string> names;
  };
  std::vector<std::string> voices;
  for (int n : numbers) voices.push_back("P" + std::to_string(n) + ".wav");
  const std::vector<Pack> packs = {
      {std::string(kOwn) + "n.pp",
       {"GGM0X.wav", "P57000A.wav", "P57000B.wav", "P57000C.wav", "P57000D.wav", "P57000E.wav",
        "P56005.wav"}},
      {std::string(kParent) + "wav\\n_0.pp", voices},
      {std::string(kParent) + "wav\\n_1.pp", {"g_00.wav"}},
      {std::string(kParent) + "wav\\n_2.pp", {"BGM01.wav", "BGM02.wav", "BGM12.wav"}},
      {std::string(kParent) + "H_P\\koe.pp", {"P46088.wav", "P46090.wav"}},
  };
  for (const Pack& p : packs)
    for (const std::string& name : p.names) {
      char* bytes = nullptr;
      int32_t size = 0;
      ReadInlinePackEntry(p.path.c_str(), name.c_str(), &bytes, &size);
      if (bytes == nullptr) continue;
      WaveFormatBytes f;
      const uint8_t* samples = nullptr;
      uint32_t n = 0;
      if (FindWaveParts(bytes, static_cast<uint32_t>(size), &f, &samples, &n))
        visit(name.substr(0, name.size() - 4), f, samples, n);
      UtilityHeapFree(bytes);
    }
}

// Every sound of the data set by the hash of its samples, as the capture log gives it.
inline std::map<std::string, std::string> SoundsByHash(const std::vector<int>& numbers) {
  std::map<std::string, std::string> out;
  ForEachDataSound(numbers, [&](const std::string& name, const WaveFormatBytes&,
                                const uint8_t* samples, uint32_t n) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv(samples, n)));
    out[hex] = name;
  });
  return out;
}

// Every sound's playing time in ms, from its sample frames and rate.
inline std::map<std::string, double> SoundLengthsMs(const std::vector<int>& numbers) {
  std::map<std::string, double> out;
  ForEachDataSound(numbers, [&](const std::string& name, const WaveFormatBytes& f,
                                const uint8_t*, uint32_t n) {
    if (f.block_align > 0 && f.samples_per_sec > 0)
      out[name] = 1000.0 * (n / f.block_align) / f.samples_per_sec;
  });
  return out;
}
