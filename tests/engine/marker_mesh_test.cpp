// The marker meshes and the x stretch: geometry read back from the mesh record and drawn through
// the headless device.
#include "engine/render/marker_mesh.h"

#include <cmath>
#include <vector>

#include "d3d/trace.h"
#include "engine/render/device.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_record.h"
#include "engine_fixture.h"

namespace {

using MarkerMeshTest = StartedEngine;

struct Point {
  float x, y, z;
};

TEST_F(MarkerMeshTest, MarkersHoldTheirTables) {
  // The six normals expected per vertex before normalisation; for example, (0, -1, 1) has length
  // √2, so the mesh should hold (0, -0.7071, 0.7071).
  const std::vector<Point> normals = {{-1, 0, 0}, {0, -1, 1}, {0, 1, 1},
                                      {0, 1, -1}, {0, -1, -1}, {1, 0, 0}};
  // Eight triangles, each fanning from vertex 0 or vertex 5 around the ring 1..4. Both markers
  // share this index list.
  const std::vector<uint16_t> triangles = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1,
                                           5, 4, 3, 5, 3, 2, 5, 2, 1, 5, 1, 4};
  // Each case pairs a creator with its expected positions. The two markers share normals and
  // indices and differ only in where the six vertices sit.
  const struct {
    const char* name;
    Mesh* (*create)();
    std::vector<Point> positions;
  } cases[] = {
      {"axis", CreateAxisMarkerMesh,
       {{0, 0, 0}, {0.2f, -0.1f, 0.1f}, {0.2f, 0.1f, 0.1f}, {0.2f, 0.1f, -0.1f},
        {0.2f, -0.1f, -0.1f}, {1, 0, 0}}},
      {"diamond", CreateDiamondMarkerMesh,
       {{-0.2f, 0, 0}, {0, -0.1f, 0.1f}, {0, 0.1f, 0.1f}, {0, 0.1f, -0.1f},
        {0, -0.1f, -0.1f}, {0.2f, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh* m = c.create();
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(1046, m->vertex_format);
    ASSERT_EQ(6u, m->vertex_count);
    for (int i = 0; i < 6; ++i) {
      const MeshVertex& v = m->vertices[i];
      EXPECT_EQ(c.positions[i].x, v.x) << i;
      EXPECT_EQ(c.positions[i].y, v.y) << i;
      EXPECT_EQ(c.positions[i].z, v.z) << i;
      // The table's normals, normalised by SetMeshVertices.
      const Point& n = normals[i];
      const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      EXPECT_NEAR(n.x / length, v.nx, 1e-6) << i;
      EXPECT_NEAR(n.y / length, v.ny, 1e-6) << i;
      EXPECT_NEAR(n.z / length, v.nz, 1e-6) << i;
      EXPECT_EQ(0.0f, v.tu0);
      EXPECT_EQ(0.0f, v.blend_weight);
    }
    EXPECT_EQ(triangles, std::vector<uint16_t>(m->indices, m->indices + m->index_count));
    EXPECT_EQ(DefaultMaterial, m->material);

    // Tracing starts only after BeginScene, so the trace holds just this mesh's draw. The single
    // DrawIndexedPrimitiveVB call shows the whole mesh goes out in one indexed draw.
    ASSERT_EQ(0, BeginScene());
    StartD3dTrace();
    DrawObject(m);
    EndScene();
    EXPECT_EQ(1u, Calls(TakeD3dTrace(), "DrawIndexedPrimitiveVB").size());
    ReleaseObject(m);
  }
}

TEST_F(MarkerMeshTest, ScaleStretchesOnlyX) {
  Mesh* m = CreateAxisMarkerMesh();
  ASSERT_NE(nullptr, m);
  // Setting the flag first lets the test see ScaleMeshVerticesX clear it.
  m->uploaded = 1;
  ScaleMeshVerticesX(m, 2.5f);
  // Vertex 5 sits at x = 1 and becomes 2.5. Vertex 1 goes from 0.2 to 0.5 while its y and z stay
  // at -0.1 and 0.1.
  EXPECT_EQ(2.5f, m->vertices[5].x);
  EXPECT_EQ(0.5f, m->vertices[1].x);
  EXPECT_EQ(-0.1f, m->vertices[1].y);
  EXPECT_EQ(0.1f, m->vertices[1].z);
  EXPECT_EQ(-1.0f, m->vertices[0].nx);  // normals untouched
  EXPECT_EQ(0, m->uploaded);            // the next draw uploads the stretch
  // A null mesh must be accepted with no effect; reaching the release is the check.
  ScaleMeshVerticesX(nullptr, 2);
  ReleaseObject(m);
}

}  // namespace
