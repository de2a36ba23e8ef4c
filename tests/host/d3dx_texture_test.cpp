// D3DX textures and pictures: sizes, formats, box-filter loads with truncated channels, the
// BMP and TGA reader with damaged input, textures from files, and the matrix stack.
#include <host/d3dx.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/faults.h"
#include "d3d/offer.h"
#include "d3dx/image_file.h"
#include "ddraw/surface_access.h"
#include "kernel/paths.h"
#include "raster/raster.h"
#include "support/test_support.h"

namespace {

// Tests of the D3DX picture and texture code, built on Le16 and Le32, which write a value as two
// or four little-endian bytes. Bmp and Tga build picture files byte by byte, so the decoder can be
// checked on good files, on every truncated prefix and on single damaged header fields. The
// Textures fixture makes a fresh D3DX context with a 32 x 32 back buffer for each test and tears
// it down afterwards. Its tests cover texture sizing and format choice, injected failures,
// box-filtered loads from memory and surfaces, the per-texture record of the asked size, and
// textures read from files. A last test covers the matrix stack.
std::string Le16(uint32_t v) { return std::string{char(v & 255), char((v >> 8) & 255)}; }
// Low half first, so 0x12345678 becomes the bytes 78 56 34 12.
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A bitmap file from its rows (bottom row first unless height is negative), each row padded.
std::string Bmp(int w, int h, int bits, const std::vector<std::string>& rows,
                const std::string& palette = "", uint32_t compression = 0,
                const std::string& masks = "") {
  // Row length in bytes, rounded up to whole 32-bit words. For example, 3 texels of 24 bits are 72
  // bits, (72 + 31) / 32 = 3 words, so 12 bytes; 3 texels of 4 bits take one word, so 4 bytes.
  size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
  std::string pixels;
  for (std::string r : rows) {
    // Pads each row with zero bytes up to the stride, so the rows given need only hold the
    // meaningful bytes.
    r.resize(stride, '\0');
    pixels += r;
  }
  // Pixels begin after the 14-byte file header, the 40-byte info header, the optional three
  // channel masks and the palette; with 12 bytes of masks that is 66.
  uint32_t off = static_cast<uint32_t>(14 + 40 + masks.size() + palette.size());
  // Field offsets fixed by this layout: file size 2, pixel offset 10, header size 14, width 18,
  // height 22, depth 28, compression 30, colours used 46. The damage table depends on these
  // offsets.
  return "BM" + Le32(off + static_cast<uint32_t>(pixels.size())) + Le32(0) + Le32(off) + Le32(40) +
         Le32(static_cast<uint32_t>(w)) + Le32(static_cast<uint32_t>(h)) + Le16(1) + Le16(bits) +
         Le32(compression) + Le32(static_cast<uint32_t>(pixels.size())) + Le32(0) + Le32(0) +
         Le32(static_cast<uint32_t>(palette.size() / 4)) + Le32(0) + masks + palette + pixels;
}

// An 18-byte header of image type 2 with no ID or colour map, then the pixels as given. Descriptor
// bit 0x20 marks top-down rows, as the top-down cases use.
std::string Tga(int w, int h, int bits, const std::string& pixels, int descriptor = 0) {
  return std::string{0, 0, 2} + std::string(5, '\0') + Le16(0) + Le16(0) + Le16(w) + Le16(h) +
         std::string{char(bits), char(descriptor)} + pixels;
}

bool Decode(const std::string& bytes, ImageArgb* out) {
  return DecodeImageFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

// One well-formed file and the picture it must decode to. These are reused by the truncation test,
// so each file must be valid only at its full length.
struct PictureCase {
  const char* name;
  std::string bytes;
  int w, h;
  std::vector<uint32_t> pixels;  // top row first
};

// Pixel bytes are blue, green, red (then alpha), and palette entries are four bytes in the same
// order. In "bmp4 top-down" the high nibble is the left texel. "bmp32 without alpha" expects alpha
// 0xFF even though its fourth byte is 0x40.
std::vector<PictureCase> Pictures() {
  return {
      {"bmp24 bottom-up",
       Bmp(2, 2, 24, {std::string("\x00\x00\xff\x00\xff\x00", 6), std::string("\xff\x00\x00\xff\xff\xff", 6)}),
       2, 2, {0xFF0000FFu, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u}},
      {"bmp8 palette",
       Bmp(3, 1, 8, {std::string("\x00\x01\x02", 3)},
           std::string("\x00\x00\xff\x00\x00\xff\x00\x00\xff\x00\x00\x00", 12)),
       3, 1, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}},
      {"bmp4 top-down",
       Bmp(3, -2, 4, {std::string("\x01\x20", 2), std::string("\x12\x00", 2)},
           std::string("\x00\x00\x00\x00\xff\xff\xff\x00\x00\x00\xff\x00", 12)),
       3, 2, {0xFF000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF000000u}},
      {"bmp16 bit fields",
       Bmp(2, 1, 16, {std::string("\x00\xf8\xe0\x07", 4)}, "", 3,
           Le32(0xF800) + Le32(0x07E0) + Le32(0x001F)),
       2, 1, {0xFFFF0000u, 0xFF00FF00u}},
      {"bmp32 without alpha", Bmp(1, 1, 32, {std::string("\x10\x20\x30\x40", 4)}), 1, 1,
       {0xFF302010u}},
      {"tga32 top-down", Tga(2, 1, 32, std::string("\x00\x00\xff\x80\x00\xff\x00\xff", 8), 0x20),
       2, 1, {0x80FF0000u, 0xFF00FF00u}},
      {"tga24 bottom-up", Tga(1, 2, 24, std::string("\xff\x00\x00\x00\xff\x00", 6)), 1, 2,
       {0xFF00FF00u, 0xFF0000FFu}},
  };
}

TEST(ImageFile, ReadsBitmapsAndTargaFiles) {
  for (const PictureCase& c : Pictures()) {
    ImageArgb img;
    ASSERT_TRUE(Decode(c.bytes, &img)) << c.name;
    EXPECT_EQ(img.width, c.w) << c.name;
    EXPECT_EQ(img.height, c.h) << c.name;
    EXPECT_EQ(img.pixels, c.pixels) << c.name;
  }
}

TEST(ImageFile, TruncatedOrCorruptedInputFailsCleanly) {
  for (const PictureCase& c : Pictures()) {
    // Every proper prefix, the empty one included, must be refused, and must leave no pixels
    // behind.
    for (size_t len = 0; len < c.bytes.size(); ++len) {
      ImageArgb img;
      EXPECT_FALSE(Decode(c.bytes.substr(0, len), &img)) << c.name << " cut at " << len;
      EXPECT_TRUE(img.pixels.empty());
    }
  }
  // A 2 x 2 24-bit file. Each damage below overwrites one header field at the offset Bmp puts it.
  std::string good = Bmp(2, 2, 24, {std::string(6, 'a'), std::string(6, 'b')});
  struct Damage {
    const char* name;
    size_t at;
    std::string bytes;
  } damages[] = {
      {"huge width", 18, Le32(0x7FFFFFFF)},
      {"negative width", 18, Le32(0xFFFFFFFE)},
      {"zero height", 22, Le32(0)},
      {"pixels past the end", 10, Le32(0xFFFFFF00)},
      {"odd depth", 28, Le16(7)},
      {"run-length coding", 30, Le32(1)},
      {"header past the end", 14, Le32(0x10000)},
  };
  for (const Damage& d : damages) {
    std::string bad = good;
    bad.replace(d.at, d.bytes.size(), d.bytes);
    ImageArgb img;
    EXPECT_FALSE(Decode(bad, &img)) << d.name;
  }
  ImageArgb img;
  std::string paletted = Pictures()[1].bytes;
  // Offset 46 is the colour count, raised to 300 in the three-entry palette file.
  paletted.replace(46, 4, Le32(300));  // more colours than eight bits can index
  EXPECT_FALSE(Decode(paletted, &img));
  // A width of 40000 with only 16 pixel bytes must be refused.
  EXPECT_FALSE(Decode(Tga(40000, 1, 32, std::string(16, 'x')), &img));
  EXPECT_FALSE(Decode(Tga(2, 2, 16, std::string(8, 'x')), &img));  // 16-bit TGA is not read
}

// SetUp clears the offered-format state and any injected faults, so earlier tests cannot change
// these results. TearDown releases the device and context before uninitializing.
class Textures : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetD3dOffer();
    HostClearFaults();
    HWND w = HandleFromValue<HWND>(0x4343);
    ASSERT_EQ(D3DXInitialize(), S_OK);
    ASSERT_EQ(D3DXCreateContextEx(0, 0, w, w, D3DX_DEFAULT, D3DX_DEFAULT, 16, 0, 1, 32, 32,
                                  D3DX_DEFAULT, &ctx),
              S_OK);
    dev = ctx->GetD3DDevice();
  }
  void TearDown() override {
    dev->Release();
    ctx->Release();
    D3DXUninitialize();
  }
  // Sizes and format are in-out: the call writes back the size and format the texture really got.
  // A failure is recorded by EXPECT_EQ, and the null pointer is returned to the caller.
  IDirectDrawSurface7* Make(DWORD* w, DWORD* h, D3DX_SURFACEFORMAT* f) {
    IDirectDrawSurface7* t = nullptr;
    EXPECT_EQ(D3DXCreateTexture(dev, nullptr, w, h, f, nullptr, &t, nullptr), S_OK);
    return t;
  }
  ID3DXContext* ctx = nullptr;
  IDirect3DDevice7* dev = nullptr;
};

// Reads through the surface's own pixel buffer and widens to ARGB, so textures of any format
// compare as ARGB values.
uint32_t Texel(IDirectDrawSurface7* t, int x, int y) {
  PixelBuffer* p = SurfacePixels(t);
  return PixelToArgb(p->format, p->Row(y) + x * BytesPerPixel(p->format));
}

TEST_F(Textures, SizesRoundUpToPowersOfTwoAndClamp) {
  struct Case {
    DWORD w, h, want_w, want_h;
  } cases[] = {{640, 480, 1024, 512}, {1, 1, 1, 1},       {3000, 5, 2048, 8},
               {256, 256, 256, 256},  {D3DX_DEFAULT, 0, 256, 256}};
  // Each side rounds up on its own: 640 x 480 becomes 1024 x 512, and 5 becomes 8. 3000 stops at
  // 2048, and D3DX_DEFAULT with 0 gives 256 x 256.
  for (const Case& c : cases) {
    DWORD w = c.w, h = c.h;
    D3DX_SURFACEFORMAT f = D3DX_SF_R5G6B5;
    IDirectDrawSurface7* t = Make(&w, &h, &f);
    EXPECT_EQ(w, c.want_w);
    EXPECT_EQ(h, c.want_h);
    EXPECT_EQ(f, D3DX_SF_R5G6B5);
    PixelBuffer* p = SurfacePixels(t);
    EXPECT_EQ(p->width, static_cast<int>(c.want_w));
    t->Release();
  }
  DWORD w = 8, h = 8;
  D3DX_SURFACEFORMAT f = D3DX_SF_UNKNOWN;
  IDirectDrawSurface7* t = Make(&w, &h, &f);
  EXPECT_EQ(f, D3DX_SF_A8R8G8B8);  // the first format offered
  t->Release();
  // The injected fault makes the next create fail. The out pointer must stay null.
  HostFailNextCalls("D3DXCreateTexture", 1, E_OUTOFMEMORY);
  IDirectDrawSurface7* none = nullptr;
  EXPECT_EQ(D3DXCreateTexture(dev, nullptr, &w, &h, &f, nullptr, &none, nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(none, nullptr);
  DWORD cw = 64, ch = 64;
  D3DX_SURFACEFORMAT cf = D3DX_SF_A8R8G8B8;
  EXPECT_LT(D3DXCreateCubeMapTexture(dev, nullptr, 0xFC00, 0, &cw, &ch, &cf, nullptr, &none, nullptr),
            0);
  EXPECT_EQ(none, nullptr);
}

// A source of another size is box-filtered into the texture; channels are then truncated to
// the texture's bits.
TEST_F(Textures, LoadsResampleWithABoxFilterAndTruncate) {
  // Three source pixels of red 0, 240, 0 into a texture of four (asked for three):
  // texel 0 covers source [0, 0.75), texel 1 [0.75, 1.5): (0.25 * 0 + 0.5 * 240) / 0.75 = 160.
  uint32_t src[3] = {0xFF000000u, 0xFFF00000u, 0xFF000000u};
  struct Case {
    D3DX_SURFACEFORMAT format;
    uint32_t want[4];
  } cases[] = {
      {D3DX_SF_A8R8G8B8, {0xFF000000u, 0xFFA00000u, 0xFFA00000u, 0xFF000000u}},
      // 160 = 0xA0 keeps its top five bits (20), read back as 20 << 3 | 20 >> 2 = 165.
      {D3DX_SF_R5G6B5, {0xFF000000u, 0xFFA50000u, 0xFFA50000u, 0xFF000000u}},
  };
  for (const Case& c : cases) {
    DWORD w = 3, h = 1;
    D3DX_SURFACEFORMAT f = c.format;
    IDirectDrawSurface7* t = Make(&w, &h, &f);
    ASSERT_EQ(w, 4u);
    ASSERT_EQ(D3DXLoadTextureFromMemory(dev, t, 0, src, nullptr, D3DX_SF_A8R8G8B8, D3DX_DEFAULT,
                                        nullptr, D3DX_FT_DEFAULT),
              S_OK);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Texel(t, x, 0), c.want[x]) << f << " " << x;
    t->Release();
  }
  // Same size: a plain conversion, truncating 0x07 to 0 in five bits.
  DWORD w = 1, h = 1;
  D3DX_SURFACEFORMAT f = D3DX_SF_R5G6B5;
  IDirectDrawSurface7* t = Make(&w, &h, &f);
  // Red 0x07 shifted right by 3 is 0, green 0xFF keeps all six bits as 63, blue 0x0F becomes 1.
  // That gives the 16-bit value 0x07E1.
  uint32_t one = 0xFF07FF0Fu;
  ASSERT_EQ(D3DXLoadTextureFromMemory(dev, t, 0, &one, nullptr, D3DX_SF_A8R8G8B8, D3DX_DEFAULT,
                                      nullptr, D3DX_FT_DEFAULT),
            S_OK);
  uint16_t raw;
  std::memcpy(&raw, SurfacePixels(t)->Row(0), 2);
  EXPECT_EQ(raw, (0u << 11) | (63u << 5) | 1u);
  // From a surface: the back buffer (32 x 32, cleared to a colour) into the texture.
  ctx->SetClearColor(0x00336699u);
  ctx->Clear(D3DCLEAR_TARGET);
  IDirectDrawSurface7* back = ctx->GetBackBuffer(0);
  DWORD w2 = 16, h2 = 16;
  D3DX_SURFACEFORMAT f2 = D3DX_SF_X8R8G8B8;
  IDirectDrawSurface7* t2 = Make(&w2, &h2, &f2);
  ASSERT_EQ(D3DXLoadTextureFromSurface(dev, t2, 0, back, nullptr, nullptr, D3DX_FT_DEFAULT), S_OK);
  EXPECT_EQ(Texel(t2, 5, 5) & 0xFFFFFF, 0x336699u);
  // A source rectangle larger than the 32 x 32 back buffer is refused.
  RECT outside{0, 0, 64, 64};
  EXPECT_EQ(D3DXLoadTextureFromSurface(dev, t2, 0, back, &outside, nullptr, D3DX_FT_DEFAULT),
            DDERR_INVALIDPARAMS);
  back->Release();
  t2->Release();
  t->Release();
}

// The size a texture was asked for lives as long as the texture: ten thousand made and
// released leave no record behind, and a surface made later in the same memory has none, so a
// whole-surface load into it reads its own size, not an old texture's asked size.
TEST_F(Textures, TheAskedSizeGoesWithItsTexture) {
  // Other surfaces may already hold records, so counts are taken relative to this baseline.
  const int before = SurfacesWithAskedSize();
  for (int i = 0; i < 10000; ++i) {
    DWORD w = 3 + i % 5, h = 1 + i % 3;
    D3DX_SURFACEFORMAT f = D3DX_SF_A8R8G8B8;
    IDirectDrawSurface7* t = Make(&w, &h, &f);
    ASSERT_NE(t, nullptr);
    int aw = 0, ah = 0;
    ASSERT_TRUE(SurfaceAskedSize(t, &aw, &ah));
    ASSERT_EQ(aw, 3 + i % 5);
    ASSERT_EQ(ah, 1 + i % 3);
    // Exactly one record while this texture lives. Release must drop it, or the count would climb
    // over the loop.
    ASSERT_EQ(SurfacesWithAskedSize(), before + 1);
    t->Release();
  }
  EXPECT_EQ(SurfacesWithAskedSize(), before);

  // Asked 3 x 1, made 4 x 1, released; a plain 4 x 1 surface then takes a 4 x 1 source as it is.
  DWORD w = 3, h = 1;
  D3DX_SURFACEFORMAT f = D3DX_SF_A8R8G8B8;
  // This texture is released at once, so the plain surface made next may reuse its memory.
  Make(&w, &h, &f)->Release();
  IDirectDraw7* dd = ctx->GetDD();
  IDirectDrawSurface7* plain = nullptr;
  // A surface made directly rather than through D3DXCreateTexture carries no asked size.
  ASSERT_EQ(CreateSurfaceOfFormat(dd, PixelFormat::kA8R8G8B8, 4, 1, DDSCAPS_TEXTURE, &plain), S_OK);
  int aw = 0, ah = 0;
  EXPECT_FALSE(SurfaceAskedSize(plain, &aw, &ah));
  const uint32_t src[4] = {0xFF100000u, 0xFF200000u, 0xFF300000u, 0xFF400000u};
  ASSERT_EQ(D3DXLoadTextureFromMemory(dev, plain, 0, const_cast<uint32_t*>(src), nullptr,
                                      D3DX_SF_A8R8G8B8, D3DX_DEFAULT, nullptr, D3DX_FT_DEFAULT),
            S_OK);
  // Source and surface are both 4 x 1, so the texels come through unchanged. Resampling from a
  // stale 3 x 1 would change them.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Texel(plain, x, 0), src[x]) << x;
  plain->Release();
  dd->Release();
}

TEST_F(Textures, FromFilesOfBothKinds) {
  struct Case {
    const char* file;
    std::string bytes;
    DWORD want_w, want_h;
    uint32_t top_left;
  } cases[] = {
      {"pic.bmp", Bmp(3, 1, 24, {std::string("\x00\x00\xff\x00\xff\x00\xff\x00\x00", 9)}), 4, 1,
       0xFFFF0000u},
      {"pic.tga", Tga(2, 2, 32, std::string("\x00\x00\xff\x80\x00\xff\x00\xff", 8) +
                                    std::string("\xff\x00\x00\xff\xff\xff\xff\xff", 8), 0x20),
       2, 2, 0x80FF0000u},
  };
  // The BMP is 3 x 1 and grows to 4 x 1. The TGA is already 2 x 2 and top-down, so its first
  // stored texel is the top-left one.
  for (const Case& c : cases) {
    std::string path = TestPath(c.file);
    ASSERT_TRUE(WriteTestFile(path, c.bytes));
    std::string win = WindowsFormOf(path);
    DWORD w = D3DX_DEFAULT, h = D3DX_DEFAULT;
    D3DX_SURFACEFORMAT f = D3DX_SF_UNKNOWN;
    IDirectDrawSurface7* t = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFile(dev, nullptr, &w, &h, &f, nullptr, &t, nullptr,
                                        win.data(), D3DX_FT_DEFAULT),
              S_OK)
        << c.file;
    EXPECT_EQ(w, c.want_w);
    EXPECT_EQ(h, c.want_h);
    EXPECT_EQ(Texel(t, 0, 0), c.top_left) << c.file;
    t->Release();
    // Damaged: cut in half.
    ASSERT_TRUE(WriteTestFile(path, c.bytes.substr(0, c.bytes.size() / 2)));
    t = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFile(dev, nullptr, nullptr, nullptr, nullptr, nullptr, &t,
                                        nullptr, win.data(), D3DX_FT_DEFAULT),
              E_FAIL);
    EXPECT_EQ(t, nullptr);
  }
  std::string missing = WindowsFormOf(TestPath("none.bmp"));
  IDirectDrawSurface7* t = nullptr;
  EXPECT_EQ(D3DXCreateTextureFromFile(dev, nullptr, nullptr, nullptr, nullptr, nullptr, &t,
                                      nullptr, missing.data(), D3DX_FT_DEFAULT),
            E_FAIL);
}

TEST(MatrixStack, PushPopLoadAndLocalMultiply) {
  ID3DXMatrixStack* stack = nullptr;
  ASSERT_EQ(D3DXCreateMatrixStack(0, &stack), S_OK);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_EQ(std::memcmp(stack->GetTop(), &identity, sizeof(identity)), 0);
  D3DXMATRIX t, s;
  D3DXMatrixTranslation(&t, 1, 2, 3);
  D3DXMatrixScaling(&s, 2, 2, 2);
  // LoadMatrix replaces the top with T, and Push keeps a copy of it beneath.
  stack->LoadMatrix(&t);
  stack->Push();
  // top = S x T: a point is scaled first, then moved: (1, 1, 1) -> (3, 4, 5).
  stack->MultMatrixLocal(&s);
  D3DXVECTOR3 p(1, 1, 1), out;
  D3DXVec3TransformCoord(&out, &p, stack->GetTop());
  EXPECT_FLOAT_EQ(out.x, 3);
  EXPECT_FLOAT_EQ(out.y, 4);
  EXPECT_FLOAT_EQ(out.z, 5);
  stack->Pop();
  D3DXVec3TransformCoord(&out, &p, stack->GetTop());
  EXPECT_FLOAT_EQ(out.x, 2);  // back to T alone
  stack->Pop();               // the last matrix stays
  EXPECT_EQ(std::memcmp(stack->GetTop(), &t, sizeof(t)), 0);
  // A count of zero means this was the only reference.
  EXPECT_EQ(stack->Release(), 0u);
}

}  // namespace
