// The vector kernel of the general path: a run of a triangle's row pieces, depth test, Gouraud or
// flat colours, perspective-correct texture coordinates, bilinear or nearest sampling, the stage
// cascade, specular, vertex fog and the write, eight pixels at a time across the pieces. It draws
// the same bytes as the general path (DrawChunk) for every state it takes; the others stay with
// DrawChunk. Compiled for SSE2, AVX2 and AVX-512 (general_kernels.cpp) and picked with the
// sprite kernels.
#pragma once

#include "raster/triangle_plan.h"

namespace raster_internal {

// Whether the kernel draws a triangle of this plan: every state but the alpha test and table
// fog (and the sprite's own paths, decided before).
bool GeneralChunkFits(const Plan& p);

// The pieces of rows spans[0 .. count), as DrawChunk draws each (counters included).
void GeneralSpansSse2(const Plan& p, const RowSpan* spans, int count);
void GeneralSpansAvx2(const Plan& p, const RowSpan* spans, int count);
void GeneralSpansAvx512(const Plan& p, const RowSpan* spans, int count);

}  // namespace raster_internal
