// kova-test: timeout=300
// WAV streaming through the real host, headless: the captured mix (audio.wav) and the sound
// events (events.log) of short, long, looping and damaged files, injected failures, and the
// starts and stops around a stream. The data counts its frames, so any gap, repeat or foreign
// byte in the mix shows.
#include "engine/platform/wav_stream.h"

#include <gtest/gtest.h>
#include <host/win32.h>

#include <cstdlib>
#include <string>

#include "core/capture.h"
#include "core/clock.h"
#include "core/faults.h"
#include "core/settings.h"
#include "engine/platform/sound.h"
#include "engine/platform/texts_sjis.h"
#include "engine/sound_support.h"
#include "support/test_support.h"

namespace {

const HWND kWindow = HandleFromValue<HWND>(1);
constexpr size_t kBuffer = kStreamBufferBytes;
constexpr size_t kHalf = kStreamBufferBytes / 2;
constexpr size_t kWavHeader = 44;  // of the captured audio.wav

// A file of 16-bit stereo at the mixer's own rate, so the mix is the data byte for byte.
std::string StereoWave(const std::string& data, uint16_t tag = 1) {
  WaveSpec spec;
  spec.tag = tag;
  spec.channels = 2;
  spec.rate = 44100;
  spec.data = data;
  return MakeWave(spec);
}

// The first offset below n where a and b differ (either one ending counts); npos when none.
size_t FirstDifference(const std::string& a, const std::string& b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) return i;
  return std::string::npos;
}

// data repeated to n bytes.
std::string Repeated(const std::string& data, size_t n) {
  std::string out;
  while (out.size() < n) out += data;
  out.resize(n);
  return out;
}

bool SilentFrom(const std::string& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i)
    if (s[i] != 0) return false;
  return true;
}

// The end of the last frame that is not silence.
size_t SoundEnd(const std::string& s) {
  size_t end = s.size() / 4 * 4;
  while (end >= 4 && s.compare(end - 4, 4, std::string(4, '\0')) == 0) end -= 4;
  return end;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class WavStream : public ::testing::Test {
 protected:
  void SetUp() override { Begin(""); }
  void TearDown() override { End(); }

  // A capture of its own (named after the test and the part), a fresh clock and device.
  void Begin(const std::string& part) {
    capture_ = TestPath("capture-" +
                        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                        part);
    setenv("KOVA_CAPTURE", capture_.c_str(), 1);
    ReloadHostSettings();
    HostClockReset();
    LastSoundError = nullptr;
    ASSERT_EQ(InitSound(kWindow, DSSCL_NORMAL), 1);
  }
  void End() {
    StopStream();
    ShutdownSound();
    HostCaptureClose();
    HostClearFaults();
    unsetenv("KOVA_CAPTURE");
    ReloadHostSettings();
  }

  std::string File(const std::string& name, const std::string& bytes) {
    std::string path = TestPath("streams/" + name);
    WriteTestFile(path, bytes);
    return path;
  }
  void Present(int frames) {
    for (int i = 0; i < frames; ++i) HostClockPresent();
  }
  // The captured mix from its first sound on (16-bit stereo frames).
  std::string Played() {
    std::string audio = ReadTestFile(capture_ + "/audio.wav");
    if (audio.size() <= kWavHeader) return "";
    size_t start = kWavHeader;
    while (start + 4 <= audio.size() && audio.compare(start, 4, std::string(4, '\0')) == 0)
      start += 4;
    return audio.substr(start);
  }
  // The events so far; every line is flushed as it is written.
  std::string Events() { return ReadTestFile(capture_ + "/events.log"); }

  std::string capture_;
};

TEST_F(WavStream, ShortFilePlaysOnceThenSilenceAndTheThreadEndsByItself) {
  std::string data = CountingFrames(10000);
  std::string path = File("short.wav", StereoWave(data));
  ASSERT_EQ(StartStream(path.c_str(), 0), 1);
  Present(200);  // 3.3 s: the whole 512000-byte buffer (2.9 s) has played
  std::string events = Events();
  EXPECT_EQ(Count(events, "sound-create id="), 1u) << events;
  EXPECT_NE(events.find("bytes=512000 format=44100/16/2"), std::string::npos) << events;
  EXPECT_NE(events.find("loop=0"), std::string::npos) << events;
  EXPECT_EQ(Count(events, "sound-release"), 1u) << "ended before StopStream\n" << events;
  StopStream();  // the thread is gone: returns at once and forgets it
  EXPECT_EQ(StreamThreadHandle, nullptr);
  std::string played = Played();
  EXPECT_EQ(FirstDifference(played, data, data.size()), std::string::npos);
  EXPECT_TRUE(SilentFrom(played, data.size()));
  EXPECT_EQ(Count(Events(), "sound-"), 3u);
}

TEST_F(WavStream, ShortFileLoopsTheWholeBufferWithItsSilence) {
  std::string data = CountingFrames(10000);
  std::string path = File("short.wav", StereoWave(data));
  ASSERT_EQ(StartStream(path.c_str(), DSBPLAY_LOOPING), 1);
  Present(400);  // 6.7 s: more than two turns of the buffer
  EXPECT_EQ(Count(Events(), "sound-release"), 0u);
  StopStream();
  EXPECT_EQ(Count(Events(), "sound-release"), 1u);
  std::string one_turn = data + std::string(kBuffer - data.size(), '\0');
  std::string played = Played();
  ASSERT_GT(played.size(), 2 * kBuffer);
  EXPECT_EQ(FirstDifference(played, Repeated(one_turn, played.size()), played.size()),
            std::string::npos);
}

TEST_F(WavStream, EightBitShortFileIsFollowedBySilenceNotByZeroBytes) {
  WaveSpec spec;
  spec.channels = 1;
  spec.bits = 8;
  spec.rate = 44100;
  spec.data = Ramp(20000);
  std::string path = File("eight.wav", MakeWave(spec));
  ASSERT_EQ(StartStream(path.c_str(), 0), 1);
  Present(60);  // 1 s; the data lasts 0.45 s
  StopStream();
  std::string expected;
  for (char b : spec.data) {  // each byte mixed to a 16-bit sample in both channels
    int16_t sample = static_cast<int16_t>((static_cast<uint8_t>(b) - 128) * 256);
    for (int c = 0; c < 2; ++c) PutU16(&expected, static_cast<uint16_t>(sample));
  }
  std::string played = Played();
  ASSERT_GT(played.size(), expected.size() + 4 * 10000);
  EXPECT_EQ(FirstDifference(played, expected, expected.size()), std::string::npos);
  EXPECT_TRUE(SilentFrom(played, expected.size()));
}

TEST_F(WavStream, LongFileNotLoopingStopsRightAfterItsLastShortRefill) {
  std::string data = CountingFrames(224000);  // 896000 bytes: the buffer and one and a half halves
  std::string path = File("long.wav", StereoWave(data));
  ASSERT_EQ(StartStream(path.c_str(), 0), 1);
  Present(400);  // 6.7 s; the whole file would take 5.1 s
  std::string events = Events();
  EXPECT_NE(events.find("loop=1"), std::string::npos) << "streaming always loops\n" << events;
  EXPECT_EQ(Count(events, "sound-release"), 1u) << "ended by itself\n" << events;
  StopStream();
  std::string played = Played();
  size_t end = SoundEnd(played);
  // The first refill (half 0 with bytes 512000 on) played; the short one found the file's end
  // and stopped the sound within one poll of the cursor's wrap, long before the buffer's end.
  EXPECT_GT(end, kBuffer);
  EXPECT_LT(end, kBuffer + kHalf / 4);
  EXPECT_EQ(FirstDifference(played, data, end), std::string::npos);
}

TEST_F(WavStream, LongLoopingFileRepeatsOnlyItsDataChunkWithoutAGap) {
  std::string data = CountingFrames(208000);  // 832000 bytes
  std::string file = WithChunkAfter(StereoWave(data), "LIST", std::string(3000, '\xEE'));
  std::string path = File("list.wav", file);
  ASSERT_EQ(StartStream(path.c_str(), DSBPLAY_LOOPING), 1);
  Present(600);  // 10 s: the data more than twice
  StopStream();
  std::string played = Played();
  ASSERT_GT(played.size(), 2 * data.size());
  EXPECT_EQ(FirstDifference(played, Repeated(data, played.size()), played.size()),
            std::string::npos);
}

TEST_F(WavStream, ExactlyTheBufferTakesTheWholeFilePathAndOneFrameMoreStreams) {
  struct Case {
    size_t frames;
    const char* play;  // the buffer's play event: the caller's flags (0), or streaming's loop
    size_t min_end, max_end;  // where the sound ends
  } cases[] = {
      {kBuffer / 4, "loop=0", kBuffer, kBuffer},  // played out once
      // Streamed: the first refill finds the last frame, and the sound stops there.
      {kBuffer / 4 + 1, "loop=1", kHalf + 1, kHalf + kHalf / 4},
  };
  for (const Case& c : cases) {
    End();
    Begin("-" + std::to_string(c.frames));
    std::string data = CountingFrames(c.frames);
    std::string path = File("edge.wav", StereoWave(data));
    ASSERT_EQ(StartStream(path.c_str(), 0), 1);
    Present(220);
    StopStream();
    std::string events = Events();
    EXPECT_EQ(Count(events, c.play), 1u) << c.frames << "\n" << events;
    std::string played = Played();
    size_t end = SoundEnd(played);
    EXPECT_GE(end, c.min_end) << c.frames;
    EXPECT_LE(end, c.max_end) << c.frames;
    EXPECT_EQ(FirstDifference(played, data, end), std::string::npos) << c.frames;
  }
}

TEST_F(WavStream, StopStreamWithNothingStartedAndRightAfterTheStart) {
  StopStream();  // nothing started: nothing happens
  EXPECT_EQ(StreamThreadHandle, nullptr);
  std::string path = File("long.wav", StereoWave(CountingFrames(208000)));
  ASSERT_EQ(StartStream(path.c_str(), DSBPLAY_LOOPING), 1);
  StopStream();  // the run flag was set before the thread started, so the stop is honoured
  EXPECT_EQ(StreamThreadHandle, nullptr);
  EXPECT_EQ(StreamBuffer, nullptr);
  std::string events = Events();
  EXPECT_EQ(Count(events, "sound-create"), Count(events, "sound-release")) << events;
  Present(30);
  EXPECT_EQ(Played(), "");
}

TEST_F(WavStream, NonPcmFilePlaysNothingAndLeavesTheErrorText) {
  LastSoundError = kSoundErrGeneric;
  std::string path = File("adpcm.wav", StereoWave(CountingFrames(1000), 2));
  ASSERT_EQ(StartStream(path.c_str(), 0), 1);  // whatever happens on the thread
  Present(20);
  StopStream();
  EXPECT_EQ(Count(Events(), "sound-"), 0u);
  EXPECT_STREQ(LastSoundError, kSoundErrGeneric);
}

TEST_F(WavStream, InjectedFailuresEndTheStreamWithTheirTexts) {
  struct Case {
    const char* name;
    const char* call;
    int skip;           // calls that go through first
    const char* error;  // LastSoundError afterwards
    size_t plays;
    size_t creates;
  } cases[] = {
      {"create", "CreateSoundBuffer", 0, kSoundErrOutOfMemory, 0, 0},
      {"first-lock", "IDirectSoundBuffer::Lock", 0, kSoundErrOutOfMemory, 0, 1},
      {"refill-lock", "IDirectSoundBuffer::Lock", 1, nullptr, 1, 1},
  };
  std::string data = CountingFrames(208000);
  for (const Case& c : cases) {
    End();
    Begin(std::string("-") + c.name);
    std::string path = File("long.wav", StereoWave(data));
    HostFailCallsAfter(c.call, c.skip, 1, DSERR_OUTOFMEMORY);
    ASSERT_EQ(StartStream(path.c_str(), DSBPLAY_LOOPING), 1) << c.name;
    Present(200);
    std::string events = Events();
    EXPECT_EQ(Count(events, "sound-create"), c.creates) << c.name << "\n" << events;
    EXPECT_EQ(Count(events, "sound-play"), c.plays) << c.name << "\n" << events;
    EXPECT_EQ(Count(events, "sound-release"), c.creates) << c.name << " ended by itself";
    StopStream();
    EXPECT_STREQ(LastSoundError, c.error) << c.name;
    std::string played = Played();
    if (c.plays == 0) {
      EXPECT_EQ(played, "") << c.name;
    } else {
      // The failed refill wrote nothing and ended the sound soon after the first half.
      size_t end = SoundEnd(played);
      EXPECT_GT(end, kHalf) << c.name;
      EXPECT_LT(end, kHalf + kHalf / 4) << c.name;
      EXPECT_EQ(FirstDifference(played, data, end), std::string::npos) << c.name;
    }
  }
}

TEST_F(WavStream, PathWithoutRoomInTheRequestStartsNothing) {
  std::string path = File("long.wav", StereoWave(CountingFrames(208000)));
  ASSERT_EQ(StartStream(path.c_str(), DSBPLAY_LOOPING), 1);
  Present(10);
  std::string too_long(256, 'a');  // 256 bytes and the terminator
  EXPECT_EQ(StartStream(too_long.c_str(), 0), 0);
  EXPECT_EQ(Count(Events(), "sound-release"), 0u) << "the running stream goes on";
  StopStream();
  EXPECT_EQ(StartStream(std::string(255, 'a').c_str(), 0), 1);  // fits: a missing file
  StopStream();
  EXPECT_EQ(Count(Events(), "sound-create"), 1u);
}

TEST_F(WavStream, FailedCreateThreadIsReportedAndClearsTheRunFlag) {
  std::string path = File("short.wav", StereoWave(CountingFrames(1000)));
  HostFailNextCalls("CreateThread", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(StartStream(path.c_str(), 0), 0);
  EXPECT_EQ(StreamRunFlag.load(), 0);
  EXPECT_EQ(StreamThreadHandle, nullptr);
  StopStream();
  EXPECT_EQ(Count(Events(), "sound-"), 0u);
}

TEST_F(WavStream, SecondStartStopsTheRunningStreamFirst) {
  std::string first = File("long.wav", StereoWave(CountingFrames(208000)));
  std::string second = File("short.wav", StereoWave(CountingFrames(1000)));
  ASSERT_EQ(StartStream(first.c_str(), DSBPLAY_LOOPING), 1);
  Present(30);
  ASSERT_EQ(StartStream(second.c_str(), DSBPLAY_LOOPING), 1);
  Present(30);
  StopStream();
  std::string events = Events();
  size_t released = events.find("sound-release");
  size_t second_create = events.find("sound-create", events.find("sound-create") + 1);
  ASSERT_NE(second_create, std::string::npos) << events;
  EXPECT_LT(released, second_create) << events;
  EXPECT_EQ(Count(events, "sound-release"), 2u) << events;
}

TEST_F(WavStream, TwoRunsGiveTheSameMix) {
  std::string mix[2];
  for (int run = 0; run < 2; ++run) {
    End();
    Begin("-" + std::to_string(run));
    std::string first = File("list.wav", WithChunkAfter(StereoWave(CountingFrames(208000)), "LIST",
                                                        std::string(100, '\x55')));
    std::string second = File("short.wav", StereoWave(CountingFrames(5000)));
    ASSERT_EQ(StartStream(first.c_str(), DSBPLAY_LOOPING), 1);
    Present(250);
    ASSERT_EQ(StartStream(second.c_str(), 0), 1);
    Present(50);
    StopStream();
    Present(5);
    mix[run] = ReadTestFile(capture_ + "/audio.wav");
  }
  ASSERT_GT(mix[0].size(), 300u * 735 * 4);
  EXPECT_TRUE(mix[0] == mix[1]);
}

}  // namespace
