// The 2D layer through the host's DirectDraw and GDI at 16, 24 and 32 bits: the display format,
// tables, surfaces, conversions, colour keys, fills, gradients, blits, picture files, error
// texts and text drawing, each read back from the surface.
#include "engine/platform/surface2d.h"

#include <gtest/gtest.h>
#include <host/win32.h>

#include <cmath>
#include <set>

#include "core/faults.h"
#include "engine/platform/surface_text.h"
#include "engine/platform/texts_sjis.h"
#include "engine/surface_support.h"
#include "support/test_support.h"

namespace {

class Surface2D : public ::testing::TestWithParam<DisplayDepth> {
 protected:
  // ASSERT_TRUE inside SetUp stops the test before its body runs when the host refuses the format,
  // so no test reads ScreenPixelFormat from a display that was never created.
  void SetUp() override { ASSERT_TRUE(StartDisplay2D(GetParam().setting)); }
  void TearDown() override { StopDisplay2D(); }
  // The union of the three channel masks, such as 0xFFFF at 16 bits, so it is full white as a raw
  // pixel value in every depth.
  DWORD White() const { return ScreenPixelFormat.colorMask; }
};

TEST_P(Surface2D, ScreenFormatComesFromThePrimarySurface) {
  struct Expected {
    int bits;
    DWORD r, g, b, all;
    int rbits, gbits, bbits;
    DWORD rlow, glow, blow;
  } table[] = {
      {16, 0xF800, 0x07E0, 0x001F, 0xFFFF, 5, 6, 5, 0x0800, 0x0020, 0x0001},
      {24, 0xFF0000, 0xFF00, 0xFF, 0xFFFFFF, 8, 8, 8, 0x010000, 0x000100, 0x000001},
      {32, 0xFF0000, 0xFF00, 0xFF, 0xFFFFFF, 8, 8, 8, 0x010000, 0x000100, 0x000001},
  };
  // Only the row whose bit count matches the running parameter is checked; each low bit is its
  // mask's lowest set bit, so 0xF800 gives 0x0800 and 5 bits.
  for (const Expected& e : table) {
    if (e.bits != GetParam().bits) continue;
    EXPECT_EQ(ScreenPixelFormat.bitsPerPixel, e.bits);
    EXPECT_EQ(ScreenPixelFormat.bytesPerPixel, e.bits / 8);
    EXPECT_EQ(ScreenPixelFormat.redMask, e.r);
    EXPECT_EQ(ScreenPixelFormat.greenMask, e.g);
    EXPECT_EQ(ScreenPixelFormat.blueMask, e.b);
    EXPECT_EQ(ScreenPixelFormat.colorMask, e.all);
    EXPECT_EQ(ScreenPixelFormat.redBits, e.rbits);
    EXPECT_EQ(ScreenPixelFormat.greenBits, e.gbits);
    EXPECT_EQ(ScreenPixelFormat.blueBits, e.bbits);
    EXPECT_EQ(ScreenPixelFormat.redLowBit, e.rlow);
    EXPECT_EQ(ScreenPixelFormat.greenLowBit, e.glow);
    EXPECT_EQ(ScreenPixelFormat.blueLowBit, e.blow);
  }
}

TEST_P(Surface2D, FillsConversionsAndColourKeys) {
  // SurfaceValues reads row by row, so pixel (x, y) of this 8 x 6 surface is index y * 8 + x.
  IDirectDrawSurface7* s = CreateSystemSurface(8, 6);
  ASSERT_NE(s, nullptr);
  DWORD w = 0, h = 0;
  GetSurfaceSize(s, &w, &h);
  EXPECT_EQ(w, 8u);
  EXPECT_EQ(h, 6u);
  EXPECT_EQ(FillSurfaceRect(s, 0, 0, 8, 6, 0), DD_OK);
  // ColorToPixel gives the channel masks and leaves pixel (0, 0) as it was.
  StoreValue(s, 0, 0, ScreenPixelFormat.blueMask);
  EXPECT_EQ(ColorToPixel(s, RGB(255, 0, 0)), ScreenPixelFormat.redMask);
  EXPECT_EQ(ColorToPixel(s, RGB(0, 255, 0)), ScreenPixelFormat.greenMask);
  EXPECT_EQ(ColorToPixel(s, RGB(255, 255, 255)), White());
  EXPECT_EQ(SurfaceValues(s)[0], ScreenPixelFormat.blueMask);

  // The arguments are left, top, right and bottom, so the fill covers x 2 to 3 and y 1 to 2: (3,
  // 2) is white while (4, 1) and (2, 3) stay black.
  EXPECT_EQ(FillSurfaceRect(s, 2, 1, 4, 3, White()), DD_OK);
  std::vector<uint32_t> v = SurfaceValues(s);
  EXPECT_EQ(v[1 * 8 + 2], White());
  EXPECT_EQ(v[2 * 8 + 3], White());
  EXPECT_EQ(v[1 * 8 + 4], 0u);  // right and bottom are exclusive
  EXPECT_EQ(v[3 * 8 + 2], 0u);
  // The GDI fill takes a COLORREF rather than a pixel value and has the same exclusive edges, so
  // its last covered pixel is (7, 5), index 5 * 8 + 7.
  EXPECT_TRUE(FillSurfaceRectGdi(s, 5, 4, 8, 6, RGB(0, 255, 0)));
  EXPECT_EQ(SurfaceValues(s)[5 * 8 + 7], ScreenPixelFormat.greenMask);
  EXPECT_EQ(SetSurfacePixel(s, 7, 0, RGB(255, 0, 0)), DD_OK);
  EXPECT_EQ(SurfaceValues(s)[7], ScreenPixelFormat.redMask);

  // (2, 1) holds the white of the earlier fill, and the call returns the pixel value it stored as
  // the key.
  EXPECT_EQ(SetColorKeyFromPixel(s, 2, 1), White());
  EXPECT_EQ(GetSurfaceColorKey(s), White());
  // SetColorKey keeps the raw value it is given, even 5, while SetColorKeyRgb converts a COLORREF
  // first, so green comes back as the green mask.
  EXPECT_EQ(SetColorKey(s, 5), DD_OK);
  EXPECT_EQ(GetSurfaceColorKey(s), 5u);
  EXPECT_EQ(SetColorKeyRgb(s, RGB(0, 255, 0)), DD_OK);
  EXPECT_EQ(GetSurfaceColorKey(s), ScreenPixelFormat.greenMask);
  // The last pixel of the surface: its 32-bit read stays inside the surface.
  StoreValue(s, 7, 5, ScreenPixelFormat.redMask);
  EXPECT_EQ(SetColorKeyFromPixel(s, 7, 5), ScreenPixelFormat.redMask);
  s->Release();
}

TEST_P(Surface2D, BlitsWithAndWithoutColourKeys) {
  IDirectDrawSurface7* src = CreateSystemSurface(4, 4);
  IDirectDrawSurface7* dst = CreateSystemSurface(8, 8);
  ASSERT_TRUE(src && dst);
  // The source is red with a blue 2 x 2 middle from (1, 1) to (2, 2); the green destination makes
  // untouched pixels easy to tell apart.
  FillSurfaceRect(src, 0, 0, 4, 4, ScreenPixelFormat.redMask);
  FillSurfaceRect(src, 1, 1, 3, 3, ScreenPixelFormat.blueMask);
  FillSurfaceRect(dst, 0, 0, 8, 8, ScreenPixelFormat.greenMask);
  // Placed at (2, 2), source (0, 0) lands on (2, 2) and source (1, 1) on (3, 3), while (1, 1) lies
  // outside the copy and keeps its green.
  BlitSurface(dst, 2, 2, src, 0, 0, 4, 4, DDBLTFAST_NOCOLORKEY);
  std::vector<uint32_t> v = SurfaceValues(dst);
  EXPECT_EQ(v[2 * 8 + 2], ScreenPixelFormat.redMask);
  EXPECT_EQ(v[3 * 8 + 3], ScreenPixelFormat.blueMask);
  EXPECT_EQ(v[1 * 8 + 1], ScreenPixelFormat.greenMask);
  // With the key set to blue, the blue middle is skipped.
  FillSurfaceRect(dst, 0, 0, 8, 8, ScreenPixelFormat.greenMask);
  SetColorKey(src, ScreenPixelFormat.blueMask);
  BlitSurface(dst, 0, 0, src, 0, 0, 4, 4, DDBLTFAST_SRCCOLORKEY);
  v = SurfaceValues(dst);
  EXPECT_EQ(v[0], ScreenPixelFormat.redMask);
  EXPECT_EQ(v[1 * 8 + 1], ScreenPixelFormat.greenMask);
  // A stretch doubles the source.
  EXPECT_EQ(StretchBlitSurface(dst, 0, 0, 8, 8, src, 0, 0, 4, 4, 0), DD_OK);
  v = SurfaceValues(dst);
  // At twice the size, destination x 0 and 1 both come from source column 0, (2, 2) and (5, 5) map
  // to the blue source pixels (1, 1) and (2, 2), and (7, 7) maps to the red corner (3, 3).
  EXPECT_EQ(v[0 * 8 + 1], ScreenPixelFormat.redMask);
  EXPECT_EQ(v[2 * 8 + 2], ScreenPixelFormat.blueMask);
  EXPECT_EQ(v[5 * 8 + 5], ScreenPixelFormat.blueMask);
  EXPECT_EQ(v[7 * 8 + 7], ScreenPixelFormat.redMask);
  // Null surfaces: nothing happens and the error text stays.
  LastSurfaceError = nullptr;
  BlitSurface(nullptr, 0, 0, src, 0, 0, 4, 4, 0);
  BlitSurface(dst, 0, 0, nullptr, 0, 0, 4, 4, 0);
  EXPECT_EQ(LastSurfaceError, nullptr);
  // A failing blit stores its text.
  BlitSurface(dst, 6, 6, src, 0, 0, 4, 4, 0);
  EXPECT_NE(LastSurfaceError, nullptr);
  src->Release();
  dst->Release();
}

TEST_P(Surface2D, GradientsStepFromColourToColour) {
  IDirectDrawSurface7* s = CreateSystemSurface(4, 8);
  FillSurfaceRect(s, 0, 0, 4, 8, 0);
  RECT all = {0, 0, 4, 8};
  FillGradientVertical(s, &all, RGB(0, 0, 0), RGB(255, 255, 255));
  std::vector<uint32_t> v = SurfaceValues(s);
  EXPECT_EQ(v[0], 0u);
  uint32_t blue = ScreenPixelFormat.blueMask;
  for (int row = 1; row < 8; ++row) {
    // From black to white, each row's blue field is no smaller than the one above it.
    EXPECT_GE(v[row * 4] & blue, v[(row - 1) * 4] & blue) << row;
    EXPECT_EQ(v[row * 4], v[row * 4 + 3]);  // one colour across a row
  }
  EXPECT_NE(v[7 * 4], 0u);
  FillSurfaceRect(s, 0, 0, 4, 8, 0);
  // The colour changes with the column here: column 0 is pure red and the last column, x = 3,
  // carries blue.
  FillGradientHorizontal(s, &all, RGB(255, 0, 0), RGB(0, 0, 255));
  v = SurfaceValues(s);
  EXPECT_EQ(v[0], ScreenPixelFormat.redMask);
  EXPECT_EQ(v[0], v[7 * 4]);  // one colour down a column
  EXPECT_NE(v[3] & blue, 0u);
  // Empty and inverted rectangles draw nothing.
  FillSurfaceRect(s, 0, 0, 4, 8, 0);
  // empty has left equal to right, and inverted has left past right and top past bottom; white
  // over black would show any pixel drawn.
  RECT empty = {2, 2, 2, 6}, inverted = {3, 6, 1, 2};
  FillGradientVertical(s, &empty, RGB(255, 255, 255), RGB(255, 255, 255));
  FillGradientHorizontal(s, &inverted, RGB(255, 255, 255), RGB(255, 255, 255));
  for (uint32_t p : SurfaceValues(s)) EXPECT_EQ(p, 0u);
  s->Release();
}

TEST_P(Surface2D, PictureFilesLoadThroughGdi) {
  // A 2 x 2 24-bit BMP: bottom row first, blue-green-red bytes, rows padded to 4 bytes.
  std::string bmp = "BM";
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    bmp.push_back(static_cast<char>(v));
    bmp.push_back(static_cast<char>(v >> 8));
  };
  // The file size is the 14-byte file header, the 40-byte info header and 16 bytes of pixels, that
  // is 2 rows of 6 bytes each padded to 8.
  u32(14 + 40 + 16);
  u32(0);
  // The pixels start at 14 + 40 = 54.
  u32(54);
  // The info header size, then width 2 and height 2; a positive height is what makes the rows
  // bottom-up.
  u32(40);
  u32(2);
  u32(2);
  // One plane, 24 bits per pixel, no compression, 16 bytes of image, then resolution and palette
  // fields of zero.
  u16(1);
  u16(24);
  u32(0);
  u32(16);
  u32(0);
  u32(0);
  u32(0);
  u32(0);
  bmp += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);  // bottom: red, green
  bmp += std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8);  // top: blue, white
  std::string path = TestPath("pictures/p.bmp");
  WriteTestFile(path, bmp);
  IDirectDrawSurface7* s = LoadSurface(path.c_str());
  ASSERT_NE(s, nullptr);
  // The surface reads top row first, so the file's second row fills indices 0 and 1.
  std::vector<uint32_t> v = SurfaceValues(s);
  EXPECT_EQ(v[0], ScreenPixelFormat.blueMask);
  EXPECT_EQ(v[1], White());
  EXPECT_EQ(v[2], ScreenPixelFormat.redMask);
  EXPECT_EQ(v[3], ScreenPixelFormat.greenMask);
  s->Release();
  LastSurfaceError = nullptr;
  // 40 bytes end inside the info header, so this file is cut short.
  WriteTestFile(TestPath("pictures/bad.bmp"), bmp.substr(0, 40));
  EXPECT_EQ(LoadSurface(TestPath("pictures/bad.bmp").c_str()), nullptr);
  EXPECT_EQ(LoadSurface(TestPath("pictures/none.bmp").c_str()), nullptr);
  EXPECT_EQ(LastSurfaceError, nullptr);  // a missing picture is no DirectDraw failure
}

TEST_P(Surface2D, TextPassesWidenStrokes) {
  IDirectDrawSurface7* s = CreateSystemSurface(64, 24);
  // Counts the non-zero pixels, that is those the text touched on the black surface.
  auto lit = [&](IDirectDrawSurface7* surface) {
    int n = 0;
    for (uint32_t p : SurfaceValues(surface)) n += p != 0;
    return n;
  };
  int counts[4] = {};
  for (int passes = 0; passes < 4; ++passes) {
    FillSurfaceRect(s, 0, 0, 64, 24, 0);
    // With 0 passes nothing is drawn; each further pass must light more pixels than the one
    // before.
    EXPECT_EQ(DrawSurfaceText(s, 2, 2, passes, "Il|", RGB(255, 255, 255)), DD_OK);
    counts[passes] = lit(s);
  }
  EXPECT_EQ(counts[0], 0);
  EXPECT_GT(counts[1], 0);
  EXPECT_GT(counts[2], counts[1]);
  EXPECT_GT(counts[3], counts[2]);
  // Opaque text paints its box: every pixel of the box is text or background.
  FillSurfaceRect(s, 0, 0, 64, 24, 0);
  DrawSurfaceTextOpaque(s, 0, 0, 2, "Il|", RGB(255, 255, 255), RGB(255, 0, 0));
  std::vector<uint32_t> v = SurfaceValues(s);
  EXPECT_EQ(v[0], ScreenPixelFormat.redMask);
  // Row 0 inside the box at (0, 0) holds at most two distinct values, the text colour and the red
  // background.
  std::set<uint32_t> in_box(v.begin(), v.begin() + 8);
  EXPECT_LE(in_box.size(), 2u);
  s->Release();
}

TEST_P(Surface2D, RetriesAreBoundedAndPixelRoutinesSkipWhenLocksFail) {
  IDirectDrawSurface7* s = CreateSystemSurface(4, 4);
  FillSurfaceRect(s, 0, 0, 4, 4, White());
  // A passing failure is retried away.
  HostFailNextCalls("GetDC", 3, DDERR_WASSTILLDRAWING);
  HDC dc = nullptr;
  // Three refusals and then success show GetSurfaceDc retrying until the call goes through.
  EXPECT_EQ(GetSurfaceDc(s, &dc), DD_OK);
  s->ReleaseDC(dc);
  HostFailNextCalls("Lock", 3, DDERR_WASSTILLDRAWING);
  EXPECT_NE(LockSurface(s), nullptr);
  s->Unlock(nullptr);
  // A failure that never clears gives up instead of holding the caller for ever.
  HostFailNextCalls("GetDC", 1000000, DDERR_SURFACELOST);
  EXPECT_EQ(GetSurfaceDc(s, &dc), DDERR_SURFACELOST);
  // With GetDC always failing, ColorToPixel gives 0 instead of a converted value.
  EXPECT_EQ(ColorToPixel(s, RGB(255, 0, 0)), 0u);
  // Clears the GetDC fault so that the Lock part that follows is tested on its own.
  HostClearFaults();
  HostFailNextCalls("Lock", 1000000, DDERR_SURFACELOST);
  EXPECT_EQ(LockSurface(s), nullptr);
  // With every lock refused, the pixel routines return 0 rather than reading the surface.
  EXPECT_EQ(SetColorKeyFromPixel(s, 1, 1), 0u);
  EXPECT_EQ(ColorToPixel(s, RGB(255, 0, 0)), 0u);
  HostClearFaults();
  EXPECT_EQ(SurfaceValues(s)[0], White());  // pixel (0, 0) came back
  s->Release();
}

// Names each instance by its bit count, such as 16, 24 or 32.
INSTANTIATE_TEST_SUITE_P(Depths, Surface2D, ::testing::ValuesIn(kDisplayDepths),
                         [](const auto& info) { return std::to_string(info.param.bits); });

// Not parameterised: the test starts a 32-bit display itself and stops it at the end.
TEST(Surface2DTables, SineAndCosineInDegrees) {
  ASSERT_TRUE(StartDisplay2D("x8r8g8b8"));
  EXPECT_EQ(SinTable[0], 0.0f);
  EXPECT_EQ(CosTable[0], 1.0f);
  EXPECT_NEAR(SinTable[90], 1.0f, 1e-7f);
  EXPECT_NEAR(CosTable[180], -1.0f, 1e-7f);
  int differing = 0;
  for (int i = 0; i < 360; ++i) {
    // The expected value is worked out in double from the degree, with 6.2831855f as two pi in
    // float, then narrowed to float.
    float expected = static_cast<float>(std::sin(i / 360.0 * 6.2831855f));
    EXPECT_NEAR(SinTable[i], expected, 1e-6f) << i;
    // Counts exact mismatches, which the tolerance above lets through.
    differing += SinTable[i] != expected;
  }
  EXPECT_LT(differing, 10);  // the double form agrees in all but rare last bits
  StopDisplay2D();
}

TEST(Surface2DFonts, CreatorsKeepOneFontAndTheirSizes) {
  ASSERT_TRUE(StartDisplay2D("x8r8g8b8"));
  HFONT first = SurfaceTextFont;
  ASSERT_NE(first, nullptr);  // the default face of InitSurface2D
  EXPECT_EQ(SetSurfaceFont(48, 48, kDefaultFontFace), 48);
  HFONT second = SurfaceTextFont;
  EXPECT_NE(second, first);
  // DeleteObject fails on a handle already freed, which shows each creator deletes the font it
  // replaces.
  EXPECT_FALSE(DeleteObject(first));  // already deleted by the creator
  // With a null face, the stored cell width and height are still the first two arguments, 17 and
  // 20.
  SetSurfaceFontStyle(17, 20, 1, 1, nullptr);
  EXPECT_FALSE(DeleteObject(second));
  EXPECT_EQ(SurfaceTextCellWidth, 17);
  EXPECT_EQ(SurfaceTextHeight, 20);
  SetSurfaceFontWeight(16, 16, 0, 0, 700, kDefaultFontFace);
  HFONT last = SurfaceTextFont;
  // Shutdown2D frees the current font and clears the handle, so the handle can no longer be
  // deleted.
  Shutdown2D();
  EXPECT_EQ(SurfaceTextFont, nullptr);
  EXPECT_FALSE(DeleteObject(last));
  StopDisplay2D();
}

TEST(DdrawErrors, TextsByteForByte) {
  // DD_OK has no text at all.
  EXPECT_EQ(DdrawErrorText(DD_OK), nullptr);
  // A code with no entry of its own gets the shared unknown-error text.
  EXPECT_STREQ(DdrawErrorText(DDERR_NOSTEREOHARDWARE), kDdrawUnknownErrorText);
  EXPECT_STREQ(kDdrawUnknownErrorText,
               "DirectDraw: \225s\226\276\202\310\203G\203\211\201[");  // 不明なエラー
  EXPECT_STREQ(DdrawErrorText(DDERR_GENERIC),  // 未定義のエラー状態である
               "DirectDraw: \226\242\222\350\213`\202\314\203G\203\211\201[\217\363\221\324\202"
               "\305\202\240\202\351");
  // ロックされていないサーフェイスのロック解除が行われた, after a tab.
  EXPECT_STREQ(DdrawErrorText(DDERR_NOTLOCKED),
               "DirectDraw:\t\203\215\203b\203N\202\263\202\352\202\304\202\242\202\310\202\242"
               "\203T\201[\203t\203F\203C\203X\202\314\203\215\203b\203N\211\360\217\234\202\252"
               "\215s\202\355\202\352\202\275");
  // These three codes' texts have a tab after the colon instead of a space.
  HRESULT tabbed[] = {DDERR_NOT4BITCOLORINDEX, DDERR_NOTFLIPPABLE, DDERR_NOTLOCKED};
  for (HRESULT code : tabbed) EXPECT_EQ(std::string(DdrawErrorText(code)).rfind("DirectDraw:\t", 0), 0u);
  HRESULT plain[] = {DDERR_SURFACELOST, DDERR_OUTOFVIDEOMEMORY, DDERR_INVALIDPARAMS,
                     DDERR_UNSUPPORTED, DDERR_NOTPAGELOCKED, DDERR_WASSTILLDRAWING};
  std::set<std::string> seen;
  for (HRESULT code : plain) {
    std::string text = DdrawErrorText(code);
    EXPECT_EQ(text.rfind("DirectDraw: ", 0), 0u) << text;
    EXPECT_NE(text, kDdrawUnknownErrorText);
    seen.insert(text);
  }
  // Equal sizes mean that the six codes give six different texts.
  EXPECT_EQ(seen.size(), std::size(plain));
}

}  // namespace
