// Pixel rows: the display conversion of 16-bit pixels (the present of a 16-bit back buffer), for
// every value of both layouts in rows whose widths leave tails; and the fills of clears.
#include "core/pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

TEST(Pixels, SixteenBitFramesPresentEveryValueAsItsDisplayColour) {
  for (PixelFormat from : {PixelFormat::kR5G6B5, PixelFormat::kX1R5G5B5}) {
    for (int width : {256, 253, 7}) {
      const int height = (65536 + width - 1) / width;
      PixelBuffer back;
      AllocatePixels(&back, from, width, height);
      for (int i = 0; i < width * height; ++i) {
        const uint16_t v = static_cast<uint16_t>(i);
        std::memcpy(back.At(i % width, i / width), &v, 2);
      }
      for (PixelFormat to : {PixelFormat::kX8R8G8B8, PixelFormat::kA8R8G8B8}) {
        PixelBuffer shown;
        AllocatePixels(&shown, to, width, height);
        ConvertPixels(back, &shown);
        std::vector<uint32_t> row(width);
        for (int i = 0; i < width * height; ++i) {
          const uint16_t v = static_cast<uint16_t>(i);
          uint32_t expected = PixelToArgb(from, v);
          if (to == PixelFormat::kX8R8G8B8) expected &= 0xFFFFFFu;
          uint32_t got;
          std::memcpy(&got, shown.At(i % width, i / width), 4);
          ASSERT_EQ(got, expected) << "value " << v << ", width " << width;
          if (i % width == 0) ConvertRowToArgb(from, back.Row(i / width), row.data(), width);
          ASSERT_EQ(row[i % width], PixelToArgb(from, v)) << "row conversion of " << v;
        }
      }
    }
  }
}

// A row fill sets exactly count pixels, whatever the pixel size, the length (inside one
// 48-byte pattern, across several, with a partial pattern at the end) and the value (every byte
// the same, or not), and touches no byte beyond the row.
TEST(Pixels, RowFillsSetEveryPixelAndNoMore) {
  for (int bytes : {2, 3, 4})
    for (int count : {0, 1, 5, 16, 17, 23, 100, 1027})
      for (uint32_t value : {0u, 0xFFFFFFFFu, 0x00FFFFFFu, 0x12345678u, 0xFF0000FFu}) {
        SCOPED_TRACE(testing::Message() << bytes << " bytes, " << count << " of " << std::hex
                                        << value);
        std::vector<uint8_t> row(static_cast<size_t>(count + 8) * bytes, 0xA5);
        FillPixelRow(row.data() + bytes, bytes, count, value);
        const uint32_t want = bytes == 4 ? value : value & ((1u << (8 * bytes)) - 1);
        int wrong = 0;
        for (int i = 0; i < count + 8; ++i) {
          const uint32_t got = LoadPixel(row.data() + static_cast<size_t>(i) * bytes, bytes);
          const uint32_t untouched = bytes == 4 ? 0xA5A5A5A5u : (bytes == 3 ? 0xA5A5A5u : 0xA5A5u);
          wrong += got != (i >= 1 && i <= count ? want : untouched);
        }
        EXPECT_EQ(wrong, 0);
      }
}

}  // namespace

namespace {

// Buffers of a megabyte and more take memory that earlier buffers let go: a new buffer, and a
// buffer sized anew, are zero whatever the memory held.
TEST(PixelMemory, LargeBuffersStartZeroOnReusedMemory) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    PixelBuffer buffer;
    AllocatePixels(&buffer, PixelFormat::kX8R8G8B8, 1024, 768 + round);
    ASSERT_GE(buffer.storage.size(), size_t{1} << 20);
    for (uint8_t b : buffer.storage) ASSERT_EQ(b, 0);
    std::fill(buffer.storage.begin(), buffer.storage.end(), uint8_t{0xC3});
    AllocatePixels(&buffer, PixelFormat::kX8R8G8B8, 1000, 700);
    for (uint8_t b : buffer.storage) ASSERT_EQ(b, 0);
    std::fill(buffer.storage.begin(), buffer.storage.end(), uint8_t{0x3C});
  }
}

// A copy of a buffer's bytes is a copy, not a view; a move hands the memory over and leaves the
// source empty; a smaller size on the same memory is all zero again, and equality compares the
// bytes, not the memory.
TEST(PixelMemory, CopiesMovesAndResizesKeepTheirOwnBytes) {
  for (int width : {16, 700}) {  // a small block of the heap, a kept large block
    SCOPED_TRACE(width);
    PixelBuffer a;
    AllocatePixels(&a, PixelFormat::kX8R8G8B8, width, 500);
    for (size_t i = 0; i < a.storage.size(); ++i) a.storage[i] = static_cast<uint8_t>(i * 7 + 1);
    PixelStorage copy = a.storage;
    ASSERT_EQ(copy.size(), a.storage.size());
    EXPECT_NE(copy.data(), a.storage.data());
    EXPECT_TRUE(copy == a.storage);
    a.storage[3] ^= 0xFF;
    EXPECT_FALSE(copy == a.storage);
    EXPECT_EQ(copy[3], 3 * 7 + 1);

    PixelStorage assigned;
    assigned = copy;
    EXPECT_TRUE(assigned == copy);
    const uint8_t* memory = copy.data();
    PixelStorage moved = static_cast<PixelStorage&&>(copy);
    EXPECT_EQ(moved.data(), memory);
    EXPECT_TRUE(copy.empty());
    EXPECT_TRUE(moved == assigned);

    const size_t before = a.storage.size();
    AllocatePixels(&a, PixelFormat::kX8R8G8B8, width / 2, 300);
    ASSERT_LT(a.storage.size(), before);
    EXPECT_TRUE(std::all_of(a.storage.begin(), a.storage.end(), [](uint8_t b) { return b == 0; }));
  }
}

}  // namespace
