/*
 * Builds two 256-entry byte-class tables at compile time, one per lexer mode, and every scanning
 * routine looks up each byte's class in the table its lexer's mode selects. The low-level scanners
 * are ScanClass (first byte with or without a class bit), ScanTo (memchr for one byte) and
 * SkipNameLead. The public routines combine them and set the lexer's failed flag where they reach
 * the end without a hit. The object-level routines are built only from these scanners, so every
 * returned position stays within the text.
 */
#include "engine/modelio/x_lexer.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// Byte classes, one table per mode: bit 0 separator, bit 1 token end (a byte SkipToken stops
// at), bit 2 number byte of ReadFloat (digits, '.', '-'), bit 3 number byte of ReadInt.
constexpr uint8_t kSeparator = 1;
constexpr uint8_t kTokenEnd = 2;
constexpr uint8_t kFloatByte = 4;
constexpr uint8_t kIntByte = 8;

// In reader mode a token ends at any separator; in rewriter mode only at bytes 0x00 to 0x20. So in
// rewriter mode SkipToken over "1.0;x y" stops at the blank, not at ';'.
constexpr std::array<uint8_t, 256> MakeClasses(XLexMode mode) {
  std::array<uint8_t, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    bool low = b <= 0x20;
    bool punctuation = b == ';' || b == ',';
    bool quote = b == '"';
    bool separator = low || punctuation || (quote && mode == kXLexReader);
    bool token_end = mode == kXLexReader ? separator : low;
    uint8_t c = 0;
    if (separator) c |= kSeparator;
    if (token_end) c |= kTokenEnd;
    // '-' is a number byte for both readers, '.' only for ReadFloat: ReadInt on "12.5" gives 12
    // and returns at the '.'.
    if ((b >= '0' && b <= '9') || b == '-') c |= kFloatByte | kIntByte;
    if (b == '.') c |= kFloatByte;
    classes[b] = c;
  }
  return classes;
}

constexpr std::array<uint8_t, 256> kReaderClasses = MakeClasses(kXLexReader);
constexpr std::array<uint8_t, 256> kRewriterClasses = MakeClasses(kXLexRewriter);

inline const uint8_t* ClassesOf(const XLexer* lexer) {
  return lexer->mode == kXLexReader ? kReaderClasses.data() : kRewriterClasses.data();
}

// The cast to unsigned makes bytes of 0x80 and above index entries 128 to 255 rather than a
// negative offset.
inline uint8_t ByteAt(const char* position) { return static_cast<uint8_t>(*position); }

// The first position from position whose class has a bit of mask (want true) or none (want
// false); the end when there is none.
inline const char* ScanClass(const uint8_t* classes, const char* position, const char* end,
                             uint8_t mask, bool want) {
  while (position < end && ((classes[ByteAt(position)] & mask) != 0) != want) ++position;
  return position;
}

// memchr is bounded by the text's end; a position at or past the end finds nothing and fails.
const char* ScanTo(XLexer* lexer, const char* position, char wanted) {
  const void* found = position < lexer->end
                          ? std::memchr(position, wanted, static_cast<size_t>(lexer->end - position))
                          : nullptr;
  if (!found) {
    lexer->failed = true;
    // Returning the end rather than null lets callers keep chaining calls, each of which then
    // stays at the end.
    return lexer->end;
  }
  return static_cast<const char*>(found);
}

// The leading skip of the braced-name readers: '{', bytes 0x00 to 0x20 and '"'.
const char* SkipNameLead(XLexer* lexer, const char* position) {
  while (position < lexer->end) {
    uint8_t b = ByteAt(position);
    if (b != '{' && b > 0x20 && b != '"') return position;
    ++position;
  }
  // Only a text that runs out before any name byte fails here; an empty name later does not.
  lexer->failed = true;
  return position;
}

}  // namespace

XLexer MakeXLexer(const char* text, size_t length, XLexMode mode) {
  return XLexer{text, text + length, mode, false};
}

void BlankXComments(char* text, size_t length) {
  if (length < 3) return;
  // Stopping two bytes short lets text[i + 1] be read without leaving the buffer; a comment that
  // runs to the end leaves those two bytes as they were.
  size_t last = length - 2;  // the first byte never examined
  for (size_t i = 0; i < last; ++i) {
    // After blanking, i sits at the '\r' (or at last), and the loop's ++i moves past it, so the
    // carriage return itself is never blanked.
    if (text[i] != '#' && !(text[i] == '/' && text[i + 1] == '/')) continue;
    while (i < last && text[i] != '\r') text[i++] = ' ';
  }
}

bool IsXSeparator(const XLexer* lexer, uint8_t byte) {
  return (ClassesOf(lexer)[byte] & kSeparator) != 0;
}

const char* SkipSeparators(XLexer* lexer, const char* position) {
  position = ScanClass(ClassesOf(lexer), position, lexer->end, kSeparator, false);
  if (position == lexer->end) lexer->failed = true;
  return position;
}

// No failure here: reaching the limit is the caller's normal exit.
const char* SkipSeparatorsBounded(XLexer* lexer, const char* position, const char* limit) {
  if (limit > lexer->end) limit = lexer->end;
  return ScanClass(ClassesOf(lexer), position, limit, kSeparator, false);
}

const char* SkipToken(XLexer* lexer, const char* position) {
  return ScanClass(ClassesOf(lexer), position, lexer->end, kTokenEnd, true);
}

const char* SkipToOpenBrace(XLexer* lexer, const char* position) {
  return ScanTo(lexer, position, '{');
}

const char* SkipToCloseBrace(XLexer* lexer, const char* position) {
  return ScanTo(lexer, position, '}');
}

const char* ReadBracedName(XLexer* lexer, const char* position, char* name, size_t size) {
  position = SkipNameLead(lexer, position);
  size_t n = 0;
  while (position < lexer->end) {
    uint8_t b = ByteAt(position);
    if (b == '}' || b <= 0x20 || b == '"') break;
    // Leaves room for the NUL; bytes past the buffer are still passed over, so the position always
    // reaches the stopping byte.
    if (n + 1 < size) name[n++] = static_cast<char>(b);
    ++position;
  }
  if (size > 0) name[n] = '\0';
  return position;
}

const char* ReadBracedWideName(XLexer* lexer, const char* position, char* name, size_t size) {
  position = SkipNameLead(lexer, position);
  size_t n = 0;
  // '}' and '"' only stop the copy at even offsets from the name's start; a single byte left
  // before the end stops the loop without failing.
  while (lexer->end - position >= 2 && *position != '}' && *position != '"') {
    if (n + 4 <= size) {  // room for the pair and the two NULs
      name[n++] = position[0];
      name[n++] = position[1];
    }
    position += 2;
  }
  // n is even and at most size - 2 whenever size is at least 2, so both NULs fit.
  if (size >= 2) name[n] = name[n + 1] = '\0';
  return position;
}

const char* SkipToNumber(XLexer* lexer, const char* position) {
  position = ScanClass(ClassesOf(lexer), position, lexer->end, kFloatByte, true);
  if (position == lexer->end) lexer->failed = true;
  return position;
}

const char* SkipNumberChars(XLexer* lexer, const char* position) {
  return ScanClass(ClassesOf(lexer), position, lexer->end, kFloatByte, false);
}

const char* ReadFloat(XLexer* lexer, const char* position, float* value) {
  const uint8_t* classes = ClassesOf(lexer);
  position = SkipToNumber(lexer, position);
  const char* run_end = ScanClass(classes, position, lexer->end, kFloatByte, false);
  // At most 199 characters are converted, but run_end is returned, so the rest of a longer run is
  // passed over.
  const char* cut = run_end - position < kXNumberSize ? run_end : position + (kXNumberSize - 1);
  double result = 0.0;
  // Fixed format takes the leading valid part: "1.5-2" gives 1.5. A run with no valid start, such
  // as "-" or ".", is handled below as 0.
  std::from_chars_result parsed = std::from_chars(position, cut, result, std::chars_format::fixed);
  if (parsed.ec == std::errc::result_out_of_range) {
    // Overflow and underflow as the C conversion gives them (infinity, or a tiny value / 0).
    char digits[kXNumberSize];
    // cut - position is at most 199, so the copy and its NUL fit in the 200-byte buffer; the run
    // holds only digits, '.' and '-', so strtod sees no exponent either.
    std::memcpy(digits, position, static_cast<size_t>(cut - position));
    digits[cut - position] = '\0';
    result = std::strtod(digits, nullptr);
  } else if (parsed.ec != std::errc()) {
    result = 0.0;
  }
  *value = static_cast<float>(result);
  return run_end;
}

const char* ReadInt(XLexer* lexer, const char* position, int32_t* value) {
  const uint8_t* classes = ClassesOf(lexer);
  position = SkipToNumber(lexer, position);
  const char* run_end = ScanClass(classes, position, lexer->end, kIntByte, false);
  const char* cut = run_end - position < kXNumberSize ? run_end : position + (kXNumberSize - 1);
  // The leading valid part: an optional '-' and the digits after it, saturated.
  const char* p = position;
  bool negative = p < cut && *p == '-';
  if (negative) ++p;
  int64_t magnitude = 0;
  for (; p < cut && *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    // Capping the magnitude at 2^31 keeps the int64 from overflowing and lets "-2147483648" come
    // out exactly as INT32_MIN; "3000000000" is clamped to INT32_MAX below.
    if (magnitude > INT64_C(0x80000000)) magnitude = INT64_C(0x80000000);
  }
  // A run with no digits after the optional '-', such as "--5", gives 0.
  int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT32_MAX) signed_value = INT32_MAX;
  *value = static_cast<int32_t>(signed_value);
  return run_end;
}

bool MatchesXKeyword(const XLexer* lexer, const char* position, const char* keyword) {
  size_t length = std::strlen(keyword);
  // The length check comes first, so memcmp never reads past the end.
  return static_cast<size_t>(lexer->end - position) >= length &&
         std::memcmp(position, keyword, length) == 0;
}

const char* ReadXObjectStart(XLexer* lexer, const char* position, char* name, size_t size) {
  if (size > 0) name[0] = '\0';
  position = SkipToken(lexer, position);
  position = SkipSeparators(lexer, position);
  if (position < lexer->end && *position != '{') {
    position = ReadBracedName(lexer, position, name, size);
    position = SkipToOpenBrace(lexer, position);
  }
  // The step past '{' is taken only inside the text; at the end the scanner that reached it has
  // already set failed.
  return position < lexer->end ? position + 1 : position;
}

const char* ReadXReference(XLexer* lexer, const char* position, char* name, size_t size) {
  position = SkipToOpenBrace(lexer, position);
  // The name copy stops at '}', so the close-brace scan normally does not move; braces are not
  // counted.
  position = ReadBracedName(lexer, position, name, size);
  position = SkipToCloseBrace(lexer, position);
  return position < lexer->end ? position + 1 : position;
}

const char* SkipXObjectBody(XLexer* lexer, const char* position) {
  // Depth starts at 1 because the position is already inside the body: "a{b}c}x" returns at the
  // 'x'.
  int64_t depth = 1;
  for (const char* end = lexer->end; position < end; ++position) {
    if (*position == '{') {
      ++depth;
    } else if (*position == '}' && --depth == 0) {
      return position + 1;
    }
  }
  lexer->failed = true;
  return position;
}

const char* SkipXObject(XLexer* lexer, const char* position) {
  position = SkipToOpenBrace(lexer, position);
  return position < lexer->end ? SkipXObjectBody(lexer, position + 1) : position;
}

const char* SkipUnknownXItem(XLexer* lexer, const char* position) {
  // Returning at '}' unmoved lets the caller's body loop see its close.
  if (position >= lexer->end || *position == '}') return position;
  if (*position == '{') return SkipXObjectBody(lexer, position + 1);
  const uint8_t* classes = ClassesOf(lexer);
  // The token run also stops at '{' or '}', so a following braced object or the body's close is
  // left for the next call.
  while (position < lexer->end && !(classes[ByteAt(position)] & kTokenEnd) && *position != '{' &&
         *position != '}')
    ++position;
  return position;
}
