// The vector kernel of the general path: a batch of row pieces, depth test, Gouraud or flat
// colours, perspective-correct texture coordinates, bilinear or nearest sampling, the stage
// cascade, specular, vertex fog and the write, eight pixels at a time across the pieces. A batch
// holds the pieces of one triangle or of several consecutive ones whose plans agree on all but
// their planes (span_run.h gathers them). It draws the same bytes as the general path (DrawChunk)
// drawing the triangles one after another, for every state it takes; the others stay with
// DrawChunk. Compiled for SSE2, AVX2 and AVX-512 (general_kernels.cpp) and picked with the
// sprite kernels.
#pragma once

#include <cstdint>

#include "raster/triangle_plan.h"

namespace raster_internal {

// Whether the kernel draws a triangle of this plan: every state but the alpha test and table
// fog (and the sprite's own paths, decided before).
bool GeneralChunkFits(const Plan& p);

// A batch at most: its pixels (a whole piece always fits) and its triangles. Large batches pay:
// the passes over them run longer between the set-ups of their triangles, which take the
// processor's caches and predictors elsewhere.
constexpr int kBatchPixels = 2048;
constexpr int kBatchTriangles = 64;
// The planes a triangle lists at most: z, 1/w, four diffuse and four specular channels, u and v
// a stage.
constexpr int kMaxPlanes = 10 + 2 * kRasterStages;

// The planes of a plan that vary across pixels, as the kernel reads them: each one's place in a
// triangle's list (-1 when not listed; diffuse and specular the first of r, g, b, a), and where
// each listed plane is in a Plan. Plans that agree for a batch list the same planes.
struct PlaneLayout {
  int count;
  int z, rhw, diffuse, specular;
  int u[kRasterStages], v[kRasterStages];
  uint16_t offset[kMaxPlanes];  // bytes from the start of a Plan
};
void LayOutPlanes(const Plan& p, PlaneLayout* out);

// The pieces spans[0 .. count) of consecutive triangles of one draw, in the order they are drawn:
// triangle t's are first[t] .. first[t + 1), and its listed planes are c[t][k] + dx[t][k] x +
// dy[t][k] y. Everything else comes from plan, the first triangle's: the others agree with it.
// At most kBatchPixels pixels. The arrays are left uninitialised: a run is made for every draw.
struct GeneralBatch {
  Plan plan;
  PlaneLayout layout;
  int count;  // pieces
  int total;  // their pixels
  int triangles;
  RowSpan spans[kSpanRun];
  uint16_t first[kBatchTriangles + 1];
  double c[kBatchTriangles][kMaxPlanes];
  float dx[kBatchTriangles][kMaxPlanes], dy[kBatchTriangles][kMaxPlanes];
};

// The batch's pieces, as DrawChunk draws each of them in order (counters included).
void GeneralSpansSse2(const GeneralBatch& b);
void GeneralSpansAvx2(const GeneralBatch& b);
void GeneralSpansAvx512(const GeneralBatch& b);

}  // namespace raster_internal
