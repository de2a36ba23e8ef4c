// Sound clips: one named piece of music or one effect in a sound buffer, with the game's volume
// handling: a start at a low volume with an optional ramp, a fade-out ramp at the stop, a
// trigger threshold for one-shot restarts and a ten-level volume ladder.
#pragma once

#include <host/dsound.h>

#include <cstdint>

struct SoundClip {
  char name[256];
  uint8_t playing;  // 1 when started at load
  float volume;     // hundredths of a decibel: -5000 silent, 0 full
  float target;
  uint32_t play_flags;  // DSBPLAY_LOOPING for music
  uint8_t fade_in;      // 0 none, 1 ramp
  uint8_t fade_out;
  uint8_t step_mode;           // 1 lets UpdateSoundClip walk the ladder
  IDirectSoundBuffer* buffer;  // owned
  int32_t step;                // 0..9 into the ladder
  float threshold;             // TriggerSoundClip plays only for a value above it
};

// The volume ladder, hundredths of a decibel.
extern const float ClipVolumeLadder[10];

void LoadSoundClip(SoundClip* clip, const char* folder, const char* name, uint8_t play,
                   uint8_t fadeIn, uint8_t fadeOut, uint8_t stepMode, uint32_t playFlags);
void StopSoundClip(SoundClip* clip);
bool TriggerSoundClip(SoundClip* clip, float value);
void UpdateSoundClip(SoundClip* clip);
void StepClipVolume(SoundClip* clip);
void SetClipStep(SoundClip* clip, int32_t index);
void SetClipVolume(SoundClip* clip, float volume);
void SetClipFades(SoundClip* clip, uint8_t in, uint8_t out);
void SetClipStepMode(SoundClip* clip, uint8_t mode);
void SetClipThreshold(SoundClip* clip, float threshold);
