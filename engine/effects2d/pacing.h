// The pacing of the blocking effects: the vertical blank and the millisecond slots of a step.
#pragma once

#include <host/win32.h>

// IDirectDraw7::WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN), when there is a DirectDraw object.
void WaitForBlankBegin();
// Waits, polling timeGetTime, until ms have passed since start. Elapsed time is compared
// (unsigned now - start), so the clock's wrap never stalls the wait.
void WaitSince(DWORD start, DWORD ms);
