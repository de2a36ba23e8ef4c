// The keyed track shared by the array-based animations: links, slots, appends, deletes, the
// time index and the wrap rules, checked against a sorted list of key times.
#include "engine/anim/keyed_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/faults.h"
#include "support/keyed_track_driver.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

class Track : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitKeyedTrack(track_, DriverKey{5.0f, 42, 3, 3})); }
  void TearDown() override {
    HostClearFaults();
    FreeKeyedTrack(track_);
  }
  int32_t Set(float t) {
    RaiseTrackLength(track_, t);
    return InsertTrackKey(track_, t);
  }
  DriverKey Key(float t) const { return DriverKey{t, 0, 0, 0}; }
  KeyedTrack<DriverKey> track_ = {};
};

TEST_F(Track, StartsWithKeyZeroInSixtyFourSlots) {
  EXPECT_EQ(64, track_.capacity);
  EXPECT_EQ(1u, track_.key_count);
  EXPECT_EQ(0, track_.tail);
  EXPECT_EQ(0.0f, track_.length);
  const DriverKey& k0 = track_.keys[0];
  EXPECT_EQ(0.0f, k0.time);  // key 0 is at 0 whatever the record said
  EXPECT_EQ(42, k0.value);
  EXPECT_EQ(-1, k0.previous);
  EXPECT_EQ(-1, k0.next);
  for (int s = 0; s < kTimeIndexSlots; ++s) ASSERT_EQ(0, track_.index.slot[s]);
}

TEST_F(Track, SettersLinkKeysInTimeOrderAndGrowBySixtyFourZeroedKeys) {
  // Times out of order: each lands between its neighbours, the last one set beyond is the tail.
  for (int i = 0; i < 70; ++i) ASSERT_GT(Set(static_cast<float>((i * 37) % 70 + 1)), 0);
  EXPECT_EQ(128, track_.capacity);
  EXPECT_EQ(71u, track_.key_count);
  EXPECT_EQ(70.0f, track_.length);
  EXPECT_EQ(70.0f, track_.keys[track_.tail].time);
  for (int s = 71; s < 128; ++s) ASSERT_EQ(0.0f, track_.keys[s].time) << s;
  int32_t at = 0;
  for (int i = 0; i <= 70; ++i, at = track_.keys[at].next) ASSERT_EQ(i, track_.keys[at].time);
  EXPECT_EQ(-1, at);
  // A time that already has a key gives that key, not a new one.
  const int32_t slot = FindExactTrackKey(track_, 33.0f);
  EXPECT_EQ(slot, Set(33.0f));
  EXPECT_EQ(71u, track_.key_count);
}

TEST_F(Track, LookupsFindTheKeysAroundATime) {
  Set(10.0f);
  Set(20.0f);
  RebuildTrackTimeIndex(track_);
  struct Case {
    float t;
    bool exact;
    float before, next;  // -1: none
  } cases[] = {
      {0.0f, true, 0.0f, 10.0f},    {5.0f, false, 0.0f, 10.0f},  {10.0f, true, 10.0f, 20.0f},
      {15.0f, false, 10.0f, 20.0f}, {20.0f, true, 20.0f, -1.0f}, {20.5f, false, 20.0f, -1.0f},
      {kInf, false, 20.0f, -1.0f},
  };
  for (const Case& c : cases) {
    int32_t before, next;
    EXPECT_EQ(c.exact, FindTrackKey(track_, c.t, &before, &next)) << c.t;
    EXPECT_EQ(c.before, track_.keys[before].time) << c.t;
    EXPECT_EQ(c.next, next < 0 ? -1.0f : track_.keys[next].time) << c.t;
  }
}

// Times below 0 or not a number: lookups read them as 0, setters and appends add nothing,
// deletes refuse them. Before, such a time made a negative index slot, and a setter linked its
// key before key 0.
TEST_F(Track, NegativeAndNaNTimesAreReadAsZeroAndAddNoKey) {
  Set(10.0f);
  RebuildTrackTimeIndex(track_);
  for (float t : {-1.0f, -1e-30f, -kInf, kNaN, -4e9f}) {
    int32_t before = 99, next = 99;
    EXPECT_TRUE(FindTrackKey(track_, t, &before, &next)) << t;
    EXPECT_EQ(0, before) << t;
    EXPECT_EQ(track_.keys[0].next, next) << t;
    EXPECT_EQ(-1, Set(t)) << t;
    EXPECT_FALSE(AppendTrackKey(track_, Key(t))) << t;
    EXPECT_FALSE(DeleteTrackKey(track_, t)) << t;
    EXPECT_EQ(2u, track_.key_count) << t;
    EXPECT_EQ(10.0f, track_.length) << t;
    EXPECT_EQ(-1, track_.keys[0].previous) << t;
  }
}

TEST_F(Track, AppendsRefuseTimesNotAfterTheTail) {
  ASSERT_TRUE(AppendTrackKey(track_, Key(1.0f)));
  for (float t : {1.0f, 0.5f, 0.0f, -2.0f, kNaN}) EXPECT_FALSE(AppendTrackKey(track_, Key(t))) << t;
  EXPECT_TRUE(AppendTrackKey(track_, Key(kInf)));
  EXPECT_EQ(3u, track_.key_count);
  EXPECT_EQ(kInf, track_.length);
}

// After a deletion the slot numbered by the count can hold a live key; an append used to
// overwrite it and, as the tail, link it to itself.
TEST_F(Track, AnAppendAfterADeletionTakesAFreeSlot) {
  for (float t : {1.0f, 2.0f, 3.0f}) ASSERT_TRUE(AppendTrackKey(track_, Key(t)));
  ASSERT_TRUE(DeleteTrackKey(track_, 1.0f));  // slot 1 free, slot 3 (= the count) in use
  ASSERT_TRUE(AppendTrackKey(track_, Key(4.0f)));
  EXPECT_EQ(1, track_.tail);
  EXPECT_EQ(3.0f, track_.keys[3].time);
  EXPECT_EQ(1, track_.keys[3].next);
  EXPECT_EQ(3, track_.keys[1].previous);
  EXPECT_EQ(-1, track_.keys[1].next);
  EXPECT_EQ(4u, track_.key_count);
}

TEST_F(Track, AppendsFillTheArrayAndGrowByTheirOwnStep) {
  for (int i = 1; i < 64; ++i) ASSERT_TRUE(AppendTrackKey(track_, Key(static_cast<float>(i))));
  EXPECT_EQ(64, track_.capacity);
  ASSERT_TRUE(AppendTrackKey(track_, Key(64.0f), 256));
  EXPECT_EQ(320, track_.capacity);
  EXPECT_EQ(64, track_.tail);
}

TEST_F(Track, WithNoMemoryToGrowNothingIsAdded) {
  for (int i = 1; i < 64; ++i) ASSERT_TRUE(AppendTrackKey(track_, Key(static_cast<float>(i))));
  DriverKey* const keys = track_.keys;
  HostFailNextCalls("HeapAlloc", 2, 8);
  EXPECT_FALSE(AppendTrackKey(track_, Key(100.0f)));
  EXPECT_EQ(-1, InsertTrackKey(track_, 0.5f));
  EXPECT_EQ(64u, track_.key_count);
  EXPECT_EQ(64, track_.capacity);
  EXPECT_EQ(keys, track_.keys);
  EXPECT_EQ(63.0f, track_.length);
  EXPECT_EQ(-1, track_.keys[track_.tail].next);
}

// The loaders' bulk append leaves the same array as growing it and appending key by key: every
// slot byte for byte (keys, links, the zeros behind them), the count, tail, length and capacity.
TEST(TrackKeyRun, LeavesTheArrayOfGrowingAndAppendingKeyByKey) {
  const auto Rising = [](int n) {
    std::vector<float> times;
    for (int i = 1; i <= n; ++i) times.push_back(static_cast<float>(i));
    return times;
  };
  struct Case {
    const char* what;
    int64_t capacity;
    std::vector<float> times;
    bool delete_first;  // key 1 set at 7 and deleted first: key 0 alone, slot 1 not zero
  } cases[] = {
      {"in order, grown", 320, {1, 2, 3, 4, 5}, false},
      {"times refused mid-run and last", 128, {1, 1, 0.5f, 2, kNaN, -1, 3, 3, 0}, false},
      {"every time refused", 128, {0, -1, kNaN}, false},
      {"no keys", 128, {}, false},
      {"the last slot filled", 70, Rising(69), false},
      {"more keys than slots", 66, Rising(90), false},
      {"room already", 64, {1, 2, 3}, false},
      {"less room than the first array", 40, {1, 2, 3}, false},
      {"after a deletion", 192, {1, 2}, true},
      {"after a deletion, slot 1 refused", 192, {0}, true},
  };
  for (const bool by_block : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(by_block ? "from one block" : "key by key");
      KeyedTrack<DriverKey> want = {}, got = {};
      for (KeyedTrack<DriverKey>* t : {&want, &got}) {
        ASSERT_TRUE(InitKeyedTrack(*t, DriverKey{0.0f, 42, 3, 3}));
        if (c.delete_first) {
          ASSERT_TRUE(AppendTrackKey(*t, DriverKey{7.0f, 7, 0, 0}));
          ASSERT_TRUE(DeleteTrackKey(*t, 7.0f));
        }
      }
      const auto load = [&](uint32_t i, DriverKey* out) {
        *out = DriverKey{c.times[i], static_cast<int32_t>(i) + 100, 55, 66};
      };
      if (c.capacity > want.capacity) {
        ASSERT_TRUE(GrowTrackKeys(want, static_cast<int32_t>(c.capacity - want.capacity)));
      }
      for (uint32_t i = 0; i < c.times.size(); ++i) {
        DriverKey key;
        load(i, &key);
        AppendTrackKey(want, key);
      }
      std::vector<DriverKey> whole(c.times.size());
      for (uint32_t i = 0; i < whole.size(); ++i) load(i, &whole[i]);
      const void* from = by_block ? whole.data() : nullptr;
      ASSERT_TRUE(AppendTrackKeyRun(got, c.capacity, static_cast<uint32_t>(c.times.size()), load, from))
          << c.what;
      const auto same = [&](const KeyedTrack<DriverKey>& made, const char* how) {
        EXPECT_EQ(want.capacity, made.capacity) << c.what << how;
        EXPECT_EQ(want.key_count, made.key_count) << c.what << how;
        EXPECT_EQ(want.tail, made.tail) << c.what << how;
        EXPECT_EQ(0, std::memcmp(&want.length, &made.length, sizeof want.length)) << c.what << how;
        EXPECT_EQ(want.prepared, made.prepared) << c.what << how;
        ASSERT_EQ(want.capacity, made.capacity) << c.what << how;
        for (int32_t s = 0; s < want.capacity; ++s) {
          ASSERT_EQ(0, std::memcmp(&want.keys[s], &made.keys[s], sizeof(DriverKey)))
              << c.what << how << ", slot " << s;
        }
      };
      same(got, "");
      // A track made at once with the run: the same, in an array that may be a freed block of
      // junk handed back, for every run shorter than its capacity.
      if (!c.delete_first) {
        const int64_t slots = c.capacity > 64 ? c.capacity : 64;
        void* junk = PrivateHeapAllocUnfilled(static_cast<int32_t>(slots * sizeof(DriverKey)));
        ASSERT_NE(nullptr, junk);
        std::memset(junk, 0xA5, static_cast<size_t>(slots) * sizeof(DriverKey));
        MemFree(junk);
        KeyedTrack<DriverKey> fresh;
        const bool fits = c.times.size() < static_cast<size_t>(slots);
        ASSERT_EQ(fits, InitKeyedTrackRun(fresh, DriverKey{0.0f, 42, 3, 3}, c.capacity,
                                          static_cast<uint32_t>(c.times.size()), load, from))
            << c.what;
        if (fits) {
          same(fresh, ", made at once");
          FreeKeyedTrack(fresh);
        } else {
          EXPECT_EQ(nullptr, fresh.keys) << c.what;
        }
      }
      FreeKeyedTrack(want);
      FreeKeyedTrack(got);
    }
  }
}

TEST(TrackKeyRun, WithNoMemoryToGrowTheTrackIsUnchanged) {
  KeyedTrack<DriverKey> track = {};
  ASSERT_TRUE(InitKeyedTrack(track, DriverKey{0.0f, 42, 3, 3}));
  DriverKey* const keys = track.keys;
  HostFailNextCalls("HeapAlloc", 1, 8);
  const auto load = [](uint32_t i, DriverKey* out) {
    *out = DriverKey{static_cast<float>(i + 1), 0, 0, 0};
  };
  EXPECT_FALSE(AppendTrackKeyRun(track, 256, 100, load));
  HostClearFaults();
  EXPECT_EQ(keys, track.keys);
  EXPECT_EQ(64, track.capacity);
  EXPECT_EQ(1u, track.key_count);
  EXPECT_EQ(0.0f, track.length);
  // An array past the allocator's range is refused before anything is asked for.
  EXPECT_FALSE(AppendTrackKeyRun(track, int64_t{INT32_MAX} + 1, 2, load));
  EXPECT_EQ(keys, track.keys);
  FreeKeyedTrack(track);
}

TEST_F(Track, DeletingTheTailMovesItBackAndLaterKeysLinkAfterIt) {
  Set(10.0f);
  Set(20.0f);
  const int32_t ten = FindExactTrackKey(track_, 10.0f);
  EXPECT_FALSE(DeleteTrackKey(track_, 0.0f));   // key 0 stays
  EXPECT_FALSE(DeleteTrackKey(track_, 15.0f));  // no key there
  ASSERT_TRUE(DeleteTrackKey(track_, 20.0f));
  EXPECT_EQ(ten, track_.tail);
  EXPECT_EQ(10.0f, track_.length);
  EXPECT_EQ(-1, track_.keys[ten].next);
  const int32_t thirty = Set(30.0f);
  EXPECT_EQ(thirty, track_.tail);
  EXPECT_EQ(thirty, track_.keys[ten].next);
  EXPECT_EQ(ten, track_.keys[thirty].previous);
}

// A track of length 1,000: the rebuild refreshes every slot (not only those whose time is at
// most 400), and a stale slot (a freed key, or one re-used later in time) starts the walk at key
// 0 instead of at the wrong key.
TEST_F(Track, TheIndexCoversLongTracksAndStaleSlotsFallBackToKeyZero) {
  for (int i = 1; i <= 100; ++i) ASSERT_TRUE(AppendTrackKey(track_, Key(i * 10.0f)));
  RebuildTrackTimeIndex(track_);
  EXPECT_EQ(1000.0f, track_.keys[track_.index.slot[400]].time);
  EXPECT_EQ(900.0f, track_.keys[track_.index.slot[360]].time);
  EXPECT_EQ(0.0f, track_.keys[track_.index.slot[3]].time);  // slot 3 is at 7.5: key 0

  // Delete keys from 800 to 900 and re-add one at 805 (it takes a freed slot) without a rebuild.
  for (float t = 800.0f; t <= 900.0f; t += 10.0f) ASSERT_TRUE(DeleteTrackKey(track_, t));
  ASSERT_GT(Set(805.0f), 0);
  for (float t : {805.0f, 850.0f, 900.0f, 905.0f, 910.0f}) {
    int32_t before, next;
    FindTrackKey(track_, t, &before, &next);
    EXPECT_EQ(t >= 910.0f ? 910.0f : 805.0f, track_.keys[before].time) << t;
    EXPECT_EQ(t >= 910.0f ? 920.0f : 910.0f, track_.keys[next].time) << t;
  }
  RebuildTrackTimeIndex(track_);
  EXPECT_EQ(805.0f, track_.keys[track_.index.slot[360]].time);
}

TEST_F(Track, TrackKeyInOrderCountsFromKeyZero) {
  Set(2.0f);
  Set(1.0f);
  EXPECT_EQ(0, TrackKeyInOrder(track_, 0));
  EXPECT_EQ(1.0f, track_.keys[TrackKeyInOrder(track_, 1)].time);
  EXPECT_EQ(2.0f, track_.keys[TrackKeyInOrder(track_, 2)].time);
  EXPECT_EQ(-1, TrackKeyInOrder(track_, 3));
}

TEST(TrackIndexless, WalksFromKeyZero) {
  KeyedTrack<DriverKey, NoTrackTimeIndex> track = {};
  ASSERT_TRUE(InitKeyedTrack(track, DriverKey{}));
  // Without raising the length first (the texture patterns' way): past the length a key links
  // after the tail, and the length is recomputed afterwards.
  ASSERT_GT(InsertTrackKey(track, 3.0f), 0);
  UpdateTrackEndTime(track);
  EXPECT_EQ(3.0f, track.length);
  ASSERT_GT(InsertTrackKey(track, 1.0f), 0);
  UpdateTrackEndTime(track);
  EXPECT_EQ(3.0f, track.length);
  int32_t before, next;
  EXPECT_FALSE(FindTrackKey(track, 2.0f, &before, &next));
  EXPECT_EQ(1.0f, track.keys[before].time);
  EXPECT_EQ(3.0f, track.keys[next].time);
  FreeKeyedTrack(track);
}

// Setters, appends, deletes, rebuilds and lookups at random, checked after every step, on
// tracks that stay short and on tracks that grow well past 400 units and 64 keys.
TEST(TrackRandom, MatchesASortedListAfterEveryStep) {
  struct Run {
    uint32_t seed;
    int steps;
    float span;  // times drawn from 0..span
  } runs[] = {{1, 3000, 50.0f}, {2, 3000, 300.0f}, {3, 6000, 6000.0f}, {4, 6000, 1e9f}};
  for (const Run& run : runs) {
    std::mt19937 random(run.seed);
    KeyedTrackDriver driver;
    for (int i = 0; i < run.steps; ++i) {
      const auto op = static_cast<KeyedTrackDriver::Op>(random() % KeyedTrackDriver::kOpCount);
      float t;
      switch (random() % 5) {
        case 0:
          t = driver.KeyTime(random());
          break;
        case 1:
          t = -std::uniform_real_distribution<float>(0.0f, 10.0f)(random);
          break;
        case 2:
          t = static_cast<float>(random() % static_cast<uint32_t>(std::min(run.span, 1e6f)));
          break;
        default:
          t = std::uniform_real_distribution<float>(0.0f, run.span)(random);
          break;
      }
      // Appends aim past the end most of the time, so tracks grow.
      if (op == KeyedTrackDriver::kAppend && random() % 4 != 0) {
        t = driver.KeyTime(static_cast<uint32_t>(driver.size() - 1)) + 1.0f + (random() % 8);
      }
      const std::string error = driver.Step(op, t);
      ASSERT_EQ("", error) << "seed " << run.seed;
    }
    RebuildTrackTimeIndex(const_cast<KeyedTrack<DriverKey>&>(driver.track()));
    EXPECT_EQ("", driver.CheckEveryLookup()) << "seed " << run.seed;
    EXPECT_GT(driver.size(), 64u) << "seed " << run.seed;
  }
}

TEST(TrackWrap, EveryRuleAtItsBoundaries) {
  typedef float (*Wrap)(float, float, int32_t);
  struct Case {
    Wrap wrap;
    float t, length;
    int32_t loop;
    float out;
  } cases[] = {
      // trunc(t) modulo trunc(length), past the length only.
      {WrapTimeByLength, 10.0f, 10.0f, 1, 10.0f},
      {WrapTimeByLength, 10.5f, 10.0f, 1, 0.0f},
      {WrapTimeByLength, 25.7f, 10.0f, 1, 5.0f},
      {WrapTimeByLength, 25.7f, 10.0f, 0, 25.7f},
      {WrapTimeByLength, 7.0f, 0.5f, 1, 7.0f},
      {WrapTimeByLength, 4e9f, 10.0f, 1, 0.0f},
      {WrapTimeByLength, 4e9f + 512.0f, 3e9f, 1, 1000000512.0f},
      // trunc(t) modulo (trunc(length) + 1), at the length too.
      {WrapTimeByLengthPlusOne, 10.0f, 10.0f, 1, 10.0f},
      {WrapTimeByLengthPlusOne, 9.9f, 10.0f, 1, 9.9f},
      {WrapTimeByLengthPlusOne, 25.7f, 10.0f, 1, 3.0f},
      {WrapTimeByLengthPlusOne, 14.0f, 10.0f, 1, 3.0f},
      {WrapTimeByLengthPlusOne, 7.0f, 0.5f, 1, 7.0f},
      {WrapTimeByLengthPlusOne, 25.7f, 10.0f, 0, 25.7f},
      {WrapTimeByLengthPlusOne, 4e9f, 10.0f, 1, 7.0f},  // past 32 bits: 11 x 363636363 + 7
      // The fraction remains.
      {WrapTimeKeepingFraction, 10.0f, 10.0f, 1, 10.0f},
      {WrapTimeKeepingFraction, 25.5f, 10.0f, 1, 5.5f},
      {WrapTimeKeepingFraction, 7.0f, 0.5f, 1, 7.0f},
      {WrapTimeKeepingFraction, 25.5f, 10.0f, 0, 25.5f},
      // Not a number stays (lookups read it as 0); a length past 64 bits does not wrap.
      {WrapTimeByLength, 1e30f, 1e20f, 1, 1e30f},
      {WrapTimeByLengthPlusOne, 1e30f, 1e20f, 1, 1e30f},
      {WrapTimeKeepingFraction, 1e30f, 1e20f, 1, 1e30f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(c.out, c.wrap(c.t, c.length, c.loop)) << c.t << " on " << c.length;
  }
  for (Wrap wrap : {WrapTimeByLength, WrapTimeByLengthPlusOne, WrapTimeKeepingFraction}) {
    EXPECT_TRUE(std::isnan(wrap(kNaN, 10.0f, 1)));
    EXPECT_EQ(3.0f, wrap(3.0f, kNaN, 1));
  }
}

}  // namespace
