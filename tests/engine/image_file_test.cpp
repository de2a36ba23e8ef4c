// Image files: .bmp and .tga read as the engine reads them, .bmp written, the converters, and
// damaged pictures that must fail cleanly.
#include "engine/io/image_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/memory.h"
#include "support/test_support.h"

namespace {

// Stores the low two bytes of v at at and at+1, low byte first; the string must already reach
// at+1, because nothing here grows it.
void Put16(std::string* s, size_t at, uint32_t v) {
  (*s)[at] = static_cast<char>(v);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}
// Byte i takes bits 8*i to 8*i+7 of v, so the four bytes are little-endian, as the BMP and TGA
// header fields read here expect.
void Put32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*s)[at + i] = static_cast<char>(v >> (8 * i));
}

// A .bmp as files store it: 40-byte header, colour table at 54, rows aligned to 4 bytes, bottom
// row first; pixel bytes are (row * 16 + byte) so every byte says where it came from.
std::string Bmp(int width, int height, int bits, uint32_t colourUsed = 0) {
  // Only 4- and 8-bit pictures get a colour table, and colourUsed overrides the full 1 << bits:
  // (8, 0) gives 256 entries, (8, 16) gives 16, and 24 bits gives none.
  const uint32_t colours = (bits == 4 || bits == 8) ? (colourUsed ? colourUsed : 1u << bits) : 0;
  // Rounds each stored row up to a whole number of 4-byte words: width 3 at 24 bits is (72 + 31) /
  // 32 = 3 words, so 12 bytes hold 9 bytes of pixels.
  const uint32_t row = ((width * bits + 31) / 32) * 4;
  // The 14-byte file header and the 40-byte info header end at 54, and each colour entry adds 4
  // bytes, so a 256-entry table puts the bits at 1078.
  const uint32_t offBits = 54 + 4 * colours;
  std::string s(offBits + row * height, '\0');
  s[0] = 'B';
  s[1] = 'M';
  // The standard header offsets: bfSize at 2, bfOffBits at 10, biSize at 14, width and height at
  // 18 and 22, planes at 26, bit count at 28 and biClrUsed at 46; biSizeImage is left 0.
  Put32(&s, 2, static_cast<uint32_t>(s.size()));
  Put32(&s, 10, offBits);
  Put32(&s, 14, 40);
  Put32(&s, 18, static_cast<uint32_t>(width));
  Put32(&s, 22, static_cast<uint32_t>(height));
  Put16(&s, 26, 1);
  Put16(&s, 28, static_cast<uint32_t>(bits));
  Put32(&s, 46, colourUsed);
  for (uint32_t i = 0; i < colours; i++) {
    // Entry i has blue i, red 255 - i, and zero green and reserved bytes, so entry 1 reads as blue
    // 1 and red 254, and entry 2 as red 253.
    s[54 + 4 * i] = static_cast<char>(i);            // blue
    s[54 + 4 * i + 2] = static_cast<char>(255 - i);  // red
  }
  for (int y = 0; y < height; y++) {
    // Row y begins with the byte y * 16, so the first byte of the second stored row is 16 wherever
    // that row starts.
    for (uint32_t b = 0; b < row; b++) s[offBits + y * row + b] = static_cast<char>(y * 16 + b);
  }
  return s;
}

// An 18-byte header with image type 2 at byte 2 and width and height at 12 and 14, then 4 bytes
// per pixel whose first byte is the pixel's index and whose fourth is alpha.
std::string Tga(int width, int height, uint8_t alpha) {
  std::string s(18 + 4 * width * height, '\0');
  s[2] = 2;
  s[16] = 24;  // a header that claims 24 bits: the reader takes 32 all the same
  Put16(&s, 12, static_cast<uint32_t>(width));
  Put16(&s, 14, static_cast<uint32_t>(height));
  for (int i = 0; i < width * height; i++) {
    s[18 + 4 * i] = static_cast<char>(i);
    s[18 + 4 * i + 3] = static_cast<char>(alpha);
  }
  return s;
}

std::string WritePicture(const std::string& name, const std::string& bytes) {
  EXPECT_TRUE(WriteTestFile(TestPath("drives/c/pic/" + name), bytes));
  return "C:\\pic\\" + name;
}

TEST(ImageFile, BmpIsReadOverItsFileImage) {
  const int before = GetDibImageCount();
  // Rows of 9 pixel bytes padded to 12 make the padding visible in what is saved and reloaded.
  const std::string path = WritePicture("odd.bmp", Bmp(3, 2, 24));
  DibImage* image = LoadDibImage(path.c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(GetDibImageCount(), before + 1);
  EXPECT_EQ(image->infoHeader->biSizeImage, 3u * 3 * 2);  // rows counted without alignment
  // All three pointers lie in one buffer holding the file image; without a colour table the bits
  // start right after the 54 header bytes, and only the file-header block is owned.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(image->infoHeader),
            reinterpret_cast<uint8_t*>(image->fileHeader) + 14);
  EXPECT_EQ(image->bits, reinterpret_cast<uint8_t*>(image->fileHeader) + 54);
  EXPECT_EQ(image->bits[12], 16);  // second stored row starts at its aligned offset 12
  EXPECT_EQ(image->palette, nullptr);
  EXPECT_EQ(image->ownsFileHeader, 1);
  EXPECT_EQ(image->ownsInfoHeader, 0);
  EXPECT_EQ(image->ownsBits, 0);

  const std::string out = TestPath("drives/c/pic/saved.bmp");
  ASSERT_EQ(SaveBmpFile("C:\\pic\\saved.bmp", image), 1);
  EXPECT_EQ(ReadTestFile(out).size(), 54u + 18u);  // exactly biSizeImage bytes of bits
  // Read back, the short rows get room for whole aligned rows, zero behind the file's bytes.
  DibImage* saved = LoadDibImage("C:\\pic\\saved.bmp");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->bits[17], image->bits[17]);
  // Index 23 is the last byte of the second aligned row, past the 18 bytes that were saved, so it
  // reloads as zero.
  EXPECT_EQ(saved->bits[2 * 12 - 1], 0);
  FreeDibImage(saved);
  EXPECT_EQ(FreeDibImage(image), 1);
  EXPECT_EQ(FreeDibImage(nullptr), 0);
  // The count returns to its start only if both loads, the original and the reloaded copy, were
  // freed.
  EXPECT_EQ(GetDibImageCount(), before);
}

TEST(ImageFile, PalettesOfFourAndEightBitPictures) {
  struct Case {
    int bits;
    uint32_t colourUsed;
    int entries;
  } cases[] = {{8, 0, 256}, {8, 16, 16}, {4, 0, 16}, {24, 0, 0}};
  for (const Case& c : cases) {
    const std::string path = WritePicture("pal.bmp", Bmp(5, 3, c.bits, c.colourUsed));
    DibImage* image = LoadDibImage(path.c_str());
    ASSERT_NE(image, nullptr) << c.bits;
    if (c.entries == 0) {
      EXPECT_EQ(image->palette, nullptr);
    } else {
      ASSERT_NE(image->palette, nullptr);
      EXPECT_EQ(image->palette->palVersion, 0x300);
      EXPECT_EQ(image->palette->palNumEntries, c.entries);
      EXPECT_EQ(image->palette->palPalEntry[1].peBlue, 1);
      EXPECT_EQ(image->palette->palPalEntry[1].peRed, 254);
      RGBQUAD quads[256];
      // Entry 2 converts to red 255 - 2 = 253, and the count returned is the palette's entry
      // count.
      EXPECT_EQ(LogPaletteToRgbQuads(image->palette, quads), c.entries);
      EXPECT_EQ(quads[2].rgbRed, 253);
      // The flag is checked on the last entry, so it must reach every entry and not just the
      // first.
      EXPECT_EQ(SetLogPaletteFlags(image->palette, 4), c.entries);
      EXPECT_EQ(image->palette->palPalEntry[c.entries - 1].peFlags, 4);
    }
    // The 4-bit picture's bytes-per-pixel is 0 in whole bytes: its size is 0.
    EXPECT_EQ(image->infoHeader->biSizeImage, static_cast<DWORD>(c.bits / 8 * 15));
    FreeDibImage(image);
  }
}

TEST(ImageFile, TgaIsAlways32BitsWithItsAlpha) {
  const int before = GetDibImageCount();
  // Mixed-case endings, and a name ending in TGA with no dot, all load as TGA.
  for (const char* name : {"t.tga", "t.TGA", "t.TgA", "noDotTGA"}) {
    const std::string path = WritePicture(name, Tga(3, 2, 0x80));
    DibImage* image = LoadDibImage(path.c_str());
    ASSERT_NE(image, nullptr) << name;
    EXPECT_EQ(image->infoHeader->biBitCount, 32);
    EXPECT_EQ(image->infoHeader->biWidth, 3);
    // 3 by 2 pixels at 4 bytes each is 24 bytes, with no row padding.
    EXPECT_EQ(image->infoHeader->biSizeImage, 24u);
    EXPECT_EQ(image->bits[4 * 5], 5);  // stored order kept
    EXPECT_EQ(image->bits[3], 0x80);
    EXPECT_EQ(WORD{image->fileHeader->bfType}, 0);
    FreeDibImage(image);
  }
  EXPECT_EQ(GetDibImageCount(), before);
}

TEST(ImageFile, FromMemoryTakesTheBitsBehindTheColourTable) {
  // Two colour entries put the bits at 54 + 8 = 62, and each 4-pixel row takes 4 bytes.
  std::string bmp = Bmp(4, 2, 8, 2);
  Put32(&bmp, 10, 9999);  // bfOffBits is not used here
  DibImage* image = LoadDibImageFromMemory(bmp.data(), static_cast<uint32_t>(bmp.size()));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(DWORD{image->fileHeader->bfSize}, bmp.size());  // a packed field: copied out
  EXPECT_EQ(image->palette->palNumEntries, 2);
  // With 4-byte rows, index 4 is the second row's first byte (16), found right after the two-entry
  // table even though bfOffBits says 9999.
  EXPECT_EQ(image->bits[4], 16);
  // The memory form owns its bits, while the file form leaves them inside the file-header block.
  EXPECT_EQ(image->ownsBits, 1);
  FreeDibImage(image);
}

// Damaged pictures: truncated at every header boundary, fields set past the file or past sane
// limits. Each fails with nothing allocated.
TEST(ImageFile, DamagedPicturesFailCleanly) {
  // 256 entries put the bits at 1078 and the file at 1094 bytes; the cuts fall inside, at and one
  // byte short of each header, the table's end and the file's end.
  const std::string bmp = Bmp(4, 4, 8, 0);
  std::vector<std::pair<std::string, std::string>> cases;
  for (size_t cut : {0ul, 2ul, 14ul, 30ul, 53ul, 54ul, 54ul + 1023, bmp.size() - 1}) {
    cases.push_back({"bmp cut at " + std::to_string(cut), bmp.substr(0, cut)});
  }
  auto with32 = [&](size_t at, uint32_t v) {
    std::string s = bmp;
    Put32(&s, at, v);
    return s;
  };
  auto with16 = [&](size_t at, uint32_t v) {
    std::string s = bmp;
    Put16(&s, at, v);
    return s;
  };
  cases.push_back({"width 0", with32(18, 0)});
  cases.push_back({"negative width", with32(18, 0xFFFFFFFFu)});
  cases.push_back({"huge width", with32(18, 0x40000000u)});
  cases.push_back({"negative height", with32(22, static_cast<uint32_t>(-4))});
  // Height 6 needs 24 bytes of 4-byte rows, but the file holds only 16.
  cases.push_back({"height past the file", with32(22, 6)});
  cases.push_back({"bit count 7", with16(28, 7)});
  cases.push_back({"bit count 0", with16(28, 0)});
  {
    // Width 100 at 32 bits needs 400 bytes per row, far past the 16 bytes the file holds.
    std::string wide = with16(28, 32);
    Put32(&wide, 18, 100);
    cases.push_back({"bit count 32 past the file", wide});
  }
  cases.push_back({"palette of 257", with32(46, 257)});
  cases.push_back({"palette count huge", with32(46, 0x40000000u)});
  cases.push_back({"bits offset past the end", with32(10, 0xFFFFFFF0u)});
  cases.push_back({"bits offset inside the headers", with32(10, 10)});
  // 18 header bytes plus 16 pixels of 4 bytes make 82; the cuts fall inside the header, at its end
  // and one byte short of the file.
  const std::string tga = Tga(4, 4, 0);
  for (size_t cut : {0ul, 12ul, 17ul, 18ul, tga.size() - 1}) {
    cases.push_back({"tga cut at " + std::to_string(cut), tga.substr(0, cut)});
  }
  std::string tgaZero = tga;
  Put16(&tgaZero, 12, 0);
  cases.push_back({"tga width 0", tgaZero});
  std::string tgaBig = tga;
  Put16(&tgaBig, 14, 0xFFFF);
  cases.push_back({"tga height past the file", tgaBig});

  const int images = GetDibImageCount();
  for (const auto& [label, bytes] : cases) {
    // A label that starts with tga picks the .tga name, so the loader reads the bytes as TGA.
    const bool isTga = label.rfind("tga", 0) == 0;
    const std::string path = WritePicture(isTga ? "bad.tga" : "bad.bmp", bytes);
    // The heap total must come back to this value, so every failing path frees whatever it
    // allocated.
    const DWORD heap = EngineHeapTotal;
    EXPECT_EQ(LoadDibImage(path.c_str()), nullptr) << label;
    if (!isTga && label.rfind("bits offset", 0) != 0) {  // the memory form ignores bfOffBits
      EXPECT_EQ(LoadDibImageFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size())), nullptr)
          << label;
    }
    EXPECT_EQ(EngineHeapTotal, heap) << label;
  }
  EXPECT_EQ(GetDibImageCount(), images);
  EXPECT_EQ(LoadDibImage("C:\\pic\\missing.bmp"), nullptr);
  EXPECT_EQ(LoadDibImage(nullptr), nullptr);
}

TEST(ImageFile, DitherRounding) {
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 8; x++) {
      uint8_t b, g, r;
      // In each of the 64 cells of the 8 by 8 pattern, blue 255 gives 248, its low three bits
      // cleared.
      DitherPixelLevels(255, 8, 0, x, y, &b, &g, &r);
      EXPECT_EQ(b, 248);
      EXPECT_EQ(g, 8);  // low bits 0: never rounded up
      EXPECT_EQ(r, 0);
      uint8_t b6 = 255, g6 = 4, r6 = 255;
      // At 6 bits, 255 becomes 252 and 4 (low two bits zero) stays 4; at 5 bits, 255 becomes 248.
      DitherPixelToDepths(&b6, 6, &g6, 6, &r6, 5, x, y);
      EXPECT_EQ(b6, 252);
      EXPECT_EQ(g6, 4);
      EXPECT_EQ(r6, 248);
    }
  }
  // Value 4 at 5 bits uses pattern 4 (half the cells): a checkerboard of 0 and 8.
  int ups = 0;
  for (int y = 0; y < 8; y++) {
    // This counts the cells where the first channel's 5-bit field, the lowest bits, comes out as
    // 1.
    for (int x = 0; x < 8; x++) ups += DitherPixelTo16Bit(4, 0, 0, x, y) == 1;
  }
  EXPECT_EQ(ups, 32);
  // The third argument at 255 fills the field at bits 10 to 14 and sets nothing else.
  EXPECT_EQ(DitherPixelTo16Bit(0, 0, 255, 0, 0), 31 << 10);
}

TEST(ImageFile, ConvertersHalveAndDither) {
  // Four 24-bit pixels make exactly 12 bytes per row, so the rows are unpadded, with row 0 holding
  // 0..11 and row 1 holding 16..27.
  std::string bmp = Bmp(4, 2, 24);
  const std::string source = WritePicture("src.bmp", bmp);
  ASSERT_EQ(HalveBmpHeight(source.c_str(), "C:\\pic\\half-h.bmp"), 1);
  DibImage* h = LoadDibImage("C:\\pic\\half-h.bmp");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->infoHeader->biHeight, 1);
  // Each byte is the average of the same byte in the two rows: (0 + 16) * 50 / 100 = 8.
  EXPECT_EQ(h->bits[0], (0 + 16) * 50 / 100);
  EXPECT_EQ(h->bits[5], (5 + 21) * 50 / 100);
  FreeDibImage(h);
  ASSERT_EQ(HalveBmpWidth(source.c_str(), "C:\\pic\\half-w.bmp"), 1);
  DibImage* w = LoadDibImage("C:\\pic\\half-w.bmp");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->infoHeader->biWidth, 2);
  // Byte 0 averages with byte 3, the same channel of the next pixel: (0 + 3) * 50 / 100 = 1, in
  // integer arithmetic.
  EXPECT_EQ(w->bits[0], (0 + 3) * 50 / 100);
  EXPECT_EQ(w->bits[3], (6 + 9) * 50 / 100);    // the second pixel pairs source pixels 2 and 3
  EXPECT_EQ(w->bits[6], (16 + 19) * 50 / 100);  // the second row, packed behind the first
  FreeDibImage(w);
  EXPECT_EQ(HalveBmpWidth("C:\\pic\\missing.bmp", "C:\\pic\\x.bmp"), 0);

  DitherTo16Bit(source.c_str(), "C:\\pic\\d16.bmp");
  DibImage* d = LoadDibImage("C:\\pic\\d16.bmp");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->infoHeader->biBitCount, 16);
  // 4 pixels of 2 bytes over 2 rows makes 16 bytes, matching bfSize 54 + 16.
  EXPECT_EQ(d->infoHeader->biSizeImage, 4u * 2 * 2);
  EXPECT_EQ(DWORD{d->fileHeader->bfSize}, 54u + 16);
  FreeDibImage(d);
  // Not 24 bits: nothing written.
  const std::string eight = WritePicture("eight.bmp", Bmp(4, 2, 8));
  DitherBmpLevels(eight.c_str(), "C:\\pic\\never.bmp");
  EXPECT_EQ(ReadTestFile(TestPath("drives/c/pic/never.bmp")), "");
}

}  // namespace
