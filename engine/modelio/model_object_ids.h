// The binary model readers' tables for one read: the ObjectIdTable, which maps the file's ids to
// the objects made or found for them, and the DeferredLinkList of pointer slots to fill once the
// whole file is read (a frame's blend reference frame may come after it).
//
// Both are process-wide and live during one read. The table holds the reader's own reference
// for each object it created or found, not an extra one; the read's end releases those of the
// shared scene objects (ReleaseLoadedObjects). Every lookup names the type it wants, so an id of
// one kind never serves as another (a material as a visual).
#pragma once

#include <cstdint>

#include "engine/base/object.h"

struct ObjectIdPair {
  uint32_t id;  // 0: a free pair
  EngineObject* object;
};

struct ObjectIdTableRecord {
  ObjectIdPair* pairs;  // MemAlloc; null outside a read
  uint32_t capacity;    // 64 at creation, then 256 more each time the count reaches it
  uint32_t count;
};
extern ObjectIdTableRecord ObjectIdTable;

struct DeferredLink {
  uint32_t id;
  int32_t type_id;      // the object type the slot takes
  EngineObject** slot;  // filled without a reference
};

struct DeferredLinkListRecord {
  DeferredLink* entries;  // MemAlloc; grows as links are added
  uint32_t capacity;
  uint32_t count;
};
extern DeferredLinkListRecord DeferredLinkList;

// Makes an empty table of 64 pairs (freeing one left over); 0 when memory cannot be had.
int32_t CreateObjectIdTable();
// Nothing when the object is null, the id 0 or the object is in the table already; else the pair
// goes into the first free pair. 1 when the pair was stored; 0 otherwise, and also when the table
// cannot grow.
int32_t RegisterLoadedObject(EngineObject* object, uint32_t id);
// The object of the first pair with this id when its type is type_id, else null; no reference.
EngineObject* FindLoadedObject(uint32_t id, int32_t type_id);
// The same for a visual: a Mesh or a MeshList.
EngineObject* FindLoadedVisual(uint32_t id);
// The first pair's object with this id, whatever its type; null for 0 or none.
EngineObject* FindAnyLoadedObject(uint32_t id);
// 1 when the object is in the table.
int32_t IsObjectLoaded(const EngineObject* object);
// Releases the reader's reference on every Mesh, MeshList, Material, BlendMesh, Light and
// Texture of the table (frames belong to their parents, sets to the model), then frees the table.
void ReleaseLoadedObjects();

template <typename T>
T* FindLoaded(uint32_t id, int32_t type_id) {
  return reinterpret_cast<T*>(FindLoadedObject(id, type_id));
}

// Empties the list (freeing one left over).
void CreateDeferredLinkList();
// Appends the slot; 0 when the list cannot grow (the link is then lost, the slot keeps null).
int32_t AddDeferredLink(uint32_t id, int32_t type_id, EngineObject** slot);
// Fills each slot whose id now names an object of its type; then frees and empties the list.
void ApplyDeferredLinks();
