// The input-method editor switch.
#pragma once

#include <host/win32.h>

// Turns text input (the input method) off or on; returns the previous state.
BOOL WINAPI WINNLSEnableIME(HWND window, BOOL enable);
