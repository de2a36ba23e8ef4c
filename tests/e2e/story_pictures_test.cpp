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

}  // namespace
