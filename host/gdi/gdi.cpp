// GDI over pixel buffers: the object and DC tables, fills, pixels, bitmaps, palettes, DIB
// copies and text. Every entry point takes the one GDI lock; handles are never reused.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/faults.h"
#include "core/video.h"
#include "ddraw/blit.h"
#include "ddraw/surface_access.h"
#include "gdi/dc_access.h"
#include "gdi/dib.h"
#include "text/fonts.h"

namespace {

enum class Kind : uint8_t { kFont, kBrush, kBitmap, kPalette };

struct Object {
  Kind kind;
  bool stock = false;
  int selections = 0;           // DCs that have it selected
  bool delete_pending = false;  // deleted while selected: goes when the last DC lets go
  FontSpec font;
  bool underline = false;
  COLORREF colour = 0;
  PixelBuffer bitmap;
  std::vector<PALETTEENTRY> palette;
};

struct Dc {
  uintptr_t handle = 0;
  PixelBuffer* pixels = nullptr;  // what it draws on
  bool memory = false;            // made by CreateCompatibleDC
  uintptr_t font = 0, brush = 0, bitmap = 0, palette = 0;
  COLORREF text_colour = 0x000000;
  COLORREF background = 0xFFFFFF;
  int background_mode = OPAQUE;
  int map_mode = MM_TEXT;
};

// Stock handles sit below the counter's start, so they can never be handed out again.
constexpr uintptr_t kStockBase = 0x100;
constexpr int kStockDefaultFont = 13;  // SYSTEM_FONT
constexpr int kStockDefaultPalette = 15;
constexpr int kStockDefaultBitmap = 0x40;  // the 1 x 1 bitmap of a fresh memory DC (private)

struct Gdi {
  std::mutex mutex;
  uintptr_t next = 0x10000;
  std::unordered_map<uintptr_t, Object> objects;  // in place: one block an object
  // The live DCs, in no order: a program has a few out at a time (a surface's, a window's, a
  // memory DC or two), each for a few calls, so a short scan finds one and making one takes no
  // block of its own.
  std::vector<Dc> dcs;
  bool stock_made = false;
};

Gdi& G() {
  static Gdi* gdi = new Gdi;
  return *gdi;
}

Object* Find(Gdi& g, uintptr_t handle) {
  auto it = g.objects.find(handle);
  return it == g.objects.end() ? nullptr : &it->second;
}

// Valid until the next DC is made or ended.
Dc* FindDc(Gdi& g, HDC dc) {
  const uintptr_t handle = HandleValue(dc);
  for (Dc& live : g.dcs)
    if (live.handle == handle) return &live;
  return nullptr;
}

void MakeStock(Gdi& g) {
  if (g.stock_made) return;
  g.stock_made = true;
  auto add = [&](int index, Kind kind) -> Object& {
    Object& object = g.objects[kStockBase + index];
    object.kind = kind;
    object.stock = true;
    return object;
  };
  add(WHITE_BRUSH, Kind::kBrush).colour = 0xFFFFFF;
  add(BLACK_BRUSH, Kind::kBrush).colour = 0x000000;
  add(kStockDefaultFont, Kind::kFont).font.height = 16;
  add(kStockDefaultPalette, Kind::kPalette);
  AllocatePixels(&add(kStockDefaultBitmap, Kind::kBitmap).bitmap, DisplayFormatOf(nullptr), 1, 1);
}

uintptr_t AddObject(Gdi& g, Object&& object) {
  MakeStock(g);
  uintptr_t handle = g.next++;
  g.objects.emplace(handle, std::move(object));
  return handle;
}

void Deselect(Gdi& g, uintptr_t handle) {
  Object* object = Find(g, handle);
  if (!object || object->stock) return;
  if (--object->selections == 0 && object->delete_pending) g.objects.erase(handle);
}

uintptr_t NewDc(Gdi& g, PixelBuffer* pixels, bool memory) {
  MakeStock(g);
  uintptr_t handle = g.next++;
  Dc dc;
  dc.handle = handle;
  dc.pixels = pixels;
  dc.memory = memory;
  dc.font = kStockBase + kStockDefaultFont;
  dc.brush = kStockBase + WHITE_BRUSH;
  dc.palette = kStockBase + kStockDefaultPalette;
  if (memory) dc.bitmap = kStockBase + kStockDefaultBitmap;
  g.dcs.push_back(dc);
  return handle;
}

void EndDc(Gdi& g, HDC handle) {
  Dc* dc = FindDc(g, handle);
  if (!dc) return;
  Deselect(g, dc->font);
  Deselect(g, dc->brush);
  Deselect(g, dc->bitmap);
  Deselect(g, dc->palette);
  *dc = g.dcs.back();
  g.dcs.pop_back();
}

// The rectangle clipped to the pixels; false when nothing is left.
bool Clip(const PixelBuffer& p, RECT* r) {
  if (r->left < 0) r->left = 0;
  if (r->top < 0) r->top = 0;
  if (r->right > p.width) r->right = p.width;
  if (r->bottom > p.height) r->bottom = p.height;
  return r->left < r->right && r->top < r->bottom;
}

void FillClipped(PixelBuffer* p, RECT r, COLORREF colour) {
  if (Clip(*p, &r)) FillPixels(p, r, ColorrefToPixel(p->format, colour));
}

// Sets the glyph's ink on the pixels, its bitmap's top-left at (gx, gy), each run clipped to
// the pixels. The runs go down the rows, so the first one below the pixels ends the glyph: a
// large glyph on a small surface (a 48-high glyph on its 16 x 16 image) is mostly below it.
// Never inlined: the fuzz build leaves this pixel loop out of its coverage by name
// (cmake/coverage_ignorelist.txt), and a copy inlined into its caller would be counted again.
[[gnu::noinline]] void InkGlyph(PixelBuffer* p, const Glyph& glyph, int gx, int gy, uint32_t ink) {
  const int bytes = BytesPerPixel(p->format);
  uint8_t* const pixels = p->storage.data();
  const size_t pitch = static_cast<size_t>(p->pitch);
  const InkRun* const runs = glyph.runs.data();
  const size_t count = glyph.runs.size();
  for (size_t n = 0; n < count; ++n) {
    const InkRun& run = runs[n];
    int py = gy + run.row;
    if (py >= p->height) break;
    if (py < 0) continue;
    int left = std::max(gx + run.column, 0);
    int right = std::min(gx + run.column + run.length, p->width);
    uint8_t* line = pixels + static_cast<size_t>(py) * pitch;
    if (bytes == 4) {
      for (int px = left; px < right; ++px)
        std::memcpy(line + static_cast<size_t>(px) * 4, &ink, 4);
    } else {
      for (int px = left; px < right; ++px)
        StorePixel(line + static_cast<size_t>(px) * bytes, bytes, ink);
    }
  }
}

// Draws the text with its cell's top-left at (x, y); every character the length holds, none
// past it.
void DrawText(Gdi& g, Dc& dc, int x, int y, const uint8_t* text, size_t length) {
  Object* font_object = Find(g, dc.font);
  FontSpec spec = font_object ? font_object->font : FontSpec{};
  bool underline = font_object && font_object->underline;
  FontInstance* font = GetFontInstance(spec);
  if (!font || !dc.pixels) return;
  PixelBuffer* p = dc.pixels;
  int ascent = FontAscent(font), cell = ascent + FontDescent(font);
  // Lay the line out first: the opaque box spans the whole string. Most strings are a glyph
  // or a line of them: those are laid out without a heap allocation.
  constexpr size_t kStackGlyphs = 128;
  const Glyph* stack_glyphs[kStackGlyphs];
  std::vector<const Glyph*> heap_glyphs;
  const Glyph** glyphs = stack_glyphs;
  if (length > kStackGlyphs) {
    heap_glyphs.resize(length);  // never more characters than bytes
    glyphs = heap_glyphs.data();
  }
  const size_t count = FontGlyphsOfSjis(font, text, length, glyphs);
  int pen = x;
  for (size_t n = 0; n < count; ++n) pen += glyphs[n]->advance;
  if (dc.background_mode == OPAQUE) FillClipped(p, {x, y, pen, y + cell}, dc.background);
  uint32_t ink = ColorrefToPixel(p->format, dc.text_colour);
  int baseline = y + ascent;
  pen = x;
  for (size_t n = 0; n < count; ++n) {
    const Glyph& glyph = *glyphs[n];
    int gx = pen + glyph.left, gy = baseline - glyph.top;
    pen += glyph.advance;
    if (gx >= p->width || gx + glyph.width <= 0) continue;  // wholly left or right of the pixels
    InkGlyph(p, glyph, gx, gy, ink);
  }
  if (underline) {
    int thickness = cell >= 32 ? cell / 16 : 1;
    int top = baseline + (FontDescent(font) + 1) / 2;
    FillClipped(p, {x, top, pen, top + thickness}, dc.text_colour);
  }
}

}  // namespace

// ---- Internal accessors -----------------------------------------------------------------------

HDC CreatePixelsDc(PixelBuffer* pixels) {
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  return HandleFromValue<HDC>(NewDc(g, pixels, false));
}

void DeletePixelsDc(HDC dc) {
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  EndDc(g, dc);
}

PixelBuffer* DcPixels(HDC handle) {
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  Dc* dc = FindDc(g, handle);
  return dc ? dc->pixels : nullptr;
}

// ---- Objects ----------------------------------------------------------------------------------

HFONT WINAPI CreateFontA(int height, int width, int, int, int weight, DWORD italic, DWORD underline,
                         DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, LPCSTR face) {
  int64_t injected;
  if (HostShouldFail("CreateFontA", &injected)) return nullptr;
  Object object;
  object.kind = Kind::kFont;
  object.font.proportional = FaceIsProportional(face);
  object.font.height = height;
  object.font.width = width < 0 ? -width : width;
  object.font.bold = weight >= FW_SEMIBOLD;
  object.font.italic = italic != 0;
  object.underline = underline != 0;
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  return HandleFromValue<HFONT>(AddObject(g, std::move(object)));
}

HBRUSH WINAPI CreateSolidBrush(COLORREF colour) {
  Object object;
  object.kind = Kind::kBrush;
  object.colour = colour & 0xFFFFFF;
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  return HandleFromValue<HBRUSH>(AddObject(g, std::move(object)));
}

HGDIOBJ WINAPI GetStockObject(int index) {
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  MakeStock(g);
  if (index == kStockDefaultBitmap) return nullptr;  // private, not a stock object
  uintptr_t handle = kStockBase + static_cast<uintptr_t>(index);
  return index >= 0 && Find(g, handle) ? HandleFromValue<HGDIOBJ>(handle) : nullptr;
}

HGDIOBJ WINAPI SelectObject(HDC handle, HGDIOBJ object_handle) {
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  Dc* dc = FindDc(g, handle);
  uintptr_t value = HandleValue(object_handle);
  Object* object = Find(g, value);
  if (!dc || !object || object->delete_pending) return nullptr;
  uintptr_t* slot = nullptr;
  switch (object->kind) {
    case Kind::kFont:
      slot = &dc->font;
      break;
    case Kind::kBrush:
      slot = &dc->brush;
      break;
    case Kind::kBitmap:
      // A bitmap belongs to one memory DC at a time; the stock one is in every new memory DC.
      if (!dc->memory || (object->selections > 0 && dc->bitmap != value)) return nullptr;
      slot = &dc->bitmap;
      break;
    case Kind::kPalette:
      return nullptr;  // SelectPalette
  }
  uintptr_t previous = *slot;
  if (previous == value) return HandleFromValue<HGDIOBJ>(previous);
  // Stock objects are never deleted, so their selections are not counted (Deselect leaves them).
  if (!object->stock) ++object->selections;
  *slot = value;
  if (object->kind == Kind::kBitmap) dc->pixels = &object->bitmap;
  Deselect(g, previous);
  return HandleFromValue<HGDIOBJ>(previous);
}

BOOL WINAPI DeleteObject(HGDIOBJ handle) {
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  uintptr_t value = HandleValue(handle);
  Object* object = Find(g, value);
  if (!object || object->stock || object->delete_pending) return FALSE;
  if (object->selections > 0) {
    if (object->kind == Kind::kBitmap) return FALSE;  // its pixels are being drawn on
    object->delete_pending = true;
    return TRUE;
  }
  g.objects.erase(value);
  return TRUE;
}

HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette) {
  if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) return nullptr;
  Object object;
  object.kind = Kind::kPalette;
  object.palette.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  return HandleFromValue<HPALETTE>(AddObject(g, std::move(object)));
}

HPALETTE WINAPI SelectPalette(HDC handle, HPALETTE palette, BOOL) {
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  Dc* dc = FindDc(g, handle);
  uintptr_t value = HandleValue(palette);
  Object* object = Find(g, value);
  if (!dc || !object || object->kind != Kind::kPalette || object->delete_pending) return nullptr;
  uintptr_t previous = dc->palette;
  if (previous != value) {
    ++object->selections;
    dc->palette = value;
    Deselect(g, previous);
  }
  return HandleFromValue<HPALETTE>(previous);
}

UINT WINAPI RealizePalette(HDC handle) {
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  return FindDc(g, handle) ? 0 : GDI_ERROR;
}

// ---- Device contexts --------------------------------------------------------------------------

HDC WINAPI CreateCompatibleDC(HDC) {
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  MakeStock(g);
  Object* bitmap = Find(g, kStockBase + kStockDefaultBitmap);
  return HandleFromValue<HDC>(NewDc(g, &bitmap->bitmap, true));
}

BOOL WINAPI DeleteDC(HDC handle) {
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  Dc* dc = FindDc(g, handle);
  if (!dc || !dc->memory) return FALSE;  // surface and window DCs go back through ReleaseDC
  EndDc(g, handle);
  return TRUE;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC handle, int width, int height) {
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  Dc* dc = FindDc(g, handle);
  if (!dc) return nullptr;
  Object object;
  object.kind = Kind::kBitmap;
  AllocatePixels(&object.bitmap, dc->pixels ? dc->pixels->format : DisplayFormatOf(nullptr), width,
                 height);
  return HandleFromValue<HBITMAP>(AddObject(g, std::move(object)));
}

int WINAPI SetMapMode(HDC handle, int mode) {
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  Dc* dc = FindDc(g, handle);
  if (!dc || mode != MM_TEXT) return 0;  // only text mapping: one unit, one pixel
  int previous = dc->map_mode;
  dc->map_mode = mode;
  return previous;
}

// ---- Drawing ----------------------------------------------------------------------------------

COLORREF WINAPI SetTextColor(HDC handle, COLORREF colour) {
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  Dc* dc = FindDc(g, handle);
  if (!dc) return CLR_INVALID;
  COLORREF previous = dc->text_colour;
  dc->text_colour = colour & 0xFFFFFF;
  return previous;
}

int WINAPI SetBkMode(HDC handle, int mode) {
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  Dc* dc = FindDc(g, handle);
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int previous = dc->background_mode;
  dc->background_mode = mode;
  return previous;
}

COLORREF WINAPI SetBkColor(HDC handle, COLORREF colour) {
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  Dc* dc = FindDc(g, handle);
  if (!dc) return CLR_INVALID;
  COLORREF previous = dc->background;
  dc->background = colour & 0xFFFFFF;
  return previous;
}

BOOL WINAPI TextOutA(HDC handle, int x, int y, LPCSTR text, int length) {
  if (length < 0 || (!text && length > 0)) return FALSE;
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  Dc* dc = FindDc(g, handle);
  if (!dc) return FALSE;
  DrawText(g, *dc, x, y, reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(length));
  return TRUE;
}

COLORREF WINAPI GetPixel(HDC handle, int x, int y) {
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  Dc* dc = FindDc(g, handle);
  if (!dc || !dc->pixels || x < 0 || y < 0 || x >= dc->pixels->width || y >= dc->pixels->height)
    return CLR_INVALID;
  PixelBuffer* p = dc->pixels;
  return PixelToColorref(p->format, LoadPixel(p->At(x, y), BytesPerPixel(p->format)));
}

COLORREF WINAPI SetPixel(HDC handle, int x, int y, COLORREF colour) {
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  Dc* dc = FindDc(g, handle);
  if (!dc || !dc->pixels || x < 0 || y < 0 || x >= dc->pixels->width || y >= dc->pixels->height)
    return CLR_INVALID;
  PixelBuffer* p = dc->pixels;
  uint32_t pixel = ColorrefToPixel(p->format, colour);
  StorePixel(p->At(x, y), BytesPerPixel(p->format), pixel);
  return PixelToColorref(p->format, pixel);
}

int WINAPI FillRect(HDC handle, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  Dc* dc = FindDc(g, handle);
  Object* object = Find(g, HandleValue(brush));
  if (!dc || !dc->pixels || !object || object->kind != Kind::kBrush) return 0;
  FillClipped(dc->pixels, *rect, object->colour);
  return 1;
}

BOOL WINAPI BitBlt(HDC dest_handle, int x, int y, int width, int height, HDC source_handle,
                   int source_x, int source_y, DWORD rop) {
  if (rop != SRCCOPY) return FALSE;
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  Dc* dest = FindDc(g, dest_handle);
  Dc* source = FindDc(g, source_handle);
  if (!dest || !source || !dest->pixels || !source->pixels) return FALSE;
  PixelBuffer* d = dest->pixels;
  const PixelBuffer* s = source->pixels;
  // Clip against both: columns and rows that exist on both sides are copied.
  int64_t x0 = x, y0 = y, sx0 = source_x, sy0 = source_y, w = width, h = height;
  if (x0 < 0) sx0 -= x0, w += x0, x0 = 0;
  if (y0 < 0) sy0 -= y0, h += y0, y0 = 0;
  if (sx0 < 0) x0 -= sx0, w += sx0, sx0 = 0;
  if (sy0 < 0) y0 -= sy0, h += sy0, sy0 = 0;
  w = std::min({w, int64_t{d->width} - x0, int64_t{s->width} - sx0});
  h = std::min({h, int64_t{d->height} - y0, int64_t{s->height} - sy0});
  if (w <= 0 || h <= 0) return TRUE;
  RECT dr = {static_cast<LONG>(x0), static_cast<LONG>(y0), static_cast<LONG>(x0 + w),
             static_cast<LONG>(y0 + h)};
  RECT sr = {static_cast<LONG>(sx0), static_cast<LONG>(sy0), static_cast<LONG>(sx0 + w),
             static_cast<LONG>(sy0 + h)};
  if (s->format == d->format) {
    CopyPixels(d, dr, *s, sr, nullptr);
    return TRUE;
  }
  std::vector<uint32_t> row(static_cast<size_t>(w));
  for (int64_t r = 0; r < h; ++r) {
    ConvertRowToArgb(s->format, s->At(sr.left, static_cast<int>(sr.top + r)), row.data(),
                     static_cast<int>(w));
    ConvertRowFromArgb(d->format, row.data(), d->At(dr.left, static_cast<int>(dr.top + r)),
                       static_cast<int>(w));
  }
  return TRUE;
}

int WINAPI StretchDIBits(HDC handle, int dest_x, int dest_y, int dest_width, int dest_height,
                         int source_x, int source_y, int source_width, int source_height,
                         const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  DibLayout dib;
  if (!bits || usage != DIB_RGB_COLORS || rop != SRCCOPY || !ReadDibLayout(info, SIZE_MAX, &dib))
    return 0;
  if (dest_width <= 0 || dest_height <= 0 || source_width <= 0 || source_height <= 0) return 0;
  if (source_x < 0 || source_y < 0 || int64_t{source_x} + source_width > dib.width ||
      int64_t{source_y} + source_height > dib.height)
    return 0;
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  Dc* dc = FindDc(g, handle);
  if (!dc || !dc->pixels) return 0;
  PixelBuffer* p = dc->pixels;
  const uint8_t* base = static_cast<const uint8_t*>(bits);
  // The source rectangle's top row in picture order (top-down); a bottom-up DIB measures
  // source_y from its bottom row.
  int top = dib.bottom_up ? dib.height - source_y - source_height : source_y;
  std::vector<uint32_t> source_row(static_cast<size_t>(source_width));
  std::vector<uint32_t> dest_row(static_cast<size_t>(dest_width));
  for (int dy = 0; dy < dest_height; ++dy) {
    int64_t py = int64_t{dest_y} + dy;
    if (py < 0 || py >= p->height) continue;
    int picture_row = top + static_cast<int>(int64_t{dy} * source_height / dest_height);
    int stored_row = dib.bottom_up ? dib.height - 1 - picture_row : picture_row;
    const uint8_t* row = base + dib.stride * static_cast<uint64_t>(stored_row);
    int64_t first = std::max<int64_t>(0, -int64_t{dest_x});
    int64_t last = std::min<int64_t>(dest_width, int64_t{p->width} - dest_x);
    if (first >= last) continue;
    if (source_width == dest_width) {
      // One to one: only the visible part of the row is read, with no scaling.
      ReadDibRow(dib, row, source_x + static_cast<int>(first), static_cast<int>(last - first),
                 dest_row.data() + first);
    } else {
      ReadDibRow(dib, row, source_x, source_width, source_row.data());
      for (int64_t dx = first; dx < last; ++dx)
        dest_row[dx] = source_row[static_cast<size_t>(dx * source_width / dest_width)];
    }
    ConvertRowFromArgb(p->format, dest_row.data() + first,
                       p->At(static_cast<int>(dest_x + first), static_cast<int>(py)),
                       static_cast<int>(last - first));
  }
  return source_height;
}

int WINAPI SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
                     const BITMAPINFO* info, UINT usage) {
  DibLayout dib;
  if (!bits || usage != DIB_RGB_COLORS || !ReadDibLayout(info, SIZE_MAX, &dib)) return 0;
  if (start >= static_cast<UINT>(dib.height)) return 0;
  uint64_t count = std::min<uint64_t>(lines, static_cast<uint64_t>(dib.height) - start);
  Gdi& g = G();
  std::lock_guard<std::mutex> lock(g.mutex);
  Object* object = Find(g, HandleValue(bitmap));
  if (!object || object->kind != Kind::kBitmap || object->stock) return 0;
  PixelBuffer* p = &object->bitmap;
  const uint8_t* base = static_cast<const uint8_t*>(bits);
  int width = std::min(dib.width, p->width);
  std::vector<uint32_t> row(static_cast<size_t>(width));
  for (uint64_t i = 0; i < count; ++i) {
    // Scan line start + i: counted from the bottom of a bottom-up DIB, the top of a top-down one.
    uint64_t scan = start + i;
    int64_t y = dib.bottom_up ? int64_t{dib.height} - 1 - static_cast<int64_t>(scan)
                              : static_cast<int64_t>(scan);
    if (y < 0 || y >= p->height) continue;
    ReadDibRow(dib, base + dib.stride * i, 0, width, row.data());
    ConvertRowFromArgb(p->format, row.data(), p->Row(static_cast<int>(y)), width);
  }
  return static_cast<int>(count);
}
