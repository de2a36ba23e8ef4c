#include "engine/base/memory.h"

void TraceError(HRESULT code) { (void)code; }
