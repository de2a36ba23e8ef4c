// Surfaces: formats, pitches, locks, blits, colour keys, the busy and lost rules.
#include <gtest/gtest.h>
#include <host/ddraw.h>
#include <host/gdi.h>

#include <cstdlib>

#include "core/faults.h"
#include "core/settings.h"
#include "ddraw/surface.h"
#include "ddraw/surface_access.h"
#include "host/ddraw_test_util.h"

namespace {

// Every test gets a fresh IDirectDraw7 and starts and ends with no injected faults, so one test's
// failures can't leak into the next.
class Surfaces : public ::testing::Test {
 protected:
  void SetUp() override {
    HostClearFaults();
    dd = MakeDirectDraw();
  }
  void TearDown() override {
    dd->Release();
    HostClearFaults();
  }
  IDirectDraw7* dd = nullptr;
};

// A value in every pixel, distinct per position, within the format's bits.
uint32_t Pattern(PixelFormat format, int x, int y) {
  // The position index x * 31 + y * 977 + 1 is multiplied by a fixed odd constant, then masked to
  // the colour and alpha bits. X bits therefore stay zero, and values read back equal what was
  // written; (0, 0) uses index 1.
  const PixelLayout& l = LayoutOf(format);
  uint32_t mask = l.r_mask | l.g_mask | l.b_mask | l.a_mask;
  return (0x9E3779B9u * static_cast<uint32_t>(x * 31 + y * 977 + 1)) & mask;
}

// Rows are addressed by the locked pitch rather than w * bytes, because the pitch is larger than
// the row.
void FillPattern(IDirectDrawSurface7* s, PixelFormat format, int w, int h) {
  DDSURFACEDESC2 desc = EmptyDesc();
  ASSERT_EQ(s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  int bytes = BytesPerPixel(format);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      StorePixel(static_cast<uint8_t*>(desc.lpSurface) + y * desc.lPitch + x * bytes, bytes,
                 Pattern(format, x, y));
  s->Unlock(nullptr);
}

TEST_F(Surfaces, EveryFormatReportsItsMasksAndARealPitch) {
  struct Case {
    PixelFormat format;
    DWORD bits, r, g, b, a;
  } cases[] = {
      {PixelFormat::kR5G6B5, 16, 0xF800, 0x07E0, 0x001F, 0},
      {PixelFormat::kX1R5G5B5, 16, 0x7C00, 0x03E0, 0x001F, 0},
      {PixelFormat::kR8G8B8, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0},
      {PixelFormat::kX8R8G8B8, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0},
      {PixelFormat::kA8R8G8B8, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    // Widths 1, 7 and 640 cover a single pixel, an odd row and a wide row.
    for (int width : {1, 7, 640}) {
      IDirectDrawSurface7* s = MakeSurface(dd, c.format, width, 3);
      DDSURFACEDESC2 desc = EmptyDesc();
      ASSERT_EQ(s->GetSurfaceDesc(&desc), DD_OK);
      EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, c.bits);
      EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, c.r);
      EXPECT_EQ(desc.ddpfPixelFormat.dwGBitMask, c.g);
      EXPECT_EQ(desc.ddpfPixelFormat.dwBBitMask, c.b);
      EXPECT_EQ(desc.ddpfPixelFormat.dwRGBAlphaBitMask, c.a);
      EXPECT_EQ((desc.ddpfPixelFormat.dwFlags & DDPF_ALPHAPIXELS) != 0, c.a != 0);
      // The pitch must be strictly wider than the pixels. For example, 7 pixels at 24 bits take 21
      // bytes, so the pitch has to exceed 21.
      EXPECT_GT(desc.lPitch, static_cast<LONG>(width * c.bits / 8));
      // A 32-bit read of the last pixel stays inside the memory.
      PixelBuffer* p = SurfacePixels(s);
      // The last pixel is on row 2 of 3. At 640 pixels and 24 bits it starts at 2 * pitch + 1917,
      // and a 4-byte load of that 3-byte pixel must still fit in storage.
      size_t last = static_cast<size_t>(2) * p->pitch + static_cast<size_t>(width - 1) * c.bits / 8;
      EXPECT_LE(last + 4, p->storage.size());
      // The lock hands out the same memory and pitch.
      DDSURFACEDESC2 locked = EmptyDesc();
      ASSERT_EQ(s->Lock(nullptr, &locked, DDLOCK_WAIT | DDLOCK_NOSYSLOCK, nullptr), DD_OK);
      // The lock exposes the surface's own storage, so writes through the lock are the surface's
      // pixels.
      EXPECT_EQ(locked.lpSurface, p->storage.data());
      EXPECT_EQ(locked.lPitch, desc.lPitch);
      EXPECT_EQ(s->Unlock(nullptr), DD_OK);
      DDPIXELFORMAT pf{};
      pf.dwSize = sizeof(pf);
      ASSERT_EQ(s->GetPixelFormat(&pf), DD_OK);
      EXPECT_EQ(pf.dwRBitMask, c.r);
      s->Release();
    }
  }
}

TEST_F(Surfaces, DisplayFormatFollowsTheSettingWindowedAndTheDepthFullScreen) {
  struct Case {
    const char* setting;
    PixelFormat format;
  } cases[] = {{"x8r8g8b8", PixelFormat::kX8R8G8B8}, {"r5g6b5", PixelFormat::kR5G6B5},
               {"x1r5g5b5", PixelFormat::kX1R5G5B5}, {"r8g8b8", PixelFormat::kR8G8B8},
               {"nonsense", PixelFormat::kX8R8G8B8}};
  for (const Case& c : cases) {
    setenv("KOVA_DISPLAY_FORMAT", c.setting, 1);
    ReloadHostSettings();
    // A surface created without a pixel format takes the display format from the current setting.
    IDirectDraw7* desktop = MakeDirectDraw();
    DDSURFACEDESC2 desc = EmptyDesc();
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    desc.dwWidth = 4;
    desc.dwHeight = 4;
    IDirectDrawSurface7* s = nullptr;
    ASSERT_EQ(desktop->CreateSurface(&desc, &s, nullptr), DD_OK);
    EXPECT_EQ(SurfacePixels(s)->format, c.format) << c.setting;
    DisplayConfig windowed;
    EXPECT_EQ(DisplayFormatFor(windowed), c.format);
    // Full screen ignores the setting and goes by depth: 16 bits gives r5g6b5 and 32 bits gives
    // x8r8g8b8.
    DisplayConfig full;
    full.fullscreen = true;
    full.bits = 16;
    EXPECT_EQ(DisplayFormatFor(full), PixelFormat::kR5G6B5);
    full.bits = 32;
    EXPECT_EQ(DisplayFormatFor(full), PixelFormat::kX8R8G8B8);
    s->Release();
    desktop->Release();
  }
  // Restores the default for the tests that follow.
  unsetenv("KOVA_DISPLAY_FORMAT");
  ReloadHostSettings();
}

TEST_F(Surfaces, FillCopyAndKeyedCopyInEveryFormat) {
  for (PixelFormat f : kDisplayFormats) {
    SCOPED_TRACE(static_cast<int>(f));
    const int w = 9, h = 5;
    IDirectDrawSurface7* src = MakeSurface(dd, f, w, h);
    IDirectDrawSurface7* dst = MakeSurface(dd, f, w, h);
    FillPattern(src, f, w, h);
    // The key is the pattern value at (2, 1). Any position with the same value is skipped too,
    // which the check below allows for.
    uint32_t key = Pattern(f, 2, 1);
    uint32_t fill = Pattern(f, 40, 40);

    // Colour fill of a rectangle, the rest untouched.
    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = fill;
    RECT band = {1, 1, 8, 3};
    // The band {1, 1, 8, 3} covers x 1..7 and y 1..2. Everything else must still be 0, so new
    // surfaces start zeroed.
    ASSERT_EQ(dst->Blt(&band, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    std::vector<uint32_t> px = ReadAll(dst);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        EXPECT_EQ(px[y * w + x], (x >= 1 && x < 8 && y >= 1 && y < 3) ? fill : 0u) << x << "," << y;

    // BltFast copy of a rectangle to a point.
    RECT part = {2, 1, 6, 4};
    // The 4 x 3 source from (2, 1) lands at x 5..8 and y 2..4, which exactly reaches the 9 x 5
    // edge.
    ASSERT_EQ(dst->BltFast(5, 2, src, &part, DDBLTFAST_WAIT), DD_OK);
    px = ReadAll(dst);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(px[(2 + y) * w + 5 + x], Pattern(f, 2 + x, 1 + y));

    // Keyed BltFast: the key's pixel is skipped, the others land.
    DDCOLORKEY ck = {key, key};
    ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &ck), DD_OK);
    fx.dwFillColor = fill;
    // The refill makes skipped pixels show the fill value instead of what the earlier steps left.
    ASSERT_EQ(dst->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    ASSERT_EQ(dst->BltFast(0, 0, src, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
    px = ReadAll(dst);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t s = Pattern(f, x, y);
        EXPECT_EQ(px[y * w + x], s == key ? fill : s);
      }

    // Keyed Blt with SRCCOPY, same size.
    ASSERT_EQ(dst->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    DDBLTFX copy{};
    copy.dwSize = sizeof(copy);
    copy.dwROP = SRCCOPY;
    // DDBLT_KEYSRC uses the key set on src. This must give exactly the pixels the keyed BltFast
    // gave.
    ASSERT_EQ(dst->Blt(nullptr, src, nullptr, DDBLT_ROP | DDBLT_KEYSRC | DDBLT_WAIT, &copy), DD_OK);
    EXPECT_EQ(ReadAll(dst), px);
    src->Release();
    dst->Release();
  }
}

// Destination pixel d takes source pixel d * sw / dw, rounded down. For 56 to 25, column 24 takes
// 1344 / 25 = 53; for 10 to 3, column 2 takes 20 / 3 = 6.
TEST_F(Surfaces, StretchTakesTheNearestSourcePixelByIntegerMapping) {
  struct Case {
    int sw, sh, dw, dh;
  } cases[] = {{56, 56, 25, 25}, {56, 56, 26, 26}, {3, 2, 10, 7}, {10, 7, 3, 2},
               {1, 1, 5, 4},     {7, 5, 7, 5},     {64, 3, 17, 9}, {5, 9, 31, 2}};
  for (PixelFormat f : {PixelFormat::kR5G6B5, PixelFormat::kR8G8B8, PixelFormat::kX8R8G8B8}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(f) << ": " << c.sw << "x" << c.sh
                                      << " -> " << c.dw << "x" << c.dh);
      // The source rectangle sits at (1, 2) inside a larger surface; so does the target.
      IDirectDrawSurface7* src = MakeSurface(dd, f, c.sw + 3, c.sh + 4);
      IDirectDrawSurface7* dst = MakeSurface(dd, f, c.dw + 2, c.dh + 2);
      for (int y = 0; y < c.sh; ++y)
        for (int x = 0; x < c.sw; ++x) WriteAt(src, 1 + x, 2 + y, static_cast<uint32_t>(x + 1 + 64 * (y + 1)));
      RECT sr = {1, 2, 1 + c.sw, 2 + c.sh};
      RECT dr = {1, 1, 1 + c.dw, 1 + c.dh};
      DDBLTFX copy{};
      copy.dwSize = sizeof(copy);
      copy.dwROP = SRCCOPY;
      ASSERT_EQ(dst->Blt(&dr, src, &sr, DDBLT_ROP | DDBLT_WAIT, &copy), DD_OK);
      std::vector<uint32_t> px = ReadAll(dst);
      int stride = c.dw + 2;
      for (int y = 0; y < c.dh + 2; ++y)
        for (int x = 0; x < c.dw + 2; ++x) {
          // Outside dr the surface must stay at its initial zero.
          bool inside = x >= 1 && x <= c.dw && y >= 1 && y <= c.dh;
          uint32_t want = 0;
          if (inside) {
            int sx = (x - 1) * c.sw / c.dw, sy = (y - 1) * c.sh / c.dh;
            want = static_cast<uint32_t>(sx + 1 + 64 * (sy + 1));
          }
          // ASSERT stops at the first wrong pixel instead of reporting hundreds.
          ASSERT_EQ(px[y * stride + x], want) << x << "," << y;
        }
      src->Release();
      dst->Release();
    }
  }
}

TEST_F(Surfaces, RectanglesOutsideTheSurfaceAreRefusedAndChangeNothing) {
  IDirectDrawSurface7* src = MakeSurface(dd, PixelFormat::kX8R8G8B8, 8, 8);
  IDirectDrawSurface7* dst = MakeSurface(dd, PixelFormat::kX8R8G8B8, 10, 6);
  FillPattern(src, PixelFormat::kX8R8G8B8, 8, 8);
  std::vector<uint32_t> before = ReadAll(dst);
  DDBLTFX fx{};
  fx.dwSize = sizeof(fx);
  fx.dwFillColor = 0x123456;
  fx.dwROP = SRCCOPY;
  struct Case {
    RECT dest, source;
  } blt_cases[] = {
      {{-1, 0, 4, 4}, {0, 0, 4, 4}},  {{0, 0, 11, 4}, {0, 0, 4, 4}}, {{0, 0, 4, 7}, {0, 0, 4, 4}},
      {{0, 0, 4, 4}, {0, 0, 9, 4}},   {{0, 0, 4, 4}, {0, -2, 4, 4}}, {{3, 0, 3, 4}, {0, 0, 4, 4}},
      {{4, 0, 2, 4}, {0, 0, 4, 4}},   {{0, 0, 4, 4}, {2, 2, 2, 5}},
  };
  // Each case has one fault: a destination that runs off an edge, is empty or is inverted, or a
  // source that runs off or is empty. A copy Blt must refuse every one.
  for (const Case& c : blt_cases) {
    RECT d = c.dest, s = c.source;
    EXPECT_EQ(dst->Blt(&d, src, &s, DDBLT_ROP | DDBLT_WAIT, &fx), DDERR_INVALIDRECT);
    // A fill ignores the source, so it is refused only for the destination faults. The four
    // conditions pick out the cases whose destination is {0, 0, 4, 4}.
    EXPECT_EQ(dst->Blt(&d, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx),
              c.dest.left < c.dest.right && c.dest.left >= 0 && c.dest.right <= 10 &&
                      c.dest.bottom <= 6
                  ? DD_OK
                  : DDERR_INVALIDRECT);
    // The fill is repeated to learn its result. A successful one is undone with a zero fill so the
    // final comparison with before still holds.
    if (dst->Blt(&d, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx) == DD_OK) {
      // That one was a valid fill: put the surface back.
      DDBLTFX zero{};
      zero.dwSize = sizeof(zero);
      dst->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &zero);
    }
  }
  struct FastCase {
    DWORD x, y;
    RECT source;
  } fast_cases[] = {{7, 0, {0, 0, 4, 4}},  {0, 3, {0, 0, 4, 4}},  {0, 0, {0, 0, 9, 1}},
                    {0xFFFFFFFFu, 0, {0, 0, 2, 2}}, {0, 0x80000000u, {0, 0, 2, 2}},
                    {0, 0, {5, 0, 5, 2}}};
  for (const FastCase& c : fast_cases) {
    RECT s = c.source;
    EXPECT_EQ(dst->BltFast(c.x, c.y, src, &s, DDBLTFAST_WAIT), DDERR_INVALIDRECT);
  }
  // After all refusals, dst must still be exactly as it started.
  EXPECT_EQ(ReadAll(dst), before);
  src->Release();
  dst->Release();
}

TEST_F(Surfaces, OverlappingCopyWithinOneSurfaceReadsTheOriginalPixels) {
  const PixelFormat f = PixelFormat::kR5G6B5;
  IDirectDrawSurface7* s = MakeSurface(dd, f, 12, 10);
  FillPattern(s, f, 12, 10);
  RECT part = {0, 0, 8, 6};
  // The 8 x 6 block from (0, 0) to (2, 3) overlaps its own rows 3..5 and columns 2..7. A copy that
  // wrote before reading would copy pixels it had already overwritten.
  ASSERT_EQ(s->BltFast(2, 3, s, &part, DDBLTFAST_WAIT), DD_OK);
  std::vector<uint32_t> px = ReadAll(s);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px[(3 + y) * 12 + 2 + x], Pattern(f, x, y));
  s->Release();
}

// A lock and a DC on the same surface shut each other out. Either one also blocks blits that use
// the surface as source or target.
TEST_F(Surfaces, LocksAndDcsExcludeEachOther) {
  IDirectDrawSurface7* s = MakeSurface(dd, PixelFormat::kX8R8G8B8, 4, 4);
  IDirectDrawSurface7* other = MakeSurface(dd, PixelFormat::kX8R8G8B8, 4, 4);
  DDSURFACEDESC2 desc = EmptyDesc();
  HDC dc = nullptr;
  EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
  ASSERT_EQ(s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(s->GetDC(&dc), DDERR_SURFACEBUSY);
  EXPECT_EQ(s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
  EXPECT_EQ(other->BltFast(0, 0, s, nullptr, DDBLTFAST_WAIT), DDERR_SURFACEBUSY);
  ASSERT_EQ(s->Unlock(nullptr), DD_OK);

  ASSERT_EQ(s->GetDC(&dc), DD_OK);
  ASSERT_NE(dc, nullptr);
  HDC second = nullptr;
  EXPECT_EQ(s->GetDC(&second), DDERR_DCALREADYCREATED);
  EXPECT_EQ(s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
  EXPECT_EQ(s->BltFast(0, 0, other, nullptr, DDBLTFAST_WAIT), DDERR_SURFACEBUSY);
  EXPECT_EQ(s->ReleaseDC(dc), DD_OK);
  // A DC can be released only once. The second release finds none.
  EXPECT_EQ(s->ReleaseDC(dc), DDERR_NODC);
  EXPECT_EQ(s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  s->Unlock(nullptr);

  // A description of the wrong size is refused rather than overrun.
  DDSURFACEDESC2 small = EmptyDesc();
  small.dwSize = 124;
  // The check runs only where the real structure is not 124 bytes. Otherwise 124 would be the
  // valid size.
  if (sizeof(DDSURFACEDESC2) != 124) {
    EXPECT_EQ(s->Lock(nullptr, &small, DDLOCK_WAIT, nullptr), DDERR_INVALIDPARAMS);
  }
  s->Release();
  other->Release();
}

TEST_F(Surfaces, ColourKeysAndTheirAbsence) {
  IDirectDrawSurface7* s = MakeSurface(dd, PixelFormat::kR5G6B5, 4, 4);
  IDirectDrawSurface7* d = MakeSurface(dd, PixelFormat::kR5G6B5, 4, 4);
  DDCOLORKEY key{};
  // Without a key, both reading it and a keyed copy are refused, rather than copying with no key.
  EXPECT_EQ(s->GetColorKey(DDCKEY_SRCBLT, &key), DDERR_NOCOLORKEY);
  EXPECT_EQ(d->BltFast(0, 0, s, nullptr, DDBLTFAST_SRCCOLORKEY), DDERR_NOCOLORKEY);
  DDCOLORKEY set = {0xF800, 0xF800};
  ASSERT_EQ(s->SetColorKey(DDCKEY_SRCBLT, &set), DD_OK);
  ASSERT_EQ(s->GetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  EXPECT_EQ(key.dwColorSpaceLowValue, 0xF800u);
  EXPECT_EQ(key.dwColorSpaceHighValue, 0xF800u);
  DDSURFACEDESC2 desc = EmptyDesc();
  ASSERT_EQ(s->GetSurfaceDesc(&desc), DD_OK);
  // The key shows in the surface description as the DDSD_CKSRCBLT flag.
  EXPECT_TRUE(desc.dwFlags & DDSD_CKSRCBLT);
  // A key's bits above the pixel's own are not compared: 0x1F800 keys 0xF800 at 16 bits.
  WriteAt(s, 0, 0, 0xF800);
  WriteAt(s, 1, 0, 0x07E0);
  WriteAt(d, 0, 0, 0x001F);
  DDCOLORKEY wide = {0x1F800, 0x1F800};
  ASSERT_EQ(s->SetColorKey(DDCKEY_SRCBLT, &wide), DD_OK);
  ASSERT_EQ(d->BltFast(0, 0, s, nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
  // Pixel (0, 0) was 0xF800 and matched the masked key, so the destination kept 0x001F.
  EXPECT_EQ(ReadAt(d, 0, 0), 0x001Fu);
  EXPECT_EQ(ReadAt(d, 1, 0), 0x07E0u);
  // A null key removes the key, and reading it is refused again.
  ASSERT_EQ(s->SetColorKey(DDCKEY_SRCBLT, nullptr), DD_OK);
  EXPECT_EQ(s->GetColorKey(DDCKEY_SRCBLT, &key), DDERR_NOCOLORKEY);
  s->Release();
  d->Release();
}

TEST_F(Surfaces, OverlaysAreRefusedAndTheCapsClaimNone) {
  DDSURFACEDESC2 desc = EmptyDesc();
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
  desc.dwWidth = 64;
  desc.dwHeight = 64;
  DescFromPixelFormat(PixelFormat::kR5G6B5, &desc.ddpfPixelFormat);
  IDirectDrawSurface7* s = nullptr;
  // The refused creation leaves the out pointer null.
  EXPECT_EQ(dd->CreateSurface(&desc, &s, nullptr), DDERR_NOOVERLAYHW);
  EXPECT_EQ(s, nullptr);
  DDCAPS hw{}, hel{};
  hw.dwSize = hel.dwSize = sizeof(DDCAPS);
  ASSERT_EQ(dd->GetCaps(&hw, &hel), DD_OK);
  EXPECT_EQ(hw.dwCaps & (DDCAPS_OVERLAY | DDCAPS_OVERLAYSTRETCH), 0u);
  EXPECT_EQ(hel.dwCaps & DDCAPS_OVERLAY, 0u);
  EXPECT_EQ(hw.ddsCaps.dwCaps2 & DDSCAPS2_CUBEMAP, 0u);
  // Stretching is claimed, since stretched Blt works as the stretch test shows.
  EXPECT_NE(hw.dwCaps & DDCAPS_BLTSTRETCH, 0u);
}

TEST_F(Surfaces, CreationRefusesBadDescriptionsAndInjectedFailures) {
  IDirectDrawSurface7* s = nullptr;
  DDSURFACEDESC2 desc = EmptyDesc();
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  desc.dwWidth = 16;
  desc.dwHeight = 16;
  HostFailNextCalls("CreateSurface", 1, DDERR_OUTOFMEMORY);
  // The fault covers one call only, so the identical second call succeeds.
  EXPECT_EQ(dd->CreateSurface(&desc, &s, nullptr), DDERR_OUTOFMEMORY);
  EXPECT_EQ(dd->CreateSurface(&desc, &s, nullptr), DD_OK);
  s->Release();
  DDSURFACEDESC2 bad = desc;
  bad.dwWidth = 0;
  EXPECT_EQ(dd->CreateSurface(&bad, &s, nullptr), DDERR_INVALIDPARAMS);
  bad = desc;
  // 1 << 20 is 1048576 pixels. That is refused as too wide, which is a different error from the
  // zero width.
  bad.dwWidth = 1u << 20;
  EXPECT_EQ(dd->CreateSurface(&bad, &s, nullptr), DDERR_TOOBIGWIDTH);
  bad = desc;
  bad.dwFlags |= DDSD_PIXELFORMAT;
  bad.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  bad.ddpfPixelFormat.dwFlags = DDPF_RGB;
  bad.ddpfPixelFormat.dwRGBBitCount = 16;
  // 16 bits with red mask 0xF000 matches neither 16-bit layout.
  bad.ddpfPixelFormat.dwRBitMask = 0xF000;  // no such format
  EXPECT_EQ(dd->CreateSurface(&bad, &s, nullptr), DDERR_INVALIDPIXELFORMAT);
  // MakeSurface does not use up the injected Lock failure, so the first explicit Lock gets it and
  // the second succeeds.
  HostFailNextCalls("Lock", 1, DDERR_SURFACEBUSY);
  s = MakeSurface(dd, PixelFormat::kX8R8G8B8, 2, 2);
  DDSURFACEDESC2 lock = EmptyDesc();
  EXPECT_EQ(s->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
  EXPECT_EQ(s->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
  s->Unlock(nullptr);
  s->Release();
}

TEST_F(Surfaces, LostSurfacesRefuseDrawingUntilRestoredZeroed) {
  IDirectDrawSurface7* a = MakeSurface(dd, PixelFormat::kX8R8G8B8, 4, 4);
  IDirectDrawSurface7* b = MakeSurface(dd, PixelFormat::kX8R8G8B8, 4, 4);
  FillPattern(a, PixelFormat::kX8R8G8B8, 4, 4);
  // The list gives the results of successive TestCooperativeLevel calls. Once it runs out, the
  // calls keep returning DD_OK, as the fifth call shows.
  LoseAllSurfaces({DDERR_NOEXCLUSIVEMODE, DDERR_NOEXCLUSIVEMODE, DDERR_NOEXCLUSIVEMODE, DD_OK});
  DDSURFACEDESC2 desc = EmptyDesc();
  HDC dc = nullptr;
  DDBLTFX fx{};
  fx.dwSize = sizeof(fx);
  EXPECT_EQ(a->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(a->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
  EXPECT_EQ(a->GetDC(&dc), DDERR_SURFACELOST);
  EXPECT_EQ(a->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_SURFACELOST);
  EXPECT_EQ(b->BltFast(0, 0, a, nullptr, 0), DDERR_SURFACELOST);
  EXPECT_EQ(dd->TestCooperativeLevel(), DDERR_NOEXCLUSIVEMODE);
  EXPECT_EQ(dd->TestCooperativeLevel(), DDERR_NOEXCLUSIVEMODE);
  EXPECT_EQ(dd->TestCooperativeLevel(), DDERR_NOEXCLUSIVEMODE);
  EXPECT_EQ(dd->TestCooperativeLevel(), DD_OK);
  EXPECT_EQ(dd->TestCooperativeLevel(), DD_OK);
  EXPECT_EQ(dd->RestoreAllSurfaces(), DD_OK);
  EXPECT_EQ(a->IsLost(), DD_OK);
  // Restoring does not bring back the old pattern: the pixels come back zeroed.
  EXPECT_EQ(ReadAll(a), std::vector<uint32_t>(16, 0));
  EXPECT_EQ(b->BltFast(0, 0, a, nullptr, 0), DD_OK);

  LoseAllSurfaces({DDERR_WRONGMODE});
  EXPECT_EQ(dd->TestCooperativeLevel(), DDERR_WRONGMODE);
  // Restore acts on one surface only, so b stays lost until its own Restore.
  EXPECT_EQ(a->Restore(), DD_OK);
  EXPECT_EQ(b->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(b->Restore(), DD_OK);

  // The window backend's path: lost with full screen, back when it returns.
  SetExclusiveModeLost(true);
  EXPECT_EQ(a->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(dd->TestCooperativeLevel(), DDERR_NOEXCLUSIVEMODE);
  // While exclusive mode stays lost, restoring fails with the same error TestCooperativeLevel
  // reports.
  EXPECT_EQ(dd->RestoreAllSurfaces(), DDERR_NOEXCLUSIVEMODE);
  SetExclusiveModeLost(false);
  EXPECT_EQ(dd->TestCooperativeLevel(), DD_OK);
  EXPECT_EQ(dd->RestoreAllSurfaces(), DD_OK);
  EXPECT_EQ(a->IsLost(), DD_OK);
  a->Release();
  b->Release();
}

// Copies each mode into the vector passed as context. DDENUMRET_OK keeps the enumeration going.
HRESULT WINAPI CountMode(LPDDSURFACEDESC2 mode, LPVOID context) {
  auto* modes = static_cast<std::vector<DDSURFACEDESC2>*>(context);
  modes->push_back(*mode);
  return DDENUMRET_OK;
}

TEST_F(Surfaces, DisplayModesFilterByDepth) {
  for (DWORD bits : {16u, 24u, 32u}) {
    DDSURFACEDESC2 filter = EmptyDesc();
    filter.dwFlags = DDSD_PIXELFORMAT;
    filter.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    filter.ddpfPixelFormat.dwFlags = DDPF_RGB;
    filter.ddpfPixelFormat.dwRGBBitCount = bits;
    std::vector<DDSURFACEDESC2> modes;
    ASSERT_EQ(dd->EnumDisplayModes(0, &filter, &modes, CountMode), DD_OK);
    // No 24-bit modes exist, so that filter must give an empty list.
    if (bits == 24) {
      EXPECT_TRUE(modes.empty());
      continue;
    }
    ASSERT_FALSE(modes.empty());
    bool has_smallest = false, has_largest = false;
    for (const DDSURFACEDESC2& m : modes) {
      EXPECT_EQ(m.ddpfPixelFormat.dwRGBBitCount, bits);
      // The 16- and 32-bit lists must both reach from 640 x 480 up to 1600 x 1200, and every entry
      // must have the depth asked for.
      has_smallest |= m.dwWidth == 640 && m.dwHeight == 480;
      has_largest |= m.dwWidth == 1600 && m.dwHeight == 1200;
    }
    EXPECT_TRUE(has_smallest && has_largest);
  }
}

}  // namespace

namespace {

// Depth surfaces of 16, 24 and 32 bits report that depth and the z-buffer cap. They refuse a DC
// and colour copies, and an 8-bit depth is refused at creation.
TEST(DepthSurfaces, ReportTheirDepthAndRefuseColourDrawing) {
  IDirectDraw7* dd = MakeDirectDraw();
  for (int bits : {16, 24, 32}) {
    SCOPED_TRACE(bits);
    IDirectDrawSurface7* z = nullptr;
    ASSERT_EQ(CreateDepthSurface(dd, bits, 8, 4, &z), DD_OK);
    EXPECT_EQ(SurfaceDepthBits(z), bits);
    EXPECT_TRUE(SurfaceCaps(z) & DDSCAPS_ZBUFFER);
    DDSURFACEDESC2 desc = EmptyDesc();
    ASSERT_EQ(z->GetSurfaceDesc(&desc), DD_OK);
    EXPECT_EQ(desc.ddpfPixelFormat.dwFlags, DDPF_ZBUFFER);
    EXPECT_EQ(desc.ddpfPixelFormat.dwZBufferBitDepth, static_cast<DWORD>(bits));
    EXPECT_EQ(SurfacePixels(z)->width, 8);
    HDC dc = nullptr;
    // A depth surface can't give a DC for drawing.
    EXPECT_EQ(z->GetDC(&dc), DDERR_CANTCREATEDC);
    IDirectDrawSurface7* colour =
        MakeSurface(dd, bits == 16 ? PixelFormat::kR5G6B5 : PixelFormat::kX8R8G8B8, 8, 4);
    // A colour surface can't be copied into a depth surface, even at a matching pixel size.
    EXPECT_EQ(z->BltFast(0, 0, colour, nullptr, 0), DDERR_INVALIDPIXELFORMAT);
    colour->Release();
    z->Release();
  }
  IDirectDrawSurface7* z = nullptr;
  EXPECT_EQ(CreateDepthSurface(dd, 8, 8, 4, &z), DDERR_INVALIDPIXELFORMAT);
  dd->Release();
}

}  // namespace
