// Windows and the message loop, headless.
#include "user/window.h"

#include <gtest/gtest.h>
#include <host/gdi.h>
#include <host/win32.h>

#include <vector>

#include "core/clock.h"
#include "core/video.h"
#include "ddraw/surface_access.h"
#include "input/input.h"

namespace {

// Every message RecordingProc has received, in order; SetUp empties it and clears g_created for
// each test.
std::vector<UINT> g_seen;
bool g_created = false;

// Answers WM_CREATE with 0 so that creation goes on, and passes everything else to DefWindowProcA
// so that default handling, such as validating on WM_PAINT, still happens.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  g_seen.push_back(message);
  if (message == WM_CREATE) {
    g_created = true;
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

class WindowTest : public ::testing::Test {
 protected:
  // Windows and input are reset before each test, so no window, queued message or pointer state
  // carries over from the last test. The class styles set here are what the class-long test reads
  // back.
  void SetUp() override {
    HostWindowsReset();
    HostInputReset();
    g_seen.clear();
    g_created = false;
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "TestWindow";
    ASSERT_NE(RegisterClassExA(&wc), 0);
  }
  void TearDown() override { HostWindowsReset(); }

  // With no size given the window is 0 by 0, a top-level popup at the origin.
  HWND Make(int w = 0, int h = 0) {
    return CreateWindowExA(WS_EX_TOPMOST, "TestWindow", "title", WS_POPUP, 0, 0, w, h, nullptr,
                           nullptr, nullptr, nullptr);
  }
};

TEST_F(WindowTest, CreateSendsWmCreateBeforeReturning) {
  HWND w = Make();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(g_created);
  ASSERT_FALSE(g_seen.empty());
  // WM_CREATE is the very first message the procedure sees, delivered during CreateWindowExA.
  EXPECT_EQ(g_seen[0], static_cast<UINT>(WM_CREATE));
  // The handle is a small integer that fits the 32-bit fields the engine keeps it in.
  EXPECT_LT(HandleValue(w), 0x80000000u);
  EXPECT_EQ(FindWindowA("testwindow", nullptr), w);  // class names ignore case
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                            nullptr),
            nullptr);
}

// Posted messages come out in the order posted, and the quit only after them: GetMessageA returns
// TRUE for the user message, then FALSE for WM_QUIT, with the code from PostQuitMessage in wParam.
TEST_F(WindowTest, QuitEndsTheLoopWithItsCode) {
  HWND w = Make();
  PostMessageA(w, WM_USER + 1, 7, 8);
  PostQuitMessage(3);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));  // peeking leaves it there
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.wParam, 7u);
  DispatchMessageA(&msg);
  EXPECT_EQ(g_seen.back(), static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  // Headless, nothing can ever arrive on an empty queue: an error rather than a hang.
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), -1);
}

TEST_F(WindowTest, MouseMovesCoalesceAndTheQueueIsBounded) {
  HWND w = Make(100, 100);
  ShowWindow(w, SW_SHOW);
  UpdateWindow(w);
  MSG msg;
  // Empties out what showing and updating queued, so that the size checked below counts only the
  // pointer moves.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }

  HostInputPointer(10, 10);
  HostInputPointer(20, 30);
  HostInputPointer(40, 50);
  // The three moves leave one WM_MOUSEMOVE: each new point replaces the pending one instead of
  // adding a message.
  EXPECT_EQ(HostQueueSize(), 1u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_MOUSEMOVE));
  EXPECT_EQ(LOWORD(msg.lParam), 40);  // the latest point
  EXPECT_EQ(HIWORD(msg.lParam), 50);

  for (size_t i = 0; i < kHostQueueLimit; ++i) ASSERT_TRUE(PostMessageA(w, WM_USER, i, 0));
  // One post past kHostQueueLimit is refused and the queue keeps its size.
  EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
  EXPECT_EQ(HostQueueSize(), kHostQueueLimit);
  PostQuitMessage(0);  // never lost to a full queue
  size_t taken = 0;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) ++taken;
  EXPECT_EQ(taken, kHostQueueLimit);
}

// Two invalidations before a paint still give a single queued WM_PAINT. After an invalidation,
// UpdateWindow sends WM_PAINT straight to the procedure rather than through the queue, and nothing
// is left pending afterwards.
TEST_F(WindowTest, InvalidateAndUpdateSendPaintOnce) {
  HWND w = Make(64, 32);
  ShowWindow(w, SW_SHOW);
  UpdateWindow(w);  // the DefWindowProc paint validates
  g_seen.clear();
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }  // the focus messages
  InvalidateRect(w, nullptr, FALSE);
  InvalidateRect(w, nullptr, FALSE);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
  InvalidateRect(w, nullptr, FALSE);
  UpdateWindow(w);
  // The paint taken with PeekMessageA was never dispatched, so the one WM_PAINT seen here came
  // from UpdateWindow.
  EXPECT_EQ(g_seen, std::vector<UINT>{WM_PAINT});
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

// A window of size 0 has a surface of width 0. A move to 320 by 240 gives the surface that size in
// the display format, with each row at least 320 pixels of bytes wide, and WM_SIZE is the last
// message seen. The desktop has no surface, and a destroyed window's lookup gives null.
TEST_F(WindowTest, ClientSurfaceFollowsTheSizeInTheDisplayFormat) {
  HWND w = Make();
  PixelBuffer* surface = HostWindowSurface(w);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->width, 0);
  MoveWindow(w, 10, 20, 320, 240, TRUE);
  // Looked up again after the resize rather than reusing the pointer obtained before it.
  surface = HostWindowSurface(w);
  EXPECT_EQ(surface->width, 320);
  EXPECT_EQ(surface->height, 240);
  EXPECT_EQ(surface->format, HostDisplayFormat());
  EXPECT_GE(surface->pitch, 320 * BytesPerPixel(surface->format));
  EXPECT_EQ(g_seen.back(), static_cast<UINT>(WM_SIZE));
  EXPECT_EQ(HostWindowSurface(GetDesktopWindow()), nullptr);
  DestroyWindow(w);
  EXPECT_EQ(HostWindowSurface(w), nullptr);
}

// A DC from GetDC writes into the window's own surface and ReleaseDC returns 1. A BeginPaint with
// nothing invalidated covers the whole 8 by 4 client, and EndPaint adds a frame only if the paint
// drew something.
TEST_F(WindowTest, WindowDcsDrawOnTheClientSurface) {
  HWND w = Make(8, 4);
  HDC dc = GetDC(w);
  ASSERT_NE(dc, nullptr);
  EXPECT_NE(SetPixel(dc, 2, 1, RGB(255, 0, 0)), CLR_INVALID);
  EXPECT_EQ(ReleaseDC(w, dc), 1);
  const PixelBuffer* surface = HostWindowSurface(w);
  int bpp = BytesPerPixel(surface->format);
  int ink = 0;
  // ORs every byte of pixel (2, 1) together, so the check holds whatever the layout of the display
  // format.
  for (int b = 0; b < bpp; ++b) ink |= surface->Row(1)[2 * bpp + b];
  EXPECT_NE(ink, 0);  // the pixel landed in the window's own surface
  PAINTSTRUCT paint;
  ASSERT_NE(BeginPaint(w, &paint), nullptr);
  EXPECT_EQ(paint.rcPaint.right, 8);
  EXPECT_EQ(paint.rcPaint.bottom, 4);
  EXPECT_EQ(GetPixel(paint.hdc, 2, 1), RGB(255, 0, 0));
  uint64_t frames = HostFrameCount();
  EndPaint(w, &paint);
  EXPECT_EQ(HostFrameCount(), frames);  // a paint that draws nothing shows nothing
  ASSERT_NE(BeginPaint(w, &paint), nullptr);
  SetPixel(paint.hdc, 3, 1, RGB(0, 255, 0));
  EndPaint(w, &paint);
  EXPECT_EQ(HostFrameCount(), frames + 1);  // what was painted is shown
  EXPECT_EQ(GetDC(GetDesktopWindow()), nullptr);
}

// The parts marked due join into one rectangle, clipped to the client, which the next
// BeginPaint hands out; with nothing due (or only empty parts) a paint covers the whole client.
// What a paint draws in its part shows as a frame.
TEST_F(WindowTest, InvalidatedPartsJoinIntoThePaintRectangle) {
  // The client is 8 by 4, so a whole-client paint is {0, 0, 8, 4}. For example, {2,1,5,3} and
  // {4,0,6,2} join into {2,0,6,3}; {-3,-2,20,2} is clipped to {0,0,8,2}; an empty part such as
  // {1,1,1,3}, or a null entry in either order, gives the whole client.
  HWND w = Make(8, 4);
  struct Case {
    std::vector<RECT> parts;  // an entry of left > right stands for null: the whole client
    RECT expected;
  } cases[] = {
      {{{2, 1, 5, 3}}, {2, 1, 5, 3}},
      {{{2, 1, 5, 3}, {4, 0, 6, 2}}, {2, 0, 6, 3}},
      {{{-3, -2, 20, 2}}, {0, 0, 8, 2}},
      {{{1, 1, 1, 3}}, {0, 0, 8, 4}},
      {{{2, 1, 5, 3}, {1, 0, 0, 0}}, {0, 0, 8, 4}},
      {{{1, 0, 0, 0}, {2, 1, 5, 3}}, {0, 0, 8, 4}},
  };
  PAINTSTRUCT paint;
  for (const Case& c : cases) {
    ASSERT_NE(BeginPaint(w, &paint), nullptr);  // nothing due from here on
    EndPaint(w, &paint);
    for (const RECT& part : c.parts)
      InvalidateRect(w, part.left > part.right ? nullptr : &part, FALSE);
    ASSERT_NE(BeginPaint(w, &paint), nullptr);
    EXPECT_EQ(paint.rcPaint.left, c.expected.left);
    EXPECT_EQ(paint.rcPaint.top, c.expected.top);
    EXPECT_EQ(paint.rcPaint.right, c.expected.right);
    EXPECT_EQ(paint.rcPaint.bottom, c.expected.bottom);
    const uint64_t frames = HostFrameCount();
    // XOR with 0xFFFFFF makes the new colour differ from whatever was there, so the paint always
    // draws something and EndPaint must add exactly one frame.
    SetPixel(paint.hdc, c.expected.right - 1, c.expected.bottom - 1,
             GetPixel(paint.hdc, c.expected.right - 1, c.expected.bottom - 1) ^ 0xFFFFFF);
    EndPaint(w, &paint);
    EXPECT_EQ(HostFrameCount(), frames + 1);
  }
  DestroyWindow(w);
}

// The headless desktop is 1024 by 768 until HostSetDisplayMode replaces it with the mode; after
// restoring, the window at (100, 50) maps client (0, 0) to screen (100, 50) and screen (90, 60) to
// client (-10, 10).
TEST_F(WindowTest, ScreenCoordinatesAndTheEmulatedMode) {
  RECT desk;
  ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desk));
  EXPECT_EQ(desk.right, 1024);
  EXPECT_EQ(desk.bottom, 768);
  HostSetDisplayMode(640, 480);
  GetWindowRect(GetDesktopWindow(), &desk);
  EXPECT_EQ(desk.right, 640);
  EXPECT_EQ(desk.bottom, 480);
  HostRestoreDisplayMode();

  HWND w = Make();
  MoveWindow(w, 100, 50, 640, 480, TRUE);
  RECT client;
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 640);
  POINT p = {0, 0};
  ClientToScreen(w, &p);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 50);
  p = {90, 60};
  ScreenToClient(w, &p);
  EXPECT_EQ(p.x, -10);  // left of the window: negative
  EXPECT_EQ(p.y, 10);
  RECT adjusted = {1, 2, 3, 4};
  // A WS_POPUP window without a menu gets no frame added, so the rectangle comes back as given and
  // its right edge stays 3.
  AdjustWindowRectEx(&adjusted, WS_POPUP, FALSE, WS_EX_TOPMOST);
  EXPECT_EQ(adjusted.right, 3);
}

// Creating a 16-bit full-screen display at 800 by 600 makes the desktop that size. Once the back
// buffer, primary and DirectDraw object are released, the desktop returns to its headless size.
TEST_F(WindowTest, AFullScreenDisplayEmulatesItsMode) {
  HWND w = Make();
  DisplayConfig config;
  config.window = w;
  config.fullscreen = true;
  config.width = 800;
  config.height = 600;
  config.bits = 16;
  IDirectDraw7* dd = nullptr;
  IDirectDrawSurface7 *primary = nullptr, *back = nullptr;
  ASSERT_EQ(CreateDisplay(config, &dd, &primary, &back), DD_OK);
  RECT desk;
  GetWindowRect(GetDesktopWindow(), &desk);
  EXPECT_EQ(desk.right, 800);
  EXPECT_EQ(desk.bottom, 600);
  back->Release();
  primary->Release();
  dd->Release();
  GetWindowRect(GetDesktopWindow(), &desk);
  EXPECT_EQ(desk.right, 1024);  // the headless desktop again
}

// The parent sits at the origin, so the child's screen rectangle starts at its parent-relative (2,
// 3). A 2 by 2 frame presented to the child lands in the parent's surface at columns 2 to 3 and
// rows 3 to 4, and counts as one frame.
TEST_F(WindowTest, ChildWindowsComposeIntoTheirParent) {
  HWND parent = Make(8, 8);
  ShowWindow(parent, SW_SHOW);
  HWND child = CreateWindowExA(0, "TestWindow", "", WS_CHILD | WS_VISIBLE, 2, 3, 2, 2, parent,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.top, 3);
  PixelBuffer frame;
  AllocatePixels(&frame, HostDisplayFormat(), 2, 2);
  // The inner bound counts bytes, not pixels, so every byte of both rows becomes 0xAB whatever the
  // format.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2 * BytesPerPixel(frame.format); ++x) frame.Row(y)[x] = 0xAB;
  uint64_t before = HostFrameCount();
  HostVideoPresent(child, frame);
  EXPECT_EQ(HostFrameCount(), before + 1);
  const PixelBuffer* top = HostWindowSurface(parent);
  int bpp = BytesPerPixel(top->format);
  EXPECT_EQ(top->Row(3)[2 * bpp], 0xAB);
  // The pixel above the child's corner, and the one to its left, stay 0, so nothing was drawn
  // outside the child.
  EXPECT_EQ(top->Row(2)[2 * bpp], 0);
  EXPECT_EQ(top->Row(3)[1 * bpp], 0);
  DestroyWindow(parent);
  EXPECT_FALSE(IsWindow(child));  // children go with their parent
}

// SetClassLongA returns the value it replaced. The cursor counter starts at 0 here, so hiding once
// gives -1 and showing again gives 0.
TEST_F(WindowTest, ClassLongsReadBackAndCursorCount) {
  HWND w = Make();
  EXPECT_EQ(GetClassLongA(w, GCL_STYLE), static_cast<DWORD>(CS_HREDRAW | CS_VREDRAW));
  DWORD old = SetClassLongA(w, GCL_STYLE, GetClassLongA(w, GCL_STYLE) & ~(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(old, static_cast<DWORD>(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(GetClassLongA(w, GCL_STYLE), 0u);
  SetClassLongA(w, GCL_HBRBACKGROUND, 0x55);
  EXPECT_EQ(GetClassLongA(w, GCL_HBRBACKGROUND), 0x55u);
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

}  // namespace
