// Textures over the headless device: bitmaps and raw pictures from disk and from the texture
// pack, the raw flip, blank textures, the stage cache, and damaged files that must fail cleanly.
#include "engine/render/texture.h"

#include <cstring>
#include <string>
#include <vector>

#include "d3d/trace.h"
#include "engine/base/memory.h"
#include "engine/io/pack_archive.h"
#include "engine_fixture.h"
#include "support/test_support.h"
#include "tools/packwriter/pack_writer.h"

namespace {

void Put16(std::string* s, size_t at, uint32_t v) {
  (*s)[at] = static_cast<char>(v);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*s)[at + i] = static_cast<char>(v >> (8 * i));
}

// A 24-bit .bmp, bottom row first: the bottom row red, every other row blue.
std::string Bmp24(int width, int height) {
  const uint32_t row = ((width * 24 + 31) / 32) * 4;
  std::string s(54 + row * height, '\0');
  s[0] = 'B';
  s[1] = 'M';
  Put32(&s, 2, static_cast<uint32_t>(s.size()));
  Put32(&s, 10, 54);
  Put32(&s, 14, 40);
  Put32(&s, 18, static_cast<uint32_t>(width));
  Put32(&s, 22, static_cast<uint32_t>(height));
  Put16(&s, 26, 1);
  Put16(&s, 28, 24);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      s[54 + y * row + 3 * x + (y == 0 ? 2 : 0)] = static_cast<char>(0xFF);
    }
  }
  return s;
}

// A raw 32-bit picture, bottom row first: row y holds alpha 0x80 and green y * 16.
std::string Raw(int width, int height) {
  std::string s(18 + 4 * width * height, '\0');
  Put16(&s, 12, static_cast<uint32_t>(width));
  Put16(&s, 14, static_cast<uint32_t>(height));
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      s[18 + 4 * (y * width + x) + 1] = static_cast<char>(y * 16);
      s[18 + 4 * (y * width + x) + 3] = static_cast<char>(0x80);
    }
  }
  return s;
}

std::string WritePicture(const std::string& name, const std::string& bytes) {
  EXPECT_TRUE(WriteTestFile(TestPath("drives/c/tex/" + name), bytes));
  return "C:\\tex\\" + name;
}

// The texel at (x, y), counted from the top row, as a 32-bit word (a 32-bit texture).
uint32_t Texel(Texture* texture, int x, int y) {
  char* memory = nullptr;
  EXPECT_EQ(0, LockTexture(texture, &memory));
  uint32_t word = 0;
  if (memory) std::memcpy(&word, memory + y * texture->pitch + 4 * x, 4);
  UnlockTexture(texture);
  return word;
}

class TextureTest : public StartedEngine {};

TEST_F(TextureTest, BitmapFromDiskHasItsSizeAndNoAlpha) {
  const std::string path = WritePicture("red.bmp", Bmp24(8, 4));
  Texture* texture = nullptr;
  ASSERT_EQ(0, LoadTexture(&texture, path.c_str()));
  EXPECT_EQ(kTypeTexture, texture->header.type_id);
  EXPECT_EQ(1, texture->header.ref_count);
  EXPECT_EQ(0, texture->has_alpha);
  EXPECT_EQ(8u, texture->width);
  EXPECT_EQ(4u, texture->height);
  EXPECT_EQ(8u, texture->created_width);
  EXPECT_STREQ(path.c_str(), GetTextureFileName(texture));
  EXPECT_EQ(DrawQuality.opaque_format == 1 ? 32u : texture->bits_per_pixel,
            texture->bits_per_pixel);
  ReleaseObject(texture);
}

TEST_F(TextureTest, RawPicturesAreFlippedAndKeepAlpha) {
  for (const char* name : {"p.tga", "p.TGA", "p.DdS", "pdds"}) {
    const std::string path = WritePicture(name, Raw(4, 4));  // a power of two: no resampling
    Texture* texture = nullptr;
    ASSERT_EQ(0, LoadTexture(&texture, path.c_str())) << name;
    EXPECT_EQ(1, texture->has_alpha) << name;
    ASSERT_EQ(32u, texture->bits_per_pixel) << "A8R8G8B8 at 32 bits";
    // The stored bottom row (green 0) comes out at the bottom, the stored top row (green 48) on
    // top.
    EXPECT_EQ(0x80003000u, Texel(texture, 1, 0)) << name;
    EXPECT_EQ(0x80000000u, Texel(texture, 1, 3)) << name;
    ReleaseObject(texture);
  }
}

TEST(TextureFlip, SwapsRowsAroundTheMiddle) {
  for (int height : {1, 2, 5}) {
    std::string raw = Raw(2, height);
    std::vector<uint8_t> bytes(raw.begin(), raw.end());
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(FlipRawPicture(bytes.data(), static_cast<uint32_t>(bytes.size()), &w, &h));
    EXPECT_EQ(static_cast<uint32_t>(height), h);
    for (int y = 0; y < height; y++) {
      EXPECT_EQ((height - 1 - y) * 16, bytes[18 + 4 * (y * 2) + 1]) << height << " row " << y;
    }
  }
}

TEST_F(TextureTest, PicturesFromTheTexturePack) {
  std::string bad = Bmp24(4, 4);
  bad[0] = 'X';
  std::string error;
  ASSERT_TRUE(WriteIndexedPack(TestPath("drives/c/tex/a.pp"),
                               {{"m01.bmp", Bmp24(16, 8)}, {"t.tga", Raw(4, 4)}, {"bad.bmp", bad}},
                               &error))
      << error;
  ASSERT_EQ(1, OpenTextureArchive("C:\\tex\\a.pp"));
  Texture* texture = nullptr;
  ASSERT_EQ(0, LoadTexture(&texture, "anywhere\\M01.bmp"));
  EXPECT_EQ(16u, texture->width);
  ReleaseObject(texture);
  ASSERT_EQ(0, LoadTexture(&texture, "t.tga"));
  EXPECT_EQ(1, texture->has_alpha);
  ReleaseObject(texture);
  // Not "BM": refused; a missing entry likewise. The out parameter is left alone.
  Texture* untouched = reinterpret_cast<Texture*>(0x1);
  EXPECT_EQ(E_FAIL, LoadTexture(&untouched, "bad.bmp"));
  EXPECT_EQ(E_FAIL, LoadTexture(&untouched, "missing.bmp"));
  EXPECT_EQ(reinterpret_cast<Texture*>(0x1), untouched);
  CloseTextureArchive();
}

// Damaged files fail with E_FAIL and leave nothing allocated.
TEST_F(TextureTest, DamagedPicturesFailCleanly) {
  std::string palette = Bmp24(4, 4);
  Put16(&palette, 28, 8);
  Put32(&palette, 46, 300);  // more colours than 8 bits have
  std::string shortBits = Bmp24(4, 4);
  Put32(&shortBits, 22, 400);
  std::string rawBig = Raw(4, 4);
  Put16(&rawBig, 14, 4000);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cut.bmp", Bmp24(4, 4).substr(0, 53)}, {"palette.bmp", palette}, {"bits.bmp", shortBits},
      {"cut.tga", Raw(4, 4).substr(0, 17)},   {"big.tga", rawBig},      {"empty.tga", ""},
  };
  for (const auto& [name, bytes] : cases) {
    const std::string path = WritePicture(name, bytes);
    const DWORD heap = EngineHeapTotal;
    Texture* texture = nullptr;
    EXPECT_EQ(E_FAIL, LoadTexture(&texture, path.c_str())) << name;
    EXPECT_EQ(nullptr, texture);
    EXPECT_EQ(heap, EngineHeapTotal) << name;
  }
  Texture* texture = nullptr;
  EXPECT_EQ(E_FAIL, LoadTexture(&texture, "C:\\tex\\missing.bmp"));
  const std::string exact = WritePicture("exact.bmp", Bmp24(4, 4));
  const uint32_t size = static_cast<uint32_t>(Bmp24(4, 4).size());
  EXPECT_EQ(E_FAIL, LoadTextureIfSize(&texture, exact.c_str(), size + 1));
  EXPECT_EQ(E_FAIL, LoadTextureIfSize(&texture, "C:\\tex\\nothing.bmp", size));
  ASSERT_EQ(0, LoadTextureIfSize(&texture, exact.c_str(), size));
  ReleaseObject(texture);
}

TEST_F(TextureTest, BlankTexturesAreClampedToTheDeviceLimits) {
  Texture* texture = nullptr;
  ASSERT_EQ(0, CreateBlankTexture(&texture, 0, 100000, D3DX_SF_A8R8G8B8));
  EXPECT_EQ(DeviceCaps.dwMinTextureWidth, texture->width);
  EXPECT_EQ(DeviceCaps.dwMaxTextureHeight, texture->height);
  EXPECT_EQ(texture->width, texture->created_width);
  EXPECT_EQ(texture->height, texture->created_height);
  EXPECT_STREQ("", GetTextureFileName(texture));
  ReleaseObject(texture);
}

TEST_F(TextureTest, BindTextureCallsTheDeviceOnlyForAChange) {
  Texture *a = nullptr, *b = nullptr;
  ASSERT_EQ(0, CreateBlankTexture(&a, 8, 8, D3DX_SF_A8R8G8B8));
  ASSERT_EQ(0, CreateBlankTexture(&b, 8, 8, D3DX_SF_A8R8G8B8));
  BindTexture(nullptr, 1);
  StartD3dTrace();
  EXPECT_EQ(0, BindTexture(a, 1));
  EXPECT_EQ(0, BindTexture(a, 1));
  EXPECT_EQ(0, BindTexture(nullptr, 1));
  EXPECT_EQ(nullptr, BoundTextures[1]);
  EXPECT_EQ(0, BindTexture(b, 1));
  EXPECT_EQ(E_FAIL, BindTexture(b, 4));
  EXPECT_EQ((std::vector<std::string>{"SetTexture 1 1", "SetTexture 1 0", "SetTexture 1 1"}),
            Calls(TakeD3dTrace(), "SetTexture"));

  // Destroying a recorded texture clears its entry: a new texture that may take its address is
  // bound, not skipped.
  ReleaseObject(b);
  EXPECT_EQ(nullptr, BoundTextures[1]);
  Texture* c = nullptr;
  ASSERT_EQ(0, CreateBlankTexture(&c, 8, 8, D3DX_SF_A8R8G8B8));
  StartD3dTrace();
  BindTexture(c, 1);
  EXPECT_EQ(1u, Calls(TakeD3dTrace(), "SetTexture 1 1").size());
  // A texture held twice survives one release with its entry.
  AddRefObject(c);
  ReleaseObject(c);
  EXPECT_EQ(c, BoundTextures[1]);
  ReleaseObject(c);
  ReleaseObject(a);
}

TEST_F(TextureTest, ColourKeysAndLocks) {
  Texture* texture = nullptr;
  const std::string path = WritePicture("key.bmp", Bmp24(4, 4));
  ASSERT_EQ(0, LoadOpaqueTexture(&texture, path.c_str()));
  EXPECT_EQ(0, SetTextureColorKey(texture, 0x1234));
  DDCOLORKEY key = {};
  texture->surface->GetColorKey(DDCKEY_SRCBLT, &key);
  EXPECT_EQ(0x1234u, key.dwColorSpaceLowValue);
  // The bottom-left texel is red: the key from it is the red mask alone.
  EXPECT_EQ(0, SetTextureColorKeyFromPixel(texture, 0, 3));
  texture->surface->GetColorKey(DDCKEY_SRCBLT, &key);
  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof(desc);
  texture->surface->GetSurfaceDesc(&desc);
  EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, key.dwColorSpaceLowValue);
  EXPECT_EQ(E_FAIL, SetTextureColorKeyFromPixel(texture, 4, 0));
  ReleaseObject(texture);
}

}  // namespace
