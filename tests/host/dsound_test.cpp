// DirectSound through the headless mixer: every sound result is read back from the capture
// (audio.wav and events.log) after driving the virtual clock with presents.
#include <gtest/gtest.h>
#include <host/dsound.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "core/capture.h"
#include "core/clock.h"
#include "core/faults.h"
#include "core/settings.h"
#include "support/test_support.h"

namespace {

// Each HostClockPresent mixes this many device frames, which is why the tests expect a capture of
// n presents to hold n times 735 stereo frames.
constexpr int kFramesPerPresent = 735;  // 44100 / 60

// Derives the block size as channels times bits over 8, so 16-bit mono is 2 bytes, and the byte
// rate from it: 22050 Hz 16-bit mono gives 44100 bytes a second. Odd inputs pass straight through,
// so 0 channels yields a block align of 0.
WAVEFORMATEX Format(DWORD rate, WORD bits, WORD channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// Starts from a zeroed description whose dwSize is the full struct size; tests that probe size
// checks overwrite dwSize afterwards.
DSBUFFERDESC Desc(DWORD flags, DWORD bytes, WAVEFORMATEX* format) {
  DSBUFFERDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = flags;
  d.dwBufferBytes = bytes;
  d.lpwfxFormat = format;
  return d;
}

// Buffers made with these flags accept volume, pan and frequency calls; a buffer made with
// DSBCAPS_STATIC alone gets DSERR_CONTROLUNAVAIL from them instead.
constexpr DWORD kLoaderFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN |
                               DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;

// Every call advances the virtual clock by one present and so adds one present's worth of frames
// to the mix.
void Present(int n) {
  for (int i = 0; i < n; ++i) HostClockPresent();
}

// Stereo frames of audio.wav as (left, right) pairs.
std::vector<std::pair<int, int>> ReadMix(const std::string& path) {
  // Skips the 44-byte header and reads each 4-byte frame as two 16-bit samples in native byte
  // order.
  std::string bytes = ReadTestFile(path);
  std::vector<std::pair<int, int>> frames;
  // A file shorter than the header gives an empty mix; a trailing partial frame is dropped by the
  // loop bound.
  if (bytes.size() < 44) return frames;
  for (size_t i = 44; i + 4 <= bytes.size(); i += 4) {
    int16_t l, r;
    std::memcpy(&l, bytes.data() + i, 2);
    std::memcpy(&r, bytes.data() + i + 2, 2);
    frames.emplace_back(l, r);
  }
  return frames;
}

class DirectSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capture_ = TestPath(std::string("capture-") +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The capture path must be in the environment and reloaded before the device is created so
    // that the device captures into it.
    setenv("KOVA_CAPTURE", capture_.c_str(), 1);
    ReloadHostSettings();
    // Resetting the clock makes the events log start at frame=0 ms=0 in every test.
    HostClockReset();
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds_, nullptr), DS_OK);
    ASSERT_EQ(ds_->SetCooperativeLevel(HandleFromValue<HWND>(1), DSSCL_NORMAL), DS_OK);
  }
  // The device is released first because that finishes audio.wav; only then is the capture closed,
  // faults armed by HostFailNextCalls cleared, and the capture setting removed so later tests run
  // without it.
  void TearDown() override {
    CloseDevice();
    HostCaptureClose();
    HostClearFaults();
    unsetenv("KOVA_CAPTURE");
    ReloadHostSettings();
  }
  // Nulling ds_ makes a second call a no-op, so tests may close the device early and TearDown
  // still runs.
  void CloseDevice() {
    if (ds_) ds_->Release();
    ds_ = nullptr;
  }

  // A 16-bit buffer holding samples (interleaved when stereo).
  IDirectSoundBuffer* Make16(const std::vector<int16_t>& samples, DWORD rate, WORD channels,
                             DWORD flags = kLoaderFlags) {
    WAVEFORMATEX f = Format(rate, 16, channels);
    // The buffer holds two bytes per sample, so 100 mono samples make a 200-byte buffer.
    DSBUFFERDESC d = Desc(flags, static_cast<DWORD>(samples.size() * 2), &f);
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    // A failed creation has already been reported by EXPECT_EQ; returning null lets the test fail
    // on its own use of the buffer instead of crashing here.
    if (!b) return nullptr;
    Fill(b, samples.data(), samples.size() * 2);
    return b;
  }
  // Locks from offset 0 and insists the first region covers all n bytes, so n must not exceed the
  // buffer size. Because this is a void function, a failed ASSERT only leaves Fill, not the test.
  static void Fill(IDirectSoundBuffer* b, const void* bytes, size_t n) {
    void *p1, *p2;
    DWORD n1, n2;
    ASSERT_EQ(b->Lock(0, static_cast<DWORD>(n), &p1, &n1, &p2, &n2, 0), DS_OK);
    ASSERT_EQ(n1, n);
    std::memcpy(p1, bytes, n);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  }
  // After this call ds_ is null, so no further device calls may follow in the same test.
  std::vector<std::pair<int, int>> Mix() {
    CloseDevice();  // finishes audio.wav
    return ReadMix(capture_ + "/audio.wav");
  }

  std::string capture_;
  IDirectSound* ds_ = nullptr;
};

TEST_F(DirectSoundTest, RefusesBadSizesAndFormats) {
  struct Case {
    const char* what;
    WAVEFORMATEX format;
    DWORD bytes;
    DWORD flags;
    HRESULT expected;
  };
  // Tag 2 marks a format other than WAVE_FORMAT_PCM, so only PCM buffers are accepted.
  WAVEFORMATEX adpcm = Format(22050, 16, 1);
  adpcm.wFormatTag = 2;
  WAVEFORMATEX bad_align = Format(22050, 16, 2);
  bad_align.nBlockAlign = 0;
  // The block align is kept consistent at 6 and the size in that case is 120, a multiple of it, so
  // only the channel count is at fault.
  WAVEFORMATEX three = Format(22050, 16, 1);
  three.nChannels = 3;
  three.nBlockAlign = 6;
  Case cases[] = {
      {"pcm 16 mono", Format(22050, 16, 1), 100, kLoaderFlags, DS_OK},
      {"smallest", Format(100, 8, 1), DSBSIZE_MIN, 0, DS_OK},
      {"fastest", Format(100000, 16, 2), 4000, 0, DS_OK},
      {"3d mono with pan", Format(22050, 16, 1), 100, 0xF2, DS_OK},
      {"adpcm", adpcm, 100, 0, DSERR_BADFORMAT},
      {"no channels", Format(22050, 16, 0), 100, 0, DSERR_BADFORMAT},
      {"three channels", three, 120, 0, DSERR_BADFORMAT},
      {"24 bits", Format(22050, 24, 1), 120, 0, DSERR_BADFORMAT},
      {"4 bits", Format(22050, 4, 2), 120, 0, DSERR_BADFORMAT},
      {"block align 0", bad_align, 100, 0, DSERR_BADFORMAT},
      {"rate 99", Format(99, 16, 1), 100, 0, DSERR_BADFORMAT},
      {"rate 100001", Format(100001, 16, 1), 100, 0, DSERR_BADFORMAT},
      {"rate 0", Format(0, 16, 1), 100, 0, DSERR_BADFORMAT},
      {"empty", Format(22050, 16, 1), 0, 0, DSERR_INVALIDPARAM},
      {"below minimum", Format(22050, 8, 1), DSBSIZE_MIN - 1, 0, DSERR_INVALIDPARAM},
      {"above maximum", Format(22050, 16, 1), DSBSIZE_MAX + 1u, 0, DSERR_INVALIDPARAM},
      {"3d stereo", Format(22050, 16, 2), 100, DSBCAPS_CTRL3D, DSERR_INVALIDPARAM},
  };
  for (Case& c : cases) {
    DSBUFFERDESC d = Desc(c.flags, c.bytes, &c.format);
    // Presetting the out pointer to a non-null value shows that every refused creation writes
    // nullptr back.
    IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(1);
    EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), c.expected) << c.what;
    EXPECT_EQ(b != nullptr, c.expected == DS_OK) << c.what;
    // Only successful cases produce a buffer to release.
    if (b) b->Release();
  }
  WAVEFORMATEX f = Format(22050, 16, 1);
  DSBUFFERDESC d = Desc(0, 100, &f);
  IDirectSoundBuffer* b = nullptr;
  // A dwSize of 20 is refused while DSBUFFERDESC_SIZE32 is accepted, so the size field is checked
  // against the accepted values, not against a minimum.
  d.dwSize = 20;
  EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);
  d.dwSize = DSBUFFERDESC_SIZE32;
  ASSERT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
  b->Release();
  // A secondary buffer with no format is refused even with a valid size.
  d.lpwfxFormat = nullptr;
  EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);
}

// The ramp runs from -5000 to 4900 in steps of 100 over 100 samples; the one-shot is 50 samples of
// 3000, so the two overlap only for the first 50 frames.
TEST_F(DirectSoundTest, LoopingBufferRepeatsAndOneShotStopsAtItsEnd) {
  std::vector<int16_t> ramp(100);
  for (int i = 0; i < 100; ++i) ramp[i] = static_cast<int16_t>(i * 100 - 5000);
  IDirectSoundBuffer* loop = Make16(ramp, 44100, 1);
  std::vector<int16_t> once(50, 3000);
  IDirectSoundBuffer* shot = Make16(once, 44100, 1);
  // Presenting before Play leaves the first 735 frames of the mix silent, which the first check
  // loop relies on.
  Present(1);  // the mix starts one frame in
  ASSERT_EQ(loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  ASSERT_EQ(shot->Play(0, 0, 0), DS_OK);
  DWORD status = 0;
  ASSERT_EQ(shot->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, static_cast<DWORD>(DSBSTATUS_PLAYING));
  ASSERT_EQ(loop->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, static_cast<DWORD>(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
  // Two presents are 1470 frames, far past the one-shot's 50, so it has stopped and its status
  // reads 0.
  Present(2);
  ASSERT_EQ(shot->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  DWORD play = 1;
  ASSERT_EQ(shot->GetCurrentPosition(&play, nullptr), DS_OK);
  EXPECT_EQ(play, 0u);  // a finished one-shot rewinds
  ASSERT_EQ(loop->GetCurrentPosition(&play, nullptr), DS_OK);
  // 2 × 735 = 1470 frames played, 1470 mod 100 = 70 frames into the loop, at 2 bytes a frame that
  // is 140.
  EXPECT_EQ(play, (2u * kFramesPerPresent % 100) * 2);
  loop->Release();
  shot->Release();

  auto mix = Mix();
  ASSERT_EQ(mix.size(), 3u * kFramesPerPresent);
  // A mono buffer is mixed equally into both channels, so each frame is a pair of equal values.
  for (int k = 0; k < kFramesPerPresent; ++k) ASSERT_EQ(mix[k], std::make_pair(0, 0)) << k;
  for (int k = 0; k < 2 * kFramesPerPresent; ++k) {
    int expected = ramp[k % 100] + (k < 50 ? 3000 : 0);
    ASSERT_EQ(mix[kFramesPerPresent + k], std::make_pair(expected, expected)) << k;
  }
}

// Volume and pan are in hundredths of a decibel: -600 gives 10^(-600/2000) ≈ 0.501, so 10000
// becomes about 5012. A positive pan lowers only the left side, a negative one only the right.
TEST_F(DirectSoundTest, VolumeAndPanFollowTheDecibelFormulas) {
  struct Case {
    LONG volume, pan;
  } cases[] = {{0, 0}, {-600, 0}, {-2000, 0}, {0, -1000}, {0, 2500}, {-300, 10000}, {-10000, 0}};
  std::vector<IDirectSoundBuffer*> buffers;
  for (const Case& c : cases) {
    IDirectSoundBuffer* b = Make16(std::vector<int16_t>(64, 10000), 44100, 1);
    ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
    ASSERT_EQ(b->SetPan(c.pan), DS_OK);
    LONG v = 1, p = 1;
    ASSERT_EQ(b->GetVolume(&v), DS_OK);
    ASSERT_EQ(b->GetPan(&p), DS_OK);
    EXPECT_EQ(v, c.volume);
    EXPECT_EQ(p, c.pan);
    buffers.push_back(b);
  }
  // One buffer at a time, one present each.
  for (IDirectSoundBuffer* b : buffers) {
    b->Play(0, 0, DSBPLAY_LOOPING);
    Present(1);
    b->Stop();
  }
  for (IDirectSoundBuffer* b : buffers) b->Release();
  auto mix = Mix();
  ASSERT_EQ(mix.size(), std::size(cases) * kFramesPerPresent);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    double gain = std::pow(10.0, c.volume / 2000.0);
    // For pan 2500 the left side is 10000 × 10^(-1.25) ≈ 562 while the right stays at 10000; for
    // volume -300 with pan 10000 the left is practically 0 and the right about 7079.
    double left = 10000 * gain * (c.pan > 0 ? std::pow(10.0, -c.pan / 2000.0) : 1.0);
    double right = 10000 * gain * (c.pan < 0 ? std::pow(10.0, c.pan / 2000.0) : 1.0);
    // Frame 100 of each block lies well inside the block and the 64-sample loop, so it reads a
    // steady value.
    auto frame = mix[i * kFramesPerPresent + 100];
    EXPECT_NEAR(frame.first, left, 1.0) << c.volume << " " << c.pan;
    EXPECT_NEAR(frame.second, right, 1.0) << c.volume << " " << c.pan;
  }
}

TEST_F(DirectSoundTest, ControlsTheBufferWasNotMadeWithAreUnavailable) {
  // A buffer with only DSBCAPS_STATIC has none of the volume, pan, frequency, 3D or notify
  // controls.
  IDirectSoundBuffer* b = Make16(std::vector<int16_t>(64, 0), 22050, 1, DSBCAPS_STATIC);
  LONG l;
  DWORD d;
  EXPECT_EQ(b->SetVolume(-100), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(b->GetVolume(&l), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(b->SetPan(100), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(b->GetPan(&l), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(b->SetFrequency(11025), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(b->GetFrequency(&d), DSERR_CONTROLUNAVAIL);
  // The out pointer starts non-null to show that a refused QueryInterface sets it to nullptr.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(b->QueryInterface(IID_IDirectSoundNotify, &out), E_NOINTERFACE);
  b->Release();

  IDirectSoundBuffer* full = Make16(std::vector<int16_t>(64, 0), 22050, 1);
  // Volume must lie between DSBVOLUME_MIN and 0, so 1 is refused as well as anything below the
  // minimum.
  EXPECT_EQ(full->SetVolume(DSBVOLUME_MIN - 1), DSERR_INVALIDPARAM);
  EXPECT_EQ(full->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(full->SetPan(DSBPAN_RIGHT + 1), DSERR_INVALIDPARAM);
  // Frequencies below 100 Hz are refused, matching the lowest rate CreateSoundBuffer accepts.
  EXPECT_EQ(full->SetFrequency(99), DSERR_INVALIDPARAM);
  // Before any SetFrequency the buffer reports the sample rate of its format.
  ASSERT_EQ(full->GetFrequency(&d), DS_OK);
  EXPECT_EQ(d, 22050u);
  ASSERT_EQ(full->SetFrequency(44100), DS_OK);
  ASSERT_EQ(full->GetFrequency(&d), DS_OK);
  EXPECT_EQ(d, 44100u);
  full->Release();
}

TEST_F(DirectSoundTest, PlayCursorMovesWithTheMix) {
  struct Case {
    DWORD rate;
    WORD bits, channels;
  } cases[] = {{44100, 16, 1}, {22050, 16, 1}, {11025, 8, 2}, {22050, 8, 1}};
  for (const Case& c : cases) {
    WAVEFORMATEX f = Format(c.rate, c.bits, c.channels);
    // Two seconds of data is far more than 10 presents play, so the one-shot is still running when
    // its cursor is read.
    DSBUFFERDESC d = Desc(kLoaderFlags, f.nAvgBytesPerSec * 2, &f);  // two seconds
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    DWORD play = 1, write = 1;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u);
    b->Play(0, 0, 0);
    Present(10);
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    // 10 presents are 7350 device frames, rate / 44100 source frames each.
    DWORD frames = static_cast<DWORD>(uint64_t{10} * kFramesPerPresent * c.rate / 44100);
    EXPECT_EQ(play, frames * f.nBlockAlign) << c.rate;
    // The write cursor leads the play cursor by rate/100 frames, 10 ms: at 22050 Hz that is 220
    // frames, 440 bytes.
    EXPECT_EQ(write, play + c.rate / 100 * f.nBlockAlign) << c.rate;
    ASSERT_EQ(b->SetCurrentPosition(f.nBlockAlign * 7 + 1), DS_OK);
    ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
    // An offset inside a frame is rounded down, so 7 × align + 1 reads back as 7 × align.
    EXPECT_EQ(play, (f.nBlockAlign * 7u + 1) / f.nBlockAlign * f.nBlockAlign);  // a whole frame
    // An offset equal to the buffer size is past the last byte and is refused.
    EXPECT_EQ(b->SetCurrentPosition(d.dwBufferBytes), DSERR_INVALIDPARAM);
    b->Release();
  }
}

TEST_F(DirectSoundTest, DuplicateSharesDataAndPlaysBesideItsOriginal) {
  // 2000 samples outlast one present of 735 frames, so neither voice wraps during the checks
  // below.
  std::vector<int16_t> ramp(2000);
  for (int i = 0; i < 2000; ++i) ramp[i] = static_cast<int16_t>(i * 10);
  IDirectSoundBuffer* original = Make16(ramp, 44100, 1);
  IDirectSoundBuffer* copy = nullptr;
  ASSERT_EQ(ds_->DuplicateSoundBuffer(original, &copy), DS_OK);
  ASSERT_EQ(copy->SetVolume(-2000), DS_OK);  // a tenth
  LONG v;
  ASSERT_EQ(original->GetVolume(&v), DS_OK);
  EXPECT_EQ(v, 0);  // volumes are the buffers' own
  // The original plays alone through the first present, so the first block equals the ramp
  // exactly.
  original->Play(0, 0, DSBPLAY_LOOPING);
  Present(1);
  copy->Play(0, 0, DSBPLAY_LOOPING);
  // After this release only the copy is heard in the second block, and it starts from offset 0
  // rather than the original's position.
  original->Release();  // the copy keeps the data
  Present(1);
  DWORD status;
  ASSERT_EQ(copy->GetStatus(&status), DS_OK);
  EXPECT_TRUE(status & DSBSTATUS_PLAYING);
  copy->Release();
  auto mix = Mix();
  ASSERT_EQ(mix.size(), 2u * kFramesPerPresent);
  for (int k = 0; k < kFramesPerPresent; ++k) ASSERT_EQ(mix[k].first, ramp[k]) << k;
  for (int k = 0; k < kFramesPerPresent; ++k)
    ASSERT_NEAR(mix[kFramesPerPresent + k].first, ramp[k] / 10.0, 1.0) << k;
}

// Every new buffer starts silent, whatever bytes a buffer of the same size that went before it
// held: 8-bit silence is 0x80, 16-bit silence 0. A buffer whose bytes a duplicate still holds
// gives none of them to the next.
TEST_F(DirectSoundTest, ANewBufferStartsSilentAfterAnyReleasedOne) {
  // Every buffer in this test has the same size, so a reused block of memory would reveal the fill
  // of the buffer released before it.
  constexpr DWORD kBytes = 6000;
  // Copies the bytes the first Lock shows before anything is written, then overwrites them with
  // the fill so the next buffer would see the fill if it inherited the memory.
  auto make = [&](WORD bits, uint8_t fill) {
    WAVEFORMATEX f = Format(22050, bits, 1);
    DSBUFFERDESC d = Desc(kLoaderFlags, kBytes, &f);
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    void *p1, *p2;
    DWORD n1, n2;
    EXPECT_EQ(b->Lock(0, kBytes, &p1, &n1, &p2, &n2, 0), DS_OK);
    const std::vector<uint8_t> bytes(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + n1);
    std::memset(p1, fill, n1);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    return std::make_pair(b, bytes);
  };
  // The size check keeps a short first lock region from passing as silent.
  auto every = [](const std::vector<uint8_t>& bytes, uint8_t value) {
    return bytes.size() == kBytes &&
           std::all_of(bytes.begin(), bytes.end(), [&](uint8_t b) { return b == value; });
  };
  const struct {
    WORD bits;
    uint8_t fill;
  } steps[] = {{8, 0x11}, {16, 0x22}, {8, 0x33}, {8, 0x44}, {16, 0x55}, {16, 0x66}};
  for (const auto& step : steps) {
    auto [buffer, bytes] = make(step.bits, step.fill);
    EXPECT_TRUE(every(bytes, step.bits == 8 ? 0x80 : 0)) << step.bits << " " << int(step.fill);
    buffer->Release();
  }
  auto [original, first] = make(16, 0x77);
  IDirectSoundBuffer* copy = nullptr;
  ASSERT_EQ(ds_->DuplicateSoundBuffer(original, &copy), DS_OK);
  // The copy still holds the 0x77 bytes after the original goes, so the next buffer must not get
  // them.
  original->Release();
  auto [next, second] = make(16, 0x88);
  EXPECT_TRUE(every(second, 0));
  void *p1, *p2;
  DWORD n1, n2;
  ASSERT_EQ(copy->Lock(0, kBytes, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_TRUE(
      every(std::vector<uint8_t>(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + n1), 0x77));
  ASSERT_EQ(copy->Unlock(p1, n1, p2, n2), DS_OK);
  copy->Release();
  next->Release();
}

TEST_F(DirectSoundTest, ConeOutsideVolumeAppliesOutsideTheCone) {
  struct Case {
    const char* what;
    // A source at negative z sits with the listener in front of its cone, and at positive z the
    // listener is behind it; z = 0 is the case named at the listener.
    float z;  // the source on the z axis; its cone points along +z
    DWORD inside, outside;
    LONG outside_volume;
    double gain;
  } cases[] = {
      {"default cone", 1, DS3D_DEFAULTCONEANGLE, DS3D_DEFAULTCONEANGLE, -2000, 1.0},
      {"listener behind the cone", 1, 90, 180, -2000, 0.1},
      {"listener in front", -1, 90, 180, -2000, 1.0},
      {"at the listener", 0, 0, 0, -2000, 1.0},
      {"behind, two metres", 2, 30, 60, -600, 0.5 * std::pow(10.0, -0.3)},
  };
  std::vector<IDirectSoundBuffer*> buffers;
  for (const Case& c : cases) {
    IDirectSoundBuffer* b =
        Make16(std::vector<int16_t>(64, 10000), 44100, 1, 0xF2 /* the 3D loader's flags */);
    IDirectSound3DBuffer* b3 = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), DS_OK);
    ASSERT_EQ(b3->SetConeAngles(c.inside, c.outside, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(b3->SetConeOutsideVolume(c.outside_volume, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(b3->SetPosition(0, 0, c.z, DS3D_IMMEDIATE), DS_OK);
    // An inside angle larger than the outside one, an outside angle above 360, and an outside
    // volume above 0 are each refused.
    EXPECT_EQ(b3->SetConeAngles(200, 100, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(b3->SetConeAngles(0, 361, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(b3->SetConeOutsideVolume(1, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    b3->Release();  // the buffer lives on through its own reference
    buffers.push_back(b);
  }
  for (IDirectSoundBuffer* b : buffers) {
    b->Play(0, 0, DSBPLAY_LOOPING);
    Present(1);
    b->Stop();
  }
  for (IDirectSoundBuffer* b : buffers) b->Release();
  auto mix = Mix();
  ASSERT_EQ(mix.size(), std::size(cases) * kFramesPerPresent);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Frame 10 of each block is read because each case again plays alone for one present.
    auto frame = mix[i * kFramesPerPresent + 10];
    EXPECT_NEAR(frame.first, 10000 * cases[i].gain, 1.0) << cases[i].what;
    EXPECT_NEAR(frame.second, 10000 * cases[i].gain, 1.0) << cases[i].what;
  }
}

TEST_F(DirectSoundTest, ResamplesAndClipsOnce) {
  // 22050 Hz played at 44100: every second output frame is the midpoint of two inputs.
  IDirectSoundBuffer* slow = Make16({0, 1000, 2000, 3000}, 22050, 1);
  // Two loud stereo buffers whose sum clips, and an 8-bit one at its full negative swing.
  IDirectSoundBuffer* loud1 = Make16({30000, -30000}, 44100, 2);
  IDirectSoundBuffer* loud2 = Make16({30000, -30000}, 44100, 2);
  WAVEFORMATEX f8 = Format(44100, 8, 1);
  // Flags 0 and four bytes are enough for a buffer that only plays.
  DSBUFFERDESC d8 = Desc(0, 4, &f8);
  IDirectSoundBuffer* eight = nullptr;
  ASSERT_EQ(ds_->CreateSoundBuffer(&d8, &eight, nullptr), DS_OK);
  // 8-bit samples are unsigned, so 0 maps to -32768 after centering on 0x80 and scaling to 16
  // bits, the full negative swing, in both channels.
  const uint8_t low[4] = {0, 0, 0, 0};
  Fill(eight, low, 4);

  slow->Play(0, 0, DSBPLAY_LOOPING);
  Present(1);
  slow->Stop();
  loud1->Play(0, 0, DSBPLAY_LOOPING);
  loud2->Play(0, 0, DSBPLAY_LOOPING);
  eight->Play(0, 0, DSBPLAY_LOOPING);
  Present(1);
  for (IDirectSoundBuffer* b : {slow, loud1, loud2, eight}) b->Release();
  auto mix = Mix();
  ASSERT_EQ(mix.size(), 2u * kFramesPerPresent);
  // The eighth frame is the midpoint of the last sample 3000 and the wrapped-around first sample
  // 0.
  int expected[8] = {0, 500, 1000, 1500, 2000, 2500, 3000, 1500};  // wraps back to 0
  for (int k = 0; k < 8; ++k) EXPECT_EQ(mix[k].first, expected[k]) << k;
  // The sum is clipped, not each voice: 30000 + 30000 - 32768 on the left stays in range, and
  // -30000 - 30000 - 32768 on the right clips to -32768.
  EXPECT_EQ(mix[kFramesPerPresent + 5], std::make_pair(27232, -32768));
}

TEST_F(DirectSoundTest, LockWrapsAndChecksItsRange) {
  // 50 samples at 2 bytes make 100 bytes.
  IDirectSoundBuffer* b = Make16(std::vector<int16_t>(50, 0), 22050, 1);  // 100 bytes
  void *p1, *p2;
  DWORD n1, n2;
  // Locking 100 bytes from offset 60 wraps: 40 bytes run to the end and 60 start again at byte 0.
  ASSERT_EQ(b->Lock(60, 100, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 40u);
  EXPECT_EQ(n2, 60u);
  // p2 is the buffer start and p1 is 60 bytes further in.
  EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2), 60);
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  // Unlocking more bytes than were locked is refused.
  EXPECT_EQ(b->Unlock(p1, n1 + 1, p2, n2), DSERR_INVALIDPARAM);
  // DSBLOCK_ENTIREBUFFER ignores the offset and size passed and returns the whole buffer in one
  // region.
  ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
  EXPECT_EQ(n1, 100u);
  EXPECT_EQ(p2, nullptr);
  // An offset at the buffer size, a size above it and a zero size without DSBLOCK_ENTIREBUFFER are
  // each refused.
  EXPECT_EQ(b->Lock(100, 1, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 101, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);

  DSBCAPS caps{};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(b->GetCaps(&caps), DS_OK);
  EXPECT_EQ(caps.dwBufferBytes, 100u);
  // The buffer reports at least the flags it was made with.
  EXPECT_EQ(caps.dwFlags & kLoaderFlags, kLoaderFlags);
  WAVEFORMATEX f{};
  DWORD written = 0;
  ASSERT_EQ(b->GetFormat(&f, sizeof f, &written), DS_OK);
  // GetFormat writes the 18 bytes of a full WAVEFORMATEX including cbSize, so a 16-byte
  // destination is refused.
  EXPECT_EQ(written, 18u);
  // 22050 Hz × 2 bytes a frame = 44100.
  EXPECT_EQ(f.nAvgBytesPerSec, 44100u);
  EXPECT_EQ(b->GetFormat(&f, 16, &written), DSERR_INVALIDPARAM);
  b->Release();
}

TEST_F(DirectSoundTest, DeviceCapsCompactAndPrimaryListener) {
  EXPECT_EQ(ds_->Compact(), DS_OK);
  DSCAPS caps{};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(ds_->GetCaps(&caps), DS_OK);
  // GetCaps returns the full struct size, and a caller passing a smaller dwSize is refused.
  EXPECT_EQ(caps.dwSize, 96u);
  EXPECT_TRUE(caps.dwFlags & DSCAPS_SECONDARY16BIT);
  caps.dwSize = 20;
  EXPECT_EQ(ds_->GetCaps(&caps), DSERR_INVALIDPARAM);
  // A cooperative level of 0 is refused.
  EXPECT_EQ(ds_->SetCooperativeLevel(HandleFromValue<HWND>(1), 0), DSERR_INVALIDPARAM);

  // A primary buffer is made with no size and no format.
  DSBUFFERDESC d = Desc(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, nullptr);
  IDirectSoundBuffer* primary = nullptr;
  ASSERT_EQ(ds_->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
  IDirectSound3DListener* listener = nullptr;
  ASSERT_EQ(
      primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)),
      DS_OK);
  void* none;
  // The primary buffer offers the listener interface but not the 3D buffer one.
  EXPECT_EQ(primary->QueryInterface(IID_IDirectSound3DBuffer, &none), E_NOINTERFACE);
  listener->Release();
  primary->Release();
  d.dwBufferBytes = 100;
  // A primary buffer with a nonzero size is refused.
  EXPECT_EQ(ds_->CreateSoundBuffer(&d, &primary, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(DirectSoundTest, NotificationsNeedTheirControlAndAStoppedBuffer) {
  IDirectSoundBuffer* b =
      Make16(std::vector<int16_t>(100, 0), 22050, 1, kLoaderFlags | DSBCAPS_CTRLPOSITIONNOTIFY);
  IDirectSoundNotify* notify = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), DS_OK);
  HANDLE event = HandleFromValue<HANDLE>(77);
  DSBPOSITIONNOTIFY at[2] = {{0, event}, {DSBPN_OFFSETSTOP, event}};
  EXPECT_EQ(notify->SetNotificationPositions(2, at), DS_OK);
  // The buffer is 100 samples, 200 bytes, so an offset of 200 is past its end.
  DSBPOSITIONNOTIFY past{200, event};
  EXPECT_EQ(notify->SetNotificationPositions(1, &past), DSERR_INVALIDPARAM);
  EXPECT_EQ(notify->SetNotificationPositions(1, nullptr), DSERR_INVALIDPARAM);
  b->Play(0, 0, DSBPLAY_LOOPING);
  // Positions cannot change while the buffer plays; once it is stopped, a count of 0 with no array
  // is accepted.
  EXPECT_EQ(notify->SetNotificationPositions(2, at), DSERR_INVALIDCALL);
  b->Stop();
  EXPECT_EQ(notify->SetNotificationPositions(0, nullptr), DS_OK);
  notify->Release();
  b->Release();
}

TEST_F(DirectSoundTest, AStopNotificationSetsItsEvent) {
  IDirectSoundBuffer* b =
      Make16(std::vector<int16_t>(100, 0), 22050, 1, kLoaderFlags | DSBCAPS_CTRLPOSITIONNOTIFY);
  IDirectSoundNotify* notify = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), DS_OK);
  // An auto-reset event polled with a zero timeout shows whether it was set at that moment.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DSBPOSITIONNOTIFY at{DSBPN_OFFSETSTOP, event};
  ASSERT_EQ(notify->SetNotificationPositions(1, &at), DS_OK);
  b->Play(0, 0, DSBPLAY_LOOPING);
  // Play does not set the stop event; only the later Stop does.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  b->Stop();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  notify->Release();
  b->Release();
  CloseHandle(event);
}

TEST_F(DirectSoundTest, EventsLogCarriesTheDataHash) {
  std::vector<int16_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
  IDirectSoundBuffer* b = Make16(data, 22050, 1);
  // Three presents before Play put the play line at frame=3.
  Present(3);
  b->Play(0, 0, DSBPLAY_LOOPING);
  IDirectSoundBuffer* copy = nullptr;
  ASSERT_EQ(ds_->DuplicateSoundBuffer(b, &copy), DS_OK);
  Present(1);
  b->Stop();
  b->Stop();  // a second stop of a stopped buffer is not an event
  copy->Release();
  b->Release();
  // Closing the device and then the capture completes events.log before it is read.
  CloseDevice();
  HostCaptureClose();

  // FNV-1a 64 of the 16 data bytes, as 16 hex digits and a terminator, is the hash the play line
  // carries.
  char fnv[17];
  std::snprintf(fnv, sizeof fnv, "%016llx",
                static_cast<unsigned long long>(HostFnv1a64(data.data(), data.size() * 2)));
  std::istringstream log(ReadTestFile(capture_ + "/events.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  // Six lines: create, play, duplicate, one stop, and a release each for the copy and the
  // original.
  ASSERT_EQ(lines.size(), 6u) << ReadTestFile(capture_ + "/events.log");
  auto id_of = [](const std::string& line) {
    size_t at = line.find(" id=");
    // stoi reads the digits after " id=" and stops at the first character that is not one.
    return std::stoi(line.substr(at + 4));
  };
  int id = id_of(lines[0]);
  int copy_id = id_of(lines[2]);
  auto expect = [&](size_t i, const std::string& text) { EXPECT_EQ(lines[i], text) << i; };
  // Only the create line is compared whole; the others are compared from " sound" on, because
  // their frame and ms prefix depends on the clock.
  expect(0, "frame=0 ms=0 sound-create id=" + std::to_string(id) + " bytes=16 format=22050/16/1");
  EXPECT_EQ(lines[1].substr(lines[1].find(" sound")),
            " sound-play id=" + std::to_string(id) + " loop=1 fnv=" + fnv);
  EXPECT_EQ(lines[1].substr(0, 8), "frame=3 ");
  EXPECT_EQ(lines[2].substr(lines[2].find(" sound")),
            " sound-duplicate id=" + std::to_string(copy_id) + " from=" + std::to_string(id));
  EXPECT_NE(copy_id, id);
  EXPECT_EQ(lines[3].substr(lines[3].find(" sound")), " sound-stop id=" + std::to_string(id));
  EXPECT_EQ(lines[4].substr(lines[4].find(" sound")),
            " sound-release id=" + std::to_string(copy_id));
  EXPECT_EQ(lines[5].substr(lines[5].find(" sound")), " sound-release id=" + std::to_string(id));
}

// HostFailNextCalls makes the next call of the named entry point return the given result once;
// each case makes exactly that call.
TEST_F(DirectSoundTest, InjectedFailuresReachTheCaller) {
  struct Case {
    const char* name;
    HRESULT result;
  } cases[] = {{"DirectSoundCreate", DSERR_NODRIVER},
               {"SetCooperativeLevel", DSERR_ALLOCATED},
               {"CreateSoundBuffer", DSERR_OUTOFMEMORY},
               {"DuplicateSoundBuffer", DSERR_OUTOFMEMORY},
               {"IDirectSoundBuffer::Lock", DSERR_BUFFERLOST},
               {"IDirectSoundBuffer::Unlock", DSERR_INVALIDCALL},
               {"IDirectSoundBuffer::GetStatus", DSERR_BUFFERLOST},
               {"IDirectSoundBuffer::Play", DSERR_BUFFERLOST},
               {"IDirectSoundBuffer::QueryInterface", E_NOINTERFACE}};
  // This buffer is made with 0xF2 so QueryInterface for the 3D interface would succeed without the
  // injected fault.
  IDirectSoundBuffer* b = Make16(std::vector<int16_t>(8, 0), 22050, 1, 0xF2);
  for (const Case& c : cases) {
    HostFailNextCalls(c.name, 1, c.result);
    HRESULT got = DS_OK;
    std::string n = c.name;
    void *p1, *p2;
    DWORD n1, n2, status;
    WAVEFORMATEX f = Format(22050, 16, 1);
    DSBUFFERDESC d = Desc(0, 16, &f);
    IDirectSound* other = nullptr;
    IDirectSoundBuffer* made = nullptr;
    if (n == "DirectSoundCreate") got = DirectSoundCreate(nullptr, &other, nullptr);
    if (n == "SetCooperativeLevel")
      got = ds_->SetCooperativeLevel(HandleFromValue<HWND>(1), DSSCL_NORMAL);
    if (n == "CreateSoundBuffer") got = ds_->CreateSoundBuffer(&d, &made, nullptr);
    if (n == "DuplicateSoundBuffer") got = ds_->DuplicateSoundBuffer(b, &made);
    if (n == "IDirectSoundBuffer::Lock") got = b->Lock(0, 4, &p1, &n1, &p2, &n2, 0);
    if (n == "IDirectSoundBuffer::Unlock") {
      // Only Unlock is armed here, so the Lock before it must still succeed.
      ASSERT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DS_OK);
      got = b->Unlock(p1, n1, p2, n2);
    }
    if (n == "IDirectSoundBuffer::GetStatus") got = b->GetStatus(&status);
    if (n == "IDirectSoundBuffer::Play") got = b->Play(0, 0, 0);
    if (n == "IDirectSoundBuffer::QueryInterface")
      got = b->QueryInterface(IID_IDirectSound3DBuffer, &p1);
    EXPECT_EQ(got, c.result) << c.name;
    // Every failed creation leaves its out pointer null.
    EXPECT_EQ(other, nullptr) << c.name;
    EXPECT_EQ(made, nullptr) << c.name;
  }
  b->Release();
}

}  // namespace

namespace {

// The "frame=F" and the fields after "sound-notify" of each notification line of the log.
std::vector<std::string> NotifyLines(const std::string& log_text) {
  // For each notification line it keeps the frame field and the fields after the buffer id, so
  // "frame=3 ... sound-notify id=N offset=stop" becomes "frame=3 offset=stop".
  std::istringstream log(log_text);
  std::vector<std::string> out;
  for (std::string line; std::getline(log, line);) {
    size_t at = line.find(" sound-notify ");
    // Lines that are not notifications are skipped.
    if (at == std::string::npos) continue;
    std::string frame = line.substr(0, line.find(' '));
    std::string fields = line.substr(at + 14);
    out.push_back(frame + " " + fields.substr(fields.find(' ') + 1));
  }
  return out;
}

TEST_F(DirectSoundTest, NotificationsFireOnceEachAsTheCursorPasses) {
  constexpr DWORD kFlags = kLoaderFlags | DSBCAPS_CTRLPOSITIONNOTIFY;
  // 1000 frames at 22050 Hz: 367.5 source frames a present, so the end comes in the third.
  IDirectSoundBuffer* once = Make16(std::vector<int16_t>(1000, 0), 22050, 1, kFlags);
  IDirectSoundBuffer* loop = Make16(std::vector<int16_t>(1000, 0), 22050, 1, kFlags);
  HANDLE event = HandleFromValue<HANDLE>(99);
  for (IDirectSoundBuffer* b : {once, loop}) {
    IDirectSoundNotify* n = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&n)), DS_OK);
    // Offsets are in bytes: 1000 is frame 500, and 1998 is the last frame, 999.
    DSBPOSITIONNOTIFY at[4] = {{0, event}, {1000, event}, {1998, event}, {DSBPN_OFFSETSTOP, event}};
    DSBPOSITIONNOTIFY start{0, event};
    if (b == once) {
      ASSERT_EQ(n->SetNotificationPositions(4, at), DS_OK);
    } else {
      ASSERT_EQ(n->SetNotificationPositions(1, &start), DS_OK);
    }
    n->Release();
  }
  // The one-shot starts at frame 0, so the first present, logged as frame=1, passes offset 0; the
  // second brings 735 frames, past frame 500; the third reaches the end, logging 1998 and the stop
  // together.
  once->Play(0, 0, 0);
  Present(5);
  once->Stop();  // already stopped at its end: no second stop notification
  // The loop starts after frame 5; at 367.5 frames a present it passes 1000 frames in its third
  // present, frame=8, and 2000 in its sixth, frame=11.
  loop->Play(0, 0, DSBPLAY_LOOPING);
  Present(6);  // frames 6..11: wraps in the 3rd and 6th present
  // This Stop logs nothing, because the looping buffer has only offset 0.
  loop->Stop();
  once->Release();
  loop->Release();
  CloseDevice();
  HostCaptureClose();
  std::vector<std::string> expected = {
      "frame=1 offset=0", "frame=2 offset=1000", "frame=3 offset=1998", "frame=3 offset=stop",
      "frame=6 offset=0", "frame=8 offset=0",    "frame=11 offset=0",
  };
  EXPECT_EQ(NotifyLines(ReadTestFile(capture_ + "/events.log")), expected);
}

TEST_F(DirectSoundTest, StopFiresTheStopNotification) {
  IDirectSoundBuffer* b =
      Make16(std::vector<int16_t>(1000, 0), 22050, 1, DSBCAPS_CTRLPOSITIONNOTIFY);
  IDirectSoundNotify* n = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&n)), DS_OK);
  DSBPOSITIONNOTIFY stop{DSBPN_OFFSETSTOP, HandleFromValue<HANDLE>(5)};
  ASSERT_EQ(n->SetNotificationPositions(1, &stop), DS_OK);
  n->Release();
  b->Stop();  // not playing: nothing
  b->Play(0, 0, DSBPLAY_LOOPING);
  Present(2);
  // The Stop after two presents is logged at frame=2.
  b->Stop();
  b->Release();
  CloseDevice();
  HostCaptureClose();
  EXPECT_EQ(NotifyLines(ReadTestFile(capture_ + "/events.log")),
            std::vector<std::string>{"frame=2 offset=stop"});
}

}  // namespace

namespace {

// The streaming thread and volume ramps call in from other threads while the window thread
// presents (and so mixes): calls stay consistent and the mix stays complete.
TEST_F(DirectSoundTest, MethodsAreSafeFromAnotherThreadWhileTheMixRuns) {
  // 4410 samples are 8820 bytes, a tenth of a second that loops many times over 120 presents.
  IDirectSoundBuffer* b = Make16(std::vector<int16_t>(4410, 1000), 44100, 1);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread other([&] {
    for (int i = 0; !done.load(); ++i) {
      DWORD status = 0, play = 0, write = 0;
      // Volumes cycle from 0 down to -2999, all within range, so every call should succeed.
      if (b->SetVolume(-(i % 3000)) != DS_OK) ++bad;
      if (b->GetStatus(&status) != DS_OK || !(status & DSBSTATUS_PLAYING)) ++bad;
      // Both cursors must always be inside the 8820-byte buffer.
      if (b->GetCurrentPosition(&play, &write) != DS_OK || play >= 8820 || write >= 8820) ++bad;
      if (i % 64 == 0) {
        void *p1, *p2;
        DWORD n1, n2;
        // Locking 100 bytes at the play cursor may wrap near the end, which Lock allows.
        if (b->Lock(play, 100, &p1, &n1, &p2, &n2, 0) != DS_OK)
          ++bad;
        else
          b->Unlock(p1, n1, p2, n2);
      }
    }
  });
  Present(120);
  // The worker is joined before Release, so it never touches the buffer after it is released.
  done = true;
  other.join();
  EXPECT_EQ(bad.load(), 0);
  b->Release();
  // The mix still holds exactly 120 presents of frames.
  EXPECT_EQ(Mix().size(), 120u * kFramesPerPresent);
}

}  // namespace
