// The sample program, run headless as a separate process with scripted input and answers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

// The path comes from /proc/self/exe, so it follows the running test binary and not the working
// directory.
std::string SamplePath() {
  // Programs land at the top of the build folder, tests one below it.
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
          "kova-sample")
      .string();
}

// Runs the sample with extra environment settings; its standard output and exit code.
int RunSample(const std::string& settings, std::string* output) {
  // The 2>&1 sends the sample's standard error into the same pipe, so messages on either stream
  // reach output.
  std::string command = "env " + settings + " " + SamplePath() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output->append(buffer, n);
  int status = pclose(pipe);
  // A sample killed by a signal reports -1, the same as a failed popen, so neither can pass a test
  // that expects 0 or 2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SampleTest, OpensDialogsReadsSpaceAndQuitsOnEscape) {
  std::string input = TestPath("sample-input.txt");
  // Space goes down at frame 3 and up at 4, then is pressed every 5 frames from 6, so only 6 and
  // 11 come before Escape at 14.
  ASSERT_TRUE(WriteTestFile(input,
                            "3 VK_SPACE down\n4 VK_SPACE up\nevery 5 from 6 VK_SPACE\n"
                            "14 VK_ESCAPE down\n"));
  std::string capture = TestPath("sample-capture");
  std::string output;
  // KOVA_DIALOG answers control 1000, the sample's list, with item 1 and then OK, so DriveProc
  // ends the dialog with 1 and the sample prints "drive 1".
  int code = RunSample("KOVA_INPUT=" + input +
                           " KOVA_DIALOG=1000=1,ok KOVA_MSGBOX=ok KOVA_CAPTURE=" + capture +
                           " XDG_RUNTIME_DIR=",
                       &output);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("drive 1"), std::string::npos) << output;
  EXPECT_NE(output.find("space 3"), std::string::npos) << output;  // frames 3, 6 and 11
  std::string log = ReadTestFile(capture + "/events.log");
  size_t window = log.find("window-create"), dialog = log.find("dialog-show name=\"DRIVEDLG\"");
  // The sample's message holds a carriage return; the expected log entry has a backslash and n in
  // its place.
  size_t box = log.find("msgbox text=\"Space flashes the window,\\nEscape ends.\""),
         quit = log.find("quit code=0");
  ASSERT_NE(window, std::string::npos) << log;
  ASSERT_NE(dialog, std::string::npos) << log;
  ASSERT_NE(box, std::string::npos) << log;
  ASSERT_NE(quit, std::string::npos) << log;
  // Comparing positions in the log checks the order: window, then dialog, then message box, then
  // quit.
  EXPECT_LT(window, dialog);
  EXPECT_LT(dialog, box);
  EXPECT_LT(box, quit);
  EXPECT_NE(log.find("frame=14 "), std::string::npos) << log;
}

TEST(SampleTest, MaxFramesEndsARunWithoutEscape) {
  std::string output;
  // There is no input script, so nothing presses Space or Escape; the frame limit alone ends the
  // run, and it still exits with 0.
  EXPECT_EQ(RunSample("KOVA_MAX_FRAMES=20 XDG_RUNTIME_DIR=", &output), 0) << output;
  EXPECT_NE(output.find("space 0"), std::string::npos) << output;
}

TEST(SampleTest, ABadInputScriptEndsWithAnError) {
  std::string input = TestPath("sample-bad.txt");
  ASSERT_TRUE(WriteTestFile(input, "# fine\n3 VK_SPACE\n"));
  std::string output;
  EXPECT_EQ(RunSample("KOVA_INPUT=" + input, &output), 2);
  EXPECT_NE(output.find("line 2"), std::string::npos) << output;
}

}  // namespace
