// A program written against the platform's calls as the game is: it refuses a second instance,
// opens its window, asks for a drive in the installer's dialog, shows a message box, then
// flashes its window while Space is held and counts the presses until Escape; it ends through
// the message loop with WM_QUIT. Frames are shown through the host's present call, which the
// DirectDraw layer makes in the real program.
#include <host/win32.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/clock.h"
#include "core/video.h"
#include "user/window.h"

namespace {

const char kClass[] = "KovaSample";
int g_presses = 0;

LRESULT CALLBACK SampleProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

INT_PTR CALLBACK DriveProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    SendDlgItemMessageA(dialog, 1000, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("C:\\ 100M"));
    SendDlgItemMessageA(dialog, 1000, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("D:\\ 200M"));
    SendDlgItemMessageA(dialog, 1000, LB_SELECTSTRING, static_cast<WPARAM>(-1),
                        reinterpret_cast<LPARAM>("c:"));
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == 1001)) {
    EndDialog(dialog, SendDlgItemMessageA(dialog, 1000, LB_GETCURSEL, 0, 0));
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
    EndDialog(dialog, -1);
    return TRUE;
  }
  return FALSE;
}

void Fill(PixelBuffer* surface, uint8_t value) {
  for (int y = 0; y < surface->height; ++y)
    std::memset(surface->Row(y), value,
                static_cast<size_t>(surface->width) * BytesPerPixel(surface->format));
}

void Play(HWND window) {
  bool was_down = false;
  while (!(GetAsyncKeyState(VK_ESCAPE) & 0x8000)) {
    bool down = (GetAsyncKeyState(VK_SPACE) & 0x8000) != 0;
    if (down && !was_down) ++g_presses;
    was_down = down;
    PixelBuffer* surface = HostWindowSurface(window);
    Fill(surface, down ? 0xFF : 0x40);
    HostVideoPresent(window, *surface);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);  // one message a frame, as the game does
    if (!HostClockIsVirtual()) std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  if (FindWindowA(kClass, nullptr)) return 0;
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = SampleProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(108));
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = kClass;
  if (!RegisterClassExA(&wc)) return 1;
  HWND window = CreateWindowExA(WS_EX_TOPMOST, kClass, kClass, WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);

  INT_PTR drive = DialogBoxParamA(instance, "DRIVEDLG", window, DriveProc, 0);
  std::printf("drive %d\n", static_cast<int>(drive));
  MessageBoxA(nullptr, "Space flashes the window,\rEscape ends.", "kova-sample", MB_OK);

  RECT desk;
  GetWindowRect(GetDesktopWindow(), &desk);
  MoveWindow(window, desk.right / 2 - 160, desk.bottom / 2 - 120, 320, 240, TRUE);
  Play(window);
  std::printf("space %d\n", g_presses);
  DestroyWindow(window);
  PostQuitMessage(0);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return static_cast<int>(msg.wParam);
}
