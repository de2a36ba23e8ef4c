// The keyed track every array-based animation shares: fixed-size key records in one growable
// array, linked in time order by slot numbers, with a length, a loop flag, a prepared flag and
// (for most types) a 401-slot time index that starts a lookup near its key.
//
// A key record is any struct that has `float time` and the links `int32_t previous, next`
// (array slots, -1 none); the frame, sprite and particle tracks add their channels between them.
// The invariants every routine here keeps:
// - key 0 lives in slot 0 at time 0, is made with the track and never deleted, and is first in
//   time order; every walk starts from it;
// - every other key in use has a time above 0; a slot whose time is 0 or less (or not a number)
//   is free, and deleting a key sets its time to 0;
// - the keys in use are linked from key 0 in strictly increasing time, tail is the last of them;
// - the key count is the number of keys in use, never below 1;
// - the length is at least the tail's time (setters raise it before they add a key);
// - keys and the index hold slot numbers, never pointers, so the array may move when it grows.
// The index may be stale (removals leave it until the next rebuild): a lookup only uses a slot
// that names a key in use at or before the time, and otherwise starts from key 0.
//
// The arrays come from engine memory (MemAlloc), growth zero-fills the new keys.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/anim/track_time.h"
#include "engine/base/engine_math.h"
#include "engine/base/memory.h"

constexpr int32_t kTrackKeyGrowth = 64;  // keys: the first array, and each growth of it
constexpr int kTimeIndexSlots = 401;
constexpr float kTimeIndexSpan = 400.0f;  // a time maps to slot trunc(t / length x 400)

// The time index: for each slot, the array slot of the key at or before the slot's time.
struct TrackTimeIndex {
  int32_t slot[kTimeIndexSlots];
};
// The index of the tracks that walk from key 0 every time (texture patterns).
struct NoTrackTimeIndex {};

template <typename Key, typename Index = TrackTimeIndex>
struct KeyedTrack {
  float length;        // time of the last key, raised by the setters to their time
  uint32_t key_count;  // keys in use, at least 1
  int32_t capacity;    // key records allocated
  Key* keys;           // the slots; MemAlloc
  int32_t tail;        // slot of the last key in time order
  int32_t loop;        // nonzero: times past the length wrap
  int32_t prepared;    // nonzero: the type's fill-in pass has run since the last change
  [[no_unique_address]] Index index;
};

template <typename Key, typename Index>
constexpr bool kTrackHasIndex = std::is_same_v<Index, TrackTimeIndex>;

// Grows the array by the given number of zero-filled keys. False, with the track unchanged, when
// memory cannot be had or the size would pass the allocator's range.
template <typename Key, typename Index>
bool GrowTrackKeys(KeyedTrack<Key, Index>& track, int32_t by) {
  const int64_t capacity = int64_t{track.capacity} + by;
  const int64_t bytes = capacity * static_cast<int64_t>(sizeof(Key));
  if (by <= 0 || bytes > INT32_MAX) return false;
  Key* grown = static_cast<Key*>(track.keys ? MemReAlloc(track.keys, static_cast<int32_t>(bytes))
                                            : MemAlloc(static_cast<int32_t>(bytes)));
  if (!grown) return false;
  track.keys = grown;
  track.capacity = static_cast<int32_t>(capacity);
  return true;
}

// Sets up an empty record as a track of 64 slots holding key 0 (the given record, at time 0,
// unlinked): count 1, tail 0, length 0, not looping, unprepared, every index slot on key 0.
// False, with nothing allocated, when memory cannot be had.
template <typename Key, typename Index>
bool InitKeyedTrack(KeyedTrack<Key, Index>& track, const Key& key0) {
  std::memset(static_cast<void*>(&track), 0, sizeof track);
  if (!GrowTrackKeys(track, kTrackKeyGrowth)) return false;
  track.keys[0] = key0;
  track.keys[0].time = 0.0f;
  track.keys[0].previous = -1;
  track.keys[0].next = -1;
  track.key_count = 1;
  return true;
}

// Frees the key array; the record reads as a track of no keys afterwards.
template <typename Key, typename Index>
void FreeKeyedTrack(KeyedTrack<Key, Index>& track) {
  if (track.keys) MemFree(track.keys);
  track.keys = nullptr;
  track.capacity = 0;
  track.key_count = 0;
  track.tail = 0;
}

template <typename Key, typename Index>
bool IsTrackSlotFree(const KeyedTrack<Key, Index>& track, int32_t slot) {
  return !(track.keys[slot].time > 0.0f);
}

// A free slot, zero-filled: the first from 1 upward, else the first of 64 new ones. -1 when the
// array cannot grow.
template <typename Key, typename Index>
int32_t AllocTrackKeySlot(KeyedTrack<Key, Index>& track) {
  for (int32_t slot = 1; slot < track.capacity; ++slot) {
    if (IsTrackSlotFree(track, slot)) {
      std::memset(static_cast<void*>(&track.keys[slot]), 0, sizeof(Key));
      return slot;
    }
  }
  const int32_t first_new = track.capacity;
  return GrowTrackKeys(track, kTrackKeyGrowth) ? first_new : -1;
}

// The walk of every lookup from the key in slot start, for at most key-count keys: *before is
// the last key at or before t, *next the first key after it (-1 none, also past the walk's
// bound); true when a key lies exactly at t. A time past the length gives the tail and no next key.
// t is read as ClampTrackTime(t).
template <typename Key, typename Index>
bool FindTrackKeyFrom(const KeyedTrack<Key, Index>& track, int32_t start, float t, int32_t* before,
                      int32_t* next) {
  *before = -1;
  *next = -1;
  if (track.key_count == 0) return false;
  t = ClampTrackTime(t);
  if (t > track.length) {
    *before = track.tail;
    return false;
  }
  int32_t at = start;
  bool exact = false;
  *before = at;
  for (uint32_t steps = 0; at >= 0 && steps < track.key_count; ++steps) {
    const Key& key = track.keys[at];
    if (t < key.time) {
      *next = at;
      break;
    }
    exact = t == key.time;
    *before = at;
    at = key.next;
  }
  return exact;
}

// The index slot of a time at or below the length: trunc(t / length x 400); 0 for a length of
// 0.
inline int32_t TimeIndexSlotOf(float t, float length) {
  if (!(length > 0.0f)) return 0;
  const int32_t slot = TruncToInt(t / length * kTimeIndexSpan);
  return slot < 0 ? 0 : slot >= kTimeIndexSlots ? kTimeIndexSlots - 1 : slot;
}

// The lookup of FindTrackKeyFrom, starting at the key the index gives for t when that key is
// in use and not later than t, else at key 0. Tracks without an index always start at key 0.
template <typename Key, typename Index>
bool FindTrackKey(const KeyedTrack<Key, Index>& track, float t, int32_t* before, int32_t* next) {
  t = ClampTrackTime(t);
  int32_t start = 0;
  if constexpr (kTrackHasIndex<Key, Index>) {
    if (t <= track.length) {
      const int32_t slot = track.index.slot[TimeIndexSlotOf(t, track.length)];
      if (slot > 0 && slot < track.capacity && !IsTrackSlotFree(track, slot) &&
          track.keys[slot].time <= t) {
        start = slot;
      }
    }
  }
  return FindTrackKeyFrom(track, start, t, before, next);
}

// The slot of the key exactly at t, or -1.
template <typename Key, typename Index>
int32_t FindExactTrackKey(const KeyedTrack<Key, Index>& track, float t) {
  int32_t before, next;
  return FindTrackKey(track, t, &before, &next) ? before : -1;
}

// Refreshes all 401 index slots: slot i names the key at or before trunc(length / 400 x i),
// each walk going on from the previous slot's key, so a rebuild costs one pass over the keys.
template <typename Key, typename Index>
void RebuildTrackTimeIndex(KeyedTrack<Key, Index>& track) {
  static_assert(kTrackHasIndex<Key, Index>, "the track has no time index");
  int32_t from = 0;
  for (int i = 0; i < kTimeIndexSlots; ++i) {
    const float slot_time = std::trunc(track.length / kTimeIndexSpan * static_cast<float>(i));
    int32_t before, next;
    FindTrackKeyFrom(track, from, slot_time, &before, &next);
    if (before < 0) before = 0;
    track.index.slot[i] = before;
    from = before;
  }
}

// The length becomes the time of the last key reached from key 0 by next links.
template <typename Key, typename Index>
void UpdateTrackEndTime(KeyedTrack<Key, Index>& track) {
  if (track.key_count == 0) return;
  int32_t at = 0;
  for (uint32_t steps = 1; steps < track.key_count && track.keys[at].next >= 0; ++steps) {
    at = track.keys[at].next;
  }
  track.length = track.keys[at].time;
}

// Raises the length to t when it is smaller (the setters' first step).
template <typename Key, typename Index>
void RaiseTrackLength(KeyedTrack<Key, Index>& track, float t) {
  if (t > track.length) track.length = t;
}

// The key a channel setter writes at t: the key exactly there, or a new zero-filled key with
// time t linked in time order (after the tail when no key follows, becoming the tail). Marks the
// track unprepared. -1, with nothing added, for a time below 0 or not a number and when no slot
// can be had.
template <typename Key, typename Index>
int32_t InsertTrackKey(KeyedTrack<Key, Index>& track, float t) {
  if (!IsTrackKeyTime(t) || track.key_count == 0) return -1;
  int32_t before, next;
  if (FindTrackKey(track, t, &before, &next)) {
    track.prepared = 0;
    return before;
  }
  const int32_t slot = AllocTrackKeySlot(track);
  if (slot < 0) return -1;
  Key& key = track.keys[slot];
  key.time = t;
  key.previous = before;
  key.next = next;
  track.keys[before].next = slot;
  if (next >= 0) {
    track.keys[next].previous = slot;
  } else {
    track.tail = slot;
  }
  ++track.key_count;
  track.prepared = 0;
  return slot;
}

// Appends a copy of key after the tail (the loaders' path): into the slot numbered by the key
// count when that slot is free, else into a free slot; the array grows by the given number of
// keys when full. The length becomes the key's time. False, with the track unchanged, for a time
// not above the tail's (or not a number) and when the array cannot grow.
template <typename Key, typename Index>
bool AppendTrackKey(KeyedTrack<Key, Index>& track, const Key& key,
                    int32_t growth = kTrackKeyGrowth) {
  if (track.key_count == 0 || !(key.time > track.keys[track.tail].time)) return false;
  if (track.key_count >= static_cast<uint32_t>(track.capacity) && !GrowTrackKeys(track, growth)) {
    return false;
  }
  int32_t slot = static_cast<int32_t>(track.key_count);
  if (!IsTrackSlotFree(track, slot)) slot = AllocTrackKeySlot(track);
  if (slot < 0) return false;
  track.keys[slot] = key;
  track.keys[slot].previous = track.tail;
  track.keys[slot].next = -1;
  track.keys[track.tail].next = slot;
  track.tail = slot;
  track.length = key.time;
  ++track.key_count;
  track.prepared = 0;
  return true;
}

// The run of AppendTrackKeyRun into keys (capacity slots, slot 0 set), which the track takes:
// key i first lands in slot i + 1; after a key left out, each later key moves down a slot.
// Behind the last key: old's slots up to old_capacity, then zero.
template <typename Key, typename Index, typename Load>
void LinkTrackKeyRun(KeyedTrack<Key, Index>& track, Key* keys, int64_t capacity, uint32_t n,
                     Load load, const void* whole, const Key* old, int32_t old_capacity) {
  if (whole) {
    std::memcpy(static_cast<void*>(keys + 1), whole, size_t{n} * sizeof(Key));
  } else {
    for (uint32_t i = 0; i < n; ++i) load(i, &keys[i + 1]);
  }
  int32_t tail = 0;
  for (uint32_t i = 0; i < n; ++i) {
    Key& key = keys[tail + 1];
    if (static_cast<uint32_t>(tail) != i) key = keys[i + 1];
    if (!(key.time > keys[tail].time)) continue;  // the next key takes this slot
    key.previous = tail;
    key.next = -1;
    keys[tail].next = tail + 1;
    ++tail;
    track.length = key.time;
    track.prepared = 0;
  }
  // Behind the last key: what the grown array held there, the old slots, then zero.
  const int32_t used = tail + 1;
  if (used < old_capacity) {
    std::memcpy(static_cast<void*>(keys + used), old + used,
                static_cast<size_t>(old_capacity - used) * sizeof(Key));
  }
  const int64_t zero_from = used > old_capacity ? used : old_capacity;
  std::memset(static_cast<void*>(keys + zero_from), 0,
              static_cast<size_t>(capacity - zero_from) * sizeof(Key));
  track.keys = keys;
  track.capacity = static_cast<int32_t>(capacity);
  track.tail = tail;
  track.key_count = static_cast<uint32_t>(used);
}

// The loaders' bulk append to a track that holds key 0 alone: the same array, slots and fields as
// growing it to capacity keys (when it has fewer) and appending load's n keys one by one with
// AppendTrackKey, where load(i, Key* out) writes key i whole. A key whose time is not after the
// tail's is left out as the append leaves it out. A growing array is written once: slot 0, the
// keys, then behind the last key the old slots and zeros, instead of a zero fill under keys that
// are copied over. With whole (n records laid out as Key, at any alignment) the keys come in one
// block copy, cheaper in fresh memory than a store per key, and load is not called. False, with
// the track unchanged, when the array cannot grow.
template <typename Key, typename Index, typename Load>
bool AppendTrackKeyRun(KeyedTrack<Key, Index>& track, int64_t capacity, uint32_t n, Load load,
                       const void* whole = nullptr) {
  if (capacity > INT32_MAX) return false;
  const int64_t bytes = capacity * static_cast<int64_t>(sizeof(Key));
  if (track.key_count != 1 || track.tail != 0 || capacity <= track.capacity ||
      int64_t{n} >= capacity || bytes > INT32_MAX) {
    if (capacity > track.capacity &&
        !GrowTrackKeys(track, static_cast<int32_t>(capacity - track.capacity))) {
      return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
      Key key;
      if (whole) {
        std::memcpy(static_cast<void*>(&key), static_cast<const char*>(whole) + size_t{i} * sizeof(Key),
                    sizeof(Key));
      } else {
        load(i, &key);
      }
      AppendTrackKey(track, key);
    }
    return true;
  }
  Key* keys = static_cast<Key*>(PrivateHeapAllocUnfilled(static_cast<int32_t>(bytes)));
  if (!keys) return false;
  Key* const old = track.keys;
  const int32_t old_capacity = track.capacity;
  keys[0] = old[0];
  LinkTrackKeyRun(track, keys, capacity, n, load, whole, old, old_capacity);
  MemFree(old);
  return true;
}

// Sets up an empty record as the track AppendTrackKeyRun makes of a fresh InitKeyedTrack(key0)
// and the same run (capacity as there; below the first array's 64 slots the array keeps 64),
// except that key 0 keeps key0's time: one array, written once, with no first array to zero-fill
// and copy behind the keys. False, with nothing allocated, when memory cannot be had.
template <typename Key, typename Index, typename Load>
bool InitKeyedTrackRun(KeyedTrack<Key, Index>& track, const Key& key0, int64_t capacity, uint32_t n,
                       Load load, const void* whole = nullptr) {
  std::memset(static_cast<void*>(&track), 0, sizeof track);
  if (capacity < kTrackKeyGrowth) capacity = kTrackKeyGrowth;
  const int64_t bytes = capacity * static_cast<int64_t>(sizeof(Key));
  if (capacity > INT32_MAX || int64_t{n} >= capacity || bytes > INT32_MAX) return false;
  Key* keys = static_cast<Key*>(PrivateHeapAllocUnfilled(static_cast<int32_t>(bytes)));
  if (!keys) return false;
  keys[0] = key0;
  keys[0].previous = -1;
  keys[0].next = -1;
  LinkTrackKeyRun(track, keys, capacity, n, load, whole, static_cast<const Key*>(nullptr), 0);
  return true;
}

// Takes the key exactly at t out of the order (never key 0; a time of 0 or less is refused):
// its neighbours are joined, the tail moves back when it was the tail, its slot is freed, and
// the length follows the new last key. The index is left as it is (the caller rebuilds it when
// its type does). Marks the track unprepared. False when no key lies exactly at t.
template <typename Key, typename Index>
bool DeleteTrackKey(KeyedTrack<Key, Index>& track, float t) {
  if (!(t > 0.0f)) return false;
  const int32_t slot = FindExactTrackKey(track, t);
  if (slot <= 0) return false;
  Key& key = track.keys[slot];
  if (key.previous >= 0) track.keys[key.previous].next = key.next;
  if (key.next >= 0) track.keys[key.next].previous = key.previous;
  if (track.tail == slot) track.tail = key.previous >= 0 ? key.previous : 0;
  key.time = 0.0f;
  key.previous = -1;
  key.next = -1;
  --track.key_count;
  UpdateTrackEndTime(track);
  track.prepared = 0;
  return true;
}

// The slot of the n-th key in time order (key 0 is n = 0), or -1 past the last key.
template <typename Key, typename Index>
int32_t TrackKeyInOrder(const KeyedTrack<Key, Index>& track, uint32_t n) {
  if (n >= track.key_count) return -1;
  int32_t at = 0;
  for (uint32_t i = 0; i < n && at >= 0; ++i) at = track.keys[at].next;
  return at;
}

// Where t lies between two keys' times, 0 at k0 and 1 at k1.
template <typename Key>
float TrackKeyFraction(const Key& k0, const Key& k1, float t) {
  return (t - k0.time) / (k1.time - k0.time);
}

// One fill-in pass over the keys in time order from key 0. has(key) tells whether a key sets the
// channel; a key without it gets fill(key, last, later, f) between the last key that has it and
// the next one that does, or copy(key, last) when none follows. The next key with the channel is
// searched once per gap, so a pass is linear in the keys.
template <typename Key, typename Index, typename Has, typename Fill, typename Copy>
void FillTrackChannel(KeyedTrack<Key, Index>& track, Has has, Fill fill, Copy copy) {
  Key* keys = track.keys;
  int32_t last = 0;
  int32_t later = -1;  // the next key with the channel after last; -2 none; -1 not searched
  uint32_t steps = 1;
  for (int32_t at = keys[0].next; at >= 0 && steps < track.key_count; at = keys[at].next, ++steps) {
    Key& key = keys[at];
    if (has(key)) {
      last = at;
      later = -1;
      continue;
    }
    if (later == -1) {
      later = -2;
      uint32_t ahead = steps;
      for (int32_t k = key.next; k >= 0 && ahead < track.key_count; k = keys[k].next, ++ahead) {
        if (has(keys[k])) {
          later = k;
          break;
        }
      }
    }
    if (later >= 0) {
      fill(key, keys[last], keys[later], TrackKeyFraction(keys[last], keys[later], key.time));
    } else {
      copy(key, keys[last]);
    }
  }
}
