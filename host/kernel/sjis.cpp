#include "kernel/sjis.h"

#include <iconv.h>

#include <cerrno>

namespace {

// One converter per direction and thread: an iconv descriptor is not safe to share.
struct Converter {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

bool Convert(Converter& converter, std::string_view text, std::string* out) {
  out->clear();
  if (converter.cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv(converter.cd, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char buffer[1024];
  while (in_left > 0) {
    char* o = buffer;
    size_t o_left = sizeof(buffer);
    size_t r = iconv(converter.cd, &in, &in_left, &o, &o_left);
    out->append(buffer, o - buffer);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out->clear();
      return false;  // EILSEQ: no mapping; EINVAL: a character cut off at the end
    }
  }
  return true;
}

}  // namespace

bool SjisToUtf8(std::string_view text, std::string* out) {
  thread_local Converter converter("UTF-8", "CP932");
  // Bytes below 0x80 are the same characters in both, and most texts (paths above all: every
  // file open converts one) are nothing else: those are copied without a conversion call.
  bool ascii = converter.cd != reinterpret_cast<iconv_t>(-1);
  for (size_t i = 0; ascii && i < text.size(); ++i)
    ascii = static_cast<unsigned char>(text[i]) < 0x80;
  if (ascii) {
    out->assign(text);
    return true;
  }
  return Convert(converter, text, out);
}

bool Utf8ToSjis(std::string_view text, std::string* out) {
  thread_local Converter converter("CP932", "UTF-8");
  return Convert(converter, text, out);
}

bool Utf16ToUtf8(std::u16string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}
