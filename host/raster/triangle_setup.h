// A triangle's set-up and the walk of its rows. The set-up snaps the positions, culls, finds the
// rows and plans the drawing (triangle_plan.h); the walk steps each edge's bound on the pixels
// from row to row in integers, with no division per row, and hands the rows' pieces to the span
// paths in runs. A triangle drawn band by band (raster_queue.cpp) is set up once and walked in
// each band.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/band_threads.h"
#include "raster/triangle_plan.h"

namespace raster_internal {

class SpanRun;

// One edge's bound on the pixels of row y: floor(k(y) / d), d > 0, where k(y) = a y + b is the
// edge function at the row's pixel centres (1/16 pixels, the fill rule's bias included) scaled so
// that the bound is a column. From one row to the next the quotient grows by step_q and the
// remainder by step_r (the quotient and remainder of a by d). On the rows between the edge's
// ends the bound is a column of the guard band, so that the steps fit 32 bits.
struct EdgeBound {
  int64_t a, b;
  int32_t d, step_q, step_r;
};

// An edge's bound on one row: floor(k(y) / d) and the remainder.
struct EdgeCursor {
  int32_t q, r;
};

// The rows of a triangle and their pixels. The long edge, from the top vertex to the bottom one,
// bounds every row on one side; on the other, the edge from the top to the middle vertex bounds
// the rows above the middle vertex and the edge from it to the bottom the rest (at the middle
// vertex's row both give the same bound, and on the rows of one the other bounds nothing).
// A left edge bounds a row from x = -bound, a right one up to x = bound.
struct RowWalk {
  int first, last;   // the rows with pixels, within the clip
  int split;         // the first row at or below the middle vertex
  int x_min, x_max;  // the clip's columns, inclusive
  bool long_left;    // whether the long edge is on the left
  EdgeBound long_edge, upper, lower;
  // The long and the upper edge's cursors on the first row, the lower edge's on its first row
  // (the first at or below the middle vertex): a walk from the first row starts with them.
  EdgeCursor long_first, upper_first, lower_first;
};

// A triangle set up for drawing.
struct TriangleSetup {
  Plan plan;
  RowWalk walk;
};

// A triangle snapped and culled: its vertices clockwise on screen with their snapped positions,
// and the rows from its top to its bottom within the clip (row0 .. row1, not empty).
struct TriangleShape {
  const RasterVertex* v[3];
  const RasterVertex* first;  // the first vertex as given: flat shading takes its colours
  int64_t x[3], y[3];         // 1/16 pixels
  bool persp;
  int row0, row1;
};

// Snaps and culls a triangle; false when it draws nothing: a vertex is not finite or lies outside
// the guard band, the area is 0, the winding is culled, the 1/w differ and one is not positive, or
// no row of it is inside the clip.
bool ShapeTriangle(const RasterState& s, const RasterVertex& a, const RasterVertex& b,
                   const RasterVertex& c, TriangleShape* shape);

// What a batch draws over whatever was there: the rectangle of pixels x0 .. x1 - 1, y0 .. y1 - 1
// whose colour (color) and depth (depth) it writes at every pixel, from values that do not
// depend on those the target and the depth buffer held. Known only for two triangles that make
// an axis-aligned rectangle, under a state whose depth test passes everywhere; false otherwise.
struct Overwrite {
  bool color = false, depth = false;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
bool BatchOverwrites(const RasterState& s, const RasterVertex* vertices, const uint32_t* indices,
                     size_t count, Overwrite* out);

// The plan and the row walk of a shaped triangle.
void SetUpTriangle(const RasterState& s, const TriangleShape& shape, TriangleSetup* t);

// Draws the triangle's rows that the band set owns through the run, which may keep them pending
// with those of the triangles before it (span_run.h).
void DrawTriangleRows(const TriangleSetup& t, const BandSet& bands, SpanRun& run);

// One triangle's rows of the band set (all rows for a set of one thread): the three above. The
// triangle is counted by the set that owns its first row.
void DrawTriangle(const RasterState& s, const RasterVertex& a, const RasterVertex& b,
                  const RasterVertex& c, const BandSet& bands, SpanRun& run);

// A set-up kept for a triangle's later bands, in as few bytes as its stages need.
size_t PackedSetupBytes(int stage_count);
size_t PackSetup(const TriangleSetup& t, uint8_t* out);  // returns the bytes written
void UnpackSetup(const uint8_t* in, TriangleSetup* t);

}  // namespace raster_internal
