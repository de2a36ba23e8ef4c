// Pixel memory shared by every pixel-facing module of the host: window client surfaces,
// DirectDraw surfaces, textures and the rasteriser's targets all keep their pixels in a
// PixelBuffer, so that one module can draw into what another shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class PixelFormat : uint8_t {
  kR5G6B5,
  kX1R5G5B5,
  kA1R5G5B5,
  kA4R4G4B4,
  kR8G8B8,  // 24-bit, bytes B, G, R
  kX8R8G8B8,
  kA8R8G8B8,
  kD16,    // depth buffers: 16-bit z
  kD24X8,  // 24-bit z in the low bits of a 32-bit word
  kD32,    // 32-bit z
};
inline constexpr int kPixelFormatCount = 10;

struct PixelLayout {
  uint32_t bits;  // bits per pixel: 16, 24 or 32
  uint32_t r_mask, g_mask, b_mask, a_mask;
  uint32_t z_mask;  // depth formats only
};

// The masks and depth of a format, as DirectDraw reports them.
const PixelLayout& LayoutOf(PixelFormat format);
inline int BytesPerPixel(PixelFormat format) {
  return static_cast<int>(LayoutOf(format).bits / 8);
}

inline bool IsDepthFormat(PixelFormat format) {
  return LayoutOf(format).z_mask != 0;
}

// Pixel storage comes in large blocks (core/large_blocks.h) from 1 MB on: kept for reuse, in
// huge pages where the kernel has them.
void* TakePixelMemory(size_t bytes);
void GivePixelMemory(void* block, size_t bytes);

template <typename T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(TakePixelMemory(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { GivePixelMemory(p, n * sizeof(T)); }
  friend bool operator==(const PixelAllocator&, const PixelAllocator&) { return true; }
};
using PixelStorage = std::vector<uint8_t, PixelAllocator<uint8_t>>;

struct PixelBuffer {
  PixelFormat format = PixelFormat::kX8R8G8B8;
  int width = 0;
  int height = 0;
  int pitch = 0;                 // bytes from one row to the next; never just width * bytes
  PixelStorage storage;  // pitch * height, plus spare bytes after the last row

  uint8_t* Row(int y) { return storage.data() + static_cast<size_t>(y) * pitch; }
  const uint8_t* Row(int y) const { return storage.data() + static_cast<size_t>(y) * pitch; }
  uint8_t* At(int x, int y) { return Row(y) + static_cast<size_t>(x) * BytesPerPixel(format); }
  const uint8_t* At(int x, int y) const {
    return Row(y) + static_cast<size_t>(x) * BytesPerPixel(format);
  }
};

// Sizes *buffer for width x height pixels of format, zero-filled. The pitch is rounded up past
// width * bytes so that callers who assume a packed row are caught, and at least 3 spare bytes
// follow the last pixel so a 32-bit read of the last 16- or 24-bit pixel stays inside.
void AllocatePixels(PixelBuffer* buffer, PixelFormat format, int width, int height);

// One pixel's value (2, 3 or 4 bytes, little-endian) at p, and its store.
inline uint32_t LoadPixel(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 2:
      return static_cast<uint32_t>(p[0] | (p[1] << 8));
    case 3:
      return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    default:
      return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
             (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
}
inline void StorePixel(uint8_t* p, int bytes, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  if (bytes >= 3) p[2] = static_cast<uint8_t>(value >> 16);
  if (bytes == 4) p[3] = static_cast<uint8_t>(value >> 24);
}

// Asks for the cache line at p ahead of its use. An instruction of its own: the compiler counts
// a prefetch as having no effect and drops a loop that does nothing else.
inline void PrefetchLine(const uint8_t* p) {
  asm volatile("prefetcht0 %0" : : "m"(*p));
}

// count pixels of bytes (2, 3 or 4) from p on set to value: a whole row in wide stores (a loop
// of one pixel a store runs several times slower over a screen's clear).
void FillPixelRow(uint8_t* p, int bytes, int count, uint32_t value);

// A COLORREF (0x00BBGGRR) as a pixel of format: each channel keeps its top bits; the alpha of
// formats that have one is opaque. The conversion every GDI write uses.
uint32_t ColorrefToPixel(PixelFormat format, uint32_t colorref);
// A pixel as a COLORREF: each channel shifted back up, its low bits 0 (what GDI reads back).
uint32_t PixelToColorref(PixelFormat format, uint32_t pixel);
// A pixel of format as 0xAARRGGBB with each channel widened by repeating its top bits (so 31 in
// 5 bits becomes 255), alpha 255 for formats without one: what the display shows.
uint32_t PixelToArgb(PixelFormat format, uint32_t pixel);
// 0xAARRGGBB as a pixel of format, each channel keeping its top bits.
uint32_t ArgbToPixel(PixelFormat format, uint32_t argb);

// Converts count pixels of format at source into 0xAARRGGBB words (the display conversion).
void ConvertRowToArgb(PixelFormat format, const uint8_t* source, uint32_t* dest, int count);
// Converts count 0xAARRGGBB words into pixels of format at dest.
void ConvertRowFromArgb(PixelFormat format, const uint32_t* source, uint8_t* dest, int count);

// Copies source into dest, converting the format and scaling to dest's size with
// nearest-neighbour sampling: dest pixel (x, y) takes source pixel
// (x * source width / dest width, y * source height / dest height) in integer arithmetic.
void ConvertPixels(const PixelBuffer& source, PixelBuffer* dest);
