/*
 * Checks the host's settings, its virtual clock, its capture log and its fault switch, all driven
 * from one process. The tests share process-wide state: any test that sets an environment variable
 * calls ReloadHostSettings so the change takes effect, and most of them unset it and reload again
 * at the end so later tests see the defaults. Tests that look at the clock or the log call
 * HostClockReset first, so frame and time counts start from zero.
 */
#include "core/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/capture.h"
#include "core/clock.h"
#include "support/test_support.h"

TEST(FrameList, ParsesListsAndEvery) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<uint64_t> frames;
    uint64_t every;
  } cases[] = {
      {"60,300,900", true, {60, 300, 900}, 0},
      {"900,60,60", true, {60, 900}, 0},
      {"0", true, {0}, 0},
      {"every:120", true, {}, 120},
      {"every:0", false, {}, 0},
      {"every:", false, {}, 0},
      {"", false, {}, 0},
      {"60,,900", false, {}, 0},
      {"60,", false, {}, 0},
      {"-5", false, {}, 0},
      {"12a", false, {}, 0},
      {"99999999999999999999999", false, {}, 0},
  };
  for (const Case& c : cases) {
    FrameList list;
    EXPECT_EQ(ParseFrameList(c.text, &list), c.ok) << c.text;
    EXPECT_EQ(list.frames, c.frames) << c.text;
    EXPECT_EQ(list.every, c.every) << c.text;
  }
  FrameList every;
  ASSERT_TRUE(ParseFrameList("every:30", &every));
  // every:30 holds 0 and every multiple of 30: 90 is 3 × 30, while 91 is not.
  EXPECT_TRUE(every.Contains(0));
  EXPECT_TRUE(every.Contains(90));
  EXPECT_FALSE(every.Contains(91));
}

TEST(HostSettings, ReadsTheEnvironment) {
  setenv("KOVA_MAX_FRAMES", "250", 1);
  setenv("KOVA_CAPTURE_FRAMES", "every:60", 1);
  unsetenv("KOVA_WINVER");
  ReloadHostSettings();
  const HostSettings& s = GetHostSettings();
  EXPECT_TRUE(s.headless);  // CTest runs every test headless
  EXPECT_EQ(s.prefix, TestPrefix());
  EXPECT_EQ(s.max_frames, 250);
  EXPECT_EQ(s.capture_frames.every, 60u);
  // With KOVA_WINVER unset, winver takes this default; display_format is not set here, so its
  // default shows too.
  EXPECT_EQ(s.winver, "5.1.2600.nt");
  EXPECT_EQ(s.display_format, "x8r8g8b8");

  setenv("KOVA_MAX_FRAMES", "lots", 1);
  ReloadHostSettings();
  // A value that does not parse becomes -1 and does not keep the earlier 250.
  EXPECT_EQ(GetHostSettings().max_frames, -1);
}

// The headless mixer's rate: a multiple of 60 (whole frames a present) from 600 to 48000 Hz;
// anything else keeps 44100.
TEST(HostSettings, AudioRateIsAWholeNumberOfFramesAPresent) {
  struct Case {
    const char* value;
    uint32_t rate;
  } cases[] = {{"", 44100},     {"600", 600},     {"6000", 6000}, {"48000", 48000},
               {"540", 44100},  {"610", 44100},   {"48060", 44100}, {"-600", 44100},
               {"6000x", 44100}, {"0", 44100}};
  for (const Case& c : cases) {
    setenv("KOVA_AUDIO_RATE", c.value, 1);
    ReloadHostSettings();
    EXPECT_EQ(GetHostSettings().audio_rate, c.rate) << c.value;
  }
  // Unsetting and reloading returns later tests to 44100.
  unsetenv("KOVA_AUDIO_RATE");
  ReloadHostSettings();
}

TEST(HostClock, VirtualClockMovesByFramesAndRepeatedReads) {
  ReloadHostSettings();
  HostClockReset();
  ASSERT_TRUE(HostClockIsVirtual());
  uint32_t first = HostClockMilliseconds();
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(HostClockMilliseconds(), 1u);  // a busy wait moves on
  for (int i = 0; i < 60; ++i) HostClockPresent();
  EXPECT_EQ(HostFrameCount(), 60u);
  // The two reads gave 1 ms and the 60 presents add 1000, so the clock reads 1001.
  EXPECT_EQ(HostClockMilliseconds(), 1001u);  // 60 frames are one second
  HostClockAdvance(500);
  EXPECT_EQ(HostClockMilliseconds(), 1501u);
}

TEST(HostCapture, WritesEventLinesWithFrameAndTime) {
  std::string dir = TestPath("capture");
  setenv("KOVA_CAPTURE", dir.c_str(), 1);
  ReloadHostSettings();
  HostClockReset();
  // One present puts the clock at 16 ms, which is 1000/60 rounded down.
  HostClockPresent();
  HostCaptureEvent("sound-play", "id=%d loop=%d", 7, 0);
  HostCaptureEvent("quit", "code=0");
  HostCaptureClose();
  // Logging looks at the clock without moving it: both lines carry the same time, and the
  // program's own next read is the first of the frame.
  EXPECT_EQ(ReadTestFile(dir + "/events.log"),
            "frame=1 ms=16 sound-play id=7 loop=0\nframe=1 ms=16 quit code=0\n");
  EXPECT_EQ(16u, HostClockMilliseconds());
  unsetenv("KOVA_CAPTURE");
  ReloadHostSettings();
}

// A full disk (a file-size limit of 1000 bytes) in the middle of a line: the log keeps the
// lines that fit whole and ends at a line's end, and the run is marked incomplete.
TEST(HostCapture, AFullDiskLeavesWholeLinesOnly) {
  std::string dir = TestPath("capture-full");
  setenv("KOVA_CAPTURE", dir.c_str(), 1);
  ReloadHostSettings();
  HostClockReset();
  HostClockPresent();
  std::string expected, all;
  for (int i = 0; i < 40; ++i) {
    char n[8];
    std::snprintf(n, sizeof n, "%03d", i);
    // 14 + 3 + 6 + 5 + (17 + i % 9) + 1 bytes: lengths that differ, so the limit falls inside one.
    const std::string pad(17 + i % 9, 'x');
    const std::string line = std::string("frame=1 ms=16 ev n=") + n + " pad=" + pad + "\n";
    all += line;
    // expected keeps the longest run of whole lines that fits in 1000 bytes.
    if (all.size() <= 1000) expected = all;
  }
  ASSERT_LT(expected.size(), 1000u) << "the limit must fall inside a line";
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the test
  // process.
  signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered; the hard limit stays infinite so the limit can be raised again
  // afterwards.
  rlimit limit = {1000, RLIM_INFINITY};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 40; ++i)
    HostCaptureEvent("ev", "n=%03d pad=%s", i, std::string(17 + i % 9, 'x').c_str());
  const std::string said = testing::internal::GetCapturedStderr();
  // The limit is lifted before HostCaptureClose, so closing the log and later tests can write.
  limit = {RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  signal(SIGXFSZ, SIG_DFL);
  HostCaptureClose();
  EXPECT_EQ(ReadTestFile(dir + "/events.log"), expected);
  EXPECT_TRUE(HostCaptureHasFailed());
  EXPECT_NE(said.find("cannot write " + dir + "/events.log"), std::string::npos) << said;
  unsetenv("KOVA_CAPTURE");
  ReloadHostSettings();
}

// Every capture file that could not be finished is named, each once.
TEST(HostCapture, EveryUnfinishedFileIsNamedOnce) {
  testing::internal::CaptureStderr();
  HostCaptureFailed("/tmp/c/audio.wav");
  HostCaptureFailed("/tmp/c/frame-000060.png");
  // The repeated audio.wav is reported only once, as the expected output shows.
  HostCaptureFailed("/tmp/c/audio.wav");
  HostCaptureFailed("/tmp/c/events.log");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said,
            "host: capture: cannot write /tmp/c/audio.wav; the capture is incomplete\n"
            "host: capture: cannot write /tmp/c/frame-000060.png; the capture is incomplete\n"
            "host: capture: cannot write /tmp/c/events.log; the capture is incomplete\n");
  EXPECT_TRUE(HostCaptureHasFailed());
}

TEST(HostCapture, Fnv1aMatchesKnownValues) {
  // These are the FNV-1a 64-bit offset basis for empty input and the published hash of "a".
  EXPECT_EQ(HostFnv1a64("", 0), 0xcbf29ce484222325ull);
  EXPECT_EQ(HostFnv1a64("a", 1), 0xaf63dc4c8601ec8cull);
}

#include "core/faults.h"

TEST(HostFaults, FailTheNextCallsOfOneName) {
  int64_t result = 0;
  EXPECT_FALSE(HostShouldFail("HeapAlloc", &result));
  // The next two HeapAlloc checks fail with result 8; other names are unaffected, and the third
  // HeapAlloc check passes.
  HostFailNextCalls("HeapAlloc", 2, 8);
  EXPECT_FALSE(HostShouldFail("GlobalAlloc", &result));
  EXPECT_TRUE(HostShouldFail("HeapAlloc", &result));
  EXPECT_EQ(result, 8);
  EXPECT_TRUE(HostShouldFail("HeapAlloc", &result));
  EXPECT_FALSE(HostShouldFail("HeapAlloc", &result));
  HostFailNextCalls("CreateFileA", 5, 2);
  // Clearing drops the five CreateFileA failures before any of them is used.
  HostClearFaults();
  EXPECT_FALSE(HostShouldFail("CreateFileA", &result));
}
