// The row pieces a triangle's walk hands over, waiting to be drawn. For the general kernel's
// plans they are gathered across triangles: the pieces of consecutive triangles of a draw whose
// plans agree on everything but their planes make one batch (general_kernels.h) of up to
// kSpanRun pieces, kBatchPixels pixels and kBatchTriangles triangles, which the kernel draws as
// the triangles drawn one after another would be. The other paths' pieces are drawn by the end of their triangle.
//
// A run belongs to one draw on one thread (one band set). Its pending pieces have not reached
// the target or the depth buffer yet: a triangle of another path or one that does not agree
// flushes the run before its own pieces, and the run's owner flushes it before anything else
// reads or writes those buffers (a clear, another draw) and at the end of the draw, as the
// destructor does too.
#pragma once

#include "raster/general_kernels.h"

namespace raster_internal {

class SpanRun {
 public:
  SpanRun() { batch.count = batch.total = batch.triangles = 0; }
  SpanRun(const SpanRun&) = delete;
  SpanRun& operator=(const SpanRun&) = delete;
  ~SpanRun() { Flush(); }

  // The pieces of a triangle of this plan follow (p lives until End).
  void Begin(const Plan& p);
  // The triangle's pieces are all in.
  void End();
  // Draws every pending piece.
  void Flush();

  // The walk appends the pieces: spans[count] of n pixels, count and total raised, after a Flush
  // when count is kSpanRun or total + n passes kBatchPixels.
  GeneralBatch batch;

 private:
  const Plan* direct_ = nullptr;  // the triangle's own plan, for pieces the kernel does not draw
  bool open_ = false;             // a triangle of the batch is between Begin and End
  bool alone_ = false;            // the batch's triangles must each be drawn by itself
};

}  // namespace raster_internal
