// The program shell as a real process, headless: the missing parent product, Cancel in the setup
// dialog, a second instance while the first runs, and Escape; and what a person at the terminal
// is told: no display, no data in the prefix, and the line that ends a headless run.
// kova-test: labels=e2e timeout=600
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/device_probe.h"
#include "e2e/programs.h"
#include "game/texts_sjis.h"
#include "support/test_support.h"

namespace {

// A text of the game's table (code page 932) as the capture log writes it (UTF-8).
std::string Utf8(const std::string& cp932) {
  // Opens a converter from code page 932 to UTF-8, the encoding the capture log is compared in.
  iconv_t cd = iconv_open("UTF-8", "CP932");
  // One code page 932 byte never needs more than three UTF-8 bytes, so the buffer always has room:
  // a 10-byte text gets 34 bytes, and the unused tail is cut off afterwards.
  std::string out(cp932.size() * 3 + 4, '\0');
  char* in = const_cast<char*>(cp932.data());
  size_t in_left = cp932.size(), out_left = out.size();
  char* dst = out.data();
  // iconv moves in and dst forward and counts in_left and out_left down, so out_left ends as the
  // room left unused.
  iconv(cd, &in, &in_left, &dst, &out_left);
  iconv_close(cd);
  // Keeps only the bytes written: with 34 bytes of room and 20 left over, 14 remain.
  out.resize(out.size() - out_left);
  return out;
}

// Matches on the event's name and on any part of its whole line, keys and values included; with
// text left empty, find gives 0, so every event of that name matches.
bool HasEvent(const std::vector<CaptureEvent>& events, const std::string& name,
              const std::string& text = "") {
  for (const CaptureEvent& e : events)
    if (e.name == name && e.line.find(text) != std::string::npos) return true;
  return false;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Counts lines, not occurrences: a line holding the text twice adds 1, since the bool converts to
// 0 or 1.
int CountContaining(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos;
  return n;
}

class Shell : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, and builds the demo data into the shared prefix
  // that every test but the empty-prefix and no-display ones reads.
  static void SetUpTestSuite() { ASSERT_EQ(RunDemoTool(TestPrefix(), "--force"), 0); }
};

TEST_F(Shell, MissingParentProductShowsTheMessageAndEndsWithZero) {
  // A prefix whose registry knows only our own product.
  const std::string prefix = TestPath("no-parent");
  std::string reg = ReadTestFile(TestPrefix() + "/registry.reg");
  ASSERT_FALSE(reg.empty());
  size_t cut = reg.find("9E2C4A6081F3B5D7E9A1C3E5F7092B4D");  // the parent's product key
  ASSERT_NE(cut, std::string::npos);
  // Steps back from the product key to the CRLF before its section header, so the cut starts the
  // parent's section.
  cut = reg.rfind("\r\n[", cut);
  // The + 2 keeps the CRLF that ends the previous section; the parent's section and everything
  // after it are dropped.
  WriteTestFile(prefix + "/registry.reg", reg.substr(0, cut + 2));
  const std::string capture = TestPath("capture-no-parent");
  EXPECT_EQ(RunGameProgram(prefix, {"KOVA_CAPTURE=" + capture}), 0);
  auto events = ReadCaptureLog(capture + "/events.log");
  EXPECT_TRUE(HasEvent(events, "msgbox", Utf8(kParentMissingLine1)));
  EXPECT_TRUE(HasEvent(events, "msgbox", Utf8(kParentMissingLine2)));
  EXPECT_TRUE(HasEvent(events, "msgbox", "caption=\"" + Utf8(kConfirmCaption) + "\""));
  // The run ends at the message box, before the setup dialog is ever shown.
  EXPECT_FALSE(HasEvent(events, "dialog-show"));
}

TEST_F(Shell, CancelInTheSetupDialogEndsWithZeroAndStartsNoDevice) {
  const std::string capture = TestPath("capture-cancel");
  // KOVA_DIALOG=cancel answers the setup dialog with Cancel; no sound-create and no frame-capture
  // then show that neither sound nor frames were started.
  EXPECT_EQ(RunGameProgram(TestPrefix(), {"KOVA_CAPTURE=" + capture, "KOVA_DIALOG=cancel"}), 0);
  auto events = ReadCaptureLog(capture + "/events.log");
  EXPECT_TRUE(HasEvent(events, "dialog-show", "name=\"102\""));
  EXPECT_TRUE(HasEvent(events, "quit", "code=0"));
  EXPECT_FALSE(HasEvent(events, "sound-create"));
  EXPECT_FALSE(HasEvent(events, "frame-capture"));
}

TEST_F(Shell, EscapeEndsTheFrameLoopWithTheFullTeardown) {
  SKIP_WITHOUT_CONTEXT();
  const std::string capture = TestPath("capture-escape");
  const std::string input = TestPath("escape.txt");
  WriteTestFile(input, "90 VK_ESCAPE down\n");
  EXPECT_EQ(RunGameProgram(TestPrefix(), {"KOVA_CAPTURE=" + capture, "KOVA_INPUT=" + input}), 0);
  auto events = ReadCaptureLog(capture + "/events.log");
  ASSERT_TRUE(HasEvent(events, "quit", "code=0"));
  for (const CaptureEvent& e : events) {
    if (e.name == "quit") {
      // The press comes on frame 90, and the quit must follow within two frames of it.
      EXPECT_LE(e.frame, 92);
    }
  }
  // The title music started and was released by the teardown.
  EXPECT_TRUE(HasEvent(events, "sound-release"));
}

TEST_F(Shell, ASecondInstanceLeavesTheFirstAloneAndEndsAtOnce) {
  SKIP_WITHOUT_CONTEXT();
  const std::string first_capture = TestPath("capture-first");
  const std::string cmd = "env KOVA_HEADLESS=1 KOVA_PREFIX=" + ShellQuote(TestPrefix()) +
                          " KOVA_MAX_FRAMES=100000 KOVA_CAPTURE=" + ShellQuote(first_capture) +
                          " " + ShellQuote((BuildFolder() / "kova-mini").string());
  // The first instance has to run alongside this test, so it is forked rather than run through
  // std::system, which would wait for it.
  pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    // exec in the command line replaces the shell with kova-mini, so the forked pid is the
    // program's own and the later SIGTERM reaches it.
    execl("/bin/sh", "sh", "-c", ("exec " + cmd + " >/dev/null 2>&1").c_str(), nullptr);
    // Reached only when execl fails; _exit keeps the child from going on into the test's code.
    _exit(127);
  }
  // Wait until the first one's window exists.
  bool up = false;
  // Polls for up to 200 × 50 ms, that is 10 seconds, rereading the whole log each time.
  for (int i = 0; i < 200 && !up; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    up = HasEvent(ReadCaptureLog(first_capture + "/events.log"), "window-create");
  }
  EXPECT_TRUE(up);
  const std::string second_capture = TestPath("capture-second");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunGameProgram(TestPrefix(), {"KOVA_CAPTURE=" + second_capture}), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // The second instance creates no window of its own.
  EXPECT_FALSE(HasEvent(ReadCaptureLog(second_capture + "/events.log"), "window-create"));
  int status = 0;
  // WNOHANG gives 0 only while the child has not ended, so the second instance left the first
  // running.
  EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first instance still runs";
  kill(first, SIGTERM);
  // Reaps the child so that no zombie outlives the test.
  waitpid(first, &status, 0);
}

TEST_F(Shell, WithoutADisplayOrHeadlessItSaysHowToPlayAndFails) {
  // No display of any kind, and KOVA_HEADLESS not set at all (the tests' own setting removed).
  const std::string prefix = TestPath("no-display");
  const std::string log = TestPath("no-display.log");
  // The prefix folder is never made here, and every variable that could point at a display is
  // removed.
  const std::string cmd =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u KOVA_HEADLESS "
      "KOVA_PREFIX=" +
      ShellQuote(prefix) + " " + ShellQuote((BuildFolder() / "kova-mini").string()) + " >" +
      ShellQuote(log) + " 2>&1";
  auto start = std::chrono::steady_clock::now();
  int status = RunCommand(cmd);
  EXPECT_NE(status, 0);
  // RunCommand gives -1 for a signal or a failed std::system, so this tells a crash apart from a
  // plain failing exit.
  EXPECT_NE(status, -1) << "it exits, rather than being killed";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  std::vector<std::string> lines = Lines(ReadTestFile(log));
  EXPECT_EQ(CountContaining(lines, "kova-mini: no display found"), 1) << ReadTestFile(log);
  EXPECT_EQ(CountContaining(lines, "KOVA_HEADLESS=1"), 1);
  EXPECT_EQ(CountContaining(lines, "dialogs answer by default"), 0);
  // The program gives up before it writes anything into the prefix.
  EXPECT_FALSE(std::filesystem::exists(prefix + "/registry.reg"));
}

TEST_F(Shell, AnEmptyPrefixShowsTheBoxAndNamesThePrefixAndThePlayScript) {
  const std::string prefix = TestPath("empty-prefix");
  const std::string capture = TestPath("capture-empty");
  const std::string log = TestPath("empty-prefix.log");
  EXPECT_EQ(RunGameProgram(prefix, {"KOVA_CAPTURE=" + capture}, log), 0);
  EXPECT_TRUE(
      HasEvent(ReadCaptureLog(capture + "/events.log"), "msgbox", Utf8(kParentMissingLine1)));
  std::vector<std::string> lines = Lines(ReadTestFile(log));
  int naming = 0;
  // A line counts only when it names both the prefix and the play script.
  for (const std::string& line : lines)
    naming +=
        line.find(prefix) != std::string::npos && line.find("scripts/play") != std::string::npos;
  EXPECT_EQ(naming, 1) << ReadTestFile(log);
}

TEST_F(Shell, AHeadlessRunEndsWithOneLineOfItsFrameQuitCodeAndCapture) {
  SKIP_WITHOUT_CONTEXT();
  struct Case {
    const char* name;
    bool capture;
  };
  // SCOPED_TRACE labels any failure inside the loop with the case's name.
  for (Case c : {Case{"with-capture", true}, Case{"without-capture", false}}) {
    SCOPED_TRACE(c.name);
    const std::string capture = TestPath(std::string("capture-close-") + c.name);
    const std::string log = TestPath(std::string("close-") + c.name + ".log");
    std::vector<std::string> env = {"KOVA_MAX_FRAMES=150"};
    if (c.capture) env.push_back("KOVA_CAPTURE=" + capture);
    EXPECT_EQ(RunGameProgram(TestPrefix(), env, log), 0);
    std::vector<std::string> lines = Lines(ReadTestFile(log));
    ASSERT_EQ(CountContaining(lines, "headless run ended"), 1) << ReadTestFile(log);
    // Escape reads as held once 150 frames have been presented, and the loop looks at it right
    // after each present: it ends on frame 150, and the teardown presents nothing more.
    std::string expected = "kova-mini: headless run ended at frame 150 with quit code 0; ";
    if (c.capture) {
      long quit_frame = -1;
      // Keeps the frame of the last quit event; -1 stays when there is none.
      for (const CaptureEvent& e : ReadCaptureLog(capture + "/events.log"))
        if (e.name == "quit") quit_frame = e.frame;
      EXPECT_EQ(quit_frame, 150);
      expected += "capture in " + capture;
    } else {
      expected += "no capture (KOVA_CAPTURE not set)";
    }
    // The ASSERT above makes sure the log has at least one line, so back() is defined; the ending
    // line must match exactly.
    EXPECT_EQ(lines.back(), expected);
  }
}

}  // namespace
