// The C runtime's generator and the code page 932 text calls.
#include <gtest/gtest.h>
#include <host/win32.h>

#include <cstring>
#include <string>

namespace {

// Must run before any other test of this program draws a number.
TEST(Rand, StartsAsIfSeededOne) {
  EXPECT_EQ(rand(), 41);
  EXPECT_EQ(rand(), 18467);
}

TEST(Rand, IsTheWindowsGeneratorAndLeavesGlibcAlone) {
  srand(1);
  EXPECT_EQ(rand(), 41);
  EXPECT_EQ(rand(), 18467);
  EXPECT_EQ(rand(), 6334);
  EXPECT_EQ(RAND_MAX, 32767);
  // The parenthesised names reach the C library's own functions, which keep their generator.
  (srand)(1);
  EXPECT_EQ((rand)(), 1804289383);
  EXPECT_EQ(rand(), 26500);  // the host's sequence went on undisturbed
  srand(12345);
  int max = 0;
  for (int i = 0; i < 10000; ++i) max = std::max(max, rand());
  EXPECT_LE(max, RAND_MAX);
  EXPECT_GT(max, 32000);
}

TEST(Text, LeadBytesOfCodePage932) {
  for (int b = 0; b < 256; ++b) {
    bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(IsDBCSLeadByte(static_cast<BYTE>(b)) != 0, lead) << b;
  }
}

TEST(Text, LengthsAndBoundedCopies) {
  EXPECT_EQ(lstrlenA("\x82\xa0\x82\xa2"), 4);
  EXPECT_EQ(lstrlenA(""), 0);
  EXPECT_EQ(lstrlenA(nullptr), 0);
  struct Case {
    const char* source;
    int length;
    const char* expected;
  } cases[] = {
      {"display driver", 127, "display driver"},
      {"display driver", 8, "display"},
      {"display driver", 1, ""},
      {"", 10, ""},
  };
  for (const Case& c : cases) {
    char buffer[128];
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(lstrcpynA(buffer, c.source, c.length), buffer);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[std::strlen(c.expected) + 1], 'x');  // nothing written past the terminator
  }
  char untouched[2] = {'a', 'b'};
  lstrcpynA(untouched, "zz", 0);
  EXPECT_EQ(untouched[0], 'a');
}

TEST(Text, SplitPathWithShiftJisNames) {
  struct Case {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"C:\\Game\\Data\\model.x", "C:", "\\Game\\Data\\", "model", ".x"},
      {"C:model.x", "C:", "", "model", ".x"},
      {"Data/tex.bmp", "", "Data/", "tex", ".bmp"},
      {"noext", "", "", "noext", ""},
      {"a.b\\c", "", "a.b\\", "c", ""},
      {"archive.tar.gz", "", "", "archive.tar", ".gz"},
      {"\\\x95\x5C\\\x95\x5C.x", "", "\\\x95\x5C\\", "\x95\x5C", ".x"},  // 表: trail byte 0x5C
      {"\x83\x5C\x83\x74\x83\x67", "", "", "\x83\x5C\x83\x74\x83\x67", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    char drive[_MAX_DRIVE], dir[_MAX_DIR], name[_MAX_FNAME], ext[_MAX_EXT];
    _splitpath(c.path, drive, dir, name, ext);
    EXPECT_STREQ(drive, c.drive) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
  char name[_MAX_FNAME];
  _splitpath("C:\\x\\only.name", nullptr, nullptr, name, nullptr);
  EXPECT_STREQ(name, "only");
  std::string long_name(600, 'n');
  char dir[_MAX_DIR];
  _splitpath((long_name + "\\" + long_name + ".e").c_str(), nullptr, dir, name, nullptr);
  EXPECT_EQ(std::strlen(dir), _MAX_DIR - 1u);
  EXPECT_EQ(std::strlen(name), _MAX_FNAME - 1u);
}

TEST(Text, CompareFoldsAsciiOnly) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"CurrentVersion", "Currentversion", 0},
      {".XSI", ".xsi", 0},
      {"abc", "abd", -1},
      {"abc", "ab", 1},
      {"[", "a", -1},  // '[' is above 'A'..'Z' but below 'a': folding to lower gives this order
      {"\x82\x60", "\x82\x81", -1},  // full-width letters are not folded
      {"", "", 0},
  };
  for (const Case& c : cases) {
    int r = _stricmp(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
}

}  // namespace
