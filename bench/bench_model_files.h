// The benchmark model's files under a temporary prefix (as C:\bench\NAME), the engine started
// over it headless, and the model's textures registered, so that a reader finds them by name and
// loads no picture; everything undone when the record goes.
#pragma once

#include <host/win32.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_model.h"
#include "bench_engine.h"
#include "core/settings.h"
#include "engine/base/name_registry.h"
#include "engine/render/device.h"
#include "engine/render/texture.h"

class BenchModelFiles {
 public:
  // Each file's name and bytes.
  explicit BenchModelFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    const char* previous = std::getenv("KOVA_PREFIX");
    had_prefix_ = previous != nullptr;
    if (had_prefix_) saved_prefix_ = previous;
    char folder[] = "/tmp/kova-bench-model-XXXXXX";
    if (!mkdtemp(folder)) return;
    prefix_ = folder;
    std::filesystem::create_directories(prefix_ + "/drives/c/bench");
    for (const auto& [name, bytes] : files)
      if (!Write(name.c_str(), bytes)) return;
    setenv("KOVA_PREFIX", prefix_.c_str(), 1);
    setenv("KOVA_HEADLESS", "1", 1);
    ReloadHostSettings();
    own_engine_ = D3dDevice == nullptr;
    if (own_engine_ && !StartBenchEngine("ModelBench", 640, 480)) return;
    for (int32_t i = 0; i < kBenchModelTextures; ++i) {
      Texture* texture = nullptr;
      if (CreateBlankTexture(&texture, 16, 16, D3DX_SF_A8R8G8B8) != 0) return;
      SetObjectName(AsObject(texture), BenchModelTextureName(i).c_str());
      textures_.push_back(texture);
    }
    ready_ = true;
  }
  ~BenchModelFiles() {
    for (Texture* texture : textures_) ReleaseObject(texture);
    if (own_engine_ && D3dDevice) ShutdownEngine();
    if (had_prefix_) {
      setenv("KOVA_PREFIX", saved_prefix_.c_str(), 1);
    } else {
      unsetenv("KOVA_PREFIX");
    }
    ReloadHostSettings();
    if (!prefix_.empty()) std::filesystem::remove_all(prefix_);
  }
  BenchModelFiles(const BenchModelFiles&) = delete;
  BenchModelFiles& operator=(const BenchModelFiles&) = delete;

  bool ready() const { return ready_; }
  // The file's Linux path (for fread and the peers).
  std::string HostPath(const char* name) const { return prefix_ + "/drives/c/bench/" + name; }

 private:
  bool Write(const char* name, const std::string& bytes) {
    FILE* f = std::fopen(HostPath(name).c_str(), "wb");
    if (!f) return false;
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && whole;
  }
  bool ready_ = false, own_engine_ = false, had_prefix_ = false;
  std::string prefix_, saved_prefix_;
  std::vector<Texture*> textures_;
};
