// The script player over a script of any bytes placed in the prefix: a message loaded with its
// voice, lines and glyphs, the menu's entries, and a few frames of typewriter, advance and
// menu moves. A damaged script shows less or nothing, never reads outside its text or a glyph.
// Each input loads one of four message numbers (chosen by its first byte) and plays five frames
// of key presses: every glyph a load draws is a text rendering, the run's main cost.
#include <host/win32.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "e2e/programs.h"
#include "engine/platform/surface2d.h"
#include "engine/platform/surface_text.h"
#include "engine/surface_support.h"
#include "fuzz_file.h"
#include "game/app_state.h"
#include "game/bindings.h"
#include "game/script.h"
#include "game/script_text.h"
#include "game/timing.h"
#include "input/input.h"
#include "support/test_support.h"

namespace {

// A 16 x 16 black picture of 24 bits: the glyphs' background, kuro.bmp of the data folder.
std::string Black16() {
  std::string b(54 + 16 * 48, '\0');
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  b[0] = 'B', b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size())), put32(10, 54), put32(14, 40), put32(18, 16);
  put32(22, 16), put32(26, 1 | (24u << 16)), put32(34, 16 * 48);
  return b;
}

// Draws every character once in each font the player uses (the lines' 16 high, the glyphs' 48
// high): each character's first drawing renders it and keeps it in the host's font, and a run
// that keeps one ends with more allocations than frees, which makes the fuzzer check the whole
// heap for leaks after it. Drawn here, no run has one to keep.
void DrawEveryCharacter() {
  std::string text;
  for (int lead = 1; lead < 256; ++lead) {
    if (!IsDBCSLeadByte(static_cast<BYTE>(lead))) {
      text += static_cast<char>(lead);
      continue;
    }
    for (int trail = 1; trail < 256; ++trail)
      text += static_cast<char>(lead), text += static_cast<char>(trail);
  }
  IDirectDrawSurface7* scratch = CreateSystemSurface(16, 16);
  if (scratch == nullptr) return;
  for (int size : {16, 48}) {
    SetSurfaceFont(size, size, "NULL");
    DrawSurfaceText(scratch, 0, 0, 1, text.c_str(), 0xFFFFFF);
  }
  SetSurfaceFont(16, 16, nullptr);
  scratch->Release();
}

bool Start() {
  HWND window = MakeTestWindow("script-player-fuzz");
  HostInputFocus(window);
  if (!StartDisplay2D("x8r8g8b8")) return false;
  ScriptTarget = CreateSystemSurface(640, 480);
  if (ScriptTarget == nullptr) return false;
  WriteTestFile(TestPath("drives/c/data/kuro.bmp"), Black16());
  BuildPath(DataFolder, "C:\\data\\");
  SetScreenScale(640, 480);
  AddBinding(&GameBindings, 0, VK_SPACE);
  for (int code : {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT}) AddBinding(&GameBindings, 0, code);
  FrameDelta = 1.0f / 60;
  DrawEveryCharacter();
  return true;
}

// A frame in which the key of the frame before comes up and key (0: none) goes down.
void Frame(ScriptPlayer* player, int previous, int key) {
  if (previous != 0) HostInputKey(previous, 0, false);
  if (key != 0) HostInputKey(key, 0, true);
  // The game's loop takes every message a key posts to its window; left in the queue they would
  // pile up run after run, and each run that grows the queue ends with more allocations than
  // frees, which makes the fuzzer check the whole heap for leaks after it.
  for (MSG msg; PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);) {
  }
  UpdateBindings(&GameBindings);
  if (player->mode == 1) UpdateMenu(player);
  else UpdateMessage(player);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = Start();
  if (!started || size == 0 || size > (1u << 16)) return 0;
  // The first byte picks the display mode, the player's mode and the message; the rest is the
  // script.
  const uint8_t choice = data[0];
  static const std::string script = TestPath("drives/c/scripts/story.txt");
  WriteFuzzFile(script, data + 1, size - 1);
  static ScriptPlayer player;
  std::memset(&player, 0, sizeof player);
  OpenScript(&player, "C:\\scripts", "story.txt", "NULL", choice & 1, (choice >> 1) & 1,
             "C:\\nowhere");
  const int32_t numbers[] = {1000, 1004, 9008, 1234};
  const int32_t number = numbers[(choice >> 2) & 3];
  if (FindScriptLabel(player.text, player.text_length, number) >= 0)
    LoadMessage(number, &player.message, &player);
  if (player.mode == 1) LoadMenuEntries(&player.message, &player);
  // Five frames each: the menu moves each way, then takes its entry; a message types itself out
  // for two frames (the second draws part of it), is revealed whole, drawn whole, then advances
  // (space has to come up between its two presses).
  static const int menu_keys[] = {VK_DOWN, VK_LEFT, VK_UP, VK_RIGHT, VK_SPACE};
  static const int message_keys[] = {0, 0, VK_SPACE, 0, VK_SPACE};
  int previous = 0;
  for (int key : player.mode == 1 ? menu_keys : message_keys)
    Frame(&player, previous, key), previous = key;
  HostInputKey(previous, 0, false);
  CloseScript(&player);
  return 0;
}
