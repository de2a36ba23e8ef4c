/*
 * Keeps one Shift-JIS GDI font for drawing text onto DirectDraw surfaces. Each SetSurfaceFont
 * variant deletes the current font, creates a new one and records the cell width and height.
 * InitSurface2D installs a 16 by 16 default, and Shutdown2D deletes it. The draw functions take
 * the surface DC, select the font if there is one, draw, put the old font back and release the DC.
 */
#include "engine/platform/surface_text.h"

#include "engine/platform/surface2d.h"

HFONT SurfaceTextFont = nullptr;
// The last requested cell size; 16 matches the default that InitSurface2D asks for.
int32_t SurfaceTextCellWidth = 16;
int32_t SurfaceTextHeight = 16;

void DeleteSurfaceFont() {
  // Nulling the handle makes a second call harmless.
  if (SurfaceTextFont) DeleteObject(SurfaceTextFont);
  SurfaceTextFont = nullptr;
}

void SetSurfaceFontWeight(int cell_width, int height, int italic, int underline, int weight,
                          const char* face) {
  DeleteSurfaceFont();
  // Half the cell wide: a full-width character fills the cell, a half-width one half of it.
  SurfaceTextFont = CreateFontA(height, cell_width / 2, 0, 0, weight, italic ? TRUE : FALSE,
                                underline ? TRUE : FALSE, FALSE, SHIFTJIS_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY,
                                FF_MODERN | DEFAULT_PITCH, face);
  // Recorded even when CreateFontA fails and leaves the font null.
  SurfaceTextCellWidth = cell_width;
  SurfaceTextHeight = height;
}

int SetSurfaceFont(int cell_width, int height, const char* face) {
  SetSurfaceFontWeight(cell_width, height, 0, 0, FW_NORMAL, face);
  return cell_width;
}

void SetSurfaceFontStyle(int cell_width, int height, int italic, int underline,
                         const char* face) {
  SetSurfaceFontWeight(cell_width, height, italic, underline, FW_NORMAL, face);
}

HRESULT DrawSurfaceText(IDirectDrawSurface7* surface, int x, int y, int passes, const char* text,
                        COLORREF colour) {
  HDC dc = nullptr;
  HRESULT r = GetSurfaceDc(surface, &dc);
  if (FAILED(r)) return r;
  // With no font the DC's own font is used, and nothing needs restoring.
  HGDIOBJ previous = SurfaceTextFont ? SelectObject(dc, SurfaceTextFont) : nullptr;
  SetTextColor(dc, colour);
  SetBkMode(dc, TRANSPARENT);
  int length = lstrlenA(text);
  // Each pass draws the text one pixel further right, so 2 passes make it one pixel bolder. 0
  // passes draws nothing but still returns ReleaseDC's result.
  for (int pass = 0; pass < passes; ++pass) {
    SetTextColor(dc, colour);
    TextOutA(dc, x + pass, y, text, length);
  }
  if (previous) SelectObject(dc, previous);
  return surface->ReleaseDC(dc);
}

void DrawSurfaceTextOpaque(IDirectDrawSurface7* surface, int x, int y, int passes,
                           const char* text, COLORREF colour, COLORREF background) {
  HDC dc = nullptr;
  if (FAILED(GetSurfaceDc(surface, &dc))) return;
  HGDIOBJ previous = SurfaceTextFont ? SelectObject(dc, SurfaceTextFont) : nullptr;
  SetBkColor(dc, background);
  SetBkMode(dc, OPAQUE);
  SetTextColor(dc, colour);
  int length = lstrlenA(text);
  // Each pass also repaints the character cells in the background colour.
  for (int pass = 0; pass < passes; ++pass) TextOutA(dc, x + pass, y, text, length);
  if (previous) SelectObject(dc, previous);
  surface->ReleaseDC(dc);
}
