// The input side of the .x text rewriters: the whole input file in one global memory block with
// its comments blanked, and the bounded walks over it that every rewriter shares. Nothing here
// reads outside the text.
#pragma once

#include <cstdint>

struct XRewriteText {
  char* bytes;     // GlobalAlloc (GMEM_FIXED) block of length bytes, no terminating zero
  int32_t length;  // 0 for an empty file (bytes is then null)
};

// Reads the file whole and blanks its comments. 0, with nothing kept, when it cannot be opened
// or read whole or the memory cannot be had.
int32_t ReadXRewriteInput(const char* path, XRewriteText* text);
void FreeXRewriteInput(XRewriteText* text);

// The offset of the first occurrence of pattern at or after from, or -1.
int32_t FindXText(const XRewriteText& text, int32_t from, const char* pattern);
// Past a line end (CR LF, or LF alone) standing at at; at itself when none stands there.
int32_t SkipXLineEnd(const XRewriteText& text, int32_t at);
// The end of the block whose keyword starts at from: past its first '{', the braces counted
// until they balance, then past the closing '}' and a line end standing after it. -1 when the
// block is not closed before the end of the text (or has no '{').
int32_t SkipXBlock(const XRewriteText& text, int32_t from);
