// WAV streaming: one PCM file of any length through one 512000-byte DirectSound buffer, on a
// thread of its own. The thread fills the whole buffer and plays it in a loop; every 100 ms it
// refills whichever half the play cursor has left with the next 256000 bytes of the file's data
// chunk. A file whose data fits the buffer is loaded whole and played once or in a loop.
//
// One stream at a time: StartStream stops a running one first. Only StartStream and StopStream
// touch the state below from the caller's thread; while the thread runs, it alone touches the
// request's file name and StreamBuffer.
#pragma once

#include <host/dsound.h>
#include <host/win32.h>

#include <atomic>
#include <cstdint>

constexpr DWORD kStreamBufferBytes = 512000;  // 0x7D000; two halves of 256000

// The block handed to the thread.
struct StreamRequest {
  DWORD buffer_bytes;   // kStreamBufferBytes
  DWORD play_flags;     // the caller's Play flags
  int32_t loop;         // 1 when play_flags has DSBPLAY_LOOPING
  DWORD reserved;       // 0
  char file_name[256];  // zero-terminated; a path must be shorter than 256 bytes
};

extern StreamRequest StreamRequestBlock;
extern IDirectSoundBuffer* StreamBuffer;    // the thread's buffer; null when no stream exists
extern std::atomic<int32_t> StreamRunFlag;  // the stream runs while it is 1
extern HANDLE StreamThreadHandle;           // null when no thread was started or it was stopped
extern DWORD StreamThreadId;

// Starts the stream thread on path with the caller's play flags (DSBPLAY_LOOPING repeats the
// data). 1 once the thread runs, whatever happens on it later; 0 with nothing started when the
// path has no room in the request (256 bytes or more) or the thread cannot be made.
int StartStream(const char* path, DWORD play_flags);

// Clears the run flag and waits for the thread to end (at most one poll and a refill); nothing
// when no stream was started.
void StopStream();

// The thread: every ending goes through ExitThread(0).
DWORD WINAPI StreamThread(LPVOID request);
