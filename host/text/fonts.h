// Fonts for GDI text: the system's Gothic faces through fontconfig, rendered by FreeType
// without anti-aliasing (1 bit a pixel), with faces, sizes and glyph bitmaps cached for the
// life of the process so that making the same font again costs a lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What a GDI font asks for, reduced to what changes the glyphs.
struct FontSpec {
  bool proportional = false;  // the proportional Gothic face, else the fixed-pitch one
  int height = 0;             // > 0 the cell height, < 0 the em height, 0 the default
  int width = 0;              // 0: the face's proportions; w: a half-width character advances w
  bool bold = false;          // weights from FW_SEMIBOLD up; synthesised when the face has none
  bool italic = false;        // synthesised by shearing

  bool operator==(const FontSpec&) const = default;
};

// A face name in code page 932 (null allowed) resolved as the system does: the proportional
// Gothic names give the proportional face, every other name (known, "System", "NULL", unknown)
// the fixed-pitch Gothic face.
bool FaceIsProportional(const char* face_cp932);

// A horizontal run of ink: length pixels of row from column on, in glyph coordinates.
struct InkRun {
  int row = 0;
  int column = 0;
  int length = 0;
};

// One glyph: ink bits (1 byte a pixel, 0 or 1, rows of width), placed relative to the pen on
// the baseline: left columns right of it, top rows above it; the same ink as runs, row by row
// and left to right, which is what drawing walks.
struct Glyph {
  int advance = 0;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> ink;
  std::vector<InkRun> runs;
};

struct FontInstance;

// The instance for a spec, made on first use and kept; null when no face can be loaded.
FontInstance* GetFontInstance(const FontSpec& spec);
// The cell above and below the baseline, in pixels (ascent + descent = the cell height).
int FontAscent(const FontInstance* font);
int FontDescent(const FontInstance* font);
// The glyph of a code point (the face's missing-glyph box for one it lacks); never null.
const Glyph& FontGlyph(FontInstance* font, uint32_t code_point);
// The glyphs of a code page 932 string, one a character as DecodeSjisCharacter cuts it, in
// order into glyphs (room for length of them: never more characters than bytes); their count.
// A string costs one lock, and a character drawn lately costs no decode and no glyph lookup.
size_t FontGlyphsOfSjis(FontInstance* font, const uint8_t* text, size_t length,
                        const Glyph** glyphs);
