// The demo sounds: voices, music, the effect and the special voices, synthesised as PCM WAV
// files. Each is a short phrase of tones whose pattern is its own, so that no two are alike.
#pragma once

#include <cstdint>
#include <string>

struct WavShape {
  uint32_t rate;      // 22050 or 44100
  uint16_t channels;  // 1 or 2
  bool extended_fmt;  // an 18-byte "fmt " chunk (with cbSize) instead of 16 bytes
};

// A voice for a message: four notes from the message number's digits, over a timbre of the
// chapter. Written mono 22050 Hz; every other voice uses an 18-byte "fmt " chunk.
std::string MakeVoice(int number);

// A title call: one of five (letter 0..4 for "A".."E"), a rising call in two syllables.
std::string MakeTitleCall(int letter);

// A loop of music (bars of chords and a melody) that starts and ends in silence, so that it
// joins without a click. `piece` chooses key, tempo and pattern.
std::string MakeMusic(int piece, const WavShape& shape);

// The short effect "g_00.wav": a wind chime.
std::string MakeChime();

// The special voices of the textless sequence: a looping hum, a swell, and a wave.
std::string MakeHum();
std::string MakeSwell();
std::string MakeWave();

// A complete RIFF WAVE image from 16-bit samples (interleaved when stereo).
std::string EncodeWav(const int16_t* samples, size_t frames, const WavShape& shape);
