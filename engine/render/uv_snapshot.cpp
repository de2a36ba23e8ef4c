/*
 * Creates, fills, applies and destroys UV snapshot records. CreateUvSnapshotOf gets the record
 * from CreateUvSnapshot, then two float arrays of count entries, and copies each vertex's first
 * texture pair into u and v. WriteUvOffset later walks the same vertex layout through PairAt and
 * writes base plus offset back. DestroyUvSnapshot frees the arrays and the record only at the last
 * reference, so a partly filled record can be handed to it when an array fails.
 */
#include "engine/render/uv_snapshot.h"

#include "engine/base/memory.h"

int32_t CreateUvSnapshot(UvSnapshot** out) {
  *out = nullptr;
  EngineObject* object = AllocateObject(kTypeUvSnapshot, sizeof(UvSnapshot));
  if (object == nullptr) return E_FAIL;
  *out = reinterpret_cast<UvSnapshot*>(object);
  return 0;
}

void DestroyUvSnapshot(UvSnapshot* snapshot) {
  // A true return from DropExtraReference leaves the record alive for its other holders; only past
  // it are the arrays and the record freed.
  if (snapshot == nullptr || DropExtraReference(AsObject(snapshot))) return;
  if (snapshot->u != nullptr) MemFree(snapshot->u);
  if (snapshot->v != nullptr) MemFree(snapshot->v);
  FreeObject(AsObject(snapshot));
}

namespace {

// The first texture pair of vertex i of a vertex array of stride bytes (a whole number of
// floats: every vertex format is built of 4-byte fields).
template <typename F>
F* PairAt(F* firstUv, int32_t stride, int32_t i) {
  // The stride is in bytes but the pointer steps in floats: a stride of 20 bytes is five floats,
  // so vertex 3's pair starts at firstUv + 15.
  return firstUv + static_cast<size_t>(i) * (stride / sizeof(float));
}

}  // namespace

int32_t CreateUvSnapshotOf(UvSnapshot** out, int32_t sourceType, EngineObject* source,
                           const float* firstUv, int32_t stride, int32_t count) {
  *out = nullptr;
  UvSnapshot* snapshot = nullptr;
  const int32_t result = CreateUvSnapshot(&snapshot);
  if (result != 0) return result;
  // A negative count saves nothing: the vertex count is 0 and the copy loop never runs.
  if (count < 0) count = 0;
  snapshot->source_type = sourceType;
  snapshot->source = source;
  snapshot->vertex_count = count;
  const int32_t bytes = count * static_cast<int32_t>(sizeof(float));
  snapshot->u = static_cast<float*>(MemAlloc(bytes));
  snapshot->v = static_cast<float*>(MemAlloc(bytes));
  if (snapshot->u == nullptr || snapshot->v == nullptr) {
    // The record has its one reference here, so this frees whichever array was had and the record
    // itself.
    DestroyUvSnapshot(snapshot);
    return -1;
  }
  for (int32_t i = 0; i < count; i++) {
    const float* pair = PairAt(firstUv, stride, i);
    snapshot->u[i] = pair[0];
    snapshot->v[i] = pair[1];
  }
  *out = snapshot;
  return 0;
}

void WriteUvOffset(const UvSnapshot* snapshot, float* firstUv, int32_t stride, int32_t count,
                   float du, float dv) {
  if (snapshot == nullptr || snapshot->u == nullptr || snapshot->v == nullptr) return;
  // Only the smaller count is written: a snapshot of 100 vertices applied to a drawable of 80
  // writes 80.
  const int32_t n = snapshot->vertex_count < count ? snapshot->vertex_count : count;
  for (int32_t i = 0; i < n; i++) {
    float* pair = PairAt(firstUv, stride, i);
    pair[0] = du + snapshot->u[i];
    pair[1] = dv + snapshot->v[i];
  }
}
