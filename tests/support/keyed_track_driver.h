// Drives a keyed track through setters, appends, deletes, index rebuilds and lookups, and checks
// it after every step against a sorted list of its key times: the links both ways, the tail,
// the count, the length, free slots and the lookups. Shared by the seeded random test and the
// fuzz target, which feeds it operations from its input.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/anim/keyed_track.h"

struct DriverKey {
  float time;
  int32_t value;  // a channel: the step that last wrote the key
  int32_t previous;
  int32_t next;
};

class KeyedTrackDriver {
 public:
  enum Op : uint8_t { kSet, kAppend, kDelete, kRebuild, kLookup, kOpCount };

  KeyedTrackDriver() {
    ok_ = InitKeyedTrack(track_, DriverKey{0.0f, 0, -1, -1});
    times_.push_back(0.0f);
  }
  ~KeyedTrackDriver() { FreeKeyedTrack(track_); }
  KeyedTrackDriver(const KeyedTrackDriver&) = delete;
  KeyedTrackDriver& operator=(const KeyedTrackDriver&) = delete;

  const KeyedTrack<DriverKey>& track() const { return track_; }
  size_t size() const { return times_.size(); }
  // The time of the i-th key (modulo the count), to aim steps at keys that exist.
  float KeyTime(uint32_t i) const { return times_[i % times_.size()]; }

  // Runs one step; the empty string when the track still matches the list, else what differs.
  std::string Step(Op op, float t) {
    if (!ok_) return "the track could not be made";
    ++step_;
    switch (op) {
      case kSet: {
        RaiseTrackLength(track_, t);
        const int32_t slot = InsertTrackKey(track_, t);
        const bool valid = t >= 0.0f;
        if ((slot >= 0) != valid) return Fail("set", t, "a key for a bad time or none for a good");
        if (!valid) break;
        track_.keys[slot].value = step_;
        length_ = std::max(length_, t);
        if (!std::binary_search(times_.begin(), times_.end(), t)) {
          times_.insert(std::upper_bound(times_.begin(), times_.end(), t), t);
        }
        break;
      }
      case kAppend: {
        const bool expect = t > times_.back();
        if (AppendTrackKey(track_, DriverKey{t, step_, 7, 7}) != expect) {
          return Fail("append", t, "accepted a time it must refuse, or the reverse");
        }
        if (expect) {
          times_.push_back(t);
          length_ = t;
        }
        break;
      }
      case kDelete: {
        const auto at = std::find(times_.begin() + 1, times_.end(), t);
        const bool expect = t > 0.0f && at != times_.end();
        if (DeleteTrackKey(track_, t) != expect) return Fail("delete", t, "wrong result");
        if (expect) {
          times_.erase(at);
          length_ = times_.back();
        }
        break;
      }
      case kRebuild:
        RebuildTrackTimeIndex(track_);
        break;
      case kLookup:
        return CheckLookup(t);
      default:
        break;
    }
    std::string error = CheckLinks();
    if (error.empty()) error = CheckLookup(t);
    return error;
  }

  // Every key time, every gap's middle, and past the end.
  std::string CheckEveryLookup() const {
    for (size_t i = 0; i < times_.size(); ++i) {
      std::string error = CheckLookup(times_[i]);
      if (error.empty() && i + 1 < times_.size()) {
        error = CheckLookup(times_[i] + (times_[i + 1] - times_[i]) / 2);
      }
      if (!error.empty()) return error;
    }
    return CheckLookup(length_ + 1.0f);
  }

 private:
  std::string Fail(const char* what, float t, const std::string& detail) const {
    return std::string(what) + " at " + std::to_string(t) + " (step " + std::to_string(step_) +
           ", " + std::to_string(times_.size()) + " keys): " + detail;
  }

  std::string CheckLinks() const {
    if (track_.key_count != times_.size()) return Fail("links", 0, "key count");
    if (track_.length != length_) return Fail("links", 0, "length");
    if (track_.keys[0].time != 0.0f || track_.keys[0].previous != -1) {
      return Fail("links", 0, "key 0 moved");
    }
    int32_t at = 0;
    int32_t previous = -1;
    uint32_t in_use = 0;
    for (size_t i = 0; i < times_.size(); ++i) {
      if (at < 0 || at >= track_.capacity) return Fail("links", 0, "a link out of the array");
      const DriverKey& key = track_.keys[at];
      if (key.time != times_[i]) return Fail("links", times_[i], "order");
      if (key.previous != previous) return Fail("links", times_[i], "previous link");
      previous = at;
      at = key.next;
    }
    if (at != -1) return Fail("links", 0, "the last key links on");
    if (track_.tail != previous) return Fail("links", 0, "tail");
    for (int32_t s = 0; s < track_.capacity; ++s) in_use += track_.keys[s].time > 0.0f;
    if (in_use + 1 != times_.size()) return Fail("links", 0, "a key in use outside the order");
    return "";
  }

  std::string CheckLookup(float t) const {
    const float u = t > 0.0f ? t : 0.0f;
    const auto after = std::upper_bound(times_.begin(), times_.end(), u);
    const float before_time = *(after - 1);
    const bool exact = before_time == u;
    int32_t before, next;
    if (FindTrackKey(track_, t, &before, &next) != exact) return Fail("lookup", t, "exactness");
    if (before < 0 || track_.keys[before].time != before_time) {
      return Fail("lookup", t, "key at or before");
    }
    if (u > length_ || after == times_.end()) {
      if (next != -1) return Fail("lookup", t, "a next key past the end");
    } else if (next < 0 || track_.keys[next].time != *after) {
      return Fail("lookup", t, "next key");
    }
    return "";
  }

  KeyedTrack<DriverKey> track_ = {};
  bool ok_ = false;
  int32_t step_ = 0;
  std::vector<float> times_;  // the key times in order, key 0's first
  float length_ = 0.0f;
};
