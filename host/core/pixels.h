// Pixel memory shared by every pixel-facing module of the host: window client surfaces,
// DirectDraw surfaces, textures and the rasteriser's targets all keep their pixels in a
// PixelBuffer, so that one module can draw into what another shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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
// zero_from as for TakeLargeBlock.
void* TakePixelMemory(size_t bytes, size_t* zero_from = nullptr);
void GivePixelMemory(void* block, size_t bytes);

// The bytes of a pixel buffer, in memory of TakePixelMemory. Not a std::vector with an allocator
// of its own: such a vector constructs, fills and destroys its bytes one at a time, and the
// checks of a sanitizer build keep that loop, which was most of what making a small surface
// cost there. These bytes are set with memset and copied with memcpy.
class PixelStorage {
 public:
  PixelStorage() = default;
  PixelStorage(const PixelStorage& other) { CopyFrom(other); }
  PixelStorage(PixelStorage&& other) noexcept { Swap(other); }
  PixelStorage& operator=(const PixelStorage& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  PixelStorage& operator=(PixelStorage&& other) noexcept {
    PixelStorage moved(static_cast<PixelStorage&&>(other));
    Swap(moved);
    return *this;
  }
  ~PixelStorage() { GivePixelMemory(data_, capacity_); }

  // count bytes of value; the memory is kept when it holds them. Zeros are not written over
  // fresh memory, which is zero already: its pages are first touched when they are drawn on.
  void assign(size_t count, uint8_t value) {
    const size_t zero_from = Reserve(count);
    size_ = count;
    const size_t fill = value == 0 && zero_from < count ? zero_from : count;
    if (fill > 0) std::memset(data_, value, fill);
  }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* begin() { return data_; }
  uint8_t* end() { return data_ + size_; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  const uint8_t& operator[](size_t i) const { return data_[i]; }

  friend bool operator==(const PixelStorage& a, const PixelStorage& b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
  }

 private:
  void Swap(PixelStorage& other) noexcept {
    uint8_t* data = data_;
    size_t size = size_, capacity = capacity_;
    data_ = other.data_, size_ = other.size_, capacity_ = other.capacity_;
    other.data_ = data, other.size_ = size, other.capacity_ = capacity;
  }
  // Room for count bytes; what was held is not kept when the memory changes. Returns where the
  // fresh zero part of the memory begins (count when none of it is fresh).
  size_t Reserve(size_t count) {
    if (count <= capacity_) return count;
    size_t zero_from = count;
    void* block = TakePixelMemory(count, &zero_from);
    GivePixelMemory(data_, capacity_);
    data_ = static_cast<uint8_t*>(block), size_ = 0, capacity_ = count;
    return zero_from;
  }
  void CopyFrom(const PixelStorage& other) {
    Reserve(other.size_);
    size_ = other.size_;
    if (size_ > 0) std::memcpy(data_, other.data_, size_);
  }

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;  // the bytes asked of TakePixelMemory
};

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
