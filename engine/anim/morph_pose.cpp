// Morph poses: evaluation into the mesh, the two-time blend and the copy-out of a key. Each walks
// only the vertices that the mesh and the keys involved all hold (and, with the subset enabled,
// only the listed ones among them).
#include <cstring>

#include "engine/anim/morph_animation.h"
#include "engine/anim/track_time.h"
#include "engine/base/engine_math.h"
#include "engine/render/mesh_record.h"

namespace {

typedef D3DXVECTOR3* (*Vec3Curve)(D3DXVECTOR3*, const D3DXVECTOR3*, const D3DXVECTOR3*, float);

// A key's curve on positions and normals. The linear curve, by far the most common, is done in
// line; it gives exactly what LerpVec3 gives. An unknown curve number counts as linear.
struct Curve {
  Vec3Curve vec3;
  bool linear;

  explicit Curve(uint32_t type) : vec3(&LerpVec3), linear(false) {
    switch (type) {
      case CurveSmoothStep:
        vec3 = &SmoothStepVec3;
        break;
      case CurveEaseIn:
        vec3 = &EaseInVec3;
        break;
      case CurveEaseOut:
        vec3 = &EaseOutVec3;
        break;
      default:
        linear = true;
        break;
    }
  }

  // out = curve(a, b, t) for the three floats at each pointer.
  void Apply(float* out, const float* a, const float* b, float t) const {
    if (linear) {
      out[0] = a[0] + (b[0] - a[0]) * t;
      out[1] = a[1] + (b[1] - a[1]) * t;
      out[2] = a[2] + (b[2] - a[2]) * t;
      return;
    }
    const D3DXVECTOR3 va(a[0], a[1], a[2]), vb(b[0], b[1], b[2]);
    D3DXVECTOR3 r;
    vec3(&r, &va, &vb, t);
    out[0] = r.x;
    out[1] = r.y;
    out[2] = r.z;
  }

  // Position and normal of out from those of a and b.
  void Vertex(MeshVertex* out, const MeshVertex& a, const MeshVertex& b, float t) const {
    Apply(&out->x, &a.x, &b.x, t);
    Apply(&out->nx, &a.nx, &b.nx, t);
  }
};

int32_t Smaller(int32_t a, int32_t b) {
  return a < b ? a : b;
}

// Calls visit(i) for every vertex below count that a write reaches: all of them, or the listed
// ones with the subset enabled (entries at or past count are passed over).
template <typename Visit>
void ForEachWritten(const MorphAnimation* track, int32_t count, Visit visit) {
  if (!track->subset_enabled) {
    for (int32_t i = 0; i < count; ++i) visit(i);
    return;
  }
  for (int32_t s = 0; s < track->subset_count; ++s) {
    const int32_t i = track->subset[s];
    if (i < count) visit(i);
  }
}

// The keys around a wrapped time: k0 at or before, k1 after (null past the last key), f between.
struct PoseKeys {
  MorphKey* k0;
  MorphKey* k1;
  bool exact;
  float f;
};

PoseKeys LookUp(const MorphAnimation* track, float t) {
  PoseKeys p = {};
  p.exact = FindMorphAnimationKey(track, t, &p.k0, &p.k1) != 0;
  if (p.exact) p.k1 = nullptr;
  if (p.k0 && p.k1) p.f = (t - p.k0->time) / (p.k1->time - p.k0->time);
  return p;
}

// The linear pose of every vertex below count, the texture pair from uv: the loop of the common
// case, on restricted pointers so that it runs as a straight pass over the arrays.
void LerpAllVertices(MeshVertex* __restrict out, const MeshVertex* __restrict a,
                     const MeshVertex* __restrict b, const MeshVertex* __restrict uv,
                     int32_t count, float f) {
  for (int32_t i = 0; i < count; ++i) {
    MeshVertex& o = out[i];
    o.x = a[i].x + (b[i].x - a[i].x) * f;
    o.y = a[i].y + (b[i].y - a[i].y) * f;
    o.z = a[i].z + (b[i].z - a[i].z) * f;
    o.nx = a[i].nx + (b[i].nx - a[i].nx) * f;
    o.ny = a[i].ny + (b[i].ny - a[i].ny) * f;
    o.nz = a[i].nz + (b[i].nz - a[i].nz) * f;
    o.tu0 = uv[i].tu0;
    o.tv0 = uv[i].tv0;
  }
}

// Writes the pose at the wrapped time t into the mesh's vertices.
void WritePose(MorphAnimation* track, float t) {
  const PoseKeys p = LookUp(track, t);
  if (!p.k0) return;
  uint32_t mesh_count = 0;
  MeshVertex* out = nullptr;
  LockMeshVertices(track->mesh, &mesh_count, &out);
  if (out) {
    const int32_t held = Smaller(static_cast<int32_t>(mesh_count), p.k0->vertex_count);
    if (!p.k1) {
      const MeshVertex* from = p.k0->vertices;
      if (track->subset_enabled) {
        ForEachWritten(track, held, [&](int32_t i) { out[i] = from[i]; });
      } else if (held > 0) {
        std::memcpy(out, from, held * sizeof(MeshVertex));
      }
    } else {
      const Curve curve(p.k0->curve);
      const MeshVertex* a = p.k0->vertices;
      const MeshVertex* b = p.k1->vertices;
      const MeshVertex* uv = p.f >= 0.5f ? b : a;
      const int32_t count = Smaller(held, p.k1->vertex_count);
      if (curve.linear && !track->subset_enabled) {
        LerpAllVertices(out, a, b, uv, count, p.f);
      } else {
        ForEachWritten(track, count, [&](int32_t i) {
          curve.Vertex(&out[i], a[i], b[i], p.f);
          out[i].tu0 = uv[i].tu0;
          out[i].tv0 = uv[i].tv0;
        });
      }
    }
  }
  UnlockMeshVertices(track->mesh);
}

}  // namespace

void EvaluateMorphAnimation(MorphAnimation* track, float time) {
  if (!track || !track->mesh || track->key_count == 0) return;
  const float t = WrapTimeByLength(ClampTrackTime(time), track->length, track->loop);
  track->current_time = t;
  WritePose(track, t);
}

void BlendMorphAnimation(MorphAnimation* track, float time1, float time2, float weight) {
  if (!track || !track->mesh || track->key_count == 0) return;
  WritePose(track, WrapTimeByLength(ClampTrackTime(time1), track->length, track->loop));
  const PoseKeys p = LookUp(track, WrapTimeByLength(ClampTrackTime(time2), track->length, track->loop));
  if (!p.k0) return;
  uint32_t mesh_count = 0;
  MeshVertex* out = nullptr;
  LockMeshVertices(track->mesh, &mesh_count, &out);
  if (out) {
    const Curve curve(p.k0->curve);
    const bool take_uv = weight >= 0.5f;
    const MeshVertex* a = p.k0->vertices;
    int32_t held = Smaller(static_cast<int32_t>(mesh_count), p.k0->vertex_count);
    if (!p.k1) {
      ForEachWritten(track, held, [&](int32_t i) {
        curve.Vertex(&out[i], out[i], a[i], weight);
        if (take_uv) {
          out[i].tu0 = a[i].tu0;
          out[i].tv0 = a[i].tv0;
        }
      });
    } else {
      const MeshVertex* b = p.k1->vertices;
      held = Smaller(held, p.k1->vertex_count);
      ForEachWritten(track, held, [&](int32_t i) {
        MeshVertex pose2;
        curve.Vertex(&pose2, a[i], b[i], p.f);
        curve.Vertex(&out[i], out[i], pose2, weight);
        if (take_uv) {
          out[i].tu0 = b[i].tu0;
          out[i].tv0 = b[i].tv0;
        }
      });
    }
  }
  UnlockMeshVertices(track->mesh);
}

int32_t GetMorphAnimationKey(MorphAnimation* track, float time, MorphKey* key) {
  if (!key) return 0;
  const int32_t room = key->vertices && key->vertex_count > 0 ? key->vertex_count : 0;
  key->vertex_count = 0;
  if (!track || track->key_count == 0) return 0;
  const float t = WrapTimeByLengthPlusOne(ClampTrackTime(time), track->length, track->loop);
  const PoseKeys p = LookUp(track, t);
  if (!p.k0) return 0;
  int32_t count = Smaller(Smaller(room, GetMorphAnimationVertexCount(track)), p.k0->vertex_count);
  key->curve = p.k0->curve;
  std::memcpy(key->name, p.k0->name, sizeof key->name);
  if (!p.k1) {
    key->time = p.k0->time;
    if (count > 0) std::memcpy(key->vertices, p.k0->vertices, count * sizeof(MeshVertex));
  } else {
    key->time = t;
    count = Smaller(count, p.k1->vertex_count);
    const Curve curve(p.k0->curve);
    for (int32_t i = 0; i < count; ++i)
      curve.Vertex(&key->vertices[i], p.k0->vertices[i], p.k1->vertices[i], p.f);
  }
  key->vertex_count = count;
  return p.exact ? 1 : 0;
}
