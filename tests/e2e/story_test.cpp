// The whole story, headless, on the demo data set: scripted presses, the end reached by itself,
// the voices in script order, the textless sequence, the title call, the effect, the music, and
// a captured frame with the text's glyphs. Also an Escape in the middle and a run with the mouse.
// kova-test: labels=e2e timeout=1500
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "e2e/device_probe.h"
#include "e2e/programs.h"
#include "engine/base/memory.h"
#include "engine/io/inline_pack.h"
#include "game/wave.h"
#include "support/test_support.h"

namespace {

const char kOwn[] = "C:\\Program Files\\VORTELIS SOFT\\KOVA_voduzovozezi\\Data\\";
const char kParent[] = "C:\\Program Files\\VORTELIS SOFT\\KOVA\\KOI\\";
constexpr long kFrameLimit = 30000;  // far more than the story needs

uint64_t Fnv(const uint8_t* p, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// Every sound of the data set by the hash of its samples, as the capture log gives it.
std::map<std::string, std::string> SoundsByHash(const std::vector<int>& numbers) {
  struct Pack {
    std::string path;
    std::vector<std::string> names;
  };
  std::vector<std::string> voices;
  for (int n : numbers) voices.push_back("P" + std::to_string(n) + ".wav");
  const std::vector<Pack> packs = {
      {std::string(kOwn) + "n.pp",
       {"GGM0X.wav", "P57000A.wav", "P57000B.wav", "P57000C.wav", "P57000D.wav", "P57000E.wav",
        "P56005.wav"}},
      {std::string(kParent) + "wav\\n_0.pp", voices},
      {std::string(kParent) + "wav\\n_1.pp", {"g_00.wav"}},
      {std::string(kParent) + "wav\\n_2.pp", {"BGM01.wav", "BGM02.wav", "BGM12.wav"}},
      {std::string(kParent) + "H_P\\koe.pp", {"P46088.wav", "P46090.wav"}},
  };
  std::map<std::string, std::string> out;
  for (const Pack& p : packs)
    for (const std::string& name : p.names) {
      char* bytes = nullptr;
      int32_t size = 0;
      ReadInlinePackEntry(p.path.c_str(), name.c_str(), &bytes, &size);
      if (bytes == nullptr) continue;
      WaveFormatBytes f;
      const uint8_t* samples = nullptr;
      uint32_t n = 0;
      if (FindWaveParts(bytes, static_cast<uint32_t>(size), &f, &samples, &n)) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv(samples, n)));
        out[hex] = name.substr(0, name.size() - 4);
      }
      UtilityHeapFree(bytes);
    }
  return out;
}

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

class Story : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(RunDemoTool(TestPrefix(), "--force"), 0); }
  void SetUp() override { SKIP_WITHOUT_CONTEXT(); }
};

TEST_F(Story, PlaysToTheEndWithEveryVoiceInOrder) {
  StoryRun r = PlayStory("space", "every 30 from 200 VK_SPACE\n", "every:600");
  ASSERT_EQ(r.status, 0);
  long quit = QuitFrame(r);
  ASSERT_GT(quit, 0) << "the story ends by itself with quit code=0";
  EXPECT_LT(quit, kFrameLimit);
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
}

TEST_F(Story, EscapeInTheMiddleEndsCleanly) {
  StoryRun r = PlayStory("escape", "every 30 from 200 VK_SPACE\n1500 VK_ESCAPE down\n");
  EXPECT_EQ(r.status, 0);
  long quit = QuitFrame(r);
  EXPECT_GE(quit, 1500);
  EXPECT_LT(quit, 1510) << "the loop ends after the frame Escape is seen";
  EXPECT_EQ(FirstPlay(r, "P9000"), std::string::npos);
}

TEST_F(Story, TheMouseAdvancesAsSpaceDoes) {
  StoryRun r = PlayStory("mouse", "every 30 from 200 VK_LBUTTON\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_GT(QuitFrame(r), 0);
  EXPECT_NE(FirstPlay(r, "P9007"), std::string::npos);
}

}  // namespace
