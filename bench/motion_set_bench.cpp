// Playing and loading motion sets on the benchmark model (bench/bench_model.h, a version "M"
// file): one StepMotion and one AdvanceMotionBlended call beside the floor, the same calls into
// the model's sets made directly; and LoadMotionSet of a set whose model is already cached
// beside a plain read of the same 20,880-byte file. Run pinned (taskset -c N); the figures to
// read are the processor times per call.
#include <benchmark/benchmark.h>
#include <host/win32.h>

#include <string>

#include "bench/bench_model.h"
#include "bench/bench_model_files.h"
#include "engine/anim/animation_set.h"
#include "engine/anim/cloth_set.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/morph_animation_set.h"
#include "engine/anim/particle.h"
#include "engine/anim/texture_animation.h"
#include "engine/anim/texture_pattern_animation.h"
#include "engine/anim/vertex_constraint_set.h"
#include "engine/modelio/model_record.h"
#include "engine/modelio/motion_play.h"
#include "engine/modelio/motion_set.h"
#include "engine/render/render_queue.h"
#include "engine/render/traversal.h"
#include "tests/support/binary_model_builder.h"
#include "tests/support/motion_fixtures.h"

namespace {

constexpr const char* kMotionFile = "C:\\bench\\walk.mot";

// The motion file: one long loop over the model's tracks, and a motion whose cross-fade never
// ends.
std::string BenchMotionFile() {
  MotionSet file = {};
  file.entries[0] = MakeMotionEntry("walk", 100000, 0, 100000);
  file.entries[0].play_mode = MotionLoop;
  file.entries[1] = MakeMotionEntry("run", 100000, 0, 100000);
  file.entries[1].blend_length = 1e9f;
  file.blend_done = 1;
  return MotionSetFileImage("C:\\bench\\model.bin", "", file);
}

// The benchmark model and the motion file on the benchmark drive. The set stays loaded, so its
// model stays in the cache for the load benchmark.
MotionSet* BenchMotionSet() {
  static BenchModelFiles files({{"model.bin", BuildBinaryModel(MakeBenchModel(), 'M').bytes},
                                {"walk.mot", BenchMotionFile()}});
  static MotionSet* set = files.ready() ? LoadMotionSet(kMotionFile, nullptr, nullptr) : nullptr;
  return set;
}

// The deferred updates are flushed by the frame's draw, which the benchmarks do not run.
void DropDeferredUpdates() {
  DeferredUpdateList.count = 0;
}

void BM_StepMotion(benchmark::State& state) {
  MotionSet* set = BenchMotionSet();
  if (set == nullptr) return state.SkipWithError("no motion set");
  StartMotion(set, 0);
  for (auto _ : state) {
    StepMotion(set);
    DropDeferredUpdates();
  }
}
BENCHMARK(BM_StepMotion);

// The floor of both steps: the calls the time push makes into the sets the model has, made
// directly. blended: the keyed and morph animations blend instead (as the cross-fade does).
void PushDirectly(ModelRecord* m, float time, float cloth_step, float jiggle_step, bool blended,
                  bool update_frames) {
  if (m->animation_set) {
    if (blended) BlendAnimationSet(m->animation_set, 3, time, 0.5f);
    else SetAnimationSetTime(m->animation_set, time);
  }
  if (m->material_animation_set) SetMaterialAnimationSetTime(m->material_animation_set, time);
  if (m->texture_animation_set) TickTextureAnimationSet(m->texture_animation_set);
  if (m->light_animation_set) SetLightAnimationSetTime(m->light_animation_set, time);
  if (m->particle_set) SetParticleSetTime(m->particle_set, time);
  if (m->morph_animation_set) {
    if (blended) BlendMorphAnimationSet(m->morph_animation_set, 3, time, 0.5f);
    else SetMorphAnimationSetTime(m->morph_animation_set, time);
  }
  if (m->cloth_set) {
    if (update_frames) UpdateFrameTransforms(m->root);
    UpdateClothSet(m->cloth_set, cloth_step, RootDisplacement);
  }
  if (m->texture_pattern_animation_set)
    SetTexturePatternAnimationSetTime(m->texture_pattern_animation_set, time);
  if (m->jiggle_deformer_set) QueueJiggleDeformerSetUpdate(m->jiggle_deformer_set, jiggle_step);
  if (m->vertex_constraint_set) RestoreVertexConstraintSetVertices(m->vertex_constraint_set);
}

void BM_StepMotionFloor(benchmark::State& state) {
  MotionSet* set = BenchMotionSet();
  if (set == nullptr) return state.SkipWithError("no motion set");
  StartMotion(set, 0);
  const MotionEntry& e = set->entries[0];
  float time = e.start_time;
  for (auto _ : state) {
    time += e.step;
    PushDirectly(set->model, time, 0.016666f, 0.99996f, false, false);
    DropDeferredUpdates();
  }
}
BENCHMARK(BM_StepMotionFloor);

void BM_AdvanceMotionBlended(benchmark::State& state) {
  MotionSet* set = BenchMotionSet();
  if (set == nullptr) return state.SkipWithError("no motion set");
  StartMotion(set, 0);
  ChangeMotion(set, 1);
  for (auto _ : state) {
    AdvanceMotionBlended(set, 1e-6f);  // the blend goes on for every call of the run
    DropDeferredUpdates();
  }
}
BENCHMARK(BM_AdvanceMotionBlended);

void BM_AdvanceMotionBlendedFloor(benchmark::State& state) {
  MotionSet* set = BenchMotionSet();
  if (set == nullptr) return state.SkipWithError("no motion set");
  ModelRecord* m = set->model;
  const float seconds = 1e-6f;
  float time = 0;
  for (auto _ : state) {
    time += seconds * 60 * set->entries[1].step;
    PushDirectly(m, time, seconds, seconds * 60, true, true);
    DropDeferredUpdates();
  }
}
BENCHMARK(BM_AdvanceMotionBlendedFloor);

void BM_LoadMotionSetCached(benchmark::State& state) {
  if (BenchMotionSet() == nullptr) return state.SkipWithError("no motion set");
  for (auto _ : state) {
    MotionSet* set = LoadMotionSet(kMotionFile, nullptr, nullptr);
    benchmark::DoNotOptimize(set);
    FreeMotionSet(set);
  }
}
BENCHMARK(BM_LoadMotionSetCached);

// The peer: the same file opened, read whole into a buffer and closed.
void BM_ReadMotionSetFile(benchmark::State& state) {
  if (BenchMotionSet() == nullptr) return state.SkipWithError("no motion set");
  static char buffer[kMotionSetFileBytes];
  for (auto _ : state) {
    HANDLE file = CreateFileA(kMotionFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    DWORD read = 0;
    ReadFile(file, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(file);
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_ReadMotionSetFile);

}  // namespace
