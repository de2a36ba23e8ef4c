// Packs with an index file, written by our writer and read back through the host's files: the
// lookup rules, the reads, the slots, and damaged indexes that must fail cleanly.
#include "engine/io/pack_archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/memory.h"
#include "engine/io/lzss.h"
#include "support/test_support.h"
#include "tools/packwriter/pack_writer.h"

namespace {

// A pack in drives/c/packs/ of the test's prefix; gives its Windows path.
std::string WritePack(const std::string& stem, const std::string& data, const std::string& index) {
  EXPECT_TRUE(WriteTestFile(TestPath("drives/c/packs/" + stem + ".pp"), data));
  if (!index.empty()) {
    EXPECT_TRUE(WriteTestFile(TestPath("drives/c/packs/" + stem + ".tbl"), index));
  }
  return "C:\\packs\\" + stem + ".pp";
}

std::string WrittenPack(const std::string& stem, const std::vector<PackWriterEntry>& entries) {
  std::string data, index, error;
  EXPECT_TRUE(BuildIndexedPack(entries, &data, &index, &error)) << error;
  return WritePack(stem, data, index);
}

// The decoded index of a pack by hand, for names and layouts the writer refuses to make.
struct RawEntry {
  uint32_t offset;
  uint32_t size;
  std::string name;  // up to 64 bytes, NUL added when shorter
};

std::string Compressed(const std::string& plain) {
  std::string out(LzssWorstCaseSize(static_cast<int32_t>(plain.size())), '\0');
  out.resize(CompressLzss(plain.data(), static_cast<int32_t>(plain.size()), out.data(),
                          static_cast<int32_t>(out.size())));
  return out;
}

std::string RawIndex(const std::vector<RawEntry>& entries) {
  std::string plain(2048 + 80 * entries.size() + 32, '\0');
  for (size_t i = 0; i < entries.size(); i++) {
    const RawEntry& e = entries[i];
    uint32_t* bucket =
        reinterpret_cast<uint32_t*>(&plain[8 * static_cast<unsigned char>(e.name[0])]);
    if (bucket[1]++ == 0) bucket[0] = static_cast<uint32_t>(80 * i);
    std::memcpy(&plain[2048 + 80 * i + 4], &e.offset, 4);
    std::memcpy(&plain[2048 + 80 * i + 8], &e.size, 4);
    std::memcpy(&plain[2048 + 80 * i + 16], e.name.data(), std::min<size_t>(64, e.name.size()));
  }
  return plain;
}

// True when nothing holds the file open: an open that shares nothing succeeds.
bool NotHeldOpen(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

std::string Read(PackArchive* pack, const char* name, uint32_t bytes) {
  std::string out(bytes, '\0');
  if (!ReadPackArchiveEntry(pack, name, out.data(), bytes)) return "<absent>";
  return out;
}

TEST(PackArchive, FindsEntriesByLowerCasedFileName) {
  const std::string path = WrittenPack("a", {{"picture.bmp", "PICTURE"},
                                             {"cg0000.bmp", "TALL"},
                                             {"\x82\xa0.tga", "SJIS"},
                                             {"empty.bin", ""},
                                             {"p.wav", "VOICE"}});
  PackArchive* pack = OpenPackArchive(path.c_str());
  ASSERT_NE(pack, nullptr);
  EXPECT_EQ(Read(pack, "D:\\any\\folder\\Picture.BMP", 7), "PICTURE");
  EXPECT_EQ(Read(pack, "cg0000.bmp", 4), "TALL");
  EXPECT_EQ(Read(pack, "\x82\xa0.TGA", 4), "SJIS");  // bucket 0x82
  EXPECT_EQ(Read(pack, "missing.bmp", 1), "<absent>");
  EXPECT_EQ(GetPackArchiveEntrySize(pack, "picture.bmp"), 7u);
  EXPECT_EQ(GetPackArchiveEntrySize(pack, "missing.bmp"), 0u);
  // An entry of size 0 has the size of an absent one, but is there.
  EXPECT_EQ(GetPackArchiveEntrySize(pack, "empty.bin"), 0u);
  char byte;
  EXPECT_EQ(ReadPackArchiveEntry(pack, "empty.bin", &byte, 0), 1);
  ClosePackArchive(pack);
}

TEST(PackArchive, StoredUpperCaseNamesAreNeverFound) {
  const std::string data = "UPPERlower";
  const std::string path =
      WritePack("upper", data, Compressed(RawIndex({{0, 5, "Upper.bmp"}, {5, 5, "lower.bmp"}})));
  PackArchive* pack = OpenPackArchive(path.c_str());
  ASSERT_NE(pack, nullptr);
  EXPECT_EQ(GetPackArchiveEntrySize(pack, "Upper.bmp"), 0u);
  EXPECT_EQ(GetPackArchiveEntrySize(pack, "upper.bmp"), 0u);
  EXPECT_EQ(Read(pack, "LOWER.BMP", 5), "lower");
  ClosePackArchive(pack);
}

TEST(PackArchive, ReadsRunOnAndRelativeReadsContinue) {
  const std::string path = WrittenPack("b", {{"one", "11111"}, {"two", "22"}, {"three", "333"}});
  PackArchive* pack = OpenPackArchive(path.c_str());
  ASSERT_NE(pack, nullptr);
  // The writer stores the data in bucket order, the given order within a bucket.
  EXPECT_EQ(Read(pack, "one", 8), "11111223");
  EXPECT_EQ(PackTell(pack), 8u);
  char head[2];
  ASSERT_EQ(ReadPackArchiveEntry(pack, "one", head, 2), 1);
  char rest[3] = {};
  EXPECT_EQ(ReadPackArchiveRelative(pack, "ignored", 0, rest, 3), 1);
  EXPECT_EQ(std::string(rest, 3), "111");
  EXPECT_EQ(ReadPackArchiveRelative(pack, nullptr, -5, rest, 2), 1);
  EXPECT_EQ(std::string(rest, 2), "11");
  EXPECT_EQ(PackSeek(pack, 8), 8u);
  EXPECT_EQ(PackTell(pack), 8u);
  ClosePackArchive(pack);
}

TEST(PackArchive, NullPackDoesNothing) {
  char b[4];
  EXPECT_EQ(ReadPackArchiveEntry(nullptr, "a", b, 4), 0);
  EXPECT_EQ(ReadPackArchiveRelative(nullptr, "a", 0, b, 4), 0);
  EXPECT_EQ(GetPackArchiveEntrySize(nullptr, "a"), 0u);
  EXPECT_EQ(PackTell(nullptr), 0u);
  EXPECT_EQ(PackSeek(nullptr, 3), 0u);
  ClosePackArchive(nullptr);
}

TEST(PackArchive, LastEntryOfALargePackReadsBack) {
  std::vector<PackWriterEntry> entries;
  for (int i = 0; i < 300; i++) {
    entries.push_back(
        {"hcg" + std::to_string(8000 + i) + ".bmp", std::string(50 + i, 'a' + i % 26)});
  }
  const std::string path = WrittenPack("large", entries);
  PackArchive* pack = OpenPackArchive(path.c_str());
  ASSERT_NE(pack, nullptr);
  for (const PackWriterEntry* e : {&entries.front(), &entries[150], &entries.back()}) {
    EXPECT_EQ(GetPackArchiveEntrySize(pack, e->name.c_str()), e->bytes.size());
    EXPECT_EQ(Read(pack, e->name.c_str(), static_cast<uint32_t>(e->bytes.size())), e->bytes);
  }
  ClosePackArchive(pack);
}

TEST(PackArchive, MissingIndexFailsAndLeavesTheDataFileClosed) {
  const std::string path = WritePack("noindex", "data", "");
  const DWORD before = EngineHeapTotal;
  EXPECT_EQ(OpenPackArchive(path.c_str()), nullptr);
  EXPECT_EQ(OpenPackArchive("C:\\packs\\nothing-here.pp"), nullptr);
  EXPECT_EQ(EngineHeapTotal, before);
  EXPECT_TRUE(NotHeldOpen(path));
}

// Every damaged index fails the open with nothing left open or allocated.
TEST(PackArchive, DamagedIndexesFailCleanly) {
  const std::string good = RawIndex({{0, 4, "a.bmp"}, {4, 4, "b.bmp"}});
  std::string container = Compressed(good);
  std::vector<std::pair<std::string, std::string>> cases;
  for (size_t cut : {0ul, 3ul, 4ul, 6ul, 20ul, container.size() / 2}) {
    cases.push_back({"truncated at " + std::to_string(cut), container.substr(0, cut)});
  }
  cases.push_back({"decoded length below the buckets", Compressed(std::string(2000, '\0'))});
  {
    std::string lying = container;
    uint32_t word;
    std::memcpy(&word, lying.data(), 4);
    const uint32_t real = static_cast<uint32_t>(good.size());
    for (uint32_t claimed : {0xFFFFFFF0u, 0x7FFFFFFFu, real * 100}) {
      const uint32_t w = word ^ real ^ claimed;
      std::memcpy(lying.data(), &w, 4);
      cases.push_back({"claimed length " + std::to_string(claimed), lying});
    }
  }
  {
    std::string plain = good;
    const uint32_t count = 3;  // bucket 'a' claims three entries of two
    std::memcpy(&plain[8 * 'a' + 4], &count, 4);
    cases.push_back({"bucket count past the entries", Compressed(plain)});
    plain = good;
    const uint32_t offset = 80 * 2;
    std::memcpy(&plain[8 * 'b'], &offset, 4);
    cases.push_back({"bucket offset past the entries", Compressed(plain)});
    plain = good;
    const uint32_t huge = 0xFFFFFFFFu;
    std::memcpy(&plain[8 * 'b'], &huge, 4);
    cases.push_back({"bucket offset wraps", Compressed(plain)});
  }
  cases.push_back({"name without NUL", Compressed(RawIndex({{0, 4, std::string(64, 'n')}}))});

  for (const auto& [label, index] : cases) {
    const std::string path = WritePack("damaged", "datadata", index);
    const DWORD before = EngineHeapTotal;
    PackArchive* pack = OpenPackArchive(path.c_str());
    EXPECT_EQ(pack, nullptr) << label;
    ClosePackArchive(pack);
    EXPECT_EQ(EngineHeapTotal, before) << label;
    EXPECT_TRUE(NotHeldOpen(path)) << label;
  }
}

TEST(PackArchive, EntriesPastTheDataFileAreAbsent) {
  const std::string path = WritePack(
      "short", "12345678",
      Compressed(RawIndex({{0, 8, "fits"}, {4, 5, "runs-over"}, {0xFFFFFFF0u, 0x20, "wraps"}})));
  PackArchive* pack = OpenPackArchive(path.c_str());
  ASSERT_NE(pack, nullptr);
  EXPECT_EQ(GetPackArchiveEntrySize(pack, "fits"), 8u);
  EXPECT_EQ(GetPackArchiveEntrySize(pack, "runs-over"), 0u);
  EXPECT_EQ(Read(pack, "runs-over", 1), "<absent>");
  EXPECT_EQ(Read(pack, "wraps", 1), "<absent>");
  ClosePackArchive(pack);
}

TEST(PackSlots, OpenReplacesAndAFailedOpenLeavesTheSlotClosed) {
  const std::string first = WrittenPack("slot1", {{"x.bmp", "first"}});
  const std::string second = WrittenPack("slot2", {{"x.bmp", "second"}});
  ASSERT_EQ(OpenTextureArchive(first.c_str()), 1);
  EXPECT_EQ(TextureArchive.open, 1);
  EXPECT_STREQ(TextureArchive.path, first.c_str());
  ASSERT_EQ(OpenTextureArchive(second.c_str()), 1);
  EXPECT_TRUE(NotHeldOpen(TestPath("drives/c/packs/slot1.pp")));
  char buffer[6] = {};
  EXPECT_EQ(GetTextureArchiveEntrySize("x.bmp"), 6u);
  EXPECT_EQ(ReadTextureArchiveEntry("x.bmp", buffer, 6), 1);
  EXPECT_EQ(std::string(buffer, 6), "second");
  EXPECT_EQ(ReadTextureArchiveRelative("x.bmp", -6, buffer, 1), 1);

  // A failed open closes the old archive first and leaves the slot closed.
  EXPECT_EQ(OpenTextureArchive("C:\\packs\\missing.pp"), 0);
  EXPECT_EQ(TextureArchive.open, 0);
  EXPECT_EQ(TextureArchive.archive, nullptr);
  EXPECT_EQ(TextureArchive.path[0], '\0');
  EXPECT_TRUE(NotHeldOpen(TestPath("drives/c/packs/slot2.pp")));
  EXPECT_EQ(ReadTextureArchiveEntry("x.bmp", buffer, 6), 0);

  // A path that does not fit the slot's 256 bytes is refused.
  const std::string longPath = "C:\\packs\\" + std::string(250, 'p') + ".pp";
  EXPECT_EQ(OpenModelArchive(longPath.c_str()), 0);
  EXPECT_EQ(ModelArchive.open, 0);

  ASSERT_EQ(OpenMotionArchive(first.c_str()), 1);
  ASSERT_EQ(OpenModelArchive(second.c_str()), 1);
  EXPECT_EQ(GetMotionArchiveEntrySize("x.bmp"), 5u);
  EXPECT_EQ(ReadModelArchiveEntry("x.bmp", buffer, 6), 1);
  EXPECT_EQ(ReadMotionArchiveRelative("", 0, buffer, 0), 1);
  EXPECT_EQ(GetModelArchiveEntrySize("x.bmp"), 6u);
  EXPECT_EQ(ReadMotionArchiveEntry("x.bmp", buffer, 5), 1);
  EXPECT_EQ(ReadModelArchiveRelative("", 0, buffer, 0), 1);
  CloseMotionArchive();
  CloseModelArchive();
  CloseTextureArchive();
  EXPECT_EQ(MotionArchive.open + ModelArchive.open + TextureArchive.open, 0);
  EXPECT_TRUE(NotHeldOpen(TestPath("drives/c/packs/slot1.pp")));
}

}  // namespace
