// The story's frames at 1024 x 768 x 32 on the headless host, on one core, through the game's own
// UpdateGame and StepStory: a frame with a full 128-character message revealed (goal under 4 ms),
// a frame of the fading last message, which reloads and re-renders its glyphs every frame (goal
// under 8 ms), one message load (256 glyph renders), and the same frame with the message not
// drawn: what the three full-screen picture sprites (black back, story picture, overlay) cost
// alone. The script's step alone on the back buffer, without the rest of the frame, gives the
// game's own share of the two frames: 256 glyph blits, or the fade's reload and its blits.
#include <benchmark/benchmark.h>
#include <host/win32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_timing.h"
#include "core/settings.h"
#include "raster/raster.h"
#include "engine/platform/sound.h"
#include "engine/platform/surface2d.h"
#include "engine/render/device.h"
#include "game/app_state.h"
#include "game/flow.h"
#include "game/setup.h"
#include "game/timing.h"

namespace {

// The benchmark's messages are "\x82\xa0" 128 times over: 256 bytes, which no message of the
// story's own script starts with, so a message the flow replaced is told apart from ours.
constexpr int32_t kFullLength = 256;

// A prefix with the demo data set and a 1024 x 768 x 32 engine, made once.
bool StartStory() {
  static bool started = [] {
    // Beside the program, so that two builds' benchmarks running at once keep apart.
    const std::filesystem::path build = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::string prefix = (build / "bench-story-prefix").string();
    std::string demo = (build / "kova-demo").string();
    if (std::system(("'" + demo + "' --prefix '" + prefix + "' --force >/dev/null").c_str()) != 0)
      return false;
    setenv("KOVA_PREFIX", prefix.c_str(), 1);
    setenv("KOVA_HEADLESS", "1", 1);
    // Another benchmark of this program may have read the settings first, with no prefix: the
    // demo data and the script would then be looked for elsewhere and every load would fail.
    ReloadHostSettings();
    PinToThisCore();
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "story-bench";
    RegisterClassExA(&wc);
    HWND window = CreateWindowExA(0, "story-bench", "story-bench", WS_POPUP, 0, 0, 1024, 768,
                                  nullptr, nullptr, nullptr, nullptr);
    Display.width = 1024, Display.height = 768, Display.depth = 32, Display.title_call = 2;
    ContextSettings s = {
        0, 0, static_cast<int32_t>(HandleValue(window)), -1, -1, -1, 32, 0, 1, 1024, 768, -1, 1};
    if (InitEngine(&s) < 0) return false;
    RasterSetThreads(1);  // one core's figures
    InitSurface2D();
    InitSound(window, 1);
    BuildPath(DataFolder, "C:\\Program Files\\VORTELIS SOFT\\KOVA_voduzovozezi\\Data\\");
    BuildPath(ParentFolder, "C:\\Program Files\\VORTELIS SOFT\\KOVA\\KOI\\");
    InitGame();
    // A script of two full messages of 128 double-byte characters, beside the story's own.
    std::string full;
    for (int i = 0; i < 128; ++i) full += "\x82\xa0";
    std::string script = "#1000#P1000\r\n" + full + "\r\n#9008\r\n" + full + "\r\n\r\n#end\r\n";
    std::filesystem::create_directories(prefix + "/drives/c/bench");
    FILE* f = std::fopen((prefix + "/drives/c/bench/bench.txt").c_str(), "wb");
    if (f == nullptr) return false;
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);
    CloseScript(&GameScript);
    char voices[260];
    BuildPath(voices, DataFolder, "n.pp");
    OpenScript(&GameScript, "C:\\bench", "bench.txt", "NULL", 1, 0, voices);
    GameState = GameStory;
    FrameDelta = 1.0f / 60;
    return true;
  }();
  return started;
}

void Frame() {
  ClearScreen(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  if (BeginScene() >= 0) UpdateGame();
  EndScene();
  StepStory();
  PresentScreen(0);
}

// The benchmark's message on screen, whole: key advance (nothing moves on without a press) or
// the fade of the last message, whose level is held where it fades without ending.
void LoadFullMessage(bool fading) {
  MessageState* m = &GameScript.message;
  LoadMessage(fading ? 9008 : 1000, m, &GameScript);
  SetAdvanceMode(m, fading ? 2 : 0, 1000);
  SetDisplayMode(m, 1);
  m->revealed = static_cast<float>(m->length);
  ScriptFadeLevel = 200;
}

// False (and the benchmark skipped with an error) unless the message on screen is still the
// benchmark's full one.
bool StillFullMessage(benchmark::State& state) {
  const MessageState& m = GameScript.message;
  bool ours = m.length == kFullLength && std::memcmp(m.text, "\x82\xa0", 2) == 0 &&
              m.revealed >= static_cast<float>(m.length) && GameState == GameStory &&
              m.glyphs[0].surface != nullptr && m.glyphs[kFullLength - 1].surface != nullptr;
  state.counters["glyph_bytes"] = m.length;
  if (!ours) state.SkipWithError("the flow replaced the benchmark's message");
  return ours;
}

void BM_StoryFrameWithMessage(benchmark::State& state) {
  if (!StartStory()) return state.SkipWithError("no engine");
  LoadFullMessage(false);
  for (auto _ : state) Frame();
  StillFullMessage(state);
}
BENCHMARK(BM_StoryFrameWithMessage)->Unit(benchmark::kMillisecond);

void BM_StoryFrameFadingLastMessage(benchmark::State& state) {
  if (!StartStory()) return state.SkipWithError("no engine");
  LoadFullMessage(true);
  for (auto _ : state) {
    ScriptFadeLevel = 200;  // keep it fading
    Frame();
  }
  StillFullMessage(state);
}
BENCHMARK(BM_StoryFrameFadingLastMessage)->Unit(benchmark::kMillisecond);

// The same frame with the message loaded but not drawn: the three full-screen sprites and the
// flow around them.
void BM_StoryFrameSpritesAlone(benchmark::State& state) {
  if (!StartStory()) return state.SkipWithError("no engine");
  LoadFullMessage(false);
  SetDisplayMode(&GameScript.message, 99);
  Frame();
  // What one frame asks of the rasteriser: unlike story_frame's three coloured layers, the
  // story's overlay is drawn at alpha 0, so only its depth is written (colour skipped).
  GetRasterCounters() = RasterCounters();
  Frame();
  const RasterCounters counts = GetRasterCounters();
  state.counters["sprite_px"] = static_cast<double>(counts.sprite_spans);
  state.counters["skipped_px"] = static_cast<double>(counts.color_skipped);
  state.counters["filled_px"] = static_cast<double>(counts.sprite_fills);
  state.counters["clears_dropped"] = static_cast<double>(counts.clears_dropped);
  for (auto _ : state) Frame();
  SetDisplayMode(&GameScript.message, 1);
  StillFullMessage(state);
}
BENCHMARK(BM_StoryFrameSpritesAlone)->Unit(benchmark::kMillisecond);

// The script's step alone: what StepStory adds to a frame with the full message (256 stretched
// colour-keyed glyph blits) or to a frame of the fade (the reload of 256 glyphs, then the blits).
void ScriptStepAlone(benchmark::State& state, bool fading) {
  if (!StartStory()) return state.SkipWithError("no engine");
  LoadFullMessage(fading);
  for (auto _ : state) {
    ScriptFadeLevel = 200;
    StepStory();
  }
  StillFullMessage(state);
}
void BM_ScriptStepWithMessage(benchmark::State& state) {
  ScriptStepAlone(state, false);
}
BENCHMARK(BM_ScriptStepWithMessage)->Unit(benchmark::kMillisecond);
void BM_ScriptStepFadingLastMessage(benchmark::State& state) {
  ScriptStepAlone(state, true);
}
BENCHMARK(BM_ScriptStepFadingLastMessage)->Unit(benchmark::kMillisecond);

void BM_MessageLoad(benchmark::State& state) {
  if (!StartStory()) return state.SkipWithError("no engine");
  for (auto _ : state) LoadMessage(1000, &GameScript.message, &GameScript);
  GameScript.message.revealed = static_cast<float>(GameScript.message.length);
  if (StillFullMessage(state)) state.counters["glyph_renders"] = kFullLength;
}
BENCHMARK(BM_MessageLoad)->Unit(benchmark::kMillisecond);

}  // namespace
