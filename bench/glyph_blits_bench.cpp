// The typewriter's frame on a 1024 x 768 display: 256 keyed, stretched Blts of 56 x 56 glyph
// surfaces (keyed on black) onto 25- and 26-pixel cells, shadow then glyph, 32 cells (64 bytes)
// a line. Goal: at most 1 ms for the 256. The same at 640 x 480, onto 16-pixel cells: a shrink
// by 3.5, which looks at two taps a pixel along each axis so that no stroke drops out.
#include <benchmark/benchmark.h>
#include <host/ddraw.h>
#include <host/gdi.h>

#include <vector>

#include "ddraw/surface_access.h"

namespace {

struct GlyphScene {
  IDirectDraw7* dd = nullptr;
  IDirectDrawSurface7* target = nullptr;
  std::vector<IDirectDrawSurface7*> glyphs;
  std::vector<RECT> cells;  // the destination of each blit, in drawing order

  explicit GlyphScene(int display_width) {
    void* out = nullptr;
    DirectDrawCreateEx(nullptr, &out, IID_IDirectDraw7, nullptr);
    dd = static_cast<IDirectDraw7*>(out);
    CreateSurfaceOfFormat(dd, PixelFormat::kX8R8G8B8, 1024, 768, DDSCAPS_OFFSCREENPLAIN, &target);
    for (int i = 0; i < 16; ++i) {
      IDirectDrawSurface7* g = nullptr;
      CreateSurfaceOfFormat(dd, PixelFormat::kX8R8G8B8, 56, 56,
                            DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, &g);
      // A glyph-like picture: strokes of white on black, which is the key.
      PixelBuffer* p = SurfacePixels(g);
      for (int y = 0; y < 56; ++y)
        for (int x = 0; x < 56; ++x)
          if ((x + i) % 7 < 2 || (y * 3 + i) % 11 < 2) StorePixel(p->At(x, y), 4, 0xFFFFFF);
      DDCOLORKEY key = {0, 0};
      g->SetColorKey(DDCKEY_SRCBLT, &key);
      glyphs.push_back(g);
    }
    // Cells 16 design pixels at a scale of 1.6: lefts and tops truncated, 25 or 26 wide.
    const double scale = display_width / 640.0;
    for (int line = 0; line < 4; ++line)
      for (int cell = 0; cell < 32; ++cell) {
        int left = static_cast<int>((40 + cell * 16) * scale);
        int right = static_cast<int>((40 + (cell + 1) * 16) * scale);
        int top = static_cast<int>((300 + line * 20) * scale);
        int bottom = static_cast<int>((300 + line * 20 + 16) * scale);
        cells.push_back({left + 2, top + 2, right + 2, bottom + 2});  // shadow
        cells.push_back({left, top, right, bottom});                  // glyph
      }
  }
  ~GlyphScene() {
    for (auto* g : glyphs) g->Release();
    target->Release();
    dd->Release();
  }
};

void BM_GlyphBlits(benchmark::State& state) {
  GlyphScene scene(static_cast<int>(state.range(0)));
  DDBLTFX fx{};
  fx.dwSize = sizeof(fx);
  fx.dwROP = SRCCOPY;
  RECT source = {0, 0, 56, 56};
  for (auto _ : state) {
    for (size_t i = 0; i < scene.cells.size(); ++i) {
      RECT dest = scene.cells[i];
      scene.target->Blt(&dest, scene.glyphs[(i / 2) % scene.glyphs.size()], &source,
                        DDBLT_KEYSRC | DDBLT_ROP | DDBLT_WAIT, &fx);
    }
    benchmark::ClobberMemory();
  }
  state.counters["blits"] = static_cast<double>(scene.cells.size());
}
BENCHMARK(BM_GlyphBlits)
    ->Arg(1024)
    ->Arg(640)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace
