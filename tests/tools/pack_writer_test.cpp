// The pack writers' layouts, read back by hand here; the engine's readers read them back in the
// pack tests.
#include "tools/packwriter/pack_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/io/lzss.h"

namespace {

uint32_t U32(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

TEST(PackWriter, IndexKeepsBucketsTogetherAndPadsTheDecodedLength) {
  const std::vector<PackWriterEntry> entries = {
      {"m01.bmp", "first"}, {"blackback.bmp", "BB"}, {"m02.bmp", ""}, {"a.tga", "xyz"}};
  std::string data, index, error;
  ASSERT_TRUE(BuildIndexedPack(entries, &data, &index, &error)) << error;
  const int32_t length = GetLzssUnpackedSize(index.data());
  // The length is 256 eight-byte bucket slots (2048), one 80-byte record per entry, and 32 bytes
  // of padding.
  ASSERT_EQ(length, 2048 + 80 * 4 + 32);
  // The buffer gets 256 spare bytes past the decoded length.
  std::string plain(length + 256, '\0');
  DecompressLzssBounded(index.data(), static_cast<int32_t>(index.size()), plain.data(), length);
  // Sorted by first byte: a, b, m, m (the two m names in their given order).
  EXPECT_EQ(U32(plain, 8 * 'a'), 0u);
  EXPECT_EQ(U32(plain, 8 * 'a' + 4), 1u);
  EXPECT_EQ(U32(plain, 8 * 'b'), 80u);
  EXPECT_EQ(U32(plain, 8 * 'm'), 160u);
  EXPECT_EQ(U32(plain, 8 * 'm' + 4), 2u);
  EXPECT_EQ(U32(plain, 8 * 'z' + 4), 0u);
  const char* names[] = {"a.tga", "blackback.bmp", "m01.bmp", "m02.bmp"};
  for (int i = 0; i < 4; i++) {
    // Within a record, +4 is the data offset, +8 the length, and +16 the name.
    const size_t at = 2048 + 80 * i;
    EXPECT_STREQ(plain.data() + at + 16, names[i]);
    const std::string bytes = data.substr(U32(plain, at + 4), U32(plain, at + 8));
    for (const PackWriterEntry& e : entries) {
      if (e.name == names[i]) {
        EXPECT_EQ(bytes, e.bytes) << names[i];
      }
    }
  }
  // The data area is 5 + 2 + 0 + 3 bytes: every entry's bytes with nothing between them.
  EXPECT_EQ(data.size(), 10u);
}

TEST(PackWriter, RefusesNamesTheReadersCannotFind) {
  std::string data, index, error;
  for (const char* name :
       {"", "Upper.bmp", "a-name-that-runs-on-and-on-past-the-sixty-three-bytes-of-room.bmp"}) {
    EXPECT_FALSE(BuildIndexedPack({{name, "x"}}, &data, &index, &error)) << name;
  }
  std::string pack;
  // The inline name field holds 31 bytes plus its terminator, so 32 bytes is refused.
  EXPECT_FALSE(BuildInlinePack({{"thirty-two-bytes-is-too-long.wav", "x"}}, &pack, &error));
  EXPECT_TRUE(BuildInlinePack({{"thirty-one-bytes-is-just-ok.wav", "x"}}, &pack, &error));
}

TEST(PackWriter, InlinePackNegatesNamesAndBytes) {
  std::string pack, error;
  ASSERT_TRUE(
      BuildInlinePack({{"A.wav", std::string("\x01\x80\x00", 3)}, {"b", "z"}}, &pack, &error));
  // The offsets checked here put two 32-byte name fields from byte 8, the two sizes at 72 and 76,
  // and the data from 80.
  ASSERT_EQ(pack.size(), 8u + 36 * 2 + 4);
  EXPECT_EQ(U32(pack, 0), 2u);
  EXPECT_EQ(U32(pack, 4), 0u);
  // Name bytes are stored negated mod 256, but the terminator at 8 + 5 stays 0.
  EXPECT_EQ(static_cast<unsigned char>(pack[8]), 0x100 - 'A');
  EXPECT_EQ(pack[8 + 5], '\0');
  EXPECT_EQ(U32(pack, 8 + 64), 3u);
  EXPECT_EQ(U32(pack, 8 + 68), 1u);
  // The data is negated too: 01 80 00 becomes FF 80 00, and 'z' becomes 0x86.
  EXPECT_EQ(pack.substr(80), std::string("\xFF\x80\x00\x86", 4));
}

}  // namespace
