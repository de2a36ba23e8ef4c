// The substring search: the leftmost match, the short-pattern rule, the ends of the text, and
// the buffer forms that see past NUL bytes.
#include "engine/io/substring.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

struct Case {
  const char* text;
  const char* pattern;
  int32_t expected;
};

TEST(Substring, FindsTheLeftmostOccurrence) {
  const Case cases[] = {
      {"Frame Light01", "Light", 6},
      {"abcabc", "abc", 0},  // at the start; the earlier of two
      {"xxxxab", "ab", 4},   // at the very end: n - m
      {"aaaab", "aab", 2},   // a partial match before the real one
      {"abababX", "abX", 4},
      {"ab", "abc", -1},  // text shorter than the pattern
      {"abc", "c", -1},   // one-byte patterns are never found
      {"abc", "", -1},
      {"", "ab", -1},
      {"\x82\xa0\x82\xa2", "\xa0\x82", 1},  // bytes, not characters
      {"Light", "light", -1},               // no case folding
  };
  for (const Case& c : cases) {
    const int32_t n = static_cast<int32_t>(std::char_traits<char>::length(c.text));
    EXPECT_EQ(FindTextInString(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
    EXPECT_EQ(FindTextInBuffer(c.text, n, c.pattern), c.expected) << c.text;
    EXPECT_EQ(FindSubstring(c.text, n, c.pattern), c.expected) << c.text;
    EXPECT_EQ(FindBlockText(c.text, n, c.pattern), c.expected) << c.text;
  }
}

TEST(Substring, BufferFormsSeePastNulBytes) {
  const std::string text("Mesh\0Material {", 15);
  EXPECT_EQ(FindTextInBuffer(text.data(), 15, "Material"), 5);
  EXPECT_EQ(FindTextInString(text.data(), "Material"), -1);
  // The length bounds the search: a match that would end past it is not seen.
  EXPECT_EQ(FindTextInBuffer(text.data(), 12, "Material"), -1);
  EXPECT_EQ(FindTextInBuffer(text.data(), 0, "Me"), -1);
  EXPECT_EQ(FindTextInBuffer(text.data(), -5, "Me"), -1);
  EXPECT_EQ(FindTextInBuffer(nullptr, 10, "Me"), -1);
}

// Against the plain left-to-right search on random texts over a small alphabet, where partial
// matches and repeated bytes are common.
TEST(Substring, AgreesWithTheNaiveSearch) {
  std::mt19937 rng(5);
  for (int round = 0; round < 2000; round++) {
    std::string text(rng() % 40, 'a');
    for (char& ch : text) ch = static_cast<char>('a' + rng() % 3);
    std::string pattern(2 + rng() % 4, 'a');
    for (char& ch : pattern) ch = static_cast<char>('a' + rng() % 3);
    const size_t at = text.find(pattern);
    const int32_t expected = at == std::string::npos ? -1 : static_cast<int32_t>(at);
    ASSERT_EQ(FindTextInBuffer(text.data(), static_cast<int32_t>(text.size()), pattern.c_str()),
              expected)
        << text << " / " << pattern;
  }
}

}  // namespace
