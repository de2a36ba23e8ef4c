// A frame of a 5,000-vertex blend mesh at weight 0.5: the blend of both rest shapes by their two
// matrices into the working vertices, then the upload of the draw (draw mode 0 without indices
// sends nothing to the rasteriser). Goal: under 0.25 ms on one core.
//
// The row ripple of a locked 512 x 512 32-bit texture beside its peer in the same run, memmove
// of the same rows by one pixel (the rows the wave moves at that call, 12 of every 28). Goal:
// within 2 times the peer. Counters: ripple_us, memmove_us and ratio, medians of ten runs of 100
// calls in processor time.
#include <benchmark/benchmark.h>
#include <host/win32.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_engine.h"
#include "bench_timing.h"
#include "core/settings.h"
#include "engine/anim/blend_mesh.h"
#include "engine/anim/texture_animation.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"
#include "engine/render/texture.h"
#include "engine/render/traversal.h"

namespace {

constexpr uint32_t kBlendVertices = 5000;
constexpr int32_t kRippleSize = 512;

bool StartEngineOnce() {
  static const bool started = [] {
    setenv("KOVA_HEADLESS", "1", 1);
    ReloadHostSettings();
    return StartBenchEngine("BlendMeshBench", 640, 480);
  }();
  return started;
}

void BM_BlendMesh5000Frame(benchmark::State& state) {
  PinToThisCore();
  if (!StartEngineOnce()) return state.SkipWithError("no engine");
  std::vector<MeshVertex> a(kBlendVertices), b(kBlendVertices);
  for (uint32_t i = 0; i < kBlendVertices; ++i) {
    const float x = static_cast<float>(i % 100), y = static_cast<float>(i / 100);
    a[i] = {};
    a[i].x = x, a[i].y = y, a[i].blend_weight = 0.5f, a[i].nz = 1;
    b[i] = a[i];
    b[i].z = 1;
  }
  BlendMesh* mesh = nullptr;
  Frame* parent = nullptr;
  Frame* frame = nullptr;
  if (CreateBlendMesh(&mesh, kMeshVertexFormat, kBlendVertices) != S_OK ||
      SetBlendMeshVertices(mesh, a.data(), kBlendVertices, nullptr, 0, b.data()) != S_OK ||
      CreateFrame(nullptr, &parent) != 0 || CreateFrame(parent, &frame) != 0) {
    return state.SkipWithError("no blend mesh");
  }
  D3DXMATRIX ma, mb;
  D3DXMatrixRotationY(&ma, 0.3f);
  D3DXMatrixTranslation(&mb, 1, 2, 3);
  SetFrameBlendMesh(frame, mesh, nullptr);
  frame->no_draw = 1;  // blended here, not queued
  auto one_frame = [&] {
    BlendFrameMesh(frame, &ma, &mb);
    DrawBlendMesh(mesh);
  };
  for (auto _ : state) {
    one_frame();
    benchmark::ClobberMemory();
  }
  state.counters["frame_ms"] = MedianProcessMs([&] {
                                 for (int i = 0; i < 100; ++i) one_frame();
                               }) /
                               100;
  ReleaseObject(parent);
  ReleaseObject(mesh);
}
BENCHMARK(BM_BlendMesh5000Frame)->Unit(benchmark::kMicrosecond);

// The rows the wave moves at phase 0 (those whose step is not 0), and the peer's move of them.
bool WaveMovesRow(int32_t row) {
  static const int32_t wave[30] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  3,  2,  2,  1,  1,
                                   0,  0,  0,  -1, -1, -2, -2, -3, -3, -3, -2, -2, -1, -1, 0};
  const int32_t index = row % 28 + 1;
  return wave[index + 1] != wave[index];
}

void BM_RippleTextureRows512(benchmark::State& state) {
  PinToThisCore();
  if (!StartEngineOnce()) return state.SkipWithError("no engine");
  Texture* texture = nullptr;
  char* memory = nullptr;
  if (CreateBlankTexture(&texture, kRippleSize, kRippleSize, D3DX_SF_A8R8G8B8) != 0 ||
      texture->bits_per_pixel != 32 || FAILED(LockTexture(texture, &memory))) {
    return state.SkipWithError("no texture");
  }
  auto* bits = reinterpret_cast<uint8_t*>(memory);
  const int32_t pitch = texture->pitch;
  const size_t row_bytes = kRippleSize * 4;
  auto ripple = [&] {
    RippleTextureRows(bits, 32, pitch, kRippleSize, kRippleSize);
    benchmark::ClobberMemory();
  };
  auto peer = [&] {
    for (int32_t y = 0; y < kRippleSize; ++y) {
      if (!WaveMovesRow(y)) continue;
      uint8_t* row = bits + y * pitch;
      std::memmove(row + 4, row, row_bytes - 4);
    }
    benchmark::ClobberMemory();
  };
  for (auto _ : state) ripple();
  const double ripple_us = MedianProcessMs([&] {
                             for (int i = 0; i < 100; ++i) ripple();
                           }) * 10;
  const double memmove_us = MedianProcessMs([&] {
                              for (int i = 0; i < 100; ++i) peer();
                            }) * 10;
  state.counters["ripple_us"] = ripple_us;
  state.counters["memmove_us"] = memmove_us;
  state.counters["ratio"] = memmove_us > 0 ? ripple_us / memmove_us : 0;
  UnlockTexture(texture);
  ReleaseObject(texture);
}
BENCHMARK(BM_RippleTextureRows512)->Unit(benchmark::kMicrosecond);

}  // namespace
