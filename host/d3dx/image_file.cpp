/*
 * Decodes BMP and TGA image files from memory into 32-bit ARGB pixels, with the top row first. The
 * BM signature picks the BMP reader, and every other input goes to the TGA reader. Each reader
 * checks its header fields and every read range against the buffer size before it touches any
 * pixel.
 */
#include "d3dx/image_file.h"

#include <cstring>

namespace {

// Little-endian readers, as both file formats store their numbers.
uint32_t U16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t U32(const uint8_t* p) { return U16(p) | (U16(p + 2) << 16); }
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

// A channel under a bit mask, scaled to 0..255.
uint32_t MaskChannel(uint32_t v, uint32_t mask) {
  // With no mask, the channel reads as 255, which makes an image with no alpha mask opaque.
  if (mask == 0) return 255;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  // Rounds to the nearest value. With mask 0x7C00, shift is 10 and max is 31, so a field value of
  // 16 gives (4080 + 15) / 31 = 132.
  uint32_t max = mask >> shift;
  return static_cast<uint32_t>((static_cast<uint64_t>((v & mask) >> shift) * 255 + max / 2) / max);
}

bool DecodeBmp(const uint8_t* d, size_t size, ImageArgb* out) {
  // The 14-byte file header plus the smallest (40-byte) info header.
  if (size < 14 + 40) return false;
  uint32_t off_bits = U32(d + 10);
  uint32_t header = U32(d + 14);
  // The info header must fit in the file; comparing with size - 14 avoids overflow.
  if (header < 40 || header > size - 14) return false;
  int32_t w = I32(d + 18), h = I32(d + 22);
  uint32_t planes = U16(d + 26), bits = U16(d + 28), compression = U32(d + 30);
  uint32_t colors_used = U32(d + 46);
  // A negative height means the rows are stored top first; the height's magnitude is used.
  bool top_down = h < 0;
  int64_t height = top_down ? -static_cast<int64_t>(h) : h;
  if (planes != 1 || w <= 0 || height <= 0 || w > kMaxImageSide || height > kMaxImageSide)
    return false;
  uint32_t masks[4] = {0, 0, 0, 0};  // r, g, b, a
  if (compression == 3) {  // bit fields
    if (bits != 16 && bits != 32) return false;
    size_t at = 14 + 40;  // the masks follow the 40 bytes of every header that has them
    if (at + 12 > size) return false;
    masks[0] = U32(d + at), masks[1] = U32(d + at + 4), masks[2] = U32(d + at + 8);
    // The alpha mask is read only when the header is at least 56 bytes and the buffer holds it.
    if (header >= 56 && at + 16 <= size) masks[3] = U32(d + at + 12);
  } else if (compression == 0) {
    // Uncompressed 16-bit pixels use 5-5-5 masks with no alpha mask, so they come out opaque.
    if (bits == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else {
    return false;  // run-length and other codings are not read
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  // The palette follows the header (and the masks of a 40-byte bit-field header).
  uint32_t palette[256];
  if (bits <= 8) {
    // A colors_used of 0 means the full 2^bits entries, for example 16 at 4 bits. A larger count
    // is refused.
    uint64_t count = colors_used ? colors_used : (1u << bits);
    if (count > (1u << bits)) return false;
    uint64_t at = 14 + uint64_t{header};
    if (at + count * 4 > size) return false;
    // Entries past the count stay opaque black.
    for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u;
    for (uint64_t i = 0; i < count; ++i)
      palette[i] = 0xFF000000u | (U32(d + at + i * 4) & 0xFFFFFFu);
  }
  // Rows are padded to 4 bytes. For 3 pixels at 24 bits, (72 + 31) / 32 * 4 gives a stride of 12.
  uint64_t stride = ((uint64_t{static_cast<uint32_t>(w)} * bits + 31) / 32) * 4;
  // The pixel array must fit after off_bits, and the test subtracts so that the product cannot
  // overflow past size.
  if (off_bits > size || stride * static_cast<uint64_t>(height) > size - off_bits) return false;
  ImageArgb img;
  img.width = w;
  img.height = static_cast<int>(height);
  img.pixels.resize(static_cast<size_t>(w) * img.height);
  for (int y = 0; y < img.height; ++y) {
    // Bottom-up files store the last image row first.
    const uint8_t* row = d + off_bits + stride * static_cast<uint64_t>(top_down ? y : img.height - 1 - y);
    uint32_t* o = img.pixels.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      uint32_t c;
      switch (bits) {
        // At 1 and 4 bits, the leftmost pixel is in the byte's high bits.
        case 1: c = palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: c = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
        case 8: c = palette[row[x]]; break;
        case 24:
          // Stored as blue, green, red.
          c = 0xFF000000u | (uint32_t{row[x * 3 + 2]} << 16) | (uint32_t{row[x * 3 + 1]} << 8) |
              row[x * 3];
          break;
        case 16:
        case 32: {
          uint32_t v = bits == 16 ? U16(row + x * 2) : U32(row + x * 4);
          if (bits == 32 && compression == 0) {
            // Uncompressed 32-bit pixels ignore the top byte and are made opaque.
            c = 0xFF000000u | (v & 0xFFFFFFu);
          } else {
            c = (MaskChannel(v, masks[3]) << 24) | (MaskChannel(v, masks[0]) << 16) |
                (MaskChannel(v, masks[1]) << 8) | MaskChannel(v, masks[2]);
          }
          break;
        }
        default: c = 0; break;
      }
      o[x] = c;
    }
  }
  *out = std::move(img);
  return true;
}

bool DecodeTga(const uint8_t* d, size_t size, ImageArgb* out) {
  if (size < 18) return false;
  uint32_t id_length = d[0], map_type = d[1], type = d[2];
  uint32_t w = U16(d + 12), h = U16(d + 14), bits = d[16], descriptor = d[17];
  // Only uncompressed true-colour images (type 2) without a colour map are read.
  if (map_type != 0 || type != 2 || (bits != 24 && bits != 32)) return false;
  if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide) return false;
  uint64_t at = 18 + uint64_t{id_length};
  uint64_t bytes = uint64_t{w} * h * (bits / 8);
  // The whole pixel block must fit after the header and image ID.
  if (at > size || bytes > size - at) return false;
  // Descriptor bit 5 marks rows stored top first, and bit 4 marks pixels stored right to left.
  bool top_down = descriptor & 0x20;
  bool right_to_left = descriptor & 0x10;
  ImageArgb img;
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.pixels.resize(static_cast<size_t>(w) * h);
  const uint32_t step = bits / 8;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = d + at + uint64_t{top_down ? y : h - 1 - y} * w * step;
    uint32_t* o = img.pixels.data() + static_cast<size_t>(y) * w;
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = row + (right_to_left ? w - 1 - x : x) * step;
      // 24-bit pixels are opaque, and bytes run blue, green, red, then alpha.
      uint32_t a = bits == 32 ? p[3] : 255;
      o[x] = (a << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
  }
  *out = std::move(img);
  return true;
}

}  // namespace

bool DecodeImageFile(const uint8_t* data, size_t size, ImageArgb* out) {
  if (!data) return false;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, out);
  // TGA files have no signature, so every input that does not start with BM is tried as TGA.
  return DecodeTga(data, size, out);
}
