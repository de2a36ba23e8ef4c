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
  if (snapshot == nullptr || DropExtraReference(AsObject(snapshot))) return;
  if (snapshot->u != nullptr) MemFree(snapshot->u);
  if (snapshot->v != nullptr) MemFree(snapshot->v);
  FreeObject(AsObject(snapshot));
}

int32_t CreateSizedUvSnapshot(UvSnapshot** out, int32_t sourceType, EngineObject* source,
                              int32_t count) {
  *out = nullptr;
  UvSnapshot* snapshot = nullptr;
  const int32_t result = CreateUvSnapshot(&snapshot);
  if (result != 0) return result;
  if (count < 0) count = 0;
  snapshot->source_type = sourceType;
  snapshot->source = source;
  snapshot->vertex_count = count;
  const int32_t bytes = count * static_cast<int32_t>(sizeof(float));
  snapshot->u = static_cast<float*>(MemAlloc(bytes));
  snapshot->v = static_cast<float*>(MemAlloc(bytes));
  if (snapshot->u == nullptr || snapshot->v == nullptr) {
    DestroyUvSnapshot(snapshot);
    return -1;
  }
  *out = snapshot;
  return 0;
}

int32_t UvSnapshotSpan(const UvSnapshot* snapshot, int32_t count) {
  if (snapshot == nullptr || snapshot->u == nullptr || snapshot->v == nullptr) return 0;
  return snapshot->vertex_count < count ? snapshot->vertex_count : count;
}
