// The whole story, headless, on the demo data set: scripted presses, the end reached by itself,
// the voices in script order, the textless sequence, the title call, the effect, the music, and
// captured frames: the logo, the title, the text's glyphs, the tall picture part-way down its
// scroll. Also an Escape in the middle and a run with the mouse.
// kova-test: labels=e2e timeout=1500
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "d3dx/image_file.h"
#include "e2e/device_probe.h"
#include "e2e/programs.h"
#include "e2e/story_sounds.h"
#include "engine/io/pack_archive.h"
#include "support/test_support.h"

namespace {

constexpr long kFrameLimit = 30000;  // far more than the story needs
// The presses of the story run: Space down every kPressPeriod frames from kFirstPress on.
constexpr long kFirstPress = 200;
constexpr long kPressPeriod = 30;
constexpr int kW = 640, kH = 480;  // the display the default dialog answers choose

std::vector<int> MessageNumbers() {
  std::vector<int> n;
  for (auto [a, b] : std::vector<std::pair<int, int>>{{1000, 1004},
                                                      {2000, 2000},
                                                      {3000, 3003},
                                                      {4000, 4005},
                                                      {5000, 5005},
                                                      {6000, 6011},
                                                      {7000, 7014},
                                                      {8000, 8013},
                                                      {9000, 9007}})
    for (int i = a; i <= b; ++i) n.push_back(i);
  return n;
}

struct StoryRun {
  int status = -1;
  std::vector<CaptureEvent> events;
  std::vector<std::string> plays;  // sound names in the order they started
  std::vector<long> play_frames;
  std::string capture;
};

StoryRun PlayStory(const std::string& name, const std::string& input,
                   const std::string& frames = "") {
  StoryRun r;
  r.capture = TestPath("capture-" + name);
  const std::string input_file = TestPath("input-" + name + ".txt");
  WriteTestFile(input_file, input);
  std::vector<std::string> env = {"KOVA_INPUT=" + input_file, "KOVA_CAPTURE=" + r.capture,
                                  "KOVA_MAX_FRAMES=" + std::to_string(kFrameLimit)};
  if (!frames.empty()) env.push_back("KOVA_CAPTURE_FRAMES=" + frames);
  r.status = RunGameProgram(TestPrefix(), env, TestPath("stdout-" + name + ".txt"));
  r.events = ReadCaptureLog(r.capture + "/events.log");
  static const std::map<std::string, std::string> sounds = SoundsByHash(MessageNumbers());
  for (const CaptureEvent& e : r.events)
    if (e.name == "sound-play") {
      auto it = sounds.find(e.fields.count("fnv") ? e.fields.at("fnv") : "");
      r.plays.push_back(it != sounds.end() ? it->second : "?");
      r.play_frames.push_back(e.frame);
    }
  return r;
}

long QuitFrame(const StoryRun& r) {
  for (const CaptureEvent& e : r.events)
    if (e.name == "quit")
      return e.fields.count("code") && e.fields.at("code") == "0" ? e.frame : -2;
  return -1;
}

size_t FirstPlay(const StoryRun& r, const std::string& name) {
  auto it = std::find(r.plays.begin(), r.plays.end(), name);
  return it == r.plays.end() ? std::string::npos : static_cast<size_t>(it - r.plays.begin());
}

// Sound buffers the run created and never released (their ids).
std::vector<std::string> UnreleasedSounds(const StoryRun& r) {
  std::vector<std::string> open;
  for (const CaptureEvent& e : r.events) {
    if (!e.fields.count("id")) continue;
    if (e.name == "sound-create") open.push_back(e.fields.at("id"));
    if (e.name == "sound-release")
      open.erase(std::remove(open.begin(), open.end(), e.fields.at("id")), open.end());
  }
  return open;
}

// A captured frame as RGBA rows; false when it cannot be read.
bool ReadPng(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  rgba->resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) return false;
  *w = static_cast<int>(image.width), *h = static_cast<int>(image.height);
  return true;
}

// Lit pixels (any channel above 64) inside a rectangle of a frame.
int LitPixels(const std::vector<uint8_t>& rgba, int w, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      if (p[0] > 64 || p[1] > 64 || p[2] > 64) ++n;
    }
  return n;
}

// A picture of one of the data set's indexed picture packs, decoded; empty when missing.
ImageArgb PackPicture(const std::string& pack_path, const std::string& name) {
  ImageArgb image;
  PackArchive* pack = OpenPackArchive(pack_path.c_str());
  if (pack == nullptr) return image;
  uint32_t size = GetPackArchiveEntrySize(pack, name.c_str());
  std::vector<uint8_t> bytes(size);
  if (size > 0 && ReadPackArchiveEntry(pack, name.c_str(), bytes.data(), size))
    DecodeImageFile(bytes.data(), size, &image);
  ClosePackArchive(pack);
  return image;
}

// A picture placed on the frame: its whole extent stretched over (x, y, w, h) frame pixels.
struct Placed {
  const ImageArgb* image;
  float x, y, w, h;
};

// The frame the pictures make over black, back to front, each alpha-blended with its own alpha,
// sampled at pixel centres: RGB floats, row by row.
std::vector<float> Compose(const std::vector<Placed>& layers) {
  std::vector<float> rgb(static_cast<size_t>(kW) * kH * 3, 0.0f);
  for (const Placed& p : layers)
    for (int y = 0; y < kH; ++y) {
      int v = static_cast<int>(std::floor((y + 0.5f - p.y) * p.image->height / p.h));
      if (v < 0 || v >= p.image->height) continue;
      for (int x = 0; x < kW; ++x) {
        int u = static_cast<int>(std::floor((x + 0.5f - p.x) * p.image->width / p.w));
        if (u < 0 || u >= p.image->width) continue;
        uint32_t c = p.image->pixels[static_cast<size_t>(v) * p.image->width + u];
        float a = (c >> 24) / 255.0f;
        float* d = &rgb[(static_cast<size_t>(y) * kW + x) * 3];
        for (int k = 0; k < 3; ++k) d[k] += (((c >> (16 - 8 * k)) & 0xFF) - d[k]) * a;
      }
    }
  return rgb;
}

struct Rect {
  int x0, y0, x1, y1;
};

// How far a frame lies from the expected one: the mean, over 8 x 8 blocks inside the rectangles,
// of the blocks' mean colour difference (0..255 a channel). Blocks average away the filtering
// and the edges of shapes; a wrong or missing picture moves whole blocks.
double FrameError(const std::vector<uint8_t>& rgba, const std::vector<float>& expected,
                  const std::vector<Rect>& rects) {
  double total = 0;
  int blocks = 0;
  for (const Rect& r : rects)
    for (int by = r.y0; by + 8 <= r.y1; by += 8)
      for (int bx = r.x0; bx + 8 <= r.x1; bx += 8) {
        double got[3] = {}, want[3] = {};
        for (int y = by; y < by + 8; ++y)
          for (int x = bx; x < bx + 8; ++x)
            for (int k = 0; k < 3; ++k) {
              got[k] += rgba[(static_cast<size_t>(y) * kW + x) * 4 + k];
              want[k] += expected[(static_cast<size_t>(y) * kW + x) * 3 + k];
            }
        double d = 0;
        for (int k = 0; k < 3; ++k) d += std::fabs(got[k] - want[k]) / 64 / 3;
        total += d;
        ++blocks;
      }
  return blocks > 0 ? total / blocks : 1e9;
}

// A frame whose picture matches: close to the expected frame, and far closer to it than a black
// screen is (so that a mostly dark picture cannot pass on an empty frame).
void ExpectShows(const std::string& what, const std::vector<uint8_t>& rgba,
                 const std::vector<float>& expected, const std::vector<Rect>& rects) {
  const std::vector<uint8_t> black(rgba.size(), 0);
  const double error = FrameError(rgba, expected, rects);
  const double black_error = FrameError(black, expected, rects);
  EXPECT_LT(error, 4.0) << what;
  EXPECT_LT(error, black_error / 4) << what << ": a black screen is off by " << black_error;
}

// The frames the run saved, from its log: frame number, virtual ms, file.
struct Captured {
  long frame, ms;
  std::string file;
};

std::vector<Captured> CapturedFrames(const StoryRun& r) {
  std::vector<Captured> out;
  for (const CaptureEvent& e : r.events)
    if (e.name == "frame-capture" && e.fields.count("ok") && e.fields.at("ok") == "1")
      out.push_back({e.frame, e.ms, r.capture + "/" + e.fields.at("frame-file")});
  return out;
}

// The sound-play event of a sound's first play, and the event that stopped that buffer; a
// default event (frame 0, no name) when there is none.
CaptureEvent FirstPlayEvent(const StoryRun& r, const std::string& name) {
  size_t at = FirstPlay(r, name), seen = 0;
  for (const CaptureEvent& e : r.events)
    if (e.name == "sound-play" && seen++ == at) return e;
  return {};
}

CaptureEvent StopEvent(const StoryRun& r, const CaptureEvent& play) {
  bool after = false;
  for (const CaptureEvent& e : r.events) {
    if (e.line == play.line) after = true;
    if (after && e.name == "sound-stop" && e.fields.count("id") && play.fields.count("id") &&
        e.fields.at("id") == play.fields.at("id"))
      return e;
  }
  return {};
}

// Rows y0..y1 of a frame against a full-width picture shown shown_height pixels high, by the
// rows' mean colours: ErrorAt(top) is their mean difference (0..255) with the picture's top
// edge at frame row top (0: at the top of the screen).
struct RowMatch {
  std::vector<double> frame_rows, picture_rows;  // mean R, G, B of each row
  int y0, y1;
  float shown_height;
  double ErrorAt(float top) const {
    double total = 0;
    for (int y = y0; y < y1; ++y) {
      int v =
          static_cast<int>(std::floor((y + 0.5f - top) * (picture_rows.size() / 3) / shown_height));
      if (v < 0 || static_cast<size_t>(v) >= picture_rows.size() / 3) return 1e9;
      for (int k = 0; k < 3; ++k)
        total += std::fabs(frame_rows[(y - y0) * 3 + k] - picture_rows[v * 3 + k]) / 3;
    }
    return total / (y1 - y0);
  }
};

RowMatch MatchRows(const std::vector<uint8_t>& rgba, const ImageArgb& picture, float shown_height,
                   int y0, int y1) {
  RowMatch m;
  m.y0 = y0, m.y1 = y1, m.shown_height = shown_height;
  for (int y = y0; y < y1; ++y)
    for (int k = 0; k < 3; ++k) {
      double sum = 0;
      for (int x = 0; x < kW; ++x) sum += rgba[(static_cast<size_t>(y) * kW + x) * 4 + k];
      m.frame_rows.push_back(sum / kW);
    }
  for (int v = 0; v < picture.height; ++v)
    for (int k = 0; k < 3; ++k) {
      double sum = 0;
      for (int u = 0; u < picture.width; ++u)
        sum += (picture.pixels[static_cast<size_t>(v) * picture.width + u] >> (16 - 8 * k)) & 0xFF;
      m.picture_rows.push_back(sum / picture.width);
    }
  return m;
}

// The frames the story run saves: every 600th (the text check), and in the first kEarlyFrames
// every frame a press lands on, in the presses' phase from the start (the logo's frames come
// before the first press). kEarlyFrames holds the logo, the title and chapters 0 to 3 with more
// than twice their frames to spare; each saved frame costs the run about 20 ms.
constexpr long kEarlyFrames = 3000;

std::string CaptureList() {
  std::string list;
  for (long f = 0; f < kFrameLimit; ++f)
    if (f % 600 == 0 || (f < kEarlyFrames && f % kPressPeriod == kFirstPress % kPressPeriod))
      list += (list.empty() ? "" : ",") + std::to_string(f);
  return list;
}

bool ReadFrame(const Captured& c, std::vector<uint8_t>* rgba) {
  int w = 0, h = 0;
  return ReadPng(c.file, &w, &h, rgba) && w == kW && h == kH;
}

// The logo, fully shown for 2000 ms before its 1 s fade out, after which the title starts its
// music; and the title as the press that ends it sees it (that frame stops the title music):
// the background and the logo fully shown, the blinking start label's corner left out.
void CheckLogoAndTitle(const StoryRun& r) {
  const std::vector<Captured> frames = CapturedFrames(r);
  const CaptureEvent music = FirstPlayEvent(r, "GGM0X");
  ASSERT_EQ(music.name, "sound-play");
  const CaptureEvent stop = StopEvent(r, music);
  ASSERT_EQ(stop.name, "sound-stop") << "the press on the title stops its music";

  const ImageArgb logo = PackPicture(std::string(kParent) + "top_cg\\a.pp", "logologo.tga");
  ASSERT_EQ(logo.width, 1024);
  const std::vector<float> logo_frame = Compose({{&logo, 0, 0, kW, kH}});
  int logo_frames = 0;
  for (const Captured& c : frames) {
    std::vector<uint8_t> rgba;
    if (c.ms < music.ms - 2700 || c.ms > music.ms - 1300 || !ReadFrame(c, &rgba)) continue;
    ExpectShows("the logo, frame " + std::to_string(c.frame), rgba, logo_frame, {{0, 0, kW, kH}});
    ++logo_frames;
  }
  EXPECT_GE(logo_frames, 2) << "frames of the logo's 2000 ms";

  const std::string pictures = std::string(kOwn) + "a.pp";
  const ImageArgb back = PackPicture(pictures, "m01.bmp");
  const ImageArgb title = PackPicture(pictures, "taitoru.tga");
  ASSERT_EQ(back.width, 1024);
  ASSERT_EQ(title.width, 416);
  // The title logo: 208 x 144 design pixels centred on (536, 408).
  const std::vector<float> title_frame =
      Compose({{&back, 0, 0, kW, kH}, {&title, 536 - 104, 408 - 72, 208, 144}});
  auto at = std::find_if(frames.begin(), frames.end(),
                         [&](const Captured& c) { return c.frame == stop.frame; });
  ASSERT_NE(at, frames.end()) << "the press frame " << stop.frame << " was saved";
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(ReadFrame(*at, &rgba));
  ExpectShows("the title, frame " + std::to_string(at->frame), rgba, title_frame,
              {{0, 0, kW, 408}, {200, 408, kW, kH}});
}

// Chapter 3 shows the 1024 x 1650 picture full width (640 x 1031.25 on the screen), from its
// bottom placement scrolling down 32 pixels a second until its top reaches the screen's: its
// show fades in for 1 s from message 4000 on and message 5000 starts its hide. Each frame in
// between shows it part-way, the text area aside, each further down by the time passed.
void CheckTallPicture(const StoryRun& r) {
  const std::vector<Captured> frames = CapturedFrames(r);
  const CaptureEvent shown = FirstPlayEvent(r, "P4000"), hidden = FirstPlayEvent(r, "P5000");
  ASSERT_EQ(shown.name, "sound-play");
  ASSERT_EQ(hidden.name, "sound-play");
  const ImageArgb tall = PackPicture(std::string(kOwn) + "a.pp", "cg0000.bmp");
  ASSERT_EQ(tall.width, 1024);
  ASSERT_EQ(tall.height, 1650);
  const float height = 1650 * kW / 1024.0f, bottom = kH - height;
  std::vector<std::pair<long, float>> tops;  // ms, placement
  for (const Captured& c : frames) {
    std::vector<uint8_t> rgba;
    if (c.ms < shown.ms + 1200 || c.frame >= hidden.frame || !ReadFrame(c, &rgba)) continue;
    const RowMatch m = MatchRows(rgba, tall, height, 0, 380);
    float best = bottom;
    for (float top = bottom; top <= 0; top += 0.5f)
      if (m.ErrorAt(top) < m.ErrorAt(best)) best = top;
    const std::string what = "frame " + std::to_string(c.frame) + " top " + std::to_string(best);
    EXPECT_GT(best, bottom + 4) << what;
    EXPECT_LT(best, -4.0f) << what;
    EXPECT_LT(m.ErrorAt(best), 2.0) << what;
    EXPECT_GT(m.ErrorAt(bottom), 3 * m.ErrorAt(best)) << what << ": not at its bottom placement";
    EXPECT_GT(m.ErrorAt(0), 3 * m.ErrorAt(best)) << what << ": not at its top placement";
    ExpectShows("the tall picture, " + what, rgba, Compose({{&tall, 0, best, kW, height}}),
                {{0, 0, kW, 380}});
    tops.push_back({c.ms, best});
  }
  ASSERT_GE(tops.size(), 3u) << "frames of chapter 3";
  for (size_t i = 1; i < tops.size(); ++i)
    EXPECT_NEAR(tops[i].second - tops[i - 1].second, 32 * (tops[i].first - tops[i - 1].first) / 1e3,
                3.0)
        << "at " << tops[i].first << " ms";
}

class Story : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(RunDemoTool(TestPrefix(), "--force"), 0); }
  void SetUp() override { SKIP_WITHOUT_CONTEXT(); }
};

TEST_F(Story, PlaysToTheEndWithEveryVoiceInOrder) {
  StoryRun r = PlayStory("space",
                         "every " + std::to_string(kPressPeriod) + " from " +
                             std::to_string(kFirstPress) + " VK_SPACE\n",
                         CaptureList());
  ASSERT_EQ(r.status, 0);
  long quit = QuitFrame(r);
  ASSERT_GT(quit, 0) << "the story ends by itself with quit code=0";
  EXPECT_LT(quit, kFrameLimit);
  EXPECT_EQ(UnreleasedSounds(r), std::vector<std::string>{});
  // Every message's voice, first plays in script order.
  size_t last = 0;
  for (int n : MessageNumbers()) {
    size_t at = FirstPlay(r, "P" + std::to_string(n));
    ASSERT_NE(at, std::string::npos) << n;
    EXPECT_GE(at, last) << n;
    last = at;
  }
  const size_t p8007 = FirstPlay(r, "P8007"), p8008 = FirstPlay(r, "P8008");
  for (const char* s : {"P46088", "P46090", "P56005"}) {
    size_t at = FirstPlay(r, s);
    EXPECT_GT(at, p8007) << s;
    EXPECT_LT(at, p8008) << s;
  }
  EXPECT_EQ(FirstPlayEvent(r, "P46088").fields["loop"], "1") << "the hum loops";
  EXPECT_LT(FirstPlay(r, "P46088"), FirstPlay(r, "P46090"));
  EXPECT_LT(FirstPlay(r, "P46090"), FirstPlay(r, "P56005"));
  // The title call of the default answers ("女性"), once, between 8013 and 9000.
  EXPECT_EQ(std::count(r.plays.begin(), r.plays.end(), "P57000B"), 1);
  EXPECT_GT(FirstPlay(r, "P57000B"), FirstPlay(r, "P8013"));
  EXPECT_LT(FirstPlay(r, "P57000B"), FirstPlay(r, "P9000"));
  for (const char* other : {"P57000A", "P57000C", "P57000D", "P57000E"})
    EXPECT_EQ(FirstPlay(r, other), std::string::npos) << other;
  // The effect at message 1004, just before its voice.
  EXPECT_EQ(FirstPlay(r, "g_00") + 1, FirstPlay(r, "P1004"));
  // The title music, then the story's music in its order.
  EXPECT_LT(FirstPlay(r, "GGM0X"), FirstPlay(r, "P1000"));
  EXPECT_LT(FirstPlay(r, "BGM01"), FirstPlay(r, "BGM12"));
  EXPECT_LT(FirstPlay(r, "BGM12"), FirstPlay(r, "BGM02"));
  EXPECT_NE(FirstPlay(r, "BGM02"), std::string::npos);
  // A captured frame of the story shows a message's glyphs in the text area (640 x 480: from
  // (32, 388) down), white glyphs over their dark shadow.
  int frames_with_text = 0;
  for (long f = 0; f < quit; f += 600) {
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%06ld.png", f);
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    if (!ReadPng(r.capture + name, &w, &h, &rgba)) continue;
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    if (LitPixels(rgba, w, 32, 388, 640, 480) > 200) ++frames_with_text;
  }
  EXPECT_GT(frames_with_text, 3);
  CheckLogoAndTitle(r);
  CheckTallPicture(r);
}

TEST_F(Story, EscapeInTheMiddleEndsCleanly) {
  StoryRun r = PlayStory("escape", "every 30 from 200 VK_SPACE\n1500 VK_ESCAPE down\n");
  EXPECT_EQ(r.status, 0);
  long quit = QuitFrame(r);
  EXPECT_GE(quit, 1500);
  EXPECT_LT(quit, 1510) << "the loop ends after the frame Escape is seen";
  EXPECT_EQ(FirstPlay(r, "P9000"), std::string::npos);
  EXPECT_FALSE(r.events.empty());
  EXPECT_EQ(UnreleasedSounds(r), std::vector<std::string>{}) << "the teardown releases every sound";
}

TEST_F(Story, TheMouseAdvancesAsSpaceDoes) {
  StoryRun r = PlayStory("mouse", "every 30 from 200 VK_LBUTTON\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_GT(QuitFrame(r), 0);
  EXPECT_LT(QuitFrame(r), kFrameLimit) << "the story ends by itself";
  EXPECT_NE(FirstPlay(r, "P9007"), std::string::npos);
}

}  // namespace
