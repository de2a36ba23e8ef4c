// The "AVIVideo" device on AVI files made here with FFmpeg's own encoders (raw 24-bit video at
// 64 x 48 and 16-bit PCM sound): opening, length, waiting and notifying plays, pause, resume,
// seek, supersede and abort, the yield procedure, errors, and damaged files. Headless, each
// shown frame is one present.
#include <gtest/gtest.h>
#include <host/mmsystem.h>
#include <host/win32.h>

#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "core/capture.h"
#include "core/clock.h"
#include "core/settings.h"
#include "core/video.h"
#include "user/window.h"
#include "gdi/dc_access.h"
#include "input/input.h"
#include "support/test_support.h"

namespace {

// The clip is 64 x 48 at 10 frames a second, so 12 frames last 1200 ms (the length checked in
// milliseconds below), and each frame carries 22050 / 10 = 2205 sound samples.
constexpr int kWidth = 64, kHeight = 48, kFps = 10, kRate = 22050;

// The colour of frame i, 0x00RRGGBB.
uint32_t FrameColour(int i) {
  // Red rises by 20 a frame while green falls by 20 and blue stays 0x40; frame 5 is 0x00649B40.
  // The top byte is always zero, so no frame colour equals the 0xFFFFFFFF that Shown() gives for a
  // missing surface.
  return (static_cast<uint32_t>(i * 20) << 16) | (static_cast<uint32_t>(255 - i * 20) << 8) | 0x40;
}

// Encodes one frame (or, with frame null, drains the encoder) into the file.
bool Encode(AVFormatContext* out, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  // A null frame puts the encoder into draining, after which the loop below collects every packet
  // it still holds.
  if (avcodec_send_frame(codec, frame) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  while (avcodec_receive_packet(codec, packet) == 0) {
    // The muxer may adjust a stream's time base when the header is written, so timestamps are
    // rescaled rather than copied, even though the two bases start out equal.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    // Write errors are not checked; only a refused frame makes Encode report failure.
    av_interleaved_write_frame(out, packet);
  }
  av_packet_free(&packet);
  return true;
}

// An AVI of frames frames at 10 per second, each one solid FrameColour(i), with a sound track
// of constant sample value (i + 1) * 1000 during frame i when with_sound is set.
bool MakeAvi(const std::string& path, int frames, bool with_sound) {
  AVFormatContext* out = nullptr;
  // The container is chosen by the name "avi", not by the path's extension.
  if (avformat_alloc_output_context2(&out, nullptr, "avi", path.c_str()) < 0) return false;
  const AVCodec* raw = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
  AVStream* vs = avformat_new_stream(out, nullptr);
  AVCodecContext* video = avcodec_alloc_context3(raw);
  video->width = kWidth;
  video->height = kHeight;
  // BGR24 is why the pixel loop below stores blue, green and red in that byte order.
  video->pix_fmt = AV_PIX_FMT_BGR24;
  video->time_base = {1, kFps};
  video->framerate = {kFps, 1};
  if (avcodec_open2(video, raw, nullptr) < 0) return false;
  avcodec_parameters_from_context(vs->codecpar, video);
  vs->time_base = video->time_base;
  AVStream* as = nullptr;
  AVCodecContext* sound = nullptr;
  if (with_sound) {
    const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    as = avformat_new_stream(out, nullptr);
    sound = avcodec_alloc_context3(pcm);
    sound->sample_fmt = AV_SAMPLE_FMT_S16;
    sound->sample_rate = kRate;
    av_channel_layout_default(&sound->ch_layout, 1);
    sound->time_base = {1, kRate};
    if (avcodec_open2(sound, pcm, nullptr) < 0) return false;
    avcodec_parameters_from_context(as->codecpar, sound);
    as->time_base = sound->time_base;
  }
  // The file is opened only after every stream has its parameters, since the header written next
  // describes them.
  if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(out, nullptr) < 0) return false;
  AVFrame* picture = av_frame_alloc();
  picture->format = AV_PIX_FMT_BGR24;
  picture->width = kWidth;
  picture->height = kHeight;
  // The buffer may be padded per row, so the fill loop steps rows by linesize[0] and not by 3 x
  // width.
  av_frame_get_buffer(picture, 0);
  AVFrame* samples = av_frame_alloc();
  for (int i = 0; i < frames; ++i) {
    // The encoder may still hold a reference to the last frame's buffer; making it writable keeps
    // that packet's pixels from being overwritten.
    av_frame_make_writable(picture);
    uint32_t c = FrameColour(i);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* p = picture->data[0] + y * picture->linesize[0] + 3 * x;
        p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF;
      }
    // The pts counts in the codec's time base of 1/10 s, so frame i starts at i tenths of a
    // second.
    picture->pts = i;
    Encode(out, video, vs, picture);
    if (sound) {
      // Unreferencing releases the previous frame's buffer so that a fresh one of nb_samples
      // samples is allocated below.
      av_frame_unref(samples);
      samples->format = AV_SAMPLE_FMT_S16;
      samples->sample_rate = kRate;
      av_channel_layout_default(&samples->ch_layout, 1);
      samples->nb_samples = kRate / kFps;
      av_frame_get_buffer(samples, 0);
      int16_t* s = reinterpret_cast<int16_t*>(samples->data[0]);
      // The largest value written, for frame 11, is 12000, which fits in a signed 16-bit sample.
      for (int k = 0; k < samples->nb_samples; ++k) s[k] = static_cast<int16_t>((i + 1) * 1000);
      // Sound timestamps count samples at 1/22050 s, so frame i's samples start at i x 2205 and
      // line up with its picture.
      samples->pts = static_cast<int64_t>(i) * samples->nb_samples;
      Encode(out, sound, as, samples);
    }
  }
  // Both encoders are drained after the last frame and before the trailer, or their held packets
  // would be missing from the file.
  Encode(out, video, vs, nullptr);
  if (sound) Encode(out, sound, as, nullptr);
  av_write_trailer(out);
  av_frame_free(&picture);
  av_frame_free(&samples);
  avcodec_free_context(&video);
  avcodec_free_context(&sound);
  avio_closep(&out->pb);
  avformat_free_context(out);
  return true;
}

// The Windows form of a Linux path (Z: is the Linux root).
std::string OnZ(const std::string& linux_path) {
  // For example "/tmp/x/clip.avi" becomes "Z:\tmp\x\clip.avi".
  std::string p = "Z:" + linux_path;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

LRESULT CALLBACK ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

// Counts calls to CountingYield; each test that installs it resets this and the two limits below
// before playing.
UINT g_yields = 0;
UINT g_stop_after = 0;   // the yield procedure stops the play after this many calls (0: never)
UINT g_press_after = 0;  // ... or presses Escape after this many (0: never)
// The data value is the one passed to mciSetYieldProc. Escape is pressed, and stays held, on
// exactly the call numbered g_press_after; from call g_stop_after onward the procedure returns 1,
// which the tests expect to end the play.
UINT CALLBACK CountingYield(MCIDEVICEID, DWORD data) {
  ++g_yields;
  EXPECT_EQ(data, 1234u);
  if (g_press_after && g_yields == g_press_after) HostInputKey(VK_ESCAPE, 1, true);
  return g_stop_after && g_yields >= g_stop_after ? 1 : 0;
}

class MciTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    video_ = TestPath("mci/clip.avi");
    // The clip is built once for the whole suite: 12 frames with sound, and each test opens it
    // afresh.
    ASSERT_TRUE(MakeAvi(video_, 12, true));
  }
  void SetUp() override {
    // Each test starts its clock from the same point.
    HostClockReset();
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = ParentProc;
    c.lpszClassName = "MciTestParent";
    RegisterClassExA(&c);
    parent_ = CreateWindowExA(0, "MciTestParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    // Tests that close the device themselves set device_ to 0, so it is not closed a second time
    // here.
    if (device_) mciSendCommandA(device_, MCI_CLOSE, MCI_WAIT, 0);
    DestroyWindow(parent_);
    MSG m;
    // At most 1000 pending messages are dispatched, so nothing from this test, such as a late
    // notify or paint, reaches the next one.
    for (int i = 0; i < 1000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i)
      DispatchMessageA(&m);
  }

  // Opens the way the engine does: by type, as a disabled child of the parent, frames.
  MCIERROR Open(const std::string& windows_path, const char* type = "AVIVideo") {
    MCI_DGV_OPEN_PARMSA open{};
    open.lpstrDeviceType = type;
    open.lpstrElementName = windows_path.c_str();
    open.dwStyle = WS_CHILD | WS_DISABLED;
    open.hWndParent = parent_;
    MCIERROR r = mciSendCommandA(0, MCI_OPEN,
                                 MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_DGV_OPEN_WS |
                                     MCI_DGV_OPEN_PARENT | MCI_DGV_OPEN_32BIT | MCI_WAIT,
                                 reinterpret_cast<DWORD_PTR>(&open));
    if (r != 0) return r;
    device_ = open.wDeviceID;
    // The break key is turned off and the time format set to frames, so by default a held Escape
    // does not end a play and every position and length below counts frames.
    EXPECT_EQ(mciSendCommandA(device_, MCI_BREAK, MCI_BREAK_OFF, 0), 0u);
    MCI_SET_PARMS set{};
    set.dwTimeFormat = MCI_FORMAT_FRAMES;
    EXPECT_EQ(mciSendCommandA(device_, MCI_SET, MCI_SET_TIME_FORMAT | MCI_WAIT,
                              reinterpret_cast<DWORD_PTR>(&set)),
              0u);
    return 0;
  }
  DWORD_PTR Status(DWORD item) {
    MCI_STATUS_PARMS s{};
    s.dwItem = item;
    EXPECT_EQ(mciSendCommandA(device_, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT,
                              reinterpret_cast<DWORD_PTR>(&s)),
              0u);
    // dwReturn is read whether or not the command succeeded; a failure shows only through the
    // expectation above.
    return s.dwReturn;
  }
  // The video window's handle comes back as a status value and is turned back into a handle.
  HWND VideoWindow() { return HandleFromValue<HWND>(Status(MCI_DGV_STATUS_HWND)); }
  // The colour at the centre of the video window, 0x00RRGGBB.
  uint32_t Shown() {
    PixelBuffer* s = HostWindowSurface(VideoWindow());
    if (!s || s->width == 0) return 0xFFFFFFFF;
    int bytes = BytesPerPixel(s->format);
    // Only the centre pixel is read, which is enough because every frame is one solid colour.
    uint32_t pixel = LoadPixel(s->Row(s->height / 2) + (s->width / 2) * bytes, bytes);
    return PixelToArgb(s->format, pixel) & 0x00FFFFFF;
  }
  // MCI_FROM and MCI_TO are always passed, so a play of (2, 7) shows frames 2 to 6 and leaves the
  // position at 7, as the tests below check.
  MCIERROR PlayWait(DWORD from, DWORD to, DWORD extra_flags = 0) {
    MCI_PLAY_PARMS p{};
    p.dwFrom = from;
    p.dwTo = to;
    return mciSendCommandA(device_, MCI_PLAY, MCI_FROM | MCI_TO | MCI_WAIT | extra_flags,
                           reinterpret_cast<DWORD_PTR>(&p));
  }
  // With MCI_NOTIFY and no MCI_WAIT the call returns at once; the end of the play arrives as
  // MM_MCINOTIFY to callback.
  MCIERROR PlayNotify(DWORD from, DWORD to, HWND callback) {
    MCI_PLAY_PARMS p{};
    p.dwCallback = reinterpret_cast<DWORD_PTR>(callback);
    p.dwFrom = from;
    p.dwTo = to;
    return mciSendCommandA(device_, MCI_PLAY, MCI_FROM | MCI_TO | MCI_NOTIFY,
                           reinterpret_cast<DWORD_PTR>(&p));
  }
  // The engine's wait: dispatch until MM_MCINOTIFY is the next message; gives it (left queued).
  MSG WaitForNotify(int steps = 1000) {
    MSG m{};
    for (int i = 0; i < steps; ++i) {
      // A step with no queued message still counts, so an empty queue ends the wait after steps
      // tries rather than blocking.
      if (!PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) continue;
      if (m.message == MM_MCINOTIFY) return m;
      // Other messages are taken and dispatched, which is how a notifying play gets its frames
      // shown; the notify itself is only peeked so that TakeNotify can still remove and check it.
      GetMessageA(&m, nullptr, 0, 0);
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    // After the last step m holds whatever was last peeked, not a notify.
    ADD_FAILURE() << "no MM_MCINOTIFY";
    return m;
  }
  // Takes the next MM_MCINOTIFY off the queue (wParam; 0 when none is queued).
  WPARAM TakeNotify() {
    MSG m;
    // The message range is MM_MCINOTIFY alone, so other queued messages are neither removed nor
    // dispatched.
    if (!PeekMessageA(&m, nullptr, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE)) return 0;
    EXPECT_EQ(static_cast<MCIDEVICEID>(m.lParam), device_);
    return m.wParam;
  }

  static std::string video_;
  HWND parent_ = nullptr;
  MCIDEVICEID device_ = 0;
};

std::string MciTest::video_;

TEST_F(MciTest, OpensIntoAChildWindowAndKnowsItsLength) {
  ASSERT_EQ(Open(OnZ(video_)), 0u);
  // 12 is the frame count given to MakeAvi, in frames because Open set that time format.
  EXPECT_EQ(Status(MCI_STATUS_LENGTH), 12u);
  EXPECT_EQ(Status(MCI_STATUS_POSITION), 0u);
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD_PTR>(MCI_MODE_STOP));
  EXPECT_EQ(Status(MCI_DGV_STATUS_HPAL), 0u);
  HWND video = VideoWindow();
  ASSERT_TRUE(IsWindow(video));
  EXPECT_NE(video, parent_);
  RECT r;
  ASSERT_TRUE(GetClientRect(video, &r));
  // Without a put rectangle the video window's client area is the clip's own 64 x 48.
  EXPECT_EQ(r.right, kWidth);
  EXPECT_EQ(r.bottom, kHeight);
  MCI_SET_PARMS ms{};
  ms.dwTimeFormat = MCI_FORMAT_MILLISECONDS;
  ASSERT_EQ(mciSendCommandA(device_, MCI_SET, MCI_SET_TIME_FORMAT | MCI_WAIT,
                            reinterpret_cast<DWORD_PTR>(&ms)),
            0u);
  EXPECT_EQ(Status(MCI_STATUS_LENGTH), 1200u);
  // Closing destroys the video window.
  ASSERT_EQ(mciSendCommandA(device_, MCI_CLOSE, MCI_WAIT, 0), 0u);
  EXPECT_FALSE(IsWindow(video));
  EXPECT_EQ(mciSendCommandA(device_, MCI_STOP, MCI_WAIT, 0),
            static_cast<MCIERROR>(MCIERR_INVALID_DEVICE_ID));
  // Already closed here, so TearDown must not close it again.
  device_ = 0;
}

TEST_F(MciTest, WaitingPlayShowsEachFrameAsAPresentAndYieldsOnce) {
  ASSERT_EQ(Open(OnZ(video_)), 0u);
  g_yields = 0;
  g_stop_after = 0;
  g_press_after = 0;
  ASSERT_TRUE(mciSetYieldProc(device_, CountingYield, 1234));
  uint64_t before = HostFrameCount();
  // Full screen is asked for during the play; the client-rectangle check below shows the window
  // returns to clip size afterwards.
  ASSERT_EQ(PlayWait(2, 7, MCI_MCIAVI_PLAY_FULLSCREEN), 0u);
  // Frames 2 to 6 make five presents and five yields; the position ends one past the last shown
  // frame, at 7.
  EXPECT_EQ(HostFrameCount() - before, 5u);
  EXPECT_EQ(g_yields, 5u);
  EXPECT_EQ(Status(MCI_STATUS_POSITION), 7u);
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD_PTR>(MCI_MODE_STOP));
  EXPECT_EQ(Shown(), FrameColour(6));
  RECT r;
  GetClientRect(VideoWindow(), &r);
  EXPECT_EQ(r.right, kWidth);  // back from full screen

  // The yield procedure ends a play early.
  g_yields = 0;
  g_stop_after = 3;
  ASSERT_EQ(PlayWait(0, 12), 0u);
  EXPECT_EQ(g_yields, 3u);
  // Stopping on the third yield from frame 0 leaves the position at 3.
  EXPECT_EQ(Status(MCI_STATUS_POSITION), 3u);
  // An id no device has is refused.
  EXPECT_FALSE(mciSetYieldProc(device_ + 100, CountingYield, 0));
}

TEST_F(MciTest, BreakKeyEndsAWaitingPlay) {
  ASSERT_EQ(Open(OnZ(video_)), 0u);  // opened with the break key off
  MCI_BREAK_PARMS b{};
  b.nVirtKey = VK_ESCAPE;
  b.hwndBreak = parent_;
  ASSERT_EQ(mciSendCommandA(device_, MCI_BREAK, MCI_BREAK_KEY | MCI_BREAK_HWND,
                            reinterpret_cast<DWORD_PTR>(&b)),
            0u);
  // The break key applies to the window given in hwndBreak, so that window is given the input
  // focus.
  HostInputFocus(parent_);
  ASSERT_TRUE(mciSetYieldProc(device_, CountingYield, 1234));
  g_yields = 0;
  g_stop_after = 0;
  g_press_after = 2;
  MCI_PLAY_PARMS p{};
  p.dwCallback = reinterpret_cast<DWORD_PTR>(parent_);
  // With neither MCI_FROM nor MCI_TO the play runs from the current position to the end.
  ASSERT_EQ(
      mciSendCommandA(device_, MCI_PLAY, MCI_WAIT | MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&p)),
      0u);
  // Escape is pressed on the second yield, so the play stops at position 2 and its notify reports
  // an abort.
  EXPECT_EQ(Status(MCI_STATUS_POSITION), 2u);
  EXPECT_EQ(TakeNotify(), static_cast<WPARAM>(MCI_NOTIFY_ABORTED));
  // With the break key off again, the held key no longer ends a play.
  ASSERT_EQ(mciSendCommandA(device_, MCI_BREAK, MCI_BREAK_OFF, 0), 0u);
  g_press_after = 0;
  // The play resumes from position 2 and runs to the end at 12 despite Escape still being held;
  // the key is released only afterwards.
  ASSERT_EQ(mciSendCommandA(device_, MCI_PLAY, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&p)), 0u);
  EXPECT_EQ(Status(MCI_STATUS_POSITION), 12u);
  HostInputKey(VK_ESCAPE, 1, false);
}

TEST_F(MciTest, NotifyPlayReturnsAtOnceAndPostsTheEnd) {
  ASSERT_EQ(Open(OnZ(video_)), 0u);
  uint64_t before = HostFrameCount();
  ASSERT_EQ(PlayNotify(0, 12, parent_), 0u);
  // No frame is presented until queued messages are dispatched, which WaitForNotify does next.
  EXPECT_EQ(HostFrameCount(), before);  // nothing shown yet
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD_PTR>(MCI_MODE_PLAY));
  MSG m = WaitForNotify();
  EXPECT_EQ(m.hwnd, parent_);
  EXPECT_EQ(m.wParam, static_cast<WPARAM>(MCI_NOTIFY_SUCCESSFUL));
  EXPECT_EQ(static_cast<MCIDEVICEID>(m.lParam), device_);
  EXPECT_EQ(HostFrameCount() - before, 12u);
  EXPECT_EQ(Shown(), FrameColour(11));
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD_PTR>(MCI_MODE_STOP));
}

TEST_F(MciTest, PauseResumeSeekSupersedeAndAbort) {
  ASSERT_EQ(Open(OnZ(video_)), 0u);
  ASSERT_EQ(PlayNotify(0, 12, parent_), 0u);
  // Each paint of the video window shows one frame.
  MSG m;
  uint64_t before = HostFrameCount();
  // Messages are dispatched one at a time until the position reaches 3, at most 100 of them, so
  // exactly frames 0 to 2 are shown.
  for (int i = 0; i < 100 && Status(MCI_STATUS_POSITION) < 3; ++i) {
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageA(&m);
  }
  EXPECT_EQ(HostFrameCount() - before, 3u);
  EXPECT_EQ(Status(MCI_STATUS_POSITION), 3u);
  EXPECT_EQ(Shown(), FrameColour(2));
  ASSERT_EQ(mciSendCommandA(device_, MCI_PAUSE, MCI_WAIT, 0), 0u);
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD_PTR>(MCI_MODE_PAUSE));
  for (int i = 0; i < 100 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageA(&m);
  EXPECT_EQ(Status(MCI_STATUS_POSITION), 3u);  // paused: no frame moves on
  // Pausing does not end the play, so no notify is posted.
  EXPECT_EQ(TakeNotify(), 0u);
  ASSERT_EQ(mciSendCommandA(device_, MCI_RESUME, MCI_WAIT, 0), 0u);
  // WaitForNotify leaves the notify queued; TakeNotify then removes it and checks its device.
  m = WaitForNotify();
  EXPECT_EQ(TakeNotify(), static_cast<WPARAM>(MCI_NOTIFY_SUCCESSFUL));
  EXPECT_EQ(Status(MCI_STATUS_POSITION), 12u);

  MCI_SEEK_PARMS seek{};
  seek.dwTo = 7;
  ASSERT_EQ(
      mciSendCommandA(device_, MCI_SEEK, MCI_TO | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&seek)),
      0u);
  EXPECT_EQ(Status(MCI_STATUS_POSITION), 7u);
  // Unlike a play, which leaves the position one past the last frame shown, a seek shows the frame
  // at the position it reaches.
  EXPECT_EQ(Shown(), FrameColour(7));
  // One past the 12-frame length is out of range.
  seek.dwTo = 13;
  EXPECT_EQ(
      mciSendCommandA(device_, MCI_SEEK, MCI_TO | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&seek)),
      static_cast<MCIERROR>(MCIERR_OUTOFRANGE));

  // A second notifying play supersedes the first; a stop aborts the second.
  ASSERT_EQ(PlayNotify(0, 12, parent_), 0u);
  // Starting the second play supersedes the first, whose notify is posted at once; no messages are
  // dispatched before the stop, so the position stays at 4, where the second play began.
  ASSERT_EQ(PlayNotify(4, 8, parent_), 0u);
  EXPECT_EQ(TakeNotify(), static_cast<WPARAM>(MCI_NOTIFY_SUPERSEDED));
  ASSERT_EQ(mciSendCommandA(device_, MCI_STOP, MCI_WAIT, 0), 0u);
  EXPECT_EQ(TakeNotify(), static_cast<WPARAM>(MCI_NOTIFY_ABORTED));
  EXPECT_EQ(Status(MCI_STATUS_POSITION), 4u);
}

TEST_F(MciTest, WindowRectanglesAndUpdateIntoADc) {
  ASSERT_EQ(Open(OnZ(video_)), 0u);
  MCI_SEEK_PARMS seek{};
  seek.dwTo = 5;
  ASSERT_EQ(
      mciSendCommandA(device_, MCI_SEEK, MCI_TO | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&seek)),
      0u);
  // MCI rectangles are left, top, width, height.
  MCI_DGV_PUT_PARMS put{};
  put.rc = {10, 20, 128, 96};
  // The client and window rectangles are both set to 128 x 96 at (10, 20).
  for (DWORD which : {MCI_DGV_PUT_CLIENT, MCI_DGV_PUT_WINDOW})
    ASSERT_EQ(mciSendCommandA(device_, MCI_PUT, MCI_DGV_RECT | which | MCI_WAIT,
                              reinterpret_cast<DWORD_PTR>(&put)),
              0u);
  RECT r;
  ASSERT_TRUE(GetClientRect(VideoWindow(), &r));
  EXPECT_EQ(r.right, 128);
  EXPECT_EQ(r.bottom, 96);
  EXPECT_EQ(Shown(), FrameColour(5));  // drawn again at the new size
  put.rc = {0, 0, 32, 24};
  // A source rectangle inside the 64 x 48 clip is accepted, one a pixel wider than the clip is
  // not.
  EXPECT_EQ(mciSendCommandA(device_, MCI_PUT, MCI_DGV_RECT | MCI_DGV_PUT_SOURCE | MCI_WAIT,
                            reinterpret_cast<DWORD_PTR>(&put)),
            0u);
  put.rc = {0, 0, kWidth + 1, kHeight};
  EXPECT_EQ(mciSendCommandA(device_, MCI_PUT, MCI_DGV_RECT | MCI_DGV_PUT_SOURCE | MCI_WAIT,
                            reinterpret_cast<DWORD_PTR>(&put)),
            static_cast<MCIERROR>(MCIERR_OUTOFRANGE));

  PixelBuffer pixels;
  // A 40 x 30 target of 2 bytes a pixel, zero-filled before the update.
  AllocatePixels(&pixels, PixelFormat::kR5G6B5, 40, 30);
  HDC dc = CreatePixelsDc(&pixels);
  MCI_DGV_UPDATE_PARMS update{};
  update.hDC = dc;
  // The update covers x 8 to 23 and y 6 to 17; (12, 10) lies inside and (2, 2) outside, which must
  // stay zero.
  update.rc = {8, 6, 16, 12};
  ASSERT_EQ(mciSendCommandA(device_, MCI_UPDATE, MCI_DGV_UPDATE_HDC | MCI_DGV_RECT | MCI_WAIT,
                            reinterpret_cast<DWORD_PTR>(&update)),
            0u);
  uint32_t inside = LoadPixel(pixels.Row(10) + 2 * 12, 2);
  EXPECT_EQ(inside, ArgbToPixel(PixelFormat::kR5G6B5, 0xFF000000u | FrameColour(5)));
  EXPECT_EQ(LoadPixel(pixels.Row(2) + 2 * 2, 2), 0u);  // outside the rectangle
  // Without MCI_DGV_UPDATE_HDC the call has no device context to draw into.
  EXPECT_EQ(mciSendCommandA(device_, MCI_UPDATE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&update)),
            static_cast<MCIERROR>(MCIERR_MISSING_PARAMETER));
  DeletePixelsDc(dc);
}

TEST_F(MciTest, SoundPlaysThroughTheMixer) {
  std::string capture = TestPath("mci-capture");
  // The capture folder is read through the host settings, so they are reloaded after setting and
  // again after clearing the variable.
  setenv("KOVA_CAPTURE", capture.c_str(), 1);
  ReloadHostSettings();
  ASSERT_EQ(Open(OnZ(video_)), 0u);
  ASSERT_EQ(PlayWait(0, 6), 0u);
  ASSERT_EQ(mciSendCommandA(device_, MCI_CLOSE, MCI_WAIT, 0), 0u);  // finishes audio.wav
  device_ = 0;
  // The capture is closed before audio.wav is read, which, with the close above, leaves the file
  // complete.
  HostCaptureClose();
  unsetenv("KOVA_CAPTURE");
  ReloadHostSettings();
  std::string wav = ReadTestFile(capture + "/audio.wav");
  ASSERT_GT(wav.size(), 44u);
  // The first video frame's sound is the sample value 1000 on both channels.
  int16_t first[2];
  // Past the 44-byte header each sample frame is 4 bytes, two 16-bit channels, so this reads frame
  // 100, well inside video frame 0, whose samples are 1000.
  std::memcpy(first, wav.data() + 44 + 4 * 100, 4);
  EXPECT_EQ(first[0], 1000);
  EXPECT_EQ(first[1], 1000);
}

TEST_F(MciTest, OpenErrorsAndBadCommands) {
  std::string text = TestPath("mci/not-video.avi");
  // A RIFF header of type AVI with nothing after it, to be refused as an invalid file.
  ASSERT_TRUE(WriteTestFile(text, "RIFF\x04\0\0\0AVI "));
  struct Case {
    std::string path;
    const char* type;
    MCIERROR expected;
  } cases[] = {
      {OnZ(TestPath("mci/missing.avi")), "AVIVideo", MCIERR_FILE_NOT_FOUND},
      {OnZ(video_), "WaveAudio", MCIERR_INVALID_DEVICE_NAME},
      {OnZ(text), "avivideo", MCIERR_INVALID_FILE},
      {"", "AVIVideo", MCIERR_FILENAME_REQUIRED},
  };
  for (const Case& c : cases) EXPECT_EQ(Open(c.path, c.type), c.expected) << c.path;
  MCI_DGV_OPEN_PARMSA by_extension{};
  // With no device type the device is chosen by extension, and .bin is not one known.
  std::string odd = OnZ(video_) + ".bin";
  by_extension.lpstrElementName = odd.c_str();
  EXPECT_EQ(mciSendCommandA(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT,
                            reinterpret_cast<DWORD_PTR>(&by_extension)),
            static_cast<MCIERROR>(MCIERR_EXTENSION_NOT_FOUND));
  // A null parameter block is refused before anything is opened.
  EXPECT_EQ(mciSendCommandA(0, MCI_OPEN, MCI_OPEN_ELEMENT, 0),
            static_cast<MCIERROR>(MCIERR_NULL_PARAMETER_BLOCK));

  ASSERT_EQ(Open(OnZ(video_)), 0u);
  // An end past the 12 frames and a start after the end are both out of range.
  EXPECT_EQ(PlayWait(5, 13), static_cast<MCIERROR>(MCIERR_OUTOFRANGE));
  EXPECT_EQ(PlayWait(6, 5), static_cast<MCIERROR>(MCIERR_OUTOFRANGE));
  MCI_STATUS_PARMS s{};
  EXPECT_EQ(mciSendCommandA(device_, MCI_STATUS, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&s)),
            static_cast<MCIERROR>(MCIERR_MISSING_PARAMETER));
  MCI_SET_PARMS set{};
  // 77 is not a time format.
  set.dwTimeFormat = 77;
  EXPECT_EQ(
      mciSendCommandA(device_, MCI_SET, MCI_SET_TIME_FORMAT, reinterpret_cast<DWORD_PTR>(&set)),
      static_cast<MCIERROR>(MCIERR_BAD_TIME_FORMAT));
  // A command number no device knows.
  EXPECT_EQ(mciSendCommandA(device_, 0x0999, 0, 0),
            static_cast<MCIERROR>(MCIERR_UNRECOGNIZED_COMMAND));
  // Pause, resume and stop of a stopped device change nothing.
  for (UINT command : {MCI_PAUSE, MCI_RESUME, MCI_STOP})
    EXPECT_EQ(mciSendCommandA(device_, command, MCI_WAIT, 0), 0u);
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD_PTR>(MCI_MODE_STOP));
}

TEST_F(MciTest, TruncatedVideosFailOrPlayCleanly) {
  std::string whole = ReadTestFile(video_);
  ASSERT_GT(whole.size(), 1000u);
  // Cuts from empty and shorter than a RIFF header up to all but the last 7 bytes; each either
  // fails to open as an invalid file or plays to its end and closes.
  for (size_t cut :
       {size_t{0}, size_t{11}, size_t{100}, size_t{500}, whole.size() / 2, whole.size() - 7}) {
    std::string path = TestPath("mci/cut.avi");
    // The same path is overwritten for each cut; the device that opened the previous cut has been
    // closed by then.
    ASSERT_TRUE(WriteTestFile(path, whole.substr(0, cut)));
    MCIERROR r = Open(OnZ(path));
    if (r != 0) {
      EXPECT_EQ(r, static_cast<MCIERROR>(MCIERR_INVALID_FILE)) << cut;
      continue;
    }
    MCI_PLAY_PARMS p{};
    EXPECT_EQ(mciSendCommandA(device_, MCI_PLAY, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&p)), 0u);
    EXPECT_EQ(mciSendCommandA(device_, MCI_CLOSE, MCI_WAIT, 0), 0u);
    device_ = 0;
  }
}

}  // namespace
