// The installer's progress window "FileCopyWait": the wait picture with two outlined lines of
// text and a bar, redrawn where it changed at each progress message; and the busy wait after the copy.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/app_state.h"
#include "game/install_list.h"
#include "game/installer.h"
#include "game/texts_sjis.h"

namespace {

const char kProgressClass[] = "FileCopyWait";

// The two outlined lines of text (from 368 and 400, 20 high, outlined by one pixel) touch rows
// 360 to 430: the first row of the second line's band (the title above it never changes), and
// the first row of the bar's frame.
const int kLineTop = 392;
const int kBarTop = 431;
const int kBarLeft = 16;

// The window's state: owned by its procedure between WM_CREATE and WM_DESTROY.
struct CopyProgressState {
  DibImage* picture;  // the wait picture, null when it cannot be read
  int done, total;    // from the last progress message
};
CopyProgressState g_progress = {};
// The picture CreateCopyProgressWindow read, until the new window's WM_CREATE takes it.
DibImage* g_handed_picture = nullptr;

// The off-screen bitmap the progress is drawn into, kept from one paint to the next (a new
// picture-sized bitmap for every file cost more than the copy itself); released with the
// window.
struct Canvas {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ previous;  // the DC's own bitmap, put back before the release
  SIZE size;
  const DibImage* picture;  // drawn on it whole when it was made
  // What the canvas shows beside the picture, so that a paint redraws only what changed: the
  // second line's text and the bar's right end (kBarLeft when it shows no bar yet).
  char line[128];
  LONG bar_right;
};
Canvas g_canvas = {};

void ReleaseCanvas() {
  if (g_canvas.dc) {
    SelectObject(g_canvas.dc, g_canvas.previous);
    DeleteObject(g_canvas.bitmap);
    DeleteDC(g_canvas.dc);
  }
  g_canvas = {};
}

// A canvas compatible with dc of the given size: the kept one when it fits (*fresh false),
// else a new one (*fresh true).
HDC CanvasFor(HDC dc, SIZE size, const DibImage* picture, bool* fresh) {
  *fresh = false;
  if (g_canvas.dc && g_canvas.size.cx == size.cx && g_canvas.size.cy == size.cy &&
      g_canvas.picture == picture)
    return g_canvas.dc;
  *fresh = true;
  ReleaseCanvas();
  HDC canvas = CreateCompatibleDC(dc);
  HBITMAP bitmap = canvas ? CreateCompatibleBitmap(dc, size.cx, size.cy) : nullptr;
  if (bitmap == nullptr) {
    if (canvas) DeleteDC(canvas);
    return nullptr;
  }
  g_canvas = {canvas, bitmap, SelectObject(canvas, bitmap), size, picture, {}, kBarLeft};
  return canvas;
}

// Rows first .. first + rows - 1 (from the top) of the picture's top-left part onto the canvas,
// one to one; a bottom-up picture counts its source rows from the bottom.
void DrawPictureRows(HDC canvas, const DibImage* picture, SIZE area, int first, int rows) {
  if (first >= area.cy) return;
  if (first + rows > area.cy) rows = area.cy - first;
  LONG height = picture->infoHeader->biHeight;
  int source_y = height > 0 ? static_cast<int>(height - first - rows) : first;
  StretchDIBits(canvas, 0, first, area.cx, rows, 0, source_y, area.cx, rows, picture->bits,
                reinterpret_cast<const BITMAPINFO*>(picture->infoHeader), DIB_RGB_COLORS, SRCCOPY);
}

// The wait picture's path on the source drive, loaded; null when missing.
DibImage* LoadWaitPicture() {
  char path[kListPathBytes];
  std::memcpy(path, InstallList.picture_path, sizeof path);
  OnSourceDrive(path);
  return LoadDibImage(path);
}

// The picture's size, at most 640 x 480 (0 x 0 without one): the window's size.
SIZE PictureArea(const DibImage* picture) {
  if (picture == nullptr || picture->infoHeader == nullptr) return SIZE{0, 0};
  LONG width = picture->infoHeader->biWidth;
  LONG height = std::labs(picture->infoHeader->biHeight);
  return SIZE{width < 640 ? width : 640, height < 480 ? height : 480};
}

// Moves the window to the middle of the desktop.
void CentreWindow(HWND window) {
  RECT desktop, own;
  GetWindowRect(GetDesktopWindow(), &desktop);
  GetWindowRect(window, &own);
  int width = own.right - own.left, height = own.bottom - own.top;
  MoveWindow(window, desktop.left + (desktop.right - desktop.left - width) / 2,
             desktop.top + (desktop.bottom - desktop.top - height) / 2, width, height, FALSE);
}

// The second line for the counts (total above 0).
void ProgressLine(char* line, size_t room, int done, int total) {
  int n = std::snprintf(line, room, "%s", done < total ? kCopyPleaseWait : kCopyFinished);
  std::snprintf(line + n, room - n, kCopyPercent, static_cast<int>(int64_t{done} * 100 / total));
}

// The bar's right end for the counts (total above 0).
LONG BarRight(int done, int total) {
  return static_cast<LONG>(kBarLeft + int64_t{done} * 608 / total);
}

// Marks what a paint of the new counts changes on a window whose canvas is kept: the second
// line's band when its text changes, and of the bar the newly grown part (its whole frame when it
// shrinks). The rest of the window shows the canvas as it stays.
void InvalidateChangedParts(HWND window, int done, int total) {
  if (total <= 0) return;  // nothing is drawn
  char line[128];
  ProgressLine(line, sizeof line, done, total);
  if (std::strcmp(line, g_canvas.line) != 0) {
    const RECT band = {0, kLineTop, 640, kBarTop};
    InvalidateRect(window, &band, FALSE);
  }
  const LONG bar_right = BarRight(done, total);
  if (bar_right < g_canvas.bar_right) {
    const RECT frame = {15, kBarTop, 624, 464};
    InvalidateRect(window, &frame, FALSE);
  } else if (bar_right > g_canvas.bar_right) {
    const RECT grown = {g_canvas.bar_right, 432, bar_right, 463};
    InvalidateRect(window, &grown, FALSE);
  }
}

HFONT CreateOutlineFont(int height) {
  const char* faces[] = {kGothicFace, kGothicFaceNarrow, "System"};
  for (const char* face : faces)
    if (HFONT font = CreateFontA(height, height / 2, 0, 0, FW_DONTCARE, 0, 0, 0, SHIFTJIS_CHARSET,
                                 0, 0, PROOF_QUALITY, FIXED_PITCH, face))
      return font;
  return nullptr;
}

}  // namespace

void DrawOutlinedText(HDC dc, int height, int x, int y, const char* text) {
  HFONT font = CreateOutlineFont(height);
  HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
  SetMapMode(dc, MM_TEXT);
  SetBkMode(dc, TRANSPARENT);
  static const int kOutline[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1},
                                     {1, 0},  {1, 1},   {0, 1},  {-1, 1}};
  int length = static_cast<int>(std::strlen(text));
  SetTextColor(dc, 0x500000);
  for (const auto& offset : kOutline) TextOutA(dc, x + offset[0], y + offset[1], text, length);
  SetTextColor(dc, 0xFFFFFF);
  TextOutA(dc, x, y, text, length);
  if (font) {
    SelectObject(dc, previous);
    DeleteObject(font);
  }
}

void DrawCopyProgress(HDC dc, DibImage* picture, int done, int total, const RECT* shown) {
  if (total <= 0) return;
  SIZE area = PictureArea(picture);
  if (area.cx <= 0 || area.cy <= 0) return;
  bool fresh = false;
  HDC canvas = CanvasFor(dc, area, picture, &fresh);
  if (canvas == nullptr) return;

  // The picture's top-left part, one to one, and the title, when the canvas is new. A kept
  // canvas holds them already; of the rest, only what differs from what it shows is drawn:
  // the second line over its band of the picture, and the bar's newly grown part (the whole
  // frame again when the bar shrinks).
  char line[128];
  ProgressLine(line, sizeof line, done, total);
  if (fresh) {
    DrawPictureRows(canvas, picture, area, 0, area.cy);
    DrawOutlinedText(canvas, 20, 16, 368, kCopyProgressTitle);
  }
  if (fresh || std::strcmp(line, g_canvas.line) != 0) {
    if (!fresh) DrawPictureRows(canvas, picture, area, kLineTop, kBarTop - kLineTop);
    DrawOutlinedText(canvas, 20, 16, 400, line);
    std::snprintf(g_canvas.line, sizeof g_canvas.line, "%s", line);
  }

  const LONG bar_right = BarRight(done, total);
  if (fresh || bar_right < g_canvas.bar_right) {
    RECT frame = {15, kBarTop, 624, 464};
    HBRUSH dark = CreateSolidBrush(0x800000);
    FillRect(canvas, &frame, dark);
    DeleteObject(dark);
    g_canvas.bar_right = kBarLeft;
  }
  if (bar_right > g_canvas.bar_right) {
    RECT grown = {g_canvas.bar_right, 432, bar_right, 463};
    HBRUSH bright = CreateSolidBrush(0xFF0000);
    FillRect(canvas, &grown, bright);
    DeleteObject(bright);
    g_canvas.bar_right = bar_right;
  }

  // A new canvas shows whole; else only the part the caller asks for (the part due to be painted).
  RECT part = {0, 0, area.cx, area.cy};
  if (shown && !fresh) {
    part.left = std::max(part.left, shown->left), part.top = std::max(part.top, shown->top);
    part.right = std::min(part.right, shown->right);
    part.bottom = std::min(part.bottom, shown->bottom);
  }
  if (part.right > part.left && part.bottom > part.top)
    BitBlt(dc, part.left, part.top, part.right - part.left, part.bottom - part.top, canvas,
           part.left, part.top, SRCCOPY);
}

LRESULT CALLBACK CopyProgressWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      // The picture CreateCopyProgressWindow read for the window's size comes with the window;
      // a window made any other way reads its own.
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      DibImage* handed = nullptr;
      if (create && g_handed_picture && create->lpCreateParams == g_handed_picture) {
        handed = g_handed_picture;
        g_handed_picture = nullptr;
      }
      g_progress = {handed ? handed : LoadWaitPicture(), 0, 0};
      return 0;
    }
    case WM_DESTROY:
      FreeDibImage(g_progress.picture);
      g_progress = {};
      ReleaseCanvas();
      return 0;
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) CentreWindow(window);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      if (g_progress.picture)
        DrawCopyProgress(dc, g_progress.picture, g_progress.done, g_progress.total,
                         &paint.rcPaint);
      EndPaint(window, &paint);
      return 0;
    }
    case kCopyProgressMessage:
      g_progress.total = static_cast<int>(wparam);
      g_progress.done = static_cast<int>(lparam);
      // Once the canvas shows the picture and the title, a count changes only the second line
      // and the bar, and of those only what differs from what the canvas shows.
      if (g_canvas.dc) {
        InvalidateChangedParts(window, g_progress.done, g_progress.total);
      } else {
        InvalidateRect(window, nullptr, FALSE);
      }
      UpdateWindow(window);
      return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND CreateCopyProgressWindow(HWND owner) {
  DibImage* picture = LoadWaitPicture();
  SIZE area = PictureArea(picture);
  g_handed_picture = picture;
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof wc;
    wc.style = CS_BYTEALIGNWINDOW | CS_PARENTDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = CopyProgressWindowProc;
    wc.hInstance = AppInstance;
    wc.lpszClassName = kProgressClass;
    registered = RegisterClassExA(&wc) != 0;
  }
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  HWND window = CreateWindowExA(
      WS_EX_TOPMOST, kProgressClass, kProgressClass, WS_POPUP,
      desktop.left + (desktop.right - desktop.left - area.cx) / 2,
      desktop.top + (desktop.bottom - desktop.top - area.cy) / 2, area.cx, area.cy, owner, nullptr,
      AppInstance, picture);
  // The window owns the picture once its WM_CREATE took it (and frees it with the window).
  if (g_handed_picture) FreeDibImage(g_handed_picture);
  g_handed_picture = nullptr;
  if (window) ShowWindow(window, SW_SHOW);
  return window;
}

namespace {
DWORD g_wait_start = 0;   // tick of SetWaitDeadline
DWORD g_wait_length = 0;  // ms
}  // namespace

void SetWaitDeadline(uint32_t ms) {
  g_wait_start = GetTickCount();
  g_wait_length = ms;
}

void WaitForDeadline() {
  // Elapsed time, not a tick to reach: the comparison holds across the tick's wrap.
  while (GetTickCount() - g_wait_start < g_wait_length) {
  }
}
