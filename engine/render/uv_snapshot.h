// UV snapshots: the untouched first texture coordinates of a drawable, kept so that an animation
// can write base + offset back each step and always start again from the same values. The
// drawables make and apply them (CreateUvSnapshotFromMesh and SetMeshUvOffset in mesh.h,
// SnapshotScreenUv and ApplyScreenUvOffset in screen_vertex_buffer.h); this module holds the
// record and its life.
#pragma once

#include <cstdint>

#include "engine/base/object.h"

struct UvSnapshot {
  EngineObject header;   // type kTypeUvSnapshot
  int32_t vertex_count;  // saved coordinate pairs
  float* u;              // base u per vertex, owned
  float* v;              // base v per vertex, owned
  int32_t source_type;   // type id of the source (kTypeMesh, kTypeScreenVertexBuffer, ...)
  EngineObject* source;  // the drawable whose coordinates were saved; no reference
};

// An empty snapshot with one reference (its creator fills it); 0, or E_FAIL when the record
// cannot be had.
int32_t CreateUvSnapshot(UvSnapshot** out);
// Reached from ReleaseObject: with two or more references drops one; at the last frees the
// arrays and the record. The source is not touched.
void DestroyUvSnapshot(UvSnapshot* snapshot);

// The drawables' creation step: a snapshot of source with u and v arrays of count entries
// (zero-filled, for the caller to fill). 0; the creation failure; or -1 when an array cannot be
// had (the snapshot is released then and *out stays null).
int32_t CreateSizedUvSnapshot(UvSnapshot** out, int32_t sourceType, EngineObject* source,
                              int32_t count);
// How many of a drawable's count vertices an offset from the snapshot may write: the smaller
// of the two counts (0 for a null snapshot), so that a snapshot of a larger drawable writes
// nothing past the arrays.
int32_t UvSnapshotSpan(const UvSnapshot* snapshot, int32_t count);
