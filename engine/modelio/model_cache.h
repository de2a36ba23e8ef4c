// The model cache: loaded models shared by path with a reference count, so that every motion set
// naming one model file uses one copy. Records are kept in the order they were added; a lookup
// compares paths byte for byte and the first equal record wins. With NoModelSharing on, every
// acquire loads and appends a record of its own.
#pragma once

#include <cstdint>

struct ModelRecord;

constexpr int32_t kModelCacheStartCapacity = 2000;

struct ModelCacheSlots {
  ModelRecord** records;  // MemAlloc; kModelCacheStartCapacity slots at first, doubled when full
  int32_t count;          // records in use, in the order they were added
  int32_t capacity;       // slots allocated; 0 before the first add
};

extern ModelCacheSlots ModelCache;

// Forgets every cached record (engine start-up): the count drops to 0 and the slots stay.
void ClearModelCache();

// The cached record with the descriptor's path, one reference more; otherwise LoadModel under
// prefix, and the loaded record enters the cache with count 1. Null when loading fails or the
// cache cannot grow (nothing is then added or kept).
ModelRecord* AcquireModel(const ModelRecord* descriptor, const char* prefix);

// One reference less; at the last the record leaves the cache (the records after it keep their
// order), its objects are released and it is freed. Null does nothing.
void ReleaseModel(ModelRecord* model);
