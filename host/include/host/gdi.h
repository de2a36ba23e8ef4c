// GDI: device contexts, fonts and text, brushes, palettes, bitmaps and DIBs.
//
// Device contexts draw on DirectDraw surfaces (IDirectDrawSurface7::GetDC), on window client
// surfaces and on memory bitmaps, always in the pixel format of what they draw on: a COLORREF
// becomes a pixel by keeping the top bits of each channel, and a pixel reads back as a COLORREF
// with the low bits 0, exactly as a lock of the surface sees it. Text is Shift-JIS (code page
// 932); fonts come from the system's Gothic faces.
#pragma once

#include <host/win32.h>

// ---- Colours ----------------------------------------------------------------------------------

typedef DWORD COLORREF;  // 0x00BBGGRR
typedef COLORREF* LPCOLORREF;

#define RGB(r, g, b)                                                                             \
  static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<DWORD>(static_cast<BYTE>(g)) << 8) | \
                        (static_cast<DWORD>(static_cast<BYTE>(b)) << 16))
#define GetRValue(c) static_cast<BYTE>((c)&0xFF)
#define GetGValue(c) static_cast<BYTE>(((c) >> 8) & 0xFF)
#define GetBValue(c) static_cast<BYTE>(((c) >> 16) & 0xFF)

#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(-1)))

// ---- Constants --------------------------------------------------------------------------------

// Raster operations.
#define SRCCOPY 0x00CC0020u

// Colour-table use of a DIB.
#define DIB_RGB_COLORS 0u
#define DIB_PAL_COLORS 1u

// DIB compression.
#define BI_RGB 0u
#define BI_RLE8 1u
#define BI_RLE4 2u
#define BI_BITFIELDS 3u

// Stock objects.
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

// Mapping modes.
#define MM_TEXT 1

// Font weights.
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900

// Character sets, precisions, qualities, pitches and families.
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SHIFTJIS_CHARSET 128
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30

// ---- Structures -------------------------------------------------------------------------------

#pragma pack(push, 2)
// The 14-byte head of a .bmp file.
struct BITMAPFILEHEADER {
  WORD bfType;  // "BM", 0x4D42
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)

struct BITMAPINFOHEADER {
  DWORD biSize;  // 40
  LONG biWidth;
  LONG biHeight;  // positive: rows bottom-up; negative: top-down
  WORD biPlanes;  // 1
  WORD biBitCount;
  DWORD biCompression;  // BI_RGB or BI_BITFIELDS
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
typedef BITMAPINFOHEADER* LPBITMAPINFOHEADER;

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// The header and its colour table (or, for BI_BITFIELDS, the three masks red, green, blue).
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
typedef BITMAPINFO* LPBITMAPINFO;

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

struct LOGPALETTE {
  WORD palVersion;  // 0x300
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};
typedef LOGPALETTE* LPLOGPALETTE;

static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(RGBQUAD) == 4);
static_assert(sizeof(PALETTEENTRY) == 4);
static_assert(sizeof(LOGPALETTE) == 8);

// ---- Objects ----------------------------------------------------------------------------------

// height > 0: the cell height (ascent plus descent); height < 0: the em height; 0: a default
// size. width 0: the face's own proportions; width w: glyphs scaled so that a half-width
// character advances w. face: code page 932 text, or null for the default Gothic face.
HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight,
                         DWORD italic, DWORD underline, DWORD strike_out, DWORD charset,
                         DWORD out_precision, DWORD clip_precision, DWORD quality,
                         DWORD pitch_and_family, LPCSTR face);
HBRUSH WINAPI CreateSolidBrush(COLORREF colour);
HGDIOBJ WINAPI GetStockObject(int object);
// Selects a font, brush or bitmap (memory DCs only) and returns the one it replaces; null on
// failure.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
// Fonts, brushes, bitmaps and palettes; FALSE for a stock object, an unknown handle or an
// object still selected into a DC.
BOOL WINAPI DeleteObject(HGDIOBJ object);

HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette);
HPALETTE WINAPI SelectPalette(HDC dc, HPALETTE palette, BOOL force_background);
// The number of entries mapped (the DCs are never palettised, so nothing changes).
UINT WINAPI RealizePalette(HDC dc);

// ---- Device contexts --------------------------------------------------------------------------

// A memory DC in the format of dc (null: the display), with a 1 x 1 bitmap selected.
HDC WINAPI CreateCompatibleDC(HDC dc);
BOOL WINAPI DeleteDC(HDC dc);
// A bitmap of width x height pixels in the format of what dc draws on.
HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height);
int WINAPI SetMapMode(HDC dc, int mode);

// ---- Drawing ----------------------------------------------------------------------------------

COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour);
int WINAPI SetBkMode(HDC dc, int mode);
COLORREF WINAPI SetBkColor(HDC dc, COLORREF colour);
// Draws length bytes of Shift-JIS text with the cell's top-left at (x, y).
BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
// CLR_INVALID outside the surface.
COLORREF WINAPI GetPixel(HDC dc, int x, int y);
// Returns the colour the pixel now holds, in the surface's precision; CLR_INVALID outside.
COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF colour);
// Fills rect, clipped to the surface, right and bottom exclusive.
int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x,
                   int source_y, DWORD rop);
// Copies a DIB (BI_RGB at 1, 4, 8, 16, 24, 32 bits or BI_BITFIELDS at 16 and 32, one plane)
// onto the DC, stretched when the sizes differ, clipped to the surface. Returns the number of
// scan lines copied, 0 when the header is refused (nothing is touched).
int WINAPI StretchDIBits(HDC dc, int dest_x, int dest_y, int dest_width, int dest_height,
                         int source_x, int source_y, int source_width, int source_height,
                         const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// Fills lines start .. start + lines - 1 (counted from the DIB's bottom row) of bitmap from a
// DIB of the bitmap's width. Returns the number of lines copied, 0 on a refused header.
int WINAPI SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
                     const BITMAPINFO* info, UINT usage);
