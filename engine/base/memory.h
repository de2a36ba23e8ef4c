// Engine memory: the private heaps, their running totals and the error-trace hook.
#pragma once

#include <host/win32.h>

// The engine's error-trace hook: modules pass it the failing result of a platform call or of a
// load. Its body is empty.
void TraceError(HRESULT code);
