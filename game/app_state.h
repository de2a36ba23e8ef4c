// The program's process-wide state, owned by the program entry (shell.cpp) and read across the
// game: its instance and window, the data folders and the mouse state of the current frame.
#pragma once

#include <host/win32.h>

// MainWindow, the game window, is declared beside the input-method switch that reads it.
#include "engine/platform/mouse.h"

extern HINSTANCE AppInstance;
extern int32_t StartPending;    // 1 from WM_CREATE until the game has run once
extern char DataFolder[260];    // the program's data folder, ending in a backslash
extern char OwnExePath[260];    // own install folder + "KOVA.exe"; empty when not found
extern char ParentFolder[260];  // the parent product's folder + "KOI\"
extern RECT WindowRect;         // the game window in screen coordinates

// Copies text into a 260-byte path buffer followed by an optional suffix, bounded; false (and the
// buffer empty) when the whole does not fit, so that a folder too long for what is appended
// counts as not found.
bool BuildPath(char out[260], const char* text, const char* suffix = "");
