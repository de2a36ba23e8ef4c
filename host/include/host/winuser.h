// Windows, the message queue, cursor and key state, dialogs and message boxes, window messages
// and virtual keys. Included by <host/win32.h>; include that one.
#pragma once

#include <host/win32.h>

#define SW_SHOW 5

// The program's entry point, written by the program; the host's main() calls it with the
// module's instance, no previous instance, an empty command line and SW_SHOW.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);
