// The software mixer under DirectSound: every secondary buffer is a voice; the audio backend
// pulls 16-bit stereo frames at its device rate. 8- and 16-bit PCM, mono and stereo, resampled
// linearly, summed in float and clipped once.
//
// Threads: the mixer lock guards the voice list, positions, notifications and 3D settings and is
// held only while a few voices are mixed (one backend period). Volume, pan, frequency, status
// and the published cursor are atomics, so SetVolume and GetStatus never wait for a mix.
#pragma once

#include <host/dsound.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct MixVoice {
  // Fixed at creation.
  std::shared_ptr<std::vector<uint8_t>> data;  // shared by duplicates
  WAVEFORMATEX format{};
  uint32_t frames = 0;  // whole frames in data (bytes / block align), at least 1
  uint32_t id = 0;      // the buffer's id in the capture log
  bool is3d = false;

  // Written by any thread, read by the mixer.
  std::atomic<uint32_t> status{0};     // DSBSTATUS_PLAYING | DSBSTATUS_LOOPING
  std::atomic<int32_t> volume{0};      // hundredths of a dB, -10000..0
  std::atomic<int32_t> pan{0};         // hundredths of a dB, -10000..10000
  std::atomic<uint32_t> frequency{0};  // Hz; 0 = the format's rate
  std::atomic<uint32_t> play_byte{0};  // play cursor published after each mix

  // Under the mixer lock.
  uint64_t position = 0;  // frames, 32.32 fixed point
  std::vector<DSBPOSITIONNOTIFY> notify;
  float source[3] = {0, 0, 0};  // 3D position, metres; the listener is at the origin
  uint32_t cone_inside = DS3D_DEFAULTCONEANGLE;   // degrees
  uint32_t cone_outside = DS3D_DEFAULTCONEANGLE;  // degrees
  int32_t cone_outside_volume = DS3D_DEFAULTCONEOUTSIDEVOLUME;
};

// Joins the voice to the mix (it plays once its status says so). The caller keeps ownership.
void MixerAddVoice(MixVoice* voice);

// Takes the voice out of the mix; after this returns the mixer no longer touches it.
void MixerRemoveVoice(MixVoice* voice);

// Starts the voice at its current position (looping or once); a playing voice changes only
// its looping flag.
void MixerPlay(MixVoice* voice, bool looping);

// Stops the voice where it is; true when it was playing (its stop notifications fired).
bool MixerStop(MixVoice* voice);

// Moves the play cursor to the frame holding byte offset.
void MixerSetPosition(MixVoice* voice, uint32_t offset);

// Replaces the notification positions; false (nothing changed) while the voice plays.
bool MixerSetNotifications(MixVoice* voice, const DSBPOSITIONNOTIFY* positions, uint32_t count);

// 3D settings of the voice.
void MixerSetCone(MixVoice* voice, uint32_t inside, uint32_t outside);
void MixerSetConeOutsideVolume(MixVoice* voice, int32_t volume);
void MixerSetSourcePosition(MixVoice* voice, float x, float y, float z);

// The play and write cursors in bytes. The write cursor runs 10 ms ahead while playing.
void MixerCursors(const MixVoice* voice, uint32_t* play, uint32_t* write);

// The backend's device rate in frames per second (set when the backend opens).
void MixerSetDeviceRate(uint32_t rate);
uint32_t MixerDeviceRate();

// Mixes frames stereo frames of every playing voice into out (interleaved left, right) and
// moves the voices on. Allocates nothing; safe from the backend's audio thread.
void MixerRender(int16_t* out, uint32_t frames);

// The gain 10^(hundredths_db / 2000) that volume and pan apply.
float MixerGainOfVolume(int32_t hundredths_db);
