// The one clock of the host. In the normal backend it reads real milliseconds since start; in
// the headless backend it is virtual: each present moves it on by one frame (1000/60 ms), and a
// read that would repeat the last value without a present in between moves it on by 1 ms, so a
// busy wait ends and every run repeats exactly.
#pragma once

#include <cstdint>

// Milliseconds since the host started (wraps like GetTickCount).
uint32_t HostClockMilliseconds();

// Called once for every presented frame (DirectDraw flip/blt to the primary, D3DX present).
void HostClockPresent();

// A procedure run after every present, outside the clock's lock (the headless audio backend
// mixes the frame's time there). Null removes it.
void HostClockSetPresentHook(void (*hook)());

// Presented frames so far: the frame number of scripted input and of the capture.
uint64_t HostFrameCount();

// Headless: moves the virtual clock on by ms (a Sleep on the window thread). Real clock: nothing.
void HostClockAdvance(uint32_t ms);

// True when the clock is virtual (headless backend).
bool HostClockIsVirtual();

// Forgets all time and frames (tests).
void HostClockReset();
