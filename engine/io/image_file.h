// Picture files: .bmp read and written, uncompressed 32-bit .tga read, into a DibImage; palettes;
// the offline halving and dithering converters. GDI memory bitmaps are in gdi_bitmap.h.
//
// Every header field is checked against the file's size and sane limits before anything is
// allocated from it: width and height 1 to 32768, a bit count of 1, 4, 8, 16, 24 or 32, a
// colour table of at most 1 << bits entries that lies inside the file, and the bits
// ((bits / 8) x width x height bytes, rows counted without alignment, as SaveBmpFile writes
// them) behind their offset inside the file. A damaged picture gives null and leaves nothing
// allocated. A record's bits always have room for whole 4-byte-aligned rows (zero behind a file
// that stores fewer), so that GDI calls reading rows as DIBs stay inside the block.
#pragma once

#include <host/gdi.h>

#include <cstdint>

// An image in memory: each part with a flag saying whether the record owns its block.
struct DibImage {
  BITMAPFILEHEADER* fileHeader;  // .bmp from disk: the whole file image
  int32_t ownsFileHeader;
  BITMAPINFOHEADER* infoHeader;  // .bmp from disk: inside the file image
  int32_t ownsInfoHeader;
  LOGPALETTE* palette;  // 4- and 8-bit pictures only
  int32_t ownsPalette;
  uint8_t* bits;  // pixel rows, bottom row first
  int32_t ownsBits;
};

// A path ending in the three letters "tga" (any case) is read as a Targa file, any other as a
// .bmp. Null on failure.
DibImage* LoadDibImage(const char* path);
DibImage* LoadTgaFile(const char* path);
// A .bmp file image the caller keeps; the bits are taken directly behind the colour table.
DibImage* LoadDibImageFromMemory(const void* data, uint32_t size);
// 0 for null, else 1.
int FreeDibImage(DibImage* image);
int GetDibImageCount();
// 1 written, 0 when the file cannot be made or the record is unfit to write (a palette of more
// than 256 entries).
int SaveBmpFile(const char* path, const DibImage* image);

LOGPALETTE* MakeLogPalette(const RGBQUAD* colours, int count);
int LogPaletteToRgbQuads(const LOGPALETTE* palette, RGBQUAD* out);
int SetLogPaletteFlags(LOGPALETTE* palette, uint8_t flags);
// The block of a LOGPALETTE made here (count entries and 8 bytes of header room).
void FreeLogPalette(LOGPALETTE* palette);

int HalveBmpHeight(const char* source, const char* destination);
int HalveBmpWidth(const char* source, const char* destination);
void DitherTo16Bit(const char* source, const char* destination);
void DitherBmpLevels(const char* source, const char* destination);
void DitherImageTo16Bit(DibImage* image);
void DitherImageToDepths(DibImage* image, int redBits, int greenBits, int blueBits);
uint16_t DitherPixelTo16Bit(uint8_t blue, uint8_t green, uint8_t red, int x, int y);
void DitherPixelLevels(uint8_t blue, uint8_t green, uint8_t red, int x, int y, uint8_t* outBlue,
                       uint8_t* outGreen, uint8_t* outRed);
void DitherPixelToDepths(uint8_t* blue, int blueBits, uint8_t* green, int greenBits, uint8_t* red,
                         int redBits, int x, int y);

extern const char* const DitherPatterns5Bit[8][8];
extern const char* const DitherPatterns6Bit[4][8];

// ---- Shared with the texture loader ----

// What the checks found in a .bmp file image.
struct BmpLayout {
  int32_t width;
  int32_t height;
  uint32_t bitCount;
  uint32_t paletteCount;  // 4 and 8 bits: biClrUsed, or 1 << bits when that is 0; else 0
  uint32_t tableOffset;   // where the colour table starts: behind the header and its masks
  uint32_t infoBytes;     // what a BITMAPINFO of the picture holds: header, masks, table
  uint32_t bitsOffset;    // where the bits start in the file image
  uint32_t packedSize;    // (bits / 8) x width x height: rows without their alignment
  uint32_t rowBytes;      // one stored row, aligned to 4 bytes
  uint32_t alignedEnd;    // bitsOffset + rowBytes x height: may lie past the file's end
};

// Checks a .bmp file image of size bytes. With bitsBehindPalette the bits start directly behind
// the colour table, else at bfOffBits. False for damage, and for what is not read: a header
// shorter than 40 bytes or longer than the longest version (124), top-down rows, run-length
// coded rows, masks at other than 16 and 32 bits. Every byte a BITMAPINFO of the picture holds
// lies inside the image.
bool CheckBmpLayout(const uint8_t* image, uint32_t size, bool bitsBehindPalette, BmpLayout* layout);

// Width and height of a raw 32-bit picture (.tga, .dds read raw: u16 at bytes 12 and 14, pixels
// from byte 18), checked: false unless 1..32768 each and the pixels lie inside size bytes.
bool CheckRawPictureLayout(const uint8_t* image, uint32_t size, uint32_t* width, uint32_t* height);

// A block for a .bmp file image of size bytes, placed so that the info header at byte 14 is
// aligned for its 32-bit fields; free it with FreeFileImage. Zero-filled, null on failure.
uint8_t* AllocFileImage(uint32_t size);
// The same block left unfilled (its lead still zero), for a caller who writes every byte.
uint8_t* AllocFileImageUnfilled(uint32_t size);
void FreeFileImage(uint8_t* image);
// A whole file read into a file-image block (FreeFileImage); null when it cannot be read whole.
uint8_t* ReadFileImage(const char* path, uint32_t* size);

// Gives a checked file image room for whole aligned rows behind its bits, zero beyond the file's
// bytes (a file written with unaligned rows stores fewer). Frees the block and gives null when
// the larger one cannot be had.
uint8_t* GrowToAlignedRows(uint8_t* block, uint32_t size, const BmpLayout& layout);

// True when the name's last three characters are the given lower-case letters in any case.
bool NameEndsWith3(const char* name, const char* lowerLetters);
