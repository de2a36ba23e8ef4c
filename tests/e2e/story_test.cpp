// The whole story, headless, on the demo data set: scripted presses, the end reached by itself,
// the voices in script order, the textless sequence, the title call, the effect, the music, and
// captured frames: the logo, the title, the text's glyphs, the tall picture part-way down its
// scroll. Also an Escape in the middle and a run with the mouse.
// kova-test: labels=e2e timeout=1500
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/device_probe.h"
#include "e2e/story_frames.h"
#include "e2e/story_run.h"

namespace {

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
  // The logo alone: over the whole screen a missing logo moves the mean too little to see.
  ExpectShows("the title logo, frame " + std::to_string(at->frame), rgba, title_frame,
              {{536 - 104, 408 - 72, 536 + 104, 408 + 72}});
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
