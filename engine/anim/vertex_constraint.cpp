/*
 * Glues chosen vertices of a target mesh to their nearest vertices of a source mesh. Setup stores,
 * for each constrained vertex, its nearest source vertex and the offset from it in source mesh
 * space, and saves a copy of the whole target mesh. Apply carries each source vertex plus its
 * offset into the target's space and blends the target vertex toward it by weight. Restores write
 * from the saved copy. Setup must run before Apply has anything to move. Every constraint is on
 * one module list, so a dying mesh can be cleared from all of them.
 */
#include "engine/anim/vertex_constraint.h"

#include <cfloat>
#include <cstring>

#include "engine/anim/deformer_memory.h"
#include "engine/anim/live_deformers.h"
#include "engine/render/frame.h"
#include "engine/render/mesh_record.h"

namespace {

// Created constraints are linked here and unlinked only in DestroyVertexConstraint.
// ForgetVertexConstraintMesh walks this list.
LiveDeformerList<VertexConstraint> LiveConstraints = {};

bool Skinned(const Mesh* mesh) {
  return mesh->skin_envelope != nullptr;
}

D3DXVECTOR3 Point(const MeshVertex& v) {
  return D3DXVECTOR3(v.x, v.y, v.z);
}
D3DXVECTOR3 Normal(const MeshVertex& v) {
  return D3DXVECTOR3(v.nx, v.ny, v.nz);
}
void SetPoint(MeshVertex& v, const D3DXVECTOR3& p) {
  v.x = p.x, v.y = p.y, v.z = p.z;
}
void SetNormal(MeshVertex& v, const D3DXVECTOR3& n) {
  v.nx = n.x, v.ny = n.y, v.nz = n.z;
}

void FreeConstraintArrays(VertexConstraint* c) {
  FreeArray(c->target_indices);
  FreeArray(c->source_indices);
  FreeArray(c->weights);
  FreeArray(c->position_offsets);
  FreeArray(c->normal_offsets);
  FreeArray(c->distance_limits);
  FreeArray(c->saved_vertices);
  c->count = c->saved_vertex_count = 0;
}

void UnlinkTarget(VertexConstraint* c) {
  if (c->target_mesh && c->target_mesh->vertex_constraint == c)
    c->target_mesh->vertex_constraint = nullptr;
}

// The lowest-numbered source vertex nearest to p.
uint16_t NearestVertex(const MeshVertex* vertices, uint32_t count, const D3DXVECTOR3& p) {
  // An empty source returns vertex 0. Callers skip that case before using the result.
  uint16_t nearest = 0;
  float best = FLT_MAX;
  for (uint32_t s = 0; s < count; ++s) {
    const D3DXVECTOR3 d = p - Point(vertices[s]);
    const float distance = D3DXVec3Length(&d);
    // The strict comparison keeps the first of several equally near vertices.
    if (distance < best) {
      best = distance;
      nearest = static_cast<uint16_t>(s);
    }
  }
  return nearest;
}

}  // namespace

HRESULT CreateVertexConstraint(VertexConstraint** out) {
  if (FAILED(CreateObjectRecord(out, kTypeVertexConstraint))) return E_FAIL;
  LinkLiveDeformer(LiveConstraints, *out);
  return 0;
}

void SetupVertexConstraint(VertexConstraint* c, Frame* source_frame, Mesh* source_mesh,
                           Frame* target_frame, Mesh* target_mesh, const uint16_t* target_indices,
                           uint32_t count) {
  if (!c || !source_frame || !source_mesh || !target_frame || !target_mesh) return;
  // A count of 0 is accepted. Then only the target mesh is saved and nothing is paired.
  if (count && !target_indices) return;
  // The old arrays go first, so any later failure leaves a constraint with count 0.
  FreeConstraintArrays(c);
  // The back link is cleared only when the target changes, so setting up again on the same mesh
  // keeps it.
  if (c->target_mesh != target_mesh) UnlinkTarget(c);
  c->source_frame = source_frame;
  c->source_mesh = source_mesh;
  c->target_frame = target_frame;
  c->target_mesh = target_mesh;

  c->target_indices = AllocArray<uint16_t>(count);
  c->source_indices = AllocArray<uint16_t>(count);
  c->weights = AllocArray<float>(count);
  c->position_offsets = AllocArray<D3DXVECTOR3>(count);
  c->normal_offsets = AllocArray<D3DXVECTOR3>(count);
  c->distance_limits = AllocArray<float>(count);
  c->saved_vertices = AllocArray<MeshVertex>(target_mesh->vertex_count);
  // Each check is guarded by its count because an allocation of zero entries may come back null.
  if ((count && (!c->target_indices || !c->source_indices || !c->weights ||
                 !c->position_offsets || !c->normal_offsets || !c->distance_limits)) ||
      (target_mesh->vertex_count && !c->saved_vertices)) {
    FreeConstraintArrays(c);
    return;
  }
  c->count = count;
  if (count) std::memcpy(c->target_indices, target_indices, count * sizeof(uint16_t));

  D3DXMATRIX source_inverse;
  // A singular source world falls back to identity, which leaves points in world space.
  if (!D3DXMatrixInverse(&source_inverse, nullptr, &source_frame->world))
    D3DXMatrixIdentity(&source_inverse);
  uint32_t target_count = 0, source_count = 0;
  MeshVertex *target = nullptr, *source = nullptr;
  LockMeshVertices(target_mesh, &target_count, &target);
  LockMeshVertices(source_mesh, &source_count, &source);
  c->saved_vertex_count = target_count;
  if (target_count) std::memcpy(c->saved_vertices, target, target_count * sizeof(MeshVertex));
  for (uint32_t i = 0; i < count; ++i) {
    // Every entry gets weight 1, even one whose target index is out of range and stays unpaired.
    // Apply checks the indices again.
    c->weights[i] = 1.0f;
    if (target_indices[i] >= target_count) continue;
    const MeshVertex& t = target[target_indices[i]];
    D3DXVECTOR3 p = Point(t), n = Normal(t);
    // Unskinned target vertices are first taken from target mesh space into world space. Skinned
    // ones already are in world space.
    if (!Skinned(target_mesh)) {
      D3DXVec3TransformCoord(&p, &p, &target_frame->world);
      D3DXVec3TransformNormal(&n, &n, &target_frame->world);
    }
    // The world-space vertex is then brought into source mesh space, unless the source is skinned
    // and its vertices are already in world space.
    if (!Skinned(source_mesh)) {
      D3DXVec3TransformCoord(&p, &p, &source_inverse);
      D3DXVec3TransformNormal(&n, &n, &source_inverse);
    }
    if (source_count == 0) continue;
    const uint16_t s = NearestVertex(source, source_count, p);
    c->source_indices[i] = s;
    c->position_offsets[i] = p - Point(source[s]);
    c->normal_offsets[i] = n - Normal(source[s]);
  }
  UnlockMeshVertices(source_mesh);
  UnlockMeshVertices(target_mesh);
  // An existing link on the target mesh is never replaced.
  if (!target_mesh->vertex_constraint) target_mesh->vertex_constraint = c;
}

void ApplyVertexConstraint(VertexConstraint* c, const D3DXMATRIX* target_world) {
  if (!c || !c->source_frame || !c->source_mesh || !c->target_mesh || !target_world) return;
  if (Skinned(c->source_mesh)) return;
  // Skinned targets are in world space; the others in their own, reached from the source's
  // space through the world.
  D3DXMATRIX m = c->source_frame->world;
  if (!Skinned(c->target_mesh)) {
    D3DXMATRIX target_inverse;
    // A singular target matrix makes the whole call move nothing.
    if (!D3DXMatrixInverse(&target_inverse, nullptr, target_world)) return;
    // m maps source mesh space through the world into target mesh space: the source world first,
    // then the target inverse.
    m = m * target_inverse;
  }
  uint32_t target_count = 0, source_count = 0;
  MeshVertex *target = nullptr, *source = nullptr;
  LockMeshVertices(c->target_mesh, &target_count, &target);
  LockMeshVertices(c->source_mesh, &source_count, &source);
  for (uint32_t i = 0; i < c->count; ++i) {
    const uint32_t ti = c->target_indices[i], si = c->source_indices[i];
    // Each index is checked against both the locked mesh and the saved copy, because the arrays
    // may come from files.
    if (ti >= target_count || ti >= c->saved_vertex_count || si >= source_count) continue;
    MeshVertex& t = target[ti];
    const MeshVertex& s = source[si];
    const float w = c->weights[i];
    const float limit = c->distance_limits[i];

    D3DXVECTOR3 carried;
    const D3DXVECTOR3 source_point = Point(s);
    D3DXVec3TransformCoord(&carried, &source_point, &m);
    const D3DXVECTOR3 drift = Point(t) - carried;
    // Drift is measured against the carried source vertex without its offset. A limit of 0 or
    // below never triggers.
    const bool far = limit > 0.0f && D3DXVec3Length(&drift) >= limit;

    D3DXVECTOR3 p = source_point + c->position_offsets[i], n = Normal(s) + c->normal_offsets[i];
    D3DXVec3TransformCoord(&p, &p, &m);
    // The normal is normalized in source space and not again after the transform by m.
    D3DXVec3Normalize(&n, &n);
    D3DXVec3TransformNormal(&n, &n, &m);

    D3DXVECTOR3 position = Point(t), normal = Normal(t);
    // With w = 1 the vertex takes the pulled value, and with w = 0.25 it moves a quarter of the
    // way there.
    D3DXVec3Lerp(&position, &position, &p, w);
    D3DXVec3Lerp(&normal, &normal, &n, w);
    if (far) {
      // Drifted past its limit: it settles halfway between the pull and its saved place.
      const MeshVertex& saved = c->saved_vertices[ti];
      const D3DXVECTOR3 saved_point = Point(saved), saved_normal = Normal(saved);
      // In the far case, position ends at the midpoint between the blended value and the saved
      // point.
      D3DXVec3Lerp(&position, &position, &saved_point, 0.5f);
      D3DXVec3Lerp(&normal, &normal, &saved_normal, 0.5f);
    }
    SetPoint(t, position);
    SetNormal(t, normal);
  }
  UnlockMeshVertices(c->source_mesh);
  UnlockMeshVertices(c->target_mesh);
}

void RestoreConstrainedVertices(VertexConstraint* c) {
  if (!c || !c->target_mesh || !c->saved_vertices) return;
  uint32_t count = 0;
  MeshVertex* target = nullptr;
  LockMeshVertices(c->target_mesh, &count, &target);
  // Only constrained vertices are restored. RestoreConstraintTargetMesh copies the whole mesh.
  for (uint32_t i = 0; i < c->count; ++i) {
    const uint32_t ti = c->target_indices[i];
    if (ti >= count || ti >= c->saved_vertex_count) continue;
    SetPoint(target[ti], Point(c->saved_vertices[ti]));
    SetNormal(target[ti], Normal(c->saved_vertices[ti]));
  }
  UnlockMeshVertices(c->target_mesh);
}

void RestoreConstraintTargetMesh(VertexConstraint* c) {
  if (!c || !c->target_mesh || !c->saved_vertices) return;
  uint32_t count = 0;
  MeshVertex* target = nullptr;
  LockMeshVertices(c->target_mesh, &count, &target);
  // Copies the smaller of the current and saved counts, so a mesh that shrank or grew is never
  // overrun.
  const uint32_t copied = count < c->saved_vertex_count ? count : c->saved_vertex_count;
  if (copied) std::memcpy(target, c->saved_vertices, copied * sizeof(MeshVertex));
  UnlockMeshVertices(c->target_mesh);
}

void DestroyVertexConstraint(VertexConstraint* c) {
  if (!c || DropExtraReference(AsObject(c))) return;
  // The mesh is restored before the arrays are freed, because the restore reads saved_vertices.
  RestoreConstraintTargetMesh(c);
  UnlinkTarget(c);
  FreeConstraintArrays(c);
  UnlinkLiveDeformer(LiveConstraints, c);
  FreeObject(AsObject(c));
}

void ForgetVertexConstraintMesh(const Mesh* mesh) {
  if (!mesh) return;
  // Clears only the constraints' pointers. Their arrays are kept, and a constraint missing a mesh
  // is skipped by Apply and the restores.
  for (VertexConstraint* c = LiveConstraints.first; c; c = c->live_next) {
    if (c->source_mesh == mesh) c->source_mesh = nullptr;
    if (c->target_mesh == mesh) c->target_mesh = nullptr;
  }
}
