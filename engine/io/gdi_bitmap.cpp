/*
 * Builds GDI memory bitmaps for drawing: a context compatible with a given one, a bitmap selected
 * into it, and an optional palette. GdiBitmapFromImage fills one from a DibImage, LoadGdiBitmap
 * from a file, and DestroyGdiBitmap undoes every step and frees the record.
 */
#include "engine/io/gdi_bitmap.h"

#include "engine/io/io_memory.h"

namespace {

// Records made by CreateGdiBitmap and not yet passed to DestroyGdiBitmap.
int g_gdiBitmapCount = 0;

}  // namespace

GdiBitmap* CreateGdiBitmap(HDC dc, int width, int height, HPALETTE palette) {
  GdiBitmap* record = static_cast<GdiBitmap*>(IoAlloc(sizeof(GdiBitmap)));
  if (record == nullptr) return nullptr;
  record->context = CreateCompatibleDC(dc);
  if (record->context == nullptr) {
    IoFree(record);
    return nullptr;
  }
  record->bitmap = CreateCompatibleBitmap(dc, width, height);
  if (record->bitmap == nullptr) {
    // Each failure undoes the earlier steps in reverse order before returning null.
    DeleteDC(record->context);
    IoFree(record);
    return nullptr;
  }
  // The context's first bitmap is kept so DestroyGdiBitmap can reselect it before deleting this
  // one.
  record->previousBitmap = SelectObject(record->context, record->bitmap);
  if (palette != nullptr) {
    SelectPalette(record->context, palette, FALSE);
    RealizePalette(record->context);
  }
  record->palette = palette;
  record->width = width;
  record->height = height;
  g_gdiBitmapCount++;
  return record;
}

GdiBitmap* GdiBitmapFromImage(HDC dc, const DibImage* image, HPALETTE palette) {
  if (image == nullptr || image->infoHeader == nullptr) return nullptr;
  HPALETTE created = nullptr;
  // A caller's palette wins; only one made here from the image's table is deleted on destroy.
  if (palette == nullptr && image->palette != nullptr) {
    created = CreatePalette(image->palette);
    palette = created;
  }
  GdiBitmap* record =
      CreateGdiBitmap(dc, image->infoHeader->biWidth, image->infoHeader->biHeight, palette);
  if (record == nullptr) {
    // The record never saw this palette, so it is deleted here.
    if (created != nullptr) DeleteObject(created);
    return nullptr;
  }
  SetDIBits(record->context, record->bitmap, 0, static_cast<UINT>(image->infoHeader->biHeight),
            image->bits, reinterpret_cast<const BITMAPINFO*>(image->infoHeader), DIB_RGB_COLORS);
  record->ownedPalette = palette;
  record->deletePalette = created != nullptr;
  return record;
}

GdiBitmap* LoadGdiBitmap(HDC dc, const char* path, HPALETTE palette) {
  DibImage* image = LoadDibImage(path);
  if (image == nullptr) return nullptr;
  GdiBitmap* record = GdiBitmapFromImage(dc, image, palette);
  // SetDIBits has copied the pixels into the GDI bitmap, so the loaded image is no longer needed.
  FreeDibImage(image);
  return record;
}

HPALETTE SelectGdiBitmapPalette(GdiBitmap* bitmap, HPALETTE palette) {
  if (bitmap == nullptr) return nullptr;
  // The previous palette is returned, not deleted, and ownedPalette keeps what destroy will
  // delete.
  HPALETTE previous = bitmap->palette;
  bitmap->palette = palette;
  SelectPalette(bitmap->context, palette, FALSE);
  return previous;
}

int DestroyGdiBitmap(GdiBitmap* bitmap) {
  if (bitmap == nullptr) return 0;
  // Reselecting first frees the bitmap from the context so DeleteObject can remove it.
  SelectObject(bitmap->context, bitmap->previousBitmap);
  DeleteObject(bitmap->bitmap);
  DeleteDC(bitmap->context);
  if (bitmap->deletePalette && bitmap->ownedPalette != nullptr) DeleteObject(bitmap->ownedPalette);
  g_gdiBitmapCount--;
  IoFree(bitmap);
  return 1;
}

int GetGdiBitmapCount() {
  return g_gdiBitmapCount;
}
