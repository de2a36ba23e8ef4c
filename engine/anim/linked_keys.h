// The key list of the material and light animations: keys allocated one by one (zero-filled,
// engine memory) and linked by pointers in time order, with no time index.
//
// A key record is any struct with `float time` and the links `Key* previous, next`; the owning
// type keeps its payload (a material, a light record) between them and handles it itself. The
// invariants are those of the array tracks (keyed_track.h): key 0 is first, at time 0, made with
// the list and never deleted; every other key's time is above 0; times rise strictly along the
// links; last is the last key; the length is at least the last key's time.
#pragma once

#include <cstdint>

#include "engine/anim/track_time.h"
#include "engine/base/engine_math.h"
#include "engine/base/memory.h"

template <typename Key>
struct LinkedKeys {
  float length;        // time of the last key, raised by additions to their time
  uint32_t key_count;  // at least 1
  Key* first;          // key 0
  Key* last;           // last key in time order
};

// Sets up an empty record as a list holding key 0 (zero-filled; the caller gives it its
// payload). False, with nothing allocated, when memory cannot be had.
template <typename Key>
bool InitLinkedKeys(LinkedKeys<Key>& keys) {
  keys = {};
  Key* key0 = static_cast<Key*>(MemAlloc(sizeof(Key)));
  if (!key0) return false;
  keys.first = keys.last = key0;
  keys.key_count = 1;
  return true;
}

// Frees every key, walking from key 0 for at most the key count.
template <typename Key>
void FreeLinkedKeys(LinkedKeys<Key>& keys) {
  Key* key = keys.first;
  for (uint32_t i = 0; key && i < keys.key_count; ++i) {
    Key* next = key->next;
    MemFree(key);
    key = next;
  }
  keys = {};
}

// The lookup: *before is the last key at or before t, *next the first key after it (null none);
// true when a key lies exactly at t. A time past the length gives the last key and no next. t
// is read as ClampTrackTime(t), so a walk always has a key at or before it.
template <typename Key>
bool FindLinkedKey(const LinkedKeys<Key>& keys, float t, Key** before, Key** next) {
  *before = keys.first;
  *next = nullptr;
  t = ClampTrackTime(t);
  if (t > keys.length) {
    *before = keys.last;
    return false;
  }
  bool exact = false;
  Key* key = keys.first;
  for (uint32_t i = 0; key && i < keys.key_count; ++i, key = key->next) {
    if (t < key->time) {
      *next = key;
      break;
    }
    exact = t == key->time;
    *before = key;
  }
  return exact;
}

// The key an addition writes at t: the length raised to t, then the key exactly there, or a new
// zero-filled key with time t linked in time order (the last when none follows). Null, with
// nothing changed, for a time below 0 or not a number; null when memory cannot be had.
template <typename Key>
Key* InsertLinkedKey(LinkedKeys<Key>& keys, float t) {
  if (!IsTrackKeyTime(t) || !keys.first) return nullptr;
  if (t > keys.length) keys.length = t;
  Key *before, *next;
  if (FindLinkedKey(keys, t, &before, &next)) return before;
  Key* key = static_cast<Key*>(MemAlloc(sizeof(Key)));
  if (!key) return nullptr;
  key->time = t;
  key->previous = before;
  key->next = next;
  before->next = key;
  if (next) {
    next->previous = key;
  } else {
    keys.last = key;
  }
  ++keys.key_count;
  return key;
}

// The length becomes the time of the last key reached from key 0.
template <typename Key>
void UpdateLinkedEndTime(LinkedKeys<Key>& keys) {
  Key* key = keys.first;
  if (!key) return;
  for (uint32_t i = 1; i < keys.key_count && key->next; ++i) key = key->next;
  keys.length = key->time;
}

// Deletes the key exactly at t (never key 0; a time of 0 or less is refused): its neighbours
// are joined, the last key moves back when it was the last, the length follows. False when no
// key lies exactly at t.
template <typename Key>
bool DeleteLinkedKey(LinkedKeys<Key>& keys, float t) {
  if (!(t > 0.0f)) return false;
  Key *key, *next;
  if (!FindLinkedKey(keys, t, &key, &next) || key == keys.first) return false;
  key->previous->next = key->next;
  if (key->next) key->next->previous = key->previous;
  if (keys.last == key) keys.last = key->previous;
  MemFree(key);
  --keys.key_count;
  UpdateLinkedEndTime(keys);
  return true;
}

// The n-th key in time order (key 0 is n = 0), or null when n is not below the count.
template <typename Key>
Key* LinkedKeyAt(const LinkedKeys<Key>& keys, uint32_t n) {
  if (n >= keys.key_count) return nullptr;
  Key* key = keys.first;
  for (uint32_t i = 0; key && i < n; ++i) key = key->next;
  return key;
}

// The first key in time order whose time truncated to an integer is whole, or null.
template <typename Key>
Key* LinkedKeyAtWholeTime(const LinkedKeys<Key>& keys, int64_t whole) {
  Key* key = keys.first;
  for (uint32_t i = 0; key && i < keys.key_count; ++i, key = key->next) {
    if (TruncToInt64(key->time) == whole) return key;
  }
  return nullptr;
}

// The payload (the field kValue of the key) copied out of a key, or into it: 1, or 0 for a null
// key (no such key) or a null record.
template <auto kValue, typename Key, typename Value>
int32_t GetLinkedKeyValue(const Key* key, Value* out) {
  if (!key || !out) return 0;
  *out = key->*kValue;
  return 1;
}
template <auto kValue, typename Key, typename Value>
int32_t SetLinkedKeyValue(Key* key, const Value* value) {
  if (!key || !value) return 0;
  key->*kValue = *value;
  return 1;
}

// Where an evaluation at t stands, after the list's wrap: the key to show (exact, or held past
// the last key) with *to null, or the two keys around t with the fraction between them.
template <typename Key>
const Key* SampleLinkedKeys(const LinkedKeys<Key>& keys, float t, const Key** to, float* f) {
  Key *before, *next;
  const bool exact = FindLinkedKey(keys, t, &before, &next);
  *to = nullptr;
  *f = 0.0f;
  if (!exact && next) {
    *to = next;
    *f = (ClampTrackTime(t) - before->time) / (next->time - before->time);
  }
  return before;
}
