// The display of a context: the primary shown at WaitForVerticalBlank and at present, frames
// counted, and captured frames read back from their PNG files.
#include <gtest/gtest.h>
#include <host/ddraw.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/faults.h"
#include "core/settings.h"
#include "ddraw/frame_capture.h"
#include "ddraw/surface_access.h"
#include "host/ddraw_test_util.h"
#include "support/test_support.h"

namespace {

// Decoded capture pixels, three bytes per pixel in row order. At packs one pixel as 0xRRGGBB so it
// compares directly with 0xFF0000 and 0xFFFFFF; for example, pixel (2, 1) of a 40-wide image
// starts at byte (1 * 40 + 2) * 3 = 126.
struct Png {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
};

// Reads an 8-bit RGB PNG file with libpng; false when it is not one.
bool ReadPng(const std::string& path, Png* out) {
  // A missing file returns false before any libpng state exists, so there is nothing to free on
  // that path.
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // On a read error libpng jumps back here. This path frees both structs and the file and reports
  // false, and it must be armed before png_init_io and png_read_info run.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  // Only 8-bit RGB is accepted. Palette, grey, alpha and 16-bit files give false and leave out
  // unwritten.
  bool ok =
      png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8;
  if (ok) {
    out->width = static_cast<int>(png_get_image_width(png, info));
    out->height = static_cast<int>(png_get_image_height(png, info));
    // Each row of 8-bit RGB is width * 3 bytes, so row y lands at offset y * width * 3 in this
    // buffer.
    out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
    for (int y = 0; y < out->height; ++y)
      png_read_row(png, out->rgb.data() + static_cast<size_t>(y) * out->width * 3, nullptr);
  }
  // The success path cleans up too. ok is the only result; a short read jumps to the setjmp branch
  // instead.
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return ok;
}

// Each test writes its captures into its own emptied directory with a fixed list of frames.
class Present : public ::testing::Test {
 protected:
  void SetUp() override {
    capture_dir = TestPath("capture");
    // Files left by an earlier run would otherwise satisfy the exists checks below.
    std::filesystem::remove_all(capture_dir);
    // The variables are set before ReloadHostSettings, which picks them up. Frames 0 to 9 cover
    // every capture the first test reads.
    setenv("KOVA_CAPTURE", capture_dir.c_str(), 1);
    setenv("KOVA_CAPTURE_FRAMES", "0,1,2,3,4,5,6,7,8,9", 1);
    ReloadHostSettings();
    HostClockReset();
  }
  // Clears all three variables, including the display format that only the first test sets, so
  // later tests start from the defaults.
  void TearDown() override {
    unsetenv("KOVA_CAPTURE");
    unsetenv("KOVA_CAPTURE_FRAMES");
    unsetenv("KOVA_DISPLAY_FORMAT");
    ReloadHostSettings();
  }
  // Builds the capture file for frame n with six zero-padded digits. For example, Frame(7) gives
  // capture_dir + "/frame-000007.png".
  std::string Frame(int n) {
    char name[32];
    std::snprintf(name, sizeof(name), "/frame-%06d.png", n);
    return capture_dir + name;
  }
  std::string capture_dir;
};

// Colour-fills r, or the whole surface when r is null. A failing ASSERT here ends only this
// helper, not the calling test.
void Fill(IDirectDrawSurface7* s, const RECT* r, uint32_t pixel) {
  DDBLTFX fx{};
  fx.dwSize = sizeof(fx);
  fx.dwFillColor = pixel;
  ASSERT_EQ(s->Blt(const_cast<RECT*>(r), nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx),
            DD_OK);
}

TEST_F(Present, ThePrimaryShowsAtTheVerticalBlankAndTheCaptureHoldsIt) {
  struct Case {
    const char* setting;
    PixelFormat format;
    // Red keeps only the format's top red bits, such as 0xF800 in r5g6b5. The capture still reads
    // back as 0xFF0000, so the PNG holds full 8-bit channels.
    uint32_t red, white;  // pure red and white as pixels of the format
  } cases[] = {{"x8r8g8b8", PixelFormat::kX8R8G8B8, 0xFF0000, 0xFFFFFF},
               {"r5g6b5", PixelFormat::kR5G6B5, 0xF800, 0xFFFF},
               {"x1r5g5b5", PixelFormat::kX1R5G5B5, 0x7C00, 0x7FFF},
               {"r8g8b8", PixelFormat::kR8G8B8, 0xFF0000, 0xFFFFFF}};
  // Capture numbers keep rising across the four displays. Each case uses one number at the blank
  // and one at the present, so the files run 0 to 7.
  int frame = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    setenv("KOVA_DISPLAY_FORMAT", c.setting, 1);
    ReloadHostSettings();
    DisplayConfig config;
    config.width = 40;
    config.height = 30;
    IDirectDraw7* dd = nullptr;
    IDirectDrawSurface7 *primary = nullptr, *back = nullptr;
    ASSERT_EQ(CreateDisplay(config, &dd, &primary, &back), DD_OK);
    EXPECT_EQ(SurfacePixels(primary)->format, c.format);
    EXPECT_EQ(SurfacePixels(back)->format, c.format);
    RECT top_left = {0, 0, 10, 5};
    Fill(primary, nullptr, c.white);
    Fill(primary, &top_left, c.red);
    // The blank must count exactly one frame and move the virtual clock by at least 16 ms.
    uint64_t frames = HostFrameCount();
    uint32_t ms = HostClockMilliseconds();
    ASSERT_EQ(dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
    EXPECT_EQ(HostFrameCount(), frames + 1);
    EXPECT_GE(HostClockMilliseconds() - ms, 16u);  // the virtual clock moved to the next blank
    Png png;
    ASSERT_TRUE(ReadPng(Frame(frame), &png));
    EXPECT_EQ(png.width, 40);
    EXPECT_EQ(png.height, 30);
    // The red rectangle {0, 0, 10, 5} covers x 0..9 and y 0..4. (9, 4) is its last pixel and (10,
    // 4) is the first white one.
    EXPECT_EQ(png.At(0, 0), 0xFF0000u);
    EXPECT_EQ(png.At(9, 4), 0xFF0000u);
    EXPECT_EQ(png.At(10, 4), 0xFFFFFFu);
    EXPECT_EQ(png.At(39, 29), 0xFFFFFFu);
    ++frame;

    // A present copies the back buffer into the primary and shows that.
    Fill(back, nullptr, c.red);
    // The primary itself must hold the back buffer's red afterwards, not just the capture.
    ASSERT_EQ(PresentDisplay(dd, back), DD_OK);
    EXPECT_EQ(ReadAt(primary, 39, 29), c.red);
    ASSERT_TRUE(ReadPng(Frame(frame), &png));
    EXPECT_EQ(png.At(39, 29), 0xFF0000u);
    ++frame;
    back->Release();
    primary->Release();
    dd->Release();
  }
}

// A lost present still uses up a frame number but writes no file for it.
TEST_F(Present, LostSurfacesAreNotShownButTheFramePasses) {
  DisplayConfig config;
  config.width = 8;
  config.height = 8;
  IDirectDraw7* dd = nullptr;
  IDirectDrawSurface7 *primary = nullptr, *back = nullptr;
  ASSERT_EQ(CreateDisplay(config, &dd, &primary, &back), DD_OK);
  // An empty list gives no queued cooperative-level results, unlike the list in the surface tests.
  LoseAllSurfaces({});
  uint64_t frames = HostFrameCount();
  EXPECT_EQ(PresentDisplay(dd, back), DDERR_SURFACELOST);
  EXPECT_EQ(HostFrameCount(), frames + 1);
  // Files are named by the frame count at the time, so the failed present's number must be
  // missing.
  EXPECT_FALSE(std::filesystem::exists(Frame(static_cast<int>(frames))));
  EXPECT_EQ(dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
  EXPECT_EQ(HostFrameCount(), frames + 2);
  // Presenting works again only after the restore. Its frame is frames + 2 because the blank in
  // between also counted one.
  ASSERT_EQ(dd->RestoreAllSurfaces(), DD_OK);
  EXPECT_EQ(PresentDisplay(dd, back), DD_OK);
  EXPECT_TRUE(std::filesystem::exists(Frame(static_cast<int>(frames + 2))));
  back->Release();
  primary->Release();
  dd->Release();
}

// With every:3, seven presents numbered 0 to 6 write only frames 0, 3 and 6.
TEST_F(Present, OnlyTheListedFramesAreWritten) {
  setenv("KOVA_CAPTURE_FRAMES", "every:3", 1);
  ReloadHostSettings();
  DisplayConfig config;
  config.width = 4;
  config.height = 4;
  IDirectDraw7* dd = nullptr;
  IDirectDrawSurface7 *primary = nullptr, *back = nullptr;
  ASSERT_EQ(CreateDisplay(config, &dd, &primary, &back), DD_OK);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(PresentDisplay(dd, back), DD_OK);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(std::filesystem::exists(Frame(i)), i % 3 == 0) << i;
  back->Release();
  primary->Release();
  dd->Release();
}

// Each present adds its frame number and the real time in microseconds to presents.log, so a
// pause between two presents shows as the gap between their lines.
TEST_F(Present, EveryPresentLogsItsRealTime) {
  DisplayConfig config;
  config.width = 4;
  config.height = 4;
  IDirectDraw7* dd = nullptr;
  IDirectDrawSurface7 *primary = nullptr, *back = nullptr;
  ASSERT_EQ(CreateDisplay(config, &dd, &primary, &back), DD_OK);
  for (int i = 0; i < 4; ++i) {
    if (i == 2) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(PresentDisplay(dd, back), DD_OK);
  }
  back->Release();
  primary->Release();
  dd->Release();
  std::ifstream log(capture_dir + "/presents.log");
  std::vector<std::pair<unsigned long long, long long>> lines;
  std::string line;
  while (std::getline(log, line)) {
    unsigned long long frame = 0;
    long long us = -1;
    // Each line must give both fields. Frames must rise by one per line and times must never go
    // backwards.
    ASSERT_EQ(std::sscanf(line.c_str(), "frame=%llu real-us=%lld", &frame, &us), 2) << line;
    lines.emplace_back(frame, us);
  }
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].first, lines[i - 1].first + 1);
    EXPECT_GE(lines[i].second, lines[i - 1].second);
  }
  // 30 ms is 30000 microseconds, the length of the sleep.
  EXPECT_GE(lines[2].second - lines[1].second, 30000);
}

TEST(Display, CreationFailsCleanly) {
  DisplayConfig config;
  // dd starts as a non-null dummy so the check below shows that a failed CreateDisplay writes
  // nullptr into it.
  IDirectDraw7* dd = reinterpret_cast<IDirectDraw7*>(1);
  IDirectDrawSurface7 *primary = nullptr, *back = nullptr;
  // Only the next CreateSurface fails, and its error must come back unchanged.
  HostFailNextCalls("CreateSurface", 1, DDERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(CreateDisplay(config, &dd, &primary, &back), DDERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(dd, nullptr);
  EXPECT_EQ(primary, nullptr);
  config.width = 0;
  // A zero width is a bad mode, reported as its own error.
  EXPECT_EQ(CreateDisplay(config, &dd, &primary, &back), DDERR_INVALIDMODE);
  // The test has no fixture, so it clears the injected faults itself.
  HostClearFaults();
}

TEST(Display, WritePngRefusesAnUnwritablePath) {
  PixelBuffer frame;
  AllocatePixels(&frame, PixelFormat::kX8R8G8B8, 2, 2);
  // The directory below TestPath is never created, so opening the file has to fail.
  EXPECT_FALSE(WritePng(TestPath("no/such/dir") + "/x/frame.png", frame));
}

}  // namespace
