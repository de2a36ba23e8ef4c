// The script player on the real host (headless), with small scripts made here: loading a
// message (voice, text, lines, glyphs, next number), overlong texts, the typewriter's pace on
// the headless clock, the three advance modes, the fade's reload keeping its voice, the menu.
// kova-test: timeout=300
#include "game/script.h"

#include <gtest/gtest.h>
#include <host/win32.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/faults.h"
#include "e2e/programs.h"
#include "engine/platform/sound.h"
#include "engine/platform/surface2d.h"
#include "engine/platform/surface_text.h"
#include "engine/sound_support.h"
#include "engine/surface_support.h"
#include "game/app_state.h"
#include "game/bindings.h"
#include "game/timing.h"
#include "input/input.h"
#include "support/test_support.h"
#include "tools/packwriter/pack_writer.h"

namespace {

const std::string kA = "\x82\xa0";  // one double-byte character

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

int g_handler_calls = 0;
void CountingHandler(ScriptPlayer*) {
  ++g_handler_calls;
}

class Script : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RunDemoTool(TestPrefix(), "--force"), 0);
    HWND window = MakeTestWindow("script-test");
    HostInputFocus(window);
    ASSERT_TRUE(StartDisplay2D("x8r8g8b8"));
    target = CreateSystemSurface(640, 480);
    ASSERT_NE(target, nullptr);
    ScriptTarget = target;
    InitSound(window, 1);
    BuildPath(DataFolder, "C:\\Program Files\\VORTELIS SOFT\\KOVA_voduzovozezi\\Data\\");
    BuildPath(ParentFolder, "C:\\Program Files\\VORTELIS SOFT\\KOVA\\KOI\\");
    SetScreenScale(640, 480);
    AddBinding(&GameBindings, 1, 0);
    AddBinding(&GameBindings, 0, VK_SPACE);
    for (int code : {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT}) AddBinding(&GameBindings, 0, code);
  }
  static void TearDownTestSuite() {
    FreeBindings(&GameBindings);
    ShutdownSound();
    ScriptTarget = nullptr;
    if (target != nullptr) target->Release();
    StopDisplay2D();
  }
  void SetUp() override {
    std::memset(&player, 0, sizeof player);
    ScriptChapterHook = CountingHandler;
    ScriptSpecialVoiceHook = nullptr;
    g_handler_calls = 0;
    FrameDelta = 1.0f / 60;
  }
  void TearDown() override { CloseScript(&player); }

  // Opens a script written as a plain file in the prefix.
  void Open(const std::string& text, uint8_t mode = 0) {
    WriteTestFile(TestPath("drives/c/scripts/story.txt"), text);
    OpenScript(&player, "C:\\scripts", "story.txt", "NULL", 1, mode, "C:\\nowhere");
  }
  // One frame's input: Space down or up, then the bindings' poll.
  void Press(bool down) {
    HostInputKey(VK_SPACE, 0, down);
    UpdateBindings(&GameBindings);
  }

  // Frames of UpdateMessage, each a frame's time apart on the headless clock.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      Press(false);
      UpdateMessage(&player);
      Sleep(16);
    }
  }
  // Pixels of the target brighter than dark grey, within and outside a rectangle; and their
  // extent.
  struct Lit {
    int inside = 0, outside = 0, max_x = -1, red = 0;
  };
  Lit LitPixels(int x0, int y0, int x1, int y1) {
    Lit l;
    std::vector<uint32_t> pixels = SurfaceValues(target);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        uint32_t p = pixels[static_cast<size_t>(y) * 640 + x] & 0xFFFFFF;
        if (((p >> 16) & 0xFF) <= 0x40 && ((p >> 8) & 0xFF) <= 0x40 && (p & 0xFF) <= 0x40)
          continue;
        bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
        ++(in ? l.inside : l.outside);
        if (in && x > l.max_x) l.max_x = x;
        if (in && (p >> 16) > 0xC0 && (p & 0xFF) < 0x40) ++l.red;
      }
    return l;
  }

  ScriptPlayer player;
  static IDirectDrawSurface7* target;
};

IDirectDrawSurface7* Script::target = nullptr;

TEST_F(Script, LoadsAMessageWithItsVoiceTextLinesGlyphsAndNext) {
  Open("#1000#P1000#C07#F0123\r\n" + Repeat(kA, 40) + "\r\n#1001#P1001\r\n" + kA +
       "\r\n\r\n#end\r\n");
  ASSERT_NE(player.text, nullptr);
  MessageState* m = &player.message;
  ASSERT_TRUE(LoadMessage(1000, m, &player));
  EXPECT_EQ(m->voice_number, 1000);
  EXPECT_NE(m->voice, nullptr) << "P1000.wav from the parent's voice pack";
  EXPECT_STREQ(m->voice_name, "P1000.wav");
  EXPECT_EQ(m->command_values[0], 7);
  EXPECT_EQ(m->command_values[1], 123);
  EXPECT_EQ(m->length, 80);
  EXPECT_EQ(m->line_length[0], 64);
  EXPECT_EQ(m->line_length[1], 16);
  EXPECT_NE(m->glyphs[0].surface, nullptr);
  EXPECT_NE(m->glyphs[1].surface, nullptr) << "the shadow";
  EXPECT_EQ(m->glyphs[1].colour, 0x0A0A0Au);
  EXPECT_EQ(m->next, 1001);
  EXPECT_EQ(player.next, 1001);
  // The chapter's last message loads but reports the chapter's end: no label one above it.
  EXPECT_FALSE(LoadMessage(1001, m, &player));
  EXPECT_EQ(m->length, 2);
  EXPECT_EQ(player.next, -1);
  // A number without a label loads nothing and leaves next alone.
  player.next = 55;
  EXPECT_FALSE(LoadMessage(1234, m, &player));
  EXPECT_EQ(player.next, 55);
  // Closing lets go of the script's text, the voice and the glyphs.
  ASSERT_TRUE(LoadMessage(1000, m, &player));
  CloseScript(&player);
  EXPECT_EQ(player.text, nullptr);
  EXPECT_EQ(m->voice, nullptr);
  EXPECT_EQ(m->glyphs[0].surface, nullptr);
  EXPECT_EQ(m->length, 0);
  EXPECT_EQ(player.next, -1);
  EXPECT_EQ(player.scale_x, 0.0f);
}

TEST_F(Script, OverlongTextsAreCutAtCharacterBoundaries) {
  // 301 bytes: a half-width byte first, so that byte 256 is the first half of a character.
  Open("#1000\r\na" + Repeat(kA, 150) + "\r\n#end");
  MessageState* m = &player.message;
  EXPECT_TRUE(LoadMessage(1000, m, &player));
  EXPECT_EQ(m->length, 255) << "never between a lead byte and its trail byte";
  EXPECT_EQ(m->next, 0) << "#end right after the text";
  for (int i = 0; i < 8; ++i) EXPECT_LE(m->line_length[i], 71);
}

TEST_F(Script, AMissingOrEmptyScriptMakesEveryLoadFail) {
  WriteTestFile(TestPath("drives/c/scripts/empty.txt"), "");
  for (const char* name : {"nothing.txt", "empty.txt"}) {
    SCOPED_TRACE(name);
    OpenScript(&player, "C:\\scripts", name, "NULL", 1, 0, "C:\\nowhere");
    EXPECT_EQ(player.text, nullptr);
    EXPECT_FALSE(LoadMessage(1000, &player.message, &player));
    CloseScript(&player);
  }
}

TEST_F(Script, TypewriterRevealsAboutAHundredBytesASecondAndAPressShowsTheRest) {
  Open("#1000\r\n" + Repeat(kA, 128) + "\r\n#1001\r\n" + kA + "\r\n#end");
  MessageState* m = &player.message;
  ASSERT_TRUE(LoadMessage(1000, m, &player));
  for (int frame = 0; frame < 60; ++frame) {
    Press(false);
    UpdateMessage(&player);
    Sleep(16);  // the frame's time on the headless clock
  }
  EXPECT_GT(m->revealed, 80.0f);
  EXPECT_LT(m->revealed, 140.0f);
  Press(true);
  UpdateMessage(&player);
  EXPECT_EQ(m->revealed, 256.0f) << "the first press shows the rest";
  // The glyphs were drawn into the text area at (32, 388), rows of 16 pixels, 8 per byte (a
  // glyph background the bitmap reader refuses leaves every glyph without a surface: no pixel).
  FillSurfaceRect(target, 0, 0, 640, 480, 0);
  Press(false);
  UpdateMessage(&player);
  std::vector<uint32_t> pixels = SurfaceValues(target);
  int lit_inside = 0, lit_outside = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      bool lit = (pixels[static_cast<size_t>(y) * 640 + x] & 0xFFFFFF) > 0x404040;
      bool inside = x >= 32 && y >= 388 && y < 388 + 4 * 16 + 2;
      (lit && inside ? lit_inside : lit_outside) += lit ? 1 : 0;
    }
  EXPECT_GT(lit_inside, 500);
  EXPECT_EQ(lit_outside, 0);
  EXPECT_EQ(g_handler_calls, 0);
  Press(true);
  EXPECT_FALSE(UpdateMessage(&player));
  EXPECT_EQ(g_handler_calls, 1) << "the next press runs the handler and loads the next message";
  EXPECT_EQ(m->length, 2);
}

TEST_F(Script, AutomaticAdvanceMovesOnAfterItsDelayWithoutInput) {
  Open("#1000\r\n" + kA + "\r\n#1001\r\n" + kA + "\r\n\r\n#end");
  MessageState* m = &player.message;
  ASSERT_TRUE(LoadMessage(1000, m, &player));
  SetAdvanceMode(m, 1, 2000);
  m->revealed = static_cast<float>(m->length);
  Press(false);
  UpdateMessage(&player);  // arms the timer
  Sleep(1900);
  UpdateMessage(&player);
  EXPECT_EQ(g_handler_calls, 0);
  Sleep(200);
  UpdateMessage(&player);
  EXPECT_EQ(g_handler_calls, 1);
  EXPECT_EQ(player.next, -1);
  // No special voice for a number without a label: the chapter is over.
  m->revealed = static_cast<float>(m->length);
  Sleep(2100);
  UpdateMessage(&player);
  Sleep(2100);
  EXPECT_TRUE(UpdateMessage(&player));
}

TEST_F(Script, FadeReloadsTheLastMessageInGreyAndKeepsItsVoicePlaying) {
  Open("#9008#P1000\r\n" + kA + kA + "\r\n\r\n#end");
  MessageState* m = &player.message;
  LoadMessage(9008, m, &player);
  ASSERT_NE(m->voice, nullptr);
  IDirectSoundBuffer* voice = m->voice;
  SetAdvanceMode(m, 2, 1000);
  m->revealed = static_cast<float>(m->length);
  ScriptFadeLevel = 255;
  for (int frame = 0; frame < 30; ++frame) EXPECT_FALSE(UpdateMessage(&player));
  EXPECT_EQ(m->voice, voice) << "the reload keeps the voice";
  EXPECT_NEAR(ScriptFadeLevel, 255 - 30 * 32.0f / 60, 0.5f);
  EXPECT_EQ(m->text_colour & 0xFF, static_cast<COLORREF>(ScriptFadeLevel));
  EXPECT_EQ(m->length, 4);
  bool over = false;
  for (int frame = 0; frame < 60 * 8 && ScriptFadeLevel > 0; ++frame) over = UpdateMessage(&player);
  EXPECT_EQ(ScriptFadeLevel, 0.0f);
  EXPECT_EQ(g_handler_calls, 1) << "at level 0 the handler runs";
  EXPECT_TRUE(over) << "and with no next message the chapter is over on that frame";
}

TEST_F(Script, FadeFromAnotherMessageStartsTheLastMessagesOwnVoice) {
  // The fade reloads 9008 every frame: a voice playing under another name gives way to its own.
  Open("#1000#P1000\r\n" + kA + "\r\n\r\n#9008#P9008\r\n" + kA + kA + "\r\n\r\n#end");
  MessageState* m = &player.message;
  LoadMessage(1000, m, &player);
  ASSERT_NE(m->voice, nullptr);
  SetAdvanceMode(m, 2, 1000);
  m->revealed = static_cast<float>(m->length);
  ScriptFadeLevel = 255;
  EXPECT_FALSE(UpdateMessage(&player));
  EXPECT_STREQ(m->voice_name, "P9008.wav");
  ASSERT_NE(m->voice, nullptr);
  DWORD status = 0;
  m->voice->GetStatus(&status);
  EXPECT_NE(status & DSBSTATUS_PLAYING, 0u);
  EXPECT_EQ(m->length, 4);
}

TEST_F(Script, MenuCursorSkipsEmptyEntriesAndStaysWhenAllAreEmpty) {
  Open("#2000\r\n" + kA + "\r\n#2001\r\n" + kA + "\r\n#2002\r\n" + kA + "\r\n#end", 0);
  SetScriptMode(&player, 1);
  player.next = 2000;
  LoadMenuEntries(&player.message, &player);
  EXPECT_EQ(player.menu_count, 3);
  struct Case {
    int key, from, to;
  };
  for (Case c :
       {Case{VK_RIGHT, 1, 1}, Case{VK_DOWN, 2, 0}, Case{VK_UP, 0, 2}, Case{VK_LEFT, 1, 1}}) {
    player.menu_cursor = c.from;
    HostInputKey(c.key, 0, true);
    UpdateBindings(&GameBindings);
    UpdateMenu(&player);
    HostInputKey(c.key, 0, false);
    UpdateBindings(&GameBindings);
    EXPECT_EQ(player.menu_cursor, c.to) << c.key << " from " << c.from;
  }
  TruncateMenu(&player, 0);  // every entry empty: a move tries 8 places and stays
  player.menu_cursor = 3;
  HostInputKey(VK_DOWN, 0, true);
  UpdateBindings(&GameBindings);
  UpdateMenu(&player);
  HostInputKey(VK_DOWN, 0, false);
  EXPECT_EQ(player.menu_cursor, 3);
}

TEST_F(Script, SecondVoiceOnALabelAndOverlongVoiceNames) {
  // A label's later "#P" is skipped only when the message's number equals the voice number
  // kept so far: "#1000#P1000#P2000" keeps P1000; "#1000#P2000#P3000" plays P3000 in its place.
  Open("#1000#P1000#P2000\r\n" + kA + "\r\n#1001#P2000#P3000\r\n" + kA + "\r\n#1002#P" +
       std::string(70, '1') + "\r\n" + kA + "\r\n\r\n#end");
  MessageState* m = &player.message;
  ASSERT_TRUE(LoadMessage(1000, m, &player));
  EXPECT_STREQ(m->voice_name, "P1000.wav");
  EXPECT_EQ(m->voice_number, 1000);
  ASSERT_TRUE(LoadMessage(1001, m, &player));
  EXPECT_STREQ(m->voice_name, "P3000.wav");
  EXPECT_EQ(m->voice_number, 3000);
  // A name too long for the voice field loads no voice; the text is still shown.
  EXPECT_FALSE(LoadMessage(1002, m, &player));
  EXPECT_EQ(m->voice, nullptr);
  EXPECT_EQ(m->voice_name[0], '\0');
  EXPECT_EQ(m->length, 2);
}

TEST_F(Script, VoicesFromAPlainFolder) {
  WriteTestFile(TestPath("drives/c/voices/V1.wav"), MakeWave(WaveSpec{}));
  MessageState* m = &player.message;
  SetVoiceArchive(m, "C:\\voices");
  LoadVoice(m, "V1.wav");
  ASSERT_NE(m->voice, nullptr) << "a folder without .pp: folder + \\ + name";
  PlayVoice(m, 0);
  DWORD status = 0;
  m->voice->GetStatus(&status);
  EXPECT_NE(status & DSBSTATUS_PLAYING, 0u);
  LoadVoice(m, "missing.wav");
  EXPECT_EQ(m->voice, nullptr);
  PlayVoice(m, 0);  // nothing to play
}

TEST_F(Script, PackVoicesAreStaticBuffersOfTheirSamplesAndOnlyPcmLoads) {
  WaveSpec good;
  good.channels = 2;
  good.rate = 11025;
  good.data = Ramp(4000);
  WaveSpec not_pcm = good;
  not_pcm.tag = 3;
  WaveSpec no_data = good;
  no_data.with_data = false;
  std::string error;
  ASSERT_TRUE(WriteInlinePack(TestPath("drives/c/voices/v.pp"),
                              {{"good.wav", MakeWave(good)},
                               {"float.wav", MakeWave(not_pcm)},
                               {"nodata.wav", MakeWave(no_data)}},
                              &error))
      << error;
  MessageState* m = &player.message;
  SetVoiceArchive(m, "C:\\voices\\v.pp");
  LoadVoice(m, "good.wav");
  ASSERT_NE(m->voice, nullptr);
  WAVEFORMATEX format = {};
  ASSERT_EQ(m->voice->GetFormat(&format, sizeof format, nullptr), DS_OK);
  EXPECT_EQ(format.wFormatTag, 1);
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.nSamplesPerSec, 11025u);
  DSBCAPS caps = {};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(m->voice->GetCaps(&caps), DS_OK);
  const DWORD wanted = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
  EXPECT_EQ(caps.dwFlags & wanted, wanted);
  EXPECT_EQ(caps.dwBufferBytes, 4000u);
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  ASSERT_EQ(m->voice->Lock(0, 4000, &p1, &n1, &p2, &n2, 0), DS_OK);
  std::string held(static_cast<const char*>(p1), n1);
  if (p2 != nullptr) held.append(static_cast<const char*>(p2), n2);
  m->voice->Unlock(p1, n1, p2, n2);
  EXPECT_TRUE(held == good.data) << "the buffer holds the image's samples";
  // Not PCM, no data chunk, not in the pack: the message has no voice, and playing does nothing.
  for (const char* name : {"float.wav", "nodata.wav", "absent.wav"}) {
    LoadVoice(m, name);
    EXPECT_EQ(m->voice, nullptr) << name;
    PlayVoice(m, 0);
  }
  // A buffer that cannot be made or filled is no voice either (a made one is released).
  for (const char* call :
       {"CreateSoundBuffer", "IDirectSoundBuffer::Lock", "IDirectSoundBuffer::Unlock"}) {
    HostFailNextCalls(call, 1, DSERR_GENERIC);
    LoadVoice(m, "good.wav");
    HostClearFaults();
    EXPECT_EQ(m->voice, nullptr) << call;
  }
}

TEST_F(Script, ControlBytesSingleByteTextAndTheFallbackNext) {
  // Any byte 1..19 ends a label line or a text; the text starts after the last of them. The
  // line after the text does not start with "#": the next number is the label one above.
  Open(std::string("#1000\x05\x01\x03") + "abcdefg" + "\x07\r\n\r\n#1001\r\n" + kA +
       "\r\n\r\n#end");
  MessageState* m = &player.message;
  player.next = 1000;
  ASSERT_TRUE(LoadMessage(1000, m, &player));
  EXPECT_STREQ(m->text, "abcdefg");
  EXPECT_EQ(m->length, 7);
  EXPECT_EQ(m->next, 1001);
  EXPECT_EQ(player.next, 1001);
  EXPECT_STREQ(m->glyphs[0].text, "ab");
  EXPECT_STREQ(m->glyphs[6].text, "g");
  EXPECT_EQ(m->glyphs[7].colour, 0x0A0A0Au);
  // The timer arms on one frame and fires on the next: 200 x FrameDelta bytes, and one more
  // where the byte reached is not a lead byte.
  Frames(2);
  EXPECT_NEAR(m->revealed, 200 * FrameDelta + 1, 1e-3f);
  Frames(4);
  EXPECT_EQ(m->revealed, 7.0f) << "capped at the length";
}

TEST_F(Script, TypewriterDelayScaleAndColour) {
  Open("#1000\r\n" + Repeat(kA, 128) + "\r\n#end");
  MessageState* m = &player.message;
  SetTextColour(m, 0x0000FF);  // red
  ASSERT_TRUE(LoadMessage(1000, m, &player));
  EXPECT_EQ(m->glyphs[0].colour, 0x0000FFu);
  EXPECT_EQ(m->glyphs[1].colour, 0x0A0A0Au) << "the shadow keeps its colour";
  SetGlyphColour(&m->glyphs[2], 0x00FF00);
  EXPECT_EQ(m->glyphs[2].colour, 0x00FF00u);
  // A typewriter timer of 200 ms fires about five times a second, not every other frame.
  SetTypewriterDelay(m, 200);
  Frames(60);
  EXPECT_GT(m->revealed, 10.0f);
  EXPECT_LT(m->revealed, 30.0f);
  // The glyphs are drawn 8 x scale pixels a byte, 16 x scale high, from the origin: twice the
  // scale, twice the width.
  int widths[2] = {};
  for (int i = 0; i < 2; ++i) {
    const float scale = i == 0 ? 1.0f : 2.0f;
    SCOPED_TRACE(scale);
    SetTextScale(&player, scale, scale);
    m->revealed = 8;  // four characters
    FillSurfaceRect(target, 0, 0, 640, 480, 0);
    Frames(1);
    Lit l = LitPixels(32, 388, 640, 388 + static_cast<int>(18 * scale));
    EXPECT_GT(l.inside, 100);
    EXPECT_EQ(l.outside, 0);
    EXPECT_GT(l.max_x, 32 + 3 * 16 * scale) << "four glyphs wide";
    EXPECT_LE(l.max_x, 32 + 4 * 16 * scale + 1);
    EXPECT_GT(l.red, 20) << "in the text colour";
    widths[i] = l.max_x - 32;
  }
  EXPECT_NEAR(widths[1], 2 * widths[0], 4);
  SetTextScale(&player, 1, 1);
}

TEST_F(Script, LineModeDrawsTheFirstTwoLinesAtTheOrigin) {
  Open("#1000\r\n" + Repeat(kA, 80) + "\r\n#end");  // three lines: 64, 64, 32 bytes
  MessageState* m = &player.message;
  ASSERT_TRUE(LoadMessage(1000, m, &player));
  SetDisplayMode(m, 0);
  SetTextColour(m, 0x0000FF);
  SetTextOrigin(&player, 100, 200);
  EXPECT_EQ(player.origin_x, 100);
  EXPECT_EQ(player.origin_y, 200);
  FillSurfaceRect(target, 0, 0, 640, 480, 0);
  Frames(1);
  EXPECT_EQ(m->revealed, 0.0f) << "lines are shown whole, the typewriter does not run";
  Lit first = LitPixels(100, 200, 640, 218), second = LitPixels(100, 220, 640, 238);
  Lit all = LitPixels(100, 200, 640, 240);
  EXPECT_GT(first.inside, 200);
  EXPECT_GT(second.inside, 100);
  EXPECT_EQ(all.outside, 0) << "the third line is not drawn, nothing beside the lines";
  EXPECT_GT(first.red, 50) << "in the text colour";
  SetDisplayMode(m, 99);
  FillSurfaceRect(target, 0, 0, 640, 480, 0);
  Frames(1);
  EXPECT_EQ(LitPixels(0, 0, 640, 480).inside, 0) << "display mode 99 draws nothing";
}

TEST_F(Script, MenuModeDrawsItsEntriesAndSpaceChooses) {
  // Opened in menu mode: the entries come from the messages from next on.
  Open("#2000\r\n" + kA + "\r\n#2001\r\n" + kA + kA + "\r\n#2002\r\n" + kA +
           "\r\n#2003\r\n" + kA + "\r\n#2004\r\n" + kA + "\r\n#end",
       1);
  EXPECT_EQ(player.menu_count, 0) << "nothing pending at open: no entry";
  StartChapter(&player, 2000);
  EXPECT_EQ(player.menu_count, 5);
  EXPECT_EQ(player.menu_numbers[4], 2004);
  EXPECT_EQ(player.message.line_length[1], 4);
  EXPECT_FALSE(LoadMessage(2000, &player.message, &player)) << "no message in menu mode";
  // Right from entry 1 goes to 5, which is empty: back by 4 to 1. Left from 4 goes to 0; Left
  // from 1 would fall below 0, so it goes to 5 instead: empty, and back to 1.
  struct Case {
    int key, from, to;
  };
  for (Case c : {Case{VK_RIGHT, 1, 1}, Case{VK_LEFT, 4, 0}, Case{VK_LEFT, 1, 1},
                 Case{VK_RIGHT, 0, 4}, Case{VK_DOWN, 4, 0}, Case{VK_UP, 0, 4}}) {
    player.menu_cursor = c.from;
    HostInputKey(c.key, 0, true);
    UpdateBindings(&GameBindings);
    EXPECT_FALSE(UpdateMenu(&player));
    HostInputKey(c.key, 0, false);
    UpdateBindings(&GameBindings);
    EXPECT_EQ(player.menu_cursor, c.to) << c.key << " from " << c.from;
  }
  // The selected entry red on white at (32 + 240 x column, 388 + 20 x row); the others white.
  player.menu_cursor = 1;
  FillSurfaceRect(target, 0, 0, 640, 480, 0);
  UpdateMenu(&player);
  Lit selected = LitPixels(32, 408, 272, 428), first = LitPixels(32, 388, 272, 406);
  Lit fifth = LitPixels(272, 388, 640, 406);
  EXPECT_GT(selected.red, 20);
  EXPECT_GT(selected.inside, 200) << "an opaque white background";
  EXPECT_GT(first.inside, 20);
  EXPECT_EQ(first.red, 0);
  EXPECT_GT(fifth.inside, 20) << "entry 4 heads the second column";
  // Space ends the menu: the handler runs with the cursor, next is cleared; the step reports it
  // on the frame after.
  ScriptChapterHook = [](ScriptPlayer* p) { g_handler_calls = 100 + p->menu_cursor; };
  Press(true);
  int steps = 1;
  while (!StepScript(&player) && steps < 4) ++steps;
  EXPECT_LE(steps, 3) << "true on the frame after the menu's end";
  EXPECT_EQ(g_handler_calls, 101);
  EXPECT_EQ(player.next, -1);
  Press(false);
  TruncateMenu(&player, 2);
  EXPECT_EQ(player.menu_count, 2);
  EXPECT_EQ(player.menu_numbers[2], 0);
  EXPECT_EQ(player.message.lines[2][0], '\0');
}

}  // namespace
