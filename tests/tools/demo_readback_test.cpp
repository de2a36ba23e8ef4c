// The demo data set read back through the engine's own readers, as the game reads it: every
// pack entry (the last of every index too), every sound a PCM WAVE image, every picture in the
// layout its name says, the script's labels and chapter ends through the script scans.
// kova-test: timeout=300
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e/programs.h"
#include "engine/base/memory.h"
#include "engine/io/image_file.h"
#include "engine/io/inline_pack.h"
#include "engine/io/pack_archive.h"
#include "game/script_text.h"
#include "game/wave.h"
#include "support/test_support.h"

namespace {

// The two install folders in Windows form. Every pack path below is one of these plus a
// backslash-separated relative name.
const char kOwn[] = "C:\\Program Files\\VORTELIS SOFT\\KOVA_voduzovozezi\\";
const char kParent[] = "C:\\Program Files\\VORTELIS SOFT\\KOVA\\";

class DemoReadback : public ::testing::Test {
 protected:
  // The demo run happens once, into this test's prefix, before the suite's first test, and every
  // test reads that output. A failing run fails the suite's setup.
  static void SetUpTestSuite() { ASSERT_EQ(RunDemoTool(TestPrefix()), 0); }
};

// A name the pack lacks leaves bytes null, so the result is "". A found entry is copied out, then
// its buffer is released with UtilityHeapFree.
std::string ReadInline(const std::string& pack, const std::string& name) {
  char* bytes = nullptr;
  int32_t size = 0;
  ReadInlinePackEntry(pack.c_str(), name.c_str(), &bytes, &size);
  std::string out = bytes != nullptr ? std::string(bytes, static_cast<size_t>(size)) : "";
  if (bytes != nullptr) UtilityHeapFree(bytes);
  return out;
}

// Accepts only a wave the engine's parser splits, with 16-bit samples, one or two channels, 22050
// or 44100 Hz, and more than 1000 sample bytes.
bool IsPcmWave(const std::string& image) {
  WaveFormatBytes f;
  const uint8_t* samples = nullptr;
  uint32_t bytes = 0;
  return FindWaveParts(image.data(), static_cast<uint32_t>(image.size()), &f, &samples, &bytes) &&
         bytes > 1000 && (f.samples_per_sec == 22050 || f.samples_per_sec == 44100) &&
         f.bits_per_sample == 16 && (f.channels == 1 || f.channels == 2);
}

// Reads in host byte order with no bounds check. Each caller checks the string's length before
// reading.
uint32_t U32(const std::string& s, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
uint16_t U16(const std::string& s, size_t at) {
  uint16_t v = 0;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}

// A picture entry: a bottom-up BMP of 24 or 8 bits with its colour table at byte 54, or a 32-bit
// TGA; gives its size.
bool PictureLayout(const std::string& name, const std::string& b, int* w, int* h) {
  // The checks are: the "BM" mark, a file-size field equal to the real length, and a 40-byte
  // information header. Rows are padded to 4 bytes, so a 1024 x 768 24-bit picture has a 3072-byte
  // stride and is 54 + 3072 * 768 = 2359350 bytes. With a 256-colour table the pixels would start
  // at 54 + 1024 = 1078.
  if (name.size() > 4 && name.substr(name.size() - 4) == ".bmp") {
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || U32(b, 2) != b.size() || U32(b, 14) != 40)
      return false;
    uint16_t bits = U16(b, 28);
    uint32_t colours = U32(b, 46);
    *w = static_cast<int>(U32(b, 18)), *h = static_cast<int>(U32(b, 22));
    uint32_t stride = (static_cast<uint32_t>(*w) * bits / 8 + 3) & ~3u;
    return (bits == 24 || bits == 8) && U32(b, 10) == 54 + 4 * colours &&
           U32(b, 10) + stride * static_cast<uint32_t>(*h) == b.size();
  }
  // For a TGA, byte 0 must be 0, byte 2 must be 2 and byte 16 must be 32. The length must then be
  // exact: 416 x 288 gives 18 + 416 * 288 * 4 = 479250 bytes.
  if (b.size() < 18 || b[0] != 0 || b[2] != 2 || b[16] != 32) return false;
  *w = U16(b, 12), *h = U16(b, 14);
  return b.size() == 18 + static_cast<size_t>(*w) * *h * 4;
}

TEST_F(DemoReadback, EveryInlinePackEntryIsAPcmSound) {
  struct Pack {
    std::string path;
    std::vector<std::string> names;
  };
  std::vector<std::string> voices;
  const std::string script = ReadInline(std::string(kOwn) + "Data\\o.pp", "KOVA_mini.txt");
  // A failed find gives npos, which converts to -1 and ends the loop. Otherwise ++pos moves past
  // the match. The five bytes after '#' name the voice: "#P1000" gives "P1000.wav".
  for (int32_t pos = 0;; ++pos) {
    pos = static_cast<int32_t>(script.find("#P", static_cast<size_t>(pos)));
    if (pos < 0) break;
    voices.push_back(script.substr(static_cast<size_t>(pos) + 1, 5) + ".wav");
  }
  ASSERT_GT(voices.size(), 60u);
  const std::vector<Pack> packs = {
      {std::string(kOwn) + "Data\\n.pp",
       {"GGM0X.wav", "P57000A.wav", "P57000B.wav", "P57000C.wav", "P57000D.wav", "P57000E.wav",
        "P56005.wav"}},
      {std::string(kParent) + "KOI\\wav\\n_0.pp", voices},
      {std::string(kParent) + "KOI\\wav\\n_1.pp", {"g_00.wav"}},
      {std::string(kParent) + "KOI\\wav\\n_2.pp", {"BGM01.wav", "BGM02.wav", "BGM12.wav"}},
      {std::string(kParent) + "KOI\\H_P\\koe.pp", {"P46088.wav", "P46090.wav"}},
  };
  // Each image is compared with every earlier one across all packs, so no two listed sounds may
  // share bytes.
  std::vector<std::string> seen;
  for (const Pack& p : packs)
    for (const std::string& name : p.names) {
      std::string image = ReadInline(p.path, name);
      EXPECT_TRUE(IsPcmWave(image)) << p.path << " " << name;
      for (const std::string& other : seen) EXPECT_NE(image, other) << name << " is not distinct";
      seen.push_back(image);
    }
  // A name missing from an existing pack reads back empty rather than failing.
  EXPECT_EQ(ReadInline(packs[2].path, "nothing.wav"), "");
}

TEST_F(DemoReadback, EveryPictureIsInItsIndexedPackInItsLayout) {
  struct Picture {
    const char* name;
    int w, h;
  };
  const Picture own[] = {
      {"blackback.bmp", 1024, 768}, {"blackferd.tga", 1024, 768}, {"m01.bmp", 1024, 768},
      {"taitoru.tga", 416, 288},    {"beginning.tga", 354, 88},   {"cg0000.bmp", 1024, 1650},
      {"cg0001.bmp", 1024, 768},    {"cg0002.bmp", 1024, 768},    {"cg0003.bmp", 1024, 768},
      {"cg0004.bmp", 1024, 768},    {"m07.bmp", 1024, 768},       {"m09.bmp", 1024, 768},
      {"m10.bmp", 1024, 768},       {"m12.bmp", 1024, 768},       {"m13.bmp", 1024, 768},
      {"hcg8000.bmp", 1024, 768},   {"hcg8001.bmp", 1024, 768},   {"hcg8002.bmp", 1024, 768},
      {"hcg8003.bmp", 1024, 768},   {"hcg8004.bmp", 1024, 768},   {"tai_02.tga", 1024, 768},
  };
  const Picture parent[] = {{"logologo.tga", 1024, 768}};
  struct Case {
    std::string pack;
    const Picture* pictures;
    size_t count;
  };
  for (const Case& c : {Case{std::string(kOwn) + "Data\\a.pp", own, std::size(own)},
                        Case{std::string(kParent) + "KOI\\top_cg\\a.pp", parent, 1}}) {
    PackArchive* pack = OpenPackArchive(c.pack.c_str());
    ASSERT_NE(pack, nullptr) << c.pack;
    // The count must match exactly, so a pack holding anything beyond the listed pictures fails.
    EXPECT_EQ(pack->entryCount, c.count);
    for (size_t i = 0; i < c.count; ++i) {
      // The game asks with folders and upper case ("D:\...\CG0001.bmp"); the pack lower-cases.
      std::string request = "D:\\any\\" + std::string(c.pictures[i].name);
      for (char& ch : request)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      // A size of 0 means the lookup found no entry.
      uint32_t size = GetPackArchiveEntrySize(pack, request.c_str());
      ASSERT_GT(size, 0u) << request;
      std::string bytes(size, '\0');
      // A return of 1 is the success value this test requires.
      ASSERT_EQ(ReadPackArchiveEntry(pack, request.c_str(), bytes.data(), size), 1);
      int w = 0, h = 0;
      EXPECT_TRUE(PictureLayout(c.pictures[i].name, bytes, &w, &h)) << c.pictures[i].name;
      EXPECT_EQ(w, c.pictures[i].w) << c.pictures[i].name;
      EXPECT_EQ(h, c.pictures[i].h) << c.pictures[i].name;
      // The engine's image reader takes it (a .bmp from memory; a .tga by its path's name).
      if (bytes.substr(0, 2) == "BM") {
        DibImage* image = LoadDibImageFromMemory(bytes.data(), size);
        EXPECT_NE(image, nullptr) << c.pictures[i].name;
        if (image != nullptr) {
          EXPECT_EQ(image->infoHeader->biWidth, w);
          FreeDibImage(image);
        }
      } else {
        const std::string file = TestPath(std::string("pictures/") + c.pictures[i].name);
        WriteTestFile(file, bytes);
        // A file at "/t/pictures/a.tga" is requested as "Z:\t\pictures\a.tga".
        std::string windows = "Z:" + file;
        for (char& ch : windows)
          if (ch == '/') ch = '\\';
        DibImage* image = LoadDibImage(windows.c_str());
        EXPECT_NE(image, nullptr) << c.pictures[i].name;
        if (image != nullptr) FreeDibImage(image);
      }
    }
    // The last entry of the index survives the index's compression.
    const PackEntry& last = pack->entries[pack->entryCount - 1];
    // The lookup goes through FindPackEntry by name, not by position.
    EXPECT_NE(FindPackEntry(pack, last.name), nullptr) << last.name;
    ClosePackArchive(pack);
  }
}

TEST_F(DemoReadback, GlyphBackgroundIsBlack24BitWithPaddedRows) {
  // Read from its file on disk, not from a pack.
  std::string b = ReadTestFile(
      TestPath("drives/c/Program Files/VORTELIS SOFT/KOVA_voduzovozezi/Data/kuro.bmp"));
  int w = 0, h = 0;
  ASSERT_TRUE(PictureLayout("kuro.bmp", b, &w, &h));
  EXPECT_GE(w, 56);
  EXPECT_GE(h, 56);
  EXPECT_EQ(U16(b, 28), 24);
  // Every byte after the 54-byte head must be zero. This covers the pixels, the row padding, and
  // the absence of any colour table.
  for (size_t i = 54; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
}

TEST_F(DemoReadback, ScriptLabelsAndChapterEndsAsThePlayerReadsThem) {
  const std::string s = ReadInline(std::string(kOwn) + "Data\\o.pp", "KOVA_mini.txt");
  const char* text = s.data();
  const int32_t n = static_cast<int32_t>(s.size());
  ASSERT_GT(n, 0);
  EXPECT_NE(s.find("\r\n#end\r\n"), std::string::npos);
  // Every message the chapter handlers act on, and what follows each: the next label, or for a
  // chapter's last message an empty line with no label one above it.
  struct Chapter {
    int32_t first, last;
  };
  const Chapter chapters[] = {{1000, 1004}, {2000, 2000}, {3000, 3003}, {4000, 4005}, {5000, 5005},
                              {6000, 6011}, {7000, 7014}, {8000, 8013}, {9000, 9008}};
  for (const Chapter& c : chapters)
    for (int32_t number = c.first; number <= c.last; ++number) {
      SCOPED_TRACE(number);
      int32_t label = FindScriptLabel(text, n, number);
      ASSERT_GE(label, 0);
      // Scanning starts 5 bytes past the label's position. Only the last 'P' command decides
      // voice, because each one overwrites it.
      int32_t pos = label + 5;
      LabelCommand command;
      bool voice = false;
      while (NextLabelCommand(text, n, &pos, &command))
        if (command.kind == 'P') voice = command.voice_fits && command.value == number;
      EXPECT_TRUE(voice) << "every message has its voice";
      // The message is the text from just after the control bytes that follow the label, up to the
      // next control byte. It must be between 1 and 256 bytes long.
      int32_t start = SkipControlBytes(text, n, FindControlByte(text, n, label));
      int32_t end = FindControlByte(text, n, start);
      EXPECT_GT(end - start, 0);
      EXPECT_LE(end - start, 256);
      // Returning the whole length means the cut would not split a character at the end.
      EXPECT_EQ(CutAtCharacter(text + start, end - start, end - start), end - start)
          << "whole characters only";
      int32_t next = ReadNextNumber(text, n, end, number);
      // Inside a chapter the next label follows directly; after a chapter's last message the
      // result is -1.
      EXPECT_EQ(next, number == c.last ? -1 : number + 1);
    }
  // These numbers must have no label in the script at all.
  for (int32_t silent : {8100, 8101, 8102, 8103, 8500, 8501})
    EXPECT_EQ(FindScriptLabel(text, n, silent), -1) << silent;
}

}  // namespace
