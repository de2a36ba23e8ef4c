// Text and fonts on surfaces: one current GDI font and the transparent and opaque drawers, whose
// passes repeat the string one pixel further right to thicken its strokes.
#pragma once

#include <host/ddraw.h>
#include <host/gdi.h>

extern HFONT SurfaceTextFont;        // null before the first font and after Shutdown2D
extern int32_t SurfaceTextCellWidth;  // the sizes the current font was made with (16, 16 at first)
extern int32_t SurfaceTextHeight;

// Each deletes the current font first, so at most one font handle is alive.
int SetSurfaceFont(int cell_width, int height, const char* face);  // gives cell_width
void SetSurfaceFontStyle(int cell_width, int height, int italic, int underline, const char* face);
void SetSurfaceFontWeight(int cell_width, int height, int italic, int underline, int weight,
                          const char* face);
// Deletes the current font (Shutdown2D).
void DeleteSurfaceFont();

HRESULT DrawSurfaceText(IDirectDrawSurface7* surface, int x, int y, int passes, const char* text,
                        COLORREF colour);
void DrawSurfaceTextOpaque(IDirectDrawSurface7* surface, int x, int y, int passes,
                           const char* text, COLORREF colour, COLORREF background);
