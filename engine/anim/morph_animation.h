// Morph animations: a track of whole vertex arrays that deforms one mesh. Evaluation writes a
// key, or the curve between two keys, into the mesh's system vertex copy; a blend moves one pose
// towards a second by a weight (the expression controller's eye and mouth shapes). Tracks are
// grouped in a MorphAnimationSet (morph_animation_set.h).
//
// Unlike the array tracks, keys are heap nodes linked by pointers and the 401-slot time index
// holds key pointers. A track may be empty; the first key added to an empty track is stored at
// time 0, and the first key is never deleted, so a non-empty track always starts at time 0.
//
// Key arrays and the mesh may hold different vertex counts (welding stores back only the keys at
// whole times, and files give any count): every write touches only the vertices that the keys
// involved and the mesh all hold. A negative or NaN time counts as 0 in lookups.
#pragma once

#include <cstdint>

#include "engine/anim/keyed_track.h"
#include "engine/base/object.h"

struct Mesh;
struct MeshVertex;

constexpr int kMorphKeyNameSize = 64;

struct MorphKey {
  float time;
  uint32_t curve;                // CurveType from this key to the next
  int32_t vertex_count;          // vertices in each array
  MeshVertex* vertices;          // owned by the key
  MeshVertex* second_vertices;   // optional, same count, owned by the key; null when absent
  MorphKey* previous;            // null for the first key
  MorphKey* next;                // null for the last key
  char name[kMorphKeyNameSize];  // zero-terminated
};

struct MorphAnimation {
  EngineObject header;
  Mesh* mesh;            // no reference; the mesh links back through its morph_animation
  float current_time;    // of the last evaluation, after wrapping
  float length;          // time of the last key
  int32_t key_count;     // 0 for an empty track
  MorphKey* first_key;   // null when empty
  MorphKey* last_key;    // null when empty
  int32_t loop;          // 1 at creation
  int32_t subset_enabled;  // nonzero: only the subset's vertices are written
  int32_t subset_count;
  uint16_t* subset;  // vertex indices, owned
  // The at-or-before key of each slot's whole time (length / 400 x slot), refreshed in full after
  // every change; null starts a lookup at the first key.
  MorphKey* time_index[kTimeIndexSlots];
};

// An empty track with loop on; 0, or E_FAIL when memory cannot be had.
int32_t CreateMorphAnimation(MorphAnimation** out);
// Reached from ReleaseObject. At the last reference frees the subset and every key, and clears
// the mesh's link when it names this track (the mesh may outlive it).
void DestroyMorphAnimation(MorphAnimation* track);

// Binds the mesh and links it back to this track; null unbinds. The mesh left behind loses its
// link when it named this track.
void SetMorphAnimationMesh(MorphAnimation* track, Mesh* mesh);
// Replaces the subset by a copy of the indices and disables it; 0, or E_FAIL (subset empty) when
// the copy cannot be had. A count of 0 or less clears it.
int32_t SetMorphAnimationSubset(MorphAnimation* track, int32_t count, const uint16_t* indices);
// Sets the subset-enabled flag; only when a subset exists.
void EnableMorphAnimationSubset(MorphAnimation* track, int32_t flag);
void SetMorphAnimationLoop(MorphAnimation* track, int32_t flag);

// Sets or inserts a key holding copies of key's curve, vertices and name at time. An empty track
// stores it at time 0 whatever the time. An existing key takes key's curve and name and
// min(mesh count, key's count) of its vertices, and needs a mesh. On a non-empty track a negative
// or NaN time adds nothing. 0, or E_FAIL when nothing was stored.
int32_t AddMorphAnimationKey(MorphAnimation* track, float time, const MorphKey* key);
// The same, leaving the time index as it was, for a run of keys added at once (the caller calls
// RebuildMorphTimeIndex after the run; each rebuild walks all 401 slots). The keys stored are the
// same: a look-up starts at its slot's key only when that key lies at or before the time, else at
// the first key, and the index only ever names keys of the track, since no key is deleted here.
int32_t AddMorphAnimationKeyUnindexed(MorphAnimation* track, float time, const MorphKey* key);
// Appends a key holding the record, taking over its vertex arrays, after the last key (an empty
// track's first key goes to time 0). 1; 0, with the arrays left to the caller, for a time that
// is not above the last key's, a negative or NaN time, or when memory is short.
int32_t AppendMorphAnimationKey(MorphAnimation* track, MorphKey* key);
// The key exactly at time takes the record's time, curve, count, vertex arrays (freeing its own)
// and name, and keeps its links; 1, or 0 when no key lies there.
int32_t ReplaceMorphAnimationKey(MorphAnimation* track, float time, MorphKey* key);
// Copies at most 62 characters of name into the key exactly at time.
void SetMorphAnimationKeyName(MorphAnimation* track, float time, const char* name);
// 1 when a key lies exactly at time (0 above the length).
int32_t IsMorphAnimationKeyAt(MorphAnimation* track, float time);
// Deletes the key exactly at time; never the first key, nor time 0. 1 when deleted.
int32_t DeleteMorphAnimationKey(MorphAnimation* track, float time);

// Writes the pose at time into the mesh (nothing without a mesh or keys). Loop on, length at
// least 1 and time above it: trunc(time) modulo trunc(length).
void EvaluateMorphAnimation(MorphAnimation* track, float time);
// Writes the pose at time1, then moves it towards the pose at time2 by weight (not clamped).
void BlendMorphAnimation(MorphAnimation* track, float time1, float time2, float weight);
// Fills the caller's key for time: on entry key->vertex_count is the room in key->vertices; on
// return it is the count written, at most the room, the mesh's count and the keys' counts. The
// wrap is trunc(time) modulo (trunc(length) + 1) from the length on. 1 for an exact key.
int32_t GetMorphAnimationKey(MorphAnimation* track, float time, MorphKey* key);
int32_t GetMorphAnimationVertexCount(const MorphAnimation* track);  // the mesh's; 0 without one
float GetMorphAnimationEndTime(const MorphAnimation* track);

// Removes the vertex from every key that has it (later vertices move down, the count drops by 1).
void RemoveMorphAnimationVertex(MorphAnimation* track, int32_t vertex);

// The lookup through the time index: the key at or before time and the one after it (null when
// none); 1 when a key lies exactly at time. Above the length: the last key, no next.
int32_t FindMorphAnimationKey(const MorphAnimation* track, float time, MorphKey** at_or_before,
                              MorphKey** next);
// The same walk from the first key, without the index.
int32_t FindMorphAnimationKeyFrom(const MorphAnimation* track, float time,
                                  MorphKey** at_or_before, MorphKey** next);
// length = the time of the last key reached from the first key.
void UpdateMorphAnimationEndTime(MorphAnimation* track);
// Refreshes all 401 slots; 0.
int32_t RebuildMorphTimeIndex(MorphAnimation* track);

// Removes every vertex whose x, y, z, tu0 and tv0 each differ by less than 0.08 from those of an
// earlier kept vertex, closing the gaps; the new count is stored and returned.
uint32_t MergeCloseVertices(MeshVertex* vertices, uint32_t* count);
