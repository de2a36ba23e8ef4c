// Morph tracks: lifecycle, the mesh link, the subset, the key list and its time index. The poses
// (evaluation, blend, copy-out) are in morph_pose.cpp.
#include "engine/anim/morph_animation.h"

#include <cmath>
#include <cstring>

#include "engine/anim/keyed_track.h"
#include "engine/anim/track_time.h"
#include "engine/base/memory.h"
#include "engine/render/mesh_record.h"

namespace {

// A zero-filled vertex array of count vertices (left unfilled for a caller that writes it whole);
// null for a count of 0 or less, or when memory is short (ok tells the two apart).
MeshVertex* NewVertexArray(int32_t count, bool* ok, bool filled = true) {
  *ok = true;
  if (count <= 0) return nullptr;
  if (count > INT32_MAX / static_cast<int32_t>(sizeof(MeshVertex))) {
    *ok = false;
    return nullptr;
  }
  const int32_t bytes = count * static_cast<int32_t>(sizeof(MeshVertex));
  auto* vertices =
      static_cast<MeshVertex*>(filled ? MemAlloc(bytes) : PrivateHeapAllocUnfilled(bytes));
  *ok = vertices != nullptr;
  return vertices;
}

void FreeVertexArray(MeshVertex* vertices) {
  if (vertices) MemFree(vertices);
}

// A new key copying the record's curve, name and vertex_count vertices; null when memory is
// short. A record without an array gives a key without vertices.
MorphKey* NewKeyCopy(float time, const MorphKey* from) {
  auto* key = static_cast<MorphKey*>(MemAlloc(sizeof(MorphKey)));
  if (!key) return nullptr;
  const int32_t count = from->vertices ? from->vertex_count : 0;
  bool ok = false;
  key->vertices = NewVertexArray(count, &ok, false);  // copied over whole below
  if (!ok) {
    MemFree(key);
    return nullptr;
  }
  if (key->vertices) std::memcpy(key->vertices, from->vertices, count * sizeof(MeshVertex));
  key->vertex_count = key->vertices ? count : 0;
  key->time = time;
  key->curve = from->curve;
  std::memcpy(key->name, from->name, sizeof key->name);
  key->name[kMorphKeyNameSize - 1] = '\0';
  return key;
}

void FreeKey(MorphKey* key) {
  FreeVertexArray(key->vertices);
  FreeVertexArray(key->second_vertices);
  MemFree(key);
}

// Links key after `after` (null: as the first key of an empty track) and counts it.
void LinkKeyAfter(MorphAnimation* track, MorphKey* after, MorphKey* key) {
  key->previous = after;
  key->next = after ? after->next : nullptr;
  if (after) after->next = key;
  if (key->next) {
    key->next->previous = key;
  } else {
    track->last_key = key;
  }
  if (!track->first_key) track->first_key = key;
  track->key_count++;
}

// The walk shared by both lookups, from start, at most key_count steps.
int32_t WalkKeys(const MorphAnimation* track, MorphKey* start, float time, MorphKey** at_or_before,
                 MorphKey** next) {
  *at_or_before = start;
  *next = nullptr;
  MorphKey* key = start;
  for (int32_t step = 0; key && step < track->key_count; ++step) {
    if (time == key->time) {
      *at_or_before = key;
      *next = key->next;
      return 1;
    }
    if (time < key->time) {
      *next = key;
      return 0;
    }
    *at_or_before = key;
    key = key->next;
  }
  return 0;
}

// Resizes the key to count vertices (both arrays, the second one only when present), keeping
// what fits; false, with the key unchanged, when memory is short.
bool ResizeKey(MorphKey* key, int32_t count) {
  if (count == key->vertex_count) return true;
  bool ok = false;
  MeshVertex* vertices = NewVertexArray(count, &ok);
  if (!ok) return false;
  MeshVertex* second = nullptr;
  if (key->second_vertices) {
    second = NewVertexArray(count, &ok);
    if (!ok) {
      FreeVertexArray(vertices);
      return false;
    }
  }
  const int32_t kept = count < key->vertex_count ? count : key->vertex_count;
  if (kept > 0) {
    std::memcpy(vertices, key->vertices, kept * sizeof(MeshVertex));
    if (second) std::memcpy(second, key->second_vertices, kept * sizeof(MeshVertex));
  }
  FreeVertexArray(key->vertices);
  FreeVertexArray(key->second_vertices);
  key->vertices = vertices;
  key->second_vertices = second;
  key->vertex_count = count;
  return true;
}

void FreeSubset(MorphAnimation* track) {
  if (track->subset) MemFree(track->subset);
  track->subset = nullptr;
  track->subset_count = 0;
  track->subset_enabled = 0;
}

// The last steps of every key change; the index is left as it is when index is false.
void KeysChanged(MorphAnimation* track, bool index = true) {
  UpdateMorphAnimationEndTime(track);
  if (index) RebuildMorphTimeIndex(track);
}

// The key exactly at time, or null.
MorphKey* KeyAt(const MorphAnimation* track, float time) {
  MorphKey* at = nullptr;
  MorphKey* next = nullptr;
  return FindMorphAnimationKey(track, time, &at, &next) ? at : nullptr;
}

}  // namespace

int32_t CreateMorphAnimation(MorphAnimation** out) {
  if (!out) return E_FAIL;
  auto* track =
      reinterpret_cast<MorphAnimation*>(AllocateObject(kTypeMorphAnimation, sizeof(MorphAnimation)));
  if (!track) return E_FAIL;
  track->loop = 1;
  *out = track;
  return 0;
}

void DestroyMorphAnimation(MorphAnimation* track) {
  if (!track || DropExtraReference(AsObject(track))) return;
  SetMorphAnimationMesh(track, nullptr);
  FreeSubset(track);
  for (MorphKey* key = track->first_key; key;) {
    MorphKey* next = key->next;
    FreeKey(key);
    key = next;
  }
  FreeObject(AsObject(track));
}

void SetMorphAnimationMesh(MorphAnimation* track, Mesh* mesh) {
  if (!track) return;
  if (track->mesh && track->mesh != mesh && track->mesh->morph_animation == track)
    track->mesh->morph_animation = nullptr;
  track->mesh = mesh;
  if (mesh) mesh->morph_animation = track;
}

int32_t SetMorphAnimationSubset(MorphAnimation* track, int32_t count, const uint16_t* indices) {
  if (!track) return E_FAIL;
  FreeSubset(track);
  if (count <= 0 || !indices) return 0;
  if (count > INT32_MAX / static_cast<int32_t>(sizeof(uint16_t))) return E_FAIL;
  track->subset = static_cast<uint16_t*>(MemAlloc(count * static_cast<int32_t>(sizeof(uint16_t))));
  if (!track->subset) return E_FAIL;
  std::memcpy(track->subset, indices, count * sizeof(uint16_t));
  track->subset_count = count;
  return 0;
}

void EnableMorphAnimationSubset(MorphAnimation* track, int32_t flag) {
  if (track && track->subset) track->subset_enabled = flag;
}

void SetMorphAnimationLoop(MorphAnimation* track, int32_t flag) {
  if (track) track->loop = flag;
}

namespace {

// AddMorphAnimationKey, with the time index refreshed when index is set.
int32_t AddKey(MorphAnimation* track, float time, const MorphKey* key, bool index) {
  if (!track || !key) return E_FAIL;
  if (track->key_count == 0) {
    MorphKey* first = NewKeyCopy(0.0f, key);
    if (!first) return E_FAIL;
    LinkKeyAfter(track, nullptr, first);
    KeysChanged(track, index);
    return 0;
  }
  if (!IsTrackKeyTime(time)) return E_FAIL;
  // A time past the length finds the last key and no next: the new key goes after it.
  MorphKey* at = nullptr;
  MorphKey* next = nullptr;
  if (FindMorphAnimationKey(track, time, &at, &next)) {
    if (!track->mesh) return E_FAIL;
    const int32_t given = key->vertices ? key->vertex_count : 0;
    const int32_t mesh_count = static_cast<int32_t>(track->mesh->vertex_count);
    const int32_t count = given < mesh_count ? given : mesh_count;
    const bool own_array = at->vertices == key->vertices;  // resizing keeps what fits
    if (!ResizeKey(at, count < 0 ? 0 : count)) return E_FAIL;
    if (at->vertex_count > 0 && !own_array)
      std::memcpy(at->vertices, key->vertices, at->vertex_count * sizeof(MeshVertex));
    at->curve = key->curve;
    if (at != key) std::memcpy(at->name, key->name, sizeof at->name);
    at->name[kMorphKeyNameSize - 1] = '\0';
  } else {
    MorphKey* added = NewKeyCopy(time, key);
    if (!added) return E_FAIL;
    LinkKeyAfter(track, at, added);
  }
  KeysChanged(track, index);
  return 0;
}

}  // namespace

int32_t AddMorphAnimationKey(MorphAnimation* track, float time, const MorphKey* key) {
  return AddKey(track, time, key, true);
}

int32_t AddMorphAnimationKeyUnindexed(MorphAnimation* track, float time, const MorphKey* key) {
  return AddKey(track, time, key, false);
}

int32_t AppendMorphAnimationKey(MorphAnimation* track, MorphKey* key) {
  if (!track || !key) return 0;
  float time = key->time;
  if (track->key_count == 0) {
    time = 0.0f;
  } else if (!(time > track->last_key->time)) {
    return 0;  // also negative and NaN times: appends keep the order
  }
  auto* appended = static_cast<MorphKey*>(MemAlloc(sizeof(MorphKey)));
  if (!appended) return 0;
  *appended = *key;
  appended->time = time;
  if (!appended->vertices) appended->vertex_count = 0;
  if (appended->vertex_count < 0) appended->vertex_count = 0;
  appended->name[kMorphKeyNameSize - 1] = '\0';
  LinkKeyAfter(track, track->last_key, appended);
  key->vertices = nullptr;
  key->second_vertices = nullptr;
  KeysChanged(track);
  return 1;
}

int32_t ReplaceMorphAnimationKey(MorphAnimation* track, float time, MorphKey* key) {
  if (!track || !key) return 0;
  MorphKey* at = KeyAt(track, time);
  if (!at) return 0;
  if (at->vertices != key->vertices) FreeVertexArray(at->vertices);
  if (at->second_vertices != key->second_vertices) FreeVertexArray(at->second_vertices);
  // The key keeps its own time, as every other track's replace does: a record's time below 0,
  // out of order or not a number would break the order and leave a key no delete can reach.
  at->curve = key->curve;
  at->vertices = key->vertices;
  at->second_vertices = key->second_vertices;
  at->vertex_count = key->vertices && key->vertex_count > 0 ? key->vertex_count : 0;
  if (at != key) std::memcpy(at->name, key->name, sizeof at->name);
  at->name[kMorphKeyNameSize - 1] = '\0';
  key->vertices = nullptr;
  key->second_vertices = nullptr;
  KeysChanged(track);
  return 1;
}

void SetMorphAnimationKeyName(MorphAnimation* track, float time, const char* name) {
  if (!track || !name) return;
  MorphKey* key = track->first_key;
  for (int32_t step = 0; key && step < track->key_count && key->time != time; ++step)
    key = key->next;
  if (!key || key->time != time) return;
  std::strncpy(key->name, name, kMorphKeyNameSize - 2);
  key->name[kMorphKeyNameSize - 2] = '\0';
}

int32_t IsMorphAnimationKeyAt(MorphAnimation* track, float time) {
  if (!track || time > track->length) return 0;
  return KeyAt(track, time) ? 1 : 0;
}

int32_t DeleteMorphAnimationKey(MorphAnimation* track, float time) {
  if (!track || time == 0.0f) return 0;
  MorphKey* key = KeyAt(track, time);
  if (!key || key == track->first_key) return 0;
  key->previous->next = key->next;
  if (key->next) {
    key->next->previous = key->previous;
  } else {
    track->last_key = key->previous;
  }
  FreeKey(key);
  track->key_count--;
  KeysChanged(track);
  return 1;
}

int32_t GetMorphAnimationVertexCount(const MorphAnimation* track) {
  return track && track->mesh ? static_cast<int32_t>(track->mesh->vertex_count) : 0;
}

float GetMorphAnimationEndTime(const MorphAnimation* track) {
  return track ? track->length : 0.0f;
}

void RemoveMorphAnimationVertex(MorphAnimation* track, int32_t vertex) {
  if (!track || vertex < 0) return;
  for (MorphKey* key = track->first_key; key; key = key->next) {
    if (vertex >= key->vertex_count) continue;
    const size_t moved = (key->vertex_count - vertex - 1) * sizeof(MeshVertex);
    std::memmove(key->vertices + vertex, key->vertices + vertex + 1, moved);
    if (key->second_vertices)
      std::memmove(key->second_vertices + vertex, key->second_vertices + vertex + 1, moved);
    key->vertex_count--;
  }
}

int32_t FindMorphAnimationKey(const MorphAnimation* track, float time, MorphKey** at_or_before,
                              MorphKey** next) {
  *at_or_before = nullptr;
  *next = nullptr;
  if (!track || track->key_count == 0) return 0;
  time = ClampTrackTime(time);
  if (time > track->length) {
    *at_or_before = track->last_key;
    return 0;
  }
  MorphKey* start = track->time_index[TimeIndexSlotOf(time, track->length)];
  if (!start || start->time > time) start = track->first_key;
  return WalkKeys(track, start, time, at_or_before, next);
}

int32_t FindMorphAnimationKeyFrom(const MorphAnimation* track, float time,
                                  MorphKey** at_or_before, MorphKey** next) {
  *at_or_before = nullptr;
  *next = nullptr;
  if (!track || track->key_count == 0) return 0;
  time = ClampTrackTime(time);
  if (time > track->length) {
    *at_or_before = track->last_key;
    return 0;
  }
  return WalkKeys(track, track->first_key, time, at_or_before, next);
}

void UpdateMorphAnimationEndTime(MorphAnimation* track) {
  if (!track) return;
  track->length = 0.0f;
  MorphKey* key = track->first_key;
  for (int32_t step = 1; key && key->next && step < track->key_count; ++step) key = key->next;
  if (key) track->length = key->time;
}

int32_t RebuildMorphTimeIndex(MorphAnimation* track) {
  if (!track) return 0;
  // Each slot's walk starts at the previous slot's key: one pass over the keys in all.
  MorphKey* start = track->first_key;
  for (int slot = 0; slot < kTimeIndexSlots; ++slot) {
    const float slot_time = ClampTrackTime(std::trunc(track->length / kTimeIndexSpan * static_cast<float>(slot)));
    MorphKey* at = nullptr;
    MorphKey* next = nullptr;
    if (start && slot_time <= track->length) {
      WalkKeys(track, start, slot_time, &at, &next);
    } else if (start) {
      at = track->last_key;
    }
    track->time_index[slot] = at;
    if (at) start = at;
  }
  return 0;
}

uint32_t MergeCloseVertices(MeshVertex* vertices, uint32_t* count) {
  if (!vertices || !count) return 0;
  auto close = [](float a, float b) { return std::fabs(a - b) < 0.08f; };
  uint32_t n = *count;
  for (uint32_t r = 0; r + 1 < n; ++r) {
    const MeshVertex& kept = vertices[r];
    for (uint32_t s = r + 1; s < n;) {
      const MeshVertex& v = vertices[s];
      if (close(kept.x, v.x) && close(kept.y, v.y) && close(kept.z, v.z) &&
          close(kept.tu0, v.tu0) && close(kept.tv0, v.tv0)) {
        std::memmove(vertices + s, vertices + s + 1, (n - s - 1) * sizeof(MeshVertex));
        --n;
      } else {
        ++s;
      }
    }
  }
  *count = n;
  return n;
}
