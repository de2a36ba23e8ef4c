// The script scans: labels, label commands, line cuts at character boundaries and the next
// message number, over small scripts made here (code page 932 bytes written as escapes).
#include "game/script_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "あ" and "字": the second's trail byte 0x9A lies in the lead-byte range.
const std::string kA = "\x82\xa0";
const std::string kJi = "\x8e\x9a";

// Concatenates n copies of s, so Repeat(kA, 32) is 64 bytes of 32 two-byte characters; n of zero
// or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Passes the string's bytes and length; the result is the byte offset of the label's '#', or -1
// when the label is not found.
int32_t Find(const std::string& s, int32_t number) {
  return FindScriptLabel(s.data(), static_cast<int32_t>(s.size()), number);
}

TEST(ScriptText, FindsLabelsBeforeEndOnly) {
  const std::string s =
      "title\r\n#1000#P1000\r\n" + kA + "\r\n#1001\r\n" + kA + "\r\n#end\r\n#2000\r\n";
  // "title\r\n" takes 7 bytes, so the '#' of #1000 is at offset 7; the #P1000 command right after
  // it does not hide the label.
  EXPECT_EQ(Find(s, 1000), 7);
  EXPECT_EQ(Find(s, 1001), static_cast<int32_t>(s.find("#1001")));
  EXPECT_EQ(Find(s, 2000), -1) << "a label after #end is never found";
  EXPECT_EQ(Find(s, 1002), -1);
  // The text has no terminator: a label cut by the end of the text is not found.
  const std::string cut = "#100";
  EXPECT_EQ(Find(cut, 1000), -1);
  // A null text of length zero finds nothing.
  EXPECT_EQ(FindScriptLabel(nullptr, 0, 1000), -1);
}

TEST(ScriptText, ReadsLabelCommandsInOrder) {
  const std::string s = "#3000#P46088#C12#F0345\r\ntext";
  // "#3000" is 5 bytes, so reading starts at the '#' of #P46088; each successful call moves pos
  // past the command it read.
  int32_t pos = 5;
  LabelCommand c;
  ASSERT_TRUE(NextLabelCommand(s.data(), static_cast<int32_t>(s.size()), &pos, &c));
  EXPECT_EQ(c.kind, 'P');
  // The voice name keeps its 'P', while value holds the digits that follow it.
  EXPECT_STREQ(c.voice_name, "P46088");
  EXPECT_EQ(c.value, 46088);
  EXPECT_TRUE(c.voice_fits);
  ASSERT_TRUE(NextLabelCommand(s.data(), static_cast<int32_t>(s.size()), &pos, &c));
  EXPECT_EQ(c.kind, 'C');
  EXPECT_EQ(c.value, 12);
  ASSERT_TRUE(NextLabelCommand(s.data(), static_cast<int32_t>(s.size()), &pos, &c));
  EXPECT_EQ(c.kind, 'F');
  // The digits 0345 read as the number 345.
  EXPECT_EQ(c.value, 345);
  EXPECT_FALSE(NextLabelCommand(s.data(), static_cast<int32_t>(s.size()), &pos, &c))
      << "commands end at the line's control byte";
}

TEST(ScriptText, VoiceNameThatDoesNotFitLoadsNoVoice) {
  struct Case {
    int name_length;  // bytes of the name, its "P" included
    bool fits;
  };
  for (Case k : {Case{59, true}, Case{60, false}, Case{200, false}}) {
    // The name is 'P' plus name_length - 1 digits, so the 59 case builds "P" and 58 ones.
    std::string s = "#1000#P" + std::string(static_cast<size_t>(k.name_length - 1), '1') + "\r\n";
    int32_t pos = 5;
    LabelCommand c;
    ASSERT_TRUE(NextLabelCommand(s.data(), static_cast<int32_t>(s.size()), &pos, &c));
    EXPECT_EQ(c.voice_fits, k.fits) << k.name_length;
    // A name that fits is kept whole, 59 bytes; one of 60 bytes or more leaves voice_name empty
    // instead of cut short.
    EXPECT_EQ(std::string(c.voice_name).size(), k.fits ? static_cast<size_t>(k.name_length) : 0u);
    EXPECT_EQ(c.value, 11111111) << "at most 8 digits";
  }
}

TEST(ScriptText, CutsLinesAtCharacterBoundaries) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<int32_t> lengths;
  };
  const std::vector<Case> cases = {
      {"64 bytes stay on one line", Repeat(kA, 32), {64}},
      {"a character at byte 64 starts a second line there", Repeat(kA, 33), {64, 2}},
      {"a single-byte character at byte 64 ends the line after it", Repeat(kA, 32) + "ab",
       {65, 1}},
      {"65 bytes ending in a single byte stay one line", Repeat(kA, 32) + "a", {65}},
      {"a character over byte 64 moves the cut to 65", "a" + Repeat(kA, 40), {65, 16}},
      {"a trail byte in the lead range is not a lead", "a" + Repeat(kJi, 40), {65, 16}},
      {"a trail byte that looks like a lead at byte 64", "a" + Repeat(kJi, 32) + "b", {65, 1}},
      {"the next cut is due 64 bytes after the last",
       "a" + Repeat(kA, 32) + Repeat(kA, 40),
       {65, 64, 16}},
      {"at most 8 lines, the last takes the rest",
       std::string(600, 'x'),
       {65, 65, 65, 65, 65, 65, 65, 145}},
      {"an empty text is one empty line", "", {0}},
  };
  for (const Case& c : cases) {
    // Eight entries each, as CutScriptLines gives back at most 8 lines.
    int32_t starts[8], lengths[8];
    int32_t n = CutScriptLines(c.text.data(), static_cast<int32_t>(c.text.size()), starts, lengths);
    ASSERT_EQ(n, static_cast<int32_t>(c.lengths.size())) << c.what;
    // Each line must start where the last one ended, so the lines cover the text with no byte
    // skipped or repeated.
    int32_t at = 0;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(lengths[i], c.lengths[static_cast<size_t>(i)]) << c.what << " line " << i;
      EXPECT_EQ(starts[i], at) << c.what;
      at += lengths[i];
    }
  }
}

TEST(ScriptText, CutAtCharacterNeverSplitsAPair) {
  const std::string s = "a" + Repeat(kJi, 200);
  const int32_t n = static_cast<int32_t>(s.size());
  // Characters start at odd offsets after the leading "a", so 256 is a trail byte and the cut
  // moves back to its lead at 255, unlike the line cuts, which move forward.
  EXPECT_EQ(CutAtCharacter(s.data(), n, 256), 255);
  EXPECT_EQ(CutAtCharacter(s.data(), n, 257), 257);
  // A cut past the end gives the text's length, here 401.
  EXPECT_EQ(CutAtCharacter(s.data(), n, 1000), n);
}

TEST(ScriptText, NextNumberRules) {
  struct Case {
    const char* what;
    std::string script;
    int32_t pending;
    int32_t next;
  };
  const std::string t = kA + kA;
  // After an empty line the result is pending + 1 only when label 1001 lies before #end; with
  // #1001 after #end it is -1.
  const std::vector<Case> cases = {
      {"the next label's digits", "#1000\r\n" + t + "\r\n#1007\r\n" + t + "\r\n#end", 1000, 1007},
      {"#end right after the text gives 0", "#1000\r\n" + t + "\r\n#end\r\n", 1000, 0},
      {"an empty line falls back to pending + 1", "#1000\r\n" + t + "\r\n\r\n#1001\r\n#end", 1000,
       1001},
      {"no label one above before #end gives -1", "#1000\r\n" + t + "\r\n\r\n#end\r\n#1001", 1000,
       -1},
      {"no line feed after the text falls back", "#1000\r\n" + t, 1000, -1},
      {"digits cut by the end of the text", "#1000\r\n" + t + "\r\n#12", 1000, 12},
  };
  for (const Case& c : cases) {
    const int32_t n = static_cast<int32_t>(c.script.size());
    // Finds the control byte that ends the "#1000" line, then skips its CR LF to reach the first
    // byte of the text.
    int32_t text_start =
        SkipControlBytes(c.script.data(), n, FindControlByte(c.script.data(), n, 0));
    // The text ends at the next control byte; ReadNextNumber looks at what follows it.
    int32_t text_end = FindControlByte(c.script.data(), n, text_start);
    EXPECT_EQ(ReadNextNumber(c.script.data(), n, text_end, c.pending), c.next) << c.what;
  }
}

}  // namespace
