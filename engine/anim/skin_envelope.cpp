#include "engine/anim/skin_envelope.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <host/kernels.h>

#include "engine/anim/deformer_memory.h"
#include "engine/anim/live_deformers.h"
#include "engine/base/engine_math.h"
#include "engine/render/frame.h"
#include "engine/render/mesh_record.h"

namespace {

LiveDeformerList<SkinEnvelope> LiveEnvelopes = {};

// A weight sum at or below this is left over from before the reset: the vertex starts over.
constexpr float kStartOver = 0.001f;
// A sum that reaches this is complete: the last share is whatever brings it to exactly 1.
constexpr float kComplete = 0.999f;

void FreeBone(EnvelopeBone& bone) {
  FreeArray(bone.indices);
  FreeArray(bone.weights);
  FreeArray(bone.offsets);
  FreeArray(bone.normals);
}

#if defined(__x86_64__)
// A bone's world matrix as four rows. A point times it, lane by lane, is
// ((x row0 + y row1) + z row2) + row3: the sums of CarryPoint in its order, so the same floats
// (neither target below has a fused multiply-add to merge them); a direction leaves out row3.
struct BoneRows {
  __m128 r0, r1, r2, r3;
};

// (a0, a1, a2, b3).
inline __m128 WithLane3Of(__m128 a, __m128 b) {
  return _mm_shuffle_ps(a, _mm_unpackhi_ps(a, b), _MM_SHUFFLE(3, 0, 1, 0));
}

// One vertex's share of one bone: the vertex's x, y, z and weight sum are one vector and its
// normal and tu0 the next (tu0 passes through untouched).
inline void SkinVertex(MeshVertex* v, const BoneRows& m, const D3DXVECTOR3& offset,
                       const D3DXVECTOR3& normal, float w) {
  __m128 p = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(offset.x), m.r0),
                                              _mm_mul_ps(_mm_set1_ps(offset.y), m.r1)),
                                   _mm_mul_ps(_mm_set1_ps(offset.z), m.r2)),
                        m.r3);
  const float pw = _mm_cvtss_f32(_mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3)));
  if (pw != 1.0f) p = _mm_div_ps(p, _mm_set1_ps(pw));
  const __m128 n = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(normal.x), m.r0),
                                         _mm_mul_ps(_mm_set1_ps(normal.y), m.r1)),
                              _mm_mul_ps(_mm_set1_ps(normal.z), m.r2));
  float* const position = &v->x;  // x, y, z, blend weight
  float* const turned = &v->nx;   // nx, ny, nz, tu0
  const __m128 old_n = _mm_loadu_ps(turned);
  const float sum = v->blend_weight;
  if (sum <= kStartOver) {
    const __m128 share = _mm_set1_ps(w);
    _mm_storeu_ps(position, WithLane3Of(_mm_mul_ps(p, share), share));
    _mm_storeu_ps(turned, WithLane3Of(_mm_mul_ps(n, share), old_n));
    return;
  }
  float reached = sum + w;
  if (!(reached < kComplete)) {
    w = 1.0f - sum;
    reached = 1.0f;
  }
  const __m128 share = _mm_set1_ps(w);
  const __m128 moved = _mm_add_ps(_mm_loadu_ps(position), _mm_mul_ps(p, share));
  _mm_storeu_ps(position, WithLane3Of(moved, _mm_set1_ps(reached)));
  _mm_storeu_ps(turned, WithLane3Of(_mm_add_ps(old_n, _mm_mul_ps(n, share)), old_n));
}

// One bone's listed vertices. Inlined into an SSE2 and an AVX2 copy: the same operations on the
// same lanes either way, so the same floats; the AVX2 copy only encodes them in fewer
// instructions (three-operand forms, broadcasts straight from memory).
__attribute__((always_inline)) inline void SkinBone(MeshVertex* vertices, uint32_t count,
                                                    const BoneRows& bone_rows,
                                                    const int32_t* indices, const float* weights,
                                                    const D3DXVECTOR3* offsets,
                                                    const D3DXVECTOR3* normals, uint32_t listed) {
  // A copy the vertex stores cannot reach (a vector type may alias a float), so the rows stay in
  // registers rather than being loaded again after every vertex.
  const BoneRows rows = bone_rows;
  for (uint32_t k = 0; k < listed; ++k) {
    const uint32_t index = static_cast<uint32_t>(indices[k]);
    if (index < count) SkinVertex(&vertices[index], rows, offsets[k], normals[k], weights[k]);
  }
}

void SkinBoneSse2(MeshVertex* vertices, uint32_t count, const BoneRows& rows,
                  const int32_t* indices, const float* weights, const D3DXVECTOR3* offsets,
                  const D3DXVECTOR3* normals, uint32_t listed) {
  SkinBone(vertices, count, rows, indices, weights, offsets, normals, listed);
}

__attribute__((target("avx2"))) void SkinBoneAvx2(MeshVertex* vertices, uint32_t count,
                                                  const BoneRows& rows, const int32_t* indices,
                                                  const float* weights, const D3DXVECTOR3* offsets,
                                                  const D3DXVECTOR3* normals, uint32_t listed) {
  SkinBone(vertices, count, rows, indices, weights, offsets, normals, listed);
}
#endif

}  // namespace

HRESULT CreateSkinEnvelope(SkinEnvelope** out) {
  if (FAILED(CreateObjectRecord(out, kTypeSkinEnvelope))) return E_FAIL;
  LinkLiveDeformer(LiveEnvelopes, *out);
  return 0;
}

namespace {

// A bone's arrays zero-filled, or copied from arrays (offsets, normals, indices, weights).
void AppendBone(SkinEnvelope* envelope, Frame* bone, Frame* frame, Mesh* mesh,
                uint32_t vertex_count, const uint8_t* arrays) {
  if (!envelope) return;
  // A mesh the envelope leaves must not keep a link to it.
  if (envelope->mesh && envelope->mesh != mesh && envelope->mesh->skin_envelope == envelope)
    envelope->mesh->skin_envelope = nullptr;
  envelope->frame = frame;
  envelope->mesh = mesh;
  if (mesh) mesh->skin_envelope = envelope;

  EnvelopeBone added = {};
  added.frame = bone;
  if (arrays) {
    const uint64_t vectors = uint64_t{vertex_count} * sizeof(D3DXVECTOR3);
    added.indices = CopyArray<int32_t>(arrays + 2 * vectors, vertex_count);
    added.weights = CopyArray<float>(arrays + 2 * vectors + uint64_t{vertex_count} * 4, vertex_count);
    added.offsets = CopyArray<D3DXVECTOR3>(arrays, vertex_count);
    added.normals = CopyArray<D3DXVECTOR3>(arrays + vectors, vertex_count);
  } else {
    added.indices = AllocArray<int32_t>(vertex_count);
    added.weights = AllocArray<float>(vertex_count);
    added.offsets = AllocArray<D3DXVECTOR3>(vertex_count);
    added.normals = AllocArray<D3DXVECTOR3>(vertex_count);
  }
  EnvelopeBone* bones = AllocArray<EnvelopeBone>(uint64_t{envelope->bone_count} + 1);
  if (!bones || (vertex_count && (!added.indices || !added.weights || !added.offsets ||
                                  !added.normals))) {
    FreeBone(added);
    FreeArray(bones);
    return;
  }
  added.vertex_count = vertex_count;
  for (uint32_t i = 0; i < envelope->bone_count; ++i) bones[i] = envelope->bones[i];
  bones[envelope->bone_count] = added;
  FreeArray(envelope->bones);
  envelope->bones = bones;
  ++envelope->bone_count;
}

}  // namespace

void AddSkinEnvelopeBone(SkinEnvelope* envelope, Frame* bone, Frame* frame, Mesh* mesh,
                         uint32_t vertex_count) {
  AppendBone(envelope, bone, frame, mesh, vertex_count, nullptr);
}

void AddSkinEnvelopeBoneFrom(SkinEnvelope* envelope, Frame* bone, Frame* frame, Mesh* mesh,
                             uint32_t vertex_count, const uint8_t* arrays) {
  AppendBone(envelope, bone, frame, mesh, vertex_count, arrays);
}

void ApplySkinEnvelope(SkinEnvelope* envelope) {
  if (!envelope || !envelope->mesh) return;
  Mesh* mesh = envelope->mesh;
  mesh->skin_reset = 0;
  uint32_t count = 0;
  MeshVertex* vertices = nullptr;
  LockMeshVertices(mesh, &count, &vertices);
  for (uint32_t b = 0; b < envelope->bone_count; ++b) {
    const EnvelopeBone& bone = envelope->bones[b];
    if (!bone.frame) continue;
    // Copies the vertex writes cannot alias, so the loop keeps them in registers.
    const D3DXMATRIX m = bone.frame->world;
    const int32_t* const indices = bone.indices;
    const float* const weights = bone.weights;
    const D3DXVECTOR3* const offsets = bone.offsets;
    const D3DXVECTOR3* const normals = bone.normals;
    const uint32_t listed = bone.vertex_count;
#if defined(__x86_64__)
    const BoneRows rows = {_mm_loadu_ps(&m._11), _mm_loadu_ps(&m._21), _mm_loadu_ps(&m._31),
                           _mm_loadu_ps(&m._41)};
    (CpuUsesKernels(KernelSet::kAvx2) ? SkinBoneAvx2 : SkinBoneSse2)(
        vertices, count, rows, indices, weights, offsets, normals, listed);
#else
    for (uint32_t k = 0; k < listed; ++k) {
      const uint32_t index = static_cast<uint32_t>(indices[k]);
      if (index >= count) continue;
      MeshVertex& v = vertices[index];
      D3DXVECTOR3 p, n;
      CarryPoint(&p, offsets[k], m);
      CarryDirection(&n, normals[k], m);
      float w = weights[k];
      const float sum = v.blend_weight;
      if (sum <= kStartOver) {
        v.x = p.x * w, v.y = p.y * w, v.z = p.z * w;
        v.nx = n.x * w, v.ny = n.y * w, v.nz = n.z * w;
        v.blend_weight = w;
        continue;
      }
      if (sum + w < kComplete) {
        v.blend_weight = sum + w;
      } else {
        w = 1.0f - sum;
        v.blend_weight = 1.0f;
      }
      v.x += p.x * w, v.y += p.y * w, v.z += p.z * w;
      v.nx += n.x * w, v.ny += n.y * w, v.nz += n.z * w;
    }
#endif
  }
  UnlockMeshVertices(mesh);
}

void ResetSkinEnvelopeWeights(SkinEnvelope* envelope) {
  if (!envelope || !envelope->mesh || envelope->mesh->skin_reset) return;
  Mesh* mesh = envelope->mesh;
  uint32_t count = 0;
  MeshVertex* vertices = nullptr;
  LockMeshVertices(mesh, &count, &vertices);
  for (uint32_t b = 0; b < envelope->bone_count; ++b) {
    const EnvelopeBone& bone = envelope->bones[b];
    for (uint32_t k = 0; k < bone.vertex_count; ++k) {
      const uint32_t index = static_cast<uint32_t>(bone.indices[k]);
      if (index < count) vertices[index].blend_weight = 0.0f;
    }
  }
  UnlockMeshVertices(mesh);
  mesh->skin_reset = 1;
}

void DestroySkinEnvelope(SkinEnvelope* envelope) {
  if (!envelope || DropExtraReference(AsObject(envelope))) return;
  for (uint32_t b = 0; b < envelope->bone_count; ++b) FreeBone(envelope->bones[b]);
  FreeArray(envelope->bones);
  if (envelope->mesh && envelope->mesh->skin_envelope == envelope)
    envelope->mesh->skin_envelope = nullptr;
  UnlinkLiveDeformer(LiveEnvelopes, envelope);
  FreeObject(AsObject(envelope));
}

void ForgetSkinEnvelopeMesh(const Mesh* mesh) {
  if (!mesh) return;
  for (SkinEnvelope* e = LiveEnvelopes.first; e; e = e->live_next) {
    if (e->mesh == mesh) e->mesh = nullptr;
  }
}
