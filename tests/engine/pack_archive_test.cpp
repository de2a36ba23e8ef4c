// Packs with an index file, written by our writer and read back through the host's files: the
// lookup rules, the reads, the slots, and damaged indexes that must fail cleanly.
#include "engine/io/pack_archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// The read into an uncleared buffer gives what a cleared one would: the bytes the data file
// holds, zeros past its end (a run-on read, or a data file cut short after the open).
TEST(PackArchive, WholeReadsZeroWhatTheDataFileDoesNotHold) {
  const std::string path = WrittenPack("w", {{"one", "11111"}, {"two", "22"}, {"three", "333"}});
  PackArchive* pack = OpenPackArchive(path.c_str());
  ASSERT_NE(pack, nullptr);
  const auto whole = [&](const char* name, uint32_t bytes) -> std::string {
    std::string out(bytes, 'x');
    if (!ReadPackArchiveEntryWhole(pack, name, out.data(), bytes)) return "<absent> " + out;
    return out;
  };
  struct Case {
    const char* name;
    uint32_t bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"one", 5, "11111"},
      {"two", 4, "2233"},                           // runs on into the next entry
      {"three", 7, std::string("333\0\0\0\0", 7)},  // runs past the data file's end
      {"missing.bmp", 3, "<absent> xxx"},           // an absent entry leaves the buffer
  };
  for (const Case& c : cases) EXPECT_EQ(whole(c.name, c.bytes), c.expected) << c.name;
  // The data file cut short while the pack is open: the entries still look whole.
  std::filesystem::resize_file(TestPath("drives/c/packs/w.pp"), 6);
  EXPECT_EQ(whole("one", 5), "11111");
  EXPECT_EQ(whole("two", 2), std::string("2\0", 2));
  EXPECT_EQ(whole("three", 3), std::string(3, '\0'));
  ClosePackArchive(pack);
}

TEST(PackArchive, NullPackDoesNothing) {
  char b[4];
  EXPECT_EQ(ReadPackArchiveEntry(nullptr, "a", b, 4), 0);
  EXPECT_EQ(ReadPackArchiveEntryWhole(nullptr, "a", b, 4), 0);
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

// An index file cut anywhere decodes short of the length its size word claims: the entries
// in its lost tail would read as zero fill (absent names, entries at offset 0), so every cut is
// refused, while the whole file opens.
TEST(PackArchive, AnIndexCutAnywhereIsRefused) {
  std::vector<PackWriterEntry> entries;
  for (int i = 0; i < 12; i++) {
    // Names that differ in every byte keep the index from packing into a few long matches.
    std::string name = "e" + std::to_string(i * 7919) + "_" + std::string(1 + i % 5, char('a' + i)) +
                       ".bmp";
    entries.push_back({name, std::string(3 + i, char('0' + i))});
  }
  std::string data, index, error;
  ASSERT_TRUE(BuildIndexedPack(entries, &data, &index, &error)) << error;
  {
    std::string whole = index;
    PackArchive pack = {};
    ASSERT_EQ(DecodePackIndex(whole.data(), static_cast<uint32_t>(whole.size()),
                              static_cast<uint32_t>(data.size()), &pack),
              1);
    EXPECT_EQ(pack.entryCount, entries.size());
    FreePackIndex(&pack);
  }
  const DWORD before = EngineHeapTotal;
  int opened = 0;
  for (size_t cut = 0; cut < index.size(); cut++) {
    std::string bytes = index.substr(0, cut);
    PackArchive pack = {};
    if (DecodePackIndex(bytes.data(), static_cast<uint32_t>(bytes.size()),
                        static_cast<uint32_t>(data.size()), &pack)) {
      ADD_FAILURE() << "an index cut to " << cut << " of " << index.size() << " bytes decodes";
      FreePackIndex(&pack);
      opened++;
    }
  }
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(EngineHeapTotal, before);
  // The same through the open: the cut index is refused and the data file is not held.
  const std::string path = WritePack("cut", data, index.substr(0, index.size() - 1));
  PackArchive* pack = OpenPackArchive(path.c_str());
  EXPECT_EQ(pack, nullptr);
  ClosePackArchive(pack);
  EXPECT_TRUE(NotHeldOpen(path));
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

// The lookup as the index lays it out: the request's bucket scanned for the first equal name.
const PackEntry* ScanBucket(const PackArchive& pack, const std::string& key) {
  const PackBucket& bucket = pack.buckets[static_cast<unsigned char>(key[0])];
  for (uint32_t i = 0; i < bucket.count; i++) {
    const PackEntry& e = pack.entries[bucket.offset / 80 + i];
    if (key != e.name) continue;
    return static_cast<uint64_t>(e.offset) + e.size > pack.dataSize ? nullptr : &e;
  }
  return nullptr;
}

// Every stored name (as stored, upper-cased, behind a folder) and names that are absent find
// the entry the bucket scan finds.
void ExpectLookupsAsTheBucketScan(const std::string& label, const std::string& index,
                                  uint32_t dataSize) {
  std::string bytes = index;
  PackArchive pack = {};
  ASSERT_EQ(DecodePackIndex(bytes.data(), static_cast<uint32_t>(bytes.size()), dataSize, &pack), 1)
      << label;
  std::vector<std::string> keys = {"", "absent.bmp", "cg.bmp", "zzzz"};
  for (uint32_t i = 0; i < pack.entryCount; i++) {
    const std::string name = pack.entries[i].name;
    keys.push_back(name);
    keys.push_back(name + "x");
    if (!name.empty()) keys.push_back(name.substr(0, name.size() - 1));
  }
  int found = 0;
  for (const std::string& key : keys) {
    const PackEntry* expected = ScanBucket(pack, key);
    found += expected != nullptr;
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (const std::string& request : {key, upper, "D:\\Data\\" + upper}) {
      ASSERT_EQ(FindPackEntry(&pack, request.c_str()), expected) << label << ": " << request;
    }
  }
  EXPECT_GT(found, 0) << label;
  FreePackIndex(&pack);
  EXPECT_EQ(pack.entries, nullptr);
  EXPECT_EQ(pack.lookup, nullptr);
}

std::string DataFile(const std::string& name) {
  const char* folder = std::getenv("KOVA_TEST_DATA");
  return ReadTestFile(std::string(folder ? folder : ".") + "/engine/" + name);
}

TEST(PackArchive, LookupsFindWhatTheBucketScanFinds) {
  // The demo data set's two indexed packs (their .tbl files as kova-demo writes them).
  ExpectLookupsAsTheBucketScan("demo pictures", DataFile("demo_pictures.tbl"), UINT32_MAX);
  ExpectLookupsAsTheBucketScan("demo logo", DataFile("demo_logo.tbl"), UINT32_MAX);

  std::vector<PackWriterEntry> many;
  static const char* kStems[] = {"cg", "hcg", "m", "tai_", "bg", "ev", "chara", "face"};
  for (int i = 0; i < 10000; i++) {
    many.push_back({kStems[i % 8] + std::to_string(i / 8) + (i % 3 ? ".bmp" : ".tga"), "x"});
  }
  std::string data, index, error;
  ASSERT_TRUE(BuildIndexedPack(many, &data, &index, &error)) << error;
  ExpectLookupsAsTheBucketScan("10,000 entries", index, static_cast<uint32_t>(data.size()));

  // Layouts our writer never makes: equal names in one bucket (the first is found, and when it
  // runs past the data the name is absent though a later copy fits), a name filed under a
  // bucket not its own (never found), overlapping buckets, an empty name, entries past the data.
  std::string raw = RawIndex({{0, 2, "dup.bmp"},
                              {2, 2, "dup.bmp"},
                              {4, 1, "late.bmp"},
                              {9, 9, "over.bmp"},
                              {0, 1, "over.bmp"},
                              {0, 1, ""},
                              {1, 1, "b.bmp"},
                              {2, 1, "q.bmp"}});
  const uint32_t misfiled[2] = {80 * 5, 3};  // bucket 'x' takes "", "b.bmp" and "q.bmp"
  std::memcpy(&raw[8 * 'x'], misfiled, 8);
  std::memset(&raw[8 * 'q'], 0, 8);  // and "q.bmp" is in no bucket of its own
  const uint32_t overlap[2] = {0, 3};  // bucket 'l' reaches back over both "dup.bmp"
  std::memcpy(&raw[8 * 'l'], overlap, 8);
  ExpectLookupsAsTheBucketScan("hand-made", Compressed(raw), 10);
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
