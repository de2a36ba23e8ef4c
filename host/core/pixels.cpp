#include "core/pixels.h"

namespace {

const PixelLayout kLayouts[] = {
    {16, 0xF800, 0x07E0, 0x001F, 0},                        // R5G6B5
    {16, 0x7C00, 0x03E0, 0x001F, 0},                        // X1R5G5B5
    {16, 0x7C00, 0x03E0, 0x001F, 0x8000},                   // A1R5G5B5
    {16, 0x0F00, 0x00F0, 0x000F, 0xF000},                   // A4R4G4B4
    {24, 0xFF0000, 0x00FF00, 0x0000FF, 0},                  // R8G8B8
    {32, 0xFF0000, 0x00FF00, 0x0000FF, 0},                  // X8R8G8B8
    {32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000u},        // A8R8G8B8
};

}  // namespace

const PixelLayout& LayoutOf(PixelFormat format) { return kLayouts[static_cast<int>(format)]; }

void AllocatePixels(PixelBuffer* buffer, PixelFormat format, int width, int height) {
  buffer->format = format;
  buffer->width = width > 0 ? width : 0;
  buffer->height = height > 0 ? height : 0;
  int row = buffer->width * BytesPerPixel(format);
  // 16 spare bytes a row, then a multiple of 16: real pitches are wider than the row.
  buffer->pitch = (row + 16 + 15) & ~15;
  buffer->storage.assign(static_cast<size_t>(buffer->pitch) * buffer->height + 16, 0);
}
