// The fill-in pass of the keyed tracks, one channel at a time: a key without the channel takes
// it from the last key before it that has it and the next key after it that has it, or holds
// the last key's value when no later key has it. The key's own flag stays as it was.
#pragma once

#include <cstdint>

#include "engine/anim/keyed_track.h"

// Where t lies between two keys' times, 0 at k0 and 1 at k1.
template <typename Key>
float TrackKeyFraction(const Key& k0, const Key& k1, float t) {
  return (t - k0.time) / (k1.time - k0.time);
}

// One pass over the keys in time order from key 0 (which counts as having the channel when it
// does not). has(key) tells whether a key sets the channel, fill(key, last, later, f)
// interpolates it, copy(key, last) holds the last value. The next key with the channel is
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
