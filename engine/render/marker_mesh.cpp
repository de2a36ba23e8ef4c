/*
 * Builds two small six-vertex marker meshes that share one set of normals and one set of triangles
 * and differ only in their vertex positions. A second helper stretches an existing mesh's vertices
 * along x in place, through its vertex lock.
 */
#include "engine/render/marker_mesh.h"

#include <host/d3dxmath.h>

#include "engine/render/device.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_record.h"

void ScaleMeshVerticesX(Mesh* mesh, float factor) {
  uint32_t count = 0;
  MeshVertex* vertices = nullptr;
  // A failed lock returns here, before the unlock, so only a lock that succeeded is released.
  if (mesh == nullptr || LockMeshVertices(mesh, &count, &vertices) != 0 || vertices == nullptr) {
    return;
  }
  D3DXMATRIX scaling;
  // Scaling (factor, 1, 1) with w taken as 1 multiplies only x. For factor 2, (0.5, 1, 3) becomes
  // (1, 1, 3).
  D3DXMatrixScaling(&scaling, factor, 1, 1);
  for (uint32_t i = 0; i < count; ++i) {
    D3DXVECTOR3 p(vertices[i].x, vertices[i].y, vertices[i].z);
    D3DXVec3TransformCoord(&p, &p, &scaling);
    vertices[i].x = p.x;
    vertices[i].y = p.y;
    vertices[i].z = p.z;
  }
  UnlockMeshVertices(mesh);
}

namespace {

constexpr int kMarkerVertices = 6;
constexpr int kMarkerIndices = 24;

// Both markers share the normals and the triangles: a fan about vertex 0 and one about vertex 5.
constexpr float kMarkerNormals[kMarkerVertices][3] = {{-1, 0, 0}, {0, -1, 1}, {0, 1, 1},
                                                      {0, 1, -1}, {0, -1, -1}, {1, 0, 0}};
// Eight triangles of three indices each, and every index is below kMarkerVertices.
constexpr uint16_t kMarkerTriangles[kMarkerIndices] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1,
                                                       5, 4, 3, 5, 3, 2, 5, 2, 1, 5, 1, 4};

Mesh* CreateMarkerMesh(const float (&positions)[kMarkerVertices][3]) {
  // Zero-filled, so every vertex's texture coordinates are 0.
  MeshVertex vertices[kMarkerVertices] = {};
  for (int i = 0; i < kMarkerVertices; ++i) {
    vertices[i].x = positions[i][0];
    vertices[i].y = positions[i][1];
    vertices[i].z = positions[i][2];
    vertices[i].nx = kMarkerNormals[i][0];
    vertices[i].ny = kMarkerNormals[i][1];
    vertices[i].nz = kMarkerNormals[i][2];
  }
  Mesh* mesh = nullptr;
  // The mesh is created in the full vertex format, so the vertices built above are taken as they
  // are, without widening.
  if (CreateMesh(&mesh, kMeshVertexFormat, kMarkerVertices) != 0) return nullptr;
  // On failure the half-made mesh is released, so the caller gets null and has no reference to
  // drop.
  if (SetMeshVertices(mesh, vertices, kMarkerVertices, kMarkerTriangles, kMarkerIndices) != 0) {
    ReleaseObject(mesh);
    return nullptr;
  }
  SetMeshMaterial(mesh, DefaultMaterial);
  return mesh;
}

}  // namespace

Mesh* CreateAxisMarkerMesh() {
  static constexpr float kPositions[kMarkerVertices][3] = {
      {0, 0, 0}, {0.2f, -0.1f, 0.1f}, {0.2f, 0.1f, 0.1f}, {0.2f, 0.1f, -0.1f},
      {0.2f, -0.1f, -0.1f}, {1, 0, 0}};
  return CreateMarkerMesh(kPositions);
}

Mesh* CreateDiamondMarkerMesh() {
  static constexpr float kPositions[kMarkerVertices][3] = {
      {-0.2f, 0, 0}, {0, -0.1f, 0.1f}, {0, 0.1f, 0.1f}, {0, 0.1f, -0.1f},
      {0, -0.1f, -0.1f}, {0.2f, 0, 0}};
  return CreateMarkerMesh(kPositions);
}
