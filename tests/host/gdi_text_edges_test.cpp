// Text drawn across the edges of a surface: what lands inside is exactly the part of the same
// text drawn whole on a larger surface, at every pixel size, and nothing is written outside.
#include <gtest/gtest.h>
#include <host/ddraw.h>
#include <host/gdi.h>

#include <vector>

#include "host/ddraw_test_util.h"

namespace {

const char kText[] = "\x88\x9F\x82\xA0W";  // a full-width ideograph, a kana, a half-width letter

// Draws kText at (x, y) with a 48-high font on a fresh surface of the format, twice (one pixel
// apart, as a two-pass glyph), and gives the surface's pixels.
std::vector<uint32_t> DrawOn(IDirectDraw7* dd, PixelFormat format, int w, int h, int x, int y) {
  IDirectDrawSurface7* s = MakeSurface(dd, format, w, h);
  HDC dc = nullptr;
  EXPECT_EQ(s->GetDC(&dc), DD_OK);
  HFONT font = CreateFontA(48, 24, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_MODERN | DEFAULT_PITCH, nullptr);
  HGDIOBJ previous = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(250, 120, 40));
  for (int pass = 0; pass < 2; ++pass) TextOutA(dc, x + pass, y, kText, 5);
  SelectObject(dc, previous);
  DeleteObject(font);
  s->ReleaseDC(dc);
  std::vector<uint32_t> px = ReadAll(s);
  s->Release();
  return px;
}

TEST(TextEdges, ClippedTextIsThePartOfTheWholeThatFallsInside) {
  IDirectDraw7* dd = MakeDirectDraw();
  // The whole text at (100, 100) on 400 x 300; the small surface of 60 x 40 then sits at
  // (100 + dx, 100 + dy) of it, with the text at (-dx, -dy) of the small one.
  const std::vector<uint32_t> none(400 * 300, 0);
  struct Offset {
    int dx, dy;
  };
  const Offset offsets[] = {{10, 10}, {-30, 20}, {90, -20}, {30, 25}, {-50, -30}};
  for (PixelFormat format : {PixelFormat::kR5G6B5, PixelFormat::kR8G8B8, PixelFormat::kX8R8G8B8}) {
    std::vector<uint32_t> whole = DrawOn(dd, format, 400, 300, 100, 100);
    ASSERT_NE(whole, none) << "the text has ink";
    for (const Offset& o : offsets) {
      SCOPED_TRACE(testing::Message()
                   << static_cast<int>(format) << " at " << -o.dx << ", " << -o.dy);
      std::vector<uint32_t> part = DrawOn(dd, format, 60, 40, -o.dx, -o.dy);
      int wrong = 0, ink = 0;
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
          uint32_t want = whole[static_cast<size_t>(100 + o.dy + y) * 400 + 100 + o.dx + x];
          wrong += part[static_cast<size_t>(y) * 60 + x] != want;
          ink += want != 0;
        }
      EXPECT_EQ(wrong, 0);
      EXPECT_GT(ink, 0) << "the window shows some of the text";
    }
  }
  dd->Release();
}

}  // namespace
