/*
 * Loads a whole input file into one fixed global memory block with its comments blanked, and
 * offers bounded walks over those bytes: a pattern search from an offset, a line-end skip and a
 * brace-counted block skip. ReadXRewriteInput must succeed before the walks are used, and
 * FreeXRewriteInput releases the block. Offsets are 32-bit signed, and -1 means not found.
 */
#include "engine/modelio/x_rewrite_text.h"

#include <host/win32.h>

#include <cstring>

#include "engine/io/substring.h"
#include "engine/modelio/x_lexer.h"

int32_t ReadXRewriteInput(const char* path, XRewriteText* text) {
  *text = {};
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD high = 0;
  const DWORD size = GetFileSize(file, &high);
  // Offsets into the text are 32-bit signed, as the block search takes them.
  const bool fits = size != INVALID_FILE_SIZE && high == 0 && size <= INT32_MAX;
  // An empty file or one that does not fit allocates nothing, so an empty file ends with bytes
  // null and length 0.
  char* bytes = fits && size > 0 ? static_cast<char*>(GlobalAlloc(GMEM_FIXED, size)) : nullptr;
  DWORD read = 0;
  // The file must come in one ReadFile call: a short read (read != size) fails like an error. The
  // handle is closed on both paths before the block is freed.
  const bool ok =
      fits && (size == 0 || (bytes && ReadFile(file, bytes, size, &read, nullptr) && read == size));
  CloseHandle(file);
  if (!ok) {
    if (bytes) GlobalFree(bytes);
    return 0;
  }
  text->bytes = bytes;
  text->length = static_cast<int32_t>(size);
  BlankXComments(text->bytes, static_cast<size_t>(text->length));
  return 1;
}

void FreeXRewriteInput(XRewriteText* text) {
  if (text->bytes) GlobalFree(text->bytes);
  *text = {};
}

int32_t FindXText(const XRewriteText& text, int32_t from, const char* pattern) {
  // Starting exactly at length also returns -1 without searching.
  if (from < 0 || from >= text.length) return -1;
  const int32_t at = FindBlockText(text.bytes + from, text.length - from, pattern);
  return at < 0 ? -1 : from + at;
}

int32_t SkipXLineEnd(const XRewriteText& text, int32_t at) {
  if (at < text.length && text.bytes[at] == '\r' && at + 1 < text.length &&
      text.bytes[at + 1] == '\n') {
    return at + 2;
  }
  if (at < text.length && text.bytes[at] == '\n') return at + 1;
  return at;
}

int32_t SkipXBlock(const XRewriteText& text, int32_t from) {
  const char* open =
      from < text.length
          ? static_cast<const char*>(std::memchr(text.bytes + from, '{', text.length - from))
          : nullptr;
  if (!open) return -1;
  int32_t depth = 1;
  // Comments were blanked on read, so braces inside them are not counted. For example, "A
  // {x{}}\r\nB" from 0 goes to depth 1, 2, 1 and then 0 at the last '}', and the result is the
  // offset just past the CR LF.
  for (int32_t at = static_cast<int32_t>(open - text.bytes) + 1; at < text.length; ++at) {
    const char c = text.bytes[at];
    if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return SkipXLineEnd(text, at + 1);
    }
  }
  return -1;
}
