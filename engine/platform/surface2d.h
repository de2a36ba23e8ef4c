// The 2D layer over DirectDraw 7 surfaces and GDI: the display's pixel format, one-degree sine
// and cosine tables, system-memory and overlay surfaces (blank or from a picture file), device
// contexts and locks with a bounded retry, colour keys, RGB-to-pixel conversion, fills,
// gradients, blits, and the Japanese text of DirectDraw's result codes.
#pragma once

#include <host/ddraw.h>
#include <host/gdi.h>

// The display's pixel format, set by InitSurface2D from the primary surface.
struct ScreenPixelFormatInfo {
  DWORD redMask;
  DWORD greenMask;
  DWORD blueMask;
  DWORD colorMask;     // the three masks ORed
  int32_t bitsPerPixel;
  int32_t bytesPerPixel;
  int32_t redBits;     // set bits of each mask (8 before InitSurface2D)
  int32_t greenBits;
  int32_t blueBits;
  DWORD redLowBit;     // the value of each mask's lowest set bit; 0 for an empty mask
  DWORD greenLowBit;
  DWORD blueLowBit;
};

extern ScreenPixelFormatInfo ScreenPixelFormat;
extern float SinTable[360];  // entry i: sine of i degrees
extern float CosTable[360];
extern const char* LastSurfaceError;  // the text of the last failing call; null until one fails

// Published by the device start-up (each holding its own reference, null outside InitEngine ..
// ShutdownEngine) or by a caller that runs the layer alone; the layer owns neither.
extern IDirectDraw7* DirectDrawObject;
extern IDirectDrawSurface7* PrimarySurface;

int InitSurface2D();  // 0
int Shutdown2D();     // 0

// The device context, retried a bounded number of times; the failing result after the last try.
HRESULT GetSurfaceDc(IDirectDrawSurface7* surface, HDC* dc);
// The whole surface's memory (DDLOCK_WAIT | DDLOCK_NOSYSLOCK), retried a bounded number of
// times; null when it never locks. The caller unlocks with Unlock(nullptr).
void* LockSurface(IDirectDrawSurface7* surface);

IDirectDrawSurface7* LoadSurface(const char* path);
IDirectDrawSurface7* CreateSystemSurface(int width, int height);
IDirectDrawSurface7* CreateOverlaySurface(int width, int height, int order);
int OverlayStretchSupported();
// Null for DD_OK; "DirectDraw: 不明なエラー" for a code without a text of its own.
const char* DdrawErrorText(HRESULT code);

void FillGradientVertical(IDirectDrawSurface7* surface, const RECT* rect, COLORREF top,
                          COLORREF bottom);
void FillGradientHorizontal(IDirectDrawSurface7* surface, const RECT* rect, COLORREF left,
                            COLORREF right);
// The display-format pixel value of an RGB colour (0 when the surface cannot be drawn on).
DWORD ColorToPixel(IDirectDrawSurface7* surface, COLORREF colour);
HRESULT SetSurfacePixel(IDirectDrawSurface7* surface, int x, int y, COLORREF colour);
HRESULT SetColorKeyRgb(IDirectDrawSurface7* surface, COLORREF colour);
HRESULT SetColorKey(IDirectDrawSurface7* surface, DWORD pixel);
// The pixel at (x, y) becomes the source colour key and is returned (0, no key, when the surface
// never locks).
DWORD SetColorKeyFromPixel(IDirectDrawSurface7* surface, int x, int y);
DWORD GetSurfaceColorKey(IDirectDrawSurface7* surface);
void GetSurfaceSize(IDirectDrawSurface7* surface, DWORD* width, DWORD* height);
BOOL FillSurfaceRectGdi(IDirectDrawSurface7* surface, int left, int top, int right, int bottom,
                        COLORREF colour);
HRESULT FillSurfaceRect(IDirectDrawSurface7* surface, int left, int top, int right, int bottom,
                        DWORD pixel);
void BlitSurface(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source,
                 int sx, int sy, int width, int height, DWORD flags);
HRESULT StretchBlitSurface(IDirectDrawSurface7* destination, int left, int top, int right,
                           int bottom, IDirectDrawSurface7* source, int source_left,
                           int source_top, int source_right, int source_bottom, DWORD flags);
