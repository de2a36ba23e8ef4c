// Model texts come from files on disk: every lexer routine, in either mode, must stay inside the
// text, move only forward and mark a scan that ran out as failed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/modelio/x_lexer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  // The first byte picks the mode; the rest is the text, in a buffer of its exact size so that
  // any read past it is caught.
  const XLexMode mode = (data[0] & 1) ? kXLexRewriter : kXLexReader;
  std::vector<char> text(data + 1, data + size);
  BlankXComments(text.data(), text.size());
  XLexer lexer = MakeXLexer(text.data(), text.size(), mode);
  char name[kXNameSize];
  char small[3];
  const char* p = lexer.begin;
  // Each step picks a routine from the text itself, so every routine meets every position.
  for (int steps = 0; p < lexer.end && steps < 4096; ++steps) {
    const char* before = p;
    float f;
    int32_t i;
    switch (static_cast<uint8_t>(*p) % 16) {
      case 0: p = SkipSeparators(&lexer, p); break;
      case 1: p = SkipSeparatorsBounded(&lexer, p, lexer.end - 1); break;
      case 2: p = SkipToken(&lexer, p); break;
      case 3: p = SkipToOpenBrace(&lexer, p); break;
      case 4: p = SkipToCloseBrace(&lexer, p); break;
      case 5: p = ReadBracedName(&lexer, p, name, sizeof name); break;
      case 6: p = ReadBracedWideName(&lexer, p, small, sizeof small); break;
      case 7: p = SkipToNumber(&lexer, p); break;
      case 8: p = SkipNumberChars(&lexer, p); break;
      case 9: p = ReadFloat(&lexer, p, &f); break;
      case 10: p = ReadInt(&lexer, p, &i); break;
      case 11: p = ReadXObjectStart(&lexer, p, small, sizeof small); break;
      case 12: p = ReadXReference(&lexer, p, name, sizeof name); break;
      case 13: p = SkipXObjectBody(&lexer, p); break;
      case 14: p = SkipUnknownXItem(&lexer, p); break;
      default: MatchesXKeyword(&lexer, p, "Frame "); break;
    }
    if (p < before || p > lexer.end) __builtin_trap();
    if (p == before) ++p;
  }
  return 0;
}
