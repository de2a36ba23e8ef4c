/*
 * Turns script text into InputScriptEvent records one line at a time. Each line is cut at '#' and
 * split on whitespace, and the first word chooses between a repeat line and a frame line carrying
 * a key or a mouse point. Key names go through VirtualKeyByName, and numbers through ParseNumber
 * and ParseCoordinate. The first bad line stops parsing with a message that names its line number.
 */
#include "input/script.h"

#include <host/win32.h>

#include <sstream>

namespace {

struct NamedKey {
  const char* name;
  int key;
};

const NamedKey kNamedKeys[] = {
    {"VK_LBUTTON", VK_LBUTTON}, {"VK_RBUTTON", VK_RBUTTON}, {"VK_MBUTTON", VK_MBUTTON},
    {"VK_BACK", VK_BACK},       {"VK_TAB", VK_TAB},         {"VK_RETURN", VK_RETURN},
    {"VK_SHIFT", VK_SHIFT},     {"VK_CONTROL", VK_CONTROL}, {"VK_MENU", VK_MENU},
    {"VK_PAUSE", VK_PAUSE},     {"VK_ESCAPE", VK_ESCAPE},   {"VK_SPACE", VK_SPACE},
    {"VK_PRIOR", VK_PRIOR},     {"VK_NEXT", VK_NEXT},       {"VK_END", VK_END},
    {"VK_HOME", VK_HOME},       {"VK_LEFT", VK_LEFT},       {"VK_UP", VK_UP},
    {"VK_RIGHT", VK_RIGHT},     {"VK_DOWN", VK_DOWN},       {"VK_INSERT", VK_INSERT},
    {"VK_DELETE", VK_DELETE},   {"VK_F1", VK_F1},           {"VK_F2", VK_F2},
    {"VK_F3", VK_F3},           {"VK_F4", VK_F4},           {"VK_F5", VK_F5},
    {"VK_F6", VK_F6},           {"VK_F7", VK_F7},           {"VK_F8", VK_F8},
    {"VK_F9", VK_F9},           {"VK_F10", VK_F10},         {"VK_F11", VK_F11},
    {"VK_F12", VK_F12},
};

// A decimal count of at most 9 digits (so frame sums cannot overflow).
bool ParseNumber(const std::string& word, uint64_t* out) {
  // Accepts values up to 999999999; signs, other characters and empty words are refused.
  if (word.empty() || word.size() > 9) return false;
  uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = value;
  return true;
}

// A signed client coordinate (the point may lie left of or above the window).
bool ParseCoordinate(const std::string& word, int* out) {
  uint64_t value = 0;
  bool negative = !word.empty() && word[0] == '-';
  // Only one leading '-' is stripped, so "-" and "--5" fail. The magnitude may be at most 1000000.
  if (!ParseNumber(negative ? word.substr(1) : word, &value) || value > 1000000) return false;
  *out = negative ? -static_cast<int>(value) : static_cast<int>(value);
  return true;
}

bool Fail(std::string* error, int line, const std::string& what) {
  *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

}  // namespace

int VirtualKeyByName(const std::string& name) {
  for (const NamedKey& k : kNamedKeys)
    if (name == k.name) return k.key;
  // A name not in the table may be "VK_" followed by one uppercase letter or digit, whose virtual
  // key is that character's code, e.g. VK_A gives 'A' (65).
  if (name.size() == 4 && name.compare(0, 3, "VK_") == 0) {
    char c = name[3];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  }
  return 0;
}

bool ParseInputScript(const std::string& text, InputScript* out, std::string* error) {
  // *out is cleared first and replaced only at the end, so a failing line leaves it empty rather
  // than partly filled.
  out->events.clear();
  InputScript script;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    size_t hash = line.find('#');
    // A line holding only a comment yields no words and is skipped, though it still counts toward
    // the line numbers.
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) continue;
    InputScriptEvent e;
    e.line = number;
    if (words[0] == "every") {
      // every N from F KEY
      if (words.size() != 5 || words[2] != "from")
        return Fail(error, number, "expected 'every N from FRAME KEY'");
      // In PlayFrame a period of 1 would press on every frame and never release, and a period of 0
      // would divide by zero.
      if (!ParseNumber(words[1], &e.period) || e.period < 2)
        return Fail(error, number, "the period must be a number of at least 2 frames");
      if (!ParseNumber(words[3], &e.frame)) return Fail(error, number, "bad frame number");
      e.kind = InputScriptEvent::kRepeat;
      e.key = VirtualKeyByName(words[4]);
      if (!e.key) return Fail(error, number, "unknown key '" + words[4] + "'");
    } else {
      if (!ParseNumber(words[0], &e.frame)) return Fail(error, number, "bad frame number");
      // A four-word line is a mouse event only if its second word is "mouse"; every other shape
      // falls through to the last error.
      if (words.size() == 4 && words[1] == "mouse") {
        e.kind = InputScriptEvent::kMouse;
        if (!ParseCoordinate(words[2], &e.x) || !ParseCoordinate(words[3], &e.y))
          return Fail(error, number, "bad mouse point");
      } else if (words.size() == 3) {
        e.kind = InputScriptEvent::kKey;
        e.key = VirtualKeyByName(words[1]);
        if (!e.key) return Fail(error, number, "unknown key '" + words[1] + "'");
        if (words[2] == "down")
          e.down = true;
        else if (words[2] == "up")
          e.down = false;
        else
          return Fail(error, number, "expected 'down' or 'up'");
      } else {
        return Fail(error, number, "expected 'FRAME KEY down|up' or 'FRAME mouse X Y'");
      }
    }
    // Events are kept in file order and need not be sorted by frame, because PlayFrame checks
    // every event on each frame.
    script.events.push_back(e);
  }
  *out = std::move(script);
  return true;
}
