// The sound layer through the real host (headless mixer and capture log): start-up and its
// failures, the WAVE reader on good and damaged files, the loaders, restarts, duplicates, 3D,
// notifications, the sample copy and the error texts.
#include "engine/platform/sound.h"

#include <gtest/gtest.h>
#include <host/win32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/capture.h"
#include "core/clock.h"
#include "core/faults.h"
#include "core/settings.h"
#include "engine/platform/texts_sjis.h"
#include "engine/sound_support.h"
#include "kernel/sjis.h"
#include "support/test_support.h"

namespace {

// A handle made from the value 1 rather than from a created window, passed to each InitSound call
// in these tests.
const HWND kWindow = HandleFromValue<HWND>(1);

// The bytes of a buffer's sound data, read through a lock.
std::string BufferBytes(IDirectSoundBuffer* buffer) {
  DWORD size = GetSoundBufferBytes(buffer);
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // A failed lock gives an empty string, which no non-empty expected data equals, so the comparing
  // test fails instead of reading through null region pointers.
  if (FAILED(buffer->Lock(0, size, &p1, &n1, &p2, &n2, 0))) return "";
  std::string bytes(static_cast<char*>(p1), n1);
  // A lock can hand back a second region; appending it keeps the string in buffer order and
  // covering the whole size.
  if (p2) bytes.append(static_cast<char*>(p2), n2);
  buffer->Unlock(p1, n1, p2, n2);
  return bytes;
}

// Each test gets its own capture directory named after the test, handed to the host through
// KOVA_CAPTURE. TearDown shuts sound down, closes the capture, clears injected faults and removes
// the variable, so no state crosses into the next test.
class Sound : public ::testing::Test {
 protected:
  void SetUp() override {
    capture_ = TestPath(std::string("capture-") +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("KOVA_CAPTURE", capture_.c_str(), 1);
    // The settings are reread after setenv so that the host takes up the new capture directory;
    // swapping these two calls would leave the previous test's directory in use.
    ReloadHostSettings();
    HostClockReset();
    // Cleared so that a message left by an earlier test can neither satisfy nor spoil the error
    // checks here.
    LastSoundError = nullptr;
  }
  void TearDown() override {
    // ShutdownSound runs while the capture is still open, before it is closed below.
    ShutdownSound();
    HostCaptureClose();
    // Drops any fault from HostFailNextCalls that a test armed but did not use up.
    HostClearFaults();
    unsetenv("KOVA_CAPTURE");
    ReloadHostSettings();
  }
  // Writes a file below the prefix and gives its path in the form the program passes.
  std::string File(const std::string& name, const std::string& bytes) {
    std::string path = TestPath("sounds/" + name);
    WriteTestFile(path, bytes);
    return path;
  }
  std::string Log() {
    // The capture is closed before the events file is read.
    HostCaptureClose();
    return ReadTestFile(capture_ + "/events.log");
  }
  std::string capture_;
};

TEST_F(Sound, StartsAndShutsDownAndShutdownAloneIsHarmless) {
  // With no InitSound before it, shutdown only leaves the device null; the second shutdown after a
  // real one shows the same for a repeated call.
  ShutdownSound();  // InitSound never ran
  EXPECT_EQ(DirectSoundDevice, nullptr);
  ASSERT_EQ(InitSound(kWindow, DSSCL_NORMAL), 1);
  EXPECT_NE(DirectSoundDevice, nullptr);
  ShutdownSound();
  EXPECT_EQ(DirectSoundDevice, nullptr);
  ShutdownSound();
}

TEST_F(Sound, StartUpFailuresShowTheirMessageBoxes) {
  struct Case {
    const char* call;
    const char* text;
    bool device_kept;
  } cases[] = {
      {"DirectSoundCreate", kSoundInitDeviceFailed, false},
      {"SetCooperativeLevel", kSoundInitLevelFailed, true},
  };
  // The named call fails once with DSERR_NODRIVER, so InitSound returns 0. The device survives
  // only when the failure comes after its creation, as with SetCooperativeLevel. Both cases leave
  // the no-driver text in LastSoundError.
  for (const Case& c : cases) {
    HostFailNextCalls(c.call, 1, DSERR_NODRIVER);
    EXPECT_EQ(InitSound(kWindow, DSSCL_NORMAL), 0) << c.call;
    EXPECT_EQ(DirectSoundDevice != nullptr, c.device_kept) << c.call;
    EXPECT_STREQ(LastSoundError, kSoundErrNoDriver);
    // Releases the device kept by the SetCooperativeLevel case, so each case starts with none.
    ShutdownSound();
    std::string text;
    // The log holds message box text as UTF-8, so the Shift-JIS constant is converted before the
    // search.
    ASSERT_TRUE(SjisToUtf8(c.text, &text));
    std::string log = Log();
    EXPECT_NE(log.find("msgbox text=\"" + text + "\""), std::string::npos) << log;
  }
  // "ダイレクトサウンド初期化に失敗＿１" / "＿２" and the caption "エラー", byte for byte.
  EXPECT_STREQ(kSoundInitDeviceFailed,
               "\203_\203C\203\214\203N\203g\203T\203E\203\223\203h\217\211\212\372\211\273\202\311"
               "\216\270\224s\201Q\202P");
  EXPECT_STREQ(kSoundInitLevelFailed,
               "\203_\203C\203\214\203N\203g\203T\203E\203\223\203h\217\211\212\372\211\273\202\311"
               "\216\270\224s\201Q\202Q");
  EXPECT_STREQ(kErrorCaption, "\203G\203\211\201[");
}

TEST_F(Sound, GoodFilesLoadWithSixteenAndEighteenByteFormats) {
  ASSERT_EQ(InitSound(kWindow, DSSCL_NORMAL), 1);
  // MakeWave writes cbSize at format bytes 16 and 17; a 16-byte chunk cuts it off and an 18-byte
  // chunk keeps it, and both must load.
  for (uint32_t format_bytes : {16u, 18u}) {
    WaveSpec spec;
    spec.format_bytes = format_bytes;
    spec.channels = 2;
    // Stereo 16-bit gives a block of 4 bytes, so 4410 frames take 17640 bytes, and at the default
    // 22050 Hz last 4410 / 22050 = 0.2 seconds.
    spec.data = Ramp(4410 * 4);
    std::string path = File("good" + std::to_string(format_bytes) + ".wav", MakeWave(spec));
    IDirectSoundBuffer* buffer = CreateSoundBufferFromWaveFile(path.c_str());
    ASSERT_NE(buffer, nullptr) << format_bytes;
    EXPECT_EQ(GetSoundBufferBytes(buffer), spec.data.size());
    EXPECT_EQ(BufferBytes(buffer), spec.data);
    EXPECT_DOUBLE_EQ(GetSoundDuration(buffer), 0.2);
    EXPECT_EQ(GetSoundFrequency(buffer), 22050u);
    EXPECT_EQ(GetSoundVolume(buffer), 0);
    EXPECT_EQ(GetSoundPan(buffer), 0);
    buffer->Release();
  }
  EXPECT_EQ(LastSoundError, nullptr);
}

TEST_F(Sound, DamagedFilesFailCleanly) {
  ASSERT_EQ(InitSound(kWindow, DSSCL_NORMAL), 1);
  // Builds the default spec, lets the lambda change one field, and gives the file bytes.
  auto with = [](auto change) {
    WaveSpec spec;
    change(&spec);
    return MakeWave(spec);
  };
  // The good file is 108 bytes: 8 of RIFF header, 4 of form, 24 of format chunk, and the data
  // chunk's 8-byte header with 64 bytes of data. So 10 bytes end inside the form, 30 end inside
  // the format fields, which run from byte 20 to 36, and cutting 10 leaves 54 of the 64 declared
  // data bytes.
  std::string good = with([](WaveSpec*) {});
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;  // LastSoundError afterwards
  } cases[] = {
      {"empty", "", nullptr},
      {"truncated-header", good.substr(0, 10), nullptr},
      {"truncated-format", good.substr(0, 30), nullptr},
      {"truncated-data", good.substr(0, good.size() - 10), nullptr},
      {"data-past-end", with([](WaveSpec* s) { s->declared_data = 0x7FFFFFF0; }), nullptr},
      {"format-short", with([](WaveSpec* s) { s->format_bytes = 14; }), nullptr},
      {"not-pcm", with([](WaveSpec* s) { s->tag = 2; }), nullptr},
      {"not-wave", with([](WaveSpec* s) { s->form = "AVI "; }), nullptr},
      {"no-data", with([](WaveSpec* s) { s->with_data = false; }), nullptr},
      {"no-channels", with([](WaveSpec* s) { s->channels = 0; }), kSoundErrBadFormat},
      {"no-rate", with([](WaveSpec* s) { s->rate = 0; }), kSoundErrBadFormat},
      {"no-bits", with([](WaveSpec* s) { s->bits = 0; }), kSoundErrBadFormat},
      {"no-align", with([](WaveSpec* s) { s->block_align = 0; }), kSoundErrBadFormat},
  };
  // Files the reader rejects by their structure leave LastSoundError null. Only a header that
  // parses but holds a zero channel count, rate, bit depth or block alignment gives the bad-format
  // text.
  for (const Case& c : cases) {
    LastSoundError = nullptr;
    std::string path = File(std::string(c.name) + ".wav", c.bytes);
    EXPECT_EQ(CreateSoundBufferFromWaveFile(path.c_str()), nullptr) << c.name;
    EXPECT_EQ(LoadWaveAndPlay(path.c_str(), 8, 0), nullptr) << c.name;
    Sound3D* sound = LoadWave3D(path.c_str());
    EXPECT_EQ(sound, nullptr) << c.name;
    // Called with the null result as well, so each case passes null to it.
    ReleaseSound3D(sound);
    EXPECT_STREQ(LastSoundError, c.error) << c.name;
  }
  // A path with no file behind it also gives null.
  EXPECT_EQ(CreateSoundBufferFromWaveFile(TestPath("sounds/missing.wav").c_str()), nullptr);
}

TEST_F(Sound, AVoicePlaysWithItsEventsInTheCaptureLog) {
  ASSERT_EQ(InitSound(kWindow, DSSCL_NORMAL), 1);
  WaveSpec spec;
  spec.data = Ramp(2000);
  std::string path = File("voice.wav", MakeWave(spec));
  IDirectSoundBuffer* voice = CreateSoundBufferFromWaveFile(path.c_str());
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(RestartSoundBuffer(voice, 0), DS_OK);
  DWORD status = 0;
  voice->GetStatus(&status);
  EXPECT_TRUE(status & DSBSTATUS_PLAYING);
  HostClockPresent();
  // A restart of a playing buffer rewinds it.
  EXPECT_EQ(RestartSoundBuffer(voice, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(GetSoundPosition(voice), 0u);
  voice->Release();
  // The capture log records played data as a 64-bit FNV-1a hash in 16 hex digits. Searching from
  // the first sound-play ties the played bytes to spec.data.
  char fnv[32];
  std::snprintf(fnv, sizeof(fnv), "fnv=%016llx",
                static_cast<unsigned long long>(HostFnv1a64(spec.data.data(), spec.data.size())));
  std::string log = Log();
  EXPECT_NE(log.find("sound-create"), std::string::npos) << log;
  size_t first = log.find("sound-play");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(fnv, first), std::string::npos) << log;
  // Recorded by the looping restart above.
  EXPECT_NE(log.find("loop=1"), std::string::npos) << log;
}

TEST_F(Sound, LoadAndPlayLoadsEverythingWhateverTheFirstPart) {
  ASSERT_EQ(InitSound(kWindow, DSSCL_NORMAL), 1);
  WaveSpec spec;
  spec.data = Ramp(1000);
  std::string path = File("play.wav", MakeWave(spec));
  // The part sizes run from none through 998, the whole 1000 bytes, and 5000 past the end. In
  // every case the buffer holds all the data, plays, and has the volume that was asked for.
  for (DWORD first : {0u, 2u, 500u, 998u, 1000u, 5000u}) {
    IDirectSoundBuffer* buffer = LoadWaveAndPlayAtVolume(path.c_str(), first, 0, -1200);
    ASSERT_NE(buffer, nullptr) << first;
    EXPECT_EQ(BufferBytes(buffer), spec.data) << first;
    EXPECT_EQ(GetSoundVolume(buffer), -1200);
    DWORD status = 0;
    buffer->GetStatus(&status);
    EXPECT_TRUE(status & DSBSTATUS_PLAYING) << first;
    buffer->Release();
  }
  // Without a volume argument the buffer keeps volume 0.
  IDirectSoundBuffer* plain = LoadWaveAndPlay(path.c_str(), 100, DSBPLAY_LOOPING);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(GetSoundVolume(plain), 0);
  plain->Release();
}

TEST_F(Sound, DuplicatesOutliveTheirOriginal) {
  ASSERT_EQ(InitSound(kWindow, DSSCL_NORMAL), 1);
  WaveSpec spec;
  spec.data = Ramp(800);
  IDirectSoundBuffer* original = CreateSoundBufferFromWaveFile(File("dup.wav", MakeWave(spec)).c_str());
  ASSERT_NE(original, nullptr);
  IDirectSoundBuffer* copy = DuplicateSound(original);
  ASSERT_NE(copy, nullptr);
  // The duplicate is restarted and read only after the original's release, so its data must not
  // depend on the original staying alive.
  original->Release();
  EXPECT_EQ(RestartSoundBuffer(copy, 0), DS_OK);
  EXPECT_EQ(BufferBytes(copy), spec.data);
  copy->Release();
}

TEST_F(Sound, ThreeDimensionalSoundsAndTheListener) {
  ASSERT_EQ(InitSound(kWindow, DSSCL_NORMAL), 1);
  IDirectSound3DListener* listener = Create3DListener();
  ASSERT_NE(listener, nullptr);
  listener->Release();
  // A second listener after the first one's release must still succeed.
  IDirectSound3DListener* again = Create3DListener();  // the primary buffer is kept
  ASSERT_NE(again, nullptr);
  again->Release();
  WaveSpec spec;
  spec.data = Ramp(600);
  Sound3D* sound = LoadWave3D(File("mono.wav", MakeWave(spec)).c_str());
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(BufferBytes(sound->buffer), spec.data);
  EXPECT_EQ(SetSound3DConeAngles(sound, 90, 180, DS3D_IMMEDIATE), DS_OK);
  EXPECT_EQ(SetSound3DConeOutsideVolume(sound, -500, DS3D_IMMEDIATE), DS_OK);
  ReleaseSound3D(sound);
  // A stereo file has no 3D buffer: the three creation attempts fail and are reported.
  spec.channels = 2;
  EXPECT_EQ(LoadWave3D(File("stereo.wav", MakeWave(spec)).c_str()), nullptr);
  // The failed creations leave the invalid-parameter text.
  EXPECT_STREQ(LastSoundError, kSoundErrInvalidParam);
}

TEST_F(Sound, NotificationsAndSampleCopies) {
  ASSERT_EQ(InitSound(kWindow, DSSCL_NORMAL), 1);
  WaveSpec spec;
  spec.data = Ramp(400);
  std::string path = File("copy.wav", MakeWave(spec));
  IDirectSoundBuffer* source = CreateSoundBufferFromWaveFile(path.c_str());
  // Only this buffer is created with the position-notify control flag. The two positions are
  // offset 100 and the stop offset.
  IDirectSoundBuffer* target = LoadWaveWithFlags(
      path.c_str(), DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY);
  ASSERT_NE(source, nullptr);
  ASSERT_NE(target, nullptr);
  IDirectSoundNotify* notify = nullptr;
  DSBPOSITIONNOTIFY positions[2] = {{100, nullptr}, {DSBPN_OFFSETSTOP, nullptr}};
  EXPECT_EQ(SetNotifyPositions(target, &notify, positions, 2), DS_OK);
  ASSERT_NE(notify, nullptr);
  notify->Release();
  // Without the control flag there is no notify interface, and its failure comes back.
  IDirectSoundNotify* none = nullptr;
  // The source lacks that flag, so the call fails and its out pointer stays null.
  EXPECT_TRUE(FAILED(SetNotifyPositions(source, &none, positions, 1)));
  EXPECT_EQ(none, nullptr);

  // Source bytes 100 to 149 go to target bytes 0 to 49. The rest of the target still equals
  // spec.data, since both buffers were loaded from the same file.
  EXPECT_EQ(CopySoundSamples(target, 0, source, 100, 50), 0);
  std::string bytes = BufferBytes(target);
  EXPECT_EQ(bytes.substr(0, 50), spec.data.substr(100, 50));
  EXPECT_EQ(bytes.substr(50), spec.data.substr(50));
  // A copy that wraps copies only the parts before the end of each buffer.
  EXPECT_EQ(CopySoundSamples(target, 0, source, 390, 20), 0);
  bytes = BufferBytes(target);
  // Only the 10 source bytes from 390 to 399 fit before the source's end. Target bytes 10 to 49
  // still hold the previous copy, source bytes 110 to 149.
  EXPECT_EQ(bytes.substr(0, 10), spec.data.substr(390, 10));
  EXPECT_EQ(bytes.substr(10, 40), spec.data.substr(110, 40));
  source->Release();
  target->Release();
}

TEST(SoundErrors, TextsByteForByte) {
  EXPECT_EQ(SoundErrorText(DS_OK), nullptr);
  // "DirectSound: 指定されたWAVEはサポートされない"
  EXPECT_STREQ(SoundErrorText(DSERR_BADFORMAT),
               "DirectSound: \216w\222\350\202\263\202\352\202\275WAVE\202\315\203T\203|\201[\203g"
               "\202\263\202\352\202\310\202\242");
  // "DirectSound: オブジェクトはCOM集成化をサポートしない"
  EXPECT_STREQ(SoundErrorText(CLASS_E_NOAGGREGATION),
               "DirectSound: \203I\203u\203W\203F\203N\203g\202\315COM\217W\220\254\211\273\202\360"
               "\203T\203|\201[\203g\202\265\202\310\202\242");
  // A code outside the list gets the shared unknown-error text.
  EXPECT_STREQ(SoundErrorText(E_NOINTERFACE), kSoundUnknownErrorText);
  EXPECT_STREQ(SoundErrorText(DSERR_GENERIC), kSoundErrGeneric);
  // Every listed code has a text of its own.
  HRESULT codes[] = {DSERR_UNSUPPORTED,   DSERR_GENERIC,        DSERR_NOAGGREGATION,
                     DSERR_OUTOFMEMORY,   DSERR_INVALIDPARAM,   DSERR_ALLOCATED,
                     DSERR_CONTROLUNAVAIL, DSERR_INVALIDCALL,   DSERR_PRIOLEVELNEEDED,
                     DSERR_BADFORMAT,     DSERR_NODRIVER,       DSERR_ALREADYINITIALIZED,
                     DSERR_BUFFERLOST,    DSERR_OTHERAPPHASPRIO, DSERR_UNINITIALIZED};
  // Each pair is compared once, j below i: 15 codes make 105 comparisons, so two codes sharing one
  // text would show.
  for (size_t i = 0; i < std::size(codes); ++i) {
    EXPECT_NE(SoundErrorText(codes[i]), kSoundUnknownErrorText) << i;
    for (size_t j = 0; j < i; ++j) EXPECT_STRNE(SoundErrorText(codes[i]), SoundErrorText(codes[j]));
  }
  // SetSoundError both returns the text and stores it as LastSoundError.
  EXPECT_STREQ(SetSoundError(DSERR_BUFFERLOST), kSoundErrBufferLost);
  EXPECT_STREQ(LastSoundError, kSoundErrBufferLost);
}

TEST(SoundMemory, HooksZeroFillAndFreeNullGivesZero) {
  EXPECT_EQ(SoundMemInit(), 1);
  // The hook's block must come back with all 18 bytes zero. SoundFree reports 1 for a block and 0
  // for null.
  unsigned char* block = static_cast<unsigned char*>(SoundAlloc(18));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(block[i], 0);
  EXPECT_EQ(SoundFree(block), 1);
  EXPECT_EQ(SoundFree(nullptr), 0);
  SoundMemTerm();
}

}  // namespace
