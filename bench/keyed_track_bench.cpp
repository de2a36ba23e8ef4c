// Frame animations at the size of long motions: a set of 64 tracks of 1,000 keys over 6,000
// units driven one unit a call and at random times, and their lookups alone, each beside the
// same set whose lookups walk from key 0 (every index slot cleared: the peer); and the fill-in pass
// of a 10,000-key track whose positions are set only on its first and last keys.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "engine/anim/animation_set.h"
#include "engine/render/frame.h"

namespace {

constexpr int kTracks = 64;
constexpr int kKeys = 1000;
constexpr float kLength = 6000.0f;

// 64 prepared tracks of 1,000 keys (position, rotation and scale on every key) on frames of
// their own; with walk_from_key_zero every index slot names key 0, so each lookup walks the keys.
struct BenchSet {
  explicit BenchSet(bool walk_from_key_zero) {
    CreateAnimationSet(&set);
    for (int i = 0; i < kTracks; ++i) {
      Frame* frame = nullptr;
      Animation* animation = nullptr;
      CreateRootFrame(&frame);
      CreateAnimation(&animation);
      SetAnimationTargetFrame(animation, frame);
      SetAnimationLoop(animation, 1);
      for (int k = 1; k <= kKeys; ++k) {
        TransformKey key = {};
        key.time = kLength * k / kKeys;
        key.position_flag = key.rotation_flag = key.scale_flag = 1;
        key.position = D3DXVECTOR3(static_cast<float>(k), static_cast<float>(i), 0.0f);
        EulerToQuaternion(&key.rotation, 0.0f, static_cast<float>(k % 360), 0.0f);
        key.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f + k % 3);
        AppendAnimationKey(animation, &key);
      }
      PrepareAnimation(animation);
      if (walk_from_key_zero) std::memset(&animation->track.index, 0, sizeof(TrackTimeIndex));
      AddAnimationToSet(set, animation);
      ReleaseObject(animation);
      frames.push_back(frame);
    }
  }
  ~BenchSet() {
    ReleaseObject(set);
    for (Frame* frame : frames) ReleaseObject(frame);
  }
  AnimationSet* set = nullptr;
  std::vector<Frame*> frames;
};

// 4,096 times drawn evenly over the length, the same for every run.
std::vector<float> RandomTimes() {
  std::mt19937 random(20);
  std::uniform_real_distribution<float> uniform(0.0f, kLength);
  std::vector<float> times(4096);
  for (float& t : times) t = uniform(random);
  return times;
}

void SetTimeStepped(benchmark::State& state) {
  PinToThisCore();
  BenchSet bench(state.range(0) != 0);
  float t = 0.0f;
  for (auto _ : state) {
    t = t + 1.0f > kLength ? 0.5f : t + 1.0f;  // never equal to the last time
    SetAnimationSetTime(bench.set, t);
    benchmark::DoNotOptimize(bench.frames[0]->local);
  }
  state.SetLabel(state.range(0) ? "peer: walk from key 0" : "index");
}

void SetTimeRandom(benchmark::State& state) {
  PinToThisCore();
  BenchSet bench(state.range(0) != 0);
  const std::vector<float> times = RandomTimes();
  size_t i = 0;
  for (auto _ : state) {
    SetAnimationSetTime(bench.set, times[i]);
    i = (i + 1) % times.size();
    benchmark::DoNotOptimize(bench.frames[0]->local);
  }
  state.SetLabel(state.range(0) ? "peer: walk from key 0" : "index");
}

// The lookup alone, at the random times, on every track of the set.
void LookupRandom(benchmark::State& state) {
  PinToThisCore();
  BenchSet bench(state.range(0) != 0);
  const std::vector<float> times = RandomTimes();
  size_t i = 0;
  for (auto _ : state) {
    for (uint32_t m = 0; m < bench.set->member_count; ++m) {
      int32_t before, next;
      benchmark::DoNotOptimize(FindAnimationKey(bench.set->members[m], times[i], &before, &next));
      benchmark::DoNotOptimize(before);
    }
    i = (i + 1) % times.size();
  }
  state.SetLabel(state.range(0) ? "peer: walk from key 0" : "index");
}

BENCHMARK(LookupRandom)
    ->Name("FindAnimationKey/64x1000/random")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SetTimeStepped)
    ->Name("SetAnimationSetTime/64x1000/stepped")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SetTimeRandom)
    ->Name("SetAnimationSetTime/64x1000/random")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

// Rotation and scale on every key, position on the first and last only: each gap of the position
// pass is as long as the track, and a pass that searched the next position key from every key would
// be quadratic. The argument is the key count (20,000 shows the growth).
void PrepareLongGap(benchmark::State& state) {
  PinToThisCore();
  const int keys = static_cast<int>(state.range(0));
  Animation* animation = nullptr;
  Frame* frame = nullptr;
  CreateRootFrame(&frame);
  CreateAnimation(&animation);
  SetAnimationTargetFrame(animation, frame);
  for (int k = 1; k <= keys; ++k) {
    TransformKey key = {};
    key.time = static_cast<float>(k);
    key.rotation_flag = key.scale_flag = 1;
    EulerToQuaternion(&key.rotation, 0.0f, static_cast<float>(k % 360), 0.0f);
    key.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    key.position_flag = k == 1 || k == keys;
    key.position = D3DXVECTOR3(k == keys ? 10.0f : 0.0f, 0.0f, 0.0f);
    AppendAnimationKey(animation, &key);
  }
  for (auto _ : state) {
    animation->track.prepared = 0;
    PrepareAnimation(animation);
    benchmark::DoNotOptimize(animation->track.keys[1].position);
  }
  ReleaseObject(animation);
  ReleaseObject(frame);
}
BENCHMARK(PrepareLongGap)
    ->Name("PrepareAnimation/position on the ends")
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
