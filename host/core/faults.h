// Failure injection for tests: make the next N calls of a named platform call fail with a
// given result, so the engine's failure paths can be exercised. Names are the platform's call
// names ("HeapAlloc", "GlobalAlloc", "CreateFileA", "CreateSurface", "DirectSoundCreate", ...).
// Only tests arm it; each host call that supports it asks HostShouldFail at its start.
#pragma once

#include <cstdint>

// The next count calls of name fail with result (an HRESULT, or a Win32 error code for calls
// that report through GetLastError).
void HostFailNextCalls(const char* name, int count, int64_t result);

// The same after the next skip calls of name have gone through, to reach a later call of a
// sequence (the second allocation of a create routine).
void HostFailCallsAfter(const char* name, int skip, int count, int64_t result);

// True (with *result set) when this call of name is to fail; counts the failure down.
bool HostShouldFail(const char* name, int64_t* result);

// A disk that fills up: WriteFile writes bytes more bytes in all (0: none at all), then fails
// with result (ERROR_DISK_FULL, say). The call that reaches the limit writes what still fits,
// reports that count and fails; every later write fails at once, as on a full disk, until the
// faults are cleared.
void HostFailWritesAfterBytes(int64_t bytes, int64_t result);

// How many of the requested bytes this WriteFile call may write: requested when no limit is
// armed. False (with *result set) when the call must fail after writing *allowed bytes.
bool HostWriteLimit(uint64_t requested, uint64_t* allowed, int64_t* result);

// Disarms every injected failure.
void HostClearFaults();
