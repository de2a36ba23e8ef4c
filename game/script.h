// The script player: reads the story script (code page 932 messages under "#nnnn" labels), and
// plays it one message at a time: the voice named on the label, the text cut into lines and
// rendered as glyph images, revealed by a typewriter, advanced on a key, a timer or a fade. It
// also offers a menu mode (2 columns x 4 rows of entries from consecutive messages).
#pragma once

#include <host/ddraw.h>
#include <host/dsound.h>
#include <host/gdi.h>
#include <host/win32.h>

#include <cstdint>

#include "game/timing.h"
#include "game/wave.h"

struct GlyphImage {
  char text[4];    // one character (two bytes and a NUL)
  char face[256];  // font face
  int32_t weight;  // times the text is drawn, one pixel further right each
  COLORREF colour;
  IDirectDrawSurface7* surface;  // owned
};

struct MessageState {
  char voice_archive[260];  // a pack (a path containing ".pp") or a folder
  char voice_name[64];
  int32_t voice_number;       // from the last "#P"; 0 after a reset
  int32_t next;               // next message number found with this message; -1 none
  int32_t command_values[2];  // after "#C" and "#F"
  char text[1024];
  char lines[8][72];
  int32_t line_start[8];
  int32_t line_length[8];
  float revealed;          // bytes shown so far by the typewriter
  int32_t length;          // bytes of text (at most 256, the glyph table)
  GlyphImage glyphs[256];  // glyph of each pair at its even index, its shadow after it
  COLORREF text_colour;
  uint8_t advance_mode;  // 0 key, 1 automatic, 2 fade
  uint8_t display_mode;  // 0 lines, 1 typewriter glyphs, 99 nothing
  DelayTimer typewriter_timer;
  DelayTimer auto_timer;
  IDirectSoundBuffer* voice;  // owned
};

struct ScriptPlayer {
  int32_t chapter_index;  // into the chapter handlers
  char script_name[256];
  char font_face[256];
  char* text;              // the whole script, owned; not terminated
  int32_t text_length;     // its length: every scan stops there
  uint8_t text_from_pack;  // 1: utility heap (pack read), 0: global memory (file read)
  int32_t next;            // the message to load next; -1 none pending
  float scale_x, scale_y;
  int32_t origin_x, origin_y;
  int32_t line_count;  // lines drawn in line display mode
  uint8_t mode;        // 0 messages, 1 menu
  MessageState message;
  int32_t menu_cursor, menu_count;
  int32_t menu_numbers[8];
};

// The game flow's part in playing: the chapter handler run before each load (it may change
// player->next), and the special voices of numbers without a label (true: show no text and
// wait; false: the chapter is over). Set by the game flow; null hooks do nothing.
extern void (*ScriptChapterHook)(ScriptPlayer* player);
extern bool (*ScriptSpecialVoiceHook)(ScriptPlayer* player);

void OpenScript(ScriptPlayer* player, const char* folder, const char* scriptName,
                const char* fontFace, uint8_t displayMode, uint8_t mode, const char* voiceArchive);
void CloseScript(ScriptPlayer* player);
void StartChapter(ScriptPlayer* player, int32_t number);
bool StepScript(ScriptPlayer* player);
bool UpdateMessage(ScriptPlayer* player);
bool UpdateMenu(ScriptPlayer* player);
bool LoadMessage(int32_t number, MessageState* message, ScriptPlayer* player);
void LoadMenuEntries(MessageState* message, ScriptPlayer* player);
void ResetMessage(MessageState* message);

void LoadVoice(MessageState* message, const char* name);
void PlayVoice(MessageState* message, uint32_t playFlags);
void SetVoiceArchive(MessageState* message, const char* path);

void SetTextOrigin(ScriptPlayer* player, int32_t x, int32_t y);
void SetTextScale(ScriptPlayer* player, float x, float y);
void SetScriptMode(ScriptPlayer* player, uint8_t mode);
void TruncateMenu(ScriptPlayer* player, int32_t count);
void SetTextColour(MessageState* message, COLORREF colour);
void SetAdvanceMode(MessageState* message, uint8_t mode, int32_t delayMs);
void SetDisplayMode(MessageState* message, uint8_t mode);
void SetTypewriterDelay(MessageState* message, int32_t ms);

void InitGlyph(GlyphImage* glyph, const char* text, const char* face, COLORREF colour);
void RenderGlyph(GlyphImage* glyph);
void ReleaseGlyph(GlyphImage* glyph);
void SetGlyphColour(GlyphImage* glyph, COLORREF colour);

// The surface the player draws on: the back buffer, set by the game flow before each step
// (null draws nothing).
extern IDirectDrawSurface7* ScriptTarget;

// The fade level of the fade advance mode (255 .. 0).
extern float ScriptFadeLevel;
