// lit_scene: an indexed torus of 20,000 triangles (100 x 100 quads, 10,201 vertices) covering
// about 60 percent of a 1024 x 768 target, lit by one directional and two point lights with
// specular, textured (256 x 256, linear, wrap) and with linear vertex fog, counter-clockwise
// culling; beside the same fixed-function state in llvmpipe with one thread, pinned to one core.
// Figures: median milliseconds of ten frames each and the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "../tests/host/lit_peer.h"
#include "bench_timing.h"
#include "core/settings.h"

namespace {

LitSpec LitScene() {
  LitSpec s;
  s.width = 1024, s.height = 768;
  Torus(100, 100, 10, 4.5f, &s.vertices, &s.indices);
  D3DMATRIX tilt = IdentityMatrix();
  float a = 1.1f;
  tilt._22 = std::cos(a), tilt._23 = std::sin(a), tilt._32 = -std::sin(a), tilt._33 = std::cos(a);
  s.world = Mul(tilt, TranslationMatrix(0, 0, 32));
  s.projection = PerspectiveMatrix(0.8f, 0.75f, 1.0f, 2000.0f);
  s.material.diffuse = {0.8f, 0.7f, 0.6f, 1};
  s.material.ambient = {1, 1, 1, 1};
  s.material.specular = {1, 1, 1, 1};
  s.material.power = 20;
  s.specular = true;
  s.ambient = 0xFF202020u;
  D3DLIGHT7 sun{};
  sun.dltType = D3DLIGHT_DIRECTIONAL;
  sun.dcvDiffuse = {0.6f, 0.6f, 0.6f, 1};
  sun.dcvSpecular = {0.5f, 0.5f, 0.5f, 1};
  sun.dvDirection = {0.2f, -0.6f, 1};
  s.lights.push_back(sun);
  for (float x : {-20.0f, 20.0f}) {
    D3DLIGHT7 p{};
    p.dltType = D3DLIGHT_POINT;
    p.dcvDiffuse = {0.5f, 0.4f, 0.3f, 1};
    p.dcvSpecular = {0.5f, 0.5f, 0.5f, 1};
    p.dvPosition = {x, 10, 10};
    p.dvRange = 1000;
    p.dvAttenuation1 = 0.001f;
    s.lights.push_back(p);
  }
  s.fog_mode = D3DFOG_LINEAR;
  s.fog_start = 100, s.fog_end = 1000;
  s.fog_color = 0x00808080u;
  s.cull = D3DCULL_CCW;
  s.stages = 1;
  s.tex_size = 256;
  return s;
}

void LitSceneBench(benchmark::State& state) {
  setenv("KOVA_HEADLESS", "1", 1);
  ReloadHostSettings();
  PinToThisCore();
  LitSpec spec = LitScene();
  LitOurs ours;
  if (!ours.Open(spec)) {
    state.SkipWithError("the device could not be made");
    return;
  }
  ours.Draw(spec);
  int covered = 0;
  for (int y = 0; y < spec.height; ++y)
    for (int x = 0; x < spec.width; ++x) covered += ours.lc.Pixel(x, y) != 0;
  for (auto _ : state) ours.Draw(spec);
  double ms = MedianMs([&] { ours.Draw(spec); });
  state.counters["ms"] = ms;
  state.counters["coverage"] = static_cast<double>(covered) / (spec.width * spec.height);
  LitPeer peer;
  if (peer.Open(spec)) {
    peer.Draw(spec);
    double theirs = MedianMs([&] { peer.Draw(spec); });
    state.counters["peer_ms"] = theirs;
    state.counters["ratio"] = ms / theirs;
  }
}

}  // namespace

BENCHMARK(LitSceneBench)->Name("lit_scene")->Unit(benchmark::kMillisecond)->Iterations(10);
