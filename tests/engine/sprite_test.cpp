// Sprites over the headless device: placement by position, pivot, scale and rotation, UV
// rectangles, colour and the alpha-value blend rule, drawn and read back from the back buffer.
#include "engine/render/sprite.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "d3d/trace.h"
#include "ddraw/surface_access.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "engine_fixture.h"
#include "support/test_support.h"

namespace {

// Writes the low two bytes of v at offset at, lowest byte first; the string must already be long
// enough, as operator[] does not grow it.
void Put16(std::string* s, size_t at, uint32_t v) {
  (*s)[at] = static_cast<char>(v);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}
// Writes all four bytes of v, lowest first, which is the little-endian order the .bmp header
// fields use.
void Put32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*s)[at + i] = static_cast<char>(v >> (8 * i));
}

// A 24-bit .bmp of one colour (0xRRGGBB); the left half of the top row may be given another.
std::string SolidBmp(int width, int height, uint32_t rgb) {
  // Each pixel row is padded to a multiple of 4 bytes: for width 3, 72 bits become (72 + 31) / 32
  // = 3 words, so 12 bytes, 9 of them pixels and 3 zero padding.
  const uint32_t row = ((width * 24 + 31) / 32) * 4;
  // 54 bytes hold the 14-byte file header and the 40-byte info header; the zero fill leaves
  // compression, the row padding and the other unset fields at 0.
  std::string s(54 + row * height, '\0');
  s[0] = 'B';
  s[1] = 'M';
  // File size at 2, pixel data offset at 10, info header size at 14, then width and height; a
  // positive height means rows are stored bottom-up.
  Put32(&s, 2, static_cast<uint32_t>(s.size()));
  Put32(&s, 10, 54);
  Put32(&s, 14, 40);
  Put32(&s, 18, static_cast<uint32_t>(width));
  Put32(&s, 22, static_cast<uint32_t>(height));
  // One plane, 24 bits per pixel.
  Put16(&s, 26, 1);
  Put16(&s, 28, 24);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      // Pixels are stored blue, green, red, so the low byte of 0xRRGGBB goes first.
      uint8_t* p = reinterpret_cast<uint8_t*>(&s[54 + y * row + 3 * x]);
      p[0] = static_cast<uint8_t>(rgb);
      p[1] = static_cast<uint8_t>(rgb >> 8);
      p[2] = static_cast<uint8_t>(rgb >> 16);
    }
  }
  return s;
}

class SpriteTest : public StartedEngine {
 protected:
  Sprite* Load(const std::string& name, int w, int h, uint32_t rgb) {
    EXPECT_TRUE(WriteTestFile(TestPath("drives/c/spr/" + name), SolidBmp(w, h, rgb)));
    Sprite* sprite = nullptr;
    EXPECT_EQ(0, LoadSprite(&sprite, ("C:\\spr\\" + name).c_str()));
    return sprite;
  }
  // One frame: the back buffer cleared to clear (0xRRGGBB), the sprites drawn.
  void Frame(uint32_t clear, std::vector<Sprite*> sprites) {
    D3dxContext->SetClearColor(clear);
    ASSERT_EQ(0, ClearScreen(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
    ASSERT_EQ(0, BeginScene());
    // Each sprite is rebuilt before it is drawn so that setter changes since the last rebuild
    // reach its vertices.
    for (Sprite* s : sprites) {
      RebuildSprite(s);
      DrawSprite(s);
    }
    EndScene();
  }
  // Copies at most four bytes of the pixel and keeps the low 24 bits, so the colour compares as
  // 0xRRGGBB whatever the fourth byte holds.
  static uint32_t Pixel(int x, int y) {
    PixelBuffer* px = SurfacePixels(BackBuffer);
    uint32_t word = 0;
    std::memcpy(&word, px->At(x, y), BytesPerPixel(px->format) < 4 ? BytesPerPixel(px->format) : 4);
    return word & 0xFFFFFF;
  }
  // Takes vertex 0 as the top-left corner and vertex 2 as the bottom-right, which holds only for
  // an unrotated sprite.
  static void Corners(Sprite* s, float* left, float* top, float* right, float* bottom) {
    int n = 0;
    ScreenVertex* v = nullptr;
    LockScreenVertices(s->vertices, &n, &v);
    *left = v[0].x;
    *top = v[0].y;
    *right = v[2].x;
    *bottom = v[2].y;
  }
};

TEST_F(SpriteTest, PlacementByPositionPivotAndScale) {
  Sprite* s = Load("quad.bmp", 256, 128, 0xFF0000);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(256.0f, s->quad_width);
  struct Case {
    float sx, sy;
    float left, top, right, bottom;
  } cases[] = {{1, 1, 192, 176, 448, 304}, {2, 1, 64, 176, 576, 304}, {1, 2, 192, 112, 448, 368}};
  SetSpritePivot(s, 0.5f, 0.5f);
  SetSpritePosition(s, 320, 240);
  for (const Case& c : cases) {
    SetSpriteScale(s, c.sx, c.sy);
    RebuildSprite(s);
    float l, t, r, b;
    Corners(s, &l, &t, &r, &b);
    EXPECT_EQ(c.left, l);
    EXPECT_EQ(c.top, t);
    EXPECT_EQ(c.right, r);
    EXPECT_EQ(c.bottom, b);
  }
  // Drawn at scale 1: red inside, the clear colour outside.
  SetSpriteScale(s, 1, 1);
  Frame(0x0000FF, {s});
  // Pixels one inside each edge and two outside, so the checks do not depend on how the exact
  // boundary is rasterised.
  EXPECT_EQ(0xFF0000u, Pixel(193, 177));
  EXPECT_EQ(0xFF0000u, Pixel(447, 303));
  EXPECT_EQ(0x0000FFu, Pixel(190, 240));
  EXPECT_EQ(0x0000FFu, Pixel(320, 306));
  ReleaseObject(s);
}

TEST_F(SpriteTest, RotationTurnsAboutThePivot) {
  Sprite* s = nullptr;
  ASSERT_EQ(0, CreatePlainSprite(&s, 100, 50));
  SetSpritePosition(s, 200, 100);
  SetSpriteRotation(s, static_cast<float>(M_PI / 2));
  RebuildSprite(s);
  int n = 0;
  ScreenVertex* v = nullptr;
  LockScreenVertices(s->vertices, &n, &v);
  // With the default pivot at the top-left, a quarter turn sends the 100-wide top edge down to
  // (200, 200) and the 50-high left edge left to x 150.
  EXPECT_NEAR(200, v[0].x, 1e-3);  // top-left stays at the position
  EXPECT_NEAR(100, v[0].y, 1e-3);
  EXPECT_NEAR(200, v[1].x, 1e-3);  // the top edge now runs down
  EXPECT_NEAR(200, v[1].y, 1e-3);
  EXPECT_NEAR(150, v[3].x, 1e-3);  // the left edge runs to the left
  EXPECT_EQ(static_cast<float>(M_PI / 2), GetSpriteRotation(s));
  ReleaseObject(s);
}

TEST_F(SpriteTest, SettersRaiseTheRebuildMarkOnlyOnChange) {
  Sprite* s = nullptr;
  ASSERT_EQ(0, CreatePlainSprite(&s, 10, 10));
  RebuildSprite(s);
  SetSpritePosition(s, 5, 5);
  EXPECT_EQ(1, s->rebuild);
  RebuildSprite(s);
  SetSpritePosition(s, 5, 5);
  SetSpriteScale(s, 1, 1);
  SetSpritePivot(s, 0, 0);
  EXPECT_EQ(0, s->rebuild);
  // A colour change does not raise the mark, yet its top byte 0x80 still sets the alpha to 128 /
  // 255.
  SetSpriteColor(s, 0x80FFFFFF);
  EXPECT_EQ(0, s->rebuild);
  EXPECT_FLOAT_EQ(128.0f / 255.0f, GetSpriteAlpha(s));
  ReleaseObject(s);
}

TEST_F(SpriteTest, AlphaValuesPickVertexAlphaAndBlend) {
  struct Case {
    float value;
    uint32_t vertexAlpha;
    int32_t cache;  // 0 normal, 1 additive, 2 inverse
  } cases[] = {{1.5f, 127, 1}, {0.25f, 63, 0}, {-0.5f, 127, 2}, {1.0f, 255, 0}};
  Sprite* s = Load("alpha.bmp", 64, 64, 0xFF0000);
  ASSERT_NE(nullptr, s);
  for (const Case& c : cases) {
    SetSpriteAlpha(s, c.value);
    Frame(0x0000FF, {s});
    EXPECT_EQ(c.vertexAlpha, s->vertices->vertices[3].diffuse >> 24) << c.value;
    EXPECT_EQ(c.cache, BlendStateCache) << c.value;
  }
  // Half alpha: red over blue mixes both.
  SetSpriteAlpha(s, 0.5f);
  Frame(0x0000FF, {s});
  // Half red over the blue clear gives about 127 red and 128 blue.
  const uint32_t mixed = Pixel(10, 10);
  EXPECT_NEAR(127, static_cast<int>(mixed >> 16), 3);
  EXPECT_NEAR(128, static_cast<int>(mixed & 0xFF), 3);
  // Additive at 1.5 (vertex alpha 0.5): blue stays full, red half.
  SetSpriteAlpha(s, 1.5f);
  Frame(0x0000FF, {s});
  EXPECT_NEAR(127, static_cast<int>(Pixel(10, 10) >> 16), 3);
  EXPECT_EQ(0xFFu, Pixel(10, 10) & 0xFF);
  ReleaseObject(s);
}

TEST_F(SpriteTest, UvRectangleAndCornerColours) {
  Sprite* s = nullptr;
  ASSERT_EQ(0, CreatePlainSprite(&s, 10, 10));
  SetSpriteUvRect(s, 0.25f, 0.5f, 0.75f, 1.0f);
  // Adds to the rectangle: left 0.25 + 0.25 = 0.5 and bottom 1.0 - 0.5 = 0.5, so the top and
  // bottom v are both 0.5.
  OffsetSpriteUvRect(s, 0.25f, 0, 0, -0.5f);
  const ScreenVertex* v = s->vertices->vertices;
  EXPECT_EQ(0.5f, v[0].u);
  EXPECT_EQ(0.5f, v[0].v);
  EXPECT_EQ(0.75f, v[2].u);
  EXPECT_EQ(0.5f, v[2].v);
  EXPECT_EQ(0.5f, v[3].u);
  EXPECT_EQ(0.5f, v[4].u);
  // The checks show the first colour reaching vertex 4, the third vertex 5 and the fourth vertex
  // 3.
  SetSpriteCornerColors(s, 0xFF102030, 2, 3, 4);
  EXPECT_EQ(0xFF102030u, v[4].diffuse);
  EXPECT_EQ(3u, v[5].diffuse);
  EXPECT_EQ(4u, v[3].diffuse);
  EXPECT_FLOAT_EQ(0x10 / 255.0f, s->red);
  // Green 0.5 x 255 = 127.5 becomes 0x7F, blue 2.0 is held at 0xFF, and the alpha byte stays 0xFF.
  const float rgb[3] = {1.0f, 0.5f, 2.0f};  // out of range: clamped to the byte
  SetSpriteColorVector(s, rgb);
  EXPECT_EQ(0xFFFF7FFFu, v[1].diffuse);
  ReleaseObject(s);
}

TEST_F(SpriteTest, HiddenSpriteIssuesNoDeviceCall) {
  Sprite* s = nullptr;
  ASSERT_EQ(0, CreatePlainSprite(&s, 10, 10));
  SetSpriteHidden(s, 1);
  StartD3dTrace();
  DrawSprite(s);
  EXPECT_TRUE(TakeD3dTrace().empty());
  SetSpriteHidden(s, 0);
  StartD3dTrace();
  DrawSprite(s);
  EXPECT_EQ(1u, Calls(TakeD3dTrace(), "DrawPrimitiveVB").size());
  ReleaseObject(s);
}

TEST_F(SpriteTest, TallPictureLoadsAndMissingOneFails) {
  // The texture is at least as tall as the 1650-row picture, while the reported width stays 1024.
  Sprite* s = Load("tall.bmp", 1024, 1650, 0x00FF00);
  ASSERT_NE(nullptr, s);
  ASSERT_NE(nullptr, GetSpriteTexture(s));
  EXPECT_GE(GetSpriteTexture(s)->height, 1650u);
  float w = 0, h = 0;
  GetSpriteSize(s, &w, &h);
  EXPECT_EQ(1024.0f, w);
  // Scaled to the 480 rows of the test's back buffer: 240 x 480, green, the clear colour beside.
  SetSpriteUniformScale(s, 480.0f / h);
  Frame(0, {s});
  EXPECT_EQ(0x00FF00u, Pixel(100, 400));
  EXPECT_EQ(0x000000u, Pixel(300, 400));
  ReleaseObject(s);
  Sprite* none = nullptr;
  // A missing file returns E_FAIL and leaves the out pointer null.
  EXPECT_EQ(E_FAIL, LoadSprite(&none, "C:\\spr\\missing.bmp"));
  EXPECT_EQ(nullptr, none);
}

}  // namespace
