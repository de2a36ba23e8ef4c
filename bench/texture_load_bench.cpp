// A 1024 x 768 24-bit .bmp loaded from disk to a texture through LoadTexture (the 2D layer's
// picture surface, then the texture on the headless device), under a temporary prefix; and the
// box filter alone for the story's full-screen pictures, from the 32-bit picture surface into
// the texture of the next powers of two: 1024 x 768 into 1024 x 1024 and the tall 1024 x 1650
// into 1024 x 2048 (goal for a full-screen load: under 5 ms).
#include <benchmark/benchmark.h>
#include <host/win32.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "core/settings.h"
#include "d3dx/resample.h"
#include "engine/platform/surface2d.h"
#include "engine/render/device.h"
#include "engine/render/texture.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

void Put(std::vector<uint8_t>* file, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) (*file)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A 24-bit picture with gradients, bottom row first (rows of 3072 bytes need no padding).
std::vector<uint8_t> Bmp() {
  const uint32_t row = kWidth * 3;
  std::vector<uint8_t> file(54 + row * kHeight);
  file[0] = 'B';
  file[1] = 'M';
  Put(&file, 2, static_cast<uint32_t>(file.size()), 4);
  Put(&file, 10, 54, 4);
  Put(&file, 14, 40, 4);
  Put(&file, 18, kWidth, 4);
  Put(&file, 22, kHeight, 4);
  Put(&file, 26, 1, 2);
  Put(&file, 28, 24, 2);
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      uint8_t* p = &file[54 + y * row + 3 * x];
      p[0] = static_cast<uint8_t>(x / 4);
      p[1] = static_cast<uint8_t>(y / 3);
      p[2] = static_cast<uint8_t>((x + y) / 7);
    }
  }
  return file;
}

void BM_TextureLoadBmp1024x768(benchmark::State& state) {
  // The picture under a prefix of its own; the process's earlier prefix comes back afterwards.
  const char* previous = std::getenv("KOVA_PREFIX");
  const std::string saved = previous != nullptr ? previous : "";
  char folder[] = "/tmp/kova-bench-texture-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary prefix");
    return;
  }
  const std::string prefix = folder;
  std::filesystem::create_directories(prefix + "/drives/c/bench");
  const std::vector<uint8_t> file = Bmp();
  FILE* f = std::fopen((prefix + "/drives/c/bench/picture.bmp").c_str(), "wb");
  if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size()) {
    if (f != nullptr) std::fclose(f);
    state.SkipWithError("cannot write the picture");
    return;
  }
  std::fclose(f);
  setenv("KOVA_PREFIX", prefix.c_str(), 1);
  setenv("KOVA_HEADLESS", "1", 1);
  ReloadHostSettings();
  const bool ownEngine = D3dDevice == nullptr;
  if (ownEngine && !StartBenchEngine("TextureLoadBench", kWidth, kHeight)) {
    state.SkipWithError("no engine");
  } else {
    if (ownEngine) InitSurface2D();
    for (auto _ : state) {
      Texture* texture = nullptr;
      if (FAILED(LoadTexture(&texture, "C:\\bench\\picture.bmp"))) {
        state.SkipWithError("load failed");
        break;
      }
      DestroyTexture(texture);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
  }
  if (ownEngine) ShutdownEngine();
  if (previous != nullptr) {
    setenv("KOVA_PREFIX", saved.c_str(), 1);
  } else {
    unsetenv("KOVA_PREFIX");
  }
  ReloadHostSettings();
  std::filesystem::remove_all(prefix);
}
BENCHMARK(BM_TextureLoadBmp1024x768)->Unit(benchmark::kMillisecond);

void BM_TextureResample(benchmark::State& state) {
  const int height = static_cast<int>(state.range(0));
  const int texture_height = height <= 1024 ? 1024 : 2048;
  PixelBuffer picture, texture;
  AllocatePixels(&picture, PixelFormat::kX8R8G8B8, kWidth, height);
  AllocatePixels(&texture, PixelFormat::kX8R8G8B8, kWidth, texture_height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t v = static_cast<uint32_t>((x / 4) | ((y / 3) << 8) | (((x + y) / 7) << 16));
      std::memcpy(picture.Row(y) + 4 * x, &v, 4);
    }
  const ResampleSource src{picture.storage.data(), static_cast<size_t>(picture.pitch),
                           picture.format, kWidth, height};
  for (auto _ : state) {
    ResampleBox(src, &texture, 0, 0, kWidth, texture_height);
    benchmark::DoNotOptimize(texture.storage.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kWidth) * height * 4);
}
BENCHMARK(BM_TextureResample)->Arg(768)->Arg(1650)->Unit(benchmark::kMillisecond);

}  // namespace
