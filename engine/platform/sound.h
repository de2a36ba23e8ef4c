// The engine's DirectSound layer: the one device, static buffers from PCM WAVE files read with
// mmio, restarts, duplicates and getters, 3D buffers and the listener, position notifications,
// the sample copy, and the Japanese texts of DirectSound's result codes.
#pragma once

#include <host/dsound.h>
#include <host/mmsystem.h>

#include <atomic>

// A sound buffer and its 3D interface, in fixed global memory; freed by ReleaseSound3D.
struct Sound3D {
  IDirectSoundBuffer* buffer;
  IDirectSound3DBuffer* buffer3d;
};

extern IDirectSound* DirectSoundDevice;  // null until InitSound, and after ShutdownSound
// The text of the last failing call reported; null at start. The stream thread sets it too.
extern std::atomic<const char*> LastSoundError;

// 1 when the device exists and took the cooperative level; 0 (after a message box) otherwise.
int InitSound(HWND window, DWORD level);
// Harmless when InitSound never ran.
void ShutdownSound();

// Whole PCM files into static buffers (flags 0x100E2, or the caller's); null on any failure.
IDirectSoundBuffer* CreateSoundBufferFromWaveFile(const char* path);
IDirectSoundBuffer* LoadWaveWithFlags(const char* path, DWORD buffer_flags);
// Starts playing once the first first_bytes are in, then loads the rest.
IDirectSoundBuffer* LoadWaveAndPlay(const char* path, DWORD first_bytes, DWORD play_flags);
IDirectSoundBuffer* LoadWaveAndPlayAtVolume(const char* path, DWORD first_bytes,
                                            DWORD play_flags, LONG volume);
IDirectSoundBuffer* DuplicateSound(IDirectSoundBuffer* buffer);
HRESULT RestartSoundBuffer(IDirectSoundBuffer* buffer, DWORD play_flags);

DWORD GetSoundPosition(IDirectSoundBuffer* buffer);
DWORD GetSoundFrequency(IDirectSoundBuffer* buffer);
LONG GetSoundVolume(IDirectSoundBuffer* buffer);
LONG GetSoundPan(IDirectSoundBuffer* buffer);
DWORD GetSoundBufferBytes(IDirectSoundBuffer* buffer);
double GetSoundDuration(IDirectSoundBuffer* buffer);  // seconds

IDirectSound3DListener* Create3DListener();
Sound3D* LoadWave3D(const char* path);
void ReleaseSound3D(Sound3D* sound);
HRESULT SetSound3DConeAngles(Sound3D* sound, DWORD inside, DWORD outside, DWORD apply);
HRESULT SetSound3DConeOutsideVolume(Sound3D* sound, LONG volume, DWORD apply);

HRESULT SetNotifyPositions(IDirectSoundBuffer* buffer, IDirectSoundNotify** notify,
                           const DSBPOSITIONNOTIFY* positions, DWORD count);
// Copies the first locked parts (the shorter of the two); 0 on success.
HRESULT CopySoundSamples(IDirectSoundBuffer* destination, DWORD destination_offset,
                         IDirectSoundBuffer* source, DWORD source_offset, DWORD bytes);

const char* SetSoundError(HRESULT code);
// Null for DS_OK; "DirectSound: 不明なエラー" for a code without a text of its own.
const char* SoundErrorText(HRESULT code);

// The memory hooks, over the engine's system memory layer.
int SoundMemInit();
int SoundMemTerm();
void* SoundAlloc(int bytes);
int SoundFree(void* block);
