// A triangle's set-up and its drawing plan: edge functions and planes on snapped positions, and
// what each stage and the blend need, decided once per triangle.
#pragma once

#include <cmath>
#include <cstdint>

#include "raster/pixel_formats.h"

namespace raster_internal {
// ---- Triangle set-up ------------------------------------------------------------------------------

// An attribute as a linear function of the pixel position: v(x, y) = c + dx x + dy y.
struct Plane {
  double c = 0;
  float dx = 0, dy = 0;
  float At(double x, double y) const { return static_cast<float>(c + dx * x + dy * y); }
};

inline int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

struct Setup {
  float x0, y0, ex1, ey1, ex2, ey2, inv_det;
  Plane MakePlane(float f0, float f1, float f2) const {
    Plane p;
    float d1 = f1 - f0, d2 = f2 - f0;
    p.dx = (d1 * ey2 - d2 * ey1) * inv_det;
    p.dy = (d2 * ex1 - d1 * ex2) * inv_det;
    p.c = static_cast<double>(f0) - static_cast<double>(p.dx) * x0 -
          static_cast<double>(p.dy) * y0;
    return p;
  }
};

inline bool Finite(float v) { return std::isfinite(v); }

// ---- Per-triangle plan ---------------------------------------------------------------------------

struct StagePlan {
  const RasterStage* stage;
  const PixelBuffer* tex;
  Plane u, v;  // texture coordinates, premultiplied by 1/w when perspective
  bool linear;
  int w_mask, h_mask;  // size - 1 for powers of two, else -1
};

struct Plan {
  const RasterState* s;
  bool persp;
  Plane z, rhw;
  Plane diffuse[4], specular[4];
  bool diffuse_flat, specular_flat;
  uint32_t diffuse_const, specular_const;
  bool need_specular;  // a stage reads it, or it is added
  bool vertex_fog;
  int stage_count;
  StagePlan stages[kRasterStages];
  bool skip_color;
  // The sprite's case: one stage modulating texture and a constant diffuse colour, blended
  // by source alpha over inverse source alpha (or not blended) into a 32-bit target, with no
  // specular, fog or alpha test; FusedSprite does it in one pass.
  bool fused;
  // The same into a 32-bit or 15/16-bit target, affine, linear and with v constant along each
  // row, over no depth or a constant one: the sprite span kernels do it.
  bool sprite;
  // Every other state but the alpha test and table fog: the general chunk kernel draws it.
  bool general_kernel;
};

// A piece of one row of a triangle: n pixels (1 .. kChunk) of row y from x0. A triangle's rows
// are drawn as runs of these, top to bottom, each row's pieces left to right.
struct RowSpan {
  int y, x0, n;
};
constexpr int kSpanRun = 448;  // the pieces handed over at once at most

// The general path: one piece of a row under the plan, whatever its state (raster.cpp).
void DrawChunk(const Plan& p, int y, int x0, int n);

inline uint32_t PackColor(const float c[4]) {
  auto ch = [](float v) -> uint32_t {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<uint32_t>(v + 0.5f);
  };
  return (ch(c[3]) << 24) | (ch(c[0]) << 16) | (ch(c[1]) << 8) | ch(c[2]);
}

inline uint32_t ClampByte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint32_t>(v + 0.5f);
}

}  // namespace raster_internal
