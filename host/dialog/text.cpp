#include "dialog/text.h"

#include <iconv.h>

#include <cerrno>

#include <cstdio>

namespace {

// Converts with iconv, replacing what does not convert and going on after it. "CP932" keeps
// 0x5C a backslash, which "SHIFT_JIS" would turn into a yen sign.
std::string Convert(const char* to, const char* from, const std::string& in, const char* bad,
                    size_t bad_step) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return in;
  std::string out;
  char buffer[256];
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out += bad;
      size_t step = bad_step < left ? bad_step : left;
      if (errno == EILSEQ && from[0] == 'U') {
        // Skip one whole UTF-8 character.
        step = 1;
        while (step < left && (static_cast<unsigned char>(src[step]) & 0xC0) == 0x80) ++step;
      }
      src += step;
      left -= step;
    }
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  iconv_close(cd);
  return out;
}

}  // namespace

std::string HostTextToUtf8(const std::string& cp932) {
  return Convert("UTF-8", "CP932", cp932, "\xEF\xBF\xBD", 1);
}

std::string HostTextFromUtf8(const std::string& utf8) {
  return Convert("CP932", "UTF-8", utf8, "?", 1);
}

std::string HostTextLineBreaks(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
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
