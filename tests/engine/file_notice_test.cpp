// A data file the program can't use is named once on the error stream, whatever the reader
// then does; files that read well, and second tries of a noted file, add nothing.
#include "engine/base/file_notice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/io/image_file.h"
#include "engine/io/pack_archive.h"
#include "engine/platform/wave_file.h"
#include "tests/support/test_support.h"
#include "tools/packwriter/pack_writer.h"

namespace {

// A 2 x 1 picture of 24 bits per pixel.
std::string Bitmap() {
  // Sixty-two bytes: the 14-byte file header, the 40-byte info header, and one row of two 3-byte
  // pixels padded to 8 bytes.
  std::string b(62, '\0');
  // Both helpers copy the value's bytes in host order over the zero-filled string, so fields left
  // alone stay zero.
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
  b[0] = 'B', b[1] = 'M';
  // File size 62, pixel data at offset 54, info header size 40, width 2, height 1.
  put32(2, 62), put32(10, 54), put32(14, 40), put32(18, 2), put32(22, 1);
  // One plane, 24 bits per pixel, and an image size of 8; the compression field at 30 stays 0.
  put16(26, 1), put16(28, 24), put32(34, 8);
  return b;
}

// One file to load twice, with the error line the first load must print.
struct NoticeCase {
  const char* name;
  const char* file;    // below drives/c/data/, written when contents is not null
  const char* contents;
  size_t length;       // bytes of contents written
  const char* expected;  // the line, or "" when none is due
};

// Runs the call with gtest capturing stderr and returns everything it wrote there.
std::string Captured(const std::function<void()>& run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

TEST(FileNotice, PicturesThatCannotBeReadAreNamedOnce) {
  const std::string good = Bitmap();
  std::string flipped = good;
  std::memset(&flipped[14], 0xFF, 4);  // biSize far past the file
  // The cut case keeps 30 bytes: the file header and only part of the info header.
  const NoticeCase cases[] = {
      {"missing", "missing.bmp", nullptr, 0, "debug: cannot read C:\\data\\missing.bmp: no such file\n"},
      {"empty", "empty.bmp", "", 0, "debug: cannot read C:\\data\\empty.bmp: not a bitmap it can read\n"},
      {"cut", "cut.bmp", good.data(), 30, "debug: cannot read C:\\data\\cut.bmp: not a bitmap it can read\n"},
      {"flipped", "flipped.bmp", flipped.data(), flipped.size(),
       "debug: cannot read C:\\data\\flipped.bmp: not a bitmap it can read\n"},
      {"good", "good.bmp", good.data(), good.size(), ""},
  };
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The missing case writes nothing, so its load finds no file.
    if (c.contents) WriteTestFile(TestPath(std::string("drives/c/data/") + c.file),
                                  std::string(c.contents, c.length));
    // Files written under drives/c/data/ are read back by this drive path.
    std::string path = std::string("C:\\data\\") + c.file;
    DibImage* first = nullptr;
    EXPECT_EQ(Captured([&] { first = LoadDibImage(path.c_str()); }), c.expected);
    // A load must fail exactly when a line is due; the good file prints nothing and returns an
    // image.
    EXPECT_EQ(first != nullptr, *c.expected == '\0');
    if (first) FreeDibImage(first);
    DibImage* again = nullptr;
    // A second load prints nothing, whether the first one failed or succeeded.
    EXPECT_EQ(Captured([&] { again = LoadDibImage(path.c_str()); }), "");
    if (again) FreeDibImage(again);
  }
}

TEST(FileNotice, PacksThatAreCutOrLackTheirIndexAreNamed) {
  std::string data, index, error;
  // Three 100-byte entries, built into a data file and a separate index.
  ASSERT_TRUE(BuildIndexedPack({{"a.txt", std::string(100, 'a')}, {"b.txt", std::string(100, 'b')},
                                {"c.txt", std::string(100, 'c')}},
                               &data, &index, &error))
      << error;
  WriteTestFile(TestPath("drives/c/data/whole.pp"), data);
  WriteTestFile(TestPath("drives/c/data/whole.tbl"), index);
  // The data is cut to 150 bytes while the index stays whole, so the pack still opens but reports
  // the entries that run past its end.
  WriteTestFile(TestPath("drives/c/data/cut.pp"), data.substr(0, 150));
  WriteTestFile(TestPath("drives/c/data/cut.tbl"), index);
  // No lone.tbl is written, so the line names the index path rather than the pack.
  WriteTestFile(TestPath("drives/c/data/lone.pp"), data);
  WriteTestFile(TestPath("drives/c/data/bad.pp"), data);
  // Half an index is enough to refuse the pack as damaged.
  WriteTestFile(TestPath("drives/c/data/bad.tbl"), index.substr(0, index.size() / 2));
  struct {
    const char* path;
    bool opens;
    const char* expected;
  } cases[] = {
      {"C:\\data\\whole.pp", true, ""},
      {"C:\\data\\cut.pp", true, "debug: cannot read C:\\data\\cut.pp: 2 of its 3 entries run past its end\n"},
      {"C:\\data\\lone.pp", false, "debug: cannot read C:\\data\\lone.tbl: the pack's index is missing\n"},
      {"C:\\data\\bad.pp", false, "debug: cannot read C:\\data\\bad.tbl: the pack's index is damaged\n"},
      {"C:\\data\\none.pp", false, "debug: cannot read C:\\data\\none.pp: no such file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    PackArchive* pack = nullptr;
    EXPECT_EQ(Captured([&] { pack = OpenPackArchive(c.path); }), c.expected);
    EXPECT_EQ(pack != nullptr, c.opens);
    ClosePackArchive(pack);
  }
}

TEST(FileNotice, SoundsThatCannotBeReadAreNamed) {
  // The length 12 keeps the embedded zero bytes. The RIFF size of 4 covers only "WAVE", so no
  // format chunk follows.
  WriteTestFile(TestPath("drives/c/data/noise.wav"), std::string("RIFF\x04\0\0\0WAVE", 12));
  WaveFile wave{};
  EXPECT_EQ(Captured([&] {
              // The check sits inside the capture, so only OpenWave's own output is compared.
              EXPECT_FALSE(OpenWave("C:\\data\\noise.wav", WaveBuffering::kDefault, false, &wave));
            }),
            "debug: cannot read C:\\data\\noise.wav: no WAVE format chunk\n");
  EXPECT_EQ(Captured([&] {
              // gone.wav is never written.
              EXPECT_FALSE(OpenWave("C:\\data\\gone.wav", WaveBuffering::kDefault, false, &wave));
            }),
            "debug: cannot read C:\\data\\gone.wav: cannot open\n");
}

}  // namespace
