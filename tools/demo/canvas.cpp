// The demo pictures' canvas: plain loops over float pixels, kept simple rather than fast (the
// largest picture is 1024 x 1650 and the whole set draws in a few seconds).
#include "tools/demo/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

float Clamp01(float v) {
  return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// Clamps to [0, 1] and rounds: 0.5 becomes lround(127.5) = 128.
uint8_t ToByte(float v) {
  return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f));
}

// Little-endian, low byte first.
void PutU16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void PutU32(std::string* s, uint32_t v) {
  PutU16(s, v & 0xFFFF);
  PutU16(s, v >> 16);
}

// The 54-byte head of a bottom-up BMP with a 40-byte information header.
std::string BmpHead(int width, int height, int bits, uint32_t colours, uint32_t image_bytes) {
  std::string s;
  // Pixels start after the 54-byte head and 4 bytes per table colour: 256 colours put them at
  // 1078. The file-size field is that offset plus image_bytes.
  uint32_t off = 54 + 4 * colours;
  s += "BM";
  PutU32(&s, off + image_bytes);
  PutU32(&s, 0);
  PutU32(&s, off);
  PutU32(&s, 40);
  PutU32(&s, static_cast<uint32_t>(width));
  PutU32(&s, static_cast<uint32_t>(height));
  PutU16(&s, 1);
  PutU16(&s, static_cast<uint32_t>(bits));
  PutU32(&s, 0);  // BI_RGB
  PutU32(&s, image_bytes);
  PutU32(&s, 2835);  // 72 dots an inch
  PutU32(&s, 2835);
  // The colours-used count equals the table length. The important-colours field that follows is 0.
  PutU32(&s, colours);
  PutU32(&s, 0);
  return s;
}

// 5 x 7 dot font: each glyph is 7 rows of 5 bits, the high bit the left column.
struct DotGlyph {
  char ch;
  uint8_t rows[7];
};
const DotGlyph kDotFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'>', {0x10, 0x08, 0x04, 0x02, 0x04, 0x08, 0x10}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};

// Lower case folds to upper. Any character without an entry gives nullptr, and DrawDotText still
// advances past it as a blank.
const DotGlyph* FindDotGlyph(char ch) {
  if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  for (const DotGlyph& g : kDotFont)
    if (g.ch == ch) return &g;
  return nullptr;
}

}  // namespace

uint32_t Random::Next() {
  // One linear congruential step in wrapping 32-bit arithmetic. The result drops the low 8 bits,
  // giving 24-bit values. The sequence depends only on state, so the same seed repeats the same
  // values.
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

float Random::Unit() {
  // The low 16 bits divided by 65535, so both 0 and 1 can occur.
  return static_cast<float>(Next() & 0xFFFF) / 65535.0f;
}

Canvas MakeCanvas(int width, int height, Colour fill) {
  Canvas c;
  c.width = width;
  c.height = height;
  // Pixels are row-major with index y * width + x, and row 0 is the top. The encoders write from
  // the last row back to row 0.
  c.pixels.assign(static_cast<size_t>(width) * height, fill);
  return c;
}

// Composites c over the pixel using non-premultiplied colours; points outside the canvas are
// ignored. With c's alpha at 1, a coverage of 0.5 over an opaque pixel gives a = 0.5 and out_a =
// 1, so each channel becomes the average of the two.
void BlendPixel(Canvas* canvas, int x, int y, Colour c, float coverage) {
  if (x < 0 || y < 0 || x >= canvas->width || y >= canvas->height) return;
  float a = Clamp01(c.a * coverage);
  if (a <= 0) return;
  Colour& d = canvas->pixels[static_cast<size_t>(y) * canvas->width + x];
  float out_a = a + d.a * (1 - a);
  if (out_a <= 0) return;
  d.r = (c.r * a + d.r * d.a * (1 - a)) / out_a;
  d.g = (c.g * a + d.g * d.a * (1 - a)) / out_a;
  d.b = (c.b * a + d.b * d.a * (1 - a)) / out_a;
  d.a = out_a;
}

void FillVerticalGradient(Canvas* canvas, const std::vector<GradientStop>& stops) {
  for (int y = 0; y < canvas->height; ++y) {
    // t runs from 0 on the top row to 1 on the bottom row. stops must not be empty and are read in
    // order of at. Above the first stop, u clamps to 0 and gives the first colour. Past the last
    // stop the loop falls through with the last colour. A zero span gives u = 1, the later stop's
    // colour. With stops black at 0 and white at 1 and a height of 3, the middle row is 0.5 grey.
    float t = canvas->height > 1 ? static_cast<float>(y) / (canvas->height - 1) : 0;
    Colour c = stops.front().colour;
    for (size_t i = 1; i < stops.size(); ++i) {
      if (t <= stops[i].at) {
        float span = stops[i].at - stops[i - 1].at;
        float u = span > 0 ? (t - stops[i - 1].at) / span : 1;
        u = Clamp01(u);
        const Colour& a = stops[i - 1].colour;
        const Colour& b = stops[i].colour;
        c = {a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u,
             a.a + (b.a - a.a) * u};
        break;
      }
      c = stops[i].colour;
    }
    for (int x = 0; x < canvas->width; ++x)
      canvas->pixels[static_cast<size_t>(y) * canvas->width + x] = c;
  }
}

void FillCircle(Canvas* canvas, float cx, float cy, float radius, Colour c, float soft) {
  // soft is the width of the edge ramp and is at least 0.5. The box is widened by it so the outer
  // half of the ramp is drawn.
  if (soft < 0.5f) soft = 0.5f;
  int x0 = static_cast<int>(std::floor(cx - radius - soft));
  int x1 = static_cast<int>(std::ceil(cx + radius + soft));
  int y0 = static_cast<int>(std::floor(cy - radius - soft));
  int y1 = static_cast<int>(std::ceil(cy + radius + soft));
  for (int y = std::max(y0, 0); y <= std::min(y1, canvas->height - 1); ++y)
    for (int x = std::max(x0, 0); x <= std::min(x1, canvas->width - 1); ++x) {
      float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      // Coverage is 0.5 exactly at the radius and ramps linearly across soft. With radius 10 and
      // soft 1, a pixel centre at distance 9.5 is fully covered and one at 10.5 is left alone.
      float cover = Clamp01((radius - d) / soft + 0.5f);
      if (cover > 0) BlendPixel(canvas, x, y, c, cover);
    }
}

void FillRect(Canvas* canvas, float x0, float y0, float x1, float y1, Colour c) {
  // Going through the polygon gives fractional edges partial coverage.
  FillPolygon(canvas, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, c);
}

void FillPolygon(Canvas* canvas, const std::vector<Point2>& points, Colour c) {
  if (points.size() < 3) return;
  float min_y = points[0].y, max_y = points[0].y, min_x = points[0].x, max_x = points[0].x;
  for (const Point2& p : points) {
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
  }
  int y0 = std::max(0, static_cast<int>(std::floor(min_y)));
  int y1 = std::min(canvas->height - 1, static_cast<int>(std::ceil(max_y)));
  int xs = std::max(0, static_cast<int>(std::floor(min_x)));
  int xe = std::min(canvas->width - 1, static_cast<int>(std::ceil(max_x)));
  if (xe < xs) return;
  std::vector<float> cover(static_cast<size_t>(xe - xs + 2));
  std::vector<float> crossings;
  for (int y = y0; y <= y1; ++y) {
    std::fill(cover.begin(), cover.end(), 0.0f);
    // Each pixel row is sampled on four sub-rows, and each sub-row adds at most a quarter of
    // coverage. Sorted crossings are paired even-odd, so overlapping or self-crossing outlines
    // leave holes.
    for (int sub = 0; sub < 4; ++sub) {
      float sy = y + (sub + 0.5f) / 4.0f;
      crossings.clear();
      for (size_t i = 0; i < points.size(); ++i) {
        const Point2& a = points[i];
        const Point2& b = points[(i + 1) % points.size()];
        // The half-open test counts a vertex shared by two edges once and skips horizontal edges.
        if ((a.y <= sy && b.y > sy) || (b.y <= sy && a.y > sy))
          crossings.push_back(a.x + (sy - a.y) / (b.y - a.y) * (b.x - a.x));
      }
      std::sort(crossings.begin(), crossings.end());
      for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
        // Spans are clamped to [xs, xe + 1]. Within a pixel only the covered width counts, so an
        // edge at x = 10.5 gives pixel 10 a coverage of 0.5.
        float l = std::max(crossings[i], static_cast<float>(xs));
        float r = std::min(crossings[i + 1], static_cast<float>(xe + 1));
        for (int x = static_cast<int>(std::floor(l)); x < r && x <= xe; ++x) {
          float seg = std::min(r, x + 1.0f) - std::max(l, static_cast<float>(x));
          if (seg > 0) cover[static_cast<size_t>(x - xs)] += seg / 4.0f;
        }
      }
    }
    for (int x = xs; x <= xe; ++x) {
      float cv = cover[static_cast<size_t>(x - xs)];
      if (cv > 0) BlendPixel(canvas, x, y, c, std::min(cv, 1.0f));
    }
  }
}

void FillGlow(Canvas* canvas, float cx, float cy, float radius, Colour c) {
  int x0 = std::max(0, static_cast<int>(cx - radius));
  int x1 = std::min(canvas->width - 1, static_cast<int>(cx + radius));
  int y0 = std::max(0, static_cast<int>(cy - radius));
  int y1 = std::min(canvas->height - 1, static_cast<int>(cy + radius));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      // Coverage falls off as (1 - d)^2: 1 at the centre, 0.25 at half the radius, and 0 at the
      // radius.
      float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / radius;
      if (d < 1) BlendPixel(canvas, x, y, c, (1 - d) * (1 - d));
    }
}

void DrawLine(Canvas* canvas, float x0, float y0, float x1, float y1, float width, Colour c) {
  float len = std::hypot(x1 - x0, y1 - y0);
  if (len <= 0) {
    // A zero-length line becomes a dot whose diameter is the width.
    FillCircle(canvas, x0, y0, width / 2, c);
    return;
  }
  // This offset is the line's normal scaled to half the width, and the ends are left flat. A line
  // from (0,0) to (10,0) of width 2 becomes the rectangle from y = -1 to y = 1.
  float nx = -(y1 - y0) / len * width / 2, ny = (x1 - x0) / len * width / 2;
  FillPolygon(canvas,
              {{x0 + nx, y0 + ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}, {x0 - nx, y0 - ny}}, c);
}

float DotTextWidth(const char* text, float dot) {
  // Each byte advances 6 dots, 5 for the glyph and 1 for the gap, and the last gap is dropped.
  // "AB" at dot 2 is 2 * 12 - 2 = 22, and characters without glyphs count too.
  return static_cast<float>(std::strlen(text)) * 6 * dot - dot;
}

// x and y are the top-left corner of the first glyph. The 0x10 >> col test reads bit 4 for the
// left column.
void DrawDotText(Canvas* canvas, const char* text, float x, float y, float dot, Colour c) {
  for (size_t i = 0; text[i] != '\0'; ++i) {
    const DotGlyph* g = FindDotGlyph(text[i]);
    if (g != nullptr)
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (g->rows[row] & (0x10 >> col))
            FillCircle(canvas, x + (col + 0.5f) * dot, y + (row + 0.5f) * dot, dot * 0.62f, c,
                       1.0f);
    x += 6 * dot;
  }
}

std::string EncodeBmp24(const Canvas& canvas) {
  // Rows are padded to 4 bytes: a width of 1023 needs 3069 bytes and gets 3072.
  int stride = (canvas.width * 3 + 3) & ~3;
  std::string s =
      BmpHead(canvas.width, canvas.height, 24, 0, static_cast<uint32_t>(stride) * canvas.height);
  // Only the first width * 3 bytes of the row are rewritten, so the padding stays zero. Pixels are
  // stored as B, G, R with alpha dropped, bottom row first.
  std::string row(static_cast<size_t>(stride), '\0');
  for (int y = canvas.height - 1; y >= 0; --y) {
    for (int x = 0; x < canvas.width; ++x) {
      const Colour& p = canvas.pixels[static_cast<size_t>(y) * canvas.width + x];
      row[static_cast<size_t>(x) * 3 + 0] = static_cast<char>(ToByte(p.b));
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<char>(ToByte(p.g));
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<char>(ToByte(p.r));
    }
    s += row;
  }
  return s;
}

std::string EncodeBmp8(const Canvas& canvas, const std::vector<Colour>& palette) {
  int stride = (canvas.width + 3) & ~3;
  uint32_t colours = static_cast<uint32_t>(palette.size());
  std::string s = BmpHead(canvas.width, canvas.height, 8, colours,
                          static_cast<uint32_t>(stride) * canvas.height);
  for (const Colour& c : palette) {
    s.push_back(static_cast<char>(ToByte(c.b)));
    s.push_back(static_cast<char>(ToByte(c.g)));
    s.push_back(static_cast<char>(ToByte(c.r)));
    s.push_back('\0');
  }
  std::string row(static_cast<size_t>(stride), '\0');
  for (int y = canvas.height - 1; y >= 0; --y) {
    for (int x = 0; x < canvas.width; ++x) {
      const Colour& p = canvas.pixels[static_cast<size_t>(y) * canvas.width + x];
      size_t best = 0;
      float best_d = 1e9f;
      // Picks the palette entry nearest by squared RGB distance, ignoring alpha. The strict <
      // means a tie goes to the lower index.
      for (size_t i = 0; i < palette.size(); ++i) {
        float dr = p.r - palette[i].r, dg = p.g - palette[i].g, db = p.b - palette[i].b;
        float d = dr * dr + dg * dg + db * db;
        if (d < best_d) {
          best_d = d;
          best = i;
        }
      }
      row[static_cast<size_t>(x)] = static_cast<char>(best);
    }
    s += row;
  }
  return s;
}

std::string EncodeTga32(const Canvas& canvas) {
  std::string s;
  s.push_back(0);  // no image ID
  s.push_back(0);  // no colour map
  s.push_back(2);  // uncompressed true colour
  // These 5 zero bytes are the unused colour-map fields. An image with no ID has its pixels right
  // after the 18-byte header.
  s.append(5, '\0');
  PutU16(&s, 0);  // x origin
  PutU16(&s, 0);  // y origin
  PutU16(&s, static_cast<uint32_t>(canvas.width));
  PutU16(&s, static_cast<uint32_t>(canvas.height));
  s.push_back(32);
  s.push_back(8);  // 8 alpha bits, bottom row first
  // Pixels are B, G, R, A, bottom row first, with no padding. The file is therefore always 18 +
  // width * height * 4 bytes.
  for (int y = canvas.height - 1; y >= 0; --y)
    for (int x = 0; x < canvas.width; ++x) {
      const Colour& p = canvas.pixels[static_cast<size_t>(y) * canvas.width + x];
      s.push_back(static_cast<char>(ToByte(p.b)));
      s.push_back(static_cast<char>(ToByte(p.g)));
      s.push_back(static_cast<char>(ToByte(p.r)));
      s.push_back(static_cast<char>(ToByte(p.a)));
    }
  return s;
}
