// A key's matrix from its scale, rotation and position as animation evaluation composes it
// (no centres, no scaling rotation), beside the same matrices through the full chain of
// products (an identity scaling rotation takes every product and gives the same bits).
#include <benchmark/benchmark.h>

#include <host/d3dx.h>

#include <random>
#include <vector>

#include "bench_timing.h"

namespace {

constexpr int kKeys = 1024;

struct Keys {
  std::vector<D3DXVECTOR3> scale, position;
  std::vector<D3DXQUATERNION> rotation;
  Keys() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (int i = 0; i < kKeys; ++i) {
      scale.emplace_back(u(rng), u(rng), u(rng));
      position.emplace_back(u(rng), u(rng), u(rng));
      const D3DXVECTOR3 axis(u(rng), u(rng), u(rng) + 3.0f);
      D3DXQUATERNION q;
      D3DXQuaternionRotationAxis(&q, &axis, u(rng));
      rotation.push_back(q);
    }
  }
};

void Compose(const Keys& keys, std::vector<D3DXMATRIX>& out, const D3DXQUATERNION* turn) {
  for (int i = 0; i < kKeys; ++i)
    D3DXMatrixTransformation(&out[i], nullptr, turn, &keys.scale[i], nullptr, &keys.rotation[i],
                             &keys.position[i]);
  benchmark::ClobberMemory();
}

void BM_KeyMatrixCompose(benchmark::State& state) {
  const Keys keys;
  std::vector<D3DXMATRIX> out(kKeys);
  const D3DXQUATERNION identity(0, 0, 0, 1);
  for (auto _ : state) Compose(keys, out, nullptr);
  state.SetItemsProcessed(state.iterations() * kKeys);
  constexpr int kRepeats = 200;
  const double ours = MedianProcessMs([&] {
    for (int r = 0; r < kRepeats; ++r) Compose(keys, out, nullptr);
  });
  const double chain = MedianProcessMs([&] {
    for (int r = 0; r < kRepeats; ++r) Compose(keys, out, &identity);
  });
  state.counters["ours_ns"] = ours * 1e6 / (kRepeats * kKeys);
  state.counters["chain_ns"] = chain * 1e6 / (kRepeats * kKeys);
  state.counters["speedup"] = chain / ours;
}
BENCHMARK(BM_KeyMatrixCompose)->Unit(benchmark::kMicrosecond);

}  // namespace
