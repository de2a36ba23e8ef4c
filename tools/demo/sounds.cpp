// Additive synthesis with envelopes: every note starts and ends at zero amplitude, so voices
// and music loops have no click at their edges.
#include "tools/demo/sounds.h"

#include <cmath>
#include <vector>

#include "tools/demo/canvas.h"

namespace {

constexpr float kTwoPi = 6.28318531f;

void PutU16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void PutU32(std::string* s, uint32_t v) {
  PutU16(s, v & 0xFFFF);
  PutU16(s, v >> 16);
}

// A buffer of float frames, one vector per channel.
struct Track {
  uint32_t rate;
  std::vector<float> left, right;
  explicit Track(uint32_t r, float seconds)
      : rate(r), left(static_cast<size_t>(seconds * r)), right(left.size()) {}
};

float Semitone(float base, int steps) {
  return base * std::pow(2.0f, steps / 12.0f);
}

// One note: start and length in seconds, frequency, gain, harmonics rolloff, pan -1..1.
// The envelope rises over `attack` and falls as a sine-shaped tail to exactly 0 at the end.
void AddNote(Track* t, float start, float length, float freq, float gain, float bright, float pan,
             float attack = 0.01f) {
  size_t s0 = static_cast<size_t>(start * t->rate);
  size_t n = static_cast<size_t>(length * t->rate);
  float gl = gain * (1 - pan) / 2, gr = gain * (1 + pan) / 2;
  for (size_t i = 0; i < n && s0 + i < t->left.size(); ++i) {
    float time = static_cast<float>(i) / t->rate;
    float u = static_cast<float>(i) / n;
    float env = std::min(1.0f, time / attack) * std::pow(std::sin((1 - u) * kTwoPi / 4), 2.0f) *
                std::exp(-2.5f * u);
    float v = 0, h_gain = 1;
    for (int h = 1; h <= 5; ++h) {
      v += h_gain * std::sin(kTwoPi * freq * h * time);
      h_gain *= bright;
    }
    t->left[s0 + i] += v * env * gl;
    t->right[s0 + i] += v * env * gr;
  }
}

std::string Finish(const Track& t, const WavShape& shape) {
  std::vector<int16_t> pcm;
  pcm.reserve(t.left.size() * shape.channels);
  for (size_t i = 0; i < t.left.size(); ++i) {
    for (int ch = 0; ch < shape.channels; ++ch) {
      float v = shape.channels == 1 ? (t.left[i] + t.right[i]) : (ch == 0 ? t.left[i] : t.right[i]);
      v = std::max(-1.0f, std::min(1.0f, v));
      pcm.push_back(static_cast<int16_t>(std::lround(v * 30000.0f)));
    }
  }
  return EncodeWav(pcm.data(), t.left.size(), shape);
}

}  // namespace

std::string EncodeWav(const int16_t* samples, size_t frames, const WavShape& shape) {
  uint32_t fmt_size = shape.extended_fmt ? 18 : 16;
  uint32_t data_size = static_cast<uint32_t>(frames * shape.channels * 2);
  std::string s = "RIFF";
  PutU32(&s, 4 + 8 + fmt_size + 8 + data_size);
  s += "WAVEfmt ";
  PutU32(&s, fmt_size);
  PutU16(&s, 1);  // PCM
  PutU16(&s, shape.channels);
  PutU32(&s, shape.rate);
  PutU32(&s, shape.rate * shape.channels * 2);
  PutU16(&s, shape.channels * 2u);
  PutU16(&s, 16);
  if (shape.extended_fmt) PutU16(&s, 0);
  s += "data";
  PutU32(&s, data_size);
  for (size_t i = 0; i < frames * shape.channels; ++i)
    PutU16(&s, static_cast<uint16_t>(samples[i]));
  return s;
}

std::string MakeVoice(int number) {
  // The chapter (thousands digit) gives the timbre and base pitch; the last three digits give
  // three notes and a closing note, so the phrase is different for every number.
  int chapter = number / 1000;
  int d[3] = {(number / 100) % 10, (number / 10) % 10, number % 10};
  static const int kScale[10] = {0, 2, 4, 7, 9, 12, 14, 16, 19, 21};
  float base = 180.0f + 20.0f * chapter;
  float bright = 0.25f + 0.05f * (chapter % 5);
  Track t(22050, 1.3f);
  float at = 0.02f;
  for (int i = 0; i < 3; ++i) {
    float len = 0.18f + 0.04f * ((d[i] + i) % 3);
    AddNote(&t, at, len, Semitone(base, kScale[d[i]]), 0.28f, bright, 0);
    at += len + 0.02f;
  }
  AddNote(&t, at, 0.4f, Semitone(base, kScale[(d[0] + d[1] + d[2]) % 10] - 12 + 12), 0.3f, bright,
          0, 0.03f);
  return Finish(t, {22050, 1, (number % 2) == 1});
}

std::string MakeTitleCall(int letter) {
  float base = 300.0f + 40.0f * letter;
  Track t(22050, 1.4f);
  AddNote(&t, 0.05f, 0.35f, base, 0.3f, 0.5f, 0);
  AddNote(&t, 0.42f, 0.30f, Semitone(base, 3 + letter), 0.3f, 0.5f, 0);
  AddNote(&t, 0.75f, 0.55f, Semitone(base, 7 + letter), 0.3f, 0.4f, 0);
  return Finish(t, {22050, 1, letter % 2 == 0});
}

std::string MakeMusic(int piece, const WavShape& shape) {
  // Four bars of four beats; chords on the beats, a melody in eighths, a bass on the downbeat.
  static const int kProgressions[4][4] = {{0, 5, 7, 3}, {0, 9, 5, 7}, {0, 3, 8, 7}, {0, 7, 9, 5}};
  static const int kMelody[4][8] = {{7, 9, 12, 9, 7, 4, 2, 4},
                                    {12, 11, 9, 7, 9, 7, 4, 2},
                                    {0, 3, 7, 10, 7, 3, 5, 2},
                                    {4, 7, 9, 12, 14, 12, 9, 7}};
  float bpm = 84.0f + 12.0f * piece;
  float beat = 60.0f / bpm;
  float root = 196.0f * std::pow(2.0f, (piece * 5 % 12) / 12.0f);
  Track t(shape.rate, beat * 16);
  const int* prog = kProgressions[piece % 4];
  const int* mel = kMelody[piece % 4];
  for (int bar = 0; bar < 4; ++bar) {
    float bar_start = bar * 4 * beat;
    int chord = prog[bar];
    for (int b = 0; b < 4; ++b) {
      for (int k : {0, 4, 7}) {
        int third = (piece == 2 && k == 4) ? 3 : k;  // the third piece is in a minor key
        AddNote(&t, bar_start + b * beat, beat * 0.95f, Semitone(root, chord + third), 0.07f, 0.3f,
                k == 0 ? -0.4f : 0.4f, 0.02f);
      }
    }
    AddNote(&t, bar_start, beat * 3.9f, Semitone(root, chord - 12), 0.18f, 0.2f, 0, 0.02f);
    for (int e = 0; e < 8; ++e) {
      int step = mel[(e + bar * 3) % 8];
      AddNote(&t, bar_start + e * beat / 2, beat * 0.48f, Semitone(root, step + 12), 0.12f, 0.45f,
              0.2f * ((e % 2) ? 1 : -1));
    }
  }
  return Finish(t, shape);
}

std::string MakeChime() {
  Track t(44100, 0.7f);
  AddNote(&t, 0, 0.7f, 1318.5f, 0.25f, 0.15f, 0, 0.002f);
  AddNote(&t, 0.05f, 0.6f, 1975.5f, 0.18f, 0.1f, 0, 0.002f);
  return Finish(t, {44100, 1, false});
}

std::string MakeHum() {
  // A one-second loop whose notes end exactly at the loop's end.
  Track t(22050, 1.0f);
  AddNote(&t, 0, 0.5f, 110, 0.3f, 0.6f, 0, 0.05f);
  AddNote(&t, 0.5f, 0.5f, 123.47f, 0.3f, 0.6f, 0, 0.05f);
  return Finish(t, {22050, 2, true});
}

std::string MakeSwell() {
  Track t(22050, 1.6f);
  for (int k = 0; k < 4; ++k)
    AddNote(&t, 0.1f * k, 1.2f, Semitone(261.6f, k * 4), 0.15f, 0.4f, 0, 0.4f);
  return Finish(t, {22050, 1, false});
}

std::string MakeWave() {
  // Filtered noise in one swell: the sea at the foot of the cape.
  Track t(22050, 1.5f);
  Random rnd{56005};
  float lp = 0;
  for (size_t i = 0; i < t.left.size(); ++i) {
    float u = static_cast<float>(i) / t.left.size();
    float env = std::pow(std::sin(u * 3.14159265f), 2.0f);
    lp += 0.08f * ((rnd.Unit() * 2 - 1) - lp);
    t.left[i] = t.right[i] = lp * env * 0.9f;
  }
  return Finish(t, {22050, 1, true});
}
