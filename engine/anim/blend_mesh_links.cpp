// The vertex links of a blend mesh: which vertices of its neighbouring meshes coincide with its
// own, by position and first texture pair.
#include "engine/anim/blend_mesh.h"
#include "engine/base/memory.h"
#include "engine/render/mesh.h"

namespace {

bool SameVertex(const MeshVertex& a, const MeshVertex& b) {
  return BlendNearlyEqual(a.x, b.x) && BlendNearlyEqual(a.y, b.y) && BlendNearlyEqual(a.z, b.z) &&
         BlendNearlyEqual(a.tu0, b.tu0) && BlendNearlyEqual(a.tv0, b.tv0);
}

// The pairs of one mesh against a rest shape. The two arrays are had at the first pair with
// room for every pair there could be; when that passes what memory can give, the record keeps
// no pairs.
void LinkMesh(BlendVertexLink* link, Mesh* mesh, const MeshVertex* shape, uint32_t shapeCount) {
  link->mesh = mesh;
  uint32_t count = 0;
  MeshVertex* vertices = nullptr;
  LockMeshVertices(mesh, &count, &vertices);
  // Sized in 64 bits: 65535 x 65535 pairs of 2 bytes pass 32.
  const uint64_t room = uint64_t{shapeCount} * count * sizeof(uint16_t);
  if (vertices == nullptr || room > INT32_MAX) {
    UnlockMeshVertices(mesh);
    return;
  }
  for (uint32_t i = 0; i < shapeCount; ++i) {
    for (uint32_t j = 0; j < count; ++j) {
      if (!SameVertex(shape[i], vertices[j])) continue;
      if (link->blend_indices == nullptr) {
        link->blend_indices = static_cast<uint16_t*>(MemAlloc(static_cast<int32_t>(room)));
        link->mesh_indices = static_cast<uint16_t*>(MemAlloc(static_cast<int32_t>(room)));
        if (link->blend_indices == nullptr || link->mesh_indices == nullptr) {
          if (link->blend_indices != nullptr) MemFree(link->blend_indices);
          if (link->mesh_indices != nullptr) MemFree(link->mesh_indices);
          link->blend_indices = link->mesh_indices = nullptr;
          UnlockMeshVertices(mesh);
          return;
        }
      }
      link->blend_indices[link->pair_count] = static_cast<uint16_t>(i);
      link->mesh_indices[link->pair_count] = static_cast<uint16_t>(j);
      ++link->pair_count;
    }
  }
  UnlockMeshVertices(mesh);
}

// One side's table: one record for a Mesh, one per member for a MeshList, none otherwise.
void LinkSide(uint32_t& linkCount, BlendVertexLink*& links, EngineObject* side,
              const MeshVertex* shape, uint32_t shapeCount) {
  if (side == nullptr || links != nullptr || shape == nullptr) return;
  Mesh* single = nullptr;
  uint32_t count = 0;
  Mesh* const* meshes = GetVisualMeshes(side, &single, &count);
  if (count == 0) return;
  links = static_cast<BlendVertexLink*>(
      MemAlloc(static_cast<int32_t>(count * sizeof(BlendVertexLink))));
  if (links == nullptr) return;
  linkCount = count;
  for (uint32_t k = 0; k < count; ++k) {
    if (meshes[k] != nullptr) LinkMesh(&links[k], meshes[k], shape, shapeCount);
  }
}

}  // namespace

void LinkBlendMeshVertices(BlendMesh* m, EngineObject* sideA, EngineObject* sideB) {
  if (m == nullptr || m->vertices == nullptr) return;
  LinkSide(m->link_count_b, m->links_b, sideB, m->rest_b, m->vertex_count);
  LinkSide(m->link_count_a, m->links_a, sideA, m->rest_a, m->vertex_count);
}
