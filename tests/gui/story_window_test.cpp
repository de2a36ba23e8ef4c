// kova-test: labels=gui timeout=300
// The story in a real SDL window under a display, up to the title: the setup dialog answered
// with OK, the logo, the title with its music until a press ends it, then Escape; the program
// ends with 0.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/story_sounds.h"
#include "gui/game_window.h"

namespace {

// The title music's buffer id and whether it has stopped, from a capture log so far.
struct TitleMusic {
  std::string id;
  bool stopped = false;
};

TitleMusic FindTitleMusic(const std::vector<CaptureEvent>& events) {
  static const auto sounds = SoundsByHash({});
  TitleMusic music;
  for (const CaptureEvent& e : events) {
    if (e.name == "sound-play" && e.fields.count("fnv") && sounds.count(e.fields.at("fnv")) &&
        sounds.at(e.fields.at("fnv")) == "GGM0X")
      music.id = e.fields.at("id");
    if (e.name == "sound-stop" && !music.id.empty() && e.fields.count("id") &&
        e.fields.at("id") == music.id)
      music.stopped = true;
  }
  return music;
}

bool ClickOk() {
  HostDialog* dialog = ShownSetupDialog();
  if (dialog == nullptr) return true;  // not shown yet
  EXPECT_TRUE(HostDialogGtkClick(dialog, IDOK));
  return false;
}

bool TitleEnded(const std::vector<CaptureEvent>& events) {
  return FindTitleMusic(events).stopped;
}

TEST(StoryWindow, PlaysUpToTheTitleAndEndsWithZero) {
  SKIP_WITHOUT_DISPLAY();
  ASSERT_EQ(RunDemoTool(TestPrefix(), "--force"), 0);
  // Space every 4 frames from the start (the logo takes none), Escape once the log shows that a
  // press ended the title. The real clock runs the logo's and the title's timers, so how many
  // frames they take depends on the machine: the log, not a frame number, says when.
  const int result =
      RunGameInWindow("window", "every 4 from 0 VK_SPACE\n", "", ClickOk, TitleEnded);
  const std::string log = TestPath("capture-window") + "/events.log";
  EXPECT_EQ(result, 0);
  const auto events = ReadCaptureLog(log);
  const TitleMusic music = FindTitleMusic(events);
  EXPECT_FALSE(music.id.empty()) << "the title and its music came";
  EXPECT_TRUE(music.stopped) << "a press ended the title";
  bool quit = false;
  for (const CaptureEvent& e : events)
    if (e.name == "quit") quit = e.fields.count("code") && e.fields.at("code") == "0";
  EXPECT_TRUE(quit) << "quit code=0 in the log";
  EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                          [](const CaptureEvent& e) { return e.name == "window-create"; }));
}

}  // namespace
