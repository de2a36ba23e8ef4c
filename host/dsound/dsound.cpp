// DirectSound over the software mixer: the device object, secondary and primary buffers, their
// 3D, listener and notification interfaces, and the capture log's sound events.
#include <host/dsound.h>
#include <sanitizer/asan_interface.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "backend/display_module.h"
#include "core/capture.h"
#include "core/faults.h"
#include "core/settings.h"
#include "dsound/audio_backend.h"
#include "dsound/mixer.h"

namespace {

// The functions of kNoAudioBackend: open always fails, so DirectSoundCreate then gives
// DSERR_NODRIVER.
bool NoDevice() { return false; }
void NothingToClose() {}
// Without the display module there is no sound device to open.
constexpr AudioBackend kNoAudioBackend = {"none", NoDevice, NothingToClose};

}  // namespace

// Headless mode takes precedence over the display module; with neither, every open fails.
const AudioBackend& HostAudioBackend() {
  if (GetHostSettings().headless) return kHeadlessAudioBackend;
  const DisplayBackends* display = LoadDisplayModule();
  return display ? *display->audio : kNoAudioBackend;
}

namespace {

// Devices alive: the backend is open while there is at least one.
std::mutex g_device_mutex;
// Changed only under g_device_mutex, by DirectSoundCreate and ~SoundDevice.
int g_devices = 0;
// Starts at 1 because id 0 marks the primary buffer.
std::atomic<uint32_t> g_next_buffer_id{1};  // capture ids, never reused

// The sound bytes of the buffer let go last, kept for the next buffer of the same size: the
// stream makes and lets go a half-megabyte buffer at every start, and under the memory checker
// fresh memory of that size is a mapping of its own (a page fault every 4 KB, an unmap at the
// end). While kept the bytes are poisoned, so that an access through a released buffer's
// pointer is still caught.
std::mutex g_kept_mutex;
std::vector<uint8_t>* g_kept = nullptr;  // owned; null when nothing is kept

// The shared_ptr deleter of sound bytes: the bytes let go replace any kept ones. The older vector
// is freed after the lock is released, so deleting it doesn't hold up NewSoundBytes.
void KeepSoundBytes(std::vector<uint8_t>* data) {
  std::vector<uint8_t>* old;
  {
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    old = g_kept;
    ASAN_POISON_MEMORY_REGION(data->data(), data->size());
    g_kept = data;
  }
  if (old) {
    ASAN_UNPOISON_MEMORY_REGION(old->data(), old->size());
    delete old;
  }
}

// bytes of silence, shared by a buffer and its duplicates; the last owner hands them back.
std::shared_ptr<std::vector<uint8_t>> NewSoundBytes(size_t bytes, uint8_t silence) {
  std::vector<uint8_t>* data = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    // A kept vector is taken only if it has exactly the wanted size; otherwise it stays kept and a
    // new vector is allocated.
    if (g_kept && g_kept->size() == bytes) std::swap(data, g_kept);
  }
  if (data) {
    // Unpoisoned before the memset, which the memory checker would otherwise report as a write to
    // poisoned memory.
    ASAN_UNPOISON_MEMORY_REGION(data->data(), bytes);
    std::memset(data->data(), silence, bytes);
  } else {
    data = new std::vector<uint8_t>(bytes, silence);
  }
  // KeepSoundBytes runs when the last buffer sharing these bytes is gone.
  return std::shared_ptr<std::vector<uint8_t>>(data, KeepSoundBytes);
}

// Fault injection by name: when HostShouldFail chooses to fail name, its value becomes *result and
// the caller returns it.
bool Fails(const char* name, HRESULT* result) {
  int64_t r;
  if (!HostShouldFail(name, &r)) return false;
  *result = static_cast<HRESULT>(r);
  return true;
}

// The one format check of every buffer: anything here would otherwise reach the mixer's
// divisions and strides.
HRESULT CheckFormat(const WAVEFORMATEX& f) {
  // Only plain PCM is accepted, mono or stereo, 8 or 16 bits, with a matching block align: stereo
  // 16-bit needs nBlockAlign 4, and mono 8-bit needs 1.
  if (f.wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
  if (f.nChannels != 1 && f.nChannels != 2) return DSERR_BADFORMAT;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return DSERR_BADFORMAT;
  if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return DSERR_BADFORMAT;
  if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX)
    return DSERR_BADFORMAT;
  return DS_OK;
}

class SoundDevice;

// One object serves as the buffer and as its 3D buffer, listener and notification interfaces, with
// one reference count for all of them. QueryInterface decides which of these a given buffer
// offers.
class SoundBuffer final : public IDirectSoundBuffer,
                          public IDirectSound3DBuffer,
                          public IDirectSound3DListener,
                          public IDirectSoundNotify {
 public:
  SoundBuffer(SoundDevice* device, DWORD flags, const WAVEFORMATEX* format,
              std::shared_ptr<std::vector<uint8_t>> data);

  HRESULT QueryInterface(REFIID iid, LPVOID* out) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;

  HRESULT GetCaps(LPDSBCAPS caps) override;
  HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) override;
  HRESULT GetFormat(LPWAVEFORMATEX format, DWORD bytes_allocated, LPDWORD bytes_written) override;
  HRESULT GetVolume(LPLONG volume) override;
  HRESULT GetPan(LPLONG pan) override;
  HRESULT GetFrequency(LPDWORD frequency) override;
  HRESULT GetStatus(LPDWORD status) override;
  HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2,
               LPDWORD bytes2, DWORD flags) override;
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
  HRESULT SetCurrentPosition(DWORD offset) override;
  HRESULT SetVolume(LONG volume) override;
  HRESULT SetPan(LONG pan) override;
  HRESULT SetFrequency(DWORD frequency) override;
  HRESULT Stop() override;
  HRESULT Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) override;

  HRESULT SetConeAngles(DWORD inside, DWORD outside, DWORD apply) override;
  HRESULT SetConeOutsideVolume(LONG volume, DWORD apply) override;
  HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;

  HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override;

  bool primary() const { return flags_ & DSBCAPS_PRIMARYBUFFER; }
  uint32_t id() const { return id_; }
  DWORD flags() const { return flags_; }
  const MixVoice& voice() const { return voice_; }

 private:
  ~SoundBuffer();
  bool Has(DWORD control) const { return (flags_ & control) == control; }
  // The size of the sound data in bytes; 0 for the primary buffer.
  uint32_t bytes() const { return static_cast<uint32_t>(voice_.data->size()); }

  // Starts at 1 for the creator's reference.
  std::atomic<ULONG> refs_{1};
  SoundDevice* device_;
  DWORD flags_;
  uint32_t id_ = 0;  // 0 for the primary buffer, which is not logged
  // What the mixer reads: the format, the shared bytes, and the atomic volume, pan, frequency and
  // status.
  MixVoice voice_;
};

class SoundDevice final : public IDirectSound {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, void* outer) override;
  HRESULT GetCaps(LPDSCAPS caps) override;
  HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* out) override;
  HRESULT SetCooperativeLevel(HWND window, DWORD level) override;
  HRESULT Compact() override { return DS_OK; }

 private:
  ~SoundDevice();
  std::atomic<ULONG> refs_{1};
  std::atomic<DWORD> level_{0};
};

// ---- Buffers ----------------------------------------------------------------------------------

SoundBuffer::SoundBuffer(SoundDevice* device, DWORD flags, const WAVEFORMATEX* format,
                         std::shared_ptr<std::vector<uint8_t>> data)
    : device_(device), flags_(flags) {
  device_->AddRef();  // a buffer keeps its device (and the audio backend) alive
  if (primary()) {
    // The primary buffer stands for the device's output; it holds no sound of its own.
    voice_.format = {WAVE_FORMAT_PCM, 2, MixerDeviceRate(), MixerDeviceRate() * 4, 4, 16, 0};
    // An empty vector, so bytes() is 0 and voice_.data is never null.
    voice_.data = std::make_shared<std::vector<uint8_t>>();
    return;
  }
  voice_.format = *format;
  // Only the plain WAVEFORMATEX is kept; any extra format bytes are not.
  voice_.format.cbSize = 0;
  voice_.data = std::move(data);
  // Counts whole frames only: 4099 bytes of 16-bit stereo give 1024 frames.
  voice_.frames = static_cast<uint32_t>(voice_.data->size() / voice_.format.nBlockAlign);
  voice_.is3d = flags & DSBCAPS_CTRL3D;
  id_ = g_next_buffer_id++;
  voice_.id = id_;
  // From here on the mixer can read the voice, so every field it uses is set before this call.
  MixerAddVoice(&voice_);
}

SoundBuffer::~SoundBuffer() {
  if (!primary()) {
    // The voice leaves the mixer before the device is released, since that release may close the
    // backend that pulls the mix.
    MixerRemoveVoice(&voice_);
    HostCaptureEvent("sound-release", "id=%u", id_);
  }
  device_->Release();
}

ULONG SoundBuffer::Release() {
  ULONG left = --refs_;
  // The count returned is read from left and not refs_, since this may already be deleted.
  if (left == 0) delete this;
  return left;
}

HRESULT SoundBuffer::QueryInterface(REFIID iid, LPVOID* out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  HRESULT failure;
  if (Fails("IDirectSoundBuffer::QueryInterface", &failure)) return failure;
  // Only three interfaces are handed out: the listener on a 3D primary buffer, the 3D buffer on a
  // 3D secondary buffer, and notification on a secondary buffer made with
  // DSBCAPS_CTRLPOSITIONNOTIFY. Each success adds a reference.
  if (iid == IID_IDirectSound3DListener && primary() && Has(DSBCAPS_CTRL3D)) {
    *out = static_cast<IDirectSound3DListener*>(this);
  } else if (iid == IID_IDirectSound3DBuffer && !primary() && Has(DSBCAPS_CTRL3D)) {
    *out = static_cast<IDirectSound3DBuffer*>(this);
  } else if (iid == IID_IDirectSoundNotify && !primary() && Has(DSBCAPS_CTRLPOSITIONNOTIFY)) {
    *out = static_cast<IDirectSoundNotify*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return DS_OK;
}

HRESULT SoundBuffer::GetCaps(LPDSBCAPS caps) {
  if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
  // Always reported as a software buffer, along with the flags it was created with.
  caps->dwFlags = flags_ | DSBCAPS_LOCSOFTWARE;
  caps->dwBufferBytes = bytes();
  caps->dwUnlockTransferRate = 0;
  caps->dwPlayCpuOverhead = 0;
  return DS_OK;
}

HRESULT SoundBuffer::GetCurrentPosition(LPDWORD play, LPDWORD write) {
  if (!play && !write) return DSERR_INVALIDPARAM;
  // The primary buffer has no cursors of its own, so both read as 0.
  if (primary()) {
    if (play) *play = 0;
    if (write) *write = 0;
    return DS_OK;
  }
  MixerCursors(&voice_, play, write);
  return DS_OK;
}

HRESULT SoundBuffer::GetFormat(LPWAVEFORMATEX format, DWORD bytes_allocated,
                               LPDWORD bytes_written) {
  // With no format given, only the size needed is reported.
  if (!format) {
    if (!bytes_written) return DSERR_INVALIDPARAM;
    *bytes_written = sizeof(WAVEFORMATEX);
    return DS_OK;
  }
  if (bytes_allocated < sizeof(WAVEFORMATEX)) return DSERR_INVALIDPARAM;
  std::memcpy(format, &voice_.format, sizeof(WAVEFORMATEX));
  if (bytes_written) *bytes_written = sizeof(WAVEFORMATEX);
  return DS_OK;
}

HRESULT SoundBuffer::GetVolume(LPLONG volume) {
  if (!volume) return DSERR_INVALIDPARAM;
  if (!Has(DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  *volume = voice_.volume.load();
  return DS_OK;
}

HRESULT SoundBuffer::GetPan(LPLONG pan) {
  if (!pan) return DSERR_INVALIDPARAM;
  if (!Has(DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  *pan = voice_.pan.load();
  return DS_OK;
}

HRESULT SoundBuffer::GetFrequency(LPDWORD frequency) {
  if (!frequency) return DSERR_INVALIDPARAM;
  if (!Has(DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  // A stored 0 is DSBFREQUENCY_ORIGINAL, reported as the format's own rate.
  uint32_t f = voice_.frequency.load();
  *frequency = f ? f : voice_.format.nSamplesPerSec;
  return DS_OK;
}

// Constant time, no mixer lock: the streaming thread and volume ramps poll it.
HRESULT SoundBuffer::GetStatus(LPDWORD status) {
  if (!status) return DSERR_INVALIDPARAM;
  HRESULT failure;
  if (Fails("IDirectSoundBuffer::GetStatus", &failure)) return failure;
  *status = voice_.status.load();
  return DS_OK;
}

HRESULT SoundBuffer::Lock(DWORD offset, DWORD bytes_wanted, LPVOID* part1, LPDWORD bytes1,
                          LPVOID* part2, LPDWORD bytes2, DWORD flags) {
  // The outputs are cleared first, so every failure below leaves them null and 0.
  if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
  *part1 = nullptr;
  *bytes1 = 0;
  if (part2) *part2 = nullptr;
  if (bytes2) *bytes2 = 0;
  if (primary()) return DSERR_PRIOLEVELNEEDED;  // writing the primary buffer is not offered
  HRESULT failure;
  if (Fails("IDirectSoundBuffer::Lock", &failure)) return failure;
  uint32_t size = bytes();
  // The write cursor replaces the offset passed in.
  if (flags & DSBLOCK_FROMWRITECURSOR) MixerCursors(&voice_, nullptr, &offset);
  if (flags & DSBLOCK_ENTIREBUFFER) bytes_wanted = size;
  // A lock may not start past the end or span more than the whole buffer.
  if (offset >= size || bytes_wanted == 0 || bytes_wanted > size) return DSERR_INVALIDPARAM;
  // The caller writes straight into the bytes the mixer reads, so nothing is copied on Unlock.
  uint8_t* base = voice_.data->data();
  // Wrapping: with 1000 bytes, offset 800 and 300 wanted, part1 is the 200 bytes from 800 and
  // part2 the first 100 bytes. Without part2 and bytes2, only the first part is given.
  uint32_t first = std::min(bytes_wanted, size - offset);
  *part1 = base + offset;
  *bytes1 = first;
  if (first < bytes_wanted && part2 && bytes2) {
    *part2 = base;
    *bytes2 = bytes_wanted - first;
  }
  return DS_OK;
}

HRESULT SoundBuffer::Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) {
  HRESULT failure;
  if (Fails("IDirectSoundBuffer::Unlock", &failure)) return failure;
  if (primary()) return DSERR_INVALIDCALL;
  const uint8_t* base = voice_.data->data();
  uint32_t size = bytes();
  // True when [p, p + n) lies inside the buffer; p may equal the buffer's end only when n is 0.
  auto inside = [&](LPVOID p, DWORD n) {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    return q >= base && q <= base + size && n <= static_cast<uint32_t>(base + size - q);
  };
  if (!part1 || !inside(part1, bytes1)) return DSERR_INVALIDPARAM;
  if (part2 && !inside(part2, bytes2)) return DSERR_INVALIDPARAM;
  return DS_OK;
}

HRESULT SoundBuffer::Play(DWORD, DWORD, DWORD flags) {
  HRESULT failure;
  if (Fails("IDirectSoundBuffer::Play", &failure)) return failure;
  if (primary()) return DS_OK;  // the output always runs
  bool looping = flags & DSBPLAY_LOOPING;
  if (HostCaptureEnabled()) {
    // The hash of the contents at play time goes into the log, so the sounds of two runs can be
    // compared by their bytes.
    uint64_t hash = HostFnv1a64(voice_.data->data(), voice_.data->size());
    HostCaptureEvent("sound-play", "id=%u loop=%d fnv=%016llx", id_, looping ? 1 : 0,
                     static_cast<unsigned long long>(hash));
  }
  MixerPlay(&voice_, looping);
  return DS_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(DWORD offset) {
  if (primary()) return DSERR_INVALIDCALL;
  // The offset must lie inside the buffer.
  if (offset >= bytes()) return DSERR_INVALIDPARAM;
  MixerSetPosition(&voice_, offset);
  return DS_OK;
}

// Constant time, not logged, no mixer lock: volume ramps call it many times a frame.
HRESULT SoundBuffer::SetVolume(LONG volume) {
  if (!Has(DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  // The allowed range is DSBVOLUME_MIN..DSBVOLUME_MAX, in hundredths of a decibel.
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  voice_.volume.store(volume);
  return DS_OK;
}

HRESULT SoundBuffer::SetPan(LONG pan) {
  if (!Has(DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  voice_.pan.store(pan);
  return DS_OK;
}

HRESULT SoundBuffer::SetFrequency(DWORD frequency) {
  if (!Has(DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  // DSBFREQUENCY_ORIGINAL is accepted as well and stored as it is.
  if (frequency != DSBFREQUENCY_ORIGINAL &&
      (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
    return DSERR_INVALIDPARAM;
  voice_.frequency.store(frequency);
  return DS_OK;
}

HRESULT SoundBuffer::Stop() {
  if (primary()) return DS_OK;
  // The stop is logged only when MixerStop returns true.
  if (MixerStop(&voice_)) HostCaptureEvent("sound-stop", "id=%u", id_);
  return DS_OK;
}

HRESULT SoundBuffer::SetConeAngles(DWORD inside, DWORD outside, DWORD) {
  // Angles are in degrees up to DS3D_MAXCONEANGLE, and the inner cone may be no wider than the
  // outer one.
  if (inside > DS3D_MAXCONEANGLE || outside > DS3D_MAXCONEANGLE || inside > outside)
    return DSERR_INVALIDPARAM;
  MixerSetCone(&voice_, inside, outside);
  return DS_OK;
}

HRESULT SoundBuffer::SetConeOutsideVolume(LONG volume, DWORD) {
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  MixerSetConeOutsideVolume(&voice_, volume);
  return DS_OK;
}

HRESULT SoundBuffer::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD) {
  MixerSetSourcePosition(&voice_, x, y, z);
  return DS_OK;
}

HRESULT SoundBuffer::SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) {
  // Each offset must be inside the buffer unless it is DSBPN_OFFSETSTOP. All offsets are checked
  // before any reaches the mixer, and MixerSetNotifications may still refuse them.
  if (count > 0 && !positions) return DSERR_INVALIDPARAM;
  for (DWORD i = 0; i < count; ++i)
    if (positions[i].dwOffset != DSBPN_OFFSETSTOP && positions[i].dwOffset >= bytes())
      return DSERR_INVALIDPARAM;
  if (!MixerSetNotifications(&voice_, positions, count)) return DSERR_INVALIDCALL;
  return DS_OK;
}

// ---- The device -------------------------------------------------------------------------------

SoundDevice::~SoundDevice() {
  std::lock_guard<std::mutex> lock(g_device_mutex);
  // The last device closes the backend, under the same mutex DirectSoundCreate opens it with.
  if (--g_devices == 0) HostAudioBackend().close();
}

ULONG SoundDevice::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT SoundDevice::SetCooperativeLevel(HWND window, DWORD level) {
  HRESULT failure;
  if (Fails("SetCooperativeLevel", &failure)) return failure;
  // A window is required, and the level must lie between DSSCL_NORMAL and DSSCL_WRITEPRIMARY.
  if (!window || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
  level_.store(level);
  return DS_OK;
}

HRESULT SoundDevice::GetCaps(LPDSCAPS caps) {
  if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
  // The caller's struct is cleared, so every field not set here reads 0.
  std::memset(caps, 0, sizeof *caps);
  caps->dwSize = sizeof(DSCAPS);
  caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT |
                  DSCAPS_PRIMARY16BIT | DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO |
                  DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
  caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
  caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
  caps->dwPrimaryBuffers = 1;
  return DS_OK;
}

HRESULT SoundDevice::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out,
                                       void* outer) {
  // *out is cleared first, so every failure below leaves it null.
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (!desc) return DSERR_INVALIDPARAM;
  if (outer) return DSERR_NOAGGREGATION;
  // Two description sizes are accepted.
  if (desc->dwSize != sizeof(DSBUFFERDESC) && desc->dwSize != DSBUFFERDESC_SIZE32)
    return DSERR_INVALIDPARAM;
  HRESULT failure;
  if (Fails("CreateSoundBuffer", &failure)) return failure;
  DWORD flags = desc->dwFlags;
  if (flags & DSBCAPS_PRIMARYBUFFER) {
    // A primary buffer takes no size and no format; it gets the mixer's output format and no data.
    if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
    *out = new SoundBuffer(this, flags, nullptr, nullptr);
    return DS_OK;
  }
  if (!desc->lpwfxFormat) return DSERR_INVALIDPARAM;
  // The size must lie in DSBSIZE_MIN..DSBSIZE_MAX before any memory is asked for.
  if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
    return DSERR_INVALIDPARAM;
  WAVEFORMATEX format;
  // Only the plain WAVEFORMATEX is copied and checked.
  std::memcpy(&format, desc->lpwfxFormat, sizeof format);
  if (HRESULT r = CheckFormat(format); FAILED(r)) return r;
  // 3D sound is positioned from one source: a stereo 3D buffer is refused.
  if ((flags & DSBCAPS_CTRL3D) && format.nChannels != 1) return DSERR_INVALIDPARAM;
  // Start silent: 8-bit PCM is unsigned, so its silence is 0x80.
  auto data = NewSoundBytes(desc->dwBufferBytes, format.wBitsPerSample == 8 ? 0x80 : 0);
  SoundBuffer* buffer = new SoundBuffer(this, flags, &format, std::move(data));
  // Logged after the constructor, which is what gives the buffer its id.
  HostCaptureEvent("sound-create", "id=%u bytes=%u format=%u/%u/%u", buffer->id(),
                   desc->dwBufferBytes, format.nSamplesPerSec, format.wBitsPerSample,
                   format.nChannels);
  *out = buffer;
  return DS_OK;
}

HRESULT SoundDevice::DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (!original) return DSERR_INVALIDPARAM;
  SoundBuffer* source = static_cast<SoundBuffer*>(original);
  if (source->primary()) return DSERR_INVALIDCALL;
  HRESULT failure;
  if (Fails("DuplicateSoundBuffer", &failure)) return failure;
  const MixVoice& v = source->voice();
  // The copy shares the original's bytes through the shared_ptr, so writes through either buffer
  // are heard in both; it gets its own id and voice.
  SoundBuffer* copy = new SoundBuffer(this, source->flags(), &v.format, v.data);
  LONG volume, pan;
  DWORD frequency;
  // Volume, pan and frequency are copied only where the original has the control, since each
  // getter fails otherwise.
  if (SUCCEEDED(original->GetVolume(&volume))) copy->SetVolume(volume);
  if (SUCCEEDED(original->GetPan(&pan))) copy->SetPan(pan);
  if (SUCCEEDED(original->GetFrequency(&frequency))) copy->SetFrequency(frequency);
  HostCaptureEvent("sound-duplicate", "id=%u from=%u", copy->id(), source->id());
  *out = copy;
  return DS_OK;
}

}  // namespace

HRESULT WINAPI DirectSoundCreate(LPGUID device, LPDIRECTSOUND* out, void* outer) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  // Only the default device exists, named by null or GUID_NULL.
  if (device && !(*device == GUID_NULL)) return DSERR_NODRIVER;
  HRESULT failure;
  if (Fails("DirectSoundCreate", &failure)) return failure;
  {
    std::lock_guard<std::mutex> lock(g_device_mutex);
    // The first device opens the backend; if that fails, the count stays unchanged and no device
    // is made.
    if (g_devices == 0 && !HostAudioBackend().open()) return DSERR_NODRIVER;
    ++g_devices;
  }
  *out = new SoundDevice;
  return DS_OK;
}
