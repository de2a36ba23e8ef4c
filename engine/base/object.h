// Engine objects: the common header that starts every engine record, the type ids, reference
// counting and the destroy and draw dispatch by type id.
//
// Every engine object is a plain record whose first member is an EngineObject. There is no table
// of functions per object: ReleaseObject and DrawObject look the type id up in one table of
// routines (object_types.cpp), which each type joins with one row. Each type's destroy routine
// follows the destroy convention: with a count of 2 or more it only decrements; otherwise it
// releases what it holds, frees its arrays, calls UnregisterObject and frees the record with
// MemFree. The count never reaches 0 in memory: the last release frees the record at count 1.
//
// Create convention (CreateFrame and the others): MemAlloc the record (zero-filled), set the type
// id, AddRefObject (count 1), fill the type's defaults, store through the out pointer and return
// 0, or E_FAIL when the type's own resources cannot be had. A new object has no name.
#pragma once

#include <host/win32.h>

#include <cstdint>

// The object types; ids without a listed type (1025, 1028, 1029, 1041, 1042) are not used.
enum ObjectTypeId : int32_t {
  kTypeMesh = 1002,
  kTypeTexture = 1003,
  kTypeFrame = 1004,
  kTypeFrameArray = 1005,
  kTypeMaterial = 1006,
  kTypeLight = 1007,
  kTypeAnimation = 1008,
  kTypeAnimationSet = 1009,
  kTypeUvSnapshot = 1010,
  kTypeTextureAnimation = 1011,
  kTypeTextureAnimationSet = 1012,
  kTypeMeshList = 1013,
  kTypeSprite = 1014,
  kTypeMaterialAnimation = 1015,
  kTypeMaterialAnimationSet = 1016,
  kTypeLightAnimation = 1017,
  kTypeLightAnimationSet = 1018,
  kTypeScreenVertexBuffer = 1019,
  kTypeParticle = 1020,
  kTypeParticleElement = 1021,
  kTypeParticleSet = 1022,
  kTypePolygonBuffer = 1023,
  kTypeBlendMesh = 1024,
  kTypeMorphAnimation = 1026,
  kTypeMorphAnimationSet = 1027,
  kTypeJiggleDeformer = 1030,
  kTypeJiggleDeformerSet = 1031,
  kTypeSpriteAnimation = 1032,
  kTypeSpriteAnimationSet = 1033,
  kTypeCloth = 1034,
  kTypeClothSet = 1035,
  kTypeClothCollider = 1036,  // released by its owner directly: no destroy row
  kTypeTexturePatternAnimation = 1037,
  kTypeTexturePatternAnimationSet = 1038,
  kTypeSkinEnvelope = 1039,
  kTypeSkinEnvelopeSet = 1040,
  kTypeVertexConstraint = 1043,
  kTypeVertexConstraintSet = 1044,
  kTypeExpressionController = 1045,
};

// The lowest and highest type id the dispatch table can hold.
constexpr int32_t kFirstObjectType = 1000;
constexpr int32_t kLastObjectType = 1063;

constexpr int kObjectNameSize = 64;  // bytes, with the terminating zero

// The header at the start of every engine object, in this order.
struct EngineObject {
  int32_t type_id;             // an ObjectTypeId
  char name[kObjectNameSize];  // zero-terminated Shift-JIS, at most 63 bytes
  int32_t registry_index;      // the object's NameEntry; below 1: not registered
  int32_t user_int;            // free for the owner
  float user_float;            // free for the owner (the deferred-update list keeps a step here)
  int32_t ref_count;           // 1 after creation
};

// A row of the dispatch table: the routines of one type, each taking the object as its header.
typedef void (*ObjectDestroyRoutine)(EngineObject* object);
typedef void (*ObjectDrawRoutine)(EngineObject* object);
struct ObjectTypeRow {
  int32_t type_id;
  ObjectDestroyRoutine destroy;  // null: ReleaseObject does nothing
  ObjectDrawRoutine draw;        // null: DrawObject draws nothing
};

// Every type's row, in object_types.cpp: a new type joins the dispatch by adding its row there.
extern const ObjectTypeRow kObjectTypeRows[];
extern const int kObjectTypeRowCount;

// The row of a type id, or null when it has none.
const ObjectTypeRow* FindObjectTypeRow(int32_t type_id);

// Adapters that turn a type's own routine (void DestroyFrame(Frame*), HRESULT DrawMesh(Mesh*))
// into a row's routine, so that a row is written as
//   {kTypeFrame, DestroyRoutineOf<DestroyFrame>, nullptr}.
// The record type must start with its EngineObject header.
template <auto Routine>
struct ObjectRoutineAdapter;
template <typename T, typename R, R (*Routine)(T*)>
struct ObjectRoutineAdapter<Routine> {
  static void Call(EngineObject* object) { Routine(reinterpret_cast<T*>(object)); }
};
template <auto Routine>
constexpr ObjectDestroyRoutine DestroyRoutineOf = &ObjectRoutineAdapter<Routine>::Call;
template <auto Routine>
constexpr ObjectDrawRoutine DrawRoutineOf = &ObjectRoutineAdapter<Routine>::Call;

// The header of any engine record (records start with their header).
template <typename T>
inline EngineObject* AsObject(T* record) {
  return reinterpret_cast<EngineObject*>(record);
}

// The object, its count one higher. Takes a live object.
EngineObject* AddRefObject(EngineObject* object);
// Runs the type's destroy routine; ids without one do nothing. Takes a live object.
void ReleaseObject(EngineObject* object);
// Runs the type's draw routine (Mesh, MeshList, ScreenVertexBuffer, PolygonBuffer, BlendMesh);
// always 0. Takes a live object.
int32_t DrawObject(EngineObject* object);

// Typed forms for records: ReleaseObject(AsObject(frame)) reads ReleaseObject(frame).
template <typename T>
inline T* AddRefObject(T* record) {
  AddRefObject(AsObject(record));
  return record;
}
template <typename T>
inline void ReleaseObject(T* record) {
  ReleaseObject(AsObject(record));
}
template <typename T>
inline int32_t DrawObject(T* record) {
  return DrawObject(AsObject(record));
}

// The type id; -1 for null.
int32_t GetObjectType(const EngineObject* object);
// Copies the name into buffer (at least 64 bytes); nothing when either is null.
void GetObjectName(const EngineObject* object, char* buffer);

void SetObjectUserInt(EngineObject* object, int32_t value);
int32_t GetObjectUserInt(const EngineObject* object);  // 0 for null
void SetObjectUserFloat(EngineObject* object, float value);
float GetObjectUserFloat(const EngineObject* object);  // 0.0 for null

// The allocation step of the create convention: a zero-filled record of bytes with the type id
// and one reference, or null when memory cannot be had.
EngineObject* AllocateObject(int32_t type_id, int32_t bytes);
// The whole create convention for a record whose defaults are all zero: a new record of T with
// the type id and one reference through out; 0, or E_FAIL (out untouched) for a null out or
// when memory cannot be had.
template <typename T>
HRESULT CreateObjectRecord(T** out, int32_t type_id) {
  if (!out) return E_FAIL;
  EngineObject* object = AllocateObject(type_id, static_cast<int32_t>(sizeof(T)));
  if (!object) return E_FAIL;
  *out = reinterpret_cast<T*>(object);
  return 0;
}
// The last step of the destroy convention: unregister and free the record.
void FreeObject(EngineObject* object);
// The first step of the destroy convention: true when the object still has other references
// (its count has been decremented and it must live on).
bool DropExtraReference(EngineObject* object);
