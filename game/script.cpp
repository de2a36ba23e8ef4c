// The script player. The script text from a pack has no terminator: its length is kept beside
// it and every scan stops there (script_text.cpp). Texts are cut at character boundaries to the
// glyph table (256 bytes) and the line buffers (71 bytes and a NUL), never written past them.
#include "game/script.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/base/file_notice.h"
#include "engine/base/memory.h"
#include "engine/io/inline_pack.h"
#include "engine/platform/sound.h"
#include "engine/platform/surface2d.h"
#include "engine/platform/surface_text.h"
#include "game/app_state.h"
#include "game/bindings.h"
#include "game/script_text.h"
#include "game/wave.h"

void (*ScriptChapterHook)(ScriptPlayer* player) = nullptr;
bool (*ScriptSpecialVoiceHook)(ScriptPlayer* player) = nullptr;
float ScriptFadeLevel = 255.0f;
IDirectDrawSurface7* ScriptTarget = nullptr;

namespace {

int32_t g_step_state = 0;  // StepScript: 0 idle, 1 running the message or menu, 2 done

void CopyBounded(char* out, size_t capacity, const char* text) {
  std::memset(out, 0, capacity);
  if (text != nullptr) lstrcpynA(out, text, static_cast<int>(capacity));
}

bool ContainsPack(const char* path) {
  return path != nullptr && std::strstr(path, ".pp") != nullptr;
}

// Space or the left mouse button pressed this frame.
bool AdvancePressed() {
  return IsBindingState(&GameBindings, VK_SPACE, BindingPressed, 0) ||
         IsBindingState(&GameBindings, 0, BindingPressed, 0);
}

void RunChapterHandler(ScriptPlayer* player) {
  if (ScriptChapterHook != nullptr) ScriptChapterHook(player);
}

// Reads a whole plain file into global memory; null and 0 when it cannot.
char* ReadWholeFile(const char* path, int32_t* length) {
  *length = 0;
  HANDLE file =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) {
    NoteUnopenableFile(path);
    return nullptr;
  }
  DWORD size = GetFileSize(file, nullptr);
  if (size == INVALID_FILE_SIZE || size == 0 || size > 0x7FFFFFFF) {
    CloseHandle(file);
    return nullptr;
  }
  char* text = static_cast<char*>(GlobalAlloc(GPTR, size));
  DWORD got = 0;
  if (text == nullptr || !ReadFile(file, text, size, &got, nullptr) || got != size) {
    if (text != nullptr) GlobalFree(text);
    CloseHandle(file);
    return nullptr;
  }
  CloseHandle(file);
  *length = static_cast<int32_t>(size);
  return text;
}

// The voice of the message, stopped and released.
void DropVoice(MessageState* m) {
  if (m->voice == nullptr) return;
  m->voice->Stop();
  m->voice->Release();
  m->voice = nullptr;
}

// Loads a message. keep_voice: a reload of the message on screen (the fade mode does it every
// frame) whose label names the voice already playing keeps that voice playing instead of
// starting it again.
bool LoadMessageAt(int32_t number, MessageState* m, ScriptPlayer* player, bool keep_voice) {
  if (player->mode == 1) return false;
  IDirectSoundBuffer* kept = nullptr;
  char kept_name[64] = {};
  if (keep_voice && m->voice != nullptr) {
    kept = m->voice;
    std::memcpy(kept_name, m->voice_name, sizeof kept_name);
    m->voice = nullptr;
  }
  ResetMessage(m);
  bool loaded = false;
  if (number != -1) {
    const char* text = player->text;
    const int32_t length = player->text_length;
    int32_t label = FindScriptLabel(text, length, number);
    if (label >= 0) {
      loaded = true;
      int32_t pos = label + 5;
      LabelCommand command;
      while (NextLabelCommand(text, length, &pos, &command)) {
        if (command.kind == 'C') m->command_values[0] = command.value;
        if (command.kind == 'F') m->command_values[1] = command.value;
        if (command.kind != 'P' || number == m->voice_number) continue;
        m->voice_number = command.value;
        char archive[260];
        BuildPath(archive, ParentFolder, "wav\\n_0.pp");
        SetVoiceArchive(m, archive);
        if (!command.voice_fits) continue;  // a name too long for its field loads no voice
        char file[72];  // the name fits in 59 bytes: with ".wav" and its NUL in 64
        std::snprintf(file, sizeof file, "%s.wav", command.voice_name);
        if (kept != nullptr && std::strcmp(kept_name, file) == 0) {
          m->voice = kept;
          std::memcpy(m->voice_name, kept_name, sizeof m->voice_name);
          kept = nullptr;
          continue;
        }
        LoadVoice(m, file);
        PlayVoice(m, 0);
      }
      int32_t start = SkipControlBytes(text, length, FindControlByte(text, length, label));
      int32_t end = FindControlByte(text, length, start);
      int32_t n = CutAtCharacter(text + start, end - start, 256);
      std::memcpy(m->text, text + start, static_cast<size_t>(n));
      m->text[n] = '\0';
      m->length = n;
      int32_t lines = CutScriptLines(m->text, n, m->line_start, m->line_length);
      for (int32_t i = 0; i < lines; ++i) {
        int32_t cut = CutAtCharacter(m->text + m->line_start[i], m->line_length[i], 71);
        m->line_length[i] = cut;
        if (cut > 0) std::memcpy(m->lines[i], m->text + m->line_start[i], static_cast<size_t>(cut));
      }
      for (int32_t i = 0; i < n; i += 2) {
        char pair[4] = {m->text[i], m->text[i + 1], 0, 0};
        InitGlyph(&m->glyphs[i], pair, "NULL", m->text_colour);
        RenderGlyph(&m->glyphs[i]);
        InitGlyph(&m->glyphs[i + 1], pair, "NULL", 0x0A0A0A);
        RenderGlyph(&m->glyphs[i + 1]);
      }
      int32_t next = ReadNextNumber(text, length, end, player->next);
      m->next = player->next = next;
      if (next == -1) loaded = false;  // the message is shown, but its chapter ends with it
    }
  }
  if (kept != nullptr) {
    kept->Stop();
    kept->Release();
  }
  return loaded;
}

// The advance of a revealed message: the chapter's handler, then the next message, or the
// special voice of a number without a label. True when the chapter is over.
bool AdvanceMessage(ScriptPlayer* player) {
  MessageState* m = &player->message;
  RunChapterHandler(player);
  if (LoadMessage(player->next, m, player)) return false;
  if (ScriptSpecialVoiceHook != nullptr && ScriptSpecialVoiceHook(player)) {
    m->display_mode = 99;
    return false;
  }
  return true;
}

int32_t Trunc(float v) {
  return static_cast<int32_t>(v);
}

void DrawTypewriter(ScriptPlayer* player) {
  MessageState* m = &player->message;
  IDirectDrawSurface7* target = ScriptTarget;
  int32_t c = 0, r = 0;
  for (int32_t j = 0; j < m->length && static_cast<float>(j) < m->revealed; j += 2) {
    if (c >= 64) c = 0, r += Trunc(16 * player->scale_y);
    int32_t x = Trunc(static_cast<float>(c) * 8 * player->scale_x);
    int32_t left = player->origin_x + x, top = player->origin_y + r;
    int32_t right = Trunc(static_cast<float>(left) + 16 * player->scale_x);
    int32_t bottom = Trunc(static_cast<float>(top) + 16 * player->scale_y);
    if (target != nullptr) {
      if (m->glyphs[j + 1].surface != nullptr)
        StretchBlitSurface(target, left + 1, top + 1, right + 1, bottom + 1,
                           m->glyphs[j + 1].surface, 0, 0, 56, 56, DDBLT_KEYSRC);
      if (m->glyphs[j].surface != nullptr)
        StretchBlitSurface(target, left, top, right, bottom, m->glyphs[j].surface, 0, 0, 56, 56,
                           DDBLT_KEYSRC);
    }
    c += 2;
  }
  if (TimerElapsed(&m->typewriter_timer)) {
    m->revealed += 200 * FrameDelta;
    int32_t at = Trunc(m->revealed);
    if (at < m->length && !IsDBCSLeadByte(static_cast<BYTE>(m->text[at]))) m->revealed += 1;
    if (m->revealed > static_cast<float>(m->length)) m->revealed = static_cast<float>(m->length);
  }
}

void DrawLines(ScriptPlayer* player) {
  MessageState* m = &player->message;
  SetSurfaceFont(Trunc(16 * player->scale_x), Trunc(16 * player->scale_y), player->font_face);
  if (ScriptTarget != nullptr)
    for (int32_t i = 0; i < player->line_count && i < 8; ++i)
      DrawSurfaceText(ScriptTarget, player->origin_x,
                      player->origin_y + Trunc(static_cast<float>(i) * 20 * player->scale_y), 3,
                      m->lines[i], m->text_colour);
  SetSurfaceFont(16, 16, nullptr);
}

// Every glyph surface starts as a copy of the picture "kuro.bmp". Its pixels are read from
// the file once and kept, with the path they came from, until the script is closed; each new
// glyph surface gets them through a lock. The fade reloads its message every frame, 256 glyphs
// each time, and reading and converting the file for every glyph was most of that frame. The
// copy is kept in memory, not on a surface, so a loss and restore of surfaces cannot change it.
struct GlyphBackground {
  char path[260];
  DWORD width, height, row_bytes;
  DDPIXELFORMAT format;  // the surface's: a display of another format must not get these bytes
  uint8_t* pixels;       // height rows of row_bytes from the utility heap; null: not read yet
};
GlyphBackground g_background;

void DropGlyphBackground() {
  if (g_background.pixels != nullptr) UtilityHeapFree(g_background.pixels);
  std::memset(&g_background, 0, sizeof g_background);
}

// The surface's size, pitch and bits per pixel, and its pixels locked; null when it cannot be
// locked.
uint8_t* LockWhole(IDirectDrawSurface7* surface, DDSURFACEDESC2* desc) {
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = sizeof *desc;
  if (FAILED(surface->Lock(nullptr, desc, DDLOCK_WAIT | DDLOCK_NOSYSLOCK, nullptr))) return nullptr;
  if (desc->lpSurface == nullptr) {
    surface->Unlock(nullptr);
    return nullptr;
  }
  return static_cast<uint8_t*>(desc->lpSurface);
}

// Keeps the pixels of a surface just loaded from path (nothing kept when it cannot be locked).
void KeepGlyphBackground(const char* path, IDirectDrawSurface7* surface) {
  DropGlyphBackground();
  DDSURFACEDESC2 desc;
  const uint8_t* memory = LockWhole(surface, &desc);
  if (memory == nullptr) return;
  DWORD bits = desc.ddpfPixelFormat.dwRGBBitCount;
  DWORD row_bytes = desc.dwWidth * (bits / 8);
  uint64_t bytes = uint64_t{row_bytes} * desc.dwHeight;
  if (row_bytes > 0 && row_bytes <= static_cast<DWORD>(desc.lPitch) && bytes < 0x10000000u)
    g_background.pixels = static_cast<uint8_t*>(UtilityHeapAlloc(static_cast<int32_t>(bytes)));
  if (g_background.pixels != nullptr) {
    for (DWORD y = 0; y < desc.dwHeight; ++y)
      std::memcpy(g_background.pixels + size_t{y} * row_bytes,
                  memory + static_cast<ptrdiff_t>(y) * desc.lPitch, row_bytes);
    lstrcpynA(g_background.path, path, sizeof g_background.path);
    g_background.width = desc.dwWidth, g_background.height = desc.dwHeight;
    g_background.row_bytes = row_bytes, g_background.format = desc.ddpfPixelFormat;
  }
  surface->Unlock(nullptr);
}

// A new surface holding the kept pixels; null when none are kept for path or the copy fails.
IDirectDrawSurface7* CopyGlyphBackground(const char* path) {
  if (g_background.pixels == nullptr || std::strcmp(g_background.path, path) != 0) return nullptr;
  IDirectDrawSurface7* surface = CreateSystemSurface(static_cast<int>(g_background.width),
                                                     static_cast<int>(g_background.height));
  if (surface == nullptr) return nullptr;
  DDSURFACEDESC2 desc;
  uint8_t* memory = LockWhole(surface, &desc);
  if (memory == nullptr) {
    surface->Release();
    return nullptr;
  }
  bool same =
      desc.dwWidth == g_background.width && desc.dwHeight == g_background.height &&
      std::memcmp(&desc.ddpfPixelFormat, &g_background.format, sizeof g_background.format) == 0 &&
      g_background.row_bytes <= static_cast<DWORD>(desc.lPitch);
  if (same)
    for (DWORD y = 0; y < g_background.height; ++y)
      std::memcpy(memory + static_cast<ptrdiff_t>(y) * desc.lPitch,
                  g_background.pixels + size_t{y} * g_background.row_bytes, g_background.row_bytes);
  surface->Unlock(nullptr);
  if (!same) {
    surface->Release();
    return nullptr;
  }
  return surface;
}

// The surface of a new glyph: "kuro.bmp" of the data folder, as LoadSurface gives it.
IDirectDrawSurface7* LoadGlyphSurface() {
  char path[260];
  if (!BuildPath(path, DataFolder, "kuro.bmp")) return nullptr;
  if (IDirectDrawSurface7* copy = CopyGlyphBackground(path)) return copy;
  IDirectDrawSurface7* surface = LoadSurface(path);
  if (surface != nullptr) KeepGlyphBackground(path, surface);
  return surface;
}

}  // namespace

void OpenScript(ScriptPlayer* player, const char* folder, const char* scriptName,
                const char* fontFace, uint8_t displayMode, uint8_t mode, const char* voiceArchive) {
  CopyBounded(player->script_name, sizeof player->script_name, scriptName);
  CopyBounded(player->font_face, sizeof player->font_face, fontFace);
  player->scale_x = ScaleX, player->scale_y = ScaleY;
  player->origin_x = Trunc(32 * ScaleX), player->origin_y = Trunc(388 * ScaleY);
  player->line_count = 2;
  player->next = -1;
  player->chapter_index = 0;
  player->mode = mode;
  MessageState* m = &player->message;
  m->display_mode = displayMode;
  m->advance_mode = 0;
  m->typewriter_timer = {1, 0, 0};
  m->auto_timer = {1000, 0, 0};
  m->text_colour = 0xFFFFFF;
  player->text = nullptr;
  player->text_length = 0;
  if (ContainsPack(folder)) {
    char* bytes = nullptr;
    int32_t size = 0;
    ReadInlinePackEntry(folder, scriptName, &bytes, &size);
    player->text = bytes, player->text_length = bytes != nullptr ? size : 0;
    player->text_from_pack = 1;
  } else {
    char path[260];
    if (BuildPath(path, folder, "\\") &&
        std::strlen(path) + std::strlen(scriptName) < sizeof path) {
      std::strcat(path, scriptName);
      player->text = ReadWholeFile(path, &player->text_length);
    }
    player->text_from_pack = 0;
  }
  SetVoiceArchive(m, voiceArchive);
  if (mode == 1) {
    player->menu_cursor = player->menu_count = 0;
    std::memset(player->menu_numbers, 0, sizeof player->menu_numbers);
    ResetMessage(m);
    LoadMenuEntries(m, player);
  }
}

void CloseScript(ScriptPlayer* player) {
  std::memset(player->script_name, 0, sizeof player->script_name);
  std::memset(player->font_face, 0, sizeof player->font_face);
  player->scale_x = player->scale_y = 0;
  player->line_count = 0;
  player->next = -1;
  player->mode = 0;
  ResetMessage(&player->message);
  if (player->text != nullptr) {
    if (player->text_from_pack)
      UtilityHeapFree(player->text);
    else
      GlobalFree(player->text);
  }
  player->text = nullptr;
  player->text_length = 0;
  DropGlyphBackground();
}

void StartChapter(ScriptPlayer* player, int32_t number) {
  if (player->next != -1) return;
  player->next = number;
  if (player->mode == 1) {
    ResetMessage(&player->message);
    LoadMenuEntries(&player->message, player);
  }
}

bool StepScript(ScriptPlayer* player) {
  switch (g_step_state) {
    case 0:
      g_step_state = 1;
      return false;
    case 1:
      if (player->mode == 0 ? UpdateMessage(player) : UpdateMenu(player)) g_step_state = 2;
      return false;
    default:
      g_step_state = 0;
      return true;
  }
}

bool LoadMessage(int32_t number, MessageState* message, ScriptPlayer* player) {
  return LoadMessageAt(number, message, player, false);
}

bool UpdateMessage(ScriptPlayer* player) {
  MessageState* m = &player->message;
  const bool revealed = m->revealed >= static_cast<float>(m->length);
  switch (m->advance_mode) {
    case 0:
      ScriptFadeLevel = 255;
      if (AdvancePressed()) {
        if (!revealed)
          m->revealed = static_cast<float>(m->length);
        else if (AdvanceMessage(player))
          return true;
      }
      break;
    case 1:
      if (revealed && TimerElapsed(&m->auto_timer) && AdvanceMessage(player)) return true;
      break;
    case 2:
      if (revealed) {
        ScriptFadeLevel -= 32 * FrameDelta;
        if (ScriptFadeLevel <= 0) {
          ScriptFadeLevel = 0;
          RunChapterHandler(player);
          if (!LoadMessage(player->next, m, player)) return true;
        }
        BYTE level = static_cast<BYTE>(ScriptFadeLevel);
        m->text_colour = RGB(level, level, level);
        // The last message fades by being loaded again in the grey of the level; its voice, if
        // it has one, goes on playing.
        LoadMessageAt(9008, m, player, true);
        m->revealed = static_cast<float>(m->length);
      }
      break;
  }
  if (m->display_mode == 0)
    DrawLines(player);
  else if (m->display_mode == 1)
    DrawTypewriter(player);
  return false;
}

bool UpdateMenu(ScriptPlayer* player) {
  MessageState* m = &player->message;
  SetSurfaceFont(Trunc(16 * player->scale_x), Trunc(16 * player->scale_y), player->font_face);
  for (int32_t column = 0; column < 2; ++column)
    for (int32_t row = 0; row < 4; ++row) {
      int32_t e = row + 4 * column;
      int32_t x = player->origin_x + Trunc(240 * player->scale_x * static_cast<float>(column));
      int32_t y = player->origin_y + Trunc(20 * player->scale_y * static_cast<float>(row));
      if (ScriptTarget == nullptr) continue;
      if (e == player->menu_cursor)
        DrawSurfaceTextOpaque(ScriptTarget, x, y, 3, m->lines[e], 0x0000FF, 0xFFFFFF);
      else
        DrawSurfaceText(ScriptTarget, x, y, 3, m->lines[e], 0xFFFFFF);
    }
  SetSurfaceFont(16, 16, nullptr);
  // Each move is repeated while the entry at the cursor is empty, trying at most 8 places; when
  // every one is empty the cursor stays where it was.
  struct Move {
    int32_t key, step;
  };
  for (Move mv : {Move{VK_UP, -1}, Move{VK_DOWN, 1}, Move{VK_LEFT, -4}, Move{VK_RIGHT, 4}}) {
    if (!IsBindingState(&GameBindings, mv.key, BindingPressed, 0)) continue;
    int32_t cursor = player->menu_cursor;
    for (int tries = 0; tries < 8; ++tries) {
      if (mv.step == -1)
        cursor = cursor - 1 < 0 ? 7 : cursor - 1;
      else if (mv.step == 1)
        cursor = cursor + 1 > 7 ? 0 : cursor + 1;
      else if (mv.step == -4)
        cursor = cursor - 4 < 0 ? cursor + 4 : cursor - 4;
      else
        cursor = cursor + 4 > 7 ? cursor - 4 : cursor + 4;
      if (m->lines[cursor][0] != '\0') {
        player->menu_cursor = cursor;
        break;
      }
    }
  }
  if (IsBindingState(&GameBindings, VK_SPACE, BindingPressed, 0)) {
    player->next = -1;
    ResetMessage(m);
    RunChapterHandler(player);
    return true;
  }
  return false;
}

void LoadMenuEntries(MessageState* m, ScriptPlayer* player) {
  std::memset(m->lines, 0, sizeof m->lines);
  if (player->mode != 1) return;
  const char* text = player->text;
  const int32_t length = player->text_length;
  player->menu_count = 8;
  for (int32_t i = 0; i < 8; ++i) {
    int32_t label = FindScriptLabel(text, length, player->next + i);
    if (label < 0) {
      player->menu_count = i;
      break;
    }
    player->menu_numbers[i] = player->next + i;
    int32_t start = SkipControlBytes(text, length, FindControlByte(text, length, label));
    int32_t end = FindControlByte(text, length, start);
    int32_t n = CutAtCharacter(text + start, end - start, 71);
    std::memcpy(m->lines[i], text + start, static_cast<size_t>(n));
    m->line_length[i] = n;
  }
}

void ResetMessage(MessageState* m) {
  m->voice_number = 0;
  m->next = -1;
  m->command_values[0] = m->command_values[1] = 0;
  std::memset(m->voice_name, 0, sizeof m->voice_name);
  std::memset(m->text, 0, sizeof m->text);
  std::memset(m->lines, 0, sizeof m->lines);
  std::memset(m->line_start, 0, sizeof m->line_start);
  std::memset(m->line_length, 0, sizeof m->line_length);
  m->revealed = 0;
  m->length = 0;
  for (GlyphImage& g : m->glyphs) ReleaseGlyph(&g);
  DropVoice(m);
}

void LoadVoice(MessageState* m, const char* name) {
  DropVoice(m);
  IDirectSoundBuffer* buffer = nullptr;
  if (ContainsPack(m->voice_archive)) {
    char* bytes = nullptr;
    int32_t size = 0;
    ReadInlinePackEntry(m->voice_archive, name, &bytes, &size);
    if (bytes != nullptr) {
      buffer = CreateSoundBufferFromWave(bytes, static_cast<uint32_t>(size));
      UtilityHeapFree(bytes);
    }
  } else {
    char path[260];
    if (BuildPath(path, m->voice_archive, "\\") &&
        std::strlen(path) + std::strlen(name) < sizeof path) {
      std::strcat(path, name);
      buffer = CreateSoundBufferFromWaveFile(path);
    }
  }
  m->voice = buffer;
  CopyBounded(m->voice_name, sizeof m->voice_name, name);
}

void PlayVoice(MessageState* m, uint32_t playFlags) {
  if (m->voice != nullptr) m->voice->Play(0, 0, playFlags);
}

void SetVoiceArchive(MessageState* m, const char* path) {
  CopyBounded(m->voice_archive, sizeof m->voice_archive, path);
}

void SetTextOrigin(ScriptPlayer* player, int32_t x, int32_t y) {
  player->origin_x = Trunc(static_cast<float>(x) * player->scale_x);
  player->origin_y = Trunc(static_cast<float>(y) * player->scale_y);
}
void SetTextScale(ScriptPlayer* player, float x, float y) {
  player->scale_x = x, player->scale_y = y;
}
void SetScriptMode(ScriptPlayer* player, uint8_t mode) {
  player->mode = mode;
}

void TruncateMenu(ScriptPlayer* player, int32_t count) {
  if (count < 0) count = 0;
  if (count > 8) count = 8;
  player->menu_count = count;
  for (int32_t i = count; i < 8; ++i) {
    player->menu_numbers[i] = 0;
    std::memset(player->message.lines[i], 0, sizeof player->message.lines[i]);
  }
}

void SetTextColour(MessageState* m, COLORREF colour) {
  m->text_colour = colour;
}

void SetAdvanceMode(MessageState* m, uint8_t mode, int32_t delayMs) {
  m->advance_mode = mode;
  m->auto_timer.duration = delayMs;
}

void SetDisplayMode(MessageState* m, uint8_t mode) {
  m->display_mode = mode;
}
void SetTypewriterDelay(MessageState* m, int32_t ms) {
  m->typewriter_timer.duration = ms;
}

void InitGlyph(GlyphImage* g, const char* text, const char* face, COLORREF colour) {
  std::memset(g->text, 0, sizeof g->text);
  std::memcpy(g->text, text, 2);
  CopyBounded(g->face, sizeof g->face, face);
  g->weight = 2;
  g->colour = colour;
  if (g->surface != nullptr) g->surface->Release();
  g->surface = LoadGlyphSurface();
}

void RenderGlyph(GlyphImage* g) {
  if (g->surface == nullptr) return;
  SetSurfaceFont(48, 48, g->face);  // a 48 x 48 cell: 48 high, 24 wide
  DrawSurfaceText(g->surface, 0, 0, g->weight, g->text, g->colour);
  SetSurfaceFont(16, 16, g->face);
  SetColorKey(g->surface, 0);  // black is transparent
}

void ReleaseGlyph(GlyphImage* g) {
  IDirectDrawSurface7* surface = g->surface;
  std::memset(g, 0, sizeof *g);
  g->weight = 4;
  g->colour = 0xFFFFFF;
  if (surface != nullptr) surface->Release();
}

void SetGlyphColour(GlyphImage* g, COLORREF colour) {
  g->colour = colour;
}
