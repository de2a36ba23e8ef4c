#include "gdi/dib.h"

#include <bit>
#include <cstring>

namespace {

constexpr int kMaxSide = 32767;
constexpr uint32_t kLargestInfoHeader = 124;  // the fifth version of the header

bool MaskUsable(uint32_t mask) {
  if (mask == 0) return false;
  uint32_t shifted = mask >> std::countr_zero(mask);
  return (shifted & (shifted + 1)) == 0;  // one run of set bits
}

// A channel under mask widened to 8 bits (top bits repeated), as the display shows it.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
  int shift = std::countr_zero(mask);
  int width = std::popcount(mask);
  uint32_t v = (pixel & mask) >> shift;
  if (width >= 8) return v >> (width - 8);
  uint32_t out = v << (8 - width);
  for (int have = width; have < 8; have += width) out |= out >> width;
  return out & 0xFF;
}

}  // namespace

bool ReadDibLayout(const BITMAPINFO* info, size_t info_bytes, DibLayout* out) {
  if (!info || info_bytes < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, info, sizeof(h));
  // No header version is longer than kLargestInfoHeader: a larger size is damage, and the colour
  // table read behind it would lie outside anything a caller can have given.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > kLargestInfoHeader || h.biSize > info_bytes)
    return false;
  if (h.biPlanes != 1) return false;
  int64_t width = h.biWidth, height = h.biHeight;
  if (width < 1 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide)
    return false;
  DibLayout d;
  d.width = static_cast<int>(width);
  d.bottom_up = height > 0;
  d.height = static_cast<int>(height > 0 ? height : -height);
  d.bits = h.biBitCount;
  d.compression = h.biCompression;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(info);
  if (d.compression == BI_RGB) {
    if (d.bits != 1 && d.bits != 4 && d.bits != 8 && d.bits != 16 && d.bits != 24 && d.bits != 32)
      return false;
    if (d.bits == 16) {
      d.masks[0] = 0x7C00, d.masks[1] = 0x03E0, d.masks[2] = 0x001F;
    } else if (d.bits >= 24) {
      d.masks[0] = 0xFF0000, d.masks[1] = 0x00FF00, d.masks[2] = 0x0000FF;
    }
  } else if (d.compression == BI_BITFIELDS) {
    if (d.bits != 16 && d.bits != 32) return false;
    // The three masks follow the 40-byte header (inside the larger headers, at the same place).
    if (info_bytes < sizeof(BITMAPINFOHEADER) + 12) return false;
    std::memcpy(d.masks, base + sizeof(BITMAPINFOHEADER), 12);
    uint32_t limit = d.bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    for (uint32_t m : d.masks)
      if (!MaskUsable(m) || (m & ~limit)) return false;
    if ((d.masks[0] & d.masks[1]) || (d.masks[0] & d.masks[2]) || (d.masks[1] & d.masks[2]))
      return false;
  } else {
    return false;
  }
  if (d.bits <= 8) {
    uint64_t most = uint64_t{1} << d.bits;
    uint64_t used = h.biClrUsed == 0 ? most : h.biClrUsed;
    if (used > most) used = most;  // entries past the index range are never read
    uint64_t table_end = uint64_t{h.biSize} + 4 * used;
    if (table_end > info_bytes) return false;
    d.colours = static_cast<int>(used);
    d.palette = reinterpret_cast<const RGBQUAD*>(base + h.biSize);
    for (int index = 0; index < 256; ++index) {
      d.index_colours[index] = 0xFF000000u;
      if (index >= d.colours) continue;
      RGBQUAD q;
      std::memcpy(&q, d.palette + index, sizeof(q));
      d.index_colours[index] |=
          (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
    }
  }
  d.stride = (static_cast<uint64_t>(d.width) * d.bits + 31) / 32 * 4;
  d.image_bytes = d.stride * static_cast<uint64_t>(d.height);
  *out = d;
  return true;
}

void ReadDibRow(const DibLayout& d, const uint8_t* row, int x, int count, uint32_t* out) {
  // The common 24- and 32-bit pictures hold 8-bit channels already: no mask to apply.
  if (d.compression == BI_RGB && d.bits >= 24) {
    const size_t step = d.bits / 8;
    const uint8_t* p = row + static_cast<size_t>(x) * step;
    int i = 0;
    if (step == 3) {
      // Four pixels from three little-endian words: the bytes B G R B | G R B G | R B G R.
      for (; i + 4 <= count; i += 4, p += 12) {
        uint32_t w0, w1, w2;
        std::memcpy(&w0, p, 4);
        std::memcpy(&w1, p + 4, 4);
        std::memcpy(&w2, p + 8, 4);
        out[i] = 0xFF000000u | (w0 & 0xFFFFFFu);
        out[i + 1] = 0xFF000000u | (w0 >> 24) | ((w1 & 0xFFFFu) << 8);
        out[i + 2] = 0xFF000000u | (w1 >> 16) | ((w2 & 0xFFu) << 16);
        out[i + 3] = 0xFF000000u | (w2 >> 8);
      }
    } else {
      for (; i < count; ++i, p += 4) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        out[i] = 0xFF000000u | (w & 0xFFFFFFu);
      }
    }
    for (; i < count; ++i, p += step)
      out[i] = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    return;
  }
  if (d.bits == 8) {
    // One byte a pixel: a load a pixel, with no division.
    for (int i = 0; i < count; ++i) out[i] = d.index_colours[row[x + i]];
    return;
  }
  for (int i = 0; i < count; ++i) {
    int column = x + i;
    uint32_t argb = 0xFF000000u;
    if (d.bits <= 8) {
      int per_byte = 8 / d.bits;
      uint8_t byte = row[column / per_byte];
      int shift = 8 - d.bits * (column % per_byte + 1);
      argb = d.index_colours[(byte >> shift) & ((1 << d.bits) - 1)];
    } else {
      const uint8_t* p = row + static_cast<size_t>(column) * (d.bits / 8);
      uint32_t v = 0;
      if (d.bits == 16)
        v = static_cast<uint32_t>(p[0] | (p[1] << 8));
      else if (d.bits == 24)
        v = static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
      else
        std::memcpy(&v, p, 4);
      argb |=
          (Channel(v, d.masks[0]) << 16) | (Channel(v, d.masks[1]) << 8) | Channel(v, d.masks[2]);
    }
    out[i] = argb;
  }
}
