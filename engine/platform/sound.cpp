// The engine's DirectSound layer. Every loader reads its WAVE file with mmio, checks each chunk
// against the file (mmio finds no chunk that runs past its parent or the file), and releases what
// it made on every failure.
#include "engine/platform/sound.h"

#include <host/win32.h>

#include <cstring>

#include "engine/base/memory.h"
#include "engine/platform/texts_sjis.h"
#include "engine/platform/wave_file.h"

// Null until InitSound creates it and after ShutdownSound; DuplicateSound and Create3DListener
// report DSERR_UNINITIALIZED while it is null.
IDirectSound* DirectSoundDevice = nullptr;
// Atomic so other threads can read the latest text; null after a DS_OK code, otherwise one of the
// static texts.
std::atomic<const char*> LastSoundError{nullptr};

namespace {

// Flags of every buffer the plain loaders make.
constexpr DWORD kStaticBufferFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN |
                                     DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
// Same as the static flags except that DSBCAPS_CTRL3D takes the place of
// DSBCAPS_GETCURRENTPOSITION2.
constexpr DWORD k3DBufferFlags =
    DSBCAPS_STATIC | DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;

int g_sound_ready = 0;                         // 1 after a successful InitSound
IDirectSoundBuffer* g_primary3d = nullptr;     // the primary buffer of Create3DListener
DSCAPS g_device_caps;                          // filled by InitSound; nothing reads it back

// Locks the whole buffer, reads the data into both parts, closes the file and unlocks.
IDirectSoundBuffer* FillBuffer(WaveFile* wave, IDirectSoundBuffer* buffer, bool report_unlock) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // The buffer is created with data_size bytes, so a lock of data_size from 0 gives the whole
  // buffer. The second read only runs when the lock returns a second part.
  HRESULT r = buffer->Lock(0, wave->data_size, &p1, &n1, &p2, &n2, 0);
  if (FAILED(r)) {
    SetSoundError(r);
    CloseWave(wave);
    buffer->Release();
    return nullptr;
  }
  // On every failure the wave is closed and the buffer released here, so a caller only checks for
  // null and owns nothing more.
  if (!ReadWaveExactly(wave->file, p1, n1) || (p2 && !ReadWaveExactly(wave->file, p2, n2))) {
    buffer->Unlock(p1, n1, p2, n2);
    CloseWave(wave);
    buffer->Release();
    return nullptr;
  }
  // The file is closed before the unlock, so an unlock failure finds it already closed.
  CloseWave(wave);
  r = buffer->Unlock(p1, n1, p2, n2);
  if (FAILED(r)) {
    if (report_unlock) SetSoundError(r);
    buffer->Release();
    return nullptr;
  }
  return buffer;
}

// Opens the file and makes a buffer sized to the data chunk. The format block is freed right after
// creation on both outcomes, then FillBuffer takes the buffer and file.
IDirectSoundBuffer* LoadWave(const char* path, DWORD flags) {
  WaveFile wave;
  if (!OpenWave(path, WaveBuffering::kUnbuffered, false, &wave)) return nullptr;
  HRESULT r = S_OK;
  IDirectSoundBuffer* buffer = CreateWaveBuffer(&wave, flags, wave.data_size, GUID_NULL, &r);
  FreeWaveFormat(&wave);
  if (!buffer) {
    // Creation failed, so FillBuffer, which would close the file, is never reached.
    CloseWave(&wave);
    SetSoundError(r);
    return nullptr;
  }
  // On this path an unlock failure leaves LastSoundError as it was.
  return FillBuffer(&wave, buffer, false);
}

// LoadWaveAndPlay with an optional volume set before the play.
IDirectSoundBuffer* LoadAndPlay(const char* path, DWORD first_bytes, DWORD play_flags,
                                const LONG* volume) {
  WaveFile wave;
  if (!OpenWave(path, WaveBuffering::kDefault, false, &wave)) return nullptr;
  HRESULT r = S_OK;
  IDirectSoundBuffer* buffer =
      CreateWaveBuffer(&wave, kStaticBufferFlags, wave.data_size, GUID_NULL, &r);
  FreeWaveFormat(&wave);
  if (!buffer) {
    CloseWave(&wave);
    SetSoundError(r);
    return nullptr;
  }
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  r = buffer->Lock(0, wave.data_size, &p1, &n1, &p2, &n2, 0);
  if (FAILED(r)) {
    SetSoundError(r);
    CloseWave(&wave);
    buffer->Release();
    return nullptr;
  }
  auto play = [&] {
    if (volume) buffer->SetVolume(*volume);
    buffer->Play(0, 0, play_flags);
  };
  // Example: 100000 data bytes lock as n1 100000, so a first_bytes of 100000 or more takes this
  // plain path and a smaller one streams the rest below.
  if (first_bytes >= n1) {
    // Everything fits the first part: a plain load, then the play.
    if (!ReadWaveExactly(wave.file, p1, n1) || (p2 && !ReadWaveExactly(wave.file, p2, n2))) {
      buffer->Unlock(p1, n1, p2, n2);
      CloseWave(&wave);
      buffer->Release();
      return nullptr;
    }
    CloseWave(&wave);
    if (FAILED(buffer->Unlock(p1, n1, p2, n2))) {
      buffer->Release();
      return nullptr;
    }
    play();
    return buffer;
  }
  // Only first_bytes go in before the play starts. With 100000 data bytes and first_bytes 20000,
  // the relock below yields n1 80000 for the unread tail and n2 20000.
  if (!ReadWaveExactly(wave.file, p1, first_bytes)) {
    buffer->Unlock(p1, n1, p2, n2);
    CloseWave(&wave);
    buffer->Release();
    return nullptr;
  }
  buffer->Unlock(p1, n1, p2, n2);
  play();
  // The rest: a lock from first_bytes over the whole size wraps, so its first part is exactly the
  // part not yet loaded; the wrapped part already holds the first bytes.
  r = buffer->Lock(first_bytes, wave.data_size, &p1, &n1, &p2, &n2, 0);
  if (FAILED(r)) {
    SetSoundError(r);
    CloseWave(&wave);
    buffer->Release();
    return nullptr;
  }
  if (!ReadWaveExactly(wave.file, p1, n1)) {
    buffer->Unlock(p1, n1, p2, n2);
    CloseWave(&wave);
    buffer->Release();
    return nullptr;
  }
  CloseWave(&wave);
  buffer->Unlock(p1, n1, p2, n2);
  // The buffer is returned already playing, with all of its data loaded.
  return buffer;
}

struct ErrorText {
  HRESULT code;
  const char* text;
};

// SoundErrorText searches these rows in order and returns the first match.
const ErrorText kSoundErrors[] = {
    {DSERR_UNSUPPORTED, kSoundErrUnsupported},
    {DSERR_GENERIC, kSoundErrGeneric},
    {DSERR_NOAGGREGATION, kSoundErrNoAggregation},
    {DSERR_OUTOFMEMORY, kSoundErrOutOfMemory},
    {DSERR_INVALIDPARAM, kSoundErrInvalidParam},
    {DSERR_ALLOCATED, kSoundErrAllocated},
    {DSERR_CONTROLUNAVAIL, kSoundErrControlUnavail},
    {DSERR_INVALIDCALL, kSoundErrInvalidCall},
    {DSERR_PRIOLEVELNEEDED, kSoundErrPrioLevelNeeded},
    {DSERR_BADFORMAT, kSoundErrBadFormat},
    {DSERR_NODRIVER, kSoundErrNoDriver},
    {DSERR_ALREADYINITIALIZED, kSoundErrAlreadyInitialized},
    {DSERR_BUFFERLOST, kSoundErrBufferLost},
    {DSERR_OTHERAPPHASPRIO, kSoundErrOtherAppHasPrio},
    {DSERR_UNINITIALIZED, kSoundErrUninitialized},
};

}  // namespace

int InitSound(HWND window, DWORD level) {
  // The memory layer starts before anything can fail, so ShutdownSound's SoundMemTerm pairs with
  // it even after a failed init.
  SoundMemInit();
  DirectSoundDevice = nullptr;
  // A null device GUID selects the default sound device.
  HRESULT r = DirectSoundCreate(nullptr, &DirectSoundDevice, nullptr);
  if (FAILED(r)) {
    DirectSoundDevice = nullptr;
    MessageBoxA(nullptr, kSoundInitDeviceFailed, kErrorCaption, MB_OK);
    SetSoundError(r);
    return 0;
  }
  r = DirectSoundDevice->SetCooperativeLevel(window, level);
  if (FAILED(r)) {
    MessageBoxA(nullptr, kSoundInitLevelFailed, kErrorCaption, MB_OK);
    SetSoundError(r);
    return 0;  // the device stays; ShutdownSound releases it
  }
  DirectSoundDevice->Compact();
  std::memset(&g_device_caps, 0, sizeof(g_device_caps));
  g_device_caps.dwSize = sizeof(g_device_caps);
  DirectSoundDevice->GetCaps(&g_device_caps);
  g_sound_ready = 1;
  return 1;
}

void ShutdownSound() {
  // The 3D primary buffer is released before the device that made it.
  if (g_primary3d) g_primary3d->Release();
  g_primary3d = nullptr;
  if (DirectSoundDevice) DirectSoundDevice->Release();
  DirectSoundDevice = nullptr;
  g_sound_ready = 0;
  SoundMemTerm();
}

IDirectSoundBuffer* CreateSoundBufferFromWaveFile(const char* path) {
  return LoadWave(path, kStaticBufferFlags);
}

IDirectSoundBuffer* LoadWaveWithFlags(const char* path, DWORD buffer_flags) {
  return LoadWave(path, buffer_flags);
}

IDirectSoundBuffer* LoadWaveAndPlay(const char* path, DWORD first_bytes, DWORD play_flags) {
  return LoadAndPlay(path, first_bytes, play_flags, nullptr);
}

IDirectSoundBuffer* LoadWaveAndPlayAtVolume(const char* path, DWORD first_bytes,
                                            DWORD play_flags, LONG volume) {
  return LoadAndPlay(path, first_bytes, play_flags, &volume);
}

// The copy shares the source's audio data but plays with its own position; the caller releases it.
IDirectSoundBuffer* DuplicateSound(IDirectSoundBuffer* buffer) {
  IDirectSoundBuffer* copy = nullptr;
  HRESULT r = DirectSoundDevice ? DirectSoundDevice->DuplicateSoundBuffer(buffer, &copy)
                                : DSERR_UNINITIALIZED;
  if (FAILED(r)) {
    SetSoundError(r);
    return nullptr;
  }
  return copy;
}

HRESULT RestartSoundBuffer(IDirectSoundBuffer* buffer, DWORD play_flags) {
  DWORD status = 0;
  // GetStatus only checks that the buffer answers; on failure its code is returned and nothing
  // plays.
  HRESULT r = buffer->GetStatus(&status);
  if (FAILED(r)) return r;
  // Rewinding first makes every restart begin at the first byte.
  buffer->SetCurrentPosition(0);
  return buffer->Play(0, 0, play_flags);
}

DWORD GetSoundPosition(IDirectSoundBuffer* buffer) {
  DWORD play = 0, write = 0;
  // Each getter returns 0 on failure, which a caller cannot tell from a real 0.
  return FAILED(buffer->GetCurrentPosition(&play, &write)) ? 0 : play;
}

DWORD GetSoundFrequency(IDirectSoundBuffer* buffer) {
  DWORD frequency = 0;
  return FAILED(buffer->GetFrequency(&frequency)) ? 0 : frequency;
}

LONG GetSoundVolume(IDirectSoundBuffer* buffer) {
  LONG volume = 0;
  return FAILED(buffer->GetVolume(&volume)) ? 0 : volume;
}

LONG GetSoundPan(IDirectSoundBuffer* buffer) {
  LONG pan = 0;
  return FAILED(buffer->GetPan(&pan)) ? 0 : pan;
}

DWORD GetSoundBufferBytes(IDirectSoundBuffer* buffer) {
  DSBCAPS caps;
  std::memset(&caps, 0, sizeof(caps));
  caps.dwSize = sizeof(caps);
  // A failed GetCaps leaves dwBufferBytes at 0 from the memset, which makes the duration 0.
  buffer->GetCaps(&caps);
  return caps.dwBufferBytes;
}

double GetSoundDuration(IDirectSoundBuffer* buffer) {
  WAVEFORMATEX format;
  std::memset(&format, 0, sizeof(format));
  buffer->GetFormat(&format, sizeof(format), nullptr);
  // A format without a byte rate has no duration (and must not divide by zero).
  if (format.nAvgBytesPerSec == 0) return 0.0;
  // Example: 88200 bytes at 44100 bytes per second give 2.0 seconds.
  return static_cast<double>(GetSoundBufferBytes(buffer)) / format.nAvgBytesPerSec;
}

IDirectSound3DListener* Create3DListener() {
  // The primary 3D buffer is made once and kept for later calls. Each call queries a new listener
  // reference, which the caller releases.
  if (!g_primary3d) {
    DSBUFFERDESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    HRESULT r = DirectSoundDevice ? DirectSoundDevice->CreateSoundBuffer(&desc, &g_primary3d, nullptr)
                                  : DSERR_UNINITIALIZED;
    if (FAILED(r)) {
      g_primary3d = nullptr;
      SetSoundError(r);
      return nullptr;
    }
  }
  void* listener = nullptr;
  HRESULT r = g_primary3d->QueryInterface(IID_IDirectSound3DListener, &listener);
  if (FAILED(r)) {
    SetSoundError(r);
    g_primary3d->Release();
    g_primary3d = nullptr;  // so ShutdownSound does not release it twice
    return nullptr;
  }
  return static_cast<IDirectSound3DListener*>(listener);
}

Sound3D* LoadWave3D(const char* path) {
  WaveFile wave;
  if (!OpenWave(path, WaveBuffering::kLarge, true, &wave)) return nullptr;
  // The default algorithm, then the light one, then the default once more.
  const GUID* algorithms[] = {&GUID_NULL, &DS3DALG_HRTF_LIGHT, &GUID_NULL};
  IDirectSoundBuffer* buffer = nullptr;
  HRESULT r = S_OK;
  // After the loop r holds the last failure, which becomes the error text.
  for (const GUID* algorithm : algorithms) {
    buffer = CreateWaveBuffer(&wave, k3DBufferFlags, wave.data_size, *algorithm, &r);
    if (buffer) break;
  }
  if (!buffer) {
    SetSoundError(r);
    CloseWave(&wave);
    return nullptr;
  }
  FreeWaveFormat(&wave);
  // FillBuffer has already released the buffer and closed the file on failure.
  if (!FillBuffer(&wave, buffer, true)) return nullptr;
  void* buffer3d = nullptr;
  if (FAILED(buffer->QueryInterface(IID_IDirectSound3DBuffer, &buffer3d))) {
    buffer->Release();
    return nullptr;
  }
  // ReleaseSound3D frees this block with GlobalFree and releases both interfaces.
  Sound3D* sound = static_cast<Sound3D*>(GlobalAlloc(GMEM_FIXED, sizeof(Sound3D)));
  if (!sound) {
    static_cast<IDirectSound3DBuffer*>(buffer3d)->Release();
    buffer->Release();
    return nullptr;
  }
  sound->buffer = buffer;
  sound->buffer3d = static_cast<IDirectSound3DBuffer*>(buffer3d);
  return sound;
}

void ReleaseSound3D(Sound3D* sound) {
  if (!sound) return;
  if (sound->buffer3d) sound->buffer3d->Release();
  if (sound->buffer) sound->buffer->Release();
  GlobalFree(sound);
}

HRESULT SetSound3DConeAngles(Sound3D* sound, DWORD inside, DWORD outside, DWORD apply) {
  // No null checks: sound and its 3D interface must be valid.
  return sound->buffer3d->SetConeAngles(inside, outside, apply);
}

HRESULT SetSound3DConeOutsideVolume(Sound3D* sound, LONG volume, DWORD apply) {
  return sound->buffer3d->SetConeOutsideVolume(volume, apply);
}

HRESULT SetNotifyPositions(IDirectSoundBuffer* buffer, IDirectSoundNotify** notify,
                           const DSBPOSITIONNOTIFY* positions, DWORD count) {
  void* out = nullptr;
  HRESULT r = buffer->QueryInterface(IID_IDirectSoundNotify, &out);
  if (FAILED(r)) return r;
  *notify = static_cast<IDirectSoundNotify*>(out);
  return (*notify)->SetNotificationPositions(count, positions);
}

HRESULT CopySoundSamples(IDirectSoundBuffer* destination, DWORD destination_offset,
                         IDirectSoundBuffer* source, DWORD source_offset, DWORD bytes) {
  void* s1 = nullptr;
  void* s2 = nullptr;
  DWORD sn1 = 0, sn2 = 0;
  HRESULT r = source->Lock(source_offset, bytes, &s1, &sn1, &s2, &sn2, 0);
  if (FAILED(r)) return r;
  void* d1 = nullptr;
  void* d2 = nullptr;
  DWORD dn1 = 0, dn2 = 0;
  r = destination->Lock(destination_offset, bytes, &d1, &dn1, &d2, &dn2, 0);
  if (FAILED(r)) {
    source->Unlock(s1, sn1, s2, sn2);
    return r;
  }
  // Only the first part of each lock is copied, at most the shorter of the two; bytes in either
  // wrapped part are not copied.
  std::memcpy(d1, s1, sn1 < dn1 ? sn1 : dn1);
  source->Unlock(s1, sn1, s2, sn2);
  destination->Unlock(d1, dn1, d2, dn2);
  // 0 is DS_OK once both locks were taken; the unlock results are not checked.
  return 0;
}

const char* SetSoundError(HRESULT code) {
  LastSoundError = SoundErrorText(code);
  return LastSoundError;
}

const char* SoundErrorText(HRESULT code) {
  // Success maps to no text, so SetSoundError(DS_OK) clears LastSoundError.
  if (code == DS_OK) return nullptr;
  for (const ErrorText& row : kSoundErrors)
    if (row.code == code) return row.text;
  // Any code missing from the table gets this fallback text, never null.
  return kSoundUnknownErrorText;
}

int SoundMemInit() {
  SysMemInit(40000);  // the size is ignored by that layer
  return 1;
}

int SoundMemTerm() { return SysMemTerm(); }

void* SoundAlloc(int bytes) { return SysMemAlloc(bytes); }

int SoundFree(void* block) {
  // A null block returns 0 without reaching SysMemFree.
  if (!block) return 0;
  SysMemFree(block);
  return 1;
}
