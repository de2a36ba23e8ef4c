// The demo story's script "KOVA_mini.txt": the messages of story.u8 (already code page 932)
// laid out as labels, voice commands and texts with CR LF line ends.
#include "tools/demo/story.h"

#include <cstdio>
#include <cstring>

#include "tools/demo/story_sjis.h"

namespace {

struct Message {
  int number;
  const char* text;
};

// One row a chapter, in playing order. A chapter's last message is followed by an empty line,
// so that the player's search for the number one above it meets "#end" and ends the chapter.
const std::vector<std::vector<Message>> kChapters = {
    {{1000, kMsg1000}, {1001, kMsg1001}, {1002, kMsg1002}, {1003, kMsg1003}, {1004, kMsg1004}},
    {{2000, kMsg2000}},
    {{3000, kMsg3000}, {3001, kMsg3001}, {3002, kMsg3002}, {3003, kMsg3003}},
    {{4000, kMsg4000},
     {4001, kMsg4001},
     {4002, kMsg4002},
     {4003, kMsg4003},
     {4004, kMsg4004},
     {4005, kMsg4005}},
    {{5000, kMsg5000},
     {5001, kMsg5001},
     {5002, kMsg5002},
     {5003, kMsg5003},
     {5004, kMsg5004},
     {5005, kMsg5005}},
    {{6000, kMsg6000},
     {6001, kMsg6001},
     {6002, kMsg6002},
     {6003, kMsg6003},
     {6004, kMsg6004},
     {6005, kMsg6005},
     {6006, kMsg6006},
     {6007, kMsg6007},
     {6008, kMsg6008},
     {6009, kMsg6009},
     {6010, kMsg6010},
     {6011, kMsg6011}},
    {{7000, kMsg7000},
     {7001, kMsg7001},
     {7002, kMsg7002},
     {7003, kMsg7003},
     {7004, kMsg7004},
     {7005, kMsg7005},
     {7006, kMsg7006},
     {7007, kMsg7007},
     {7008, kMsg7008},
     {7009, kMsg7009},
     {7010, kMsg7010},
     {7011, kMsg7011},
     {7012, kMsg7012},
     {7013, kMsg7013},
     {7014, kMsg7014}},
    {{8000, kMsg8000},
     {8001, kMsg8001},
     {8002, kMsg8002},
     {8003, kMsg8003},
     {8004, kMsg8004},
     {8005, kMsg8005},
     {8006, kMsg8006},
     {8007, kMsg8007},
     {8008, kMsg8008},
     {8009, kMsg8009},
     {8010, kMsg8010},
     {8011, kMsg8011},
     {8012, kMsg8012},
     {8013, kMsg8013}},
    {{9000, kMsg9000},
     {9001, kMsg9001},
     {9002, kMsg9002},
     {9003, kMsg9003},
     {9004, kMsg9004},
     {9005, kMsg9005},
     {9006, kMsg9006},
     {9007, kMsg9007},
     {9008, kMsg9008}},
};

// Messages whose label also carries the two stored values "#C" (2 digits) and "#F" (4 digits).
bool HasStoredValues(int number) {
  return number % 1000 == 0 || number == 6004 || number == 8007;
}

}  // namespace

std::vector<int> StoryMessageNumbers() {
  std::vector<int> out;
  for (const auto& chapter : kChapters)
    for (const Message& m : chapter) out.push_back(m.number);
  return out;
}

std::vector<int> ChapterLastMessages() {
  std::vector<int> out;
  for (const auto& chapter : kChapters) out.push_back(chapter.back().number);
  return out;
}

// A message whose label line is followed by a blank line (the player's search for the number one
// above finds the next label all the same), and one whose text follows a tab (any byte 1..19
// ends a line; the text starts after the last of them).
constexpr int kBlankLineAfter = 6005;
constexpr int kTabBefore = 6006;

std::string BuildScript() {
  std::string s;
  for (const auto& chapter : kChapters) {
    for (const Message& m : chapter) {
      char label[64];
      if (HasStoredValues(m.number))
        std::snprintf(label, sizeof label, "#%04d#P%04d#C%02d#F%04d", m.number, m.number,
                      m.number / 1000, m.number % 1000);
      else
        std::snprintf(label, sizeof label, "#%04d#P%04d", m.number, m.number);
      s += label;
      s += m.number == kTabBefore ? "\r\n\t" : "\r\n";
      s += m.text;
      s += "\r\n";
      if (m.number == kBlankLineAfter) s += "\r\n";
    }
    s += "\r\n";
  }
  s += "#end\r\n";
  return s;
}

bool CheckMessageText(const char* text, std::string* why) {
  size_t n = std::strlen(text);
  if (n > 256) {
    *why = "longer than 256 bytes";
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (lead && i + 1 >= n) {
      *why = "a lead byte without its trail byte at offset " + std::to_string(i);
      return false;
    }
    if (!lead && (c < 0x20 || c == '#' || c >= 0x80)) {
      *why = "a control byte, '#' or a stray byte at offset " + std::to_string(i);
      return false;
    }
    if (lead) ++i;
  }
  return true;
}

bool CheckStory(std::string* why) {
  for (const auto& chapter : kChapters)
    for (const Message& m : chapter)
      if (!CheckMessageText(m.text, why)) {
        *why = "message " + std::to_string(m.number) + ": " + *why;
        return false;
      }
  return true;
}
