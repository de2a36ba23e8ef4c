// The program entry of the story game: refuses a second instance, opens the window, finds both
// install folders and runs the message loop, whose first idle pass runs the whole game.
#include <host/gdi.h>
#include <host/win32.h>

#include <cstdio>
#include <cstring>

#include "game/app_state.h"
#include "game/install.h"
#include "game/shell.h"
#include "game/texts_sjis.h"

namespace {

const char kClassName[] = "KOVA_voduzovozezi";

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int) {
  AppInstance = instance;
  if (FindWindowA(kClassName, nullptr) != nullptr) return 0;
  if (previous == nullptr) {
    WNDCLASSEXA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(108));
    wc.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(108));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClassName;
    if (RegisterClassExA(&wc) == 0) return 0;
  }
  MainWindow = CreateWindowExA(WS_EX_TOPMOST, kClassName, kClassName, WS_POPUP, 0, 0, 0, 0, nullptr,
                               nullptr, AppInstance, nullptr);
  if (MainWindow == nullptr) return 0;
  ShowWindow(MainWindow, SW_SHOW);
  UpdateWindow(MainWindow);

  // Our own folder: a folder too long for what is appended counts as not found.
  char folder[256];
  if (!FindProductFolder(kClassName, folder) || !BuildPath(OwnExePath, folder, "KOVA.exe") ||
      !BuildPath(DataFolder, folder, "Data\\")) {
    std::memset(OwnExePath, 0, sizeof OwnExePath);
    char current[260] = {};
    GetCurrentDirectoryA(sizeof current, current);
    BuildPath(DataFolder, current, "\\Data\\");
  }
  if (!FindProductFolder("KOVA", folder) || !BuildPath(ParentFolder, folder, "KOI\\")) {
    char text[512];
    std::snprintf(text, sizeof text, "%s\r%s", kParentMissingLine1, kParentMissingLine2);
    MessageBoxA(nullptr, text, kConfirmCaption, MB_SYSTEMMODAL | MB_ICONWARNING);
    return 0;
  }

  MSG msg;
  for (;;) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      BOOL got = GetMessageA(&msg, nullptr, 0, 0);
      if (got == 0) return static_cast<int>(msg.wParam);
      if (got == -1) return 0;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else if (StartPending) {
      RunGame(MainWindow);
      StartPending = 0;
    }
  }
}
