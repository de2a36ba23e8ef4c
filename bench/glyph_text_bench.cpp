// The script player's glyph rendering: for each of 256 glyphs, make a 48 x 24 font of the face
// "NULL", select it into a 56 x 56 surface's DC, draw the character twice one pixel apart,
// select the old font back and restore a 16 x 16 font. Goal: at most 2 ms for the 256 from the
// cache; the uncached runs (characters never drawn before) are printed beside.
#include <benchmark/benchmark.h>
#include <host/ddraw.h>
#include <host/gdi.h>

#include <cstdint>
#include <vector>

#include "ddraw/surface_access.h"

namespace {

HFONT MakeFont(int height, int width, const char* face) {
  return CreateFontA(height, width, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_MODERN | DEFAULT_PITCH, face);
}

// The n-th code page 932 kanji from 0x889F on (leads 0x88 to 0x9F, trails without 0x7F).
void KanjiAt(int n, char out[3]) {
  static const std::vector<uint16_t> codes = [] {
    std::vector<uint16_t> list;
    for (int lead = 0x88; lead <= 0x9F; ++lead)
      for (int trail = lead == 0x88 ? 0x9F : 0x40; trail <= 0xFC; ++trail)
        if (trail != 0x7F) list.push_back(static_cast<uint16_t>(lead << 8 | trail));
    return list;
  }();
  uint16_t code = codes[static_cast<size_t>(n) % codes.size()];
  out[0] = static_cast<char>(code >> 8);
  out[1] = static_cast<char>(code & 0xFF);
  out[2] = 0;
}

struct TextScene {
  IDirectDraw7* dd = nullptr;
  IDirectDrawSurface7* glyph = nullptr;
  HFONT current = nullptr;
  TextScene() {
    void* out = nullptr;
    DirectDrawCreateEx(nullptr, &out, IID_IDirectDraw7, nullptr);
    dd = static_cast<IDirectDraw7*>(out);
    CreateSurfaceOfFormat(dd, PixelFormat::kX8R8G8B8, 56, 56, DDSCAPS_OFFSCREENPLAIN, &glyph);
    current = MakeFont(16, 8, "NULL");
  }
  ~TextScene() {
    DeleteObject(current);
    glyph->Release();
    dd->Release();
  }
  // 256 glyphs from the first-level kanji starting at first.
  void Render(int first) {
    for (int i = 0; i < 256; ++i) {
      char text[3];
      KanjiAt(first + i, text);
      DeleteObject(current);
      current = MakeFont(48, 24, "NULL");
      HDC dc = nullptr;
      glyph->GetDC(&dc);
      HGDIOBJ previous = SelectObject(dc, current);
      SetBkMode(dc, TRANSPARENT);
      for (int pass = 0; pass < 2; ++pass) {
        SetTextColor(dc, RGB(255, 255, 255));
        TextOutA(dc, 4 + pass, 4, text, 2);
      }
      SelectObject(dc, previous);
      glyph->ReleaseDC(dc);
      DeleteObject(current);
      current = MakeFont(16, 8, "NULL");
    }
  }
};

int g_next_uncached = 512;  // characters 0..255 are the cached set

void BM_GlyphTextUncached(benchmark::State& state) {
  TextScene scene;
  for (auto _ : state) {
    scene.Render(g_next_uncached);
    g_next_uncached += 256;
  }
}
BENCHMARK(BM_GlyphTextUncached)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

void BM_GlyphTextCached(benchmark::State& state) {
  TextScene scene;
  scene.Render(0);  // fill the cache
  for (auto _ : state) scene.Render(0);
}
BENCHMARK(BM_GlyphTextCached)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace
