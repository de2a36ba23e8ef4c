// Particles and morphs per frame.
// - A ParticleSet of 8 particles of 128 elements with 60 keys each, drift and billboard on:
//   SetParticleSetTime and the scene pass (world matrices, queueing; the queues flushed without
//   drawing). Goal: under 1 ms a frame on one core.
// - EvaluateMorphAnimation on a 10,000-vertex mesh at an exact key and between two keys, beside
//   memcpy of the mesh's vertex array (the peer). Goals: 1.5 and 3 times the copy.
#include <benchmark/benchmark.h>
#include <host/win32.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_engine.h"
#include "bench_particle_set.h"
#include "bench_timing.h"
#include "core/settings.h"
#include "engine/anim/morph_animation.h"
#include "engine/anim/particle.h"
#include "engine/base/memory.h"
#include "engine/render/device.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_queue.h"
#include "engine/render/traversal.h"

namespace {

constexpr uint32_t kMorphVertices = 10000;

void BM_ParticleSetFrame(benchmark::State& state) {
  setenv("KOVA_HEADLESS", "1", 1);
  ReloadHostSettings();
  PinToThisCore();
  if (!StartBenchEngine("ParticleBench", 640, 480)) {
    state.SkipWithError("no engine");
    return;
  }
  BenchParticleSet particles = MakeBenchParticleSet();
  ParticleSet* set = particles.set;
  if (!set) {
    state.SkipWithError("no particle");
    return;
  }
  float time = 0;
  auto frame = [&] {
    time += 0.5f;  // between keys every other frame
    SetParticleSetTime(set, time);
    RenderScene(SceneFrame);
    FlushRenderQueues(0);
  };
  frame();  // warm-up
  for (auto _ : state) frame();
  state.counters["frame_ms"] = MedianProcessMs([&] {
                                 for (int i = 0; i < 10; ++i) frame();
                               }) /
                               10;
  state.counters["set_time_ms"] = MedianProcessMs([&] {
                                    for (int i = 0; i < 10; ++i)
                                      SetParticleSetTime(set, time += 0.5f);
                                  }) /
                                  10;
  state.counters["goal_ms"] = 1.0;
  ReleaseBenchParticleSet(&particles);
  ShutdownEngine();
}
BENCHMARK(BM_ParticleSetFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

// A mesh of 10,000 vertices (its own copy, no device buffer) and a track of two keys at 0 and 10.
struct MorphBench {
  Mesh* mesh = nullptr;
  MorphAnimation* track = nullptr;
  MorphBench() {
    CreateMesh(&mesh, kMeshVertexFormat, kMorphVertices);
    mesh->vertices = static_cast<MeshVertex*>(
        MemAlloc(static_cast<int32_t>(kMorphVertices * sizeof(MeshVertex))));
    mesh->vertex_count = kMorphVertices;
    CreateMorphAnimation(&track);
    SetMorphAnimationMesh(track, mesh);
    std::vector<MeshVertex> vertices(kMorphVertices);
    for (float t : {0.0f, 10.0f}) {
      for (uint32_t i = 0; i < kMorphVertices; ++i) {
        vertices[i].x = static_cast<float>(i) + t;
        vertices[i].ny = 1;
        vertices[i].tu0 = t;
      }
      MorphKey key = {};
      key.vertices = vertices.data();
      key.vertex_count = static_cast<int32_t>(kMorphVertices);
      AddMorphAnimationKey(track, t, &key);
    }
  }
  ~MorphBench() {
    ReleaseObject(track);
    ReleaseObject(mesh);
  }
};

void BM_MorphEvaluate(benchmark::State& state) {
  PinToThisCore();
  MorphBench bench;
  std::vector<MeshVertex> copy(kMorphVertices);
  const MeshVertex* source = bench.track->first_key->vertices;
  auto peer = [&] {
    std::memcpy(copy.data(), source, kMorphVertices * sizeof(MeshVertex));
    benchmark::DoNotOptimize(copy.data());
  };
  const float time = state.range(0) ? 10.0f : 4.0f;
  auto ours = [&] {
    EvaluateMorphAnimation(bench.track, time);
    benchmark::DoNotOptimize(bench.mesh->vertices);
  };
  for (auto _ : state) ours();
  constexpr int kRepeats = 200;
  const double peer_ms = MedianProcessMs([&] {
    for (int i = 0; i < kRepeats; ++i) peer();
  });
  const double ours_ms = MedianProcessMs([&] {
    for (int i = 0; i < kRepeats; ++i) ours();
  });
  state.counters["ours_us"] = ours_ms * 1000 / kRepeats;
  state.counters["memcpy_us"] = peer_ms * 1000 / kRepeats;
  state.counters["ratio"] = ours_ms / peer_ms;
  state.counters["goal_ratio"] = state.range(0) ? 1.5 : 3.0;
}
// Argument 1: an exact key; 0: between the two keys.
BENCHMARK(BM_MorphEvaluate)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
