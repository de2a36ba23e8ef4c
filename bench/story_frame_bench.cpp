// story_frame: one frame of the story (clear, three full-screen alpha-blended bilinear sprites)
// drawn by the device, beside the same frame in Mesa's llvmpipe with one thread and a memcpy of
// the frame, all pinned to one core; then ours and llvmpipe on every core. Figures: median
// milliseconds of ten frames each, our nanoseconds per pixel, and the ratios to the peer. story_frame_full adds 256 glyph blits and
// the present.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/host/story_scene.h"
#include "bench_timing.h"
#include "core/settings.h"

namespace {

void Headless() {
  setenv("KOVA_HEADLESS", "1", 1);
  ReloadHostSettings();
}

// 256 glyphs of 56 x 56 with a black colour key, stretched to 16 x 16 scaled to the screen, as
// the script player blits them, then the present.
struct Glyphs {
  IDirectDrawSurface7* glyph = nullptr;
  IDirectDraw7* dd = nullptr;
  bool Create(StoryScene* s) {
    dd = s->ctx->GetDD();
    PixelBuffer* back = SurfacePixels(s->back);
    if (CreateSurfaceOfFormat(dd, back->format, 56, 56,
                              DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, &glyph) != DD_OK)
      return false;
    PixelBuffer* g = SurfacePixels(glyph);
    for (int y = 0; y < 56; ++y)
      for (int x = 0; x < 56; ++x)
        ArgbToPixel(g->format, ((x / 4 + y / 4) % 3) ? 0xFFFFFFFFu : 0xFF000000u,
                    g->Row(y) + x * BytesPerPixel(g->format));
    DDCOLORKEY key{0, 0};
    return glyph->SetColorKey(DDCKEY_SRCBLT, &key) == DD_OK;
  }
  void Draw(StoryScene* s) {
    const int size = 16 * s->width / 640;
    for (int i = 0; i < 256; ++i) {
      LONG x = 8 + (i % 32) * size, y = 8 + (i / 32) * size;
      RECT r{x, y, x + size, y + size};
      s->back->Blt(&r, glyph, nullptr, DDBLT_KEYSRC | DDBLT_WAIT, nullptr);
    }
    s->ctx->UpdateFrame(0);
  }
  ~Glyphs() {
    if (glyph) glyph->Release();
    if (dd) dd->Release();
  }
};

void StoryFrame(benchmark::State& state, int w, int h, bool bits16, bool full) {
  Headless();
  PinToThisCore();
  StoryScene scene;
  if (!CreateStoryScene(w, h, bits16, 1024, &scene)) {
    state.SkipWithError("the story scene could not be made");
    return;
  }
  Glyphs glyphs;
  if (full && !glyphs.Create(&scene)) {
    state.SkipWithError("no glyph surface");
    ReleaseStoryScene(&scene);
    return;
  }
  auto frame = [&] {
    DrawStoryFrame(&scene);
    if (full) glyphs.Draw(&scene);
  };
  RasterSetThreads(1);
  frame();  // warm-up
  for (auto _ : state) {
    frame();
    benchmark::ClobberMemory();
  }
  double ours = MedianMs(frame);
  const double pixels = static_cast<double>(w) * h;
  state.counters["ms"] = ours;
  state.counters["ns_per_px"] = ours * 1e6 / pixels;
  const int bpp = bits16 ? 2 : 4;
  std::vector<uint8_t> a(static_cast<size_t>(w) * h * bpp, 1), b(a.size());
  state.counters["memcpy_ms"] = MedianMs([&] {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  });
  if (!full) {
    StoryPeer peer;
    if (peer.Open(scene, bits16)) {
      peer.Draw(scene);  // warm-up: shader compilation
      double theirs = MedianMs([&] { peer.Draw(scene); });
      state.counters["peer_ms"] = theirs;
      state.counters["peer_ns_per_px"] = theirs * 1e6 / pixels;
      state.counters["ratio"] = ours / theirs;
    }
    // Every core: ours on one thread per core, llvmpipe on as many threads.
    const cpu_set_t pinned = UseAllCores();
    RasterSetThreads(0);
    frame();
    const double all = MedianMs(frame);
    state.counters["all_ms"] = all;
    state.counters["threads"] = RasterThreads();
    StoryPeer all_peer;
    if (all_peer.Open(scene, bits16, CoreCount())) {
      all_peer.Draw(scene);
      const double theirs = MedianMs([&] { all_peer.Draw(scene); });
      state.counters["peer_all_ms"] = theirs;
      state.counters["all_ratio"] = all / theirs;
    }
    RasterSetThreads(1);
    RestoreCores(pinned);
  }
  state.SetLabel(CpuModel());
  ReleaseStoryScene(&scene);
}

}  // namespace

BENCHMARK_CAPTURE(StoryFrame, story_frame_1024x768x32, 1024, 768, false, false)
    ->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(StoryFrame, story_frame_640x480x32, 640, 480, false, false)
    ->Unit(benchmark::kMillisecond)->Iterations(getenv("KOVA_BENCH_LONG") ? 300 : 10);
BENCHMARK_CAPTURE(StoryFrame, story_frame_1024x768_r5g6b5, 1024, 768, true, false)
    ->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(StoryFrame, story_frame_full_1024x768x32, 1024, 768, false, true)
    ->Unit(benchmark::kMillisecond)->Iterations(10);
