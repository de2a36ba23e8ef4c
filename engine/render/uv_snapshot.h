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

// The drawables' snapshot: count vertices of stride bytes whose first texture pair (u, then v)
// starts at firstUv, saved with its source. 0; the creation failure; or -1 when an array cannot
// be had (the snapshot is released then and *out stays null).
int32_t CreateUvSnapshotOf(UvSnapshot** out, int32_t sourceType, EngineObject* source,
                           const float* firstUv, int32_t stride, int32_t count);
// The drawables' offset: u = du + base u, v = dv + base v for the vertices both the snapshot and
// the drawable's count have, so that a snapshot of a larger drawable writes nothing past the
// arrays. Nothing for a null snapshot.
void WriteUvOffset(const UvSnapshot* snapshot, float* firstUv, int32_t stride, int32_t count,
                   float du, float dv);
