// The one clock of the host. In the normal backend it reads real milliseconds since start; in
// the headless backend it is virtual: each present moves it on by one frame (1000/60 ms), and a
// read that would repeat the last value without a present in between moves it on by 1 ms, so a
// busy wait ends and every run repeats exactly.
#pragma once

#include <cstdint>

// Milliseconds since the host started (wraps like GetTickCount).
uint32_t HostClockMilliseconds();

// The same time without the repeated-read rule and without wrapping: for the calendar clocks
// and for waits, which must not move the virtual clock by looking at it.
uint64_t HostClockPeek();

// Called once for every presented frame (DirectDraw flip/blt to the primary, D3DX present).
void HostClockPresent();

// A procedure run after every present, outside the clock's lock (the headless audio backend
// mixes the frame's time there). Null removes it.
void HostClockSetPresentHook(void (*hook)());

// Presented frames so far: the frame number of scripted input and of the capture.
uint64_t HostFrameCount();

// Headless: moves the virtual clock on by ms (a Sleep on the window thread). Real clock: nothing.
void HostClockAdvance(uint32_t ms);

// Headless: blocks the calling thread until the virtual clock reaches target (a Sleep on a
// thread other than the window thread). Real clock: returns at once.
void HostClockWaitUntil(uint64_t target);

// Headless: when some thread waits in HostClockWaitUntil, moves the clock on to the earliest
// deadline among them and gives true. The window thread calls it while it blocks on another
// thread, so that a thread sleeping in a poll loop can reach the point where it ends.
bool HostClockRunToNextSleeper();

// Lockstep of the threads of CreateThread with the virtual clock. A new thread, and a sleeper
// the clock wakes, counts as running until it sleeps on the clock again, blocks in a wait or
// ends; every advance of the virtual clock (present, Sleep on the window thread, a repeated
// read, a run to the next sleeper) first waits until no other thread runs and no sleeper is
// due. So a headless run interleaves the threads the same way every time. The real clock
// keeps the counts and never waits.
void HostClockThreadStarting();    // the creator, before the thread exists
void HostClockThreadNotStarted();  // the creator, when it could not be made
void HostClockThreadRuns();        // the new thread, first thing
void HostClockThreadIdle();        // the calling thread ends or blocks outside the clock

// True when the clock is virtual (headless backend).
bool HostClockIsVirtual();

// Forgets all time and frames (tests).
void HostClockReset();
