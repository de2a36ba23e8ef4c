// kova-test: labels=gui timeout=120
// The real backends under a display, with no sound card: a video plays full screen in an SDL
// window (the presented frame is captured and the window shows the last frame), and a stream
// longer than its buffer reaches SDL's disk audio output past its first refill, in real time.
#include <gtest/gtest.h>
#include <host/win32.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "core/capture.h"
#include "core/pixels.h"
#include "core/settings.h"
#include "engine/platform/avi_player.h"
#include "engine/platform/sound.h"
#include "engine/platform/wav_stream.h"
#include "engine/sound_support.h"
#include "support/avi_support.h"
#include "support/test_support.h"
#include "user/window.h"

namespace {

LRESULT CALLBACK ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

bool FileExists(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 && s.st_size > 0;
}

class AviStreamWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under scripts/with-display)";
    disk_ = TestPath("sdlaudio.raw");
    capture_ = TestPath("capture-window");
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", disk_.c_str(), 1);
    setenv("KOVA_HEADLESS", "0", 1);
    setenv("KOVA_CAPTURE", capture_.c_str(), 1);
    setenv("KOVA_CAPTURE_FRAMES", "every:1", 1);
    ReloadHostSettings();
  }
  void TearDown() override { HostCaptureClose(); }
  std::string disk_, capture_;
};

TEST_F(AviStreamWindow, VideoShowsInItsWindow) {
  std::string video = TestPath("window/clip.avi");
  ASSERT_TRUE(MakeAvi(video, 12, false));
  WNDCLASSEXA c{};
  c.cbSize = sizeof c;
  c.lpfnWndProc = ParentProc;
  c.lpszClassName = "AviWindowParent";
  RegisterClassExA(&c);
  HWND parent = CreateWindowExA(0, "AviWindowParent", "video", WS_POPUP | WS_VISIBLE, 0, 0, 320,
                                240, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  ASSERT_EQ(OpenAvi(parent, OnZ(video).c_str()), 1);
  PlayAvi();  // full screen in the parent, waiting, each frame at its time
  EXPECT_EQ(AviPlayer.error_text, nullptr);
  HostWindowRecord* window = HostWindowFind(parent);
  ASSERT_NE(window, nullptr);
  const PixelBuffer& shown = window->surface;
  ASSERT_GT(shown.width, 0);
  uint32_t centre = LoadPixel(shown.Row(shown.height / 2) + BytesPerPixel(shown.format) *
                                                                (shown.width / 2),
                              BytesPerPixel(shown.format));
  EXPECT_EQ(PixelToArgb(shown.format, centre) & 0xFFFFFF, FrameColour(11));
  CloseAvi();
  DestroyWindow(parent);
  bool captured = false;
  for (int frame = 1; frame < 64 && !captured; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06d.png", frame);
    captured = FileExists(capture_ + name);
  }
  EXPECT_TRUE(captured) << "a presented frame of the video was captured";
}

TEST_F(AviStreamWindow, LongStreamReachesTheSoundOutput) {
  ASSERT_EQ(InitSound(HandleFromValue<HWND>(1), DSSCL_NORMAL), 1);
  WaveSpec spec;
  spec.channels = 2;
  spec.rate = 44100;
  spec.data = CountingFrames(44100 * 6);  // 6 s: 1058400 bytes, streamed through the buffer
  std::string path = TestPath("window/long.wav");
  ASSERT_TRUE(WriteTestFile(path, MakeWave(spec)));
  ASSERT_EQ(StartStream(path.c_str(), 0), 1);
  // 4.5 s of real time: past the first refill (the 128000 frames of the first fill last 2.9 s).
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  StopStream();
  ShutdownSound();  // closes the device and with it the output file
  const std::string wanted = spec.data.substr(4 * 140000, 16);
  bool reached = ReadTestFile(disk_).find(wanted) != std::string::npos;
  EXPECT_TRUE(reached) << "the refilled samples reached " << disk_;
}

}  // namespace
