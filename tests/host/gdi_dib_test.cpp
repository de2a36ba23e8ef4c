// DIBs onto surfaces and bitmaps: every accepted depth converts to the surface's format with
// rows in the right order, and every refused header leaves the surface untouched.
#include <gtest/gtest.h>
#include <host/ddraw.h>
#include <host/gdi.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gdi/dib.h"
#include "host/ddraw_test_util.h"

namespace {

// A header, colour table or masks, and pixel rows, built for one test picture.
struct Dib {
  std::vector<uint8_t> info;
  std::vector<uint8_t> bits;
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
  BITMAPINFOHEADER& Header() { return *reinterpret_cast<BITMAPINFOHEADER*>(info.data()); }
};

// The test picture: 3 x 2, top row red, green, blue; bottom row white, black, grey (0x808080).
const uint32_t kPicture[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x808080}};

Dib MakeDib(int bits, uint32_t compression, bool bottom_up) {
  Dib d;
  int table = bits <= 8 ? (1 << bits) : (compression == BI_BITFIELDS ? 3 : 0);
  d.info.assign(40 + 4 * table, 0);
  BITMAPINFOHEADER& h = d.Header();
  h.biSize = 40;
  h.biWidth = 3;
  h.biHeight = bottom_up ? 2 : -2;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = compression;
  uint8_t* colours = d.info.data() + 40;
  // Palette: index i of the picture's pixels in reading order (1 bit: black and white only).
  if (bits <= 8) {
    for (int i = 0; i < 6 && i < (1 << bits); ++i) {
      uint32_t c = bits == 1 ? (i ? 0xFFFFFF : 0) : kPicture[i / 3][i % 3];
      colours[4 * i] = static_cast<uint8_t>(c), colours[4 * i + 1] = static_cast<uint8_t>(c >> 8);
      colours[4 * i + 2] = static_cast<uint8_t>(c >> 16);
    }
  }
  uint32_t masks16[3] = {0xF800, 0x07E0, 0x001F};
  uint32_t masks32[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  if (compression == BI_BITFIELDS) std::memcpy(colours, bits == 16 ? masks16 : masks32, 12);
  size_t stride = (3 * bits + 31) / 32 * 4;
  d.bits.assign(stride * 2, 0);
  for (int row = 0; row < 2; ++row) {
    int picture_row = bottom_up ? 1 - row : row;
    uint8_t* out = d.bits.data() + stride * row;
    for (int x = 0; x < 3; ++x) {
      uint32_t c = kPicture[picture_row][x];
      int index = picture_row * 3 + x;
      uint32_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
      switch (bits) {
        case 1:
          out[0] |= static_cast<uint8_t>((c == 0xFFFFFF ? 1 : 0) << (7 - x));
          break;
        case 4:
          out[x / 2] |= static_cast<uint8_t>(index << (x % 2 ? 0 : 4));
          break;
        case 8:
          out[x] = static_cast<uint8_t>(index);
          break;
        case 16: {
          uint32_t v = compression == BI_BITFIELDS ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                                   : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
          out[2 * x] = static_cast<uint8_t>(v), out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          break;
        }
        default:
          out[x * bits / 8] = static_cast<uint8_t>(b);
          out[x * bits / 8 + 1] = static_cast<uint8_t>(g);
          out[x * bits / 8 + 2] = static_cast<uint8_t>(r);
      }
    }
  }
  return d;
}

// What the surface must show of the picture at a depth: 1 bit keeps only white; 16-bit DIB
// channels widened by repeating their top bits.
uint32_t Expected(int bits, uint32_t compression, int x, int y) {
  uint32_t c = kPicture[y][x];
  if (bits == 1) return c == 0xFFFFFF ? 0xFFFFFF : 0;
  if (bits == 16 && c == 0x808080) return compression == BI_BITFIELDS ? 0x848284 : 0x848484;
  return c;
}

class Dibs : public ::testing::Test {
 protected:
  void SetUp() override { dd = MakeDirectDraw(); }
  void TearDown() override { dd->Release(); }
  IDirectDraw7* dd = nullptr;

  // Columns first .. first + count - 1 of a one-row DIB drawn at the left of a fresh 32-bit
  // surface as wide as the DIB: the surface's row.
  std::vector<uint32_t> DrawRowPart(const Dib& d, int first, int count) {
    const int width = d.Info()->bmiHeader.biWidth;
    std::vector<uint32_t> row;
    IDirectDrawSurface7* s = MakeSurface(dd, PixelFormat::kX8R8G8B8, width, 1);
    HDC dc = nullptr;
    EXPECT_EQ(s->GetDC(&dc), DD_OK);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, count, 1, first, 0, count, 1, d.bits.data(), d.Info(),
                            DIB_RGB_COLORS, SRCCOPY),
              1);
    EXPECT_EQ(s->ReleaseDC(dc), DD_OK);
    for (int x = 0; x < width; ++x) row.push_back(ReadAt(s, x, 0));
    s->Release();
    return row;
  }
};

TEST_F(Dibs, EveryAcceptedDepthLandsRightWayUp) {
  struct Case {
    int bits;
    uint32_t compression;
  } cases[] = {{1, BI_RGB},  {4, BI_RGB},  {8, BI_RGB},        {16, BI_RGB},
               {24, BI_RGB}, {32, BI_RGB}, {16, BI_BITFIELDS}, {32, BI_BITFIELDS}};
  for (const Case& c : cases) {
    for (bool bottom_up : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.bits << "/" << c.compression << " up=" << bottom_up);
      Dib dib = MakeDib(c.bits, c.compression, bottom_up);
      IDirectDrawSurface7* s = MakeSurface(dd, PixelFormat::kX8R8G8B8, 5, 4);
      HDC dc = nullptr;
      ASSERT_EQ(s->GetDC(&dc), DD_OK);
      EXPECT_EQ(StretchDIBits(dc, 1, 1, 3, 2, 0, 0, 3, 2, dib.bits.data(), dib.Info(),
                              DIB_RGB_COLORS, SRCCOPY),
                2);
      ASSERT_EQ(s->ReleaseDC(dc), DD_OK);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
          EXPECT_EQ(ReadAt(s, 1 + x, 1 + y), Expected(c.bits, c.compression, x, y))
              << x << "," << y;
      EXPECT_EQ(ReadAt(s, 0, 0), 0u);
      EXPECT_EQ(ReadAt(s, 4, 3), 0u);
      s->Release();
    }
  }
}

// Rows of 8-bit channels are read several pixels a step: every pixel of a wide row, from every
// start column and for every length, lands with its own three channels.
TEST_F(Dibs, WideRowsOfByteChannelsKeepEveryPixel) {
  constexpr int kWidth = 13;
  for (int bits : {24, 32}) {
    Dib d;
    d.info.assign(40, 0);
    BITMAPINFOHEADER& h = d.Header();
    h.biSize = 40;
    h.biWidth = kWidth;
    h.biHeight = 1;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    const int bytes = bits / 8;
    d.bits.assign((kWidth * bytes + 3) & ~3, 0);
    for (int x = 0; x < kWidth; ++x)
      for (int k = 0; k < bytes; ++k) d.bits[x * bytes + k] = static_cast<uint8_t>(17 * x + 5 * k + 1);
    for (int first = 0; first < 4; ++first) {
      for (int count = 1; first + count <= kWidth; ++count) {
        SCOPED_TRACE(testing::Message() << bits << " bits from " << first << ", " << count);
        const std::vector<uint32_t> row = DrawRowPart(d, first, count);
        for (int x = 0; x < kWidth; ++x) {
          const uint8_t* p = &d.bits[(first + x) * bytes];
          const uint32_t want = x < count ? (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0] : 0;
          ASSERT_EQ(row[x], want) << x;
        }
      }
    }
  }
}

// 8-bit rows take each index through the colour table, from every start column: an index the
// table does not hold (biClrUsed 5 of 256) is black, however the row is read.
TEST_F(Dibs, PaletteRowsMapEveryIndexAndBlackenThoseOutsideTheTable) {
  constexpr int kWidth = 13, kColours = 5;
  Dib d;
  d.info.assign(40 + 4 * kColours, 0);
  BITMAPINFOHEADER& h = d.Header();
  h.biSize = 40;
  h.biWidth = kWidth;
  h.biHeight = 1;
  h.biPlanes = 1;
  h.biBitCount = 8;
  h.biClrUsed = kColours;
  const uint32_t table[kColours] = {0x123456, 0xFEDCBA, 0x00FF01, 0x800080, 0x0A0B0C};
  for (int i = 0; i < kColours; ++i) std::memcpy(&d.info[40 + 4 * i], &table[i], 4);
  d.bits.assign((kWidth + 3) & ~3, 0);
  // Indices: the table's in a shuffled order, then past it (255 the last a byte can hold).
  const uint8_t indices[kWidth] = {3, 0, 4, 1, 2, 5, 255, 2, 6, 0, 128, 4, 3};
  std::memcpy(d.bits.data(), indices, kWidth);
  for (int first = 0; first < 4; ++first) {
    for (int count = 1; first + count <= kWidth; count += 3) {
      SCOPED_TRACE(testing::Message() << "from " << first << ", " << count);
      const std::vector<uint32_t> row = DrawRowPart(d, first, count);
      for (int x = 0; x < count; ++x) {
        const uint8_t index = indices[first + x];
        ASSERT_EQ(row[x], index < kColours ? table[index] : 0u) << x;
      }
    }
  }
}

TEST_F(Dibs, ConvertsToEachSurfaceFormatAndClipsAtTheEdges) {
  Dib dib = MakeDib(24, BI_RGB, true);
  for (PixelFormat f : kDisplayFormats) {
    SCOPED_TRACE(static_cast<int>(f));
    IDirectDrawSurface7* s = MakeSurface(dd, f, 2, 2);
    HDC dc = nullptr;
    ASSERT_EQ(s->GetDC(&dc), DD_OK);
    // One column and one row hang off the surface: they are clipped, not written.
    EXPECT_EQ(StretchDIBits(dc, -1, 0, 3, 2, 0, 0, 3, 2, dib.bits.data(), dib.Info(),
                            DIB_RGB_COLORS, SRCCOPY),
              2);
    EXPECT_EQ(GetPixel(dc, 0, 0), PixelToColorref(f, ColorrefToPixel(f, RGB(0, 255, 0))));
    EXPECT_EQ(GetPixel(dc, 1, 1), PixelToColorref(f, ColorrefToPixel(f, RGB(128, 128, 128))));
    ASSERT_EQ(s->ReleaseDC(dc), DD_OK);
    EXPECT_EQ(ReadAt(s, 1, 0), ColorrefToPixel(f, RGB(0, 0, 255)));
    s->Release();
  }
}

TEST_F(Dibs, RefusedHeadersReturnZeroAndTouchNothing) {
  struct Case {
    const char* what;
    void (*spoil)(BITMAPINFOHEADER*);
  } cases[] = {
      {"two planes", [](BITMAPINFOHEADER* h) { h->biPlanes = 2; }},
      {"2 bits", [](BITMAPINFOHEADER* h) { h->biBitCount = 2; }},
      {"0 bits", [](BITMAPINFOHEADER* h) { h->biBitCount = 0; }},
      {"RLE8", [](BITMAPINFOHEADER* h) { h->biCompression = BI_RLE8; }},
      {"bitfields at 24", [](BITMAPINFOHEADER* h) { h->biCompression = BI_BITFIELDS; }},
      {"unknown compression", [](BITMAPINFOHEADER* h) { h->biCompression = 77; }},
      {"width 0", [](BITMAPINFOHEADER* h) { h->biWidth = 0; }},
      {"negative width", [](BITMAPINFOHEADER* h) { h->biWidth = -3; }},
      {"width 32768", [](BITMAPINFOHEADER* h) { h->biWidth = 32768; }},
      {"height 0", [](BITMAPINFOHEADER* h) { h->biHeight = 0; }},
      {"height 32768", [](BITMAPINFOHEADER* h) { h->biHeight = 32768; }},
      {"height -32768", [](BITMAPINFOHEADER* h) { h->biHeight = -32768; }},
      {"most negative height", [](BITMAPINFOHEADER* h) { h->biHeight = INT32_MIN; }},
      {"short header", [](BITMAPINFOHEADER* h) { h->biSize = 12; }},
      // Longer than the longest header version: the table behind it lies past what was given.
      {"header of 125 bytes", [](BITMAPINFOHEADER* h) { h->biSize = 125; }},
      {"header of 9256 bytes", [](BITMAPINFOHEADER* h) { h->biSize = 9256; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dib dib = MakeDib(24, BI_RGB, true);
    c.spoil(&dib.Header());
    IDirectDrawSurface7* s = MakeSurface(dd, PixelFormat::kX8R8G8B8, 4, 4);
    HDC dc = nullptr;
    ASSERT_EQ(s->GetDC(&dc), DD_OK);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 3, 2, 0, 0, 3, 2, dib.bits.data(), dib.Info(), DIB_RGB_COLORS,
                            SRCCOPY),
              0);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 3, 2);
    EXPECT_EQ(SetDIBits(dc, bitmap, 0, 2, dib.bits.data(), dib.Info(), DIB_RGB_COLORS), 0);
    EXPECT_TRUE(DeleteObject(bitmap));
    ASSERT_EQ(s->ReleaseDC(dc), DD_OK);
    EXPECT_EQ(ReadAll(s), std::vector<uint32_t>(16, 0));
    s->Release();
  }
  // Bit-field masks that are empty, broken or overlapping.
  const uint32_t bad_masks[][3] = {{0, 0x07E0, 0x001F},
                                   {0xF00F, 0x07E0, 0x0010},
                                   {0xF800, 0x0FE0, 0x001F},
                                   {0x1F0000, 0x07E0, 0x001F}};
  for (const auto& masks : bad_masks) {
    Dib dib = MakeDib(16, BI_BITFIELDS, true);
    std::memcpy(dib.info.data() + 40, masks, 12);
    DibLayout layout;
    EXPECT_FALSE(ReadDibLayout(dib.Info(), dib.info.size(), &layout));
  }
  // A colour table that runs past the bytes given.
  Dib dib = MakeDib(8, BI_RGB, true);
  DibLayout layout;
  EXPECT_TRUE(ReadDibLayout(dib.Info(), dib.info.size(), &layout));
  EXPECT_FALSE(ReadDibLayout(dib.Info(), dib.info.size() - 1, &layout));
}

TEST_F(Dibs, SetDibitsFillsABitmapThatBitBltCopiesOut) {
  IDirectDrawSurface7* s = MakeSurface(dd, PixelFormat::kR5G6B5, 4, 4);
  HDC surface_dc = nullptr;
  ASSERT_EQ(s->GetDC(&surface_dc), DD_OK);
  HDC memory = CreateCompatibleDC(surface_dc);
  ASSERT_NE(memory, nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(surface_dc, 3, 2);
  Dib dib = MakeDib(8, BI_RGB, true);
  EXPECT_EQ(SetDIBits(memory, bitmap, 0, 2, dib.bits.data(), dib.Info(), DIB_RGB_COLORS), 2);
  HGDIOBJ old = SelectObject(memory, bitmap);
  ASSERT_NE(old, nullptr);
  EXPECT_FALSE(DeleteObject(bitmap));  // selected: refused
  EXPECT_TRUE(BitBlt(surface_dc, 1, 1, 3, 2, memory, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(surface_dc, 1, 1), RGB(248, 0, 0));
  EXPECT_EQ(GetPixel(surface_dc, 3, 2), RGB(128, 128, 128));
  EXPECT_EQ(SelectObject(memory, old), bitmap);
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_TRUE(DeleteObject(bitmap));
  LOGPALETTE palette = {0x300, 1, {{1, 2, 3, 0}}};
  HPALETTE p = CreatePalette(&palette);
  ASSERT_NE(p, nullptr);
  HPALETTE previous = SelectPalette(surface_dc, p, FALSE);
  EXPECT_NE(previous, nullptr);
  EXPECT_NE(RealizePalette(surface_dc), GDI_ERROR);
  EXPECT_EQ(SelectPalette(surface_dc, previous, FALSE), p);
  EXPECT_TRUE(DeleteObject(p));
  ASSERT_EQ(s->ReleaseDC(surface_dc), DD_OK);
  s->Release();
}

// Every memory DC starts on the one stock default bitmap, so the stock bitmap goes back into any
// of them at any time, and a bitmap let go by its DC can be deleted, round after round: a stock
// bitmap counted as held by the first DC it went back into refused every later DC, and their
// bitmaps could never be deleted. A bitmap of one's own still belongs to one DC at a time.
TEST_F(Dibs, TheStockBitmapGoesBackIntoEveryMemoryDc) {
  IDirectDrawSurface7* s = MakeSurface(dd, PixelFormat::kX8R8G8B8, 4, 4);
  HDC surface_dc = nullptr;
  ASSERT_EQ(s->GetDC(&surface_dc), DD_OK);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    HDC a = CreateCompatibleDC(surface_dc), b = CreateCompatibleDC(surface_dc);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    HBITMAP first = CreateCompatibleBitmap(surface_dc, 2, 2);
    HBITMAP second = CreateCompatibleBitmap(surface_dc, 2, 2);
    HGDIOBJ stock_a = SelectObject(a, first);
    HGDIOBJ stock_b = SelectObject(b, second);
    ASSERT_NE(stock_a, nullptr);
    EXPECT_EQ(stock_a, stock_b);
    EXPECT_EQ(SelectObject(b, first), nullptr);  // held by a
    EXPECT_EQ(SelectObject(a, stock_a), first);
    EXPECT_EQ(SelectObject(b, stock_b), second);
    EXPECT_TRUE(DeleteObject(first));
    EXPECT_TRUE(DeleteObject(second));
    EXPECT_TRUE(DeleteDC(a));
    EXPECT_TRUE(DeleteDC(b));
  }
  ASSERT_EQ(s->ReleaseDC(surface_dc), DD_OK);
  s->Release();
}

}  // namespace
