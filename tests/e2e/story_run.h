// A run of the whole story, headless, on the demo data set, and what its capture log tells: the
// sounds that played (by the hash of their samples), the quit, the frames it saved.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "e2e/programs.h"
#include "e2e/story_sounds.h"
#include "support/test_support.h"

inline constexpr long kFrameLimit = 30000;  // far more than the story needs
// The presses of the story run: Space down every kPressPeriod frames from kFirstPress on.
inline constexpr long kFirstPress = 200;
inline constexpr long kPressPeriod = 30;
inline constexpr int kW = 640, kH = 480;  // the display the default dialog answers choose

inline std::vector<int> MessageNumbers() {
  std::vector<int> n;
  for (auto [a, b] : std::vector<std::pair<int, int>>{{1000, 1004},
                                                      {2000, 2000},
                                                      {3000, 3003},
                                                      {4000, 4005},
                                                      {5000, 5005},
                                                      {6000, 6011},
                                                      {7000, 7014},
                                                      {8000, 8013},
                                                      {9000, 9008}})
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

// A run of the story with the input script `input`, saving the listed frames; `extra` adds
// environment settings (the dialog's answers), and the run stops after max_frames frames.
inline StoryRun PlayStory(const std::string& name, const std::string& input,
                          const std::string& frames = "",
                          const std::vector<std::string>& extra = {},
                          long max_frames = kFrameLimit) {
  StoryRun r;
  r.capture = TestPath("capture-" + name);
  const std::string input_file = TestPath("input-" + name + ".txt");
  WriteTestFile(input_file, input);
  std::vector<std::string> env = {"KOVA_INPUT=" + input_file, "KOVA_CAPTURE=" + r.capture,
                                  "KOVA_MAX_FRAMES=" + std::to_string(max_frames)};
  if (!frames.empty()) env.push_back("KOVA_CAPTURE_FRAMES=" + frames);
  env.insert(env.end(), extra.begin(), extra.end());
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

inline long QuitFrame(const StoryRun& r) {
  for (const CaptureEvent& e : r.events)
    if (e.name == "quit")
      return e.fields.count("code") && e.fields.at("code") == "0" ? e.frame : -2;
  return -1;
}

inline size_t FirstPlay(const StoryRun& r, const std::string& name) {
  auto it = std::find(r.plays.begin(), r.plays.end(), name);
  return it == r.plays.end() ? std::string::npos : static_cast<size_t>(it - r.plays.begin());
}

// Sound buffers the run created and never released (their ids).
inline std::vector<std::string> UnreleasedSounds(const StoryRun& r) {
  std::vector<std::string> open;
  for (const CaptureEvent& e : r.events) {
    if (!e.fields.count("id")) continue;
    if (e.name == "sound-create") open.push_back(e.fields.at("id"));
    if (e.name == "sound-release")
      open.erase(std::remove(open.begin(), open.end(), e.fields.at("id")), open.end());
  }
  return open;
}
