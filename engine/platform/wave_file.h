// The WAVE reader shared by the sound loaders and the stream thread: a PCM RIFF "WAVE" file
// opened with mmio and left positioned at the start of its "data" chunk, with its format block.
#pragma once

#include <host/dsound.h>
#include <host/mmsystem.h>

enum class WaveBuffering {
  kUnbuffered,  // mmioSetBuffer(none): every read goes to the file
  kDefault,     // mmio's own read-ahead
  kLarge,       // a 512 KiB read-ahead of its own
};

// An open WAVE file positioned in its "data" chunk, with its format block.
struct WaveFile {
  HMMIO file = nullptr;
  WAVEFORMATEX* format = nullptr;  // 18 bytes; from SoundAlloc, or GlobalAlloc when global
  bool global_format = false;
  DWORD data_size = 0;    // the "data" chunk's size, inside the file
  DWORD data_offset = 0;  // the file offset of its first byte
};

// Opens path and finds its format and data. A "fmt " chunk of 16 bytes (no cbSize) is as valid as
// one of 18; a shorter one, or a format other than PCM, fails. Nothing is reported for these:
// false with everything closed and freed.
bool OpenWave(const char* path, WaveBuffering buffering, bool global_format, WaveFile* wave);

// Reads n bytes of the file into p; false on a short read.
bool ReadWaveExactly(HMMIO file, void* p, DWORD n);

void FreeWaveFormat(WaveFile* wave);
// Closes the file and frees the format block (either may be gone already).
void CloseWave(WaveFile* wave);

// CreateSoundBuffer of bytes in the file's format through DirectSoundDevice; null with *result
// set on failure. The format block stays the caller's.
IDirectSoundBuffer* CreateWaveBuffer(const WaveFile* wave, DWORD flags, DWORD bytes,
                                     const GUID& algorithm, HRESULT* result);
