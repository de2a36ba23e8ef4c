#include "core/pixels.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>
#include <new>

#include "core/cpu_features.h"
#include "core/large_blocks.h"

// Wide vectors never cross a call here: the row kernels' helpers are inlined into them.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

const PixelLayout kLayouts[kPixelFormatCount] = {
    {16, 0xF800, 0x07E0, 0x001F, 0, 0},                  // R5G6B5
    {16, 0x7C00, 0x03E0, 0x001F, 0, 0},                  // X1R5G5B5
    {16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0},             // A1R5G5B5
    {16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0},             // A4R4G4B4
    {24, 0xFF0000, 0x00FF00, 0x0000FF, 0, 0},            // R8G8B8
    {32, 0xFF0000, 0x00FF00, 0x0000FF, 0, 0},            // X8R8G8B8
    {32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000u, 0},  // A8R8G8B8
    {16, 0, 0, 0, 0, 0xFFFF},                            // D16
    {32, 0, 0, 0, 0, 0xFFFFFF},                          // D24X8
    {32, 0, 0, 0, 0, 0xFFFFFFFFu},                       // D32
};

// One channel of a layout: where it sits and how wide it is.
struct Channel {
  int shift;
  int width;
};

Channel ChannelOf(uint32_t mask) {
  if (mask == 0) return {0, 0};
  return {std::countr_zero(mask), std::popcount(mask)};
}

// An 8-bit value narrowed to a channel: its top bits.
uint32_t Narrow(uint32_t value8, Channel c) {
  if (c.width == 0) return 0;
  return (value8 >> (8 - c.width)) << c.shift;
}

// A channel's value shifted back to 8 bits, low bits 0.
uint32_t Widen(uint32_t pixel, Channel c) {
  if (c.width == 0) return 0;
  uint32_t v = (pixel >> c.shift) & ((1u << c.width) - 1);
  return v << (8 - c.width);
}

// A channel's value widened to 8 bits by repeating its top bits (31 of 5 bits gives 255).
uint32_t Expand(uint32_t pixel, Channel c) {
  if (c.width == 0) return 0;
  uint32_t v = (pixel >> c.shift) & ((1u << c.width) - 1);
  uint32_t out = v << (8 - c.width);
  for (int have = c.width; have < 8; have += c.width) out |= out >> c.width;
  return out & 0xFF;
}

struct Channels {
  Channel r, g, b, a;
};

Channels ChannelsOf(PixelFormat format) {
  const PixelLayout& l = LayoutOf(format);
  return {ChannelOf(l.r_mask), ChannelOf(l.g_mask), ChannelOf(l.b_mask), ChannelOf(l.a_mask)};
}

// Expanding a 5- or 6-bit channel, by table: the display conversion runs over whole frames.
// Every 16-bit pixel's display colour: 2 x 256 KiB, made once.
struct ExpandTables {
  uint32_t rgb565[65536];
  uint32_t rgb555[65536];
  ExpandTables() {
    auto five = [](uint32_t v) { return (v << 3) | (v >> 2); };
    auto six = [](uint32_t v) { return (v << 2) | (v >> 4); };
    for (uint32_t v = 0; v < 65536; ++v) {
      rgb565[v] = 0xFF000000u | (five(v >> 11) << 16) | (six((v >> 5) & 63) << 8) | five(v & 31);
      rgb555[v] =
          0xFF000000u | (five((v >> 10) & 31) << 16) | (five((v >> 5) & 31) << 8) | five(v & 31);
    }
  }
};
const ExpandTables& Expansions() {
  static const ExpandTables* tables = new ExpandTables;
  return *tables;
}

// 32 16-bit pixels a step, for the processors with AVX-512: the same bytes as
// ExpandRow16's lanes, each widened channel made from two shifts of the pixel whose bits are
// picked by a mask (the compiler merges those into bit selects), and the two halves of each
// pixel interleaved by one permute per 16 output words. Gives the number of pixels done.
typedef uint16_t U16x32 __attribute__((vector_size(64)));

template <bool kRgb565>
__attribute__((always_inline)) inline int ExpandRows32(const uint8_t* source, uint32_t* dest,
                                                        int count, uint32_t alpha) {
  const uint16_t top = static_cast<uint16_t>(alpha << 8);
  int i = 0;
  for (; i + 32 <= count; i += 32) {
    U16x32 v;
    std::memcpy(&v, source + 2 * i, sizeof v);
    U16x32 ar, gb;  // per pixel: the A and R bytes, the G and B bytes
    if constexpr (kRgb565) {
      ar = ((v >> 8) & 0xF8) | (v >> 13) | top;
      gb = ((v << 5) & 0xFC00) | ((v >> 1) & 0x0300) | ((v << 3) & 0xF8) | ((v >> 2) & 7);
    } else {
      ar = ((v >> 7) & 0xF8) | ((v >> 12) & 7) | top;
      gb = ((v << 6) & 0xF800) | ((v << 1) & 0x0700) | ((v << 3) & 0xF8) | ((v >> 2) & 7);
    }
    const U16x32 lo = __builtin_shufflevector(gb, ar, 0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5, 37, 6,
                                              38, 7, 39, 8, 40, 9, 41, 10, 42, 11, 43, 12, 44, 13,
                                              45, 14, 46, 15, 47);
    const U16x32 hi = __builtin_shufflevector(gb, ar, 16, 48, 17, 49, 18, 50, 19, 51, 20, 52, 21,
                                              53, 22, 54, 23, 55, 24, 56, 25, 57, 26, 58, 27, 59,
                                              28, 60, 29, 61, 30, 62, 31, 63);
    std::memcpy(dest + i, &lo, sizeof lo);
    std::memcpy(dest + i + 16, &hi, sizeof hi);
  }
  return i;
}

__attribute__((target("avx512bw"))) int ExpandRowsAvx512(bool rgb565, const uint8_t* source,
                                                         uint32_t* dest, int count,
                                                         uint32_t alpha) {
  return rgb565 ? ExpandRows32<true>(source, dest, count, alpha)
                : ExpandRows32<false>(source, dest, count, alpha);
}
// Only where the kernel set in use reaches AVX-512, so that a forced narrower set runs narrower.
const bool kHasAvx512 = CpuHasAvx512bw() && CpuUsesKernels(KernelSet::kAvx512);

// 16-bit pixels into 32-bit words, each channel widened by repeating its top bits (as the
// tables), with `alpha` in the top byte: 32 pixels at a time where the processor has AVX-512,
// then eight at a time in 16-bit lanes, the tail by table. A whole frame of them is what the
// present converts.
void ExpandRow16(bool rgb565, const uint8_t* source, uint32_t* dest, int count, uint32_t alpha) {
  int i = kHasAvx512 ? ExpandRowsAvx512(rgb565, source, dest, count, alpha) : 0;
  const __m128i low5 = _mm_set1_epi16(31);
  const __m128i green_mask = _mm_set1_epi16(rgb565 ? 63 : 31);
  const __m128i top = _mm_set1_epi16(static_cast<short>(alpha << 8));
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
    __m128i r, g;
    if (rgb565) {
      r = _mm_srli_epi16(v, 11);
      g = _mm_and_si128(_mm_srli_epi16(v, 5), green_mask);
      g = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
    } else {
      r = _mm_and_si128(_mm_srli_epi16(v, 10), low5);
      g = _mm_and_si128(_mm_srli_epi16(v, 5), green_mask);
      g = _mm_or_si128(_mm_slli_epi16(g, 3), _mm_srli_epi16(g, 2));
    }
    const __m128i b = _mm_and_si128(v, low5);
    r = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
    const __m128i b8 = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
    const __m128i gb = _mm_or_si128(_mm_slli_epi16(g, 8), b8);  // per pixel: G, B bytes
    const __m128i ar = _mm_or_si128(top, r);                      // per pixel: A, R bytes
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), _mm_unpacklo_epi16(gb, ar));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i + 4), _mm_unpackhi_epi16(gb, ar));
  }
  const ExpandTables& t = Expansions();
  const uint32_t* table = rgb565 ? t.rgb565 : t.rgb555;
  const uint32_t keep = (alpha << 24) | 0xFFFFFFu;
  for (; i < count; ++i) {
    uint16_t v;
    std::memcpy(&v, source + 2 * i, 2);
    dest[i] = table[v] & keep;
  }
}

bool Is16BitRgb(PixelFormat format) {
  return format == PixelFormat::kR5G6B5 || format == PixelFormat::kX1R5G5B5;
}

}  // namespace

void* TakePixelMemory(size_t bytes, size_t* zero_from) {
  void* block = TakeLargeBlock(bytes, zero_from);
  if (!block) throw std::bad_alloc();
  return block;
}

void GivePixelMemory(void* block, size_t bytes) {
  GiveLargeBlock(block, bytes);
}

const PixelLayout& LayoutOf(PixelFormat format) {
  return kLayouts[static_cast<int>(format)];
}

void AllocatePixels(PixelBuffer* buffer, PixelFormat format, int width, int height) {
  buffer->format = format;
  buffer->width = width > 0 ? width : 0;
  buffer->height = height > 0 ? height : 0;
  int row = buffer->width * BytesPerPixel(format);
  // 16 spare bytes a row, then a multiple of 16: real pitches are wider than the row.
  buffer->pitch = (row + 16 + 15) & ~15;
  buffer->storage.assign(static_cast<size_t>(buffer->pitch) * buffer->height + 16, 0);
}

uint32_t ColorrefToPixel(PixelFormat format, uint32_t colorref) {
  Channels c = ChannelsOf(format);
  uint32_t pixel = Narrow(colorref & 0xFF, c.r) | Narrow((colorref >> 8) & 0xFF, c.g) |
                   Narrow((colorref >> 16) & 0xFF, c.b);
  if (c.a.width) pixel |= ((1u << c.a.width) - 1) << c.a.shift;
  return pixel;
}

uint32_t PixelToColorref(PixelFormat format, uint32_t pixel) {
  Channels c = ChannelsOf(format);
  return Widen(pixel, c.r) | (Widen(pixel, c.g) << 8) | (Widen(pixel, c.b) << 16);
}

uint32_t PixelToArgb(PixelFormat format, uint32_t pixel) {
  Channels c = ChannelsOf(format);
  uint32_t a = c.a.width ? Expand(pixel, c.a) : 0xFF;
  return (a << 24) | (Expand(pixel, c.r) << 16) | (Expand(pixel, c.g) << 8) | Expand(pixel, c.b);
}

uint32_t ArgbToPixel(PixelFormat format, uint32_t argb) {
  Channels c = ChannelsOf(format);
  return Narrow((argb >> 16) & 0xFF, c.r) | Narrow((argb >> 8) & 0xFF, c.g) |
         Narrow(argb & 0xFF, c.b) | Narrow(argb >> 24, c.a);
}

void FillPixelRow(uint8_t* p, int bytes, int count, uint32_t value) {
  if (count <= 0) return;
  const size_t total = static_cast<size_t>(count) * static_cast<size_t>(bytes);
  bool one_byte = true;  // black, white, a depth of 0: every byte the same
  for (int k = 1; k < bytes; ++k) one_byte &= ((value >> (8 * k)) & 255) == (value & 255);
  if (one_byte) {
    std::memset(p, static_cast<int>(value & 255), total);
    return;
  }
  // 48 bytes hold a whole number of pixels of every size; the rest is a whole number too.
  uint8_t pattern[48];
  for (int k = 0; k < 48; ++k) pattern[k] = static_cast<uint8_t>(value >> (8 * (k % bytes)));
  size_t i = 0;
  for (; i + sizeof pattern <= total; i += sizeof pattern) std::memcpy(p + i, pattern, sizeof pattern);
  std::memcpy(p + i, pattern, total - i);
}

void ConvertRowToArgb(PixelFormat format, const uint8_t* source, uint32_t* dest, int count) {
  switch (format) {
    case PixelFormat::kX8R8G8B8:
      for (int i = 0; i < count; ++i) dest[i] = LoadPixel(source + 4 * i, 4) | 0xFF000000u;
      return;
    case PixelFormat::kA8R8G8B8:
      for (int i = 0; i < count; ++i) dest[i] = LoadPixel(source + 4 * i, 4);
      return;
    case PixelFormat::kR8G8B8:
      for (int i = 0; i < count; ++i) {
        const uint8_t* p = source + 3 * i;
        dest[i] = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
      }
      return;
    case PixelFormat::kR5G6B5:
    case PixelFormat::kX1R5G5B5:
      ExpandRow16(format == PixelFormat::kR5G6B5, source, dest, count, 0xFF);
      return;
    default: {
      int bytes = BytesPerPixel(format);
      for (int i = 0; i < count; ++i)
        dest[i] = PixelToArgb(format, LoadPixel(source + bytes * i, bytes));
      return;
    }
  }
}

void ConvertRowFromArgb(PixelFormat format, const uint32_t* source, uint8_t* dest, int count) {
  int bytes = BytesPerPixel(format);
  if (format == PixelFormat::kX8R8G8B8) {
    for (int i = 0; i < count; ++i) {
      uint32_t v = source[i] & 0xFFFFFFu;
      std::memcpy(dest + 4 * i, &v, 4);
    }
    return;
  }
  if (format == PixelFormat::kA8R8G8B8) {
    std::memcpy(dest, source, static_cast<size_t>(count) * 4);
    return;
  }
  for (int i = 0; i < count; ++i)
    StorePixel(dest + bytes * i, bytes, ArgbToPixel(format, source[i]));
}

void ConvertPixels(const PixelBuffer& source, PixelBuffer* dest) {
  if (source.width <= 0 || source.height <= 0 || dest->width <= 0 || dest->height <= 0) return;
  int sb = BytesPerPixel(source.format);
  bool same_size = source.width == dest->width && source.height == dest->height;
  if (same_size && source.format == dest->format) {
    size_t row = static_cast<size_t>(source.width) * sb;
    for (int y = 0; y < dest->height; ++y) std::memcpy(dest->Row(y), source.Row(y), row);
    return;
  }
  // The present of a 16-bit back buffer: each row straight into the 32-bit one (X8R8G8B8
  // keeps its top byte 0, as ConvertRowFromArgb leaves it).
  const bool dest32 =
      dest->format == PixelFormat::kX8R8G8B8 || dest->format == PixelFormat::kA8R8G8B8;
  if (same_size && dest32 && Is16BitRgb(source.format)) {
    const uint32_t alpha = dest->format == PixelFormat::kA8R8G8B8 ? 0xFF : 0;
    for (int y = 0; y < dest->height; ++y) {
      ExpandRow16(source.format == PixelFormat::kR5G6B5, source.Row(y),
                  reinterpret_cast<uint32_t*>(dest->Row(y)), source.width, alpha);
    }
    return;
  }
  std::vector<uint32_t> line(static_cast<size_t>(source.width));
  std::vector<uint32_t> scaled(static_cast<size_t>(dest->width));
  const std::vector<uint32_t>& out = same_size ? line : scaled;
  int last_sy = -1;
  for (int y = 0; y < dest->height; ++y) {
    int sy = static_cast<int>(static_cast<int64_t>(y) * source.height / dest->height);
    if (sy != last_sy) {
      ConvertRowToArgb(source.format, source.Row(sy), line.data(), source.width);
      if (!same_size) {
        for (int x = 0; x < dest->width; ++x)
          scaled[x] =
              line[static_cast<size_t>(static_cast<int64_t>(x) * source.width / dest->width)];
      }
      last_sy = sy;
    }
    ConvertRowFromArgb(dest->format, out.data(), dest->Row(y), dest->width);
  }
}
