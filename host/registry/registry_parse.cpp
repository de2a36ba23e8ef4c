// The REGEDIT4 reader. Every byte is checked against the line it is on; a two-byte character's
// trail byte is never taken as a backslash, quote or bracket.
#include <cstring>
#include <vector>

#include "registry/registry_store.h"

namespace {

// True for a byte that opens a two-byte character in code page 932 (0x81 to 0x9F, 0xE0 to 0xFC);
// every reader here then takes the next byte with it, so that trail byte is never acted on as a
// backslash, quote, bracket or letter.
bool Lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Folds a-z to A-Z outside two-byte characters.
std::string Fold(const std::string& text) {
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    // A lead byte skips its trail byte, so a trail byte in a-z keeps its case; a lead byte as the
    // last byte just ends the loop.
    if (Lead(c)) ++i;
    else if (c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Lines are views into the caller's text, which must outlive the parse. ParseHexBytes moves index
// over continuation lines, and the main loop goes on from there.
struct Parser {
  std::vector<std::string_view> lines;
  size_t index = 0;  // the line being read
  std::string error;
  int error_line = 0;

  bool Fail(const char* message) {
    error = message;
    // 1-based, and the line of index at failure: after a hex continuation it is the continuation
    // line that is reported.
    error_line = static_cast<int>(index + 1);
    return false;
  }
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Callers treat any negative result as a failure.
  return -1;
}

// A quoted string at text[*pos] ("..." with \\ and \" escapes), moved past.
bool ReadQuoted(std::string_view text, size_t* pos, std::string* out) {
  // Only a closing quote moves *pos; on failure it is left unchanged.
  size_t i = *pos;
  if (i >= text.size() || text[i] != '"') return false;
  ++i;
  out->clear();
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (Lead(c)) {
      // A lead byte with no trail byte before the line ends fails the string.
      if (i + 1 >= text.size()) return false;
      out->append(text.substr(i, 2));
      i += 2;
    } else if (c == '\\') {
      if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"')) return false;
      out->push_back(text[i + 1]);
      i += 2;
    } else if (c == '"') {
      *pos = i + 1;
      return true;
    } else {
      out->push_back(static_cast<char>(c));
      ++i;
    }
  }
  return false;
}

// Example: [hkey_local_machine\Soft\Game] folds its root to index 2, then finds or makes Soft and
// Game. Keys are created as the walk goes, so an empty part (doubled or trailing backslash) fails
// but leaves the keys made before it.
bool ParseHeader(std::string_view line, RegistryTree* tree, RegistryKey** current) {
  // "[ROOT\a\b]": the closing bracket is the line's last character.
  if (line.size() < 2 || line.back() != ']') return false;
  std::string_view path = line.substr(1, line.size() - 2);
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (Lead(c)) {
      if (i + 1 >= path.size()) return false;
      part.append(path.substr(i, 2));
      ++i;
    } else if (c == '\\') {
      parts.push_back(part);
      part.clear();
    } else if (c < 0x20) {
      return false;
    } else {
      part.push_back(static_cast<char>(c));
    }
  }
  parts.push_back(part);
  // Same order as RegistryTree's roots.
  static const char* kRoots[4] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                  "HKEY_USERS"};
  RegistryKey* key = nullptr;
  for (int r = 0; r < 4; ++r)
    if (Fold(parts[0]) == kRoots[r]) key = &tree->roots[r];
  if (!key) return false;
  for (size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty()) return false;
    // The lookup folds case, so a header naming an existing key in other case reuses it, and the
    // key keeps the spelling it was first given.
    auto& child = key->children[parts[i]];
    if (!child) {
      child = std::make_unique<RegistryKey>();
      child->name = parts[i];
    }
    key = child.get();
  }
  *current = key;
  return true;
}

// The bytes of "hex:" or "hex(N):" data, continued over lines that end in a backslash.
bool ParseHexBytes(Parser* p, std::string_view rest, std::string* out) {
  out->clear();
  for (;;) {
    // A backslash continues the data only when nothing but blanks follows it on the line; any
    // other backslash reaches HexDigit and fails.
    size_t i = 0;
    bool continued = false;
    while (i < rest.size()) {
      char c = rest[i];
      if (c == ' ' || c == '\t' || c == ',') {
        ++i;
      } else if (c == '\\' && rest.find_first_not_of(" \t", i + 1) == std::string_view::npos) {
        continued = true;
        break;
      } else {
        int hi = HexDigit(c);
        int lo = i + 1 < rest.size() ? HexDigit(rest[i + 1]) : -1;
        if (hi < 0 || lo < 0) return p->Fail("bad hex byte");
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        // After a pair only a comma, space or backslash may follow; "0a1" reads 0a, then fails on
        // the 1.
        if (i < rest.size() && rest[i] != ',' && rest[i] != ' ' && rest[i] != '\\')
          return p->Fail("bad hex byte");
      }
    }
    if (!continued) return true;
    if (p->index + 1 >= p->lines.size()) return p->Fail("hex data continues past the end");
    // The continuation line is read raw: it is not checked for ; comments.
    rest = p->lines[++p->index];
  }
}

bool ParseValue(Parser* p, std::string_view line, RegistryKey* key) {
  std::string name;
  size_t pos = 0;
  // The caller passes a trimmed, non-empty line, so line[0] exists. @ names the default value,
  // kept under the empty name.
  if (line[0] == '@') {
    pos = 1;
  } else if (!ReadQuoted(line, &pos, &name)) {
    return p->Fail("bad value name");
  }
  if (pos >= line.size() || line[pos] != '=') return p->Fail("expected = after the value name");
  std::string_view rest = line.substr(pos + 1);
  RegistryValue value;
  if (!rest.empty() && rest[0] == '"') {
    size_t end = 0;
    // The closing quote must end the line; anything after it fails the value.
    if (!ReadQuoted(rest, &end, &value.data) || end != rest.size())
      return p->Fail("bad string value");
    value.type = REG_SZ;
    // The terminator is part of the data, so a REG_SZ's size counts it.
    value.data.push_back('\0');
  } else if (rest.substr(0, 6) == "dword:") {
    std::string_view digits = rest.substr(6);
    // At most eight digits, so n fits 32 bits; dword:FF is stored as FF 00 00 00, low byte first.
    if (digits.empty() || digits.size() > 8) return p->Fail("bad dword value");
    uint32_t n = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return p->Fail("bad dword value");
      n = n * 16 + static_cast<uint32_t>(d);
    }
    value.type = REG_DWORD;
    for (int b = 0; b < 4; ++b) value.data.push_back(static_cast<char>(n >> (8 * b)));
  } else if (rest.substr(0, 4) == "hex:" || rest.substr(0, 4) == "hex(") {
    value.type = REG_BINARY;
    size_t colon = rest.find(':');
    if (rest[3] == '(') {
      // N spans positions 4 to colon - 2, so a colon from 6 to 13 allows one to eight hex digits;
      // hex(2): gives type 2, and hex(): fails.
      if (colon == std::string_view::npos || colon < 6 || colon > 13 || rest[colon - 1] != ')')
        return p->Fail("bad hex type");
      uint32_t type = 0;
      for (size_t i = 4; i + 1 < colon; ++i) {
        int d = HexDigit(rest[i]);
        if (d < 0) return p->Fail("bad hex type");
        type = type * 16 + static_cast<uint32_t>(d);
      }
      value.type = type;
    }
    // For plain "hex:" the colon is at 3, so the bytes start right after it.
    if (!ParseHexBytes(p, rest.substr(colon + 1), &value.data)) return false;
  } else {
    return p->Fail("unknown value type");
  }
  // A later value of the same name, in any case, replaces the earlier one.
  key->values[name] = std::move(value);
  return true;
}

}  // namespace

bool RegistryNameLess::operator()(const std::string& a, const std::string& b) const {
  return Fold(a) < Fold(b);
}

bool ParseRegistryText(std::string_view text, RegistryTree* tree,
                       std::vector<RegistryProblem>* problems) {
  problems->clear();
  // A byte-order mark is what UTF-8 editors put first; the text behind it is read as ever.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Parser p;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    p.lines.push_back(line);
    start = end + 1;
  }
  // Keys go into a local tree, and *tree is replaced only at the end.
  RegistryTree parsed;
  RegistryKey* current = nullptr;
  bool seen_signature = false;
  bool in_bad_key = false;  // the values under a key header that could not be read are dropped
  for (; p.index < p.lines.size(); ++p.index) {
    std::string_view line = p.lines[p.index];
    size_t first = line.find_first_not_of(" \t");
    // Blank lines and lines whose first non-blank character is ; are skipped, before the signature
    // too.
    if (first == std::string_view::npos || line[first] == ';') continue;
    line = line.substr(first);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    bool ok = true;
    if (!seen_signature) {
      seen_signature = line == "REGEDIT4" || line == "Windows Registry Editor Version 5.00";
      // Until a signature is seen, each other line is reported and the search goes on, so a
      // signature on a later line still counts.
      ok = seen_signature || p.Fail("not a registry header line before it");
    } else if (line[0] == '[') {
      ok = ParseHeader(line, &parsed, &current) || p.Fail("bad key name");
      in_bad_key = !ok;
      // With current cleared, the values under the bad header are skipped silently until the next
      // header.
      if (!ok) current = nullptr;
    } else if (in_bad_key) {
      continue;
    } else if (!current) {
      ok = p.Fail("a value before any key");
    } else {
      ok = ParseValue(&p, line, current);
    }
    // What cannot be read is skipped, the rest kept.
    if (!ok) problems->push_back({p.error_line, p.error});
  }
  if (!seen_signature) {
    problems->clear();
    problems->push_back({1, "the file does not begin with REGEDIT4"});
    *tree = RegistryTree();
    return false;
  }
  *tree = std::move(parsed);
  return true;
}
