// The calendar the host reports: real time in the normal backend; headless, KOVA_EPOCH
// (default 2000-01-01T00:00:00) plus the virtual clock, so a run repeats to the byte.
#pragma once

#include <cstdint>

// Milliseconds since 1970-01-01 00:00:00 UTC.
int64_t HostCalendarMilliseconds();

// Parses "YYYY-MM-DDTHH:MM:SS" (a blank for the T also does) as UTC; false on anything else.
bool ParseEpoch(const char* text, int64_t* seconds);
