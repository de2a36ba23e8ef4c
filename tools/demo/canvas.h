// A small software canvas for the demo pictures: float RGBA pixels, a few shape fills with
// soft edges, and the two file layouts the engine's image readers take (BMP, TGA).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Colour {
  float r, g, b, a;
};

struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<Colour> pixels;  // row 0 is the top row
};

// A canvas of the given size filled with one colour.
Canvas MakeCanvas(int width, int height, Colour fill);

// Source-over blend of colour c (its own alpha times coverage) at one pixel.
void BlendPixel(Canvas* canvas, int x, int y, Colour c, float coverage);

// Vertical gradient through the given stops (position 0..1 from top to bottom).
struct GradientStop {
  float at;
  Colour colour;
};
void FillVerticalGradient(Canvas* canvas, const std::vector<GradientStop>& stops);

// Filled shapes; edges are softened over `soft` pixels.
void FillCircle(Canvas* canvas, float cx, float cy, float radius, Colour c, float soft = 1.0f);
void FillRect(Canvas* canvas, float x0, float y0, float x1, float y1, Colour c);
// A polygon filled by the even-odd rule, with 4 x 4 subsamples a pixel for smooth edges.
struct Point2 {
  float x, y;
};
void FillPolygon(Canvas* canvas, const std::vector<Point2>& points, Colour c);
// A radial glow: colour c with alpha falling from c.a at the centre to 0 at radius.
void FillGlow(Canvas* canvas, float cx, float cy, float radius, Colour c);
// A line of the given width with round ends.
void DrawLine(Canvas* canvas, float x0, float y0, float x1, float y1, float width, Colour c);

// Block letters of our own 5 x 7 dot font (A-Z, a few marks); each dot is a soft circle.
void DrawDotText(Canvas* canvas, const char* text, float x, float y, float dot, Colour c);
float DotTextWidth(const char* text, float dot);

// Deterministic pseudo-random numbers (a 32-bit LCG) so that two runs draw the same picture.
struct Random {
  uint32_t state;
  uint32_t Next();
  float Unit();  // 0 .. 1
};

// File images. Rows are written bottom row first, 4-byte aligned for BMP.
std::string EncodeBmp24(const Canvas& canvas);
// 8 bits a pixel with a palette of `palette` colours (up to 256): each pixel takes the nearest.
std::string EncodeBmp8(const Canvas& canvas, const std::vector<Colour>& palette);
std::string EncodeTga32(const Canvas& canvas);
