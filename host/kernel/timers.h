// Test hooks of the multimedia timer calls: the periods timeGetDevCaps reports, and the period
// timeBeginPeriod was last asked for. Failure injection name: "timeGetDevCaps".
#pragma once

#include <host/mmsystem.h>

// timeGetDevCaps reports caps, and timeBeginPeriod checks against them, until the reset.
void HostSetTimerCaps(const TIMECAPS& caps);
void HostResetTimerCaps();
// The period of the last timeBeginPeriod call, whether or not it was in range; 0 before any.
UINT HostLastTimerPeriod();
