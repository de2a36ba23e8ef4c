// A font's glyphs as text drawing takes them: a code page 932 string cut into characters the way
// the decoder cuts it, each character's glyph the one its code point has, whether it is met for
// the first time or found again among many others; and a glyph's runs hold exactly its ink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/fonts.h"
#include "text/sjis.h"

namespace {

// The glyphs the decoder and FontGlyph give, character by character: the expected answer.
std::vector<const Glyph*> DecodedGlyphs(FontInstance* font, const std::string& text) {
  std::vector<const Glyph*> glyphs;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    int used = 1;
    glyphs.push_back(&FontGlyph(font, DecodeSjisCharacter(bytes + i, text.size() - i, &used)));
    i += static_cast<size_t>(used);
  }
  return glyphs;
}

// The same through FontGlyphsOfSjis, from a buffer that goes on past the length with trail
// bytes: a character read across the length would come out different.
std::vector<const Glyph*> StringGlyphs(FontInstance* font, const std::string& text) {
  const std::string buffer = text + "\xA0\xA0";
  std::vector<const Glyph*> glyphs(text.size() + 1, nullptr);
  const size_t count = FontGlyphsOfSjis(font, reinterpret_cast<const uint8_t*>(buffer.data()),
                                        text.size(), glyphs.data());
  EXPECT_LE(count, text.size());
  glyphs.resize(count);
  return glyphs;
}

// Every character of lead bytes 0x81 to 0x84 and 0x88 to 0x89 (about 1,100, more than a font
// keeps at hand, so that many share a place there), every single byte, and the pieces that cut
// differently: a trail byte of 0x5C, a lead byte before a byte that cannot trail, a lead byte
// alone at the end.
std::string ManyCharacters() {
  std::string text;
  for (int lead : {0x81, 0x82, 0x83, 0x84, 0x88, 0x89})
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      text += static_cast<char>(lead), text += static_cast<char>(trail);
    }
  for (int single = 0x20; single < 0x100; ++single)
    if (!IsSjisLeadByte(static_cast<uint8_t>(single))) text += static_cast<char>(single);
  text += "\x83\x5C" "\x82\x20" "\x82" "\xA0" "\x82";
  return text;
}

FontInstance* FontOfHeight(int height) {
  FontSpec spec;
  spec.height = height;
  spec.width = height / 2;
  return GetFontInstance(spec);
}

TEST(FontGlyphs, AStringGivesEachCharacterTheGlyphOfItsCodePoint) {
  // Each font is fresh (a height no other test here uses) and is read twice: the first time
  // makes the glyphs, the second finds them again.
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"many characters", ManyCharacters()},
      {"a lead byte cut off by the length", std::string("\x88\x9F" "\x82", 3)},
      {"a lead byte and a byte that cannot trail", std::string("\x82\x20" "A", 3)},
      {"a trail byte that is a backslash", std::string("\x83\x5C" "\\", 3)},
      {"the same lead byte alone, then with its trail", std::string("\x82" "A" "\x82\xA0", 4)},
  };
  int height = 21;
  for (const Case& c : cases) {
    FontInstance* font = FontOfHeight(height++);
    ASSERT_NE(font, nullptr) << "no Japanese face";
    const std::vector<const Glyph*> first = StringGlyphs(font, c.text);
    const std::vector<const Glyph*> again = StringGlyphs(font, c.text);
    const std::vector<const Glyph*> expected = DecodedGlyphs(font, c.text);
    EXPECT_EQ(first, expected) << c.what;
    EXPECT_EQ(again, expected) << c.what;
  }
}

TEST(FontGlyphs, RunsHoldExactlyTheInk) {
  FontInstance* font = FontOfHeight(48);
  ASSERT_NE(font, nullptr);
  // 亜 (many strokes, runs that end at the right edge), A, and the missing-glyph box.
  for (uint32_t code : {0x4E9Cu, 0x41u, 0x10FFFFu}) {
    const Glyph& glyph = FontGlyph(font, code);
    std::vector<uint8_t> from_runs(glyph.ink.size(), 0);
    int previous_row = -1, previous_end = -1;
    for (const InkRun& run : glyph.runs) {
      ASSERT_GT(run.length, 0);
      ASSERT_GE(run.column, 0);
      ASSERT_LE(run.column + run.length, glyph.width);
      ASSERT_LT(run.row, glyph.height);
      // Row by row, left to right, and two runs of a row apart: a gap between them.
      ASSERT_TRUE(run.row > previous_row || (run.row == previous_row && run.column > previous_end));
      previous_end = run.column + run.length;
      previous_row = run.row;
      for (int x = run.column; x < run.column + run.length; ++x)
        from_runs[static_cast<size_t>(run.row) * glyph.width + x] = 1;
    }
    EXPECT_EQ(from_runs, glyph.ink) << "U+" << std::hex << code;
    EXPECT_FALSE(glyph.runs.empty()) << "U+" << std::hex << code;
  }
}

}  // namespace
