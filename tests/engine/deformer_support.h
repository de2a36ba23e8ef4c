// Meshes and frames for the deformer tests, made without a device: a mesh holds only its system
// copy of the vertices, which is all the deformers read and write.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/base/memory.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"
#include "engine/render/mesh_record.h"

// A mesh of the given positions, every normal (0, 0, 1), and room for index_count indices.
inline Mesh* MakePointMesh(const std::vector<D3DXVECTOR3>& points, uint32_t index_count = 0) {
  auto* mesh = reinterpret_cast<Mesh*>(AllocateObject(kTypeMesh, sizeof(Mesh)));
  mesh->vertex_format = kMeshVertexFormat;
  mesh->stride = sizeof(MeshVertex);
  const uint32_t n = static_cast<uint32_t>(points.size());
  mesh->vertices = static_cast<MeshVertex*>(MemAlloc(static_cast<int32_t>(n * sizeof(MeshVertex))));
  for (uint32_t i = 0; i < n; ++i) {
    mesh->vertices[i].x = points[i].x;
    mesh->vertices[i].y = points[i].y;
    mesh->vertices[i].z = points[i].z;
    mesh->vertices[i].nz = 1.0f;
  }
  mesh->vertex_count = n;
  if (index_count) {
    mesh->indices = static_cast<uint16_t*>(MemAlloc(static_cast<int32_t>(index_count * 2)));
    mesh->index_count = index_count;
  }
  return mesh;
}

// A root frame with the given world matrix, showing mesh when given: the frame takes over the
// mesh's creation reference, so releasing the frame frees both.
inline Frame* MakeRootFrame(const D3DXMATRIX& world, Mesh* mesh = nullptr) {
  Frame* frame = nullptr;
  EXPECT_EQ(0, CreateRootFrame(&frame));
  SetFrameWorldMatrix(frame, &world);
  if (mesh) {
    SetFrameVisual(frame, AsObject(mesh));
    ReleaseObject(mesh);
  }
  return frame;
}

inline D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

inline D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

inline D3DXVECTOR3 PositionOf(const MeshVertex& v) {
  return D3DXVECTOR3(v.x, v.y, v.z);
}

inline void ExpectNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float tolerance) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}
