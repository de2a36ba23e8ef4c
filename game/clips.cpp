// Sound clips. The ramps of the start and the stop run inside one call.
#include "game/clips.h"

#include <cstring>

#include "engine/base/memory.h"
#include "engine/io/inline_pack.h"
#include "engine/platform/sound.h"
#include "game/app_state.h"
#include "game/timing.h"
#include "game/wave.h"

// Read by StepClipVolume through the clip's step, clamped to 0..9; the last level, 0, is full
// volume.
const float ClipVolumeLadder[10] = {-4000, -3000, -2000, -2500, -2000, -1500, -1000, -600, -300, 0};

namespace {

void SetBufferVolume(SoundClip* clip, float volume) {
  // A clip whose buffer could not be made gets no call; its volume fields are still set by the
  // callers.
  if (clip->buffer != nullptr) clip->buffer->SetVolume(static_cast<LONG>(volume));
}

// A ramp from `from` to `to`. Stepped by 0.5 x FrameDelta (at most 0.05 a step, the frame time
// being capped at 0.1 s), the truncated volume passes through every whole hundredth between the
// two, so the buffer is given exactly those; the ramp ends whatever the frame time, also at 0.
void Ramp(SoundClip* clip, float from, float to) {
  if (clip->buffer == nullptr) return;
  LONG v = static_cast<LONG>(from);
  const LONG end = static_cast<LONG>(to);
  // Equal ends make no call. From -4000 to 0 the buffer is given -3999, -3998, ... 0, 4000 calls
  // in a row before this returns.
  const LONG dir = v < end ? 1 : -1;
  while (v != end) {
    v += dir;
    clip->buffer->SetVolume(v);
  }
}

}  // namespace

void LoadSoundClip(SoundClip* clip, const char* folder, const char* name, uint8_t play,
                   uint8_t fadeIn, uint8_t fadeOut, uint8_t stepMode, uint32_t playFlags) {
  IDirectSoundBuffer* buffer = nullptr;
  // A folder naming a ".pp" pack reads the clip as an entry of it; the entry's bytes are released
  // once the buffer is built from them.
  if (folder != nullptr && std::strstr(folder, ".pp") != nullptr) {
    char* bytes = nullptr;
    int32_t size = 0;
    ReadInlinePackEntry(folder, name, &bytes, &size);
    if (bytes != nullptr) {
      buffer = CreateSoundBufferFromWave(bytes, static_cast<uint32_t>(size));
      UtilityHeapFree(bytes);
    }
  } else if (folder != nullptr) {
    char path[260];
    // The length check leaves room for the terminator before strcat; a path that does not fit
    // leaves the buffer null.
    if (BuildPath(path, folder, "\\") && std::strlen(path) + std::strlen(name) < sizeof path) {
      std::strcat(path, name);
      buffer = CreateSoundBufferFromWaveFile(path);
    }
  }
  clip->buffer = buffer;
  // The buffer starts at -5000 before it plays, so a start is silent until a fade-in or the jump
  // to 0 raises it.
  SetBufferVolume(clip, -5000);
  if (play == 1 && buffer != nullptr) buffer->Play(0, 0, playFlags);
  std::memset(clip->name, 0, sizeof clip->name);
  // lstrcpynA stops at 256 bytes including its terminator; the memset clears the rest of the name.
  lstrcpynA(clip->name, name, sizeof clip->name);
  clip->playing = play;
  clip->fade_in = fadeIn, clip->fade_out = fadeOut, clip->step_mode = stepMode;
  clip->play_flags = playFlags;
  clip->volume = clip->target = -5000;
  clip->threshold = 65535.0f;
  // fadeIn 0 jumps to full, 1 ramps from -4000 to 0 within this call; any other value leaves the
  // clip at -5000 with target -5000.
  if (fadeIn == 0) {
    clip->volume = 0;
    SetBufferVolume(clip, 0);
  } else if (fadeIn == 1) {
    Ramp(clip, -4000, 0);
    clip->volume = clip->target = 0;
    SetBufferVolume(clip, 0);
  }
}

void StopSoundClip(SoundClip* clip) {
  // The fade runs only above -4000: a clip still at -5000 stops at once.
  if (clip->fade_out == 1 && clip->buffer != nullptr && clip->volume > -4000)
    Ramp(clip, clip->volume, -4000);
  clip->volume = clip->target = -5000;
  if (clip->buffer != nullptr) {
    clip->buffer->SetVolume(-5000);
    clip->buffer->Stop();
    clip->buffer->Release();
  }
  // The buffer was owned and is released, so later calls on this clip find no buffer.
  clip->buffer = nullptr;
  clip->playing = 0;
  clip->play_flags = 0;
  clip->fade_in = clip->fade_out = clip->step_mode = 0;
  clip->threshold = 65535.0f;
  std::memset(clip->name, 0, sizeof clip->name);
}

bool TriggerSoundClip(SoundClip* clip, float value) {
  // The negated test also refuses a NaN value, which compares false either way.
  if (!(value > clip->threshold)) return false;
  if (clip->buffer != nullptr) RestartSoundBuffer(clip->buffer, 0);
  return true;
}

void UpdateSoundClip(SoundClip* clip) {
  // UpdateSoundClip passes 0, so a clip not started at load restarts each update only once its
  // threshold is set below 0.
  if (!clip->playing)
    TriggerSoundClip(clip, 0.0f);
  else if (clip->step_mode == 1)
    StepClipVolume(clip);
}

void StepClipVolume(SoundClip* clip) {
  int32_t step = clip->step < 0 ? 0 : (clip->step > 9 ? 9 : clip->step);
  clip->target = ClipVolumeLadder[step];
  float diff = clip->target - clip->volume;
  // Within 10 x FrameDelta of the target the volume lands on it; farther off it moves 5 x
  // FrameDelta: from -4000 towards 0 with FrameDelta 0.1 it goes to -3999.5.
  if (diff <= 10 * FrameDelta && diff >= -10 * FrameDelta)
    clip->volume = clip->target;
  else
    clip->volume += diff > 0 ? 5 * FrameDelta : -5 * FrameDelta;
  SetBufferVolume(clip, clip->volume);
}

void SetClipStep(SoundClip* clip, int32_t index) {
  clip->step = index;
}

void SetClipVolume(SoundClip* clip, float volume) {
  clip->volume = volume;
  SetBufferVolume(clip, volume);
}

void SetClipFades(SoundClip* clip, uint8_t in, uint8_t out) {
  clip->fade_in = in, clip->fade_out = out;
}
void SetClipStepMode(SoundClip* clip, uint8_t mode) {
  clip->step_mode = mode;
}
void SetClipThreshold(SoundClip* clip, float threshold) {
  clip->threshold = threshold;
}
