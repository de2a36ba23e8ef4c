// The .x text lexer: the scanning routines that walk a position through a model text, the
// comment rule that runs before any parsing, and the rules every data object shares (keyword
// with its blank, optional name, braced body, references in braces).
//
// There is no token list: a reader knows how many numbers and names come next and calls these
// routines one after the other. Every routine is bounded by the text's end: a routine that does
// not find what it looks for stops at the end and marks the scan failed, so a reader can run on
// without checks and refuse the text once at the end. The scan never reads past the end.
//
// Separators are every byte 0x00 to 0x20, ';', ',' and the double quote; every other byte (the
// braces and all bytes of 0x80 and above too) is a token byte. The rewriters scan with two
// differences, selected by the mode: the double quote is a token byte, and a token ends only at a
// byte of 0x20 or below.
#pragma once

#include <cstddef>
#include <cstdint>

// Name and reference buffers hold at most 255 bytes and a NUL; numbers are converted from at
// most 199 characters. Longer names and numbers are cut there and the rest is passed over.
constexpr int kXNameSize = 256;
constexpr int kXNumberSize = 200;

enum XLexMode : int32_t {
  kXLexReader = 0,    // the readers' rules
  kXLexRewriter = 1,  // the rewriters': '"' is no separator, a token ends only at 0x20 or below
};

// One scan over one text. The routines take it by pointer because they set failed.
struct XLexer {
  const char* begin;
  const char* end;  // one past the last byte
  XLexMode mode;
  bool failed;  // set by a routine that reached the end without finding what it looks for
};

XLexer MakeXLexer(const char* text, size_t length, XLexMode mode = kXLexReader);

// Blanks the comments of the text in place: at a '#' or "//" every byte up to the next carriage
// return (which stays) becomes a blank. A comment therefore ends only at a carriage return, and
// quotes do not protect. The last two bytes are never examined nor blanked.
void BlankXComments(char* text, size_t length);

bool IsXSeparator(const XLexer* lexer, uint8_t byte);

// Each routine returns the new position, never past the end.
// Skips separators; returns the first token byte (at the end: failed).
const char* SkipSeparators(XLexer* lexer, const char* position);
// The same, stopping also at limit (at most the end), without failing there: the top level's
// loop, for which the end of the text is the normal way out.
const char* SkipSeparatorsBounded(XLexer* lexer, const char* position, const char* limit);
// Skips token bytes; returns the first separator (a separator does not move).
const char* SkipToken(XLexer* lexer, const char* position);
// The next '{' / the next '}' (braces are not counted); at the end: failed.
const char* SkipToOpenBrace(XLexer* lexer, const char* position);
const char* SkipToCloseBrace(XLexer* lexer, const char* position);
// Skips '{', bytes 0x00 to 0x20 and '"', then copies bytes up to '}', a byte of 0x20 or below or
// '"' into name (at most size - 1 bytes, the rest passed over) with a NUL. Returns the position
// of the byte that stopped the copy.
const char* ReadBracedName(XLexer* lexer, const char* position, char* name, size_t size);
// The same for double-byte text: copies pairs until '}' or '"' starts a pair; two NULs end it.
const char* ReadBracedWideName(XLexer* lexer, const char* position, char* name, size_t size);
// The next digit, '.' or '-', passing over everything else; at the end: failed.
const char* SkipToNumber(XLexer* lexer, const char* position);
// Over digits, '.' and '-'.
const char* SkipNumberChars(XLexer* lexer, const char* position);
// SkipToNumber, then the run of digits, '.' and '-' as a decimal number (its leading valid part;
// no exponent, no '+'). At the end: 0 and failed.
const char* ReadFloat(XLexer* lexer, const char* position, float* value);
// The same over digits and '-' only, saturated to the 32-bit range.
const char* ReadInt(XLexer* lexer, const char* position, int32_t* value);

// The shared rules of the grammar.
// True when the text at position is keyword (given with its blank: "Frame "), case-sensitive.
bool MatchesXKeyword(const XLexer* lexer, const char* position, const char* keyword);
// At an object's keyword: skips it and its separators, reads the optional name (empty without
// one) and returns the position after the body's '{'.
const char* ReadXObjectStart(XLexer* lexer, const char* position, char* name, size_t size);
// A reference: the next '{', the name inside, and past the next '}'.
const char* ReadXReference(XLexer* lexer, const char* position, char* name, size_t size);
// Past the '}' that closes the body the position lies in (braces counted); at the end: failed.
const char* SkipXObjectBody(XLexer* lexer, const char* position);
// From an object's keyword (or name): past the whole object, its braces counted.
const char* SkipXObject(XLexer* lexer, const char* position);
// Passes over one item that a reader does not know inside a body: a braced object whole (its
// keyword, name and body, braces counted) or else one token. Always advances unless at a '}' or
// the end.
const char* SkipUnknownXItem(XLexer* lexer, const char* position);
