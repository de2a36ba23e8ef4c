// The deformers' per-step work: one cloth step over a 32 x 32 grid (1,024 particles, 3,906
// springs, two spheres), and one frame of software skinning (10,000 vertices, 40 bones, two
// bones a vertex) beside its peers, the same 20,000 point and normal transforms by one matrix.
// Run pinned (taskset -c N); the figures to read are the processor times.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_timing.h"
#include "engine/anim/cloth.h"
#include "engine/anim/skin_envelope.h"
#include "engine/base/engine_math.h"
#include "engine/base/memory.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"
#include "engine/render/mesh_record.h"

namespace {

constexpr uint32_t kGrid = 32;
constexpr uint32_t kSkinVertices = 10000;
constexpr uint32_t kBones = 40;

// A mesh holding only its system copy, as the deformers see it.
Mesh* MakeBenchMesh(uint32_t vertex_count, uint32_t index_count) {
  auto* mesh = reinterpret_cast<Mesh*>(AllocateObject(kTypeMesh, sizeof(Mesh)));
  mesh->vertices = static_cast<MeshVertex*>(
      MemAlloc(static_cast<int32_t>(vertex_count * sizeof(MeshVertex))));
  mesh->vertex_count = vertex_count;
  mesh->indices = static_cast<uint16_t*>(MemAlloc(static_cast<int32_t>(index_count * 2)));
  mesh->index_count = index_count;
  return mesh;
}

Frame* MakeBenchFrame(float x, float y, float z) {
  Frame* frame = nullptr;
  CreateRootFrame(&frame);
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  SetFrameWorldMatrix(frame, &m);
  return frame;
}

void BM_ClothStep32x32(benchmark::State& state) {
  Mesh* mesh = MakeBenchMesh(kGrid * kGrid, 6 * kGrid * kGrid);
  for (uint32_t i = 0; i < kGrid * kGrid; ++i) {
    mesh->vertices[i].x = static_cast<float>(i % kGrid) * 0.25f;
    mesh->vertices[i].y = -static_cast<float>(i / kGrid) * 0.25f;
    mesh->vertices[i].nz = 1;
  }
  Frame* frame = MakeBenchFrame(0, 0, 0);
  SetFrameVisual(frame, AsObject(mesh));
  ReleaseObject(mesh);
  Cloth* cloth = nullptr;
  CreateCloth(&cloth);
  InitClothFromFrame(cloth, frame);
  cloth->spring_length = 0.25f;
  for (uint32_t i = kGrid; i < kGrid * kGrid; ++i) cloth->particles[i].pinned = 0;
  for (uint32_t r = 0; r < kGrid; ++r) {
    for (uint32_t c = 0; c < kGrid; ++c) {
      const uint32_t i = r * kGrid + c;
      if (c + 1 < kGrid) AddClothSpring(cloth, i, i + 1);
      if (r + 1 < kGrid) AddClothSpring(cloth, i, i + kGrid);
      if (c + 1 < kGrid && r + 1 < kGrid) AddClothSpring(cloth, i, i + kGrid + 1);
      if (c > 0 && r + 1 < kGrid) AddClothSpring(cloth, i, i + kGrid - 1);
    }
  }
  Frame* sphere_frame = MakeBenchFrame(4, -4, 0.5f);
  const float left[3] = {-1, 0, 0}, right[3] = {1.5f, -1, 0};
  AddClothSphere(cloth, sphere_frame, left, 1.5f);
  AddClothSphere(cloth, sphere_frame, right, 1.0f);
  for (int warm = 0; warm < 60; ++warm) UpdateCloth(cloth, 1 / 60.0f, nullptr);
  for (auto _ : state) {
    UpdateCloth(cloth, 1 / 60.0f, nullptr);
    benchmark::ClobberMemory();
  }
  state.counters["springs"] = cloth->spring_count;
  ReleaseObject(cloth);
  ReleaseObject(frame);
  ReleaseObject(sphere_frame);
}
BENCHMARK(BM_ClothStep32x32)->Unit(benchmark::kMicrosecond);

// The skin's 20,000 point and normal transforms by one matrix and nothing else, inline with the
// skin's own arithmetic or through the D3DX calls it stands for.
struct SkinTransforms {
  const std::vector<D3DXVECTOR3> points =
      std::vector<D3DXVECTOR3>(2 * kSkinVertices, D3DXVECTOR3(0.5f, 1, 0));
  const std::vector<D3DXVECTOR3> normals =
      std::vector<D3DXVECTOR3>(2 * kSkinVertices, D3DXVECTOR3(0, 1, 0));
  std::vector<D3DXVECTOR3> carried_points = std::vector<D3DXVECTOR3>(2 * kSkinVertices);
  std::vector<D3DXVECTOR3> carried_normals = std::vector<D3DXVECTOR3>(2 * kSkinVertices);
  D3DXMATRIX m;
  SkinTransforms() { D3DXMatrixTranslation(&m, 1, 2, 3); }
  template <bool kInline>
  void Run() {
    // Locals, as the skin has them: the stores cannot alias the matrix or the arrays' bounds.
    const D3DXMATRIX matrix = m;
    const D3DXVECTOR3* const from = points.data();
    const D3DXVECTOR3* const from_normals = normals.data();
    D3DXVECTOR3* const to = carried_points.data();
    D3DXVECTOR3* const to_normals = carried_normals.data();
    for (size_t i = 0, n = points.size(); i < n; ++i) {
      if (kInline) {
        CarryPoint(&to[i], from[i], matrix);
        CarryDirection(&to_normals[i], from_normals[i], matrix);
      } else {
        D3DXVec3TransformCoord(&to[i], &from[i], &matrix);
        D3DXVec3TransformNormal(&to_normals[i], &from_normals[i], &matrix);
      }
    }
    benchmark::ClobberMemory();
  }
};

// One frame of the skin: the reset the queue adder runs, then the skinning the flush runs, as a
// multiple of the inline transforms (goal 1.5).
void BM_SkinEnvelopeFrame(benchmark::State& state) {
  Mesh* mesh = MakeBenchMesh(kSkinVertices, 0);
  Frame* frame = MakeBenchFrame(0, 0, 0);
  std::vector<Frame*> bones;
  SkinEnvelope* envelope = nullptr;
  CreateSkinEnvelope(&envelope);
  for (uint32_t b = 0; b < kBones; ++b) {
    bones.push_back(MakeBenchFrame(static_cast<float>(b), 1, 2));
    const uint32_t count = 2 * kSkinVertices / kBones;
    AddSkinEnvelopeBone(envelope, bones.back(), frame, mesh, count);
    EnvelopeBone& bone = envelope->bones[b];
    // As a modeller exports a body, each bone's vertices lie together: bone b moves the block
    // of 250 vertices b (weight 0.6) and the block before it (0.4), the first bone the last.
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t block = k < count / 2 ? b : (b + kBones - 1) % kBones;
      bone.indices[k] = static_cast<int32_t>(block * (kSkinVertices / kBones) + k % (count / 2));
      bone.weights[k] = k < count / 2 ? 0.6f : 0.4f;
      bone.offsets[k] = D3DXVECTOR3(0.1f * k, 1, 0);
      bone.normals[k] = D3DXVECTOR3(0, 1, 0);
    }
  }
  auto frame_pass = [&] {
    ResetSkinEnvelopeWeights(envelope);
    ApplySkinEnvelope(envelope);
    benchmark::ClobberMemory();
  };
  for (auto _ : state) frame_pass();
  state.SetItemsProcessed(state.iterations() * 2 * kSkinVertices);
  // Beside the peer of the same run: the 20,000 inline transforms alone.
  SkinTransforms peer;
  constexpr int kRepeats = 100;
  const double peer_ms = MedianProcessMs([&] {
    for (int i = 0; i < kRepeats; ++i) peer.Run<true>();
  });
  const double ours_ms = MedianProcessMs([&] {
    for (int i = 0; i < kRepeats; ++i) frame_pass();
  });
  state.counters["ours_us"] = ours_ms * 1000 / kRepeats;
  state.counters["inline_us"] = peer_ms * 1000 / kRepeats;
  state.counters["ratio"] = ours_ms / peer_ms;
  state.counters["goal_ratio"] = 1.5;
  ReleaseObject(envelope);
  ReleaseObject(mesh);
  ReleaseObject(frame);
  for (Frame* bone : bones) ReleaseObject(bone);
}
BENCHMARK(BM_SkinEnvelopeFrame)->Unit(benchmark::kMicrosecond);

// The peers alone.
template <bool kInline>
void SkinPeer(benchmark::State& state) {
  SkinTransforms peer;
  for (auto _ : state) peer.Run<kInline>();
  state.SetItemsProcessed(state.iterations() * 2 * kSkinVertices);
}
void BM_SkinPeerInlineTransforms(benchmark::State& state) {
  SkinPeer<true>(state);
}
void BM_SkinPeerD3dxTransforms(benchmark::State& state) {
  SkinPeer<false>(state);
}
BENCHMARK(BM_SkinPeerInlineTransforms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkinPeerD3dxTransforms)->Unit(benchmark::kMicrosecond);

}  // namespace
