// The capture looks without touching: the same frame captured under two capture lists is the
// same picture, byte for byte (logging an event must not move the headless clock).
// kova-test: labels=e2e timeout=600
#include <gtest/gtest.h>

#include <string>

#include "e2e/programs.h"
#include "support/test_support.h"

namespace {

TEST(Capture, AFrameIsTheSameUnderEveryCaptureList) {
  ASSERT_EQ(RunDemoTool(TestPrefix(), "--force"), 0);
  const std::string input = TestPath("input.txt");
  // Presses through the logo and title into the first chapter, where texts, voices and pictures
  // log events on most frames.
  ASSERT_TRUE(WriteTestFile(input, "every 40 from 200 VK_SPACE\n"));
  std::string frames[2];
  const char* lists[2] = {"every:60", "1200"};
  for (int i = 0; i < 2; ++i) {
    const std::string capture = TestPath(std::string("capture-") + std::to_string(i));
    ASSERT_EQ(RunGameProgram(TestPrefix(), {"KOVA_CAPTURE=" + capture,
                                            std::string("KOVA_CAPTURE_FRAMES=") + lists[i],
                                            "KOVA_INPUT=" + input, "KOVA_MAX_FRAMES=1210"}),
              0);
    frames[i] = ReadTestFile(capture + "/frame-001200.png");
    ASSERT_FALSE(frames[i].empty()) << lists[i];
  }
  EXPECT_TRUE(frames[0] == frames[1]) << "frame 1200 differs between the capture lists";
}

uint32_t U32At(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// A full disk (a file-size limit stands in for it): the run says so on stderr and ends with a
// status other than 0, and audio.wav's header claims only the samples the file holds.
TEST(Capture, AFullDiskIsReportedAndLeavesAHonestWav) {
  ASSERT_EQ(RunDemoTool(TestPrefix(), "--force"), 0);
  const std::string capture = TestPath("capture-full");
  const std::string log = TestPath("full-stderr.txt");
  const std::string cmd = "trap '' XFSZ; ulimit -f 400; exec env KOVA_HEADLESS=1 KOVA_PREFIX=" +
                          ShellQuote(TestPrefix()) + " KOVA_CAPTURE=" + ShellQuote(capture) +
                          " KOVA_MAX_FRAMES=900 " +
                          ShellQuote((BuildFolder() / "kova-mini").string()) + " >/dev/null 2>" +
                          ShellQuote(log);
  EXPECT_EQ(RunCommand("sh -c " + ShellQuote(cmd)), 1);
  EXPECT_NE(ReadTestFile(log).find("host: capture: cannot write"), std::string::npos)
      << ReadTestFile(log);
  const std::string wav = ReadTestFile(capture + "/audio.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.size() - 44, U32At(wav, 40));
  EXPECT_EQ(wav.size() - 8, U32At(wav, 4));
}

}  // namespace
