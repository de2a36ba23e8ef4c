// GDI memory bitmaps: a compatible context and bitmap, filled from a DibImage, with the palette
// they select and, when they made it, delete.
#pragma once

#include <host/gdi.h>

#include <cstdint>

#include "engine/io/image_file.h"

// A GDI memory bitmap with its context.
struct GdiBitmap {
  HDC context;
  HBITMAP bitmap;
  HGDIOBJ previousBitmap;  // reselected on destroy
  HPALETTE palette;        // selected into the context
  HPALETTE ownedPalette;   // deleted on destroy when deletePalette is set
  int32_t deletePalette;
  int32_t width;
  int32_t height;
};

GdiBitmap* CreateGdiBitmap(HDC dc, int width, int height, HPALETTE palette);
GdiBitmap* GdiBitmapFromImage(HDC dc, const DibImage* image, HPALETTE palette);
GdiBitmap* LoadGdiBitmap(HDC dc, const char* path, HPALETTE palette);
HPALETTE SelectGdiBitmapPalette(GdiBitmap* bitmap, HPALETTE palette);
int DestroyGdiBitmap(GdiBitmap* bitmap);
int GetGdiBitmapCount();
