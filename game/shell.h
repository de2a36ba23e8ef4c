// The program shell: the single-instance test, the game window, the lookup of the two install
// folders, the message loop, and the run of the game that starts every device, runs the frame
// loop and tears everything down. Everything runs on the window thread.
#pragma once

#include <host/win32.h>

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void RunGame(HWND window);
int CreateDisplay(HWND window);
int InitDevices(HWND window);
void ShutdownApp(HWND window);
