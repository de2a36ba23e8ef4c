// Glyph images on the real host (headless): every glyph starts from "kuro.bmp" of the data
// folder, read from the file for the first glyph and copied for the next ones. Checked against
// a glyph made by hand from the file (LoadSurface, the 48 x 48 font, two passes, black key), at
// each display format, and that another folder, a closed script and a missing file are honoured.
#include <gtest/gtest.h>
#include <host/win32.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/surface2d.h"
#include "engine/platform/surface_text.h"
#include "engine/surface_support.h"
#include "game/app_state.h"
#include "game/script.h"
#include "support/test_support.h"

namespace {

const char kA[] = "\x82\xa0";  // one double-byte character

// A 56 x 56 24-bit BMP whose pixel (x, y) from the top is colour(x, y).
template <typename F>
std::string Bitmap(F colour) {
  std::string bmp = "BM";
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<char>(v >> (8 * i)));
  };
  const int side = 56, stride = side * 3;  // 168: already a multiple of 4
  u32(54 + stride * side), u32(0), u32(54);
  u32(40), u32(side), u32(side);
  bmp += std::string("\x01\x00\x18\x00", 4);  // one plane, 24 bits
  u32(0), u32(stride * side), u32(0), u32(0), u32(0), u32(0);
  for (int y = side - 1; y >= 0; --y)
    for (int x = 0; x < side; ++x) {
      COLORREF c = colour(x, y);
      bmp.push_back(static_cast<char>(GetBValue(c)));
      bmp.push_back(static_cast<char>(GetGValue(c)));
      bmp.push_back(static_cast<char>(GetRValue(c)));
    }
  return bmp;
}

COLORREF Pattern(int x, int y) {
  return RGB(x * 4, y * 4, (x + y) * 2);
}

void UseFolder(const char* folder, const std::string& linux_folder, const std::string& bmp) {
  if (!bmp.empty()) WriteTestFile(TestPath(linux_folder + "/kuro.bmp"), bmp);
  BuildPath(DataFolder, folder);
}

// The glyph as made step by step from the file.
std::vector<uint32_t> ByHand(COLORREF colour, DWORD* key) {
  char path[260];
  BuildPath(path, DataFolder, "kuro.bmp");
  IDirectDrawSurface7* s = LoadSurface(path);
  if (s == nullptr) return {};
  SetSurfaceFont(48, 48, "NULL");
  DrawSurfaceText(s, 0, 0, 2, kA, colour);
  SetSurfaceFont(16, 16, "NULL");
  SetColorKey(s, 0);
  std::vector<uint32_t> values = SurfaceValues(s);
  *key = GetSurfaceColorKey(s);
  s->Release();
  return values;
}

std::vector<uint32_t> Made(COLORREF colour, DWORD* key) {
  GlyphImage g = {};
  InitGlyph(&g, kA, "NULL", colour);
  RenderGlyph(&g);
  std::vector<uint32_t> values;
  if (g.surface != nullptr) {
    values = SurfaceValues(g.surface);
    *key = GetSurfaceColorKey(g.surface);
  }
  ReleaseGlyph(&g);
  return values;
}

TEST(Glyph, EveryGlyphMatchesOneMadeFromTheFileAtEachDepth) {
  UseFolder("C:\\glyphs\\", "drives/c/glyphs", Bitmap(Pattern));
  // The displays follow one another without a close: what was kept on one must not be copied
  // into the surfaces of the next, even at the same depth.
  for (const char* display : {"r5g6b5", "x1r5g5b5", "r8g8b8", "x8r8g8b8"}) {
    SCOPED_TRACE(display);
    ASSERT_TRUE(StartDisplay2D(display));
    for (COLORREF colour : {COLORREF{0xFFFFFF}, COLORREF{0x0A0A0A}, COLORREF{0x3080C0}}) {
      DWORD want_key = 1;
      std::vector<uint32_t> want = ByHand(colour, &want_key);
      ASSERT_EQ(want.size(), 56u * 56u);
      DWORD plain_key = 0;
      std::vector<uint32_t> plain = Made(RGB(0, 0, 0), &plain_key);
      EXPECT_NE(want, plain) << "the text leaves ink on the picture";
      for (int n = 0; n < 3; ++n) {  // the first from the file, then from what was kept
        DWORD key = 1;
        EXPECT_EQ(Made(colour, &key), want) << "glyph " << n;
        EXPECT_EQ(key, want_key);
      }
    }
    StopDisplay2D();
  }
  ScriptPlayer closed = {};
  CloseScript(&closed);
}

TEST(Glyph, AnotherFolderAClosedScriptAndAMissingFileAreHonoured) {
  ASSERT_TRUE(StartDisplay2D("x8r8g8b8"));
  auto first_pixel = [] {
    DWORD key = 0;
    std::vector<uint32_t> v = Made(RGB(255, 255, 255), &key);
    return v.empty() ? ~0u : v[0];  // (0, 0) lies left of the glyph's ink
  };
  UseFolder("C:\\red\\", "drives/c/red", Bitmap([](int, int) { return RGB(200, 0, 0); }));
  EXPECT_EQ(first_pixel(), 0xC80000u);
  EXPECT_EQ(first_pixel(), 0xC80000u);
  UseFolder("C:\\green\\", "drives/c/green", Bitmap([](int, int) { return RGB(0, 200, 0); }));
  EXPECT_EQ(first_pixel(), 0x00C800u) << "each folder's own picture";
  // While a script is open the picture is read once; a closed script reads it again.
  UseFolder("C:\\green\\", "drives/c/green", Bitmap([](int, int) { return RGB(0, 0, 200); }));
  ScriptPlayer player = {};
  CloseScript(&player);
  EXPECT_EQ(first_pixel(), 0x0000C8u);
  UseFolder("C:\\nothing\\", "drives/c/nothing", "");
  GlyphImage g = {};
  InitGlyph(&g, kA, "NULL", 0xFFFFFF);
  EXPECT_EQ(g.surface, nullptr) << "no picture, no surface";
  RenderGlyph(&g);  // draws nothing
  ReleaseGlyph(&g);
  CloseScript(&player);
  StopDisplay2D();
}

}  // namespace
