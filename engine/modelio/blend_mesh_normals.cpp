// CopyBlendMeshNormals: a blend mesh's rest shapes take the normals of the meshes around it, so
// that the seams between the blend mesh and the meshes it joins shade alike.
#include <initializer_list>

#include "engine/anim/blend_mesh.h"
#include "engine/modelio/binary_model_reader.h"
#include "engine/render/frame.h"
#include "engine/render/mesh.h"

namespace {

// The meshes a visual shows (every member of a list, however many).
struct VisualMeshes {
  Mesh* single = nullptr;
  Mesh* const* meshes = nullptr;
  uint32_t count = 0;
  explicit VisualMeshes(Frame* frame) {
    if (frame) meshes = GetVisualMeshes(frame->visual, &single, &count);
  }
  VisualMeshes(const VisualMeshes&) = delete;  // meshes may point at single
};

bool SamePlace(const MeshVertex& a, const MeshVertex& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.tu0 == b.tu0 && a.tv0 == b.tv0;
}

// The normal of the first vertex of the meshes at exactly v's position and first uv into v.
bool TakeNormal(MeshVertex& v, const VisualMeshes& visual) {
  for (uint32_t m = 0; m < visual.count; ++m) {
    Mesh* mesh = visual.meshes[m];
    if (!mesh) continue;
    uint32_t count = 0;
    MeshVertex* vertices = nullptr;
    LockMeshVertices(mesh, &count, &vertices);
    for (uint32_t i = 0; i < count; ++i) {
      if (!SamePlace(vertices[i], v)) continue;
      v.nx = vertices[i].nx;
      v.ny = vertices[i].ny;
      v.nz = vertices[i].nz;
      UnlockMeshVertices(mesh);
      return true;
    }
    UnlockMeshVertices(mesh);
  }
  return false;
}

}  // namespace

void CopyBlendMeshNormals(Frame* frame) {
  if (!frame || !frame->blend_mesh || !frame->visual || !frame->blend_reference) return;
  BlendMesh* blend = frame->blend_mesh;
  if (!blend->rest_a || !blend->rest_b) return;
  const VisualMeshes own(frame);
  const VisualMeshes reference(frame->blend_reference);
  for (uint32_t k = 0; k < blend->vertex_count; ++k) {
    for (MeshVertex* rest : {blend->rest_a, blend->rest_b}) {
      if (!TakeNormal(rest[k], own)) TakeNormal(rest[k], reference);
    }
  }
}
