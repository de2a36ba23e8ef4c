// What the measuring checks of a story run read from its outputs besides pictures: the press
// frames of the run, the script's texts as the script format lays them out, and the glyphs a
// captured frame shows of a message. The expectation tables and the checks that use them are in
// story_pictures_test.cpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "e2e/story_frames.h"
#include "e2e/story_run.h"
#include "engine/base/memory.h"
#include "engine/io/inline_pack.h"

// ---- The run's timeline --------------------------------------------------------------------

// The frames on which the story run's Space goes down (kFirstPress, then every kPressPeriod).
inline bool IsPressFrame(long f) {
  return f >= kFirstPress && (f - kFirstPress) % kPressPeriod == 0;
}
inline long PressAtOrAfter(long f) {
  if (f <= kFirstPress) return kFirstPress;
  return kFirstPress + (f - kFirstPress + kPressPeriod - 1) / kPressPeriod * kPressPeriod;
}

// The virtual ms of each saved frame, by frame number.
inline std::map<long, long> CapturedMs(const StoryRun& r) {
  std::map<long, long> out;
  for (const Captured& c : CapturedFrames(r)) out[c.frame] = c.ms;
  return out;
}

// ---- The script's texts ----------------------------------------------------------------------

// The text of every message of the script in the data set's script pack, found as the script
// format has it: the label "#NNNN" at a line start, the rest of its line, then any control bytes
// (1 to 19), then the text up to the next control byte.
inline std::map<int, std::string> ScriptTexts() {
  std::map<int, std::string> out;
  char* bytes = nullptr;
  int32_t size = 0;
  ReadInlinePackEntry((std::string(kOwn) + "o.pp").c_str(), "KOVA_mini.txt", &bytes, &size);
  if (bytes == nullptr) return out;
  const std::string script(bytes, static_cast<size_t>(size));
  UtilityHeapFree(bytes);
  auto control = [](char c) { return c >= 1 && c <= 19; };
  for (int n : MessageNumbers()) {
    const std::string label = "\n#" + std::to_string(n);
    size_t at = script.rfind("#" + std::to_string(n), 0) == 0 ? 0 : script.find(label);
    if (at == std::string::npos) continue;
    size_t p = script.find('\n', at + 1);
    if (p == std::string::npos) continue;
    while (p < script.size() && control(script[p])) ++p;
    size_t end = p;
    while (end < script.size() && !control(script[end])) ++end;
    out[n] = script.substr(p, end - p);
  }
  return out;
}

// The glyph cells of a text: one per byte pair from the start (the typewriter draws the pair at
// each even offset), true where the pair shows ink (not a full-width or two half-width blanks).
inline std::vector<bool> InkedCells(const std::string& text) {
  std::vector<bool> cells;
  for (size_t i = 0; i < text.size(); i += 2) {
    const std::string pair = text.substr(i, 2);
    cells.push_back(pair != "\x81\x40" && pair != "  " && pair != " ");
  }
  return cells;
}

// ---- Glyphs in a frame -----------------------------------------------------------------------

// A typed glyph on a 640 x 480 frame: cell i of a message lies 16 x 16 pixels at (ox + 16 (i mod
// 32), oy + 16 (i / 32)), 32 cells (64 bytes) a line. Its ink is bright over the dark shadow
// drawn one pixel down and right: a lit cell has such pixel pairs, which the pictures under the
// text do not make.
inline bool CellLit(const std::vector<uint8_t>& rgba, int ox, int oy, int cell) {
  const int x0 = ox + 16 * (cell % 32), y0 = oy + 16 * (cell / 32);
  int pairs = 0;
  for (int y = y0; y < y0 + 16 && y + 1 < kH; ++y)
    for (int x = x0; x < x0 + 16 && x + 1 < kW; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * kW + x) * 4];
      const uint8_t* q = &rgba[(static_cast<size_t>(y + 1) * kW + x + 1) * 4];
      if (std::min({p[0], p[1], p[2]}) >= 160 && std::max({q[0], q[1], q[2]}) <= 24) ++pairs;
    }
  return pairs >= 3;
}

// How many glyphs a frame shows of a message whose cells are `inked`: at least one past the last
// lit cell, and no more than the next inked cell that is dark (blank cells cannot tell).
struct GlyphCount {
  int least = 0, most = 0;
};

inline GlyphCount CountGlyphs(const std::vector<uint8_t>& rgba, int ox, int oy,
                              const std::vector<bool>& inked) {
  const int cells = static_cast<int>(inked.size());
  int last = -1;
  for (int i = 0; i < cells; ++i)
    if (CellLit(rgba, ox, oy, i)) last = i;
  GlyphCount g{last + 1, cells};
  for (int i = last + 1; i < cells; ++i)
    if (inked[i]) {
      g.most = i;
      break;
    }
  return g;
}

// Lit glyph cells anywhere in the text area of a 640 x 480 frame (rows from 388 down), for the
// frames that must show no text.
inline int LitTextCells(const std::vector<uint8_t>& rgba) {
  int n = 0;
  for (int cell = 0; cell < 32 * 5; ++cell) n += CellLit(rgba, 32, 388, cell) ? 1 : 0;
  return n;
}
