// The story frame through the engine: the black back layer, the story picture and its overlay as
// three full-screen 1024 x 768 sprites at 32 bits, through ClearScreen, BeginScene, the scene
// pass and render queues, EndScene and PresentScreen, on the headless host. Beside it, in the
// same process and on the same core, the host-only frame (story_frame_1024x768x32: the clear and
// the three sprites issued to the device directly) with its present, so that the counters give
// what the engine adds: engine_ms, host_only_ms and ratio (engine over host-only; the target is
// at most 1.10). Figures are medians of ten frames in processor time of the whole process, which
// a busy shared machine disturbs far less than wall time.
#include <benchmark/benchmark.h>
#include <host/win32.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "../tests/host/story_scene.h"
#include "bench_engine.h"
#include "bench_timing.h"
#include "core/settings.h"
#include "engine/render/device.h"
#include "engine/render/render_queue.h"
#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "engine/render/traversal.h"

namespace {

// The host-only frame with its present; a negative figure when the scene cannot be made.
double HostOnlyFrameMs() {
  StoryScene scene;
  if (!CreateStoryScene(1024, 768, false, 1024, &scene)) return -1;
  auto frame = [&] {
    DrawStoryFrame(&scene);
    scene.ctx->UpdateFrame(0);
  };
  frame();  // warm-up
  const double ms = MedianProcessMs(frame);
  ReleaseStoryScene(&scene);
  D3DXUninitialize();
  return ms;
}

void BM_StoryFrameThreeSprites(benchmark::State& state) {
  setenv("KOVA_HEADLESS", "1", 1);
  ReloadHostSettings();
  PinToThisCore();
  const double host_only_ms = HostOnlyFrameMs();
  if (!StartBenchEngine("SpriteFrameBench", 1024, 768)) {
    state.SkipWithError("no engine");
    return;
  }
  // The host-only frame's pictures and alphas: the same texels in each layer's texture.
  Sprite* layers[3] = {};
  for (int i = 0; i < 3; ++i) {
    CreateBlankSprite(&layers[i], 1024, 1024, D3DX_SF_A8R8G8B8);
    PixelBuffer* px = SurfacePixels(layers[i]->vertices->texture->surface);
    for (int y = 0; y < px->height; ++y)
      for (int x = 0; x < px->width; ++x)
        ArgbToPixel(px->format, StoryTexel(i, x, y), px->Row(y) + x * BytesPerPixel(px->format));
    SetSpriteAlpha(layers[i], kStoryAlpha[i] / 255.0f);
  }
  auto frame = [&] {
    ClearScreen(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    if (SUCCEEDED(BeginScene())) {
      RenderScene(SceneFrame);
      FlushRenderQueues(1);
      for (Sprite* s : layers) {
        RebuildSprite(s);
        DrawSprite(s);
      }
      EndScene();
    }
    PresentScreen(0);
  };
  frame();  // warm-up
  for (auto _ : state) frame();
  const double engine_ms = MedianProcessMs(frame);
  state.counters["engine_ms"] = engine_ms;
  if (host_only_ms > 0) {
    state.counters["host_only_ms"] = host_only_ms;
    state.counters["ratio"] = engine_ms / host_only_ms;
  }
  for (Sprite* s : layers) ReleaseObject(AsObject(s));
  ShutdownEngine();
}
BENCHMARK(BM_StoryFrameThreeSprites)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
