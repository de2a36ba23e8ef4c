/*
 * Mixes every live voice into interleaved 16-bit stereo for the audio backend. MixerRender takes
 * the mixer lock and works in chunks of up to kChunkFrames. For each chunk it sums each playing
 * voice, resampled to the device rate, into a float accumulator, then rounds and clips it to the
 * output. Notifications found during a chunk are collected in a Fired list and signalled only
 * after the lock is released. The control calls take the same lock to change positions,
 * notifications and 3D settings, while MixerCursors reads only atomics and never waits for a mix.
 */
#include "dsound/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/capture.h"

namespace {

// Bounds accum, so MixerRender splits any request into pieces of at most this many frames.
constexpr uint32_t kChunkFrames = 1024;  // frames mixed per pass over the voices

struct MixerState {
  std::mutex mutex;                   // the mixer lock (see mixer.h)
  std::vector<MixVoice*> voices;      // every live secondary buffer, playing or not
  std::atomic<uint32_t> rate{44100};  // device frames per second
  // Shared by every render call, so it is only touched while the mutex is held.
  float accum[kChunkFrames * 2];      // interleaved stereo sums of one chunk
};

MixerState g_mixer;

// Notifications that fired while the mixer lock was held; signalled and logged after it is
// released, so that neither an event's waiter nor the capture log runs under the lock.
struct Fired {
  // Add drops entries once this many are held; MixerRender stops after the chunk that filled it,
  // delivers, and renders the rest with a new list.
  static constexpr int kMax = 64;
  struct Entry {
    uint32_t id;
    DWORD offset;
    HANDLE event;
  } entries[kMax];
  int count = 0;
  void Add(const MixVoice* voice, const DSBPOSITIONNOTIFY& n) {
    if (count < kMax) entries[count++] = {voice->id, n.dwOffset, n.hEventNotify};
  }
  void Deliver() {
    for (int i = 0; i < count; ++i) {
      const Entry& e = entries[i];
      if (e.event) SetEvent(e.event);
      if (e.offset == DSBPN_OFFSETSTOP)
        HostCaptureEvent("sound-notify", "id=%u offset=stop", e.id);
      else
        HostCaptureEvent("sound-notify", "id=%u offset=%u", e.id, e.offset);
    }
    count = 0;
  }
};

// Notes the notifications whose frame lies in [first, last) (every one when all is set).
void FireRange(const MixVoice* voice, uint32_t first, uint32_t last, bool all, Fired* fired) {
  for (const DSBPOSITIONNOTIFY& n : voice->notify) {
    if (n.dwOffset == DSBPN_OFFSETSTOP) continue;
    // Offsets are bytes; a 4-byte frame turns offset 4000 into frame 1000.
    uint32_t frame = n.dwOffset / voice->format.nBlockAlign;
    if (all || (frame >= first && frame < last)) fired->Add(voice, n);
  }
}

void FireStop(const MixVoice* voice, Fired* fired) {
  for (const DSBPOSITIONNOTIFY& n : voice->notify)
    if (n.dwOffset == DSBPN_OFFSETSTOP) fired->Add(voice, n);
}

void Publish(MixVoice* voice) {
  // The integer part of the 32.32 position times the block align gives the byte cursor; frame
  // 250.5 with align 4 publishes 1000.
  voice->play_byte.store(static_cast<uint32_t>(voice->position >> 32) * voice->format.nBlockAlign);
}

// One sample of frame index, channel c, in 16-bit units.
template <int kBits>
inline float Sample(const uint8_t* frame, int c) {
  if constexpr (kBits == 8) {
    // Unsigned 8-bit samples centre on 128 and are scaled into the 16-bit range: 0 gives -32768,
    // 255 gives 32512.
    return static_cast<float>((static_cast<int>(frame[c]) - 128) * 256);
  } else {
    int16_t s;
    std::memcpy(&s, frame + 2 * c, 2);
    return static_cast<float>(s);
  }
}

// The 3D attenuation of a voice in hundredths of a dB (cone) and as a factor (distance).
void Attenuation3D(const MixVoice* voice, float* cone_db, float* distance_gain) {
  *cone_db = 0;
  *distance_gain = 1;
  float x = voice->source[0], y = voice->source[1], z = voice->source[2];
  float d = std::sqrt(x * x + y * y + z * z);
  // The negated test also returns on a NaN distance.
  if (!(d > 0)) return;  // at the listener: no direction, no distance
  // Beyond the minimum distance, amplitude falls as min/d, so twice that distance halves it.
  if (d > DS3D_DEFAULTMINDISTANCE) *distance_gain = DS3D_DEFAULTMINDISTANCE / d;
  // Angle between the cone's axis (+z) and the direction from the source to the listener.
  float cosine = std::clamp(-z / d, -1.0f, 1.0f);
  float angle = std::acos(cosine) * (180.0f / 3.14159265358979f);
  // Cone angles are whole widths, compared here against the angle off the axis, hence the halves.
  float inside = voice->cone_inside * 0.5f, outside = voice->cone_outside * 0.5f;
  if (angle <= inside) return;
  // A cone whose outside is not wider than its inside has no transition zone and is treated as
  // fully outside.
  if (angle >= outside || outside <= inside) {
    *cone_db = static_cast<float>(voice->cone_outside_volume);
    return;
  }
  *cone_db = voice->cone_outside_volume * (angle - inside) / (outside - inside);
}

template <int kBits, int kChannels>
void MixVoiceChunk(MixVoice* voice, float* accum, uint32_t frames, uint32_t device_rate,
                   Fired* fired) {
  uint32_t status = voice->status.load();
  // A voice that is not playing adds nothing and keeps its position.
  if (!(status & DSBSTATUS_PLAYING)) return;
  bool looping = status & DSBSTATUS_LOOPING;

  float db = static_cast<float>(voice->volume.load());
  float distance_gain = 1;
  if (voice->is3d) {
    float cone_db;
    Attenuation3D(voice, &cone_db, &distance_gain);
    db += cone_db;
  }
  // Hundredths of a dB to amplitude: -2000 gives 0.1.
  float gain = std::pow(10.0f, db / 2000.0f) * distance_gain;
  int32_t pan = voice->pan.load();
  // Positive pan cuts only the left side, negative only the right; pan 600 leaves the left at
  // about 0.5.
  float left = gain * (pan > 0 ? MixerGainOfVolume(-pan) : 1.0f);
  float right = gain * (pan < 0 ? MixerGainOfVolume(pan) : 1.0f);

  uint32_t rate = voice->frequency.load();
  if (rate == 0) rate = voice->format.nSamplesPerSec;
  // Source frames per device frame in 32.32; a 22050 Hz voice on a 44100 Hz device steps 0.5, that
  // is 0x80000000.
  uint64_t step = (static_cast<uint64_t>(rate) << 32) / device_rate;
  const uint32_t count = voice->frames;
  const uint64_t end = static_cast<uint64_t>(count) << 32;
  const uint32_t align = voice->format.nBlockAlign;
  const uint8_t* data = voice->data->data();

  // Brings the position inside the buffer; end is nonzero because frames is at least 1.
  uint64_t pos = voice->position % end;
  uint32_t first = static_cast<uint32_t>(pos >> 32);
  uint64_t wraps = 0;
  bool ended = false;
  constexpr float kFraction = 1.0f / 4294967296.0f;
  for (uint32_t i = 0; i < frames; ++i) {
    uint32_t index = static_cast<uint32_t>(pos >> 32);
    uint32_t next = index + 1;
    // At the last frame the interpolation partner is frame 0 when looping, otherwise the last
    // frame itself.
    if (next >= count) next = looping ? 0 : index;
    float t = static_cast<float>(static_cast<uint32_t>(pos)) * kFraction;
    const uint8_t* a = data + static_cast<size_t>(index) * align;
    const uint8_t* b = data + static_cast<size_t>(next) * align;
    float l0 = Sample<kBits>(a, 0), l1 = Sample<kBits>(b, 0);
    float sl = l0 + (l1 - l0) * t;
    float sr = sl;
    if constexpr (kChannels == 2) {
      float r0 = Sample<kBits>(a, 1), r1 = Sample<kBits>(b, 1);
      sr = r0 + (r1 - r0) * t;
    }
    accum[2 * i] += sl * left;
    accum[2 * i + 1] += sr * right;
    pos += step;
    if (pos >= end) {
      if (!looping) {
        ended = true;
        break;
      }
      // A step longer than the buffer can cross the end more than once, so the count adds pos /
      // end.
      wraps += pos / end;
      pos %= end;
    }
  }

  if (ended) {
    // A one-shot play ran off the end: stopped, rewound, notified.
    FireRange(voice, first, count, false, fired);
    FireStop(voice, fired);
    voice->status.store(0);
    voice->position = 0;
  } else {
    uint32_t last = static_cast<uint32_t>(pos >> 32);
    // No wrap fires [first, last). One wrap with last at or before first fires two pieces: count
    // 1000, first 900, last 100 fires [900, 1000) and [0, 100). Anything else fires every offset.
    if (wraps == 0) {
      FireRange(voice, first, last, false, fired);
    } else if (wraps == 1 && last <= first) {
      FireRange(voice, first, count, false, fired);
      FireRange(voice, 0, last, false, fired);
    } else {
      FireRange(voice, 0, count, true, fired);
    }
    voice->position = pos;
  }
  // Published after every chunk so MixerCursors can read the cursor without the lock.
  Publish(voice);
}

void MixOneVoice(MixVoice* voice, float* accum, uint32_t frames, uint32_t rate, Fired* fired) {
  // Any format that is not 16-bit is read as 8-bit, and any that is not 2-channel as mono.
  bool sixteen = voice->format.wBitsPerSample == 16;
  bool stereo = voice->format.nChannels == 2;
  if (sixteen && stereo)
    MixVoiceChunk<16, 2>(voice, accum, frames, rate, fired);
  else if (sixteen)
    MixVoiceChunk<16, 1>(voice, accum, frames, rate, fired);
  else if (stereo)
    MixVoiceChunk<8, 2>(voice, accum, frames, rate, fired);
  else
    MixVoiceChunk<8, 1>(voice, accum, frames, rate, fired);
}

}  // namespace

float MixerGainOfVolume(int32_t hundredths_db) {
  return std::pow(10.0f, static_cast<float>(hundredths_db) / 2000.0f);
}

void MixerAddVoice(MixVoice* voice) {
  std::lock_guard<std::mutex> lock(g_mixer.mutex);
  g_mixer.voices.push_back(voice);
}

void MixerRemoveVoice(MixVoice* voice) {
  std::lock_guard<std::mutex> lock(g_mixer.mutex);
  auto& v = g_mixer.voices;
  v.erase(std::remove(v.begin(), v.end(), voice), v.end());
  // Cleared under the lock, so a render that comes later never treats the voice as playing.
  voice->status.store(0);
}

void MixerPlay(MixVoice* voice, bool looping) {
  std::lock_guard<std::mutex> lock(g_mixer.mutex);
  voice->status.store(DSBSTATUS_PLAYING | (looping ? DSBSTATUS_LOOPING : 0u));
}

bool MixerStop(MixVoice* voice) {
  Fired fired;
  bool was_playing;
  {
    std::lock_guard<std::mutex> lock(g_mixer.mutex);
    // Reading and clearing in one step means a second stop finds 0 and fires nothing.
    was_playing = voice->status.exchange(0) & DSBSTATUS_PLAYING;
    if (was_playing) FireStop(voice, &fired);
  }
  // Events are set outside the lock so that their waiters never run while it is held.
  fired.Deliver();
  return was_playing;
}

void MixerSetPosition(MixVoice* voice, uint32_t offset) {
  std::lock_guard<std::mutex> lock(g_mixer.mutex);
  // The fraction is dropped and an offset past the data lands on the last frame.
  uint32_t frame = std::min(offset / voice->format.nBlockAlign, voice->frames - 1);
  voice->position = static_cast<uint64_t>(frame) << 32;
  Publish(voice);
}

bool MixerSetNotifications(MixVoice* voice, const DSBPOSITIONNOTIFY* positions, uint32_t count) {
  std::lock_guard<std::mutex> lock(g_mixer.mutex);
  // The list is left alone while the voice plays; the caller gets false.
  if (voice->status.load() & DSBSTATUS_PLAYING) return false;
  voice->notify.assign(positions, positions + count);
  return true;
}

void MixerSetCone(MixVoice* voice, uint32_t inside, uint32_t outside) {
  std::lock_guard<std::mutex> lock(g_mixer.mutex);
  voice->cone_inside = inside;
  voice->cone_outside = outside;
}

void MixerSetConeOutsideVolume(MixVoice* voice, int32_t volume) {
  std::lock_guard<std::mutex> lock(g_mixer.mutex);
  voice->cone_outside_volume = volume;
}

void MixerSetSourcePosition(MixVoice* voice, float x, float y, float z) {
  std::lock_guard<std::mutex> lock(g_mixer.mutex);
  voice->source[0] = x;
  voice->source[1] = y;
  voice->source[2] = z;
}

void MixerCursors(const MixVoice* voice, uint32_t* play, uint32_t* write) {
  uint32_t bytes = voice->frames * voice->format.nBlockAlign;
  uint32_t p = voice->play_byte.load();
  uint32_t w = p;
  if (voice->status.load() & DSBSTATUS_PLAYING) {
    uint32_t rate = voice->frequency.load();
    if (rate == 0) rate = voice->format.nSamplesPerSec;
    // The lead is 10 ms of frames: at 44100 Hz with 4-byte frames, 441 frames or 1764 bytes,
    // wrapped at the buffer's size.
    uint64_t lead = static_cast<uint64_t>(rate / 100) * voice->format.nBlockAlign;
    w = static_cast<uint32_t>((p + lead) % bytes);
  }
  if (play) *play = p;
  if (write) *write = w;
}

void MixerSetDeviceRate(uint32_t rate) {
  g_mixer.rate.store(rate);
}

uint32_t MixerDeviceRate() {
  return g_mixer.rate.load();
}

void MixerRender(int16_t* out, uint32_t frames) {
  Fired fired;
  std::unique_lock<std::mutex> lock(g_mixer.mutex);
  // The device rate is read once, so every chunk of one call resamples with the same step.
  uint32_t rate = g_mixer.rate.load();
  while (frames > 0) {
    uint32_t n = std::min(frames, kChunkFrames);
    float* accum = g_mixer.accum;
    // Only the 2 * n floats this chunk uses are cleared.
    std::fill(accum, accum + 2 * n, 0.0f);
    for (MixVoice* voice : g_mixer.voices) MixOneVoice(voice, accum, n, rate, &fired);
    // The one clipping step of the mix.
    for (uint32_t i = 0; i < 2 * n; ++i) {
      // Rounds to nearest before clipping to the int16 range, the only clipping in the mix.
      long s = std::lrint(accum[i]);
      out[i] = static_cast<int16_t>(std::clamp(s, -32768L, 32767L));
    }
    out += 2 * n;
    frames -= n;
    if (fired.count == Fired::kMax) break;  // deliver before noting more
  }
  lock.unlock();
  fired.Deliver();
  // The frames left after a full Fired list are rendered by a fresh call, which takes the lock
  // again.
  if (frames > 0) MixerRender(out, frames);
}
