// AVI playback through the host's "AVIVideo" device, headless (each shown frame one present):
// opening, the plays that wait, the notify play and its wait, the break key of the input script,
// the commands as the capture log records them, the error texts and the window class.
#include "engine/platform/avi_player.h"

#include <gtest/gtest.h>
#include <host/gdi.h>
#include <host/mmsystem.h>
#include <host/win32.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/capture.h"
#include "core/clock.h"
#include "core/faults.h"
#include "core/settings.h"
#include "core/video.h"
#include "engine/platform/texts_sjis.h"
#include "gdi/dc_access.h"
#include "input/input.h"
#include "support/avi_support.h"
#include "support/test_support.h"
#include "user/window.h"

namespace {

// Number of frames written into the generated clip. A full play must present exactly this many
// frames, and it is the upper bound for positions and lengths.
constexpr int kFrames = 12;

// The parent window class needs no behaviour of its own. The player only needs a real window to be
// the video window's parent and the target of the messages it posts.
LRESULT CALLBACK ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

// The log line of a command, as the host writes it.
std::string Command(const char* name, MCIDEVICEID id, DWORD flags) {
  // Builds the exact text the capture log holds for a successful command. Flags print as eight hex
  // digits, so flags 0x2 become 0x00000002. The text always ends in result=0, so a failed command
  // never matches it.
  char line[128];
  std::snprintf(line, sizeof line, "mci cmd=%s id=%u flags=0x%08lx result=0", name, id,
                static_cast<unsigned long>(flags));
  return line;
}

size_t Count(const std::string& text, const std::string& what) {
  // Restarts the search one past each hit, so overlapping matches count too: "aaa" holds "aa"
  // twice.
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Avi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Runs once for the whole suite. The clip path is kept in video_ and a clip of kFrames frames
    // is written once, shared by every test.
    video_ = OnZ(TestPath("avi/clip.avi"));
    ASSERT_TRUE(MakeAvi(TestPath("avi/clip.avi"), kFrames, false));
  }
  void SetUp() override {
    // Each test gets its own capture directory, named after the test and passed through
    // KOVA_CAPTURE. Settings are then reloaded so the host picks up the new directory before any
    // command is logged.
    capture_ = TestPath(std::string("capture-") +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("KOVA_CAPTURE", capture_.c_str(), 1);
    ReloadHostSettings();
    HostClockReset();
    // Resets the player to its value-initialised state, so fields such as open, notify_pending and
    // the error pointers start at zero.
    AviPlayer = AviPlayerState{};
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = ParentProc;
    c.lpszClassName = "AviTestParent";
    RegisterClassExA(&c);
    parent_ = CreateWindowExA(0, "AviTestParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    // The player is closed before its parent window is destroyed. The queue is then drained so
    // leftover notify or close messages cannot reach the next test. The environment is cleared and
    // settings reloaded last.
    CloseAvi();
    DestroyWindow(parent_);
    Drain();
    HostCaptureClose();
    HostClearFaults();
    HostInputReset();
    unsetenv("KOVA_CAPTURE");
    unsetenv("KOVA_INPUT");
    ReloadHostSettings();
  }
  void Drain() {
    MSG m;
    // Dispatches at most 1000 pending messages, so a source that keeps posting cannot hang the
    // teardown.
    for (int i = 0; i < 1000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i)
      DispatchMessageA(&m);
  }
  std::string Log() { return ReadTestFile(capture_ + "/events.log"); }
  DWORD_PTR Status(DWORD item) {
    // Queries one status item from the device directly, bypassing the player. The call's return
    // value is ignored, so a failed query reads as the zero-initialised dwReturn.
    MCI_STATUS_PARMS s{};
    s.dwItem = item;
    mciSendCommandA(GetAviDevice(), MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT,
                    reinterpret_cast<DWORD_PTR>(&s));
    return s.dwReturn;
  }
  // The colour at the centre of the video window, 0x00RRGGBB.
  uint32_t Shown() {
    // Reads the middle pixel of the video window's surface; for a 320 by 240 surface that is row
    // 120, column 160. With no surface or a zero width it returns 0xFFFFFFFF, which no masked
    // colour can equal.
    PixelBuffer* s = HostWindowSurface(GetAviWindow());
    if (!s || s->width == 0) return 0xFFFFFFFF;
    uint32_t pixel = LoadPixel(s->Row(s->height / 2) + BytesPerPixel(s->format) * (s->width / 2),
                               BytesPerPixel(s->format));
    return PixelToArgb(s->format, pixel) & 0xFFFFFF;
  }
  // The messages of the parent's queue, in order, taken out.
  std::string TakeMessages() {
    std::string out;
    MSG m;
    // Drains the whole queue. WM_PAINT is dispatched instead of recorded, so paints never appear
    // in the result. Every other message is named, and anything but a notify or a close becomes
    // "other".
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_PAINT) {
        DispatchMessageA(&m);
        continue;
      }
      out += m.message == MM_MCINOTIFY ? "notify " : m.message == WM_CLOSE ? "close " : "other ";
    }
    return out;
  }

  // Clip path shared by all tests. It is set once in SetUpTestSuite and defined out of class
  // below.
  static std::string video_;
  std::string capture_;
  HWND parent_ = nullptr;
};

std::string Avi::video_;

TEST_F(Avi, OpensAsAChildOfTheParentCountingFrames) {
  ASSERT_EQ(OpenAvi(parent_, video_.c_str()), 1);
  EXPECT_EQ(AviPlayer.open, 1);
  ASSERT_NE(GetAviWindow(), nullptr);
  HostWindowRecord* window = HostWindowFind(GetAviWindow());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->parent, parent_);
  // Masking first ignores other style bits; both the child and the disabled bit must be set.
  EXPECT_EQ(window->style & (WS_CHILD | WS_DISABLED), static_cast<DWORD>(WS_CHILD | WS_DISABLED));
  // Open switched the device to frame time format, so GetAviLength and the positions below are
  // frame counts.
  EXPECT_EQ(Status(MCI_STATUS_TIME_FORMAT), static_cast<DWORD_PTR>(MCI_FORMAT_FRAMES));
  EXPECT_EQ(GetAviLength(), static_cast<uint32_t>(kFrames));
  EXPECT_EQ(GetAviPalette(), 0u);
  std::string log = Log();
  MCIDEVICEID id = GetAviDevice();
  // Only the presence of each line is checked, not its order or how often it appears.
  for (const std::string& line :
       {Command("MCI_OPEN", id,
                MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_DGV_OPEN_WS | MCI_DGV_OPEN_PARENT |
                    MCI_DGV_OPEN_32BIT | MCI_WAIT),
        Command("MCI_BREAK", id, MCI_BREAK_OFF | MCI_WAIT),
        Command("MCI_SET", id, MCI_SET_TIME_FORMAT | MCI_WAIT),
        Command("MCI_STATUS", id, MCI_STATUS_ITEM | MCI_WAIT)})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(AviPlayer.error_text, nullptr);
}

TEST_F(Avi, PlaysThatWaitShowEveryFrameFullScreen) {
  ASSERT_EQ(OpenAvi(parent_, video_.c_str()), 1);
  uint64_t start = HostFrameCount();
  PlayAvi();
  // PlayAvi waits for the end of the play, and each frame is one present, so exactly kFrames
  // presents happen before it returns.
  EXPECT_EQ(HostFrameCount() - start, static_cast<uint64_t>(kFrames));
  EXPECT_EQ(Shown(), FrameColour(kFrames - 1));
  RECT r;
  GetClientRect(GetAviWindow(), &r);
  EXPECT_EQ(r.right, kAviWidth);  // back from full screen
  start = HostFrameCount();
  // Plays from frame 3 up to 7: 7 − 3 = 4 presents, with frame 6 shown last and the position left
  // at 7.
  PlayAviRange(3, 7);
  EXPECT_EQ(HostFrameCount() - start, 4u);
  EXPECT_EQ(Shown(), FrameColour(6));
  EXPECT_EQ(Status(MCI_STATUS_POSITION), 7u);
  std::string log = Log();
  MCIDEVICEID id = GetAviDevice();
  EXPECT_NE(log.find(Command("MCI_PLAY", id, MCI_MCIAVI_PLAY_FULLSCREEN | MCI_WAIT)),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(Command("MCI_PLAY", id,
                             MCI_FROM | MCI_TO | MCI_MCIAVI_PLAY_FULLSCREEN | MCI_WAIT)),
            std::string::npos)
      << log;
}

TEST_F(Avi, WaitAviEndReturnsWithTheNotificationStillQueued) {
  ASSERT_EQ(OpenAvi(parent_, video_.c_str()), 1);
  Drain();
  uint64_t start = HostFrameCount();
  // The notify play returns before any frame is presented and marks a notification as pending.
  PlayAviRangeNotify(2, 9);
  EXPECT_EQ(HostFrameCount(), start) << "returns at once";
  EXPECT_EQ(AviPlayer.notify_pending, 1);
  WaitAviEnd();
  // Plays from frame 2 up to 9 and presents 7 frames, ending on frame 8. WaitAviEnd clears the
  // pending flag but leaves the MM_MCINOTIFY message queued.
  EXPECT_EQ(HostFrameCount() - start, 7u);  // one present a frame, moved on by the paints
  EXPECT_EQ(Shown(), FrameColour(8));
  EXPECT_EQ(AviPlayer.notify_pending, 0);
  EXPECT_EQ(TakeMessages(), "notify ");
  EXPECT_NE(Log().find(Command("MCI_PLAY", GetAviDevice(),
                               MCI_FROM | MCI_TO | MCI_MCIAVI_PLAY_FULLSCREEN | MCI_NOTIFY)),
            std::string::npos);
}

TEST_F(Avi, WaitAviEndStopsAtWmCloseAndPassesItOnAndEndsAtWmQuit) {
  ASSERT_EQ(OpenAvi(parent_, video_.c_str()), 1);
  Drain();
  PlayAviRangeNotify(0, kFrames);
  // A WM_CLOSE already queued makes the wait stop the device with a waiting MCI_STOP.
  PostMessageA(parent_, WM_CLOSE, 0, 0);
  WaitAviEnd();
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD_PTR>(MCI_MODE_STOP));
  EXPECT_NE(Log().find(Command("MCI_STOP", GetAviDevice(), MCI_WAIT)), std::string::npos);
  // The peeked WM_CLOSE stays, another one follows it; the stop aborted the play's notification.
  EXPECT_EQ(TakeMessages(), "close notify close ");

  PlayAviRangeNotify(0, kFrames);
  uint64_t start = HostFrameCount();
  // Second case: a WM_QUIT ends the wait before all frames play, and the wait removes it from the
  // queue, as the final peek checks.
  PostQuitMessage(0);
  WaitAviEnd();  // WM_QUIT is taken and ends the wait
  EXPECT_LT(HostFrameCount() - start, static_cast<uint64_t>(kFrames));
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST_F(Avi, WaitAviEndWithoutAPendingNotifyReturnsAtOnce) {
  WaitAviEnd();  // nothing open
  ASSERT_EQ(OpenAvi(parent_, video_.c_str()), 1);
  WaitAviEnd();  // nothing played
  // The device refuses a range whose start is past its end. No notification is pending, so the
  // following wait presents nothing.
  PlayAviRangeNotify(9, 3);  // MCI_PLAY fails: no notification will ever come
  EXPECT_STREQ(AviPlayer.error_command, "MCI_PLAY");
  EXPECT_EQ(AviPlayer.notify_pending, 0);
  uint64_t start = HostFrameCount();
  WaitAviEnd();
  EXPECT_EQ(HostFrameCount(), start);
  // A stop, a close or the next play forgets a pending notification too.
  PlayAviRangeNotify(0, 4);
  StopAvi();
  EXPECT_EQ(AviPlayer.notify_pending, 0);
  PlayAviRangeNotify(0, 4);
  // A waiting play after a notify play also clears the pending flag.
  PlayAviRange(0, 1);
  EXPECT_EQ(AviPlayer.notify_pending, 0);
}

TEST_F(Avi, BreakKeyOfTheInputScriptEndsThePlay) {
  std::string script = TestPath("avi/break.txt");
  // The input script presses space at frame 4. Setting KOVA_INPUT, reloading settings and
  // resetting input make the host load the script before the play.
  WriteTestFile(script, "4 VK_SPACE down\n");
  setenv("KOVA_INPUT", script.c_str(), 1);
  ReloadHostSettings();
  HostInputReset();
  ASSERT_EQ(OpenAvi(parent_, video_.c_str()), 1);
  PlayAviWithBreakKey(VK_SPACE);
  // The bound allows a couple of presents after the press at frame 4.
  EXPECT_LE(HostFrameCount(), 6u) << "the space at frame 4 ended it";
  EXPECT_LT(Status(MCI_STATUS_POSITION), static_cast<DWORD_PTR>(kFrames));
  std::string log = Log();
  EXPECT_NE(log.find(Command("MCI_BREAK", GetAviDevice(), MCI_BREAK_KEY)), std::string::npos)
      << log;
  // SetAviBreakKey returns 0 here. It logs MCI_BREAK_HWND and MCI_WAIT along with MCI_BREAK_KEY,
  // unlike the break set by the play itself.
  EXPECT_EQ(SetAviBreakKey(parent_, VK_ESCAPE), 0u);
  EXPECT_NE(Log().find(Command("MCI_BREAK", GetAviDevice(),
                               MCI_BREAK_KEY | MCI_BREAK_HWND | MCI_WAIT)),
            std::string::npos);
}

TEST_F(Avi, CommandsReachTheDeviceAsLogged) {
  ASSERT_EQ(OpenAvi(parent_, video_.c_str()), 1);
  MCIDEVICEID id = GetAviDevice();
  SeekAvi(5);
  EXPECT_EQ(Status(MCI_STATUS_POSITION), 5u);
  EXPECT_EQ(Shown(), FrameColour(5));
  // SetAviSpeed returns 0 when the device accepts the speed, and the device reports 2000 back.
  EXPECT_EQ(SetAviSpeed(2000), 0);
  EXPECT_EQ(Status(MCI_DGV_STATUS_SPEED), 2000u);
  PlayAviRangeNotify(5, 10);
  PauseAvi();
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD_PTR>(MCI_MODE_PAUSE));
  ResumeAvi();
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD_PTR>(MCI_MODE_PLAY));
  StopAvi();
  SetAviWindowRect({10, 20, 128, 96});
  RECT r;
  GetClientRect(GetAviWindow(), &r);
  // The client area comes out 128 by 96, the last two values of the rectangle.
  EXPECT_EQ(r.right, 128);
  EXPECT_EQ(r.bottom, 96);
  SetAviSourceRect({0, 0, 32, 24});
  PixelBuffer pixels;
  // Builds a 40 by 30 buffer of 16-bit pixels. The pixel read at row 10, byte 2 × 12, lies inside
  // the update rectangle {8, 6, 16, 12} whether its last two values are sizes or far edges. It
  // must hold frame 5, the frame seeked to above.
  AllocatePixels(&pixels, PixelFormat::kR5G6B5, 40, 30);
  HDC dc = CreatePixelsDc(&pixels);
  UpdateAvi(dc, {8, 6, 16, 12});
  EXPECT_EQ(LoadPixel(pixels.Row(10) + 2 * 12, 2),
            ArgbToPixel(PixelFormat::kR5G6B5, 0xFF000000u | FrameColour(5)));
  DeletePixelsDc(dc);
  EXPECT_EQ(AviPlayer.error_text, nullptr);
  std::string log = Log();
  for (const std::string& line : {
           Command("MCI_SEEK", id, MCI_TO | MCI_WAIT),
           Command("MCI_SET", id, MCI_DGV_SET_SPEED | MCI_WAIT),
           Command("MCI_PAUSE", id, MCI_WAIT),
           Command("MCI_RESUME", id, MCI_WAIT),
           Command("MCI_STOP", id, MCI_WAIT),
           Command("MCI_PUT", id, MCI_DGV_RECT | MCI_DGV_PUT_CLIENT | MCI_WAIT),
           Command("MCI_PUT", id, MCI_DGV_RECT | MCI_DGV_PUT_WINDOW | MCI_WAIT),
           Command("MCI_PUT", id, MCI_DGV_RECT | MCI_DGV_PUT_SOURCE | MCI_WAIT),
           Command("MCI_UPDATE", id, MCI_DGV_RECT | MCI_DGV_UPDATE_HDC | MCI_WAIT),
       })
    EXPECT_EQ(Count(log, line), 1u) << line << "\n" << log;
  // The player accepts its own yield procedure with data 7, and calling that procedure directly
  // returns 0.
  EXPECT_TRUE(SetAviYieldProc(AviYieldProc, 7));
  EXPECT_EQ(AviYieldProc(id, 7), 0u);
}

TEST_F(Avi, SecondOpenClosesTheFirstAndNothingIsSentWhileClosed) {
  PauseAvi();
  ResumeAvi();
  StopAvi();
  SeekAvi(1);
  PlayAvi();
  CloseAvi();
  // With nothing open, each of these calls sends no command, so no "mci " line is logged.
  EXPECT_EQ(Count(Log(), "mci "), 0u);
  ASSERT_EQ(OpenAvi(parent_, video_.c_str()), 1);
  MCIDEVICEID first = GetAviDevice();
  HWND first_window = GetAviWindow();
  ASSERT_EQ(OpenAvi(parent_, video_.c_str()), 1);
  // Opening again gives a new device id and destroys the first video window.
  EXPECT_NE(GetAviDevice(), first);
  EXPECT_EQ(HostWindowFind(first_window), nullptr);
  std::string log = Log();
  size_t closed = log.find(Command("MCI_CLOSE", first, MCI_WAIT));
  ASSERT_NE(closed, std::string::npos) << log;
  // The first device's close is logged before the second open.
  EXPECT_LT(closed, log.find("mci cmd=MCI_OPEN id=" + std::to_string(GetAviDevice())));
  CloseAvi();
  EXPECT_EQ(AviPlayer.open, 0);
  EXPECT_EQ(GetAviWindow(), nullptr);
  PauseAvi();
  // After CloseAvi the calls send nothing again.
  EXPECT_EQ(Count(Log(), "cmd=MCI_PAUSE"), 0u);
}

TEST_F(Avi, ErrorTextsAndCommandNames) {
  struct Row {
    MCIERROR code;
    const char* text;
  } rows[] = {
      {MCIERR_CANNOT_LOAD_DRIVER, "Cannot Load Driver."},
      {MCIERR_DEVICE_OPEN, "Device Open."},
      {MCIERR_DUPLICATE_ALIAS, "Duplicate Alias."},
      {MCIERR_EXTENSION_NOT_FOUND, "Extension Not Found."},
      {MCIERR_FILENAME_REQUIRED, "Filename Required."},
      {MCIERR_MISSING_PARAMETER, "Missing Parameter."},
      {MCIERR_MUST_USE_SHAREABLE, "Must Use Shareable."},
      {MCIERR_NO_ELEMENT_ALLOWED, "No Element Allowed"},
      {MCIERR_INTERNAL, kMciUnknownErrorText},
      {1, kMciUnknownErrorText},
  };
  for (const Row& row : rows) {
    // MciErrorText returns 1 for a non-zero code and records both the text and the command name.
    // Codes without a row of their own, such as MCIERR_INTERNAL or 1, get kMciUnknownErrorText.
    EXPECT_EQ(MciErrorText(row.code, "MCI_SEEK"), 1) << row.code;
    EXPECT_STREQ(AviPlayer.error_text, row.text) << row.code;
    EXPECT_STREQ(AviPlayer.error_command, "MCI_SEEK");
  }
  // Code 0 returns 0 and leaves the recorded command and text as they were.
  EXPECT_EQ(MciErrorText(0, "MCI_PLAY"), 0);
  EXPECT_STREQ(AviPlayer.error_command, "MCI_SEEK") << "code 0 leaves the state";
  EXPECT_STREQ(kMciUnknownErrorText, "\225s\226\276\202\310\203G\203\211\201[");  // 不明なエラー

  // Each operation's failing command, the device failing it with "Device Open.".
  ASSERT_EQ(OpenAvi(parent_, video_.c_str()), 1);
  struct Operation {
    const char* command;
    void (*run)();
  } operations[] = {
      {"MCI_PLAY", [] { PlayAvi(); }},
      {"MCI_PLAY", [] { PlayAviRangeNotify(0, 2); }},
      {"MCI_STOP", [] { StopAvi(); }},
      {"MCI_PAUSE", [] { PauseAvi(); }},
      {"MCI_RESUME", [] { ResumeAvi(); }},
      {"MCI_SEEK", [] { SeekAvi(2); }},
      {"MCI_STEP", [] { EXPECT_EQ(SetAviSpeed(500), 1); }},
      {"MCI_PUT", [] { SetAviSourceRect({0, 0, 8, 8}); }},
      {"MCI_STATUS", [] { EXPECT_EQ(GetAviLength(), 0u); }},
      {"MCI_UPDATE", [] { UpdateAvi(nullptr, {0, 0, 8, 8}); }},
      {"MCI_CLOSE", [] { CloseAvi(); }},
  };
  for (const Operation& op : operations) {
    // Cleared first, so a name left over from the previous operation cannot pass the check.
    AviPlayer.error_command = nullptr;
    HostFailNextCalls("mciSendCommandA", 1, MCIERR_DEVICE_OPEN);
    op.run();
    EXPECT_STREQ(AviPlayer.error_command, op.command);
    EXPECT_STREQ(AviPlayer.error_text, "Device Open.") << op.command;
  }
  // Even the failed MCI_CLOSE leaves the player marked closed, while GetAviDevice still returns
  // the old device id.
  EXPECT_EQ(AviPlayer.open, 0);
  // The failed MCI_CLOSE left the device open in the host: close it for real.
  EXPECT_EQ(mciSendCommandA(GetAviDevice(), MCI_CLOSE, MCI_WAIT, 0), 0u);
}

TEST_F(Avi, MissingFileFailsTheOpen) {
  EXPECT_EQ(OpenAvi(parent_, OnZ(TestPath("avi/missing.avi")).c_str()), 0);
  EXPECT_EQ(AviPlayer.open, 0);
  EXPECT_STREQ(AviPlayer.error_command, "MCI_OPEN");
  EXPECT_STREQ(AviPlayer.error_text, kMciUnknownErrorText);  // MCIERR_FILE_NOT_FOUND has no row
  // The failed open is the only command logged.
  EXPECT_EQ(Count(Log(), "mci "), 1u) << "nothing after the failed open";
}

TEST_F(Avi, TruncatedFileFailsTheOpenOrPlaysToItsEnd) {
  std::string whole = ReadTestFile(TestPath("avi/clip.avi"));
  ASSERT_GT(whole.size(), 1000u);
  // Cuts the clip to 0 bytes, 12 bytes, 200 bytes, a third, and all but 100 bytes. Each cut must
  // either fail at MCI_OPEN or open with at most kFrames frames, and a full play must end at the
  // reported length.
  for (size_t keep : {size_t{0}, size_t{12}, size_t{200}, whole.size() / 3, whole.size() - 100}) {
    std::string cut = TestPath("avi/cut.avi");
    WriteTestFile(cut, whole.substr(0, keep));
    if (!OpenAvi(parent_, OnZ(cut).c_str())) {
      EXPECT_STREQ(AviPlayer.error_command, "MCI_OPEN") << keep;
      continue;
    }
    uint32_t length = GetAviLength();
    EXPECT_LE(length, static_cast<uint32_t>(kFrames)) << keep;
    PlayAvi();
    EXPECT_EQ(Status(MCI_STATUS_POSITION), length) << keep;
    CloseAvi();
  }
}

TEST_F(Avi, BlackBackgroundAndTheRedrawStylesCleared) {
  ASSERT_EQ(OpenAvi(parent_, video_.c_str()), 1);
  constexpr DWORD kDropped = CS_VREDRAW | CS_HREDRAW | CS_SAVEBITS;
  // The class is first given the redraw styles plus CS_DBLCLKS and a white brush, so the
  // black-background open has to change both.
  SetClassLongA(GetAviWindow(), GCL_STYLE, static_cast<LONG>(kDropped | CS_DBLCLKS));
  SetClassLongA(GetAviWindow(), GCL_HBRBACKGROUND,
                static_cast<LONG>(HandleValue(GetStockObject(WHITE_BRUSH))));
  ASSERT_EQ(OpenAviBlackBackground(parent_, video_.c_str()), 1);
  EXPECT_EQ(GetClassLongA(GetAviWindow(), GCL_HBRBACKGROUND),
            static_cast<DWORD>(HandleValue(GetStockObject(BLACK_BRUSH))));
  // The three redraw and save-bits styles are cleared while CS_DBLCLKS stays.
  EXPECT_EQ(GetClassLongA(GetAviWindow(), GCL_STYLE), static_cast<DWORD>(CS_DBLCLKS));
  CloseAvi();
  // A missing file fails the black-background open as well, returning 0.
  EXPECT_EQ(OpenAviBlackBackground(parent_, OnZ(TestPath("avi/missing.avi")).c_str()), 0);
}

}  // namespace
