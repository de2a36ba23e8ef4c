#include "raster/span_run.h"

#include <cstring>

#include "raster/sprite_kernels.h"

namespace raster_internal {

namespace {

// Whether a triangle of plan b may join a batch that began with a triangle of plan a: the kernel
// reads only b's planes, and takes the rest from a. The state is the same record, so what it
// alone decides agrees (the stages, their textures and masks, the listing of depth, specular and
// fog); what the vertices decide is compared: perspective, flat colours and their values, each
// stage's filter and whether its rows take the row sampler (an affine row of constant v).
bool Agree(const Plan& a, const Plan& b) {
  if (a.s != b.s || a.persp != b.persp || a.diffuse_flat != b.diffuse_flat) return false;
  if (a.diffuse_flat && a.diffuse_const != b.diffuse_const) return false;
  if ((a.need_specular || a.vertex_fog) &&
      (a.specular_flat != b.specular_flat ||
       (a.specular_flat && a.specular_const != b.specular_const)))
    return false;
  for (int k = 0; k < a.stage_count; ++k) {
    const StagePlan &x = a.stages[k], &y = b.stages[k];
    if (x.linear != y.linear) return false;
    if (x.tex && x.linear && !a.persp && (x.v.dx == 0) != (y.v.dx == 0)) return false;
  }
  return true;
}

// Whether a stage samples the buffer being drawn into: a later triangle of a batch would read
// texels before the earlier ones' writes reached them.
bool SamplesItsTarget(const Plan& p) {
  for (int k = 0; k < p.stage_count; ++k) {
    const PixelBuffer* tex = p.stages[k].tex;
    if (tex && (tex == p.s->target || tex == p.s->depth)) return true;
  }
  return false;
}

}  // namespace

void SpanRun::Begin(const Plan& p) {
  GeneralBatch& b = batch;
  if (!p.general_kernel) {
    if (b.triangles) Flush();
    direct_ = &p;
    return;
  }
  if (b.triangles && (alone_ || b.triangles == kBatchTriangles || !Agree(b.plan, p))) Flush();
  if (b.triangles == 0) {
    b.plan = p;
    LayOutPlanes(p, &b.layout);
    alone_ = SamplesItsTarget(p);
  }
  const int t = b.triangles++;
  b.first[t] = static_cast<uint16_t>(b.count);
  const auto* plan = reinterpret_cast<const uint8_t*>(&p);
  for (int k = 0; k < b.layout.count; ++k) {
    const Plane& pl = *reinterpret_cast<const Plane*>(plan + b.layout.offset[k]);
    b.c[t][k] = pl.c, b.dx[t][k] = pl.dx, b.dy[t][k] = pl.dy;
  }
  open_ = true;
}

void SpanRun::End() {
  GeneralBatch& b = batch;
  if (direct_) {
    Flush();
    direct_ = nullptr;
    return;
  }
  open_ = false;
  // A triangle with no piece in the rows drawn leaves no trace in the batch.
  if (b.triangles && b.first[b.triangles - 1] == b.count) --b.triangles;
}

void SpanRun::Flush() {
  GeneralBatch& b = batch;
  if (direct_) {
    for (int k = 0; k < b.count; ++k) DrawChunk(*direct_, b.spans[k].y, b.spans[k].x0, b.spans[k].n);
    b.count = b.total = 0;
    return;
  }
  if (b.count) {
    b.first[b.triangles] = static_cast<uint16_t>(b.count);
    g_kernels->general_spans(b);
  }
  b.count = b.total = 0;
  if (!open_) {
    b.triangles = 0;
    return;
  }
  // The triangle being walked goes on in the next batch, as its first.
  const int last = b.triangles - 1, n = b.layout.count;
  if (last > 0) {
    std::memcpy(b.c[0], b.c[last], sizeof(double) * static_cast<size_t>(n));
    std::memcpy(b.dx[0], b.dx[last], sizeof(float) * static_cast<size_t>(n));
    std::memcpy(b.dy[0], b.dy[last], sizeof(float) * static_cast<size_t>(n));
  }
  b.triangles = 1;
  b.first[0] = 0;
}

}  // namespace raster_internal
