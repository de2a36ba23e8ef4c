// lit_vertices: the vertex side of the lit_scene frame alone: the torus's 10,201 vertices
// transformed, lit by its three lights with specular, fogged and mapped to the screen, then
// its 20,000 triangles clipped (all inside). No rasterising. Figure: microseconds per draw.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/host/lit_peer.h"
#include "bench_timing.h"
#include "d3d/pipeline.h"

namespace {

// The state the device hands its pipeline for the scene.
PipelineState TorusState(const LitSpec& spec) {
  PipelineState s;
  s.world = spec.world, s.world1 = IdentityMatrix();
  s.view = spec.view, s.projection = spec.projection;
  s.viewport = {0, 0, static_cast<DWORD>(spec.width), static_cast<DWORD>(spec.height), 0, 1};
  s.material = spec.material;
  s.lights = spec.lights;
  s.ambient = spec.ambient;
  s.specular = spec.specular;
  s.normalize = true;
  s.fog = spec.fog_mode != D3DFOG_NONE;
  s.fog_vertex_mode = spec.fog_mode;
  s.fog_start = spec.fog_start, s.fog_end = spec.fog_end, s.fog_density = spec.fog_density;
  s.stage_count = 1;
  return s;
}

void LitVerticesBench(benchmark::State& state) {
  PinToThisCore();
  const LitSpec spec = LitTorusScene();
  const PipelineState ps = TorusState(spec);
  FvfLayout layout;
  DecodeFvf(0x112, &layout);
  const std::vector<uint32_t> order(spec.indices.begin(), spec.indices.end());
  const auto* data = reinterpret_cast<const uint8_t*>(spec.vertices.data());
  const auto count = static_cast<uint32_t>(spec.vertices.size());
  VertexBatch batch;
  auto draw = [&] {
    ProcessVertices(ps, data, layout, 0, count, &batch);
    ClipTriangles(ps, order.data(), order.size() / 3, &batch);
    benchmark::DoNotOptimize(batch.triangles.data());
  };
  draw();
  for (auto _ : state) draw();
  state.counters["us"] = MedianMs(draw) * 1000;
  state.counters["triangles"] = static_cast<double>(batch.triangles.size() / 3);
}

}  // namespace

BENCHMARK(LitVerticesBench)->Name("lit_vertices")->Unit(benchmark::kMicrosecond);
