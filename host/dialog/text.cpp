/*
 * Converts text between the program's code page 932 and UTF-8 without ever failing, and prepares
 * text for display and for the capture log. Both conversions go through Lossy, which falls back to
 * one character at a time when the whole string does not convert.
 */
#include "dialog/text.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "kernel/sjis.h"
#include "text/sjis.h"

namespace {

// Converts what converts whole; a piece that does not (a stray byte, a character the other side
// has no code for) is converted one character at a time, each failing one becoming bad.
template <typename Convert, typename Step>
std::string Lossy(const std::string& in, Convert convert, Step step, const char* bad) {
  std::string out;
  // The common case: the whole text converts in one call.
  if (convert(in, &out)) return out;
  out.clear();
  for (size_t i = 0; i < in.size();) {
    size_t n = step(in, i);
    std::string piece;
    out += convert(std::string_view(in).substr(i, n), &piece) ? piece : std::string(bad);
    i += n;
  }
  return out;
}

}  // namespace

std::string HostTextToUtf8(const std::string& cp932) {
  // A lead byte followed by another byte is one two-byte character; a lead byte at the very end
  // stands alone.
  auto step = [](const std::string& s, size_t i) -> size_t {
    return IsSjisLeadByte(static_cast<uint8_t>(s[i])) && i + 1 < s.size() ? 2 : 1;
  };
  return Lossy(cp932, SjisToUtf8, step, "\xEF\xBF\xBD");
}

std::string HostTextFromUtf8(const std::string& utf8) {
  auto step = [](const std::string& s, size_t i) -> size_t {
    size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    return n;
  };
  return Lossy(utf8, Utf8ToSjis, step, "?");
}

std::string HostTextLineBreaks(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // CR LF becomes a single LF, so "a\r\nb\rc" gives "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string HostTextLogField(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
