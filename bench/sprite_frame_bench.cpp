// The story frame through the engine: the black back layer, the story picture and its overlay as
// three full-screen 1024 x 768 sprites at 32 bits, through ClearScreen, BeginScene, the scene
// pass and render queues, EndScene and PresentScreen, on the headless host.
#include <benchmark/benchmark.h>
#include <host/win32.h>

#include <cstdlib>

#include "engine/render/device.h"
#include "engine/render/render_queue.h"
#include "engine/render/sprite.h"
#include "engine/render/traversal.h"

namespace {

LRESULT CALLBACK BenchWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

bool StartEngine() {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = BenchWindowProc;
  wc.lpszClassName = "SpriteFrameBench";
  RegisterClassExA(&wc);
  HWND w = CreateWindowExA(0, "SpriteFrameBench", "", WS_POPUP, 0, 0, 1024, 768, nullptr, nullptr,
                           nullptr, nullptr);
  ContextSettings s = {};
  s.window = static_cast<int32_t>(HandleValue(w));
  s.focus_window = -1;
  s.color_bits = 32;
  s.alpha_bits = -1;
  s.depth_bits = -1;
  s.stencil_bits = -1;
  s.back_buffers = 1;
  s.width = 1024;
  s.height = 768;
  s.refresh_rate = -1;
  s.use_extended = 1;
  DrawQuality = {32, 1, 2};
  return InitEngine(&s) == 0;
}

void BM_StoryFrameThreeSprites(benchmark::State& state) {
  setenv("KOVA_HEADLESS", "1", 0);
  if (!StartEngine()) {
    state.SkipWithError("no engine");
    return;
  }
  Sprite* layers[3] = {};
  for (Sprite*& s : layers) CreateBlankSprite(&s, 1024, 1024, D3DX_SF_A8R8G8B8);
  SetSpriteColor(layers[0], 0xFF000000u);
  SetSpriteAlpha(layers[2], 0.5f);
  for (auto _ : state) {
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
  }
  for (Sprite* s : layers) ReleaseObject(AsObject(s));
  ShutdownEngine();
}
BENCHMARK(BM_StoryFrameThreeSprites)->Unit(benchmark::kMillisecond);

}  // namespace
