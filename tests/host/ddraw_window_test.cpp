// The display in a window (headless backend): the primary scaled into the window's client
// surface at each present, and GDI through the window's own DC.
#include <gtest/gtest.h>
#include <host/ddraw.h>
#include <host/gdi.h>
#include <host/win32.h>

#include "core/video.h"
#include "ddraw/surface_access.h"
#include "host/ddraw_test_util.h"
#include "user/window.h"

namespace {

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

HWND MakeWindow(int width, int height) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "DisplayTestWindow";
    EXPECT_NE(RegisterClassExA(&wc), 0);
    registered = true;
  }
  HWND w = CreateWindowExA(0, "DisplayTestWindow", "display", WS_POPUP, 0, 0, width, height,
                           nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(w, nullptr);
  ShowWindow(w, SW_SHOW);
  return w;
}

uint32_t ClientPixel(HWND w, int x, int y) {
  PixelBuffer* p = HostWindowSurface(w);
  return PixelToArgb(p->format, LoadPixel(p->At(x, y), BytesPerPixel(p->format))) & 0xFFFFFF;
}

TEST(WindowDisplay, ThePresentScalesThePrimaryIntoTheClientArea) {
  HWND w = MakeWindow(80, 60);
  PixelBuffer* client = HostWindowSurface(w);
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->width, 80);
  DisplayConfig config;
  config.window = w;
  config.width = 40;
  config.height = 30;
  IDirectDraw7* dd = nullptr;
  IDirectDrawSurface7 *primary = nullptr, *back = nullptr;
  ASSERT_EQ(CreateDisplay(config, &dd, &primary, &back), DD_OK);
  // Left half of the back buffer red, right half blue.
  DDBLTFX fx{};
  fx.dwSize = sizeof(fx);
  RECT left = {0, 0, 20, 30}, right = {20, 0, 40, 30};
  fx.dwFillColor = ColorrefToPixel(SurfacePixels(back)->format, RGB(255, 0, 0));
  ASSERT_EQ(back->Blt(&left, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  fx.dwFillColor = ColorrefToPixel(SurfacePixels(back)->format, RGB(0, 0, 255));
  ASSERT_EQ(back->Blt(&right, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  ASSERT_EQ(PresentDisplay(dd, back), DD_OK);
  client = HostWindowSurface(w);
  EXPECT_EQ(ClientPixel(w, 0, 0), 0xFF0000u);
  EXPECT_EQ(ClientPixel(w, 39, 59), 0xFF0000u);
  EXPECT_EQ(ClientPixel(w, 40, 0), 0x0000FFu);
  EXPECT_EQ(ClientPixel(w, 79, 59), 0x0000FFu);
  back->Release();
  primary->Release();
  dd->Release();
  DestroyWindow(w);
}

// The present leaves the back buffer's pixels in the primary and in the window's client
// surface: both copied in one pass where the client is the back buffer's size, and the client
// scaled where it is a pixel wider or taller. Rows of 13 pixels end in a part shorter than the
// copy's step. The bytes between rows are the surfaces' own.
TEST(WindowDisplay, ThePresentLeavesTheFrameInThePrimaryAndTheClient) {
  struct Case {
    int back_w, back_h, window_w, window_h;
  } cases[] = {{40, 30, 40, 30}, {40, 30, 41, 30}, {40, 30, 40, 31}, {13, 5, 13, 5}};
  uint32_t seed = 5;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message()
                 << k.back_w << "x" << k.back_h << " into " << k.window_w << "x" << k.window_h);
    HWND w = MakeWindow(k.window_w, k.window_h);
    DisplayConfig config;
    config.window = w;
    config.width = k.back_w;
    config.height = k.back_h;
    IDirectDraw7* dd = nullptr;
    IDirectDrawSurface7 *primary = nullptr, *back = nullptr;
    ASSERT_EQ(CreateDisplay(config, &dd, &primary, &back), DD_OK);
    PixelBuffer* from = SurfacePixels(back);
    for (uint8_t& b : from->storage)
      b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    const PixelBuffer before_primary = *SurfacePixels(primary);
    const PixelBuffer before_client = *HostWindowSurface(w);
    ASSERT_EQ(PresentDisplay(dd, back), DD_OK);
    // What each must hold: the back buffer's rows, converted (and scaled) as ConvertPixels does,
    // and between the rows what was there before.
    auto expect = [&](const PixelBuffer& got, const PixelBuffer& before) {
      PixelBuffer want = before;
      ConvertPixels(*from, &want);
      EXPECT_EQ(got.storage, want.storage);
    };
    expect(*SurfacePixels(primary), before_primary);
    expect(*HostWindowSurface(w), before_client);
    back->Release();
    primary->Release();
    dd->Release();
    DestroyWindow(w);
  }
}

TEST(WindowDisplay, WindowDcsDrawOnTheClientSurface) {
  HWND w = MakeWindow(64, 32);
  HDC dc = GetDC(w);
  ASSERT_NE(dc, nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
  RECT r = {10, 5, 20, 15};
  EXPECT_TRUE(FillRect(dc, &r, brush));
  DeleteObject(brush);
  // An off-screen picture copied in, as a progress window draws.
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
  HGDIOBJ old = SelectObject(memory, bitmap);
  SetPixel(memory, 1, 1, RGB(255, 255, 255));
  EXPECT_TRUE(BitBlt(dc, 30, 10, 4, 4, memory, 0, 0, SRCCOPY));
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  EXPECT_EQ(ReleaseDC(w, dc), 1);
  EXPECT_EQ(ClientPixel(w, 10, 5), 0x00FF00u);
  EXPECT_EQ(ClientPixel(w, 19, 14), 0x00FF00u);
  EXPECT_EQ(ClientPixel(w, 20, 15), 0u);
  EXPECT_EQ(ClientPixel(w, 31, 11), 0xFFFFFFu);
  DestroyWindow(w);
}

TEST(WindowDisplay, FullScreenEmulatesTheModeUntilReleased) {
  int desktop_w = 0, desktop_h = 0;
  HostScreenSize(&desktop_w, &desktop_h);
  DisplayConfig config;
  config.window = MakeWindow(800, 600);
  config.fullscreen = true;
  config.width = 800;
  config.height = 600;
  config.bits = 16;
  IDirectDraw7* dd = nullptr;
  IDirectDrawSurface7 *primary = nullptr, *back = nullptr;
  ASSERT_EQ(CreateDisplay(config, &dd, &primary, &back), DD_OK);
  EXPECT_EQ(SurfacePixels(primary)->format, PixelFormat::kR5G6B5);
  int w = 0, h = 0;
  HostScreenSize(&w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(PresentDisplay(dd, back), DD_OK);
  back->Release();
  primary->Release();
  dd->Release();
  HostScreenSize(&w, &h);
  EXPECT_EQ(w, desktop_w);
  EXPECT_EQ(h, desktop_h);
  DestroyWindow(config.window);
}

}  // namespace
