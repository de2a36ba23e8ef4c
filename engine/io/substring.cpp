/*
 * Runs one Horspool search for every entry point: FindTextInString measures its text with strlen,
 * FindTextInBuffer passes its length, and the other two forward to FindTextInBuffer.
 */
#include "engine/io/substring.h"

#include <cstring>

namespace {

int32_t Search(const unsigned char* text, int64_t n, const char* patternText) {
  // A null text or pattern, or a length of zero or below, is never found.
  if (text == nullptr || patternText == nullptr || n <= 0) return -1;
  const unsigned char* pattern = reinterpret_cast<const unsigned char*>(patternText);
  const size_t patternLength = std::strlen(patternText);
  if (patternLength <= 1 || static_cast<int64_t>(patternLength) > n) return -1;
  const int64_t m = static_cast<int64_t>(patternLength);
  // Each byte's distance from its last occurrence before the final pattern byte to that byte.
  int64_t skip[256];
  for (int64_t& s : skip) s = m;
  // For "abc" (m=3): skip['a']=2, skip['b']=1, every other byte 3. The final byte is left out so
  // that matching it still moves forward.
  for (int64_t i = 0; i + 1 < m; i++) skip[pattern[i]] = m - 1 - i;
  const unsigned char lastByte = pattern[m - 1];
  // p is the text byte under the pattern's last byte. In "xxabc", p is 2 ('a', skip 2), then 4,
  // where the backward compare matches and returns 2.
  for (int64_t p = m - 1; p < n; p += skip[text[p]]) {
    if (text[p] != lastByte) continue;
    int64_t j = m - 1;
    int64_t k = p;
    for (;;) {
      j--;
      k--;
      if (pattern[j] != text[k]) break;
      if (j == 0) return static_cast<int32_t>(k);
    }
  }
  return -1;
}

}  // namespace

int32_t FindTextInString(const char* text, const char* pattern) {
  if (text == nullptr) return -1;
  return Search(reinterpret_cast<const unsigned char*>(text),
                static_cast<int64_t>(std::strlen(text)), pattern);
}

int32_t FindTextInBuffer(const char* text, int32_t length, const char* pattern) {
  return Search(reinterpret_cast<const unsigned char*>(text), length, pattern);
}

int32_t FindSubstring(const char* text, int32_t length, const char* pattern) {
  return FindTextInBuffer(text, length, pattern);
}

int32_t FindBlockText(const char* text, int32_t length, const char* pattern) {
  return FindTextInBuffer(text, length, pattern);
}
