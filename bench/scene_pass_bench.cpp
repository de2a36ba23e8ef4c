// One frame of the engine's scene work over the headless device: the scene pass over a tree of
// frames (world matrices on the matrix stack, routing into the queues) and the flush (sorts,
// per-entry state). The meshes have no vertices, so this measures the engine's own work per
// frame, not the rasteriser. Range: frames in the tree; half the meshes are translucent.
// per_frame is the time per frame of the tree; growth (with the 500-frame run in the same
// filter) is the pass and flush time per frame against that at 500 frames, growth_goal what
// n log n allows.
#include <benchmark/benchmark.h>
#include <host/win32.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/settings.h"
#include "engine/base/memory.h"
#include "engine/render/device.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"
#include "engine/render/material.h"
#include "engine/render/mesh_record.h"
#include "engine/render/render_queue.h"
#include "engine/render/texture.h"
#include "engine/render/traversal.h"

namespace {

LRESULT CALLBACK BenchProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

bool StartEngine() {
  setenv("KOVA_HEADLESS", "1", 0);
  ReloadHostSettings();
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = BenchProc;
  wc.lpszClassName = "ScenePassBench";
  RegisterClassExA(&wc);
  HWND window = CreateWindowExA(0, "ScenePassBench", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                                nullptr, nullptr);
  ContextSettings s = {
      0, 0, static_cast<int32_t>(HandleValue(window)), -1, -1, -1, -1, -1, 1, 640, 480, -1, 1};
  return InitEngine(&s) == 0;
}

void BM_ScenePassAndFlush(benchmark::State& state) {
  if (!StartEngine()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  const int count = static_cast<int>(state.range(0));
  std::vector<Mesh*> meshes;
  Texture textures[8] = {};
  Material* half = nullptr;
  CreateMaterial(&half);
  D3DMATERIAL7 data = {};
  data.diffuse = {1, 1, 1, 0.5f};
  SetMaterialData(half, &data);
  const D3DXVECTOR3 y(0, 1, 0);
  // Branches of 50 frames under the scene root. Adding a child recomputes every transform under
  // the root, so a tree grown in place costs the square of its size (32,000 frames took minutes):
  // each branch is built on its own, its transforms brought up to date as it grows, and hung
  // under the root when all are made, linked without an update each and brought up to date by
  // one. The tree, its matrices and its order are those of growing it in place.
  std::vector<Frame*> branches;
  Frame* branch = nullptr;
  for (int i = 0; i < count; ++i) {
    Frame* frame = nullptr;
    if (i % 50 == 0) {
      CreateRootFrame(&frame);  // parent-world identity, as under the root
      branch = frame;
      branches.push_back(branch);
    } else {
      CreateFrame(branch, &frame);
      UpdateFrameTransforms(branch);
    }
    SetFramePosition(frame, SceneFrame, static_cast<float>(i % 7), 0, static_cast<float>(i));
    AddFrameRotation(frame, CombineAfter, &y, 0.01f * i);
    auto* mesh = reinterpret_cast<Mesh*>(AllocateObject(kTypeMesh, sizeof(Mesh)));
    mesh->textures[0] = &textures[i % 8];
    mesh->texture_count = 1;
    mesh->material = i % 2 ? half : DefaultMaterial;
    SetFrameVisual(frame, AsObject(mesh));
    meshes.push_back(mesh);
  }
  for (Frame* root : branches) LinkFrameChild(SceneFrame, root);
  UpdateSceneTransforms();
  // The two halves timed apart, to tell which one grows with the tree.
  using Clock = std::chrono::steady_clock;
  Clock::duration pass{}, flush{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    RenderScene(SceneFrame);
    const Clock::time_point middle = Clock::now();
    FlushRenderQueues(1);
    pass += middle - start;
    flush += Clock::now() - middle;
  }
  state.SetItemsProcessed(state.iterations() * count);
  // The cost of one frame of the tree: flat from size to size when the pass grows as n, rising
  // by the logarithm's share when it grows as n log n.
  state.counters["per_frame"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * count,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  const double frames = static_cast<double>(state.iterations()) * count;
  const double pass_ns = std::chrono::duration<double, std::nano>(pass).count() / frames;
  const double flush_ns = std::chrono::duration<double, std::nano>(flush).count() / frames;
  state.counters["pass_ns"] = pass_ns;
  state.counters["flush_ns"] = flush_ns;
  // The growth from the smallest size that is still compute-bound to this one, beside its
  // goal: n log n from 500 frames on is log(n) / log(500) times the cost per frame at 500.
  static double per_frame_at_500 = 0;
  if (count == 500) per_frame_at_500 = pass_ns + flush_ns;
  if (count > 500 && per_frame_at_500 > 0) {
    state.counters["growth"] = (pass_ns + flush_ns) / per_frame_at_500;
    state.counters["growth_goal"] = std::log(static_cast<double>(count)) / std::log(500.0);
  }
  ReleaseObject(half);
  ShutdownEngine();  // frees the frames with the scene root
  for (Mesh* mesh : meshes) MemFree(mesh);
}
BENCHMARK(BM_ScenePassAndFlush)
    ->Arg(100)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(32000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
