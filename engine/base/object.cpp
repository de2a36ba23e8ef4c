/*
 * Finds each object's type row by id in a table built on first use from kObjectTypeRows, and runs
 * that row's destroy or draw routine for any object. It also holds the counting steps that every
 * type's create and destroy routines share: AllocateObject starts a record at count 1,
 * DropExtraReference only decrements while other references remain, and FreeObject ends the
 * record.
 */
#include "engine/base/object.h"

#include <cstring>

#include "engine/base/memory.h"
#include "engine/base/name_registry.h"

namespace {

// The table indexed by type id, built once from the rows.
struct ObjectTypeIndex {
  const ObjectTypeRow* rows[kLastObjectType - kFirstObjectType + 1] = {};
  ObjectTypeIndex() {
    for (int i = 0; i < kObjectTypeRowCount; ++i) {
      const ObjectTypeRow& row = kObjectTypeRows[i];
      // Rows whose id falls outside the table are ignored; when two rows share an id, the later
      // one wins.
      if (row.type_id >= kFirstObjectType && row.type_id <= kLastObjectType)
        rows[row.type_id - kFirstObjectType] = &row;
    }
  }
};

}  // namespace

const ObjectTypeRow* FindObjectTypeRow(int32_t type_id) {
  // Built once, on the first lookup.
  static const ObjectTypeIndex index;
  if (type_id < kFirstObjectType || type_id > kLastObjectType) return nullptr;
  return index.rows[type_id - kFirstObjectType];
}

EngineObject* AddRefObject(EngineObject* object) {
  ++object->ref_count;
  return object;
}

void ReleaseObject(EngineObject* object) {
  // The count is left to the destroy routine, which calls DropExtraReference itself.
  const ObjectTypeRow* row = FindObjectTypeRow(object->type_id);
  if (row && row->destroy) row->destroy(object);
}

int32_t DrawObject(EngineObject* object) {
  const ObjectTypeRow* row = FindObjectTypeRow(object->type_id);
  if (row && row->draw) row->draw(object);
  // The draw routine is called for its effect only; its result is not passed on.
  return 0;
}

int32_t GetObjectType(const EngineObject* object) {
  return object ? object->type_id : -1;
}

void GetObjectName(const EngineObject* object, char* buffer) {
  if (!object || !buffer) return;
  // All 64 bytes are copied, including those after the terminating zero.
  std::memcpy(buffer, object->name, kObjectNameSize);
}

void SetObjectUserInt(EngineObject* object, int32_t value) {
  if (object) object->user_int = value;
}
int32_t GetObjectUserInt(const EngineObject* object) {
  return object ? object->user_int : 0;
}
void SetObjectUserFloat(EngineObject* object, float value) {
  if (object) object->user_float = value;
}
float GetObjectUserFloat(const EngineObject* object) {
  return object ? object->user_float : 0.0f;
}

EngineObject* AllocateObject(int32_t type_id, int32_t bytes) {
  auto* object = static_cast<EngineObject*>(MemAlloc(bytes));
  if (!object) return nullptr;
  object->type_id = type_id;
  // MemAlloc zero-fills the record, so this raises the count from 0 to 1; bytes must cover at
  // least the header.
  AddRefObject(object);
  return object;
}

void FreeObject(EngineObject* object) {
  // Unregistering comes first, because the record must not be read after MemFree.
  UnregisterObject(object);
  MemFree(object);
}

bool DropExtraReference(EngineObject* object) {
  // A count of 3 becomes 2 and returns true; at 1 it stays and the caller frees the record.
  if (object->ref_count < 2) return false;
  --object->ref_count;
  return true;
}
