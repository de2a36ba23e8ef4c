// Bitmaps as common tools write them (tests/data/engine/bmp, made by make_fixtures.py there):
// every reader of .bmp files, from disk and from memory, into GDI bitmaps, 2D surfaces and
// textures, shows the picture the tool itself decodes from the file, or fails cleanly for the
// kinds it does not read (top-down and run-length coded rows). The sanitizer build checks that
// no reader goes outside a block on the way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/io/gdi_bitmap.h"
#include "engine/io/image_file.h"
#include "engine/platform/surface2d.h"
#include "engine/render/texture.h"
#include "engine_fixture.h"
#include "support/test_support.h"
#include "surface_support.h"

namespace {

constexpr int kWidth = 13;
constexpr int kHeight = 7;

struct Fixture {
  const char* name;
  bool readable;  // false: every reader refuses it
  int tolerance;  // per channel, against the tool's own decoding
};

const Fixture kFixtures[] = {
    {"pal1", true, 0},
    {"pal4", true, 0},
    {"pal8", true, 0},
    {"rgb24", true, 0},
    {"rgb24_v4", true, 0},
    {"rgb24_v5", true, 0},
    // 5 and 6-bit channels widen to 8 bits by a rule of each decoder's own.
    {"rgb565_v5", true, 2},
    {"rgb565_bitfields40", true, 2},
    {"argb32_v5", true, 0},
    {"rgb24_topdown", false, 0},
    {"rle8", false, 0},
    {"rle4", false, 0},
    // Not a tool's file: a damaged one whose header claims 9256 bytes, at 1 bit per pixel.
    {"damaged_header_size", false, 0},
};

std::string DataPath(const std::string& file) {
  const char* folder = std::getenv("KOVA_TEST_DATA");
  return std::string(folder ? folder : "") + "/engine/bmp/" + file;
}

std::string ReadData(const std::string& file) {
  return ReadTestFile(DataPath(file));
}

// The tool's decoding: a binary PPM of kWidth x kHeight, as 0x00RRGGBB words from the top row.
std::vector<uint32_t> Expected(const char* name) {
  const std::string ppm = ReadData(std::string(name) + ".ppm");
  std::vector<uint32_t> out;
  const std::string head = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  if (ppm.compare(0, head.size(), head) != 0 || ppm.size() != head.size() + 3 * kWidth * kHeight)
    return out;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(ppm.data() + head.size() + 3 * i);
    out.push_back(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
  }
  return out;
}

// Places the fixture on drive C: and gives its path there.
std::string Install(const char* name) {
  const std::string file = std::string(name) + ".bmp";
  EXPECT_TRUE(WriteTestFile(TestPath("drives/c/bmp/" + file), ReadData(file)));
  return "C:\\bmp\\" + file;
}

void ExpectPicture(const std::vector<uint32_t>& expected, const std::vector<uint32_t>& rgb,
                   int tolerance, const char* reader) {
  ASSERT_FALSE(rgb.empty()) << reader;
  ASSERT_EQ(expected.size(), rgb.size()) << reader;
  int wrong = 0;
  for (size_t i = 0; i < rgb.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      const int a = static_cast<int>(expected[i] >> shift & 0xFF);
      const int b = static_cast<int>(rgb[i] >> shift & 0xFF);
      if (std::abs(a - b) > tolerance) ++wrong;
    }
  }
  EXPECT_EQ(0, wrong) << reader << ": first pixel " << std::hex << rgb[0] << " expected "
                      << expected[0];
}

// COLORREF (0x00BBGGRR) to 0x00RRGGBB.
uint32_t FromColorRef(COLORREF c) {
  return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

std::vector<uint32_t> GdiPixels(GdiBitmap* bitmap) {
  std::vector<uint32_t> out;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) out.push_back(FromColorRef(GetPixel(bitmap->context, x, y)));
  }
  return out;
}

class BmpFixture2D : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartDisplay2D("x8r8g8b8")); }
  void TearDown() override { StopDisplay2D(); }
};

TEST_F(BmpFixture2D, ImageRecordsGdiBitmapsAndSurfaces) {
  HDC screen = nullptr;
  ASSERT_EQ(DD_OK, GetSurfaceDc(PrimarySurface, &screen));
  const int images = GetDibImageCount();
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string path = Install(f.name);
    const std::string bytes = ReadData(std::string(f.name) + ".bmp");
    ASSERT_FALSE(bytes.empty());

    DibImage* fromDisk = LoadDibImage(path.c_str());
    DibImage* fromMemory = LoadDibImageFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
    IDirectDrawSurface7* surface = LoadSurface(path.c_str());
    GdiBitmap* loaded = LoadGdiBitmap(screen, path.c_str(), nullptr);
    EXPECT_EQ(f.readable, fromDisk != nullptr);
    EXPECT_EQ(f.readable, fromMemory != nullptr);
    EXPECT_EQ(f.readable, surface != nullptr);
    EXPECT_EQ(f.readable, loaded != nullptr);
    if (f.readable && fromDisk && fromMemory && surface && loaded) {
      const std::vector<uint32_t> expected = Expected(f.name);
      ASSERT_EQ(size_t{kWidth * kHeight}, expected.size());
      GdiBitmap* fromMemoryBitmap = GdiBitmapFromImage(screen, fromMemory, nullptr);
      ASSERT_NE(nullptr, fromMemoryBitmap);
      ExpectPicture(expected, GdiPixels(fromMemoryBitmap), f.tolerance, "memory image");
      ExpectPicture(expected, GdiPixels(loaded), f.tolerance, "GDI bitmap from disk");
      std::vector<uint32_t> shown = SurfaceValues(surface);
      for (uint32_t& v : shown) v &= 0xFFFFFF;
      ExpectPicture(expected, shown, f.tolerance, "surface");
      DestroyGdiBitmap(fromMemoryBitmap);
    }
    if (loaded) DestroyGdiBitmap(loaded);
    if (surface) surface->Release();
    FreeDibImage(fromDisk);
    FreeDibImage(fromMemory);
  }
  PrimarySurface->ReleaseDC(screen);
  EXPECT_EQ(images, GetDibImageCount());
}

// A plain 24-bit .bmp of a picture given as 0x00RRGGBB words from the top row.
std::string PlainBmp(const std::vector<uint32_t>& rgb) {
  const uint32_t row = (kWidth * 3 + 3) / 4 * 4;
  std::string s(54 + row * kHeight, '\0');
  auto put32 = [&s](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  s[0] = 'B';
  s[1] = 'M';
  put32(2, static_cast<uint32_t>(s.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, kWidth);
  put32(22, kHeight);
  s[26] = 1;
  s[28] = 24;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t v = rgb[(kHeight - 1 - y) * kWidth + x];
      char* p = &s[54 + y * row + 3 * x];
      p[0] = static_cast<char>(v);
      p[1] = static_cast<char>(v >> 8);
      p[2] = static_cast<char>(v >> 16);
    }
  }
  return s;
}

// Every texel of a texture, alpha masked off.
std::vector<uint32_t> Texels(Texture* texture) {
  std::vector<uint32_t> out;
  char* memory = nullptr;
  EXPECT_EQ(0, LockTexture(texture, &memory));
  if (memory == nullptr) return out;
  for (uint32_t y = 0; y < texture->height; ++y) {
    for (uint32_t x = 0; x < texture->width; ++x) {
      uint32_t word = 0;
      std::memcpy(&word, memory + y * texture->pitch + 4 * x, 4);
      out.push_back(word & 0xFFFFFF);
    }
  }
  UnlockTexture(texture);
  return out;
}

using BmpFixtureTexture = StartedEngine;

// The texture loader scales a picture to the device's texture sizes: each fixture's texture must
// equal the texture of a plain 24-bit file of the tool's decoding.
TEST_F(BmpFixtureTexture, TexturesShowThePicture) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string path = Install(f.name);
    Texture* texture = nullptr;
    const HRESULT r = LoadTexture(&texture, path.c_str());
    EXPECT_EQ(f.readable ? S_OK : E_FAIL, r);
    if (r != S_OK) continue;
    const std::string plainName = std::string(f.name) + "_plain.bmp";
    ASSERT_TRUE(WriteTestFile(TestPath("drives/c/bmp/" + plainName), PlainBmp(Expected(f.name))));
    Texture* plain = nullptr;
    ASSERT_EQ(S_OK, LoadTexture(&plain, ("C:\\bmp\\" + plainName).c_str()));
    ASSERT_EQ(32u, texture->bits_per_pixel);
    ASSERT_EQ(plain->width, texture->width);
    ASSERT_EQ(plain->height, texture->height);
    ExpectPicture(Texels(plain), Texels(texture), f.tolerance, "texture");
    ReleaseObject(plain);
    ReleaseObject(texture);
  }
}

}  // namespace
