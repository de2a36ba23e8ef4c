#include "engine/io/image_file.h"

#include <cstring>

#include "engine/base/file_notice.h"
#include "engine/io/io_memory.h"

namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kHeadersBytes = 54;  // file header and the 40-byte info header
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kInfoHeaderWithMasksBytes = 52;  // the first version holding the masks
constexpr uint32_t kLargestInfoHeaderBytes = 124;   // the fifth version
constexpr uint32_t kRawHeaderBytes = 18;
constexpr int32_t kMaxSide = 32768;
// The file image starts this far into its block, so that the info header at byte 14 of the
// image falls on a 4-byte boundary (the file header's fields need only 2).
constexpr uint32_t kFileImageLead = 2;

int g_imageCount = 0;

// size bytes behind a zeroed lead, as FreeFileImage takes them back; zero-filled, or (filled
// false) left for a caller who writes every byte.
uint8_t* FileImageBlock(uint32_t size, bool filled) {
  const int64_t bytes = int64_t{size} + kFileImageLead;
  if (bytes > INT32_MAX) return nullptr;
  auto* block = static_cast<uint8_t*>(
      filled ? IoAlloc(bytes) : PrivateHeapAllocUnfilled(static_cast<int32_t>(bytes)));
  if (block == nullptr) return nullptr;
  if (!filled) std::memset(block, 0, kFileImageLead);
  return block + kFileImageLead;
}

uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

DibImage* NewImage() {
  return static_cast<DibImage*>(IoAlloc(sizeof(DibImage)));
}

// Takes over a checked .bmp file image: the record's file header is the image.
DibImage* ImageOverBmpBlock(uint8_t* block, uint32_t size) {
  BmpLayout layout;
  DibImage* image = nullptr;
  LOGPALETTE* palette = nullptr;
  if (!CheckBmpLayout(block, size, false, &layout)) {
    FreeFileImage(block);
    return nullptr;
  }
  if ((block = GrowToAlignedRows(block, size, layout)) == nullptr) return nullptr;
  if ((image = NewImage()) == nullptr ||
      (layout.paletteCount > 0 &&
       (palette = MakeLogPalette(reinterpret_cast<const RGBQUAD*>(block + layout.tableOffset),
                                 static_cast<int>(layout.paletteCount))) == nullptr)) {
    IoFree(image);
    FreeFileImage(block);
    return nullptr;
  }
  image->fileHeader = reinterpret_cast<BITMAPFILEHEADER*>(block);
  image->ownsFileHeader = 1;
  image->infoHeader = reinterpret_cast<BITMAPINFOHEADER*>(block + kFileHeaderBytes);
  image->infoHeader->biSizeImage = layout.packedSize;
  image->palette = palette;
  image->ownsPalette = palette != nullptr;
  image->bits = block + layout.bitsOffset;
  g_imageCount++;
  return image;
}

DibImage* ImageOverTgaBlock(uint8_t* block, uint32_t size) {
  uint32_t width = 0, height = 0;
  DibImage* image = nullptr;
  if (!CheckRawPictureLayout(block, size, &width, &height) || (image = NewImage()) == nullptr) {
    FreeFileImage(block);
    return nullptr;
  }
  const uint32_t bytes = 4 * width * height;
  image->fileHeader = static_cast<BITMAPFILEHEADER*>(IoAlloc(sizeof(BITMAPFILEHEADER)));
  image->infoHeader = static_cast<BITMAPINFOHEADER*>(IoAlloc(sizeof(BITMAPINFOHEADER)));
  image->bits = static_cast<uint8_t*>(IoAlloc(bytes));
  image->ownsFileHeader = image->ownsInfoHeader = image->ownsBits = 1;
  if (image->fileHeader == nullptr || image->infoHeader == nullptr || image->bits == nullptr) {
    IoFree(image->fileHeader);
    IoFree(image->infoHeader);
    IoFree(image->bits);
    IoFree(image);
    FreeFileImage(block);
    return nullptr;
  }
  BITMAPINFOHEADER* info = image->infoHeader;
  info->biSize = 40;
  info->biWidth = static_cast<LONG>(width);
  info->biHeight = static_cast<LONG>(height);
  info->biPlanes = 1;
  info->biBitCount = 32;
  info->biSizeImage = bytes;
  std::memcpy(image->bits, block + kRawHeaderBytes, bytes);
  FreeFileImage(block);
  g_imageCount++;
  return image;
}

// Rounds a channel value to a level of 5 or 6 bits through the ordered-dither pattern of its low
// bits at the pixel.
uint8_t DitherChannel(uint8_t v, int bits, int x, int y) {
  const int row = y & 7;
  const int column = x & 7;
  if (bits == 6) {
    const int r = v & ~3;
    if (DitherPatterns6Bit[v & 3][row][column] != '1') return static_cast<uint8_t>(r);
    return static_cast<uint8_t>(v < 252 ? r + 4 : 252);
  }
  const int r = v & ~7;
  if (DitherPatterns5Bit[v & 7][row][column] != '1') return static_cast<uint8_t>(r);
  return static_cast<uint8_t>(v < 248 ? r + 8 : 248);
}

bool Is24BitImage(const DibImage* image) {
  return image != nullptr && image->infoHeader != nullptr && image->bits != nullptr &&
         image->infoHeader->biBitCount == 24 && image->infoHeader->biWidth > 0 &&
         image->infoHeader->biHeight > 0;
}

}  // namespace

uint8_t* ReadFileImage(const char* path, uint32_t* size) {
  if (path == nullptr) return nullptr;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == nullptr || file == INVALID_HANDLE_VALUE) {
    NoteUnopenableFile(path);
    return nullptr;
  }
  const DWORD length = GetFileSize(file, nullptr);
  // The read fills the block whole, so only its lead is zero-filled: a full-screen picture's
  // megabytes are written once, not twice.
  uint8_t* block = length == INVALID_FILE_SIZE ? nullptr : FileImageBlock(length, false);
  DWORD read = 0;
  if (block != nullptr && (!ReadFile(file, block, length, &read, nullptr) || read != length)) {
    FreeFileImage(block);
    block = nullptr;
  }
  CloseHandle(file);
  if (block != nullptr) *size = length;
  else NoteUnreadableFile(path, "read failed");
  return block;
}

const char* const DitherPatterns5Bit[8][8] = {
    {"00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000",
     "00000000"},
    {"01000100", "00000000", "00010001", "00000000", "01000100", "00000000", "00010001",
     "00000000"},
    {"01010101", "00000000", "01010101", "00000000", "01010101", "00000000", "01010101",
     "00000000"},
    {"01010101", "00100010", "01010101", "10001000", "01010101", "00100010", "01010101",
     "10001000"},
    {"01010101", "10101010", "01010101", "10101010", "01010101", "10101010", "01010101",
     "10101010"},
    {"01110111", "10101010", "11011101", "10101010", "01110111", "10101010", "11011101",
     "10101010"},
    {"11111111", "10101010", "11111111", "10101010", "11111111", "10101010", "11111111",
     "10101010"},
    {"11111111", "10111011", "11111111", "11101110", "11111111", "10111011", "11111111",
     "11101110"},
};

const char* const DitherPatterns6Bit[4][8] = {
    {"00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000",
     "00000000"},
    {"01010101", "00000000", "01010101", "00000000", "01010101", "00000000", "01010101",
     "00000000"},
    {"01010101", "10101010", "01010101", "10101010", "01010101", "10101010", "01010101",
     "10101010"},
    {"11111111", "10101010", "11111111", "10101010", "11111111", "10101010", "11111111",
     "10101010"},
};

uint8_t* AllocFileImage(uint32_t size) {
  return FileImageBlock(size, true);
}

uint8_t* AllocFileImageUnfilled(uint32_t size) {
  return FileImageBlock(size, false);
}

uint8_t* GrowToAlignedRows(uint8_t* block, uint32_t size, const BmpLayout& layout) {
  if (layout.alignedEnd <= size) return block;
  // The file's bytes copied and only the rows' missing tail zero-filled: each byte written once.
  uint8_t* grown = AllocFileImageUnfilled(layout.alignedEnd);
  if (grown != nullptr) {
    std::memcpy(grown, block, size);
    std::memset(grown + size, 0, layout.alignedEnd - size);
  }
  FreeFileImage(block);
  return grown;
}

void FreeFileImage(uint8_t* image) {
  if (image != nullptr) IoFree(image - kFileImageLead);
}

bool NameEndsWith3(const char* name, const char* lowerLetters) {
  if (name == nullptr) return false;
  const size_t n = std::strlen(name);
  if (n < 3) return false;
  for (int i = 0; i < 3; i++) {
    char c = name[n - 3 + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerLetters[i]) return false;
  }
  return true;
}

bool CheckBmpLayout(const uint8_t* image, uint32_t size, bool bitsBehindPalette,
                    BmpLayout* layout) {
  if (image == nullptr || size < kHeadersBytes) return false;
  const uint8_t* info = image + kFileHeaderBytes;
  const uint32_t headerSize = U32(info);
  const int32_t width = static_cast<int32_t>(U32(info + 4));
  const int32_t height = static_cast<int32_t>(U32(info + 8));
  const uint32_t bitCount = U16(info + 14);
  const uint32_t compression = U32(info + 16);
  const uint32_t colourUsed = U32(info + 32);
  // The 40-byte header and its longer versions (52 to 124 bytes), never one larger than any
  // version: GDI reads the colour table behind the header's own size.
  if (headerSize < kInfoHeaderBytes || headerSize > kLargestInfoHeaderBytes) return false;
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) return false;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
      bitCount != 32) {
    return false;
  }
  // Plain rows, or 16- and 32-bit rows under three masks. Run-length coded rows are not read.
  const bool bitFields = compression == BI_BITFIELDS;
  if (compression != BI_RGB && !(bitFields && (bitCount == 16 || bitCount == 32))) return false;
  // Everything a BITMAPINFO of this picture holds: the header, the masks when the 40-byte header
  // is followed by them, and the colour table GDI reads at up to 8 bits.
  const uint32_t maskBytes = bitFields && headerSize < kInfoHeaderWithMasksBytes ? 12 : 0;
  uint32_t tableEntries = 0;
  if (bitCount <= 8) {
    tableEntries = colourUsed != 0 ? colourUsed : 1u << bitCount;
    if (tableEntries > (1u << bitCount)) return false;
  }
  const uint32_t tableOffset = kFileHeaderBytes + headerSize + maskBytes;
  const uint64_t tableEnd = tableOffset + 4ull * tableEntries;
  if (tableEnd > size) return false;
  const uint64_t bitsOffset = bitsBehindPalette ? tableEnd : U32(image + 10);
  const uint64_t rowBytes = ((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4;
  const uint64_t packedSize = static_cast<uint64_t>(bitCount / 8) * width * height;
  if (bitsOffset < kHeadersBytes || bitsOffset + packedSize > size) return false;
  // Below 8 bits the packed size is 0: the rows themselves must be there, or a tiny file could
  // ask for a huge block. At 8 bits and up the rows need at most 3 x height bytes more.
  if (bitCount < 8 && bitsOffset + rowBytes * height > size) return false;
  layout->width = width;
  layout->height = height;
  layout->bitCount = bitCount;
  layout->paletteCount = bitCount == 4 || bitCount == 8 ? tableEntries : 0;
  layout->tableOffset = tableOffset;
  layout->infoBytes = static_cast<uint32_t>(tableEnd) - kFileHeaderBytes;
  layout->bitsOffset = static_cast<uint32_t>(bitsOffset);
  layout->packedSize =
      (bitCount / 8) * static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  layout->rowBytes = static_cast<uint32_t>(rowBytes);
  // At most 32768 rows of 131072 bytes behind a 32-bit offset: 64 bits hold it; the callers
  // that allocate to it have checked the packed bits against the file.
  const uint64_t alignedEnd = bitsOffset + rowBytes * static_cast<uint64_t>(height);
  layout->alignedEnd = alignedEnd > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(alignedEnd);
  return true;
}

bool CheckRawPictureLayout(const uint8_t* image, uint32_t size, uint32_t* width, uint32_t* height) {
  if (image == nullptr || size < kRawHeaderBytes) return false;
  const uint32_t w = U16(image + 12);
  const uint32_t h = U16(image + 14);
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
  if (kRawHeaderBytes + 4ull * w * h > size) return false;
  *width = w;
  *height = h;
  return true;
}

DibImage* LoadDibImage(const char* path) {
  if (NameEndsWith3(path, "tga")) return LoadTgaFile(path);
  uint32_t size = 0;
  uint8_t* block = ReadFileImage(path, &size);
  DibImage* image = block == nullptr ? nullptr : ImageOverBmpBlock(block, size);
  if (block != nullptr && image == nullptr) NoteUnreadableFile(path, "not a bitmap it can read");
  return image;
}

DibImage* LoadTgaFile(const char* path) {
  uint32_t size = 0;
  uint8_t* block = ReadFileImage(path, &size);
  DibImage* image = block == nullptr ? nullptr : ImageOverTgaBlock(block, size);
  if (block != nullptr && image == nullptr) NoteUnreadableFile(path, "not a TGA picture it can read");
  return image;
}

DibImage* LoadDibImageFromMemory(const void* data, uint32_t size) {
  BmpLayout layout;
  const uint8_t* source = static_cast<const uint8_t*>(data);
  if (!CheckBmpLayout(source, size, true, &layout)) return nullptr;
  DibImage* image = NewImage();
  if (image == nullptr) return nullptr;
  // The info header keeps what a BITMAPINFO of the picture holds (the header at its own size,
  // the masks, the colour table), as in a file, so that it can be handed on to GDI as one; the
  // bits block holds whole aligned rows for the same reason.
  const uint32_t bitsBytes = layout.rowBytes * static_cast<uint32_t>(layout.height);
  image->fileHeader = static_cast<BITMAPFILEHEADER*>(IoAlloc(sizeof(BITMAPFILEHEADER)));
  image->infoHeader = static_cast<BITMAPINFOHEADER*>(IoAlloc(layout.infoBytes));
  image->bits =
      static_cast<uint8_t*>(IoAlloc(bitsBytes > layout.packedSize ? bitsBytes : layout.packedSize));
  image->ownsFileHeader = image->ownsInfoHeader = image->ownsBits = 1;
  if (layout.paletteCount > 0) {
    image->palette = MakeLogPalette(reinterpret_cast<const RGBQUAD*>(source + layout.tableOffset),
                                    static_cast<int>(layout.paletteCount));
    image->ownsPalette = 1;
  }
  if (image->fileHeader == nullptr || image->infoHeader == nullptr || image->bits == nullptr ||
      (layout.paletteCount > 0 && image->palette == nullptr)) {
    g_imageCount++;  // FreeDibImage lowers it again
    FreeDibImage(image);
    return nullptr;
  }
  std::memcpy(image->fileHeader, source, kFileHeaderBytes);
  image->fileHeader->bfSize = size;
  std::memcpy(image->infoHeader, source + kFileHeaderBytes, layout.infoBytes);
  image->infoHeader->biSizeImage = layout.packedSize;
  const uint32_t stored = size - layout.bitsOffset;
  std::memcpy(image->bits, source + layout.bitsOffset, stored < bitsBytes ? stored : bitsBytes);
  g_imageCount++;
  return image;
}

int FreeDibImage(DibImage* image) {
  if (image == nullptr) return 0;
  if (image->ownsPalette) FreeLogPalette(image->palette);
  if (image->ownsBits) IoFree(image->bits);
  if (image->ownsInfoHeader) IoFree(image->infoHeader);
  if (image->ownsFileHeader) {
    // A .bmp read from disk owns its file image, which the info header and bits lie inside.
    if (!image->ownsInfoHeader) {
      FreeFileImage(reinterpret_cast<uint8_t*>(image->fileHeader));
    } else {
      IoFree(image->fileHeader);
    }
  }
  IoFree(image);
  g_imageCount--;
  return 1;
}

int GetDibImageCount() {
  return g_imageCount;
}

int SaveBmpFile(const char* path, const DibImage* image) {
  if (path == nullptr || image == nullptr || image->fileHeader == nullptr ||
      image->infoHeader == nullptr) {
    return 0;
  }
  const int paletteCount = image->palette ? image->palette->palNumEntries : 0;
  if (paletteCount > 256) return 0;
  RGBQUAD* scratch = static_cast<RGBQUAD*>(IoAlloc(1024));
  if (scratch == nullptr) return 0;
  HANDLE file =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == nullptr || file == INVALID_HANDLE_VALUE) {
    IoFree(scratch);
    return 0;
  }
  DWORD written = 0;
  WriteFile(file, image->fileHeader, kFileHeaderBytes, &written, nullptr);
  WriteFile(file, image->infoHeader, 40, &written, nullptr);
  if (image->palette != nullptr) {
    LogPaletteToRgbQuads(image->palette, scratch);
    WriteFile(file, scratch, 4 * paletteCount, &written, nullptr);
  }
  if (image->bits != nullptr) {
    WriteFile(file, image->bits, image->infoHeader->biSizeImage, &written, nullptr);
  }
  CloseHandle(file);
  IoFree(scratch);
  return 1;
}

LOGPALETTE* MakeLogPalette(const RGBQUAD* colours, int count) {
  if (colours == nullptr || count < 0 || count > 0xFFFF) return nullptr;
  LOGPALETTE* palette = static_cast<LOGPALETTE*>(IoAlloc(4 * static_cast<int64_t>(count) + 8));
  if (palette == nullptr) return nullptr;
  palette->palVersion = 0x300;
  palette->palNumEntries = static_cast<WORD>(count);
  for (int i = 0; i < count; i++) {
    palette->palPalEntry[i].peRed = colours[i].rgbRed;
    palette->palPalEntry[i].peGreen = colours[i].rgbGreen;
    palette->palPalEntry[i].peBlue = colours[i].rgbBlue;
    palette->palPalEntry[i].peFlags = 0;
  }
  return palette;
}

void FreeLogPalette(LOGPALETTE* palette) {
  IoFree(palette);
}

int LogPaletteToRgbQuads(const LOGPALETTE* palette, RGBQUAD* out) {
  if (palette == nullptr || out == nullptr) return 0;
  for (int i = 0; i < palette->palNumEntries; i++) {
    out[i].rgbBlue = palette->palPalEntry[i].peBlue;
    out[i].rgbGreen = palette->palPalEntry[i].peGreen;
    out[i].rgbRed = palette->palPalEntry[i].peRed;
    out[i].rgbReserved = 0;
  }
  return palette->palNumEntries;
}

int SetLogPaletteFlags(LOGPALETTE* palette, uint8_t flags) {
  if (palette == nullptr) return 0;
  for (int i = 0; i < palette->palNumEntries; i++) palette->palPalEntry[i].peFlags = flags;
  return palette->palNumEntries;
}

namespace {

// Halves a picture read twice (input and output record): each output byte is the mean of the
// same byte of two source pixels, rows back to back without alignment.
int Halve(const char* source, const char* destination, bool height) {
  DibImage* in = LoadDibImage(source);
  DibImage* out = in ? LoadDibImage(source) : nullptr;
  if (out == nullptr) {
    FreeDibImage(in);
    return 0;
  }
  BITMAPINFOHEADER* info = out->infoHeader;
  const uint64_t bytesPerPixel = static_cast<uint64_t>(info->biBitCount / 8) * info->biPlanes;
  const uint64_t w = static_cast<uint64_t>(info->biWidth);
  const uint64_t h = static_cast<uint64_t>(info->biHeight);
  if (info->biSizeImage == 0) info->biSizeImage = static_cast<DWORD>(w * h * bytesPerPixel);
  int result = 0;
  // The loops stay inside the bits the load checked (a plane count other than 1 would run past).
  if (w * h * bytesPerPixel <= static_cast<uint64_t>(in->infoHeader->biSizeImage) ||
      bytesPerPixel == 0) {
    // One loop for both directions: each output pixel is the mean of a source pixel and its
    // partner one row (halving the height) or one pixel (halving the width) further on.
    const uint64_t row = w * bytesPerPixel;
    const uint64_t outW = height ? w : w / 2;
    const uint64_t outH = height ? h / 2 : h;
    const uint64_t sourceRow = height ? 2 * row : row;
    const uint64_t sourcePixel = height ? bytesPerPixel : 2 * bytesPerPixel;
    const uint64_t partner = height ? row : bytesPerPixel;
    for (uint64_t y = 0; y < outH; y++) {
      for (uint64_t x = 0; x < outW; x++) {
        for (uint64_t b = 0; b < bytesPerPixel; b++) {
          const uint8_t* p = in->bits + y * sourceRow + x * sourcePixel + b;
          out->bits[(y * outW + x) * bytesPerPixel + b] =
              static_cast<uint8_t>((p[0] + p[partner]) * 50 / 100);
        }
      }
    }
    if (height) {
      info->biHeight = static_cast<LONG>(outH);
    } else {
      info->biWidth = static_cast<LONG>(outW);
    }
    const DWORD removed = info->biSizeImage - info->biSizeImage / 2;
    info->biSizeImage /= 2;
    out->fileHeader->bfSize -= removed;
    result = SaveBmpFile(destination, out);
  }
  FreeDibImage(in);
  FreeDibImage(out);
  return result;
}

}  // namespace

int HalveBmpHeight(const char* source, const char* destination) {
  return Halve(source, destination, true);
}

int HalveBmpWidth(const char* source, const char* destination) {
  return Halve(source, destination, false);
}

uint16_t DitherPixelTo16Bit(uint8_t blue, uint8_t green, uint8_t red, int x, int y) {
  const int r = DitherChannel(red, 5, x, y);
  const int g = DitherChannel(green, 5, x, y);
  const int b = DitherChannel(blue, 5, x, y);
  return static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

void DitherPixelLevels(uint8_t blue, uint8_t green, uint8_t red, int x, int y, uint8_t* outBlue,
                       uint8_t* outGreen, uint8_t* outRed) {
  *outBlue = DitherChannel(blue, 5, x, y);
  *outGreen = DitherChannel(green, 5, x, y);
  *outRed = DitherChannel(red, 5, x, y);
}

void DitherPixelToDepths(uint8_t* blue, int blueBits, uint8_t* green, int greenBits, uint8_t* red,
                         int redBits, int x, int y) {
  *blue = DitherChannel(*blue, blueBits == 6 ? 6 : 5, x, y);
  *green = DitherChannel(*green, greenBits == 6 ? 6 : 5, x, y);
  *red = DitherChannel(*red, redBits == 6 ? 6 : 5, x, y);
}

void DitherImageTo16Bit(DibImage* image) {
  if (!Is24BitImage(image)) return;
  BITMAPINFOHEADER* info = image->infoHeader;
  const int w = info->biWidth;
  const int h = info->biHeight;
  uint8_t* bits = image->bits;
  // In place: pixel i is read at 3i and written at 2i, so writes never overtake reads.
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const uint16_t v = DitherPixelTo16Bit(bits[3 * i], bits[3 * i + 1], bits[3 * i + 2], x, y);
      bits[2 * i] = static_cast<uint8_t>(v);
      bits[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  info->biBitCount = 16;
  info->biPlanes = 1;
  info->biCompression = 0;
  info->biSizeImage = static_cast<DWORD>(w) * static_cast<DWORD>(h) * 2;
  info->biClrUsed = 0;
  info->biClrImportant = 0;
  if (image->fileHeader) image->fileHeader->bfSize = info->biSizeImage + kHeadersBytes;
}

void DitherImageToDepths(DibImage* image, int redBits, int greenBits, int blueBits) {
  if (!Is24BitImage(image)) return;
  const int w = image->infoHeader->biWidth;
  const int h = image->infoHeader->biHeight;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      uint8_t* p = image->bits + 3 * (static_cast<size_t>(y) * w + x);
      DitherPixelToDepths(&p[0], blueBits, &p[1], greenBits, &p[2], redBits, x, y);
    }
  }
}

void DitherTo16Bit(const char* source, const char* destination) {
  DibImage* image = LoadDibImage(source);
  if (Is24BitImage(image)) {
    DitherImageTo16Bit(image);
    SaveBmpFile(destination, image);
  }
  FreeDibImage(image);
}

void DitherBmpLevels(const char* source, const char* destination) {
  DibImage* image = LoadDibImage(source);
  if (Is24BitImage(image)) {
    DitherImageToDepths(image, 5, 5, 5);
    SaveBmpFile(destination, image);
  }
  FreeDibImage(image);
}
