/*
 * Paces the blocking effects with a wait for the start of the vertical blank and a busy wait on
 * the millisecond clock.
 */
#include "engine/effects2d/pacing.h"

#include <host/ddraw.h>
#include <host/mmsystem.h>

#include "engine/platform/surface2d.h"

void WaitForBlankBegin() {
  if (DirectDrawObject) DirectDrawObject->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
}

void WaitSince(DWORD start, DWORD ms) {
  while (timeGetTime() - start < ms) {
  }
}
