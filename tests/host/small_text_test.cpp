// Japanese text at the small sizes the game shows (12 to 16 pixels, one bit a pixel) keeps every
// stroke, both ways the game draws it: a font of that size, and the typewriter's 48-pixel glyph
// drawn twice into a 56 x 56 surface keyed on black, then shrunk onto the cell by a keyed Blt.
// Characters that differ by one stroke come out different, and 目 shows its four horizontal
// strokes where 日 shows three.
#include <gtest/gtest.h>
#include <host/ddraw.h>
#include <host/gdi.h>

#include <string>

#include "host/ddraw_test_util.h"
#include "text/fonts.h"

namespace {

// 目 日, 自 白, 未 末, 人 入, 」 ｜.
const std::pair<char32_t, char32_t> kPairs[] = {
    {0x76EE, 0x65E5}, {0x81EA, 0x767D}, {0x672A, 0x672B}, {0x4EBA, 0x5165}, {0x300D, 0xFF5C},
};

// The ink of a glyph as text, one line a row ('#' ink), for the failure messages.
std::string Picture(const Glyph& g) {
  std::string out;
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) out += g.ink[static_cast<size_t>(y) * g.width + x] ? '#' : '.';
    out += '\n';
  }
  return out;
}

// The ink placed on a cell-sized grid (rows from the top of the cell), so that two glyphs that
// differ only in where they sit also compare different.
std::string Cell(const FontInstance* font, const Glyph& g) {
  return std::to_string(FontAscent(font) - g.top) + "," + std::to_string(g.left) + "\n" +
         Picture(g);
}

// The horizontal strokes: runs of rows whose ink spans most of the glyph's width.
int HorizontalStrokes(const Glyph& g) {
  int strokes = 0;
  bool in_stroke = false;
  for (int y = 0; y < g.height; ++y) {
    int ink = 0;
    for (int x = 0; x < g.width; ++x) ink += g.ink[static_cast<size_t>(y) * g.width + x];
    const bool full = ink * 4 >= g.width * 3;
    if (full && !in_stroke) ++strokes;
    in_stroke = full;
  }
  return strokes;
}

// The game's fonts: a cell height, half of it the half-width advance; both Gothic faces.
struct Size {
  int height;
  bool proportional;
};
const Size kSizes[] = {{12, false}, {12, true}, {13, false}, {14, false},
                       {14, true},  {15, false}, {16, false}, {16, true}};

FontInstance* FontOf(const Size& size) {
  FontSpec spec;
  spec.height = size.height;
  spec.width = size.height / 2;
  spec.proportional = size.proportional;
  return GetFontInstance(spec);
}

TEST(SmallText, FontCharactersOneStrokeApartStayApart) {
  for (const Size& size : kSizes) {
    FontInstance* font = FontOf(size);
    ASSERT_NE(font, nullptr) << "no Japanese face";
    for (const auto& [a, b] : kPairs) {
      const Glyph& ga = FontGlyph(font, a);
      const Glyph& gb = FontGlyph(font, b);
      EXPECT_NE(Cell(font, ga), Cell(font, gb))
          << "U+" << std::hex << static_cast<uint32_t>(a) << " and U+" << static_cast<uint32_t>(b)
          << std::dec << " at " << size.height << (size.proportional ? " proportional" : "")
          << ":\n"
          << Picture(ga) << "\n"
          << Picture(gb);
    }
  }
}

TEST(SmallText, FontEyeShowsItsFourStrokes) {
  for (const Size& size : kSizes) {
    FontInstance* font = FontOf(size);
    ASSERT_NE(font, nullptr);
    const Glyph& eye = FontGlyph(font, 0x76EE);  // 目
    const Glyph& sun = FontGlyph(font, 0x65E5);  // 日
    EXPECT_EQ(HorizontalStrokes(eye), 4) << size.height << ":\n" << Picture(eye);
    EXPECT_EQ(HorizontalStrokes(sun), 3) << size.height << ":\n" << Picture(sun);
  }
}

// The typewriter's way: the glyph surface keyed on black, shrunk onto a cell of size pixels on a
// blue background; the ink comes back as a glyph (1 where the cell is white).
class TypewriterText : public ::testing::Test {
 protected:
  void SetUp() override {
    dd = MakeDirectDraw();
    glyph = MakeSurface(dd, PixelFormat::kX8R8G8B8, 56, 56);
    target = MakeSurface(dd, PixelFormat::kX8R8G8B8, 64, 64);
    font = CreateFontA(48, 24, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_MODERN | DEFAULT_PITCH, nullptr);
  }
  void TearDown() override {
    DeleteObject(font);
    target->Release();
    glyph->Release();
    dd->Release();
  }
  static void Fill(IDirectDrawSurface7* s, uint32_t colour) {
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = colour;
    s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
  }
  Glyph Shrunk(char32_t code, int size) {
    Fill(glyph, 0);
    HDC dc = nullptr;
    EXPECT_EQ(glyph->GetDC(&dc), DD_OK);
    HGDIOBJ previous = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    char text[3] = {};
    EXPECT_TRUE(Sjis(code, text));
    for (int pass = 0; pass < 2; ++pass) TextOutA(dc, pass, 0, text, 2);
    SelectObject(dc, previous);
    glyph->ReleaseDC(dc);
    DDCOLORKEY key = {0, 0};
    glyph->SetColorKey(DDCKEY_SRCBLT, &key);
    Fill(target, 0x0000FF);
    RECT to = {0, 0, size, size}, from = {0, 0, 56, 56};
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwROP = SRCCOPY;
    EXPECT_EQ(target->Blt(&to, glyph, &from, DDBLT_KEYSRC | DDBLT_ROP | DDBLT_WAIT, &fx), DD_OK);
    std::vector<uint32_t> pixels = ReadAll(target);
    Glyph g;
    g.width = g.height = size;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        g.ink.push_back((pixels[y * 64 + x] & 0xFFFFFF) == 0xFFFFFF ? 1 : 0);
    // Trim to the ink's box, so HorizontalStrokes measures the glyph, not the cell.
    int top = size, bottom = -1, left = size, right = -1;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        if (g.ink[y * size + x])
          top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x),
          right = std::max(right, x);
    Glyph box;
    box.left = left, box.top = top;
    box.width = right - left + 1, box.height = bottom - top + 1;
    if (bottom < 0) return box;
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) box.ink.push_back(g.ink[y * size + x]);
    return box;
  }
  // The code page 932 bytes of a character of the pairs.
  static bool Sjis(char32_t code, char out[3]) {
    struct Entry {
      char32_t code;
      const char* bytes;
    };
    static const Entry kTable[] = {
        {0x76EE, "\x96\xDA"}, {0x65E5, "\x93\xFA"}, {0x81EA, "\x8E\xA9"}, {0x767D, "\x94\x92"},
        {0x672A, "\x96\xA2"}, {0x672B, "\x96\x96"}, {0x4EBA, "\x90\x6C"}, {0x5165, "\x93\xFC"},
        {0x300D, "\x81\x76"}, {0xFF5C, "\x81\x62"},
    };
    for (const Entry& e : kTable)
      if (e.code == code) {
        out[0] = e.bytes[0], out[1] = e.bytes[1];
        return true;
      }
    return false;
  }
  std::string Placed(const Glyph& g) {
    return std::to_string(g.top) + "," + std::to_string(g.left) + "\n" + Picture(g);
  }
  IDirectDraw7* dd = nullptr;
  IDirectDrawSurface7 *glyph = nullptr, *target = nullptr;
  HFONT font = nullptr;
};

// 16 is the cell at 640 x 480; 12 a smaller one still.
TEST_F(TypewriterText, CharactersOneStrokeApartStayApart) {
  for (int size : {12, 16}) {
    for (const auto& [a, b] : kPairs) {
      const Glyph ga = Shrunk(a, size), gb = Shrunk(b, size);
      EXPECT_NE(Placed(ga), Placed(gb)) << "U+" << std::hex << static_cast<uint32_t>(a)
                                        << " and U+" << static_cast<uint32_t>(b) << std::dec
                                        << " at " << size << ":\n"
                                        << Picture(ga) << "\n"
                                        << Picture(gb);
    }
  }
}

TEST_F(TypewriterText, EyeShowsItsFourStrokes) {
  for (int size : {12, 16, 20, 25}) {
    const Glyph eye = Shrunk(0x76EE, size), sun = Shrunk(0x65E5, size);
    EXPECT_EQ(HorizontalStrokes(eye), 4) << size << ":\n" << Picture(eye);
    EXPECT_EQ(HorizontalStrokes(sun), 3) << size << ":\n" << Picture(sun);
  }
}

}  // namespace
