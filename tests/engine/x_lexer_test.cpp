// The .x text lexer: numbers, names, comments, the shared object rules and the end of the text.
#include "engine/modelio/x_lexer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The text lives in a buffer of exactly its length, so that a read past the end is caught by
// the sanitizers.
struct Scan {
  std::vector<char> bytes;
  XLexer lexer;
  explicit Scan(const std::string& text, XLexMode mode = kXLexReader)
      : bytes(text.begin(), text.end()) {
    lexer = MakeXLexer(bytes.data(), bytes.size(), mode);
  }
  const char* begin() const { return lexer.begin; }
  size_t Offset(const char* p) const { return static_cast<size_t>(p - lexer.begin); }
};

struct NumberCase {
  const char* text;
  bool as_int;            // ReadInt instead of ReadFloat
  std::vector<float> values;  // read one after the other
  bool fails;             // one more read than values finds nothing
};

TEST(XLexer, ReadsNumbersOneAfterTheOther) {
  const NumberCase cases[] = {
      {"0.5;0.25;", false, {0.5f, 0.25f}, true},
      {"-1.0,2", false, {-1.0f, 2.0f}, true},
      {"abc 12", false, {12.0f}, true},
      {"1.5e-3", false, {1.5f, -3.0f}, true},  // no exponent: the -3 is the next number
      {"2.75", true, {2.0f}, false},           // the .75 is left to the next read
      {"1.2.3", false, {1.2f}, false},         // the leading valid part of the run
      {"{ 7; } \"8\" x9", true, {7, 8, 9}, true},
      {"--5 -", true, {0, 0}, true},
      {"99999999999 -99999999999", true, {2147483647.0f, -2147483648.0f}, true},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    Scan s(c.text);
    const char* p = s.begin();
    for (float expected : c.values) {
      if (c.as_int) {
        int32_t v = -7;
        p = ReadInt(&s.lexer, p, &v);
        EXPECT_EQ(static_cast<float>(v), expected);
      } else {
        float v = -7;
        p = ReadFloat(&s.lexer, p, &v);
        EXPECT_FLOAT_EQ(v, expected);
      }
      EXPECT_FALSE(s.lexer.failed);
    }
    if (c.fails) {
      float v = -7;
      p = ReadFloat(&s.lexer, p, &v);
      EXPECT_EQ(v, 0.0f);
      EXPECT_TRUE(s.lexer.failed);
      EXPECT_EQ(p, s.lexer.end);
    }
  }
}

TEST(XLexer, IntLeavesTheFractionToTheNextRead) {
  Scan s("2.75");
  int32_t i = 0;
  float f = 0;
  const char* p = ReadInt(&s.lexer, s.begin(), &i);
  EXPECT_EQ(s.Offset(p), 1u);
  ReadFloat(&s.lexer, p, &f);
  EXPECT_EQ(i, 2);
  EXPECT_FLOAT_EQ(f, 0.75f);
}

TEST(XLexer, LongNumbersAreCutAndPassedOver) {
  // 250 digits: converted from the first 199, the rest passed over, then the next number.
  std::string digits = "0." + std::string(248, '5');
  Scan s(digits + ";3");
  float a = 0, b = 0;
  const char* p = ReadFloat(&s.lexer, s.begin(), &a);
  EXPECT_EQ(s.Offset(p), digits.size());
  ReadFloat(&s.lexer, p, &b);
  EXPECT_FLOAT_EQ(a, 0.5555555f);
  EXPECT_EQ(b, 3.0f);
  // A run that overflows a float converts as the C library does, to infinity.
  Scan big(std::string(250, '9'));
  ReadFloat(&big.lexer, big.begin(), &a);
  EXPECT_TRUE(std::isinf(a));
  EXPECT_FALSE(big.lexer.failed);
}

TEST(XLexer, BlanksCommentsUpToACarriageReturn) {
  struct Case {
    std::string text, blanked;
  };
  const std::string blanks(10, ' ');
  const Case cases[] = {
      {"#abc\r\n1", "    \r\n1"},                           // at the very first byte
      {"1 // x \"q\"\r\n2", "1" + blanks.substr(1) + "\r\n2"},  // quotes do not protect
      {"a\"C://x\"\r\nb", "a\"C:    \r\nb"},                // nor do they in a file name
      {"//x\n1;\n2;\nzz", blanks + "zz"},  // LF ends: blanked up to the last two bytes
      {"12#", "12#"},                       // a '#' in the last two bytes is left
      {"1#x", "1#x"},
      {"#", "#"},
      {"##", "##"},
      {"", ""},
      {"#a\r#b\rcd", "  \r  \rcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char> bytes(c.text.begin(), c.text.end());
    BlankXComments(bytes.data(), bytes.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.blanked);
  }
}

TEST(XLexer, LineFeedFileWithACommentFirstYieldsNothing) {
  std::string text = "// header\nFrame a {\n 1.0;\n}\n";
  std::vector<char> bytes(text.begin(), text.end());
  BlankXComments(bytes.data(), bytes.size());
  XLexer lexer = MakeXLexer(bytes.data(), bytes.size());
  const char* p = SkipSeparatorsBounded(&lexer, lexer.begin, lexer.end - 1);
  // Only the last two bytes, "}\n", stay.
  EXPECT_EQ(p, lexer.end - 2);
  EXPECT_FALSE(lexer.failed);
}

TEST(XLexer, ReadsBracedNames) {
  struct Case {
    std::string text, name;
    char stop;  // the byte the copy stopped at
  };
  const Case cases[] = {
      {"{ Frame01 }", "Frame01", ' '},
      {"{Frame01}", "Frame01", '}'},
      {"{  \"tex 1.bmp\";}", "tex", ' '},
      {"{\"tree.bmp\";}", "tree.bmp", '"'},
      {"{\x82\xa0\x82\xa2}", "\x82\xa0\x82\xa2", '}'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Scan s(c.text);
    char name[kXNameSize];
    const char* p = ReadBracedName(&s.lexer, s.begin(), name, sizeof name);
    EXPECT_EQ(std::string(name), c.name);
    ASSERT_LT(p, s.lexer.end);
    EXPECT_EQ(*p, c.stop);
  }
}

TEST(XLexer, NamesAreCutToTheirBuffer) {
  std::string name255(255, 'n');
  Scan whole("{" + name255 + "}");
  char name[kXNameSize];
  ReadBracedName(&whole.lexer, whole.begin(), name, sizeof name);
  EXPECT_EQ(std::string(name), name255);

  Scan cut("{" + std::string(300, 'm') + "}x");
  const char* p = ReadBracedName(&cut.lexer, cut.begin(), name, sizeof name);
  EXPECT_EQ(std::string(name), std::string(255, 'm'));
  EXPECT_EQ(*p, '}');

  char small[8];
  Scan s("{abcdefghij}");
  ReadBracedName(&s.lexer, s.begin(), small, sizeof small);
  EXPECT_EQ(std::string(small), "abcdefg");
}

TEST(XLexer, ReadsWideNames) {
  Scan s("{ \"\x82}\x82\xa2\"");
  char name[kXNameSize];
  const char* p = ReadBracedWideName(&s.lexer, s.begin(), name, sizeof name);
  // A '}' as the second byte of a pair does not stop the copy.
  EXPECT_EQ(std::string(name), "\x82}\x82\xa2");
  EXPECT_EQ(*p, '"');
}

TEST(XLexer, KeywordsNeedTheirBlankAndCase) {
  Scan s("Frame {");
  EXPECT_TRUE(MatchesXKeyword(&s.lexer, s.begin(), "Frame "));
  for (const char* text : {"Frame{", "Frame\t{", "frame {", "Fram"}) {
    Scan t(text);
    EXPECT_FALSE(MatchesXKeyword(&t.lexer, t.begin(), "Frame ")) << text;
  }
  Scan m("MaterialAnimationSet {");
  EXPECT_FALSE(MatchesXKeyword(&m.lexer, m.begin(), "Material "));
}

TEST(XLexer, ReadsObjectStartsAndReferences) {
  char name[kXNameSize];
  Scan named("Frame  Body01 { 1; }");
  const char* p = ReadXObjectStart(&named.lexer, named.begin(), name, sizeof name);
  EXPECT_EQ(std::string(name), "Body01");
  EXPECT_EQ(*p, ' ');
  EXPECT_EQ(named.Offset(p), 15u);

  Scan unnamed("Frame {1}");
  p = ReadXObjectStart(&unnamed.lexer, unnamed.begin(), name, sizeof name);
  EXPECT_EQ(std::string(name), "");
  EXPECT_EQ(*p, '1');

  Scan ref(" {  Arm  } 5");
  p = ReadXReference(&ref.lexer, ref.begin(), name, sizeof name);
  EXPECT_EQ(std::string(name), "Arm");
  EXPECT_EQ(*p, ' ');
  EXPECT_FALSE(ref.lexer.failed);
}

TEST(XLexer, SkipsUnknownItemsWhole) {
  Scan s("Other name { a { b } c } } rest");
  const char* p = s.begin();
  int steps = 0;
  while (*p != '}' && steps < 10) {
    p = SkipUnknownXItem(&s.lexer, p);
    p = SkipSeparators(&s.lexer, p);
    ++steps;
  }
  EXPECT_EQ(steps, 3);  // the keyword, the name, the braced body
  EXPECT_EQ(std::string(p, s.lexer.end), "} rest");
  EXPECT_FALSE(s.lexer.failed);
}

TEST(XLexer, EveryScanStopsAtTheEnd) {
  char name[kXNameSize];
  float f;
  int32_t i;
  using Routine = const char* (*)(XLexer*, const char*);
  const struct {
    Routine routine;
    const char* text;
  } cases[] = {
      {SkipSeparators, " ;,\t\"\r\n"}, {SkipToOpenBrace, "ab } 1"}, {SkipToCloseBrace, "ab { 1"},
      {SkipToNumber, "ab {}+e"},         {SkipXObjectBody, "a { b }"},
  };
  for (const auto& c : cases) {
    Scan s(c.text);
    EXPECT_EQ(c.routine(&s.lexer, s.begin()), s.lexer.end) << c.text;
    EXPECT_TRUE(s.lexer.failed) << c.text;
  }
  Scan s("  \"\t");
  EXPECT_EQ(ReadBracedName(&s.lexer, s.begin(), name, sizeof name), s.lexer.end);
  EXPECT_TRUE(s.lexer.failed);
  EXPECT_EQ(std::string(name), "");
  Scan e("");
  EXPECT_EQ(ReadFloat(&e.lexer, e.begin(), &f), e.lexer.end);
  EXPECT_EQ(ReadInt(&e.lexer, e.begin(), &i), e.lexer.end);
  EXPECT_EQ(ReadXObjectStart(&e.lexer, e.begin(), name, sizeof name), e.lexer.end);
  EXPECT_EQ(ReadXReference(&e.lexer, e.begin(), name, sizeof name), e.lexer.end);
  EXPECT_EQ(SkipToken(&e.lexer, e.begin()), e.lexer.end);
  EXPECT_EQ(SkipUnknownXItem(&e.lexer, e.begin()), e.lexer.end);
  EXPECT_TRUE(e.lexer.failed);
  // A token and a number that run to the end are whole: no failure.
  Scan t("abc 12");
  EXPECT_EQ(SkipToken(&t.lexer, t.begin()), t.begin() + 3);
  EXPECT_EQ(ReadInt(&t.lexer, t.begin() + 3, &i), t.lexer.end);
  EXPECT_EQ(i, 12);
  EXPECT_FALSE(t.lexer.failed);
  // The bounded skip stops at its limit without failing.
  Scan b("   x");
  EXPECT_EQ(SkipSeparatorsBounded(&b.lexer, b.begin(), b.begin() + 2), b.begin() + 2);
  EXPECT_FALSE(b.lexer.failed);
}

TEST(XLexer, RewriterModeKeepsQuotesInTokens) {
  Scan reader("\"a;b\" c");
  Scan rewriter("\"a;b\" c", kXLexRewriter);
  EXPECT_EQ(reader.Offset(SkipSeparators(&reader.lexer, reader.begin())), 1u);
  EXPECT_EQ(rewriter.Offset(SkipSeparators(&rewriter.lexer, rewriter.begin())), 0u);
  // A reader token stops at ';' and '"'; a rewriter token only at a blank.
  EXPECT_EQ(reader.Offset(SkipToken(&reader.lexer, reader.begin() + 1)), 2u);
  EXPECT_EQ(rewriter.Offset(SkipToken(&rewriter.lexer, rewriter.begin())), 5u);
  EXPECT_TRUE(IsXSeparator(&reader.lexer, '"'));
  EXPECT_FALSE(IsXSeparator(&rewriter.lexer, '"'));
  EXPECT_TRUE(IsXSeparator(&rewriter.lexer, ';'));
}

}  // namespace
