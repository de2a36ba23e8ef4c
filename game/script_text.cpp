// The script scans. Every loop is bounded by the text's length: the text from a pack has no NUL.
#include "game/script_text.h"

#include <host/win32.h>

#include <cstdio>
#include <cstring>

namespace {

bool Matches(const char* text, int32_t length, int32_t pos, const char* word, int32_t n) {
  return pos >= 0 && n <= length - pos &&
         std::memcmp(text + pos, word, static_cast<size_t>(n)) == 0;
}

// The decimal value of at most `count` bytes from pos (digits only, as atoi reads them; no
// digit gives 0).
int32_t DecimalAt(const char* text, int32_t length, int32_t pos, int32_t count) {
  int32_t value = 0;
  for (int32_t i = 0; i < count && pos + i < length; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

bool IsScriptControlByte(unsigned char byte) {
  return byte >= 1 && byte <= 19;
}

int32_t FindScriptLabel(const char* text, int32_t length, int32_t number) {
  if (text == nullptr || number < 0) return -1;
  char label[16];
  // "#%d%d%d%d": the thousands, hundreds, tens and ones of the number.
  std::snprintf(label, sizeof label, "#%d%d%d%d", (number / 1000) % 10, (number / 100) % 10,
                (number / 10) % 10, number % 10);
  const int32_t n = static_cast<int32_t>(std::strlen(label));
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] != '#') continue;
    if (Matches(text, length, i, "#end", 4)) return -1;
    if (Matches(text, length, i, label, n)) return i;
  }
  return -1;
}

int32_t FindControlByte(const char* text, int32_t length, int32_t pos) {
  while (pos < length && !IsScriptControlByte(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

int32_t SkipControlBytes(const char* text, int32_t length, int32_t pos) {
  while (pos < length && IsScriptControlByte(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

bool NextLabelCommand(const char* text, int32_t length, int32_t* pos, LabelCommand* out) {
  std::memset(out, 0, sizeof *out);
  for (int32_t i = *pos; i + 1 < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsScriptControlByte(c)) break;
    if (c != '#') continue;
    char kind = text[i + 1];
    if (kind == 'P') {
      // The name starts with the "P" itself and runs to the next control byte or "#".
      int32_t start = i + 1, end = start;
      while (end < length && text[end] != '#' &&
             !IsScriptControlByte(static_cast<unsigned char>(text[end])))
        ++end;
      int32_t n = end - start;
      out->kind = 'P';
      out->voice_fits = n + 5 <= static_cast<int32_t>(sizeof out->voice_name);  // ".wav" and NUL
      int32_t kept = out->voice_fits ? n : 0;
      std::memcpy(out->voice_name, text + start, static_cast<size_t>(kept));
      out->voice_name[kept] = '\0';
      out->value = DecimalAt(text, length, start + 1, 8 < n - 1 ? 8 : n - 1);
      *pos = end;
      return true;
    }
    if (kind == 'C' || kind == 'F') {
      // "#C" consumes four bytes in all, "#F" only its two letters (its digits are read ahead).
      out->kind = kind;
      out->value = DecimalAt(text, length, i + 2, kind == 'C' ? 2 : 4);
      *pos = kind == 'C' ? i + 4 : i + 2;
      if (*pos > length) *pos = length;
      return true;
    }
  }
  return false;
}

int32_t CutAtCharacter(const char* text, int32_t length, int32_t limit) {
  if (limit >= length) return length;
  int32_t pos = 0;
  while (pos < limit) {
    int32_t step = IsDBCSLeadByte(static_cast<BYTE>(text[pos])) ? 2 : 1;
    if (pos + step > limit) break;
    pos += step;
  }
  return pos;
}

int32_t CutScriptLines(const char* text, int32_t length, int32_t starts[8], int32_t lengths[8]) {
  // A cut is due every 64 bytes: the line ends there when a double-byte character starts at the
  // due index, else one byte later (after a single-byte character there, or after the trail byte
  // of a character that started the byte before). Character starts are found by walking from
  // the text's start, so a trail byte that happens to lie in the lead-byte range is never taken
  // for a lead byte.
  auto width = [&](int32_t at) {
    return IsDBCSLeadByte(static_cast<BYTE>(text[at])) && at + 1 < length ? 2 : 1;
  };
  int32_t lines = 0, line_start = 0, due = 64, pos = 0;
  while (lines < 7 && due < length) {
    while (pos + width(pos) <= due) pos += width(pos);  // the character holding byte `due`
    int32_t cut = pos == due && width(pos) == 2 ? due : due + 1;
    if (cut >= length) break;
    starts[lines] = line_start;
    lengths[lines] = cut - line_start;
    ++lines;
    line_start = cut;
    due = cut + 64;
  }
  starts[lines] = line_start;
  lengths[lines] = length - line_start;
  return lines + 1;
}

int32_t ReadNextNumber(const char* text, int32_t length, int32_t textEnd, int32_t pending) {
  int32_t lf = textEnd;
  while (lf < length && text[lf] != '\n') ++lf;
  if (lf + 1 < length && text[lf + 1] == '#') return DecimalAt(text, length, lf + 2, 4);
  if (pending + 1 > 9999 || pending < -1) return -1;
  return FindScriptLabel(text, length, pending + 1) >= 0 ? pending + 1 : -1;
}
