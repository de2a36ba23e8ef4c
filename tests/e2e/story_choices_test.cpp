// Short headless runs of the story on the demo data set, each reaching one place: the title call
// that each row of the setup dialog's list chooses, and the title's start label blinking while
// no press comes. Each stops early (KOVA_MAX_FRAMES) once its place has been seen.
// kova-test: labels=e2e timeout=1500
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "e2e/device_probe.h"
#include "e2e/story_frames.h"
#include "e2e/story_measures.h"
#include "e2e/story_run.h"

namespace {

// The title call by the setup dialog's row: "ランダム" any one, then "全員", "女性", "男性",
// "健吾", "サヤカ" their own.
struct TitleCall {
  int row;
  const char* voice;  // "" for any one of the five
};
const std::vector<TitleCall>& TitleCalls() {
  static const std::vector<TitleCall> t = {
      {0, ""}, {1, "P57000A"}, {2, "P57000B"}, {3, "P57000C"}, {4, "P57000D"}, {5, "P57000E"}};
  return t;
}

// Presses every other frame: the story as fast as its pictures allow.
std::string FastPresses() {
  return "every 2 from " + std::to_string(kFirstPress) + " VK_SPACE\n";
}

class StoryChoices : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(RunDemoTool(TestPrefix(), "--force"), 0); }
  void SetUp() override { SKIP_WITHOUT_CONTEXT(); }
};

// The title call is the voice of the dialog's row, once; the random row gives one of the five.
// The first run goes on to the story's end; the others stop just after the first one's call
// (the runs repeat exactly up to it: the row changes only which voice is read).
TEST_F(StoryChoices, TheTitleCallIsTheOneTheDialogChose) {
  long stop_after = kFrameLimit;
  const char* const calls[] = {"P57000A", "P57000B", "P57000C", "P57000D", "P57000E"};
  for (const TitleCall& t : TitleCalls()) {
    const StoryRun r = PlayStory("call-" + std::to_string(t.row), FastPresses(), "",
                                 {"KOVA_DIALOG=1014=" + std::to_string(t.row)}, stop_after);
    ASSERT_EQ(r.status, 0) << "row " << t.row;
    std::string called;
    long at = -1;
    int count = 0;
    for (size_t i = 0; i < r.plays.size(); ++i)
      for (const char* c : calls)
        if (r.plays[i] == c) called = c, at = r.play_frames[i], ++count;
    EXPECT_EQ(count, 1) << "row " << t.row << ": title calls played";
    if (t.voice[0] != '\0') {
      EXPECT_EQ(called, t.voice) << "row " << t.row << ", frame " << at;
    } else {
      EXPECT_FALSE(called.empty()) << "row " << t.row << ": one of the five";
    }
    if (stop_after == kFrameLimit && at > 0) stop_after = at + 2;
  }
}

// The start label blinks: from fully shown its alpha falls to 0 in a second and rises to 1 in
// the next. A run without presses holds the title long enough for three turns.
TEST_F(StoryChoices, TheStartLabelBlinksOnceEveryTwoSeconds) {
  constexpr long kFrom = 280, kTo = 700;
  std::string list;
  for (long f = kFrom; f <= kTo; ++f) list += (list.empty() ? "" : ",") + std::to_string(f);
  const StoryRun r = PlayStory("blink", "# no presses\n", list, {}, kTo + 2);
  ASSERT_EQ(r.status, 0);
  const std::map<long, long> ms = CapturedMs(r);
  // The label's presence: how far its rectangle (16, 416) 177 x 44 lies from the background.
  const ImageArgb back_picture = PackPicture(std::string(kOwn) + "a.pp", "m01.bmp");
  ASSERT_GT(back_picture.width, 0);
  const std::vector<float> back = Compose({{&back_picture, 0, 0, kW, kH}});
  std::vector<std::pair<long, double>> presence;
  double top = 0;
  for (long f = kFrom; f <= kTo; ++f) {
    ASSERT_TRUE(ms.count(f)) << "frame " << f << " not saved";
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%06ld.png", f);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadPng(r.capture + name, &w, &h, &rgba) && w == kW && h == kH) << name;
    double d = 0;
    for (int y = 416; y < 460; ++y)
      for (int x = 16; x < 193; ++x)
        for (int k = 0; k < 3; ++k)
          d += std::fabs(rgba[(static_cast<size_t>(y) * kW + x) * 4 + k] -
                         back[(static_cast<size_t>(y) * kW + x) * 3 + k]);
    presence.push_back({f, d});
    top = std::max(top, d);
  }
  // Turns: frames below a tenth (off) or above nine tenths (on) of the most, lowest or highest
  // within three frames either side.
  std::vector<std::pair<long, bool>> turns;  // frame, on
  for (size_t i = 3; i + 3 < presence.size(); ++i) {
    bool low = presence[i].second < 0.1 * top, high = presence[i].second > 0.9 * top;
    for (size_t j = i - 3; j <= i + 3; ++j) {
      low = low && presence[j].second >= presence[i].second;
      high = high && presence[j].second <= presence[i].second;
    }
    if ((low || high) && (turns.empty() || turns.back().second != high))
      turns.push_back({presence[i].first, high});
  }
  std::string trace;
  for (auto [f, on] : turns) trace += " " + std::to_string(f) + (on ? " on" : " off");
  ASSERT_GE(turns.size(), 4u) << "turns:" << trace;
  for (size_t i = 1; i < turns.size(); ++i) {
    const long gap = ms.at(turns[i].first) - ms.at(turns[i - 1].first);
    EXPECT_NEAR(gap, 1000, 2 * 20) << "from frame " << turns[i - 1].first << " to "
                                   << turns[i].first << " (turns:" << trace << ")";
  }
}

}  // namespace
