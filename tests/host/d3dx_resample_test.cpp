// kova-test: timeout=300
// The whole-number box filter that loads pictures into textures: byte for byte what the filter
// in double, one texel at a time, gave (kept below as the model), for a table of odd sizes up
// and down and for every picture of the demo data at the size its texture has; and a few means
// worked by hand, halves rounding up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "d3dx/image_file.h"
#include "d3dx/resample.h"
#include "raster/raster.h"
#include "tools/demo/pictures.h"

namespace {

// The filter as the loads first worked it: for each texel, the source texels it overlaps
// weighted by the overlap's area in double, the mean rounded by adding a half.
void ModelResample(const ResampleSource& src, PixelBuffer* dest, int left, int top, int dw,
                   int dh) {
  auto at = [&](int x, int y) {
    return PixelToArgb(src.format, src.base + static_cast<size_t>(y) * src.pitch +
                                       static_cast<size_t>(x) * BytesPerPixel(src.format));
  };
  const int step = BytesPerPixel(dest->format);
  if (src.width == dw && src.height == dh) {
    for (int y = 0; y < dh; ++y) {
      uint8_t* row = dest->Row(top + y) + static_cast<size_t>(left) * step;
      for (int x = 0; x < dw; ++x) ArgbToPixel(dest->format, at(x, y), row + x * step);
    }
    return;
  }
  const double sx = static_cast<double>(src.width) / dw, sy = static_cast<double>(src.height) / dh;
  for (int y = 0; y < dh; ++y) {
    double y0 = y * sy, y1 = (y + 1) * sy;
    uint8_t* row = dest->Row(top + y) + static_cast<size_t>(left) * step;
    for (int x = 0; x < dw; ++x) {
      double x0 = x * sx, x1 = (x + 1) * sx;
      double sum[4] = {0, 0, 0, 0}, total = 0;
      for (int j = static_cast<int>(y0); j < src.height && j < y1; ++j) {
        double wy = std::min<double>(j + 1, y1) - std::max<double>(j, y0);
        if (wy <= 0) continue;
        for (int i = static_cast<int>(x0); i < src.width && i < x1; ++i) {
          double wx = std::min<double>(i + 1, x1) - std::max<double>(i, x0);
          if (wx <= 0) continue;
          uint32_t c = at(i, j);
          double w = wx * wy;
          for (int ch = 0; ch < 4; ++ch) sum[ch] += w * ((c >> (8 * ch)) & 255);
          total += w;
        }
      }
      uint32_t c = 0;
      for (int ch = 0; ch < 4; ++ch)
        c |= static_cast<uint32_t>(std::min(255.0, sum[ch] / total + 0.5)) << (8 * ch);
      ArgbToPixel(dest->format, c, row + x * step);
    }
  }
}

// A source picture in a pixel buffer of its own.
struct Picture {
  PixelBuffer pixels;
  ResampleSource Source() const {
    return {pixels.storage.data(), static_cast<size_t>(pixels.pitch), pixels.format,
            pixels.width, pixels.height};
  }
};

// Noise (every mean a different value) or low steps (channels of 0 to 3 whose means often
// fall on a half exactly, where the two ways of rounding could part).
Picture MakePicture(PixelFormat format, int w, int h, bool steps, uint32_t seed) {
  Picture p;
  AllocatePixels(&p.pixels, format, w, h);
  uint32_t s = seed * 2654435761u + 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      // Steps of 8 stay steps through five- and six-bit source formats.
      const uint32_t argb = steps ? (s & 0x03030303u) * 8 : s;
      ArgbToPixel(format, argb, p.pixels.Row(y) + static_cast<size_t>(x) * BytesPerPixel(format));
    }
  return p;
}

// Both filters into the rectangle at (2, 1) of a buffer with a border of noise around it; the
// whole buffer is compared, so the border must come through untouched.
void ExpectSameBytes(const ResampleSource& src, PixelFormat dest_format, int dw, int dh,
                     const std::string& what) {
  PixelBuffer model, ours;
  AllocatePixels(&model, dest_format, dw + 5, dh + 3);
  for (size_t i = 0; i < model.storage.size(); ++i)
    model.storage[i] = static_cast<uint8_t>(i * 37 + 11);
  ours = model;
  ModelResample(src, &model, 2, 1, dw, dh);
  ResampleBox(src, &ours, 2, 1, dw, dh);
  if (model.storage == ours.storage) return;
  for (int y = 0; y < model.height; ++y)
    for (int x = 0; x < model.width; ++x)
      if (PixelToArgb(dest_format, model.At(x, y)) != PixelToArgb(dest_format, ours.At(x, y))) {
        ADD_FAILURE() << what << ": texel (" << x << ", " << y << ") is " << std::hex
                      << PixelToArgb(dest_format, ours.At(x, y)) << ", the model gives "
                      << PixelToArgb(dest_format, model.At(x, y));
        return;
      }
  ADD_FAILURE() << what << ": the bytes differ outside the texels";
}

TEST(BoxFilter, GivesTheModelsBytesForOddSizesUpAndDown) {
  struct Case {
    int sw, sh, dw, dh;
  } cases[] = {
      {1, 1, 1, 1},       {1, 1, 5, 3},       {3, 7, 1024, 768},  {1024, 768, 3, 7},
      {1025, 769, 256, 256}, {256, 256, 1025, 769}, {2, 3, 3, 2},   {7, 5, 4, 9},
      {640, 480, 1024, 512}, {1024, 768, 1024, 1024}, {8, 6, 4, 3}, {9, 1, 6, 1},
      {1, 11, 1, 4},      {300, 200, 299, 201}, {5, 5, 1, 1},     {1000, 3, 7, 1000},
      // Means of few whole weights over many texels (the bytes come from a table of sums),
      // halves among them: by halves of binary fractions, and of thirds.
      {512, 384, 256, 256}, {20, 20, 30, 30},
  };
  const PixelFormat sources[] = {PixelFormat::kA8R8G8B8, PixelFormat::kX8R8G8B8,
                                 PixelFormat::kR5G6B5, PixelFormat::kR8G8B8};
  const PixelFormat dests[] = {PixelFormat::kA8R8G8B8, PixelFormat::kR5G6B5,
                               PixelFormat::kA4R4G4B4, PixelFormat::kX8R8G8B8};
  int n = 0;
  for (const Case& c : cases) {
    for (bool steps : {false, true}) {
      const PixelFormat sf = sources[n % 4], df = dests[(n / 4 + n) % 4];
      const Picture picture = MakePicture(sf, c.sw, c.sh, steps, static_cast<uint32_t>(n));
      ExpectSameBytes(picture.Source(), df, c.dw, c.dh,
                      std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " +
                          std::to_string(c.dw) + "x" + std::to_string(c.dh) +
                          (steps ? " steps" : " noise") + " format " +
                          std::to_string(static_cast<int>(sf)) + " to " +
                          std::to_string(static_cast<int>(df)));
      ++n;
    }
  }
}

// Sources of 32-bit words at the destination's width, rows only resampled: each row's channels
// are summed as they lie in the source (an X8R8G8B8 row with its alpha bytes set), with 16-bit
// sums and with 32-bit ones (1650 into 2048 rows), up and down, at widths of whole and of part
// steps. The destinations keep every bit, so a sum off by one shows.
TEST(BoxFilter, GivesTheModelsBytesForRowsOnlyOfWordSources) {
  struct Case {
    int w, sh, dh;
  } cases[] = {
      {64, 768, 1024},  {37, 768, 1024}, {37, 1650, 2048},
      {16, 2048, 1650}, {5, 1024, 768},  {3, 7, 3},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (PixelFormat sf : {PixelFormat::kA8R8G8B8, PixelFormat::kX8R8G8B8}) {
      for (bool steps : {false, true}) {
        const PixelFormat df = n % 2 ? PixelFormat::kX8R8G8B8 : PixelFormat::kA8R8G8B8;
        const Picture picture = MakePicture(sf, c.w, c.sh, steps, static_cast<uint32_t>(n) + 77);
        ExpectSameBytes(picture.Source(), df, c.w, c.dh,
                        std::to_string(c.w) + "x" + std::to_string(c.sh) + " to " +
                            std::to_string(c.w) + "x" + std::to_string(c.dh) +
                            (steps ? " steps" : " noise") + " format " +
                            std::to_string(static_cast<int>(sf)) + " to " +
                            std::to_string(static_cast<int>(df)));
        ++n;
      }
    }
  }
}

// Every picture the game shows, at the size of the texture it goes into (the next powers of
// two). The texels are compared whole, as A8R8G8B8: the texture formats only truncate them.
TEST(BoxFilter, GivesTheModelsBytesForEveryDemoPicture) {
  std::vector<PictureFile> files = MakeDataPictures();
  files.push_back(MakeParentLogo());
  ASSERT_GE(files.size(), 2u);
  auto next_power = [](int v) {
    int p = 1;
    while (p < v) p <<= 1;
    return p;
  };
  for (const PictureFile& file : files) {
    ImageArgb image;
    ASSERT_TRUE(DecodeImageFile(reinterpret_cast<const uint8_t*>(file.bytes.data()),
                                file.bytes.size(), &image))
        << file.name;
    const ResampleSource src{reinterpret_cast<const uint8_t*>(image.pixels.data()),
                             static_cast<size_t>(image.width) * 4, PixelFormat::kA8R8G8B8,
                             image.width, image.height};
    ExpectSameBytes(src, PixelFormat::kA8R8G8B8, next_power(image.width), next_power(image.height),
                    file.name);
  }
}

// Means worked by hand, on the red channel of a one-row source into A8R8G8B8.
TEST(BoxFilter, RoundsMeansToTheNearestByteHalvesUp) {
  struct Case {
    std::vector<uint32_t> reds;
    int dw;
    std::vector<uint32_t> want;
  } cases[] = {
      // [0, 1.5) and [1.5, 3): (10 + 20 / 2) / 1.5 = 13.3, (20 / 2 + 31) / 1.5 = 27.3.
      {{10, 20, 31}, 2, {13, 27}},
      // The mean of 0 and 1 is a half exactly: up to 1; of 2 and 3, 2.5: up to 3.
      {{0, 1, 2, 3}, 2, {1, 3}},
      // All four: 1.5 rounds up to 2.
      {{0, 1, 2, 3}, 1, {2}},
      // Up: texels of 0.75 source texels: [0, 0.75) is 40, [0.75, 1.5) is
      // (0.25 * 40 + 0.5 * 100) / 0.75 = 80, [1.5, 2.25) is (0.5 * 100 + 0.25 * 7) / 0.75 = 69.
      {{40, 100, 7}, 4, {40, 80, 69, 7}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> row;
    for (uint32_t r : c.reds) row.push_back(0xFF000000u | (r << 16) | 0x0505u);
    const ResampleSource src{reinterpret_cast<const uint8_t*>(row.data()), row.size() * 4,
                             PixelFormat::kA8R8G8B8, static_cast<int>(row.size()), 1};
    PixelBuffer dest;
    AllocatePixels(&dest, PixelFormat::kA8R8G8B8, c.dw, 1);
    ResampleBox(src, &dest, 0, 0, c.dw, 1);
    for (int x = 0; x < c.dw; ++x) {
      uint32_t texel;
      std::memcpy(&texel, dest.At(x, 0), 4);
      EXPECT_EQ(texel, 0xFF000000u | (c.want[x] << 16) | 0x0505u)
          << c.reds.size() << " to " << c.dw << " texel " << x;
    }
  }
}

}  // namespace
