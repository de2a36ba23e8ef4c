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
  kR8G8B8,    // 24-bit, bytes B, G, R
  kX8R8G8B8,
  kA8R8G8B8,
};

struct PixelLayout {
  uint32_t bits;  // bits per pixel: 16, 24 or 32
  uint32_t r_mask, g_mask, b_mask, a_mask;
};

// The masks and depth of a format, as DirectDraw reports them.
const PixelLayout& LayoutOf(PixelFormat format);
inline int BytesPerPixel(PixelFormat format) { return static_cast<int>(LayoutOf(format).bits / 8); }

struct PixelBuffer {
  PixelFormat format = PixelFormat::kX8R8G8B8;
  int width = 0;
  int height = 0;
  int pitch = 0;                 // bytes from one row to the next; never just width * bytes
  std::vector<uint8_t> storage;  // pitch * height, plus spare bytes after the last row

  uint8_t* Row(int y) { return storage.data() + static_cast<size_t>(y) * pitch; }
  const uint8_t* Row(int y) const { return storage.data() + static_cast<size_t>(y) * pitch; }
};

// Sizes *buffer for width x height pixels of format, zero-filled. The pitch is rounded up past
// width * bytes so that callers who assume a packed row are caught, and at least 3 spare bytes
// follow the last pixel so a 32-bit read of the last 16- or 24-bit pixel stays inside.
void AllocatePixels(PixelBuffer* buffer, PixelFormat format, int width, int height);
