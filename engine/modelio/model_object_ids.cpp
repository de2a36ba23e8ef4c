/*
 * Keeps two process-wide tables for one binary model read. ObjectIdTable maps file ids to objects,
 * holding live pairs in its first count entries. DeferredLinkList stores pointer slots whose
 * targets may appear later in the file. Callers create both tables at the start of a read, then
 * register objects and add links during it. ApplyDeferredLinks fills the slots and
 * ReleaseLoadedObjects drops the reader's references on shared scene objects and frees the table.
 */
#include "engine/modelio/model_object_ids.h"

#include <cstring>

#include "engine/base/memory.h"

ObjectIdTableRecord ObjectIdTable = {};
DeferredLinkListRecord DeferredLinkList = {};

namespace {

// The table grows 64, 320, 576 pairs; the link list grows 100, 200, 400 entries.
constexpr uint32_t kFirstPairs = 64;
constexpr uint32_t kPairGrowth = 256;
constexpr uint32_t kFirstLinks = 100;

void FreeObjectIdTable() {
  if (ObjectIdTable.pairs) MemFree(ObjectIdTable.pairs);
  ObjectIdTable = {};
}

bool GrowObjectIdTable() {
  // Computed in 64 bits so the byte count cannot wrap before the INT32_MAX check that MemReAlloc's
  // int32 size needs.
  const uint64_t capacity = uint64_t{ObjectIdTable.capacity} + kPairGrowth;
  const uint64_t bytes = capacity * sizeof(ObjectIdPair);
  if (bytes > INT32_MAX) return false;
  void* grown = MemReAlloc(ObjectIdTable.pairs, static_cast<int32_t>(bytes));
  if (!grown) return false;
  ObjectIdTable.pairs = static_cast<ObjectIdPair*>(grown);
  ObjectIdTable.capacity = static_cast<uint32_t>(capacity);
  return true;
}

// The types whose reader reference ReleaseLoadedObjects drops.
bool IsSharedSceneType(int32_t type) {
  return type == kTypeMesh || type == kTypeMeshList || type == kTypeMaterial ||
         type == kTypeBlendMesh || type == kTypeLight || type == kTypeTexture;
}

}  // namespace

int32_t CreateObjectIdTable() {
  // Any table left from an earlier read is freed before the new one is made.
  FreeObjectIdTable();
  void* pairs = MemAlloc(static_cast<int32_t>(kFirstPairs * sizeof(ObjectIdPair)));
  if (!pairs) return 0;
  ObjectIdTable.pairs = static_cast<ObjectIdPair*>(pairs);
  ObjectIdTable.capacity = kFirstPairs;
  return 1;
}

// No pair is taken out during a read and each goes into the first free one, so the pairs in use
// are the first count: the look-ups stop there, where they went on through the free tail.
int32_t IsObjectLoaded(const EngineObject* object) {
  for (uint32_t i = 0; i < ObjectIdTable.count; ++i) {
    if (ObjectIdTable.pairs[i].id != 0 && ObjectIdTable.pairs[i].object == object) return 1;
  }
  return 0;
}

int32_t RegisterLoadedObject(EngineObject* object, uint32_t id) {
  // Duplicate objects are refused, so each object has at most one id.
  if (!object || id == 0 || !ObjectIdTable.pairs || IsObjectLoaded(object)) return 0;
  // The search starts at count, because pairs below count are all in use.
  for (uint32_t i = ObjectIdTable.count; i < ObjectIdTable.capacity; ++i) {
    ObjectIdPair& pair = ObjectIdTable.pairs[i];
    if (pair.id != 0) continue;
    pair = {id, object};
    ++ObjectIdTable.count;
    // Growing as the count reaches the capacity keeps a free pair for the next registration.
    if (ObjectIdTable.count >= ObjectIdTable.capacity && !GrowObjectIdTable()) {
      pair = {};
      --ObjectIdTable.count;
      return 0;
    }
    return 1;
  }
  return 0;
}

EngineObject* FindAnyLoadedObject(uint32_t id) {
  if (id == 0) return nullptr;
  for (uint32_t i = 0; i < ObjectIdTable.count; ++i) {
    // Ids are not checked for uniqueness when registered, so the earliest pair with a repeated id
    // wins.
    if (ObjectIdTable.pairs[i].id == id) return ObjectIdTable.pairs[i].object;
  }
  return nullptr;
}

EngineObject* FindLoadedObject(uint32_t id, int32_t type_id) {
  EngineObject* object = FindAnyLoadedObject(id);
  return GetObjectType(object) == type_id ? object : nullptr;
}

EngineObject* FindLoadedVisual(uint32_t id) {
  EngineObject* object = FindAnyLoadedObject(id);
  const int32_t type = GetObjectType(object);
  return type == kTypeMesh || type == kTypeMeshList ? object : nullptr;
}

void ReleaseLoadedObjects() {
  // Scans the whole capacity and skips free pairs by their id of 0.
  for (uint32_t i = 0; i < ObjectIdTable.capacity; ++i) {
    const ObjectIdPair& pair = ObjectIdTable.pairs[i];
    if (pair.id != 0 && IsSharedSceneType(GetObjectType(pair.object))) ReleaseObject(pair.object);
  }
  FreeObjectIdTable();
}

void CreateDeferredLinkList() {
  if (DeferredLinkList.entries) MemFree(DeferredLinkList.entries);
  DeferredLinkList = {};
}

int32_t AddDeferredLink(uint32_t id, int32_t type_id, EngineObject** slot) {
  DeferredLinkListRecord& list = DeferredLinkList;
  // The list grows only when full, doubling after the first 100 entries.
  if (list.count == list.capacity) {
    const uint64_t capacity = list.capacity ? uint64_t{list.capacity} * 2 : kFirstLinks;
    const uint64_t bytes = capacity * sizeof(DeferredLink);
    if (bytes > INT32_MAX) return 0;
    void* grown = list.entries ? MemReAlloc(list.entries, static_cast<int32_t>(bytes))
                               : MemAlloc(static_cast<int32_t>(bytes));
    if (!grown) return 0;
    list.entries = static_cast<DeferredLink*>(grown);
    list.capacity = static_cast<uint32_t>(capacity);
  }
  // Only the slot's address is stored, so the memory it points into must live until
  // ApplyDeferredLinks runs.
  list.entries[list.count++] = {id, type_id, slot};
  return 1;
}

void ApplyDeferredLinks() {
  for (uint32_t i = 0; i < DeferredLinkList.count; ++i) {
    const DeferredLink& link = DeferredLinkList.entries[i];
    // A slot whose id is missing or names another type keeps its current value.
    if (EngineObject* object = FindLoadedObject(link.id, link.type_id)) *link.slot = object;
  }
  // Reused here to free the entries and reset the list to empty.
  CreateDeferredLinkList();
}
