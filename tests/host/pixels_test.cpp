// The display conversion of 16-bit pixels (the present of a 16-bit back buffer): every value of
// both layouts, in rows whose widths leave tails, widens each channel by repeating its top bits.
#include "core/pixels.h"

#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
