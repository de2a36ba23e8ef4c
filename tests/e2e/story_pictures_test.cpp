// What a player sees of the story, headless on the demo data set: the picture each label brings,
// the shape of each picture change over its frames (a fade, a zoom up from nothing, a zoom
// toward the viewer), the last message's text at its own origin fading out, and the automatic
// advance delays, from the times of the capture log. A first run gives the frames at which the
// messages load (the runs repeat exactly); a second saves the frames around them.
// kova-test: labels=e2e timeout=1500
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/device_probe.h"
#include "e2e/story_frames.h"
#include "e2e/story_measures.h"
#include "e2e/story_run.h"

namespace {

constexpr int kTextTop = 376;  // the rows above the text area, the ones compared
constexpr int kBw = kW / 8, kBh = kTextTop / 8;

// A frame as the mean colours of its 8 x 8 blocks above the text area.
using Blocks = std::vector<double>;

Blocks BlocksOf(const std::vector<float>& rgb) {
  Blocks b(static_cast<size_t>(kBw) * kBh * 3, 0.0);
  for (int y = 0; y < kBh * 8; ++y)
    for (int x = 0; x < kW; ++x)
      for (int k = 0; k < 3; ++k)
        b[((y / 8) * kBw + x / 8) * 3 + k] += rgb[(static_cast<size_t>(y) * kW + x) * 3 + k] / 64;
  return b;
}

Blocks BlocksOf(const std::vector<uint8_t>& rgba) {
  std::vector<float> rgb(static_cast<size_t>(kW) * kH * 3);
  for (size_t i = 0; i < static_cast<size_t>(kW) * kH; ++i)
    for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = rgba[i * 4 + k];
  return BlocksOf(rgb);
}

// The best frame ≈ a x still + b x moving, by least squares (a, b at least 0): the weights and
// the mean difference left, 0..255 a channel. A black term drops out.
struct Fit {
  double a = 0, b = 0, residual = 1e9;
};

Fit FitFrame(const Blocks& frame, const Blocks& still, const Blocks& moving) {
  double ss = 0, mm = 0, sm = 0, fs = 0, fm = 0;
  for (size_t i = 0; i < frame.size(); ++i) {
    ss += still[i] * still[i], mm += moving[i] * moving[i], sm += still[i] * moving[i];
    fs += frame[i] * still[i], fm += frame[i] * moving[i];
  }
  Fit f;
  const double det = ss * mm - sm * sm;
  if (ss < 1e-6 && mm < 1e-6) {
    f.a = f.b = 0;
  } else if (ss < 1e-6 || det < 1e-9 * ss * mm) {
    f.b = mm > 1e-6 ? std::max(0.0, fm / mm) : 0;
  } else if (mm < 1e-6) {
    f.a = std::max(0.0, fs / ss);
  } else {
    f.a = (fs * mm - fm * sm) / det, f.b = (fm * ss - fs * sm) / det;
    if (f.a < 0) f.a = 0, f.b = std::max(0.0, fm / mm);
    if (f.b < 0) f.b = 0, f.a = std::max(0.0, fs / ss);
  }
  double r = 0;
  for (size_t i = 0; i < frame.size(); ++i) r += std::fabs(frame[i] - f.a * still[i] - f.b * moving[i]);
  f.residual = r / static_cast<double>(frame.size());
  return f;
}

// A full-screen picture (or the given placement) scaled by k about the screen's centre.
Placed ScaledAboutCentre(const ImageArgb* image, float k, Placed at) {
  return {image, kW / 2 + (at.x - kW / 2) * k, kH / 2 + (at.y - kH / 2) * k, at.w * k, at.h * k};
}

// The pictures of our data folder's pack, by entry name.
const ImageArgb& Picture(const std::string& name) {
  static std::map<std::string, ImageArgb> cache;
  auto it = cache.find(name);
  if (it == cache.end())
    it = cache.emplace(name, PackPicture(std::string(kOwn) + "a.pp", name)).first;
  return it->second;
}

const Placed kFull = {nullptr, 0, 0, kW, kH};
const Placed kTallAtTop = {nullptr, 0, 0, kW, 1650 * kW / 1024.0f};

// What the screen shows once a change is done: one picture (placement), or black.
struct Shown {
  const char* picture;  // "" for black
  Placed at;
  bool sways;  // an idle sway moves it up to ten pixels either way
};

enum Shape { Fade, ZoomUp, ZoomToward };

// A picture change by the label whose sound starts it; a swap is an out part and an in part.
struct Change {
  const char* trigger;
  bool swap;
  Shape out, in;  // a swap's two parts; a show or hide uses `in`
  Shown after;
};

const Shown kBlack = {"", kFull, false};

const std::vector<Change>& Changes() {
  static const std::vector<Change> changes = {
      {"P2000", false, Fade, Fade, {"cg0001.bmp", kFull, false}},
      {"P3000", false, Fade, Fade, kBlack},
      {"P5000", false, Fade, Fade, {"cg0003.bmp", kFull, false}},
      {"P6000", false, Fade, Fade, {"cg0000.bmp", kTallAtTop, false}},
      {"P7000", true, Fade, Fade, {"m10.bmp", kFull, false}},
      {"P7001", false, Fade, Fade, {"m09.bmp", kFull, false}},
      {"P7002", false, Fade, Fade, {"m01.bmp", kFull, false}},
      {"P7003", false, Fade, Fade, {"m12.bmp", kFull, false}},
      {"P7004", false, Fade, Fade, {"m13.bmp", kFull, false}},
      {"P7005", false, Fade, Fade, {"m07.bmp", kFull, false}},
      {"P7006", false, Fade, Fade, {"cg0002.bmp", kFull, false}},
      {"P7014", false, Fade, Fade, kBlack},
      {"P8000", false, Fade, Fade, {"hcg8000.bmp", kFull, false}},
      {"P8003", false, Fade, Fade, {"hcg8001.bmp", kFull, false}},
      {"P8006", false, Fade, Fade, {"hcg8002.bmp", kFull, false}},
      {"P46088", true, ZoomToward, ZoomUp, {"hcg8003.bmp", kFull, true}},
      {"P46090", true, ZoomToward, ZoomUp, {"hcg8004.bmp", kFull, true}},
      {"P8009", false, Fade, Fade, {"cg0004.bmp", kFull, false}},
      {"BGM02", true, Fade, Fade, {"tai_02.tga", kFull, false}},
      {"P57000B", true, Fade, Fade, {"m01.bmp", kFull, false}},
      {"P9008", false, Fade, Fade, kBlack},
  };
  return changes;
}

// A part of a change spans 60 frames (1 s); a swap's in part starts the frame after its out
// part ends. Frames are sampled every 4.
constexpr int kPartFrames = 60, kStep = 4;
long InStart(const Change& c, long f) {
  return c.swap ? f + kPartFrames + 2 : f + 1;
}

std::vector<uint8_t> FrameAt(const StoryRun& r, long frame) {
  char name[64];
  std::snprintf(name, sizeof name, "/frame-%06ld.png", frame);
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  if (!ReadPng(r.capture + name, &w, &h, &rgba) || w != kW || h != kH) rgba.clear();
  return rgba;
}

std::vector<float> ComposeShown(const Shown& s, float dx = 0, float dy = 0) {
  if (s.picture[0] == '\0') return std::vector<float>(static_cast<size_t>(kW) * kH * 3, 0.0f);
  Placed p = s.at;
  p.image = &Picture(s.picture);
  p.x += dx, p.y += dy;
  return Compose({p});
}

// The frame against the expected picture, the sway's shift allowed for; and against every other
// picture of the set, each of which must lie further off.
void ExpectScene(const std::string& what, const std::vector<uint8_t>& rgba, const Shown& s) {
  ASSERT_FALSE(rgba.empty()) << what << ": frame not saved";
  const std::vector<Rect> area = {{0, 0, kW, kTextTop}};
  double best = 1e9;
  int best_dx = 0, best_dy = 0;
  const int reach = s.sways ? 16 : 0;
  for (int dy = -reach; dy <= reach; dy += 2)
    for (int dx = -reach; dx <= reach; dx += 2) {
      const double e = FrameError(
          rgba, ComposeShown(s, static_cast<float>(dx), static_cast<float>(dy)), area);
      if (e < best) best = e, best_dx = dx, best_dy = dy;
    }
  // A swaying picture moves between the frame's sampling and its capture by up to a pixel, and
  // the beam's glow of the last one blurs under the filtering: a looser bound, with the others
  // below all the same.
  EXPECT_LT(best, s.sways ? 10.0 : 4.0) << what << " shows " << (s.picture[0] ? s.picture : "black")
                       << " (best moved by " << best_dx << ", " << best_dy << ")";
  static const char* const kAll[] = {"cg0001.bmp", "cg0002.bmp", "cg0003.bmp", "cg0004.bmp",
                                     "m01.bmp",    "m07.bmp",    "m09.bmp",    "m10.bmp",
                                     "m12.bmp",    "m13.bmp",    "hcg8000.bmp", "hcg8001.bmp",
                                     "hcg8002.bmp", "hcg8003.bmp", "hcg8004.bmp", "tai_02.tga", ""};
  for (const char* other : kAll) {
    if (std::string(other) == s.picture) continue;
    const double error = FrameError(rgba, ComposeShown({other, kFull, false}), area);
    EXPECT_GT(error, best * 1.5 + 1) << what << ": " << (other[0] ? other : "black")
                                     << " fits as well as " << s.picture;
  }
}

// The samples of one part of a change: per frame the best scale of the moving picture and the
// weights of the fit.
struct Sample {
  long frame;
  float k;
  Fit fit;
};

// Checks one part's frames against its shape. `from` and `to` are what the screen shows before
// and after the part; the moving picture (`moving`, null for a fade) scales about the centre.
void CheckPart(const std::string& what, const StoryRun& r, long start, Shape shape,
               const Blocks& from, const Blocks& to, const Shown* moving) {
  std::vector<Sample> samples;
  std::vector<float> ks;
  if (shape == ZoomUp)
    for (int i = 1; i <= 50; ++i) ks.push_back(0.02f * static_cast<float>(i));
  else if (shape == ZoomToward)
    for (int i = 0; i <= 80; ++i) ks.push_back(1 + 0.05f * static_cast<float>(i));
  std::vector<Blocks> scaled;
  for (float k : ks) {
    Placed p = ScaledAboutCentre(&Picture(moving->picture), k, moving->at);
    scaled.push_back(BlocksOf(Compose({p})));
  }
  for (long f = start; f < start + kPartFrames; f += kStep) {
    std::vector<uint8_t> rgba = FrameAt(r, f);
    ASSERT_FALSE(rgba.empty()) << what << ": frame " << f << " not saved";
    const Blocks frame = BlocksOf(rgba);
    Sample s{f, 1, {}};
    if (shape == Fade) {
      s.fit = FitFrame(frame, from, to);
    } else {
      // The still side is black here: the frame is the moving picture, dimmed, at some scale.
      const Blocks black(frame.size(), 0.0);
      for (size_t i = 0; i < ks.size(); ++i) {
        Fit fit = FitFrame(frame, black, scaled[i]);
        if (fit.residual < s.fit.residual) s.fit = fit, s.k = ks[i];
      }
    }
    samples.push_back(s);
  }
  ASSERT_GE(samples.size(), 10u);
  std::string trace;
  for (const Sample& s : samples) {
    char line[128];
    std::snprintf(line, sizeof line, "\n  frame %ld: k %.2f a %.2f b %.2f residual %.2f", s.frame,
                  s.k, s.fit.a, s.fit.b, s.fit.residual);
    trace += line;
  }
  SCOPED_TRACE(what + trace);
  for (const Sample& s : samples) EXPECT_LT(s.fit.residual, 6.0) << "frame " << s.frame;
  const Sample& mid = samples[samples.size() / 2];
  if (shape == Fade) {
    // Every frame a mix of the two whole pictures, the new one's share rising (or, toward black,
    // the old one's falling): not a cut, not a zoom (whose frames no such mix makes).
    const bool to_black = *std::max_element(to.begin(), to.end()) < 1;
    auto share = [&](const Sample& s) { return to_black ? 1 - s.fit.a : s.fit.b; };
    for (size_t i = 1; i < samples.size(); ++i)
      EXPECT_GE(share(samples[i]), share(samples[i - 1]) - 0.05) << "frame " << samples[i].frame;
    EXPECT_GT(share(mid), 0.08) << "half-way";
    EXPECT_LT(share(mid), 0.92) << "half-way";
    return;
  }
  // A zoom: the frames where the moving picture can be seen (its share of the frame at least
  // 0.02) give its scale.
  std::vector<Sample> seen;
  for (const Sample& s : samples)
    if (s.fit.b >= 0.02) seen.push_back(s);
  ASSERT_GE(seen.size(), 6u);
  for (size_t i = 1; i < seen.size(); ++i)
    EXPECT_GE(seen[i].k, seen[i - 1].k - 0.06f) << "frame " << seen[i].frame;
  const Sample& half = seen[seen.size() / 2];
  if (shape == ZoomUp) {
    // From nothing at the centre to the whole screen, fading in.
    EXPECT_LT(seen.front().k, 0.4f);
    EXPECT_GT(half.k, 0.4f);
    EXPECT_GT(seen.back().k, 0.9f);
  } else {
    // From the whole screen toward five times its size while it fades out.
    EXPECT_LT(seen.front().k, 1.2f);
    EXPECT_GT(half.k, 1.6f);
    EXPECT_GT(seen.back().k, 2.5f);
  }
}

// The frames of a run's first plays of each change's sound, and of every sound play.
std::map<std::string, long> TriggerFrames(const StoryRun& r) {
  std::map<std::string, long> out;
  for (size_t i = 0; i < r.plays.size(); ++i) out.emplace(r.plays[i], r.play_frames[i]);
  return out;
}

long NextPlayAfter(const StoryRun& r, long frame) {
  for (long f : r.play_frames)
    if (f > frame) return f;
  return kFrameLimit;
}

std::string Presses() {
  return "every " + std::to_string(kPressPeriod) + " from " + std::to_string(kFirstPress) +
         " VK_SPACE\n";
}

// ---- Measures: the expectation tables, each worked from the game's rules and the demo script ----

// The messages whose chapter handler starts a 1 s show or hide of the story picture (7000's is
// a swap, two of them): the script is not stepped meanwhile, so their typing waits for it.
long PictureChangeFrames(int message) {
  static const std::set<int> n = {2000, 3000, 4000, 5000, 6000, 7001, 7002, 7003,
                                  7004, 7005, 7006, 7014, 8000, 8003, 8006, 8009, 9008};
  return message == 7000 ? 2 * kPartFrames : n.count(message) ? kPartFrames : 0;
}

// Typing: every message is typed from its load on, 200 bytes a second of the frame time on
// every other frame (a 1 ms timer that arms on one frame and fires on the next), one byte more
// when the count lands inside a character; a press shows the rest. The last message is typed at
// its own origin (184, 240); the others at (32, 388).
struct TypedAt {
  int ox, oy;
};
TypedAt TypingOrigin(int message) {
  return message == 9008 ? TypedAt{184, 240} : TypedAt{32, 388};
}

// The frames in which each message can be seen typing, up to the press that shows the rest or
// the next load: every 4th from its load on; for those that wait for a picture change, every
// other one from the change's end (the press after it may come within a few frames; a swap's
// one hidden frame between its parts steps the script once).
std::vector<long> TypingFrames(int message, long load, long next_load) {
  const long waits = PictureChangeFrames(message);
  const long end = std::min(next_load, message == 9008 ? load + 2 * kPartFrames + 80
                                                       : PressAtOrAfter(load + 1 + waits));
  std::vector<long> out;
  for (long f = load + 1 + waits * 9 / 10; f < end; f += waits > 0 ? 2 : kStep) out.push_back(f);
  return out;
}

// Motions: the speed of each scroll and zoom of the story, in the units of its idle motion or
// effect: a scroll moves 32 pixels a second; a zoom's scale moves by the effect's rate each
// second of frame time.
enum MotionKind { Scroll, Zoom };
struct Motion {
  const char* what;
  MotionKind kind;
  const char* trigger;  // the sound whose first play starts the part ("" for the logo's own)
  long from, to;        // frames of the part measured, after the trigger's frame
  const char* picture;  // the moving picture, of the data folder ("" for the parent's logo)
  double rate;          // pixels or scale per second
};

const std::vector<Motion>& Motions() {
  static const std::vector<Motion> m = {
      // Message 3003 loads the 1024 x 1650 picture with the slow scroll down, 4000 shows it.
      {"chapter 3's picture scrolls down", Scroll, "P4000", 80, 200, "cg0000.bmp", 32},
      // The logo zooms down from five times its size (in-effect 3) from the first frame on,
      // and zooms away to nothing (out-effect 2) in the second before the title's music.
      {"the logo zooms in", Zoom, "", 12, 48, "", -4},
      {"the logo zooms out", Zoom, "GGM0X", -48, -16, "", -1},
      // The textless sequence's swaps: out-effect 3 grows the old picture four times its size
      // a second; in-effect 2 grows the new one from nothing.
      {"8100's old picture zooms toward the viewer", Zoom, "P46088", 5, 37, "hcg8002.bmp", 4},
      {"8100's new picture zooms up", Zoom, "P46088", 70, 102, "hcg8003.bmp", 1},
      {"8101's old picture zooms toward the viewer", Zoom, "P46090", 5, 37, "hcg8003.bmp", 4},
      {"8101's new picture zooms up", Zoom, "P46090", 70, 102, "hcg8004.bmp", 1},
  };
  return m;
}

// Draw order and the colours of a fade: mid-way through each 1 s fade of the story picture its
// partner, the overlay, lies over it. Showing, the picture's alpha is t and the partner's 1 - t,
// so the frame is partner (1 - t) + picture t t; hiding, partner t + picture (1 - t)(1 - t). The
// other order would give picture t + partner (1 - t)(1 - t) and the like.
enum FadeWay { FadeIn, FadeOut };
struct LayerFade {
  const char* trigger;
  FadeWay way;
  bool second_part;  // the in part of a swap, after its 1 s out part
  Shown picture, partner;
};

const Shown kCg0000Top = {"cg0000.bmp", kTallAtTop, false};
Shown Full(const char* name) {
  return {name, kFull, false};
}

const std::vector<LayerFade>& LayerFades() {
  static const std::vector<LayerFade> f = {
      {"P2000", FadeIn, false, Full("cg0001.bmp"), kBlack},
      {"P3000", FadeOut, false, Full("cg0001.bmp"), kBlack},
      {"P6000", FadeIn, false, kCg0000Top, Full("cg0003.bmp")},
      {"P7000", FadeOut, false, kCg0000Top, kBlack},
      {"P7000", FadeIn, true, Full("m10.bmp"), kBlack},
      {"P7001", FadeOut, false, Full("m10.bmp"), Full("m09.bmp")},
      {"P7002", FadeIn, false, Full("m01.bmp"), Full("m09.bmp")},
      {"P7003", FadeOut, false, Full("m01.bmp"), Full("m12.bmp")},
      {"P7004", FadeIn, false, Full("m13.bmp"), Full("m12.bmp")},
      {"P7005", FadeOut, false, Full("m13.bmp"), Full("m07.bmp")},
      {"P7006", FadeIn, false, Full("cg0002.bmp"), Full("m07.bmp")},
      {"P7014", FadeOut, false, Full("cg0002.bmp"), kBlack},
      {"P8000", FadeIn, false, Full("hcg8000.bmp"), kBlack},
      {"P8003", FadeOut, false, Full("hcg8000.bmp"), Full("hcg8001.bmp")},
      {"P8006", FadeIn, false, Full("hcg8002.bmp"), Full("hcg8001.bmp")},
      {"P8009", FadeIn, false, Full("cg0004.bmp"), kBlack},
      {"BGM02", FadeOut, false, Full("cg0004.bmp"), kBlack},
      {"BGM02", FadeIn, true, Full("tai_02.tga"), kBlack},
      {"P57000B", FadeOut, false, Full("tai_02.tga"), kBlack},
      {"P57000B", FadeIn, true, Full("m01.bmp"), kBlack},
      {"P9008", FadeOut, false, Full("m01.bmp"), kBlack},
  };
  return f;
}

// The last message's fade: once typed out, its text is grey, the level repeated in red, green
// and blue, falling from 255 by 32 a second of frame time.
constexpr double kTextFadeRate = 32;

// Sound lives. Each message's voice plays once, not looping, from its message's load; the next
// load stops it when it is still playing (its length from the data set), and nothing else does,
// so a press that shows the rest of a text lets it go on, and the last message's fade, which
// loads its message again every frame, neither restarts nor stops it. The others by the
// chapter rules: music loops from its start to the next music's start or its stop.
struct SoundLife {
  const char* sound;
  bool loops;
  const char* starts_with;  // the sound whose play shares its frame ("" for none)
  const char* stopped_by;   // the sound whose play frame stops it ("" when nothing stops it
                            // but the next message's load or its end)
};

const std::vector<SoundLife>& SoundLives() {
  static const std::vector<SoundLife> s = {
      {"GGM0X", true, "", ""},  // stopped by the press on the title (checked on its own)
      {"BGM01", true, "P2000", "BGM12"},
      {"BGM12", true, "P7000", "BGM02"},
      {"BGM02", true, "", "P9008"},
      {"g_00", false, "P1004", ""},
      {"P46088", true, "", "P46090"},
      {"P46090", false, "", ""},
      {"P56005", false, "", ""},
      {"P57000B", false, "", ""},
  };
  return s;
}

// What follows each textless sequence: the message that comes by itself after the automatic
// delay, typed again at the usual origin, and the one after it, which waits for a press.
struct AfterTextless {
  const char* first_sound;  // the sequence's first sound
  const char* last_sound;   // its last sound
  const char* next;         // the message that follows
  long delay_ms;            // after the last sound, at the least
  const char* then;         // the message after, on a press
};
const std::vector<AfterTextless>& AfterTextlessSequences() {
  // 8103's voice, then 2000 ms of automatic advance; the title call ends chapter 8 and its 1 s
  // swap out and 1 s in come before chapter 9's 1000 ms.
  static const std::vector<AfterTextless> a = {
      {"P46088", "P56005", "P8008", 2000, "P8009"},
      {"BGM02", "P57000B", "P9000", 3000, "P9001"},
  };
  return a;
}

// Frames the measures need saved, from the first run's timeline.
std::vector<long> MeasuredFrames(const StoryRun& timeline) {
  std::vector<long> out;
  const std::map<std::string, long> at = TriggerFrames(timeline);
  for (int n : MessageNumbers()) {
    auto it = at.find("P" + std::to_string(n));
    if (it == at.end()) continue;
    for (long f : TypingFrames(n, it->second, NextPlayAfter(timeline, it->second)))
      out.push_back(f);
  }
  for (const Motion& m : Motions()) {
    long base = 0;
    if (m.trigger[0] != '\0') {
      auto it = at.find(m.trigger);
      if (it == at.end()) continue;
      base = it->second;
    }
    for (long f = base + m.from; f <= base + m.to; f += kStep) out.push_back(f);
  }
  for (const AfterTextless& a : AfterTextlessSequences()) {
    auto first = at.find(a.first_sound), next = at.find(a.next);
    if (first == at.end() || next == at.end()) continue;
    for (long f = first->second + 1; f < next->second; f += 16) out.push_back(f);
  }
  return out;
}

class StoryPictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RunDemoTool(TestPrefix(), "--force"), 0);
    if (!HostCanMakeContext()) return;
    timeline = new StoryRun(PlayStory("timeline", Presses()));
    std::set<long> frames;
    const std::map<std::string, long> at = TriggerFrames(*timeline);
    for (long f : timeline->play_frames) frames.insert(f);
    for (const Change& c : Changes()) {
      auto it = at.find(c.trigger);
      if (it == at.end()) continue;
      const long f = it->second;
      frames.insert(f);
      for (long s = f + 1; s < f + 2 * kPartFrames + 8; s += kStep) frames.insert(s);
      for (long s = InStart(c, f); s < InStart(c, f) + kPartFrames; s += kStep) frames.insert(s);
      frames.insert(InStart(c, f) + kPartFrames + 2);
    }
    for (long f : MeasuredFrames(*timeline)) frames.insert(f);
    // The last message: its hide, its typing, then its fade over about eight seconds.
    if (at.count("P9008"))
      for (long s = at.at("P9008") + kPartFrames + 2; s < at.at("P9008") + 720; s += 2)
        frames.insert(s);
    std::string list;
    for (long f : frames) list += (list.empty() ? "" : ",") + std::to_string(f);
    pictures = new StoryRun(PlayStory("pictures", Presses(), list));
  }
  static void TearDownTestSuite() {
    delete timeline;
    delete pictures;
    timeline = pictures = nullptr;
  }
  void SetUp() override {
    SKIP_WITHOUT_CONTEXT();
    ASSERT_NE(pictures, nullptr);
    ASSERT_EQ(pictures->status, 0);
    ASSERT_EQ(pictures->play_frames, timeline->play_frames) << "the two runs repeat exactly";
  }
  static StoryRun* timeline;
  static StoryRun* pictures;
};

StoryRun* StoryPictures::timeline = nullptr;
StoryRun* StoryPictures::pictures = nullptr;

TEST_F(StoryPictures, EachLabelShowsItsPicture) {
  const StoryRun& r = *pictures;
  const std::map<std::string, long> at = TriggerFrames(r);
  for (const Change& c : Changes()) {
    ASSERT_TRUE(at.count(c.trigger)) << c.trigger << " never played";
    const long f = at.at(c.trigger);
    // Once the change is done, up to the next message's load (whose change starts a frame later).
    const long done = InStart(c, f) + kPartFrames + 2;
    const long shown = std::min(done, NextPlayAfter(r, f));
    ExpectScene(std::string(c.trigger) + " at frame " + std::to_string(shown), FrameAt(r, shown),
                c.after);
  }
}

TEST_F(StoryPictures, EachChangeHasTheShapeOfItsEffect) {
  const StoryRun& r = *pictures;
  const std::map<std::string, long> at = TriggerFrames(r);
  for (const Change& c : Changes()) {
    ASSERT_TRUE(at.count(c.trigger)) << c.trigger;
    const long f = at.at(c.trigger);
    std::vector<uint8_t> before = FrameAt(r, f);
    ASSERT_FALSE(before.empty()) << c.trigger;
    const Blocks from = BlocksOf(before);
    const Blocks black(from.size(), 0.0);
    const Blocks to = BlocksOf(ComposeShown(c.after));
    const std::string what = std::string(c.trigger) + (c.swap ? " in" : "");
    if (c.swap) {
      // Out to black (the partner), then in from black. The picture zooming out is the one that
      // was shown: the previous change's.
      const Shown* outgoing = nullptr;
      for (size_t i = 1; i < Changes().size(); ++i)
        if (&Changes()[i] == &c) outgoing = &Changes()[i - 1].after;
      CheckPart(std::string(c.trigger) + " out", r, f + 1, c.out, from, black, outgoing);
      CheckPart(what, r, InStart(c, f), c.in, black, to, &c.after);
    } else {
      CheckPart(what, r, f + 1, c.in, from, to, &c.after);
    }
  }
}

// The last message is typed out at (184, 240) once the picture has gone, then fades from white
// to black at 32 levels a second; nothing is drawn at the usual text origin (32, 388).
TEST_F(StoryPictures, LastMessageAtItsOwnOriginTypedThenFaded) {
  const StoryRun& r = *pictures;
  const std::map<std::string, long> at = TriggerFrames(r);
  ASSERT_TRUE(at.count("P9008"));
  const long f = at.at("P9008");
  struct Seen {
    long frame, ms;
    int lit_here, lit_usual, right;  // lit pixels at the origin, at the usual one; text extent
    int brightest;
  };
  std::vector<Seen> seen;
  std::map<long, long> ms_of;
  for (const Captured& c : CapturedFrames(r)) ms_of[c.frame] = c.ms;
  // Frames from the one after the picture's 1 s fade out on: black but for the text.
  for (long s = f + kPartFrames + 2; s < f + 720; s += 2) {
    std::vector<uint8_t> rgba = FrameAt(r, s);
    if (rgba.empty()) continue;
    Seen v{s, ms_of.count(s) ? ms_of[s] : -1, 0, 0, 0, 0};
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * kW + x) * 4];
        int level = std::max({p[0], p[1], p[2]});
        if (level <= 24) continue;
        if (x >= 184 && y >= 240 && y < 240 + 2 * 16 + 2) {
          ++v.lit_here, v.right = std::max(v.right, x), v.brightest = std::max(v.brightest, level);
        } else if (x >= 32 && y >= 388) {
          ++v.lit_usual;
        }
      }
    seen.push_back(v);
  }
  ASSERT_GT(seen.size(), 60u);
  long first_text = -1, full = -1;
  int widest = 0;
  for (const Seen& v : seen) {
    EXPECT_EQ(v.lit_usual, 0) << "frame " << v.frame << ": text at the usual origin";
    if (v.lit_here > 0 && first_text < 0) first_text = v.frame;
    widest = std::max(widest, v.right);
  }
  ASSERT_GT(first_text, 0);
  EXPECT_LT(first_text, f + kPartFrames + 12) << "typing starts once the picture has gone";
  for (const Seen& v : seen)
    if (v.right >= widest - 2 && full < 0) full = v.frame;
  EXPECT_GT(full, first_text) << "typed out, not shown at once";
  // The fade: the brightest glyph pixel falls with the level, 32 a second from white.
  const Seen* at_full = nullptr;
  for (const Seen& v : seen)
    if (v.frame == full) at_full = &v;
  ASSERT_NE(at_full, nullptr);
  EXPECT_GT(at_full->brightest, 200);
  int checked = 0;
  for (const Seen& v : seen) {
    if (v.frame < full + 30 || v.ms < 0 || v.lit_here == 0) continue;
    const double level = 255 - 32 * (v.ms - at_full->ms) / 1000.0;
    if (level < 60) continue;
    EXPECT_NEAR(v.brightest, level, 24) << "frame " << v.frame;
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

// The automatic advances, by the times of the log: the first message one second into the story
// (after the title's 1 s fade out), the textless sequence's 2000 ms step, and chapter 9's start
// 1000 ms after the title picture's swap.
TEST_F(StoryPictures, AutomaticAdvanceDelays) {
  const StoryRun& r = *timeline;
  const CaptureEvent title_music = FirstPlayEvent(r, "GGM0X");
  const CaptureEvent title_end = StopEvent(r, title_music);
  const CaptureEvent p1000 = FirstPlayEvent(r, "P1000");
  ASSERT_EQ(title_end.name, "sound-stop");
  ASSERT_EQ(p1000.name, "sound-play");
  const double frame_ms = 1000.0 / 60;
  // The title fades out for 1 s, then the first message comes by itself after 1000 ms.
  EXPECT_NEAR(p1000.ms - title_end.ms, 1000 + 1000 + 3 * frame_ms, 3 * frame_ms);

  // 8101's voice starts its picture's swap (2 s); the next press, at most one press period
  // later, hides the picture (1 s) and sets the automatic advance of 2000 ms, after which
  // 8103's voice plays.
  const CaptureEvent p46090 = FirstPlayEvent(r, "P46090"), p56005 = FirstPlayEvent(r, "P56005");
  ASSERT_EQ(p46090.name, "sound-play");
  ASSERT_EQ(p56005.name, "sound-play");
  const double least = 2000 + 1000 + 2000;
  EXPECT_GE(p56005.ms - p46090.ms, least);
  EXPECT_LE(p56005.ms - p46090.ms, least + kPressPeriod * frame_ms + 4 * frame_ms);

  // The title call ends chapter 8 and swaps its picture (2 s); chapter 9's first message comes
  // 1000 ms later by itself.
  const CaptureEvent call = FirstPlayEvent(r, "P57000B"), p9000 = FirstPlayEvent(r, "P9000");
  ASSERT_EQ(call.name, "sound-play");
  ASSERT_EQ(p9000.name, "sound-play");
  EXPECT_NEAR(p9000.ms - call.ms, 2000 + 1000 + 4 * frame_ms, 4 * frame_ms);
}

// With the picture pack gone, the title's background is read from the plain file beside it.
TEST_F(StoryPictures, TitleFromAPlainFileWhenThePackIsGone) {
  const std::string prefix = TestPath("plain-prefix");
  std::filesystem::remove_all(prefix);
  ASSERT_EQ(RunDemoTool(prefix, "--force"), 0);
  const std::string data = prefix + "/drives/c/Program Files/VORTELIS SOFT/KOVA_voduzovozezi/Data/";
  ASSERT_TRUE(std::filesystem::remove(data + "a.pp"));
  std::filesystem::remove(data + "a.tbl");
  // The bitmap as the pack held it, now a plain file.
  PackArchive* pack = OpenPackArchive((std::string(kOwn) + "a.pp").c_str());
  ASSERT_NE(pack, nullptr);
  std::string bmp(GetPackArchiveEntrySize(pack, "m01.bmp"), '\0');
  ASSERT_FALSE(bmp.empty());
  ASSERT_TRUE(ReadPackArchiveEntry(pack, "m01.bmp", bmp.data(), static_cast<uint32_t>(bmp.size())));
  ClosePackArchive(pack);
  ASSERT_TRUE(WriteTestFile(data + "m01.bmp", bmp));
  const StoryRun& r = *timeline;
  const CaptureEvent stop = StopEvent(r, FirstPlayEvent(r, "GGM0X"));
  ASSERT_EQ(stop.name, "sound-stop");
  const std::string capture = TestPath("capture-plain");
  const std::string input = TestPath("input-plain.txt");
  WriteTestFile(input, Presses());
  const long frame = stop.frame - 1;  // the title fully shown, just before its press
  ASSERT_EQ(RunGameProgram(prefix,
                           {"KOVA_INPUT=" + input, "KOVA_CAPTURE=" + capture,
                            "KOVA_CAPTURE_FRAMES=" + std::to_string(frame),
                            "KOVA_MAX_FRAMES=" + std::to_string(frame + 2)},
                           TestPath("stdout-plain.txt")),
            0);
  char name[64];
  std::snprintf(name, sizeof name, "/frame-%06ld.png", frame);
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadPng(capture + name, &w, &h, &rgba));
  ASSERT_EQ(w, kW);
  // The background alone: the title logo and the start label were in the pack too.
  ExpectShows("the title from m01.bmp", rgba, Compose({{&Picture("m01.bmp"), 0, 0, kW, kH}}),
              {{0, 0, kW, kH}});
}

// ---- Measures -----------------------------------------------------------------------------------

// Every message is typed at its rate: the glyphs two frames show, apart by an even number of
// frames and so by half as many timer firings, differ by what those firings reveal.
TEST_F(StoryPictures, EachMessageIsTypedAtItsRate) {
  const StoryRun& r = *pictures;
  const std::map<std::string, long> at = TriggerFrames(r);
  const std::map<long, long> ms = CapturedMs(r);
  const std::map<int, std::string> texts = ScriptTexts();
  std::vector<int> unmeasured;
  for (int n : MessageNumbers()) {
    const std::string voice = "P" + std::to_string(n);
    ASSERT_TRUE(at.count(voice)) << voice << " never played";
    ASSERT_TRUE(texts.count(n)) << "message " << n << " not in the script";
    const std::vector<bool> inked = InkedCells(texts.at(n));
    const int cells = static_cast<int>(inked.size());
    const TypedAt o = TypingOrigin(n);
    struct Seen {
      long frame;
      GlyphCount g;
    };
    std::vector<Seen> typing;  // frames part-way through the text
    for (long f : TypingFrames(n, at.at(voice), NextPlayAfter(r, at.at(voice)))) {
      const std::vector<uint8_t> rgba = FrameAt(r, f);
      ASSERT_FALSE(rgba.empty()) << "message " << n << ": frame " << f << " not saved";
      const GlyphCount g = CountGlyphs(rgba, o.ox, o.oy, inked);
      if (g.least > 0 && g.most < cells) typing.push_back({f, g});
    }
    if (typing.size() < 2 || typing.back().frame - typing.front().frame < 4) {
      unmeasured.push_back(n);
      continue;
    }
    const Seen &a = typing.front(), &b = typing.back();
    ASSERT_TRUE(ms.count(a.frame) && ms.count(b.frame));
    // Firings between the two: one every other frame. Each adds 200 bytes a second of its own
    // frame time (the frames' times differ by up to 2 ms), and up to one byte more.
    const long firings = (b.frame - a.frame) / 2;
    const double span = static_cast<double>(ms.at(b.frame) - ms.at(a.frame)) / 2;
    const double bytes_least = 0.2 * (span - 2.0 * firings);
    const double bytes_most = 0.2 * (span + 2.0 * firings) + firings;
    const int least = static_cast<int>(std::floor(bytes_least / 2)) - 1;
    const int most = static_cast<int>(std::ceil(bytes_most / 2)) + 1;
    const int seen_least = b.g.least - a.g.most, seen_most = b.g.most - a.g.least;
    EXPECT_TRUE(seen_most >= least && seen_least <= most)
        << "message " << n << ": frames " << a.frame << " to " << b.frame << " typed "
        << seen_least << " to " << seen_most << " glyphs (" << a.g.least << ".." << a.g.most
        << " then " << b.g.least << ".." << b.g.most << "), expected " << least << " to " << most;
  }
  // Every message is measured but those that wait for a picture change: their typing starts
  // when the change ends, a second after the press that loaded them, and the next press, which
  // shows the rest, may come a few frames later.
  for (int n : unmeasured)
    EXPECT_GT(PictureChangeFrames(n), 0) << "message " << n << ": no two frames part-way typed";
  std::printf("typing measured for %zu of %zu messages\n",
              MessageNumbers().size() - unmeasured.size(), MessageNumbers().size());
}

// Scale about the centre at which a frame best shows a picture dimmed over black.
struct ScaleFit {
  float k = 0;
  Fit fit;
};

// The picture's blocks at each scale (in hundredths) are kept for the frames of one motion.
using ScaledBlocks = std::map<int, Blocks>;

ScaleFit FitScale(const Blocks& frame, const ImageArgb& image, int lo, int hi,
                  ScaledBlocks* cache) {
  const Blocks black(frame.size(), 0.0);
  ScaleFit best;
  auto at = [&](int hundredths) {
    auto it = cache->find(hundredths);
    if (it == cache->end()) {
      const float k = static_cast<float>(hundredths) / 100;
      it = cache->emplace(hundredths, BlocksOf(Compose({ScaledAboutCentre(&image, k, kFull)}))).first;
    }
    const Fit f = FitFrame(frame, black, it->second);
    if (f.residual < best.fit.residual) best.k = static_cast<float>(hundredths) / 100, best.fit = f;
  };
  for (int k = lo; k <= hi; k += 10) at(k);
  const int coarse = static_cast<int>(std::lround(best.k * 100));
  for (int k = std::max(1, coarse - 10); k <= coarse + 10; ++k) at(k);
  return best;
}

// Each scroll and zoom moves at its speed: from the first frame measured, every later one lies
// as far on as the speed takes it in the time between, within a frame's step at either end.
TEST_F(StoryPictures, ScrollsAndZoomsMoveAtTheirSpeeds) {
  const StoryRun& r = *pictures;
  const std::map<std::string, long> at = TriggerFrames(r);
  const std::map<long, long> ms = CapturedMs(r);
  const ImageArgb logo = PackPicture(std::string(kParent) + "top_cg\\a.pp", "logologo.tga");
  for (const Motion& m : Motions()) {
    long base = 0;
    if (m.trigger[0] != '\0') {
      ASSERT_TRUE(at.count(m.trigger)) << m.what << ": " << m.trigger << " never played";
      base = at.at(m.trigger);
    }
    const ImageArgb& image = m.picture[0] != '\0' ? Picture(m.picture) : logo;
    ASSERT_GT(image.width, 0) << m.what;
    struct Place {
      long frame, ms;
      double value;
    };
    std::vector<Place> seen;
    ScaledBlocks scaled;
    for (long f = base + m.from; f <= base + m.to; f += kStep) {
      const std::vector<uint8_t> rgba = FrameAt(r, f);
      ASSERT_FALSE(rgba.empty()) << m.what << ": frame " << f << " not saved";
      ASSERT_TRUE(ms.count(f));
      if (m.kind == Scroll) {
        const float height = image.height * kW / static_cast<float>(image.width);
        const float bottom = kH - height;
        const RowMatch rows = MatchRows(rgba, image, height, 0, 380);
        float best = bottom;
        for (float top = bottom; top <= 0; top += 0.25f)
          if (rows.ErrorAt(top) < rows.ErrorAt(best)) best = top;
        EXPECT_LT(rows.ErrorAt(best), 2.0) << m.what << ", frame " << f << ": top " << best;
        seen.push_back({f, ms.at(f), best});
      } else {
        const bool large = std::fabs(m.rate) > 2;
        const ScaleFit s = FitScale(BlocksOf(rgba), image, large ? 90 : 5, large ? 560 : 110, &scaled);
        // Too dim to tell its size: the ends of a zoom that fades at the same time.
        if (s.fit.b < 0.03 || s.fit.residual > 6) continue;
        seen.push_back({f, ms.at(f), s.k});
      }
    }
    ASSERT_GE(seen.size(), 4u) << m.what << ": frames where it can be measured";
    const double frame_s = static_cast<double>(seen.back().ms - seen.front().ms) /
                           static_cast<double>(seen.back().frame - seen.front().frame) / 1000;
    const double step = std::fabs(m.rate) * frame_s;
    const double tolerance = 2 * step + (m.kind == Scroll ? 1.0 : 0.04);
    for (const Place& p : seen) {
      const double expected = m.rate * static_cast<double>(p.ms - seen.front().ms) / 1000;
      EXPECT_NEAR(p.value - seen.front().value, expected, tolerance)
          << m.what << ": frame " << p.frame << " lies at " << p.value << ", frame "
          << seen.front().frame << " at " << seen.front().value << "; expected " << m.rate
          << " a second";
    }
  }
}

// A frame's time in virtual ms, from the saved frames around it.
double MsAround(const std::map<long, long>& ms, long frame) {
  auto hi = ms.lower_bound(frame);
  if (hi == ms.end()) return static_cast<double>(std::prev(hi)->second);
  if (hi->first == frame || hi == ms.begin()) return static_cast<double>(hi->second);
  auto lo = std::prev(hi);
  return static_cast<double>(lo->second) + static_cast<double>(hi->second - lo->second) *
                                               static_cast<double>(frame - lo->first) /
                                               static_cast<double>(hi->first - lo->first);
}

// Mid-way through each fade the partner lies over the picture: each frame matches that order's
// mix at its time (within a frame's step or, for a swap's second part, three), and the other
// order's mix lies off by at least half of what tells the two apart.
TEST_F(StoryPictures, EachFadeLaysThePartnerOverItsPicture) {
  const StoryRun& r = *pictures;
  const std::map<std::string, long> at = TriggerFrames(r);
  const std::map<long, long> ms = CapturedMs(r);
  for (const LayerFade& c : LayerFades()) {
    ASSERT_TRUE(at.count(c.trigger)) << c.trigger;
    const long f = at.at(c.trigger);
    ASSERT_TRUE(ms.count(f));
    const Blocks pic = BlocksOf(ComposeShown(c.picture)), over = BlocksOf(ComposeShown(c.partner));
    // A swap's in part: the out part ends on the frame its second of frame time is full; the
    // next frame sets the new picture's start, and the fade steps from the one after.
    double origin = static_cast<double>(ms.at(f));
    long first = f + 1;
    if (c.second_part) {
      long end = f + 1;
      while (MsAround(ms, end) - static_cast<double>(ms.at(f)) < 1000) ++end;
      origin = MsAround(ms, end + 1), first = end + 2;
    }
    const double frame_ms = (MsAround(ms, f + 40) - static_cast<double>(ms.at(f))) / 40;
    const double reach = (c.second_part ? 3 : 1.5) * frame_ms / 1000;
    auto mix = [&](double t, bool partner_over, Blocks* out) {
      const double a = c.way == FadeIn ? t : 1 - t, b = 1 - a;  // picture's, partner's alpha
      for (size_t i = 0; i < pic.size(); ++i)
        (*out)[i] = partner_over ? over[i] * b + pic[i] * a * (1 - b)
                                 : pic[i] * a + over[i] * b * (1 - a);
    };
    int sampled = 0;
    for (long s = first; s < first + kPartFrames; ++s) {
      if (!ms.count(s)) continue;
      const double t = (static_cast<double>(ms.at(s)) - origin) / 1000;
      if (t < 0.2 || t > 0.8) continue;
      const std::vector<uint8_t> rgba = FrameAt(r, s);
      ASSERT_FALSE(rgba.empty());
      const Blocks frame = BlocksOf(rgba);
      double right = 1e9, wrong = 1e9, best_t = 0, apart = 0;
      Blocks model(pic.size());
      for (double u = std::max(0.0, t - reach); u <= std::min(1.0, t + reach); u += 0.0025) {
        mix(u, true, &model);
        double e = 0;
        for (size_t i = 0; i < frame.size(); ++i) e += std::fabs(frame[i] - model[i]);
        e /= static_cast<double>(frame.size());
        if (e < right) right = e, best_t = u;
        mix(u, false, &model);
        double w = 0;
        for (size_t i = 0; i < frame.size(); ++i) w += std::fabs(frame[i] - model[i]);
        wrong = std::min(wrong, w / static_cast<double>(frame.size()));
      }
      // The two orders' mixes differ by t (1 - t) (partner - picture).
      for (size_t i = 0; i < pic.size(); ++i) apart += std::fabs(over[i] - pic[i]);
      apart = t * (1 - t) * apart / static_cast<double>(pic.size());
      const std::string what = std::string(c.trigger) + (c.way == FadeIn ? " in" : " out") +
                               ", frame " + std::to_string(s) + " at " + std::to_string(t) + " s";
      EXPECT_LT(right, 4.0) << what << ": the partner over the picture is off by " << right
                            << " (best at " << best_t << " s)";
      EXPECT_GT(wrong - right, apart / 2)
          << what << ": the picture over the partner fits as well (" << wrong << " against "
          << right << ")";
      ++sampled;
    }
    EXPECT_GE(sampled, 5) << c.trigger << ": frames sampled mid-fade";
  }
}

// The last message fades through grey: once typed out its glyphs' ink is the level in all three
// channels, falling by 32 a second of frame time from 255.
TEST_F(StoryPictures, LastMessageFadesThroughGreyAtItsRate) {
  const StoryRun& r = *pictures;
  const std::map<std::string, long> at = TriggerFrames(r);
  const std::map<long, long> ms = CapturedMs(r);
  const std::map<int, std::string> texts = ScriptTexts();
  ASSERT_TRUE(at.count("P9008") && texts.count(9008));
  const std::vector<bool> inked = InkedCells(texts.at(9008));
  const int cells = static_cast<int>(inked.size()), lines = (cells + 31) / 32;
  const TypedAt o = TypingOrigin(9008);
  long typed = -1;
  double typed_ms = 0, typed_level = 0;
  int checked = 0;
  for (long s = at.at("P9008") + kPartFrames + 2; s < at.at("P9008") + 720; s += 2) {
    const std::vector<uint8_t> rgba = FrameAt(r, s);
    if (rgba.empty() || !ms.count(s)) continue;
    const GlyphCount g = CountGlyphs(rgba, o.ox, o.oy, inked);
    int level[3] = {0, 0, 0};
    for (int y = o.oy; y < o.oy + 16 * lines; ++y)
      for (int x = o.ox; x < o.ox + 16 * std::min(cells, 32); ++x)
        for (int k = 0; k < 3; ++k)
          level[k] = std::max<int>(level[k], rgba[(static_cast<size_t>(y) * kW + x) * 4 + k]);
    if (typed < 0) {
      if (g.most < cells) continue;  // still typing
      typed = s, typed_ms = static_cast<double>(ms.at(s)), typed_level = level[0];
      // Typed out on this frame or the one before: the fade has taken at most two steps.
      EXPECT_GE(typed_level, 255 - kTextFadeRate * 3 / 50) << "frame " << s;
      continue;
    }
    const double expected = typed_level - kTextFadeRate * (static_cast<double>(ms.at(s)) - typed_ms) / 1000;
    if (expected < 40) break;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(level[k], expected, 2.0)
          << "frame " << s << ", channel " << "RGB"[k] << " (typed out at frame " << typed << ")";
    ++checked;
  }
  ASSERT_GE(typed, 0) << "the last message is typed out";
  EXPECT_GT(checked, 100);
}

// Each sound lives as its rule says: how often it starts, whether it loops, and what stops it.
TEST_F(StoryPictures, EachSoundStartsLoopsAndStopsByItsRules) {
  const StoryRun& r = *timeline;
  const std::map<std::string, double> lengths = SoundLengthsMs(MessageNumbers());
  struct Life {
    std::string name, id;
    long frame = 0, ms = 0, stop = -1;  // stop: the frame of the buffer's stop, -1 none
    bool loops = false;
  };
  std::vector<Life> plays;
  for (size_t i = 0, p = 0; i < r.events.size(); ++i) {
    const CaptureEvent& e = r.events[i];
    if (e.name == "sound-play") {
      Life l;
      l.name = r.plays[p++], l.id = e.fields.count("id") ? e.fields.at("id") : "";
      l.frame = e.frame, l.ms = e.ms, l.loops = e.fields.count("loop") && e.fields.at("loop") == "1";
      plays.push_back(l);
    } else if (e.name == "sound-stop" && e.fields.count("id")) {
      for (Life& l : plays)
        if (l.id == e.fields.at("id") && l.stop < 0) l.stop = e.frame;
    }
  }
  auto only = [&](const std::string& name) -> const Life* {
    const Life* found = nullptr;
    int count = 0;
    for (const Life& l : plays)
      if (l.name == name) found = &l, ++count;
    EXPECT_EQ(count, 1) << name << " starts once";
    return found;
  };
  for (const SoundLife& s : SoundLives()) {
    const Life* l = only(s.sound);
    if (l == nullptr) continue;
    EXPECT_EQ(l->loops, s.loops) << s.sound << " at frame " << l->frame << ": the loop flag";
    if (s.starts_with[0] != '\0') {
      const Life* with = only(s.starts_with);
      if (with) {
        EXPECT_EQ(l->frame, with->frame) << s.sound << " starts with " << s.starts_with;
      }
    }
    if (s.stopped_by[0] != '\0') {
      const Life* by = only(s.stopped_by);
      if (by) {
        EXPECT_EQ(l->stop, by->frame) << s.sound << " is stopped as " << s.stopped_by << " starts";
      }
    }
  }
  // The title music: stopped by the press that ends the title, the first once its background
  // has stretched out (1 s), the title having started with the music.
  if (const Life* title = only("GGM0X")) {
    const CaptureEvent stop = StopEvent(r, FirstPlayEvent(r, "GGM0X"));
    EXPECT_TRUE(IsPressFrame(stop.frame)) << "the title music stops at frame " << stop.frame;
    EXPECT_GE(stop.ms - title->ms, 1000) << "the title music stops at frame " << stop.frame;
    EXPECT_LT(stop.ms - title->ms, 1000 + (kPressPeriod + 2) * 20) << "frame " << stop.frame;
  }
  // The voices, the special ones and the effect: a buffer still playing when the next message
  // loads is stopped on that frame; one that has ended is not stopped at all; none loops but
  // the hum. The effect is stopped by nothing.
  for (size_t i = 0; i < plays.size(); ++i) {
    const Life& l = plays[i];
    if (l.name[0] != 'P' || l.name == "P46088") continue;
    ASSERT_TRUE(lengths.count(l.name)) << l.name;
    EXPECT_FALSE(l.loops) << l.name << " at frame " << l.frame;
    // The next load: the next voice's, or chapter 8's first, which has none and comes with
    // its music.
    const Life* next = nullptr;
    for (size_t j = i + 1; j < plays.size() && next == nullptr; ++j)
      if (plays[j].name[0] == 'P' || plays[j].name == "BGM02") next = &plays[j];
    const double end = static_cast<double>(l.ms) + lengths.at(l.name);
    const std::string what = l.name + " (" + std::to_string(static_cast<long>(lengths.at(l.name))) +
                             " ms) from frame " + std::to_string(l.frame);
    if (next != nullptr && static_cast<double>(next->ms) < end - 50) {
      EXPECT_EQ(l.stop, next->frame) << what << ": stopped as " << next->name << " loads";
    } else if (next == nullptr || static_cast<double>(next->ms) > end + 50) {
      EXPECT_EQ(l.stop, -1) << what << ": ends by itself, before "
                            << (next ? next->name : std::string("the end"));
    }
  }
  if (const Life* effect = only("g_00")) {
    EXPECT_EQ(effect->stop, -1) << "g_00 plays out";
  }
  for (int n : MessageNumbers()) only("P" + std::to_string(n));
}

// What follows each textless sequence: no text while it lasts; then the message that comes by
// itself after the automatic delay, typed again at the usual origin; and the one after it on a
// press, not by the timer.
TEST_F(StoryPictures, AMessageTypedOnAPressFollowsEachTextlessSequence) {
  const StoryRun& r = *pictures;
  const std::map<std::string, long> at = TriggerFrames(r);
  const std::map<long, long> ms = CapturedMs(r);
  for (const AfterTextless& a : AfterTextlessSequences()) {
    for (const char* s : {a.first_sound, a.last_sound, a.next, a.then})
      ASSERT_TRUE(at.count(s)) << s << " never played";
    const long first = at.at(a.first_sound), last = at.at(a.last_sound), next = at.at(a.next),
               then = at.at(a.then);
    int frames = 0;
    for (long f = first + 1; f < next; f += 16) {
      const std::vector<uint8_t> rgba = FrameAt(r, f);
      ASSERT_FALSE(rgba.empty()) << "frame " << f;
      EXPECT_EQ(LitTextCells(rgba), 0) << "frame " << f << " between " << a.first_sound
                                       << " and " << a.next << " shows text";
      ++frames;
    }
    EXPECT_GE(frames, 4);
    const CaptureEvent last_play = FirstPlayEvent(r, a.last_sound), next_play = FirstPlayEvent(r, a.next);
    const long delay = next_play.ms - last_play.ms;
    EXPECT_GE(delay, a.delay_ms) << a.next << " comes " << delay << " ms after " << a.last_sound;
    EXPECT_LE(delay, a.delay_ms + 8 * 20) << a.next << " comes " << delay << " ms after " << a.last_sound;
    EXPECT_LT(last, next);
    EXPECT_TRUE(IsPressFrame(then)) << a.then << " loads at frame " << then << ", not on a press";
    EXPECT_GE(then, PressAtOrAfter(next + 1)) << a.then;
    // Typed again: some frame before the press shows its glyphs at the usual origin.
    const std::map<int, std::string> texts = ScriptTexts();
    const int number = std::atoi(a.next + 1);
    ASSERT_TRUE(texts.count(number));
    int most = 0;
    for (long f : TypingFrames(number, next, then)) {
      const std::vector<uint8_t> rgba = FrameAt(r, f);
      if (!rgba.empty()) most = std::max(most, CountGlyphs(rgba, 32, 388, InkedCells(texts.at(number))).least);
    }
    EXPECT_GE(most, 4) << a.next << ": glyphs typed before the press";
  }
}

}  // namespace
