#include "ddraw/blit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

template <int B>
inline uint32_t Load(const uint8_t* p) {
  if constexpr (B == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else if constexpr (B == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else {
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
  }
}

template <int B>
inline void Store(uint8_t* p, uint32_t v) {
  if constexpr (B == 2) {
    uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
  } else if constexpr (B == 4) {
    std::memcpy(p, &v, 4);
  } else {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  }
}

// Row copy of w pixels, skipping keyed ones. The key test selects rather than branches: glyph
// edges make the branch unpredictable, and at 4 bytes the loop then vectorises.
template <int B>
inline void CopyRowKeyed(uint8_t* d, const uint8_t* s, int w, uint32_t low, uint32_t high) {
  const uint32_t span = high - low;
  for (int x = 0; x < w; ++x) {
    uint32_t v = Load<B>(s + x * B);
    uint32_t kept = Load<B>(d + x * B);
    Store<B>(d + x * B, v - low > span ? v : kept);  // unsigned: outside [low, high]
  }
}

// Columns of a stretch that fit on the stack (a glyph, a sprite row); wider ones go to the heap.
constexpr int kStackColumns = 1024;

// Asks for the source rows a blit will read, all at once, when they are few. A glyph's 56 x 56
// source is out of the cache by the time its blit comes (the frame's pictures went through
// since), and read row by row its misses come one after another; asked for ahead, they overlap.
// rows is how many rows the blit samples, evenly over the source rectangle.
template <int B>
void PrefetchSourceRows(const PixelBuffer& source, const RECT& sr, int rows) {
  constexpr size_t kMaxBytes = 16384;  // well inside the first-level cache
  constexpr size_t kLine = 64;
  const int sh = sr.bottom - sr.top;
  const size_t row_bytes = static_cast<size_t>(sr.right - sr.left) * B;
  if (row_bytes == 0 || row_bytes * static_cast<size_t>(std::min(sh, rows)) > kMaxBytes) return;
  for (int k = 0; k < rows; ++k) {
    const uint8_t* s = source.Row(sr.top + static_cast<int>(static_cast<int64_t>(k) * sh / rows)) +
                       static_cast<size_t>(sr.left) * B;
    for (size_t at = 0; at < row_bytes; at += kLine) PrefetchLine(s + at);
    PrefetchLine(s + row_bytes - 1);
  }
}

// Taps along an axis shrunk from s to d pixels: one every 3 source pixels at most, and no more
// than kMaxTaps (a shrink to a few pixels looks at a sample of the footprint).
constexpr int kMaxTaps = 8;
int TapsOf(int s, int d) {
  return s > 3 * d ? std::min((s + 3 * d - 1) / (3 * d), kMaxTaps) : 1;
}

// A keyed shrink by more than 3:1 (a 56-pixel glyph onto a 16-pixel cell): each destination pixel
// looks at nx x ny taps spread over its footprint, the first the nearest-pixel rule's own, and
// takes the first that is not keyed. One tap alone would fall between the 3-pixel strokes of a
// glyph and drop them (目 would read 日); taps 3 pixels apart at most see every stroke, and a
// gap between strokes, which spans whole footprints, stays clear.
template <int B>
void ShrinkKeyed(PixelBuffer* dest, const RECT& dr, const PixelBuffer& source, const RECT& sr,
                 uint32_t low, uint32_t high) {
  const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  const int nx = TapsOf(sw, dw), ny = TapsOf(sh, dh);
  PrefetchSourceRows<B>(source, sr, dh * ny);
  std::vector<int> columns(static_cast<size_t>(dw) * nx);  // byte offsets, nx per column
  for (int i = 0; i < dw * nx; ++i)
    columns[i] = (sr.left + static_cast<int>(static_cast<int64_t>(i) * sw / (dw * nx))) * B;
  const uint32_t span = high - low;
  for (int y = 0; y < dh; ++y) {
    uint8_t* d = dest->Row(dr.top + y) + static_cast<size_t>(dr.left) * B;
    const uint8_t* rows[kMaxTaps];
    for (int k = 0; k < ny; ++k)
      rows[k] = source.Row(sr.top + static_cast<int>(static_cast<int64_t>(y * ny + k) * sh / (dh * ny)));
    for (int x = 0; x < dw; ++x) {
      const int* at = &columns[static_cast<size_t>(x) * nx];
      bool found = false;
      uint32_t v = 0;
      for (int ky = 0; ky < ny && !found; ++ky)
        for (int kx = 0; kx < nx && !found; ++kx) {
          v = Load<B>(rows[ky] + at[kx]);
          found = v - low > span;  // unsigned: outside [low, high]
        }
      if (found) Store<B>(d + x * B, v);
    }
  }
}

template <int B>
void Copy(PixelBuffer* dest, const RECT& dr, const PixelBuffer& source, const RECT& sr,
          const KeyRange* key) {
  int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  uint32_t low = key ? key->low : 0, high = key ? key->high : 0;
  if (key && (sw > 3 * dw || sh > 3 * dh)) {
    ShrinkKeyed<B>(dest, dr, source, sr, low, high);
    return;
  }
  PrefetchSourceRows<B>(source, sr, dh);
  if (dw == sw && dh == sh) {
    for (int y = 0; y < dh; ++y) {
      uint8_t* d = dest->Row(dr.top + y) + static_cast<size_t>(dr.left) * B;
      const uint8_t* s = source.Row(sr.top + y) + static_cast<size_t>(sr.left) * B;
      if (key)
        CopyRowKeyed<B>(d, s, dw, low, high);
      else
        std::memcpy(d, s, static_cast<size_t>(dw) * B);
    }
    return;
  }
  // Source column of each destination column, once per blit.
  int stack_columns[kStackColumns];
  std::vector<int> heap_columns;
  int* columns = stack_columns;
  if (dw > kStackColumns) {
    heap_columns.resize(static_cast<size_t>(dw));
    columns = heap_columns.data();
  }
  for (int x = 0; x < dw; ++x)
    columns[x] = (sr.left + static_cast<int>(static_cast<int64_t>(x) * sw / dw)) * B;
  for (int y = 0; y < dh; ++y) {
    int sy = sr.top + static_cast<int>(static_cast<int64_t>(y) * sh / dh);
    uint8_t* d = dest->Row(dr.top + y) + static_cast<size_t>(dr.left) * B;
    const uint8_t* s = source.Row(sy);
    if (key) {
      const uint32_t span = high - low;
      for (int x = 0; x < dw; ++x) {
        uint32_t v = Load<B>(s + columns[x]);
        uint32_t kept = Load<B>(d + x * B);
        Store<B>(d + x * B, v - low > span ? v : kept);
      }
    } else {
      for (int x = 0; x < dw; ++x) Store<B>(d + x * B, Load<B>(s + columns[x]));
    }
  }
}

bool Overlaps(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

void FillPixels(PixelBuffer* dest, const RECT& rect, uint32_t pixel) {
  const int bytes = BytesPerPixel(dest->format);
  for (int y = rect.top; y < rect.bottom; ++y)
    FillPixelRow(dest->Row(y) + static_cast<size_t>(rect.left) * bytes, bytes,
                 rect.right - rect.left, pixel);
}

void CopyPixels(PixelBuffer* dest, const RECT& dest_rect, const PixelBuffer& source,
                const RECT& source_rect, const KeyRange* key) {
  if (&source == dest && Overlaps(dest_rect, source_rect)) {
    // Reading what this blit already wrote would smear the picture: copy the source aside.
    PixelBuffer aside;
    int w = source_rect.right - source_rect.left, h = source_rect.bottom - source_rect.top;
    AllocatePixels(&aside, source.format, w, h);
    RECT all = {0, 0, w, h};
    CopyPixels(&aside, all, source, source_rect, nullptr);
    CopyPixels(dest, dest_rect, aside, all, key);
    return;
  }
  int bytes = BytesPerPixel(dest->format);
  KeyRange masked;
  if (key) {
    uint32_t mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    masked = {key->low & mask, key->high & mask};
    if (masked.high < masked.low) masked.high = masked.low;
    key = &masked;
  }
  switch (bytes) {
    case 2:
      Copy<2>(dest, dest_rect, source, source_rect, key);
      break;
    case 3:
      Copy<3>(dest, dest_rect, source, source_rect, key);
      break;
    default:
      Copy<4>(dest, dest_rect, source, source_rect, key);
      break;
  }
}
