// The scenes of the demo story: a seaside town, its white lighthouse on the cape, the festival.
// Full-screen pictures are 1024 x 768 (the tall one 1024 x 1650); logos and labels carry alpha.
#include "tools/demo/pictures.h"

#include <cmath>

#include "tools/demo/canvas.h"

namespace {

// Size of every full-screen picture here; TallCape alone sets its own height.
constexpr int kW = 1024;
constexpr int kH = 768;
constexpr float kPi = 3.14159265f;

// Takes 0..255 channels to the canvas's 0..1 floats, so 255 gives 1.0 and 128 about 0.502; alpha
// is given directly as a fraction.
Colour Rgb(int r, int g, int b, float a = 1.0f) {
  return {r / 255.0f, g / 255.0f, b / 255.0f, a};
}

// The last two stops share a colour, so everything below horizon_at is flat; callers start the sea
// at that height, as 0.5 of 768 is 384 in SeasideRoad.
void Sky(Canvas* c, Colour top, Colour horizon, float horizon_at) {
  FillVerticalGradient(c, {{0, top}, {horizon_at, horizon}, {1, horizon}});
}

// The sea from `top` down, darkening toward the viewer, with glints.
void Sea(Canvas* c, float top, Colour far_colour, Colour near_colour, Colour glint, uint32_t seed) {
  // t runs from 0 at the sea's top row to nearly 1 at the bottom; max(1, ...) keeps the divisor
  // positive when top is at or below the canvas bottom.
  int y0 = static_cast<int>(top);
  for (int y = y0; y < c->height; ++y) {
    float t = static_cast<float>(y - y0) / std::max(1, c->height - y0);
    Colour col = {far_colour.r + (near_colour.r - far_colour.r) * t,
                  far_colour.g + (near_colour.g - far_colour.g) * t,
                  far_colour.b + (near_colour.b - far_colour.b) * t, 1};
    // Alpha 1 at full coverage replaces whatever the sky left below the horizon.
    for (int x = 0; x < c->width; ++x) BlendPixel(c, x, y, col, 1);
  }
  Random rnd{seed};
  for (int i = 0; i < 260; ++i) {
    // Raising a 0..1 draw to the power 1.6 lowers it, so glints crowd toward the horizon; their
    // length grows below it, so top 384 on a 768-high canvas gives 6 pixels at the horizon and
    // about 21 at y 576.
    float y = top + std::pow(rnd.Unit(), 1.6f) * (c->height - top);
    float x = rnd.Unit() * c->width;
    float len = 6 + 30 * (y - top) / (c->height - top + 1);
    DrawLine(c, x, y, x + len, y, 1.5f, {glint.r, glint.g, glint.b, glint.a * rnd.Unit()});
  }
}

// Warm white dots above bottom, radius 0.6 to 2.0 pixels and alpha 0.4 to 1.0; the seed fixes
// where each falls.
void Stars(Canvas* c, float bottom, int count, uint32_t seed) {
  Random rnd{seed};
  for (int i = 0; i < count; ++i) {
    float x = rnd.Unit() * c->width, y = rnd.Unit() * bottom;
    float r = 0.6f + rnd.Unit() * 1.4f;
    FillCircle(c, x, y, r, {1, 1, 0.92f, 0.4f + 0.6f * rnd.Unit()}, 1.0f);
  }
}

// Rolling land from `base` with the given colour.
void Hills(Canvas* c, float base, float amp, float freq, float phase, Colour col) {
  std::vector<Point2> pts;
  // A point every 8 pixels from x 0 to the width inclusive (129 points at 1024); the two sines'
  // weights sum to 1, so the land never rises more than amp above base, and the two bottom corners
  // close the polygon.
  for (int x = 0; x <= c->width; x += 8)
    pts.push_back(
        {static_cast<float>(x), base - amp * (0.6f * std::sin(x * freq + phase) +
                                              0.4f * std::sin(x * freq * 2.3f + phase * 1.7f))});
  pts.push_back({static_cast<float>(c->width), static_cast<float>(c->height)});
  pts.push_back({0, static_cast<float>(c->height)});
  FillPolygon(c, pts, col);
}

// The white lighthouse: base centre (x, y), height h; `lit` draws the lamp and its beam.
void Lighthouse(Canvas* c, float x, float y, float h, bool lit, float beam_angle = 0.3f) {
  // Half-widths: for h 250 the tower reaches 40 pixels either side at the base and 25 at the top,
  // a straight taper.
  float wb = h * 0.16f, wt = h * 0.10f;
  FillPolygon(c, {{x - wb, y}, {x + wb, y}, {x + wt, y - h}, {x - wt, y - h}}, Rgb(242, 240, 232));
  // band takes 1 and 3 only, painting the second and fourth quarters up from the base red; their
  // widths follow the same taper, so each band's edges lie on the tower's.
  for (int band = 1; band < 4; band += 2) {
    float y0 = y - h * band / 4.0f, y1 = y - h * (band + 1) / 4.0f;
    float w0 = wb + (wt - wb) * band / 4.0f, w1 = wb + (wt - wb) * (band + 1) / 4.0f;
    FillPolygon(c, {{x - w0, y0}, {x + w0, y0}, {x + w1, y1}, {x - w1, y1}}, Rgb(196, 62, 58));
  }
  FillPolygon(c,
              {{x - wt, y - h}, {x + wt, y - h}, {x + wt, y - h * 1.02f}, {x - wt, y - h * 1.02f}},
              Rgb(60, 60, 70));
  // The lamp sits 0.1h above the tower's top; its housing and roof are drawn after the beam and
  // glow so they stay in front of them.
  float lamp_y = y - h * 1.1f;
  if (lit) {
    // The beam is a triangle from the lamp to a point 1.2 canvas widths away along beam_angle,
    // measured upward since y grows down, its far edge spanning 40 pixels above to 60 below that
    // point; 2.9 aims left, 0.3 right.
    float len = c->width * 1.2f;
    FillPolygon(c,
                {{x, lamp_y},
                 {x + len * std::cos(beam_angle), lamp_y - len * std::sin(beam_angle) - 40},
                 {x + len * std::cos(beam_angle), lamp_y - len * std::sin(beam_angle) + 60}},
                Rgb(255, 248, 200, 0.35f));
    FillGlow(c, x, lamp_y, h * 0.5f, Rgb(255, 240, 170, 0.9f));
  }
  FillRect(c, x - wt * 0.7f, lamp_y - h * 0.08f, x + wt * 0.7f, lamp_y + h * 0.08f,
           lit ? Rgb(255, 244, 190) : Rgb(70, 80, 95));
  FillPolygon(c,
              {{x - wt, lamp_y - h * 0.08f}, {x + wt, lamp_y - h * 0.08f}, {x, lamp_y - h * 0.2f}},
              Rgb(50, 50, 60));
}

// A standing figure (silhouette), feet at (x, y), height h; `hat` gives a straw hat.
void Figure(Canvas* c, float x, float y, float h, Colour col, bool hat) {
  // The head's radius is 0.09h and its centre one radius below y - h, so the top of the head is at
  // y - h; the torso runs from 2.2 radii below that down to 0.35h above the feet, and the 0.36h
  // legs overlap it by 0.01h.
  float head = h * 0.09f;
  FillCircle(c, x, y - h + head, head, col, 1.5f);
  FillPolygon(c,
              {{x - h * 0.10f, y - h + 2.2f * head},
               {x + h * 0.10f, y - h + 2.2f * head},
               {x + h * 0.16f, y - h * 0.35f},
               {x - h * 0.16f, y - h * 0.35f}},
              col);
  FillRect(c, x - h * 0.08f, y - h * 0.36f, x - h * 0.02f, y, col);
  FillRect(c, x + h * 0.02f, y - h * 0.36f, x + h * 0.08f, y, col);
  // The brim is a trapezoid 4.2 head radii wide, 0.9 radii below the top; the crown is a circle
  // just under the head's size, lifted 0.7 radii above the head's centre.
  if (hat) {
    FillPolygon(c,
                {{x - head * 2.1f, y - h + head * 0.9f},
                 {x + head * 2.1f, y - h + head * 0.9f},
                 {x + head * 1.0f, y - h + head * 0.4f},
                 {x - head * 1.0f, y - h + head * 0.4f}},
                Rgb(226, 196, 120));
    FillCircle(c, x, y - h + head * 0.3f, head * 0.95f, Rgb(226, 196, 120), 1.5f);
  }
}

void Lantern(Canvas* c, float x, float y, float r, Colour glow) {
  // Back to front: a halo of radius 3.2r at alpha 0.45 whatever glow's own alpha, the lit body,
  // then a dark cap just above it.
  FillGlow(c, x, y, r * 3.2f, {glow.r, glow.g, glow.b, 0.45f});
  FillCircle(c, x, y, r, glow, 1.5f);
  FillRect(c, x - r * 0.5f, y - r * 1.15f, x + r * 0.5f, y - r * 0.9f, Rgb(40, 30, 30));
}

void Firework(Canvas* c, float x, float y, float r, Colour col, int rays) {
  // rays evenly spaced round the circle, each a line of 8 dots from 0.3r out to r, growing from
  // radius 1.95 and alpha 0.44 at k 3 to radius 3.7 and alpha 1.0 at k 10, so the tips are
  // brightest.
  for (int i = 0; i < rays; ++i) {
    float a = 2 * kPi * i / rays;
    for (int k = 3; k <= 10; ++k) {
      float d = r * k / 10.0f;
      FillCircle(c, x + d * std::cos(a), y + d * std::sin(a), 1.2f + k * 0.25f,
                 {col.r, col.g, col.b, 0.2f + 0.08f * k}, 1.0f);
    }
  }
  FillGlow(c, x, y, r * 0.6f, {col.r, col.g, col.b, 0.3f});
}

void Cloud(Canvas* c, float x, float y, float s, Colour col, uint32_t seed) {
  Random rnd{seed};
  // The draws are statements of their own: the order in which a call's arguments are
  // evaluated is unspecified, and each compiler would draw another cloud.
  for (int i = 0; i < 14; ++i) {
    // Fourteen circles spread over a box 3s wide and 0.8s tall, radii 0.35s to 0.75s, edges
    // softened over 0.2s; the seed alone decides the shape.
    const float dx = (rnd.Unit() - 0.5f) * s * 3.0f;
    const float dy = (rnd.Unit() - 0.5f) * s * 0.8f;
    const float r = s * (0.35f + 0.4f * rnd.Unit());
    FillCircle(c, x + dx, y + dy, r, col, s * 0.2f);
  }
}

void Boat(Canvas* c, float x, float y, float s, Colour hull) {
  // Hull, cabin box and a 3-pixel mast rising to 1.2s above the hull's bottom edge at y, all
  // scaled by s around x.
  FillPolygon(
      c, {{x - s, y - s * 0.25f}, {x + s, y - s * 0.25f}, {x + s * 0.7f, y}, {x - s * 0.75f, y}},
      hull);
  FillRect(c, x - s * 0.3f, y - s * 0.6f, x + s * 0.2f, y - s * 0.25f, Rgb(236, 232, 220));
  DrawLine(c, x + s * 0.4f, y - s * 0.25f, x + s * 0.4f, y - s * 1.2f, 3, Rgb(60, 50, 45));
}

// A soft dark border that draws the eye to the middle.
void Vignette(Canvas* c, float strength) {
  for (int y = 0; y < c->height; ++y)
    for (int x = 0; x < c->width; ++x) {
      // d is the distance from the centre in half-widths and half-heights over about the square
      // root of 2, so a corner gives close to 1, an edge's middle about 0.71 and the centre 0;
      // with strength 0.6 that darkens a corner by 0.6 and an edge's middle by 0.3.
      float dx = (x - c->width / 2.0f) / (c->width / 2.0f);
      float dy = (y - c->height / 2.0f) / (c->height / 2.0f);
      float d = std::sqrt(dx * dx + dy * dy) / 1.414f;
      BlendPixel(c, x, y, {0, 0, 0.02f, 1}, strength * d * d);
    }
}

// The cape with the lighthouse at dawn: the title background and a picture of chapter 6.
Canvas DawnCape() {
  Canvas c = MakeCanvas(kW, kH, Rgb(0, 0, 0));
  FillVerticalGradient(&c, {{0, Rgb(64, 86, 150)},
                            {0.45f, Rgb(246, 178, 140)},
                            {0.56f, Rgb(255, 222, 170)},
                            {1, Rgb(255, 222, 170)}});
  // The sun and its glow are centred on row 430, where Sea starts, and the sea covers them at full
  // alpha, so only the sun's upper half shows.
  FillGlow(&c, 300, 430, 260, Rgb(255, 236, 190, 0.8f));
  FillCircle(&c, 300, 430, 36, Rgb(255, 244, 214), 3);
  Cloud(&c, 700, 170, 60, Rgb(255, 210, 200, 0.5f), 11);
  Sea(&c, 430, Rgb(214, 156, 140), Rgb(44, 62, 104), Rgb(255, 236, 200, 0.8f), 12);
  // The cape's ridge is near 428 at x 820, where the unlit lighthouse stands on it.
  FillPolygon(&c, {{560, 768}, {640, 470}, {760, 430}, {1024, 420}, {1024, 768}}, Rgb(46, 40, 56));
  Lighthouse(&c, 820, 430, 250, false);
  return c;
}

Canvas SeasideRoad() {  // chapter 1: Sayaka on the road by the sea
  Canvas c = MakeCanvas(kW, kH, Rgb(0, 0, 0));
  Sky(&c, Rgb(70, 140, 220), Rgb(190, 226, 250), 0.5f);
  Cloud(&c, 250, 140, 70, Rgb(255, 255, 255, 0.9f), 21);
  Cloud(&c, 780, 100, 50, Rgb(255, 255, 255, 0.8f), 22);
  Sea(&c, 384, Rgb(90, 170, 210), Rgb(30, 90, 150), Rgb(255, 255, 255, 0.7f), 23);
  Hills(&c, 470, 30, 0.006f, 1.0f, Rgb(110, 160, 90));
  // The road is a trapezoid narrowing from the whole bottom edge to 100 pixels at y 520, with a
  // white line down it for depth.
  FillPolygon(&c, {{0, 768}, {380, 520}, {480, 520}, {1024, 768}}, Rgb(150, 146, 140));
  DrawLine(&c, 430, 525, 520, 768, 5, Rgb(240, 240, 230));
  Figure(&c, 620, 700, 300, Rgb(40, 50, 70), true);
  Lighthouse(&c, 900, 470, 140, false);
  return c;
}

Canvas TallCape() {  // chapters 2 to 5: the lighthouse seen from the foot of the cape
  // Taller than the screen; the ridge is near 850 at x 510, where the 620-high lighthouse stands
  // with its base at 860.
  Canvas c = MakeCanvas(kW, 1650, Rgb(0, 0, 0));
  FillVerticalGradient(&c, {{0, Rgb(40, 90, 190)},
                            {0.55f, Rgb(150, 200, 240)},
                            {0.75f, Rgb(220, 236, 246)},
                            {1, Rgb(220, 236, 246)}});
  Cloud(&c, 200, 300, 90, Rgb(255, 255, 255, 0.85f), 31);
  Cloud(&c, 820, 620, 70, Rgb(255, 255, 255, 0.8f), 32);
  Sea(&c, 1250, Rgb(100, 170, 210), Rgb(20, 70, 130), Rgb(255, 255, 255, 0.7f), 33);
  FillPolygon(&c,
              {{0, 1650},
               {0, 1100},
               {240, 980},
               {420, 860},
               {600, 840},
               {760, 900},
               {1024, 1060},
               {1024, 1650}},
              Rgb(84, 110, 70));
  FillPolygon(&c, {{0, 1650}, {0, 1300}, {300, 1240}, {520, 1320}, {700, 1480}, {820, 1650}},
              Rgb(110, 96, 82));
  Lighthouse(&c, 510, 860, 620, false);
  // Forty yellow flowers strewn over rows 880 to 1180 on the slope below the lighthouse.
  Random rnd{34};
  for (int i = 0; i < 40; ++i) {
    const float x = rnd.Unit() * 1024;  // one statement each: see Cloud
    const float y = 880 + rnd.Unit() * 300;
    const float r = 4 + rnd.Unit() * 5;
    FillCircle(&c, x, y, r, Rgb(250, 240, 120, 0.9f), 1.5f);
  }
  return c;
}

Canvas LampRoom(bool people) {  // the lens on top of the lighthouse
  Canvas c = MakeCanvas(kW, kH, Rgb(0, 0, 0));
  FillVerticalGradient(&c,
                       {{0, Rgb(250, 170, 100)}, {0.6f, Rgb(190, 90, 90)}, {1, Rgb(60, 30, 50)}});
  // Seven dark window posts, i 0 to 6, every 170 pixels and 12 wide; the last reaches past the
  // right edge.
  for (int i = 0; i <= 6; ++i)
    FillRect(&c, i * 170.0f - 6, 0, i * 170.0f + 6, 768, Rgb(40, 30, 36));
  FillRect(&c, 0, 560, 1024, 768, Rgb(52, 40, 46));
  FillCircle(&c, 512, 380, 200, Rgb(170, 210, 220, 0.6f), 4);
  // Six rings of radii 170 down to 20, each at alpha 0.14, stack so the lens brightens toward its
  // middle.
  for (int k = 1; k <= 6; ++k)
    FillCircle(&c, 512, 380, 200.0f - k * 30, Rgb(230, 250, 255, 0.14f), 2);
  FillGlow(&c, 512, 380, 120, Rgb(255, 250, 220, 0.7f));
  if (people) {
    Figure(&c, 250, 740, 330, Rgb(26, 18, 30), true);
    Figure(&c, 780, 740, 360, Rgb(26, 18, 30), false);
  }
  // Last, so the vignette darkens the figures too.
  Vignette(&c, 0.6f);
  return c;
}

Canvas Staircase() {  // inside the lighthouse
  Canvas c = MakeCanvas(kW, kH, Rgb(20, 22, 30));
  // 95 discs from radius 380 inward, each smaller one over the last; t falls from 1 to about 0.01,
  // so the colour climbs from (30, 32, 44) at the rim to about (79, 91, 123) in the middle.
  for (int r = 380; r > 0; r -= 4) {
    float t = r / 380.0f;
    FillCircle(&c, 512, 384, static_cast<float>(r),
               Rgb(static_cast<int>(30 + 50 * (1 - t)), static_cast<int>(32 + 60 * (1 - t)),
                   static_cast<int>(44 + 80 * (1 - t))),
               2);
  }
  // Forty steps, each a quadrilateral between r and 0.7r, turning 0.55 radians and closing 8.5
  // pixels inward per step, so r goes from 360 at step 0 to 28.5 at step 39 while the grey darkens
  // by 2 a step.
  for (int i = 0; i < 40; ++i) {
    float a = i * 0.55f, r = 360 - i * 8.5f;
    float a2 = a + 0.5f, r2 = r - 8.5f;
    FillPolygon(&c,
                {{512 + r * std::cos(a), 384 + r * std::sin(a)},
                 {512 + r2 * std::cos(a2), 384 + r2 * std::sin(a2)},
                 {512 + r2 * 0.7f * std::cos(a2), 384 + r2 * 0.7f * std::sin(a2)},
                 {512 + r * 0.7f * std::cos(a), 384 + r * 0.7f * std::sin(a)}},
                Rgb(160 - i * 2, 150 - i * 2, 140 - i * 2));
  }
  FillGlow(&c, 512, 384, 90, Rgb(255, 240, 200, 0.9f));
  Vignette(&c, 0.8f);
  return c;
}

Canvas FireworkNight() {  // chapter 7: the light over the sea, the first fireworks
  Canvas c = MakeCanvas(kW, kH, Rgb(0, 0, 0));
  Sky(&c, Rgb(6, 8, 30), Rgb(30, 36, 80), 0.6f);
  // Stars stop at 460, above the sea's top at 470.
  Stars(&c, 460, 160, 41);
  Firework(&c, 300, 200, 110, Rgb(255, 120, 160), 28);
  Firework(&c, 620, 140, 80, Rgb(120, 220, 255), 22);
  Sea(&c, 470, Rgb(20, 30, 70), Rgb(4, 8, 24), Rgb(255, 200, 160, 0.5f), 42);
  FillPolygon(&c, {{620, 768}, {700, 520}, {840, 480}, {1024, 470}, {1024, 768}}, Rgb(10, 10, 18));
  Lighthouse(&c, 880, 480, 200, true, 2.9f);
  // Twelve lanterns 48 pixels apart from x 40 to 568, bobbing 10 pixels on a sine of their index.
  for (int i = 0; i < 12; ++i)
    Lantern(&c, 40.0f + i * 48, 640 + 10 * std::sin(i * 1.3f), 7, Rgb(255, 170, 80));
  return c;
}

Canvas StormClouds() {
  Canvas c = MakeCanvas(kW, kH, Rgb(0, 0, 0));
  Sky(&c, Rgb(40, 44, 56), Rgb(110, 116, 124), 0.55f);
  // Seven dark clouds 150 pixels apart, heights swinging 30 pixels on a sine; seeds 70 to 76 give
  // each its own shape.
  for (int i = 0; i < 7; ++i)
    Cloud(&c, 80.0f + i * 150, 120.0f + 30 * std::sin(i * 2.0f), 90, Rgb(30, 32, 40, 0.9f), 70 + i);
  Sea(&c, 420, Rgb(70, 80, 90), Rgb(20, 26, 34), Rgb(220, 230, 240, 0.6f), 77);
  Random rnd{78};
  for (int i = 0; i < 400; ++i) {
    // x reaches 1100, past the right edge, because each streak runs 14 pixels left over 40 down,
    // so those starting beyond it still cross it.
    float x = rnd.Unit() * 1100, y = rnd.Unit() * 768;
    DrawLine(&c, x, y, x - 14, y + 40, 1.2f, Rgb(200, 210, 230, 0.35f));
  }
  return c;
}

Canvas HarbourDusk() {
  Canvas c = MakeCanvas(kW, kH, Rgb(0, 0, 0));
  FillVerticalGradient(&c, {{0, Rgb(90, 60, 140)},
                            {0.5f, Rgb(250, 140, 90)},
                            {0.58f, Rgb(255, 190, 120)},
                            {1, Rgb(255, 190, 120)}});
  // The sun's centre is 20 pixels above the sea's top at 440, and the sea is drawn over its lower
  // part.
  FillCircle(&c, 700, 420, 50, Rgb(255, 220, 150), 3);
  Sea(&c, 440, Rgb(200, 110, 90), Rgb(40, 30, 60), Rgb(255, 210, 150, 0.8f), 91);
  Boat(&c, 250, 560, 110, Rgb(50, 40, 60));
  Boat(&c, 520, 520, 70, Rgb(60, 50, 70));
  FillRect(&c, 760, 300, 900, 560, Rgb(60, 40, 50));  // the festival tower's frame
  // Five braces across the frame's 140-pixel width, each dropping 60 pixels from left to right.
  for (int i = 0; i < 5; ++i)
    DrawLine(&c, 760, 300.0f + i * 60, 900, 360.0f + i * 60, 4, Rgb(90, 60, 60));
  for (int i = 0; i < 6; ++i) Lantern(&c, 770.0f + i * 26, 300, 8, Rgb(255, 160, 80));
  FillRect(&c, 0, 600, 1024, 768, Rgb(40, 30, 40));
  return c;
}

Canvas BoatShed() {
  Canvas c = MakeCanvas(kW, kH, Rgb(34, 24, 20));
  FillVerticalGradient(&c, {{0, Rgb(30, 22, 20)}, {0.7f, Rgb(70, 50, 36)}, {1, Rgb(50, 36, 28)}});
  // Nine wall posts every 128 pixels, 6 wide, down to 520, the bench top.
  for (int i = 0; i < 9; ++i) FillRect(&c, i * 128.0f, 0, i * 128.0f + 6, 520, Rgb(24, 16, 14));
  FillGlow(&c, 512, 220, 400, Rgb(255, 190, 110, 0.7f));
  FillCircle(&c, 512, 220, 14, Rgb(255, 240, 200), 2);
  FillRect(&c, 200, 520, 824, 560, Rgb(90, 60, 40));    // the work bench
  FillCircle(&c, 420, 490, 50, Rgb(120, 110, 100), 2);  // the motor
  FillRect(&c, 460, 470, 560, 510, Rgb(100, 90, 80));
  for (int i = 0; i < 8; ++i) FillCircle(&c, 600.0f + i * 24, 506, 6, Rgb(170, 160, 150), 1.5f);
  FillRect(&c, 230, 560, 250, 768, Rgb(60, 40, 30));
  FillRect(&c, 774, 560, 794, 768, Rgb(60, 40, 30));
  return c;
}

Canvas StarrySky() {  // drawn for the 8-bit palette picture: a ramp of night blues
  Canvas c = MakeCanvas(kW, kH, Rgb(0, 0, 0));
  Sky(&c, Rgb(2, 4, 20), Rgb(30, 40, 90), 0.8f);
  // 700 stars reaching down to 640, above the hills near 690.
  Stars(&c, 640, 700, 121);
  Random rnd{122};
  // t places each dot along a diagonal from (0, 560) to (1024, 80), scattered up to 70 pixels
  // either way; 1200 faint dots stack into a band.
  for (int i = 0; i < 1200; ++i) {  // the band of the Milky Way
    float t = rnd.Unit();
    float x = t * 1024, y = 560 - t * 480 + (rnd.Unit() - 0.5f) * 140;
    FillCircle(&c, x, y, 0.8f + rnd.Unit() * 2.5f, Rgb(200, 210, 255, 0.25f), 2);
  }
  // Drawn last, so the dark ridge near 690 hides the stars and band below it.
  Hills(&c, 690, 20, 0.004f, 2.0f, Rgb(4, 6, 12));
  return c;
}

Canvas LanternStreet() {
  Canvas c = MakeCanvas(kW, kH, Rgb(0, 0, 0));
  Sky(&c, Rgb(20, 20, 60), Rgb(80, 50, 90), 0.5f);
  // Two dark buildings slant in from both edges to x 380 and 644, leaving a lighter street between
  // them.
  FillPolygon(&c, {{0, 768}, {0, 200}, {380, 330}, {380, 768}}, Rgb(40, 30, 40));
  FillPolygon(&c, {{1024, 768}, {1024, 200}, {644, 330}, {644, 768}}, Rgb(40, 30, 40));
  FillPolygon(&c, {{380, 768}, {380, 520}, {644, 520}, {644, 768}}, Rgb(70, 60, 70));
  // Three rows of ten lanterns, t 0 to 1 across x 60 to 964; the sine adds up to 60 pixels in the
  // middle so each row sags, radii 14, 11 and 8 row by row, the middle row red.
  for (int row = 0; row < 3; ++row)
    for (int i = 0; i < 10; ++i) {
      float t = i / 9.0f;
      float x = 60 + t * 904;
      float y = 240.0f + row * 70 + 60 * std::sin(t * kPi);
      Lantern(&c, x, y, 14 - row * 3.0f, row == 1 ? Rgb(255, 120, 90) : Rgb(255, 190, 100));
    }
  return c;
}

Canvas MorningAfter() {  // chapter 7: the storm has passed
  Canvas c = MakeCanvas(kW, kH, Rgb(0, 0, 0));
  Sky(&c, Rgb(60, 150, 240), Rgb(210, 240, 255), 0.52f);
  FillGlow(&c, 200, 120, 300, Rgb(255, 255, 230, 0.8f));
  Sea(&c, 400, Rgb(120, 200, 230), Rgb(20, 100, 160), Rgb(255, 255, 255, 0.8f), 81);
  Hills(&c, 520, 40, 0.005f, 0.3f, Rgb(80, 150, 80));
  Lighthouse(&c, 640, 520, 220, false);
  return c;
}

Canvas FestivalBeach() {
  Canvas c = MakeCanvas(kW, kH, Rgb(0, 0, 0));
  Sky(&c, Rgb(10, 10, 40), Rgb(40, 30, 70), 0.4f);
  Stars(&c, 300, 80, 82);
  // The sea starts at 300, where the stars stop; the beach tilts from 520 at the left edge to 430
  // at the right.
  Sea(&c, 300, Rgb(20, 24, 60), Rgb(8, 10, 30), Rgb(255, 180, 120, 0.4f), 83);
  FillPolygon(&c, {{0, 768}, {0, 520}, {1024, 430}, {1024, 768}}, Rgb(90, 76, 70));
  // 24 lanterns rising 90 pixels from left to right with the beach, the green channel cycling 170,
  // 140, 110 by i % 3.
  for (int i = 0; i < 24; ++i) {
    float t = i / 23.0f;
    Lantern(&c, 40 + t * 960, 560 - t * 90 + 6 * std::sin(i * 0.9f), 9,
            Rgb(255, 170 - (i % 3) * 30, 80));
  }
  // Six stall awnings, each 150 pixels right and 15 up from the last.
  for (int i = 0; i < 6; ++i)
    FillRect(&c, 100.0f + i * 150, 600.0f - i * 15, 190.0f + i * 150, 660.0f - i * 15,
             Rgb(180, 60, 60, 0.9f));
  return c;
}

Canvas BeamOverSea(bool close) {  // the textless sequence: the light comes on
  Canvas c = MakeCanvas(kW, kH, Rgb(0, 0, 0));
  Sky(&c, Rgb(4, 6, 24), Rgb(20, 30, 70), 0.6f);
  // The two frames differ in star seed, 91 when close and 92 otherwise; the close one shows the
  // lamp's glare in the middle instead of the far lit lighthouse.
  Stars(&c, 440, 220, close ? 91u : 92u);
  Sea(&c, 460, Rgb(16, 26, 64), Rgb(2, 6, 20), Rgb(200, 220, 255, 0.5f), 93);
  if (close) {
    FillGlow(&c, 512, 384, 480, Rgb(255, 250, 220, 0.95f));
    FillCircle(&c, 512, 384, 120, Rgb(255, 255, 240), 20);
  } else {
    Lighthouse(&c, 160, 470, 230, true, 0.12f);
  }
  return c;
}

// An emblem of our own: a ring of waves around a small lighthouse, on transparent ground.
void Emblem(Canvas* c, float cx, float cy, float r) {
  // A blue disc, a cream one at 0.86r and a blue one at 0.80r leave a cream ring 0.06r wide; below
  // the middle, three rows of wave dots 2 pixels apart wobble 4 pixels on a sine.
  FillGlow(c, cx, cy, r * 1.3f, Rgb(255, 240, 190, 0.5f));
  FillCircle(c, cx, cy, r, Rgb(30, 60, 120, 0.95f), 3);
  FillCircle(c, cx, cy, r * 0.86f, Rgb(240, 230, 200, 0.95f), 3);
  FillCircle(c, cx, cy, r * 0.80f, Rgb(40, 90, 160, 0.95f), 3);
  for (int k = 0; k < 3; ++k) {
    float y = cy + r * (0.25f + 0.16f * k);
    for (float x = cx - r * 0.7f; x < cx + r * 0.7f; x += 2)
      FillCircle(c, x, y + 4 * std::sin(x * 0.08f), 2.0f, Rgb(200, 230, 255, 0.8f), 1);
  }
  // Base 0.25r below the centre and height 0.8r put the lamp, 0.88r above the base, 0.63r above
  // the centre, inside the disc.
  Lighthouse(c, cx, cy + r * 0.25f, r * 0.8f, true, 0.5f);
}

Canvas TitleLogo() {  // "taitoru.tga": shown at 208 x 144 design pixels
  // Twice the design size each way, on transparent ground.
  Canvas c = MakeCanvas(416, 288, {0, 0, 0, 0});
  Emblem(&c, 208, 120, 96);
  // Centred by measured width; the shadow copy goes first, 2 pixels right and down, so the light
  // copy sits over it.
  float w = DotTextWidth("KOVA MINI", 6);
  DrawDotText(&c, "KOVA MINI", 208 - w / 2 + 2, 238, 6, Rgb(0, 0, 0, 0.6f));
  DrawDotText(&c, "KOVA MINI", 208 - w / 2, 236, 6, Rgb(255, 250, 235));
  return c;
}

Canvas StartLabel() {  // "beginning.tga": shown at 177 x 44
  Canvas c = MakeCanvas(354, 88, {0, 0, 0, 0});
  // A slanted plate and a play triangle at the left, the word starting after it at x 76.
  FillPolygon(&c, {{10, 14}, {344, 14}, {334, 74}, {0, 74}}, Rgb(20, 40, 90, 0.6f));
  FillPolygon(&c, {{30, 28}, {52, 44}, {30, 60}}, Rgb(255, 230, 160));
  DrawDotText(&c, "START", 76, 23, 6, Rgb(255, 250, 235));
  return c;
}

Canvas ParentLogo() {  // "logologo.tga": full screen, the parent maker's mark
  Canvas c = MakeCanvas(kW, kH, {0, 0, 0, 0});
  for (int i = 0; i < 6; ++i) {  // a swirl of six petals
    // Petals sit 70 pixels from (512, 300) at 60-degree steps, red rising and blue falling by
    // petal: (80, 120, 230) for the first, (205, 120, 130) for the sixth.
    float a = i * kPi / 3;
    FillCircle(&c, 512 + 70 * std::cos(a), 300 + 70 * std::sin(a), 60,
               Rgb(80 + i * 25, 120, 230 - i * 20, 0.7f), 4);
  }
  FillCircle(&c, 512, 300, 40, Rgb(255, 255, 255, 0.95f), 3);
  float w = DotTextWidth("VORTELIS SOFT", 9);
  DrawDotText(&c, "VORTELIS SOFT", 512 - w / 2, 470, 9, Rgb(235, 240, 255));
  return c;
}

Canvas
TitleCallPicture() {  // "tai_02.tga": the title again, under a night sky, before the epilogue
  Canvas c = MakeCanvas(kW, kH, {0, 0, 0, 0});
  // Every pixel is set, not blended: a blue that brightens toward the top, since (1 - dy) / 2 is 1
  // at the top row and near 0 at the bottom, with alpha 1 inside elliptical distance 0.7 fading
  // linearly to 0 at 1.2; the right edge's middle, d 1, gets 0.4 and the corners get 0.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      float dx = (x - 512) / 512.0f, dy = (y - 384) / 384.0f;
      float d = std::sqrt(dx * dx + dy * dy);
      float a = d < 0.7f ? 1.0f : std::max(0.0f, 1 - (d - 0.7f) / 0.5f);
      c.pixels[static_cast<size_t>(y) * kW + x] = {
          0.05f + 0.1f * (1 - dy) / 2, 0.07f + 0.12f * (1 - dy) / 2, 0.2f + 0.2f * (1 - dy) / 2, a};
    }
  Stars(&c, 768, 150, 141);
  Emblem(&c, 512, 320, 170);
  float w = DotTextWidth("KOVA MINI", 12);
  DrawDotText(&c, "KOVA MINI", 512 - w / 2, 540, 12, Rgb(255, 250, 235));
  return c;
}

std::vector<Colour> NightPalette() {  // 256 colours: night blues to star white
  std::vector<Colour> p;
  // t runs 0 to 1 over 256 entries, from (0, 0.02, 0.08) to (1, 0.97, 0.98); blue rises by a
  // square root and red and green by squares, so t 0.5 is a blue (0.25, 0.26, 0.72).
  for (int i = 0; i < 256; ++i) {
    float t = i / 255.0f;
    p.push_back({t * t, 0.02f + t * 0.95f * t, 0.08f + 0.9f * std::sqrt(t), 1});
  }
  return p;
}

}  // namespace

std::vector<PictureFile> MakeDataPictures() {
  std::vector<PictureFile> out;
  // One black canvas goes out twice: as an 8-bit BMP with a two-colour palette and as a 32-bit
  // TGA.
  Canvas black = MakeCanvas(kW, kH, Rgb(0, 0, 0));
  std::vector<Colour> two = {Rgb(0, 0, 0), Rgb(255, 255, 255)};
  out.push_back({"blackback.bmp", EncodeBmp8(black, two)});
  out.push_back({"blackferd.tga", EncodeTga32(black)});
  // LampRoom and BeamOverSea each yield two pictures by their flag, and StarrySky alone among the
  // scenes goes through the 256-colour NightPalette; 21 files in all.
  out.push_back({"m01.bmp", EncodeBmp24(DawnCape())});
  out.push_back({"taitoru.tga", EncodeTga32(TitleLogo())});
  out.push_back({"beginning.tga", EncodeTga32(StartLabel())});
  out.push_back({"cg0000.bmp", EncodeBmp24(TallCape())});
  out.push_back({"cg0001.bmp", EncodeBmp24(SeasideRoad())});
  out.push_back({"cg0002.bmp", EncodeBmp24(LampRoom(false))});
  out.push_back({"cg0003.bmp", EncodeBmp24(Staircase())});
  out.push_back({"cg0004.bmp", EncodeBmp24(FireworkNight())});
  out.push_back({"m07.bmp", EncodeBmp24(StormClouds())});
  out.push_back({"m09.bmp", EncodeBmp24(HarbourDusk())});
  out.push_back({"m10.bmp", EncodeBmp24(BoatShed())});
  out.push_back({"m12.bmp", EncodeBmp8(StarrySky(), NightPalette())});
  out.push_back({"m13.bmp", EncodeBmp24(LanternStreet())});
  out.push_back({"hcg8000.bmp", EncodeBmp24(MorningAfter())});
  out.push_back({"hcg8001.bmp", EncodeBmp24(FestivalBeach())});
  out.push_back({"hcg8002.bmp", EncodeBmp24(LampRoom(true))});
  out.push_back({"hcg8003.bmp", EncodeBmp24(BeamOverSea(false))});
  out.push_back({"hcg8004.bmp", EncodeBmp24(BeamOverSea(true))});
  out.push_back({"tai_02.tga", EncodeTga32(TitleCallPicture())});
  return out;
}

// Apart from MakeDataPictures because PlanDataSet puts it in the parent's picture pack, not ours.
PictureFile MakeParentLogo() {
  return {"logologo.tga", EncodeTga32(ParentLogo())};
}

std::string MakeGlyphBackground() {
  // 58 pixels wide: 174 bytes a row, so every row carries two bytes of padding.
  return EncodeBmp24(MakeCanvas(58, 58, Rgb(0, 0, 0)));
}
