// GDI on surfaces: colour conversion as a lock sees it, fills, and Shift-JIS text checked by
// structure (where the ink falls, how wide the strokes are, what the opaque box covers), never
// against stored glyph bitmaps.
#include <gtest/gtest.h>
#include <host/ddraw.h>
#include <host/gdi.h>

#include <climits>
#include <string>
#include <vector>

#include "core/faults.h"
#include "host/ddraw_test_util.h"

namespace {

// Code page 932 bytes of the characters used below.
const char kKanji[] = "\x88\x9F";      // U+4E9C, a full-width ideograph
const char kSo[] = "\x83\x5C";         // U+30BD katakana SO: its trail byte is 0x5C
const char kHiraganaA[] = "\x82\xA0";  // U+3042
const char kHalfKana[] = "\xB1";       // U+FF71 half-width katakana A, a single byte

struct Box {
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;  // exclusive right/bottom
  bool empty() const { return left > right; }
  int width() const { return right - left; }
};

class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    dd = MakeDirectDraw();
    surface = MakeSurface(dd, PixelFormat::kX8R8G8B8, 160, 80);
  }
  void TearDown() override {
    surface->Release();
    dd->Release();
  }
  // Draws text with a fresh font and gives the bounding box of the pixels equal to ink.
  Box Draw(const char* text, int length, int x, int y, int height, int width, int passes = 1,
           int mode = TRANSPARENT, int weight = FW_NORMAL, const char* face = nullptr,
           DWORD italic = 0, DWORD underline = 0) {
    Clear();
    HDC dc = nullptr;
    EXPECT_EQ(surface->GetDC(&dc), DD_OK);
    HFONT font = CreateFontA(height, width, 0, 0, weight, italic, underline, 0, SHIFTJIS_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY,
                             FF_MODERN | DEFAULT_PITCH, face);
    EXPECT_NE(font, nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    EXPECT_NE(previous, nullptr);
    SetBkMode(dc, mode);
    SetBkColor(dc, RGB(0, 0, 255));
    for (int pass = 0; pass < passes; ++pass) {
      SetTextColor(dc, RGB(255, 255, 255));
      EXPECT_TRUE(TextOutA(dc, x + pass, y, text, length));
    }
    SelectObject(dc, previous);
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_EQ(surface->ReleaseDC(dc), DD_OK);
    return Bounds(0xFFFFFF);
  }
  void Clear() {
    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0x102030;
    surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
  }
  Box Bounds(uint32_t value) {
    std::vector<uint32_t> px = ReadAll(surface);
    Box b;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 160; ++x)
        if (px[y * 160 + x] == value) {
          b.left = std::min(b.left, x), b.right = std::max(b.right, x + 1);
          b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y + 1);
        }
    return b;
  }
  IDirectDraw7* dd = nullptr;
  IDirectDrawSurface7* surface = nullptr;
};

TEST_F(Text, InkStaysInsideTheCellFromItsTopLeft) {
  struct Case {
    const char* text;
    int cells;  // half-width cells the text covers
  } cases[] = {{kKanji, 2}, {kHiraganaA, 2}, {"Ag", 2}, {kHalfKana, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Box ink = Draw(c.text, static_cast<int>(strlen(c.text)), 10, 5, 16, 8);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 10 + 8 * c.cells);
    EXPECT_GE(ink.top, 5);
    EXPECT_LE(ink.bottom, 5 + 16);
  }
}

TEST_F(Text, EachPassMakesTheStrokesOneColumnWider) {
  Box one = Draw(kKanji, 2, 20, 10, 48, 24, 1);
  Box two = Draw(kKanji, 2, 20, 10, 48, 24, 2);
  Box three = Draw(kKanji, 2, 20, 10, 48, 24, 3);
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(two.left, one.left);
  EXPECT_EQ(two.width(), one.width() + 1);
  EXPECT_EQ(three.width(), one.width() + 2);
  EXPECT_EQ(two.top, one.top);
  EXPECT_EQ(two.bottom, one.bottom);
}

TEST_F(Text, TheOpaqueBoxCoversExactlyTheCells) {
  struct Case {
    const char* text;
    int height, width;
    int box_width;
  } cases[] = {{"ab", 16, 8, 16},
               {kKanji, 16, 8, 16},
               {kKanji, 48, 24, 48},
               {"A", 48, 24, 24},
               {kHalfKana, 20, 10, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " " << c.height);
    Draw(c.text, static_cast<int>(strlen(c.text)), 7, 3, c.height, c.width, 1, OPAQUE);
    // Every pixel of the box is background or ink; nothing outside it changed.
    std::vector<uint32_t> px = ReadAll(surface);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 160; ++x) {
        bool inside = x >= 7 && x < 7 + c.box_width && y >= 3 && y < 3 + c.height;
        uint32_t v = px[y * 160 + x];
        if (inside)
          ASSERT_TRUE(v == 0x0000FF || v == 0xFFFFFF) << x << "," << y;
        else
          ASSERT_EQ(v, 0x102030u) << x << "," << y;
      }
  }
}

TEST_F(Text, DoubleByteCharactersHoldTogetherAndBadBytesDrawTheDefault) {
  // A 0x5C trail byte belongs to its character: one full-width box, not two characters.
  Draw(kSo, 2, 0, 0, 16, 8, 1, OPAQUE);
  EXPECT_EQ(Bounds(0x0000FF).right, 16);
  // A lead byte cut off by the length: one default character; the byte past the length is not
  // read (it would make U+3042, which is as wide, so check the ink differs).
  Box cut = Draw(kHiraganaA, 1, 0, 0, 16, 8, 1, OPAQUE);
  EXPECT_EQ(Bounds(0x0000FF).right, 16);
  std::vector<uint32_t> default_glyph = ReadAll(surface);
  Draw(kHiraganaA, 2, 0, 0, 16, 8, 1, OPAQUE);
  EXPECT_NE(ReadAll(surface), default_glyph);
  // A lead byte followed by a byte that cannot trail: the default character, then that byte.
  Draw("\x82\x20", 2, 0, 0, 16, 8, 1, OPAQUE);
  EXPECT_EQ(Bounds(0x0000FF).right, 24);
  (void)cut;
}

// A character drawn again gives what it gave the first time, among neighbours of every kind:
// the second drawings find their glyphs among those the first ones kept. A font of a size no
// other test uses, so that the first drawings make their glyphs.
TEST_F(Text, ACharacterDrawnAgainIsTheSameAmongItsNeighbours) {
  std::vector<std::string> characters;
  for (int c = 0x21; c < 0x7F; ++c) characters.push_back(std::string(1, static_cast<char>(c)));
  for (int c = 0xA1; c < 0xE0; ++c) characters.push_back(std::string(1, static_cast<char>(c)));
  for (int trail = 0x9F; trail < 0xF2; ++trail) characters.push_back(std::string("\x82") + char(trail));
  characters.push_back(kKanji), characters.push_back(kSo);
  std::vector<std::vector<uint32_t>> first;
  for (const std::string& c : characters) {
    Draw(c.data(), static_cast<int>(c.size()), 2, 2, 29, 14);
    first.push_back(ReadAll(surface));
  }
  int differ = 0;
  for (size_t i = 0; i < characters.size(); ++i) {
    Draw(characters[i].data(), static_cast<int>(characters[i].size()), 2, 2, 29, 14);
    differ += ReadAll(surface) != first[i];
  }
  EXPECT_EQ(differ, 0);
  EXPECT_NE(first['A' - 0x21], first['B' - 0x21]) << "the characters have ink of their own";
}

TEST_F(Text, HeightsAndWidthsAsCreateFontGivesThem) {
  // A positive height is the whole cell; a negative one the em, so the cell is taller.
  Draw("A", 1, 0, 0, 20, 0, 1, OPAQUE);
  Box cell = Bounds(0x0000FF);
  cell.bottom = std::max(cell.bottom, Bounds(0xFFFFFF).bottom);
  EXPECT_EQ(cell.top, 0);
  EXPECT_EQ(cell.bottom, 20);
  Draw("A", 1, 0, 0, -20, 0, 1, OPAQUE);
  Box em = Bounds(0x0000FF);
  EXPECT_GT(em.bottom, 20);
  // A width half the height gives full-width glyphs in a square cell, at every size.
  for (int size : {16, 24, 48}) {
    Draw(kKanji, 2, 0, 0, size, size / 2, 1, OPAQUE);
    Box box = Bounds(0x0000FF);
    EXPECT_EQ(box.right, size) << size;
    EXPECT_EQ(box.bottom, size) << size;
  }
  // A narrower width squeezes the glyph.
  Box wide = Draw(kKanji, 2, 0, 0, 48, 24);
  Box narrow = Draw(kKanji, 2, 0, 0, 48, 12);
  EXPECT_LT(narrow.width(), wide.width());
}

TEST_F(Text, FacesAndWeights) {
  Box normal = Draw(kKanji, 2, 0, 0, 32, 16, 1, TRANSPARENT, FW_NORMAL);
  Box bold = Draw(kKanji, 2, 0, 0, 32, 16, 1, TRANSPARENT, FW_BOLD);
  EXPECT_GT(bold.width(), normal.width());
  // Italic leans the strokes right; underline draws a line under the cell's width.
  Box upright = Draw("l", 1, 0, 0, 32, 16);
  Box italic = Draw("l", 1, 0, 0, 32, 16, 1, TRANSPARENT, FW_NORMAL, nullptr, 1);
  EXPECT_GT(italic.right, upright.right);  // the top of the stroke moved right
  Box underlined = Draw("l", 1, 0, 0, 32, 16, 1, TRANSPARENT, FW_NORMAL, nullptr, 0, 1);
  EXPECT_EQ(underlined.left, 0);
  EXPECT_EQ(underlined.right, 16);
  EXPECT_GT(underlined.bottom, upright.bottom);
  EXPECT_LE(underlined.bottom, 32);
  // Every Gothic name, "System", null, "NULL" and unknown names draw; the proportional face
  // draws narrow letters narrower than the fixed-pitch one.
  for (const char* face : {"System", "NULL", "No Such Face", static_cast<const char*>(nullptr)}) {
    Box b = Draw("Wi", 2, 0, 0, 24, 0, 1, TRANSPARENT, FW_NORMAL, face);
    EXPECT_FALSE(b.empty()) << (face ? face : "null");
  }
  const char kProportional[] = "\x82\x6C\x82\x72 \x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
  Draw("iiii", 4, 0, 0, 24, 0, 1, OPAQUE, FW_NORMAL, kProportional);
  int proportional = Bounds(0x0000FF).right;
  Draw("iiii", 4, 0, 0, 24, 0, 1, OPAQUE, FW_NORMAL, nullptr);
  int fixed = Bounds(0x0000FF).right;
  EXPECT_LT(proportional, fixed);
}

TEST_F(Text, ColoursCrossAsALockSeesThem) {
  struct Case {
    PixelFormat format;
    COLORREF colour;
    uint32_t pixel;
    COLORREF read_back;
  } cases[] = {
      {PixelFormat::kR5G6B5, RGB(255, 255, 255), 0xFFFF, RGB(248, 252, 248)},
      {PixelFormat::kR5G6B5, RGB(0x84, 0x86, 0x0F), 0x8421, RGB(0x80, 0x84, 0x08)},
      {PixelFormat::kX1R5G5B5, RGB(255, 0, 0), 0x7C00, RGB(248, 0, 0)},
      {PixelFormat::kX1R5G5B5, RGB(7, 8, 9), 0x0021, RGB(0, 8, 8)},
      {PixelFormat::kR8G8B8, RGB(1, 2, 3), 0x010203, RGB(1, 2, 3)},
      {PixelFormat::kX8R8G8B8, RGB(0x12, 0x34, 0x56), 0x123456, RGB(0x12, 0x34, 0x56)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    IDirectDrawSurface7* s = MakeSurface(dd, c.format, 3, 3);
    HDC dc = nullptr;
    ASSERT_EQ(s->GetDC(&dc), DD_OK);
    EXPECT_EQ(SetPixel(dc, 1, 2, c.colour), c.read_back);
    EXPECT_EQ(GetPixel(dc, 1, 2), c.read_back);
    EXPECT_EQ(GetPixel(dc, 3, 0), CLR_INVALID);
    EXPECT_EQ(SetPixel(dc, -1, 0, c.colour), CLR_INVALID);
    ASSERT_EQ(s->ReleaseDC(dc), DD_OK);
    EXPECT_EQ(ReadAt(s, 1, 2), c.pixel);
    s->Release();
  }
}

TEST_F(Text, BrushFillsClipToTheSurface) {
  HDC dc = nullptr;
  ASSERT_EQ(surface->GetDC(&dc), DD_OK);
  HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
  RECT r = {150, 70, 200, 100};
  EXPECT_TRUE(FillRect(dc, &r, brush));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(brush));  // already gone
  EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_BRUSH)));
  ASSERT_EQ(surface->ReleaseDC(dc), DD_OK);
  Box green = Bounds(0x00FF00);
  EXPECT_EQ(green.left, 150);
  EXPECT_EQ(green.top, 70);
  EXPECT_EQ(green.right, 160);
  EXPECT_EQ(green.bottom, 80);
}

TEST_F(Text, FontsThatAreRefusedOrLeftSelected) {
  HostFailNextCalls("CreateFontA", 1, 0);
  EXPECT_EQ(CreateFontA(16, 8, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, PROOF_QUALITY,
                        FF_MODERN, nullptr),
            nullptr);
  // A DC with no font selected still draws, with its own font.
  HDC dc = nullptr;
  ASSERT_EQ(surface->GetDC(&dc), DD_OK);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  EXPECT_TRUE(TextOutA(dc, 0, 0, "A", 1));
  EXPECT_FALSE(TextOutA(dc, 0, 0, "A", -1));
  EXPECT_TRUE(TextOutA(dc, 0, 0, "", 0));
  // A font deleted while selected lives until the DC lets it go.
  HFONT font = CreateFontA(16, 8, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, PROOF_QUALITY,
                           FF_MODERN, nullptr);
  HGDIOBJ previous = SelectObject(dc, font);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_TRUE(TextOutA(dc, 0, 20, "B", 1));
  EXPECT_EQ(SelectObject(dc, previous), font);
  EXPECT_EQ(SelectObject(dc, font), nullptr);
  ASSERT_EQ(surface->ReleaseDC(dc), DD_OK);
  EXPECT_FALSE(Bounds(0xFFFFFF).empty());
  EXPECT_FALSE(TextOutA(dc, 0, 0, "A", 1));  // the DC is gone
}

}  // namespace
