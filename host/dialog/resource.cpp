/*
 * Reads the resource text format line by line into dialog templates, bitmaps and icons, and keeps
 * the compiled-in files in a global set that is loaded on first use. Tokenize splits each line.
 * Reader::Run then drives a small state machine (outside a block, inside a dialog, inside a
 * picture) whose line handlers fill a private ResourceSet, and only a fully parsed text is moved
 * into the caller's set. Resources() parses every compiled-in file once under the store's mutex.
 * The Find functions and LoadIconA look names up in that set without regard to case, and
 * HostAddResources appends further texts to it.
 */
#include "dialog/resource.h"

#include <host/win32.h>
#include <strings.h>

#include <cstdio>
#include <mutex>
#include <sstream>

#include "dialog/text.h"

// The compiled-in resource files (generated from resources/*.rsc by the build).
extern const char* const kHostResourceFiles[];
// Parallel to kHostResourceFiles: entry i names the file whose text is kHostResourceFiles[i], and
// it appears only in error messages.
extern const char* const kHostResourceFileNames[];
extern const int kHostResourceFileCount;

namespace {

// One word or quoted string of a line; quoted tells a quoted string apart from a bare word, so
// "end" in quotes is not the keyword.
struct Token {
  std::string text;
  bool quoted = false;
};

// Splits a line into words and quoted strings. Quoted strings know \\ \" \r \n \t.
bool Tokenize(const std::string& line, std::vector<Token>* out, std::string* what) {
  // Run reuses the vector for every line, so it is emptied first; on an error it keeps the tokens
  // read so far.
  out->clear();
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // Blanks only separate tokens, and a CR left by a CR LF line end is dropped here.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      // A '#' at the start of a token begins a comment to the end of the line; inside a bare word
      // it is kept, so a#b is one token.
      break;
    } else if (c == '"') {
      Token t;
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\') {
          // A backslash as the last character leaves the loop with closed still false, so it is
          // reported as an unterminated string.
          if (i >= line.size()) break;
          char e = line[i++];
          switch (e) {
            case '\\':
              t.text += '\\';
              break;
            case '"':
              t.text += '"';
              break;
            case 'r':
              t.text += '\r';
              break;
            case 'n':
              t.text += '\n';
              break;
            case 't':
              t.text += '\t';
              break;
            default:
              *what = "unknown escape";
              return false;
          }
        } else {
          t.text += d;
        }
      }
      if (!closed) {
        *what = "unterminated string";
        return false;
      }
      out->push_back(t);
    } else {
      // A bare word ends at a blank or a quote, so ab"c" gives the two tokens ab and the quoted c.
      Token t;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != '"')
        t.text += line[i++];
      out->push_back(t);
    }
  }
  return true;
}

// Parses a bare decimal integer with an optional leading minus, accepted only inside [low, high].
// At most 7 characters are allowed, so the largest magnitude is 9999999 and value can't overflow
// an int; "-" alone, "+5" and "1.0" are refused.
bool Number(const Token& t, int low, int high, int* out) {
  if (t.quoted || t.text.empty() || t.text.size() > 7) return false;
  size_t i = t.text[0] == '-' ? 1 : 0;
  if (i == t.text.size()) return false;
  int value = 0;
  for (; i < t.text.size(); ++i) {
    if (t.text[i] < '0' || t.text[i] > '9') return false;
    value = value * 10 + (t.text[i] - '0');
  }
  if (t.text[0] == '-') value = -value;
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

// Any non-empty text of up to 64 bytes is a name, quoted or bare, so a numeric id is kept as its
// digits, such as "102".
bool ResourceNameToken(const Token& t, std::string* out) {
  if (t.text.empty() || t.text.size() > 64) return false;
  *out = t.text;
  return true;
}

struct StyleName {
  const char* name;
  uint32_t bits;
};

// The words accepted after 'style', each OR-ed in with its bit value.
const StyleName kStyles[] = {
    {"WS_POPUP", WS_POPUP},     {"WS_CHILD", WS_CHILD},     {"WS_VISIBLE", WS_VISIBLE},
    {"WS_CAPTION", WS_CAPTION}, {"WS_SYSMENU", WS_SYSMENU}, {"DS_CENTER", DS_CENTER},
    {"DS_SETFONT", DS_SETFONT},
};

struct KindName {
  const char* name;
  ControlKind kind;
};

// Maps the first word of a control line to its kind.
const KindName kKinds[] = {
    {"groupbox", ControlKind::kGroupBox},       {"text", ControlKind::kStatic},
    {"picture", ControlKind::kPicture},         {"dropdown", ControlKind::kDropDownList},
    {"listbox", ControlKind::kListBox},         {"button", ControlKind::kPushButton},
    {"defbutton", ControlKind::kDefaultButton}, {"checkbox", ControlKind::kCheckBox},
    {"radio", ControlKind::kRadioButton},
};

// Reads exactly 6 or 8 hex digits: six are RRGGBB and get an opaque alpha, eight are AARRGGBB as
// written. For example FF0000 gives 0xFFFF0000, while 00FF0000 gives 0x00FF0000, which has alpha
// 0.
bool ParseHex(const std::string& text, uint32_t* out) {
  if (text.size() != 6 && text.size() != 8) return false;
  uint32_t value = 0;
  for (char c : text) {
    int digit = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    if (digit < 0) return false;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  *out = text.size() == 6 ? 0xFF000000u | value : value;
  return true;
}

// Parses one resource text. A Reader is meant for one Run, since its line counter, block state and
// palette are not reset between runs.
class Reader {
 public:
  bool Run(const std::string& text, ResourceSet* out, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    std::vector<Token> t;
    // number_ counts lines from 1, so an error names the line being read.
    while (std::getline(lines, line)) {
      ++number_;
      std::string what;
      if (!Tokenize(line, &t, &what)) return Fail(error, what);
      // Blank and comment-only lines give no tokens.
      if (t.empty()) continue;
      if (!Line(t, &what)) return Fail(error, what);
    }
    // An open block at the end of the text is reported at the line that opened it.
    if (block_ != kNone) {
      number_ = block_line_;
      return Fail(error, "block without 'end'");
    }
    // Nothing reaches *out before this point, so a failed parse leaves the caller's set as it was.
    // New entries go after the existing ones, which is what lets FindNamed prefer them.
    for (auto& d : set_.dialogs) out->dialogs.push_back(std::move(d));
    for (auto& b : set_.bitmaps) out->bitmaps.push_back(std::move(b));
    for (auto& i : set_.icons) out->icons.push_back(std::move(i));
    return true;
  }

 private:
  // Which kind of block the following lines belong to; kNone between blocks.
  enum Block { kNone, kDialog, kBitmap, kIcon };

  bool Fail(std::string* error, const std::string& what) {
    *error = "line " + std::to_string(number_) + ": " + what;
    return false;
  }

  bool Line(const std::vector<Token>& t, std::string* what) {
    // A quoted first token maps to an empty word, so it matches no keyword.
    const std::string& word = t[0].quoted ? std::string() : t[0].text;
    if (block_ == kNone) {
      // Outside a block only the three opening lines are accepted, each with exactly these token
      // counts.
      if ((word == "dialog" && t.size() == 2) ||
          ((word == "bitmap" || word == "icon") && t.size() == 4)) {
        std::string name;
        if (!ResourceNameToken(t[1], &name)) return Bad(what, "bad resource name");
        // Remembered so that an unclosed block can be reported where it starts.
        block_line_ = number_;
        if (word == "dialog") {
          block_ = kDialog;
          set_.dialogs.push_back(DialogTemplate{});
          set_.dialogs.back().name = name;
          return true;
        }
        BitmapResource b;
        b.name = name;
        // Each side must be 1..kMaxBitmapSide, so a picture holds at most 1024 × 1024 pixels.
        if (!Number(t[2], 1, kMaxBitmapSide, &b.width) ||
            !Number(t[3], 1, kMaxBitmapSide, &b.height))
          return Bad(what, "bad picture size");
        block_ = word == "bitmap" ? kBitmap : kIcon;
        (block_ == kBitmap ? set_.bitmaps : set_.icons).push_back(std::move(b));
        // Each picture starts with an empty palette, so colours defined for an earlier picture
        // can't be used.
        for (uint32_t& c : colors_) c = 0;
        for (bool& d : color_defined_) d = false;
        return true;
      }
      return Bad(what, "expected 'dialog NAME', 'bitmap NAME W H' or 'icon NAME W H'");
    }
    // 'end' is checked before the block's own keywords, so neither block kind can use the word for
    // anything else.
    if (word == "end" && t.size() == 1) return End(what);
    if (block_ == kDialog) return DialogLine(t, what);
    return PictureLine(t, what);
  }

  static bool Bad(std::string* what, const char* text) {
    *what = text;
    return false;
  }

  // A block closes only when it is complete: a picture needs exactly width × height pixels (16
  // rows of 16 for a 16 16 icon), and a dialog needs a rect.
  bool End(std::string* what) {
    if (block_ == kBitmap || block_ == kIcon) {
      BitmapResource& b = block_ == kBitmap ? set_.bitmaps.back() : set_.icons.back();
      if (b.pixels.size() != static_cast<size_t>(b.width) * b.height)
        return Bad(what, "fewer rows than the picture's height");
    } else {
      DialogTemplate& d = set_.dialogs.back();
      // A dialog's width and height stay 0 until a 'rect' line sets them to at least 1.
      if (d.width <= 0 || d.height <= 0) return Bad(what, "dialog without 'rect'");
    }
    block_ = kNone;
    return true;
  }

  bool DialogLine(const std::vector<Token>& t, std::string* what) {
    DialogTemplate& d = set_.dialogs.back();
    const std::string& word = t[0].text;
    if (t[0].quoted) return Bad(what, "expected a keyword");
    if (word == "caption" && t.size() == 2 && t[1].quoted) {
      // The quoted UTF-8 text is stored in code page 932, where a character without a code becomes
      // '?'.
      d.caption = HostTextFromUtf8(t[1].text);
      return true;
    }
    if (word == "font" && t.size() == 3 && t[2].quoted) {
      // Takes a size of 1..72 points followed by a quoted face name.
      if (!Number(t[1], 1, 72, &d.font_size)) return Bad(what, "bad font size");
      d.font_face = HostTextFromUtf8(t[2].text);
      return true;
    }
    if (word == "style" && t.size() >= 2) {
      // Each 'style' line replaces the earlier style, and its words are OR-ed together, as in
      // style WS_POPUP WS_CAPTION.
      d.style = 0;
      for (size_t i = 1; i < t.size(); ++i) {
        bool known = false;
        for (const StyleName& s : kStyles)
          if (!t[i].quoted && t[i].text == s.name) {
            d.style |= s.bits;
            known = true;
          }
        // A quoted word never matches, so it is reported as unknown too.
        if (!known) return Bad(what, "unknown style");
      }
      return true;
    }
    if (word == "rect" && t.size() == 5) {
      // The dialog's origin may be negative, but its size must be at least 1 dialog unit.
      if (!Number(t[1], -32768, 32767, &d.x) || !Number(t[2], -32768, 32767, &d.y) ||
          !Number(t[3], 1, 32767, &d.width) || !Number(t[4], 1, 32767, &d.height))
        return Bad(what, "bad rect");
      return true;
    }
    for (const KindName& k : kKinds) {
      if (word != k.name) continue;
      // KIND ID "TEXT" X Y W H [group]
      if ((t.size() != 7 && t.size() != 8) || !t[2].quoted)
        return Bad(what, "expected 'KIND ID \"TEXT\" X Y W H [group]'");
      // Checked before the line is parsed, so a dialog holds at most kMaxControls controls.
      if (d.controls.size() >= kMaxControls) return Bad(what, "too many controls");
      ControlTemplate c;
      c.kind = k.kind;
      c.text = HostTextFromUtf8(t[2].text);
      // Control ids run from -1 to 65535.
      if (!Number(t[1], -1, 65535, &c.id)) return Bad(what, "bad control id");
      // Unlike the dialog itself, a control may have zero width or height.
      if (!Number(t[3], -32768, 32767, &c.x) || !Number(t[4], -32768, 32767, &c.y) ||
          !Number(t[5], 0, 32767, &c.width) || !Number(t[6], 0, 32767, &c.height))
        return Bad(what, "bad control position");
      if (t.size() == 8) {
        // The optional eighth token must be the bare word group.
        if (t[7].quoted || t[7].text != "group") return Bad(what, "expected 'group'");
        c.group = true;
      }
      d.controls.push_back(std::move(c));
      return true;
    }
    return Bad(what, "unknown dialog line");
  }

  bool PictureLine(const std::vector<Token>& t, std::string* what) {
    BitmapResource& b = block_ == kBitmap ? set_.bitmaps.back() : set_.icons.back();
    if (t[0].quoted) return Bad(what, "expected a keyword");
    // The colour key is the single byte of a quoted string, so any byte, a blank included, can
    // name a colour. A later 'color' line for the same key redefines it for the rows that follow.
    if (t[0].text == "color" && t.size() == 3 && t[1].quoted && t[1].text.size() == 1) {
      unsigned char key = static_cast<unsigned char>(t[1].text[0]);
      uint32_t argb = 0;
      // 'none' is 0, which has alpha 0, so its pixels are transparent.
      if (t[2].text == "none" && !t[2].quoted)
        argb = 0;
      else if (t[2].quoted || !ParseHex(t[2].text, &argb))
        return Bad(what, "bad colour");
      colors_[key] = argb;
      color_defined_[key] = true;
      return true;
    }
    if (t[0].text == "row" && t.size() == 2 && t[1].quoted) {
      // Checked before the width, so a row past the height is reported even when its length is
      // also wrong.
      if (b.pixels.size() >= static_cast<size_t>(b.width) * b.height)
        return Bad(what, "more rows than the picture's height");
      // The width is counted in bytes, so a multibyte UTF-8 character takes as many pixels as it
      // has bytes.
      if (t[1].text.size() != static_cast<size_t>(b.width))
        return Bad(what, "a row must have as many pixels as the picture's width");
      for (unsigned char c : t[1].text) {
        // Each byte is looked up in the palette and becomes one pixel of that colour.
        if (!color_defined_[c]) return Bad(what, "pixel of an undefined colour");
        b.pixels.push_back(colors_[c]);
      }
      return true;
    }
    return Bad(what, "expected 'color \"C\" RRGGBB|none' or 'row \"...\"'");
  }

  ResourceSet set_;
  Block block_ = kNone;
  int number_ = 0;
  int block_line_ = 0;
  // The current picture's palette, indexed by key byte; color_defined_ marks which keys a 'color'
  // line has set.
  uint32_t colors_[256] = {};
  bool color_defined_[256] = {};
};

// The process-wide resources: loaded turns true once the compiled-in files have been read into
// set, and mutex guards both fields.
struct Store {
  std::mutex mutex;
  bool loaded = false;
  ResourceSet set;
};

Store g_store;

ResourceSet& Resources() {
  std::lock_guard<std::mutex> lock(g_store.mutex);
  // loaded is set before parsing, so the compiled-in files are read at most once even if some of
  // them fail.
  if (!g_store.loaded) {
    g_store.loaded = true;
    for (int i = 0; i < kHostResourceFileCount; ++i) {
      std::string error;
      // A file that fails is reported on stderr and skipped. The files before and after it still
      // load, since a failed parse adds nothing.
      if (!ParseResources(kHostResourceFiles[i], &g_store.set, &error))
        std::fprintf(stderr, "host: resources/%s %s\n", kHostResourceFileNames[i], error.c_str());
    }
  }
  return g_store.set;
}

template <typename T>
const T* FindNamed(const std::vector<T>& list, const std::string& name) {
  // The last one added wins, so a test's resources can stand in for built-in ones.
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (strcasecmp(it->name.c_str(), name.c_str()) == 0) return &*it;
  return nullptr;
}

}  // namespace

// Each text gets a fresh Reader, so line numbers and palettes start over.
bool ParseResources(const std::string& text, ResourceSet* out, std::string* error) {
  Reader reader;
  return reader.Run(text, out, error);
}

const DialogTemplate* FindDialogTemplate(const std::string& name) {
  // Names compare without regard to case.
  return FindNamed(Resources().dialogs, name);
}

const BitmapResource* FindBitmapResource(const std::string& name) {
  return FindNamed(Resources().bitmaps, name);
}

const BitmapResource* FindIconResource(const std::string& name) {
  return FindNamed(Resources().icons, name);
}

bool HostAddResources(const std::string& text, std::string* error) {
  // Resources() takes and releases the same mutex itself, so it has to be called before the lock
  // here. The call also makes sure the compiled-in files are in the set before the added ones go
  // after them.
  ResourceSet& set = Resources();
  std::lock_guard<std::mutex> lock(g_store.mutex);
  return ParseResources(text, &set, error);
}

std::string ResourceName(const char* name) {
  if (!name) return "";
  // MAKEINTRESOURCEA(102) gives "102", which matches a resource written as 102.
  if (IS_INTRESOURCE(name)) return std::to_string(reinterpret_cast<uintptr_t>(name));
  return name;
}

// Icons are handles counted up from kFirstIcon by position in the resource set; an icon that
// is not among the resources gives null, which a window class accepts.
HICON WINAPI LoadIconA(HINSTANCE, LPCSTR name) {
  // Icon i of the set, counting from 0, gets the handle value 0x20000 + i.
  constexpr uintptr_t kFirstIcon = 0x20000;
  const std::vector<BitmapResource>& icons = Resources().icons;
  std::string wanted = ResourceName(name);
  // The scan runs from the start, so of two icons with the same name the earlier one's handle is
  // returned.
  for (size_t i = 0; i < icons.size(); ++i)
    if (strcasecmp(icons[i].name.c_str(), wanted.c_str()) == 0)
      return HandleFromValue<HICON>(kFirstIcon + i);
  return nullptr;
}
