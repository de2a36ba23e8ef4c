// Inline-index packs: the name rule, negation, and damaged packs that must give null and 0 with
// nothing left open or allocated.
#include "engine/io/inline_pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/memory.h"
#include "support/test_support.h"
#include "tools/packwriter/pack_writer.h"

namespace {

std::string WriteFile(const std::string& name, const std::string& bytes) {
  EXPECT_TRUE(WriteTestFile(TestPath("drives/c/wav/" + name), bytes));
  return "C:\\wav\\" + name;
}

std::string Pack(const std::vector<PackWriterEntry>& entries) {
  std::string pack, error;
  EXPECT_TRUE(BuildInlinePack(entries, &pack, &error)) << error;
  return pack;
}

// The entry's bytes, or "<none>" when the read gives null and 0; frees the block.
std::string Read(const std::string& path, const char* name) {
  char* bytes = reinterpret_cast<char*>(1);
  int32_t size = -1;
  ReadInlinePackEntry(path.c_str(), name, &bytes, &size);
  if (bytes == nullptr) {
    EXPECT_EQ(size, 0);
    return "<none>";
  }
  std::string out(bytes, size);
  UtilityHeapFree(bytes);
  return out;
}

bool NotHeldOpen(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

TEST(InlinePack, FindsEntriesByFileNameIgnoringCase) {
  const std::string path =
      WriteFile("n.pp", Pack({{"voice.wav", std::string("\x00\x80\xFFRIFF", 7)},
                              {"a.b\\c", "dotted"},
                              {"\x83\x5C"
                               "a.wav",
                               "sjis"},
                              {"Twin.wav", "first"},
                              {"twin.WAV", "second"},
                              {"empty.wav", ""}}));
  struct Case {
    const char* request;
    std::string expected;
  } cases[] = {
      {"Dir\\Sub\\Voice.WAV", std::string("\x00\x80\xFFRIFF", 7)},
      {"voice.wav", std::string("\x00\x80\xFFRIFF", 7)},
      {"a.b\\c", "dotted"},  // backslashes after the first '.' do not cut
      {"\x83\x5C"
       "a.wav",
       "sjis"},  // the trail byte 0x5C is not a backslash
      {"x\\\x83\x5C"
       "a.wav",
       "sjis"},
      {"TWIN.wav", "first"},    // of two names equal but for case, the first
      {"empty.wav", "<none>"},  // size 0 reads as absent
      {"missing.wav", "<none>"},
      {"voice", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(path, c.request), c.expected) << c.request;
  // Two reads give two blocks with the same bytes.
  char *one, *two;
  int32_t n1, n2;
  ReadInlinePackEntry(path.c_str(), "voice.wav", &one, &n1);
  ReadInlinePackEntry(path.c_str(), "voice.wav", &two, &n2);
  ASSERT_TRUE(one && two);
  EXPECT_NE(one, two);
  EXPECT_EQ(std::string(one, n1), std::string(two, n2));
  UtilityHeapFree(one);
  UtilityHeapFree(two);
}

TEST(InlinePack, GetPathFileName) {
  struct Case {
    const char* path;
    size_t offset;
  } cases[] = {
      {"a\\b\\c.wav", 4},
      {"c.wav", 0},
      {"a.b\\c", 0},
      {"x\\\x83\x5C.wav", 2},
      {"dir\\noext", 4},  // no '.': the scan ends at the NUL
      {"dir\\\x83", 4},   // a lead byte just before the NUL does not step over it
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetPathFileName(c.path), c.path + c.offset) << c.path;
  EXPECT_EQ(GetPathFileName(nullptr), nullptr);
  char bytes[3] = {0x01, static_cast<char>(0x80), 0x00};
  DescrambleInlinePackBytes(bytes, 3);
  EXPECT_EQ(std::string(bytes, 3), std::string("\xFF\x80\x00", 3));
  DescrambleInlinePackBytes(bytes, 0);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
}

std::string U32(uint32_t v) {
  return std::string(reinterpret_cast<const char*>(&v), 4);
}

TEST(InlinePack, DamagedPacksGiveNullAndLeaveNothingBehind) {
  const std::string good = Pack({{"a.wav", "AAAA"}, {"b.wav", "BB"}});
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty file", ""},
      {"count 0", U32(0) + U32(0)},
      {"negative count", U32(0xFFFFFFFFu) + U32(0) + std::string(200, '\0')},
      {"count past the file", U32(0x10000000u) + U32(0) + std::string(200, '\0')},
      {"size past the end", good.substr(0, 8 + 64) + U32(4) + U32(0x7FFFFFF0u) + "AAAABB"},
      {"sizes wrap the offset", good.substr(0, 8 + 64) + U32(0xFFFFFFF0u) + U32(2) + "AAAABB"},
      {"entry cut short", good.substr(0, good.size() - 1)},
  };
  for (size_t cut : {0ul, 3ul, 4ul, 7ul, 8ul, 40ul, 72ul, 75ul, 80ul}) {
    cases.push_back({"truncated at " + std::to_string(cut), good.substr(0, cut)});
  }
  for (const auto& [label, bytes] : cases) {
    const std::string path = WriteFile("damaged.pp", bytes);
    const DWORD before = UtilityHeapTotal;
    EXPECT_EQ(Read(path, "b.wav"), "<none>") << label;
    EXPECT_EQ(UtilityHeapTotal, before) << label;
    EXPECT_TRUE(NotHeldOpen(path)) << label;
  }
  EXPECT_EQ(Read("C:\\wav\\missing.pp", "a.wav"), "<none>");
  char* bytes = nullptr;
  int32_t size = 7;
  ReadInlinePackEntry(nullptr, "a.wav", &bytes, &size);
  EXPECT_EQ(size, 0);
  // A name that fills its 32 bytes without a NUL is compared within them.
  std::string full = Pack({{"x", "XX"}});
  for (int i = 0; i < 32; i++) full[8 + i] = static_cast<char>(-'n');
  const std::string path = WriteFile("fullname.pp", full);
  EXPECT_EQ(Read(path, std::string(32, 'N').c_str()), "XX");
  EXPECT_EQ(Read(path, std::string(33, 'n').c_str()), "<none>");
  EXPECT_EQ(Read(path, std::string(31, 'n').c_str()), "<none>");
}

}  // namespace
