// The blit loops against their rule: destination pixel (dx, dy) of the rectangle takes source
// pixel (left + dx * sw / dw, top + dy * sh / dh), and a source value inside the key range
// leaves the destination as it was. Every pixel size, copies and stretches both ways, keyed
// and not, with noisy pictures whose key pixels fall irregularly (as a glyph's edges do).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/pixels.h"
#include "ddraw/blit.h"

namespace {

uint32_t Noise(uint32_t seed) {
  seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
  return seed;
}

void Paint(PixelBuffer* p, uint32_t seed, uint32_t key_low, uint32_t key_high) {
  int bytes = BytesPerPixel(p->format);
  uint32_t mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
  for (int y = 0; y < p->height; ++y)
    for (int x = 0; x < p->width; ++x) {
      uint32_t v = Noise(seed + static_cast<uint32_t>(y * 977 + x * 31 + 1)) & mask;
      // About a third of the pixels land in the key range.
      if (v % 3 == 0) v = key_low + v % (key_high - key_low + 1);
      StorePixel(p->At(x, y), bytes, v);
    }
}

TEST(Blit, CopiesAndStretchesFollowTheirRuleAtEveryPixelSize) {
  struct Case {
    PixelFormat format;
    uint32_t low, high;  // the key range
  };
  const Case formats[] = {{PixelFormat::kR5G6B5, 0x0000, 0x0003},
                          {PixelFormat::kR8G8B8, 0x000000, 0x000000},
                          {PixelFormat::kX8R8G8B8, 0x00101010, 0x00101012}};
  struct Size {
    int sw, sh, dw, dh;
  };
  // Same size, the glyph's 56 to 25 x 24, an enlargement, and a row wider than the stack's
  // column table.
  const Size sizes[] = {{56, 56, 56, 56}, {56, 56, 25, 24}, {7, 5, 30, 17}, {1500, 2, 1300, 3}};
  for (const Case& c : formats)
    for (const Size& z : sizes)
      for (bool keyed : {false, true}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.format) << " " << z.sw << "x" << z.sh
                                        << " to " << z.dw << "x" << z.dh << " keyed " << keyed);
        PixelBuffer source, dest;
        AllocatePixels(&source, c.format, z.sw + 3, z.sh + 2);
        AllocatePixels(&dest, c.format, z.dw + 4, z.dh + 1);
        Paint(&source, 1, c.low, c.high);
        Paint(&dest, 2, c.low, c.high);
        PixelBuffer before = dest;
        RECT from = {2, 1, 2 + z.sw, 1 + z.sh}, to = {3, 0, 3 + z.dw, z.dh};
        KeyRange key = {c.low, c.high};
        CopyPixels(&dest, to, source, from, keyed ? &key : nullptr);
        int bytes = BytesPerPixel(c.format);
        int wrong = 0;
        for (int y = 0; y < dest.height; ++y)
          for (int x = 0; x < dest.width; ++x) {
            uint32_t want = LoadPixel(before.At(x, y), bytes);
            if (x >= to.left && x < to.right && y >= to.top && y < to.bottom) {
              int sx = from.left + (x - to.left) * z.sw / z.dw;
              int sy = from.top + (y - to.top) * z.sh / z.dh;
              uint32_t v = LoadPixel(source.At(sx, sy), bytes);
              if (!keyed || v < c.low || v > c.high) want = v;
            }
            wrong += LoadPixel(dest.At(x, y), bytes) != want;
          }
        EXPECT_EQ(wrong, 0);
      }
}

}  // namespace
