/*
 * Shares loaded model records by path in the global ModelCache slot array. AcquireModel returns a
 * cached record with one more reference unless NoModelSharing is set; otherwise it loads through
 * LoadModel and appends the record. ReleaseModel drops a reference, and at the last one it removes
 * the slot, releases the record's objects and frees it. ReserveCacheSlot grows the array before
 * each append.
 */
#include "engine/modelio/model_cache.h"

#include <cstring>

#include "engine/base/memory.h"
#include "engine/base/options.h"
#include "engine/modelio/model_load.h"
#include "engine/modelio/model_record.h"
#include "engine/render/frame.h"

ModelCacheSlots ModelCache = {nullptr, 0, 0};

namespace {

ModelRecord* FindCachedModel(const char* path) {
  for (int32_t i = 0; i < ModelCache.count; ++i) {
    ModelRecord* record = ModelCache.records[i];
    // Compares at most kModelPathSize bytes, the size of the path field.
    if (std::strncmp(record->path, path, kModelPathSize) == 0) return record;
  }
  return nullptr;
}

// Room for one more record: the first add allocates the starting slots, a full cache doubles.
bool ReserveCacheSlot() {
  if (ModelCache.count < ModelCache.capacity) return true;
  // Capacity runs 2000, 4000, 8000 and so on.
  const int32_t capacity =
      ModelCache.capacity == 0 ? kModelCacheStartCapacity : ModelCache.capacity * 2;
  const int32_t bytes = capacity * static_cast<int32_t>(sizeof(ModelRecord*));
  // Reallocation keeps the stored pointers, so records already handed out stay valid.
  void* grown = ModelCache.records ? MemReAlloc(ModelCache.records, bytes) : MemAlloc(bytes);
  if (grown == nullptr) return false;
  ModelCache.records = static_cast<ModelRecord**>(grown);
  ModelCache.capacity = capacity;
  return true;
}

// Takes the record's slot out; the slots after it move down one place. A record not in the
// cache leaves it as it is.
void RemoveCachedModel(const ModelRecord* model) {
  for (int32_t i = 0; i < ModelCache.count; ++i) {
    if (ModelCache.records[i] != model) continue;
    // memmove is used because source and destination overlap: removing slot 1 of 4 shifts 2
    // pointers down.
    std::memmove(&ModelCache.records[i], &ModelCache.records[i + 1],
                 (ModelCache.count - i - 1) * sizeof(ModelRecord*));
    --ModelCache.count;
    return;
  }
}

}  // namespace

void ClearModelCache() {
  // Records and slots are left allocated; only the count is reset.
  ModelCache.count = 0;
}

ModelRecord* AcquireModel(const ModelRecord* descriptor, const char* prefix) {
  if (descriptor == nullptr) return nullptr;
  if (!EngineOptions.NoModelSharing) {
    if (ModelRecord* cached = FindCachedModel(descriptor->path)) {
      ++cached->reference_count;
      return cached;
    }
  }
  ModelRecord* model = LoadModel(descriptor, prefix);
  if (model == nullptr) return nullptr;
  // The slot is reserved after loading, so a failure here discards the fresh model.
  if (!ReserveCacheSlot()) {
    ReleaseModelObjects(model);
    MemFree(model);
    return nullptr;
  }
  // Only freshly loaded models are announced; a cache hit returns before this point.
  NotifyModelLoaded(model->root);
  model->reference_count = 1;
  ModelCache.records[ModelCache.count++] = model;
  return model;
}

void ReleaseModel(ModelRecord* model) {
  if (model == nullptr) return;
  // A count of 1 or less goes on to the full release.
  if (model->reference_count >= 2) {
    --model->reference_count;
    return;
  }
  RemoveCachedModel(model);
  ReleaseModelObjects(model);
  MemFree(model);
}
