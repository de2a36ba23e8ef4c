// Vertex constraints: the nearest search and its ties, the pull in the space the skinned and
// unskinned cases choose, the far rule, both restores, the mesh link through removal and
// destruction, and the checks on indices that the model files bring.
#include "engine/anim/vertex_constraint.h"

#include <cstring>

#include "deformer_support.h"
#include "matrix_model.h"
#include "engine/anim/vertex_constraint_set.h"

namespace {

// Stands for an envelope: the constraints only ask whether a mesh has one.
SkinEnvelope* const kSkinned = reinterpret_cast<SkinEnvelope*>(alignof(SkinEnvelope*) * 16);

struct ConstraintFixture {
  Frame* source_frame;
  Frame* target_frame;
  Mesh* source;
  Mesh* target;
  VertexConstraint* constraint = nullptr;
  ConstraintFixture(const std::vector<D3DXVECTOR3>& source_points,
                    const std::vector<D3DXVECTOR3>& target_points,
                    const D3DXMATRIX& source_world = Identity(),
                    const D3DXMATRIX& target_world = Identity()) {
    source = MakePointMesh(source_points);
    target = MakePointMesh(target_points);
    source_frame = MakeRootFrame(source_world, source);
    target_frame = MakeRootFrame(target_world, target);
    EXPECT_EQ(0, CreateVertexConstraint(&constraint));
  }
  void Setup(std::vector<uint16_t> indices) {
    SetupVertexConstraint(constraint, source_frame, source, target_frame, target, indices.data(),
                          static_cast<uint32_t>(indices.size()));
  }
  void Apply() { ApplyVertexConstraint(constraint, &target_frame->world); }
  ~ConstraintFixture() {
    if (constraint) ReleaseObject(constraint);
    source->skin_envelope = target->skin_envelope = nullptr;
    ReleaseObject(source_frame);
    ReleaseObject(target_frame);
  }
};

TEST(ConstraintTest, SetupPairsNearestVerticesWithTiesToTheLowerIndex) {
  // Source vertices 1 and 2 are both 1 from the target vertex; 0 is farther.
  ConstraintFixture f({{5, 0, 0}, {1, 0, 0}, {-1, 0, 0}}, {{0, 0, 0}, {4.5f, 0, 0}},
                      Translation(0, 0, 0), Translation(0, 0, 0));
  f.Setup({0, 1});
  ASSERT_EQ(2u, f.constraint->count);
  EXPECT_EQ(1u, f.constraint->source_indices[0]);
  EXPECT_EQ(0u, f.constraint->source_indices[1]);
  ExpectNear(D3DXVECTOR3(-1, 0, 0), f.constraint->position_offsets[0], 1e-6f);
  EXPECT_EQ(1.0f, f.constraint->weights[0]);
  EXPECT_EQ(0.0f, f.constraint->distance_limits[0]);
  EXPECT_EQ(2u, f.constraint->saved_vertex_count);
  EXPECT_EQ(f.constraint, f.target->vertex_constraint);

  // A second constraint on the same target does not take the link.
  VertexConstraint* second = nullptr;
  ASSERT_EQ(0, CreateVertexConstraint(&second));
  const uint16_t index = 0;
  SetupVertexConstraint(second, f.source_frame, f.source, f.target_frame, f.target, &index, 1);
  EXPECT_EQ(f.constraint, f.target->vertex_constraint);
  ReleaseObject(second);
}

TEST(ConstraintTest, SetupWorksInTheSourceMeshsSpace) {
  // The target frame sits 10 up; the source frame 10 right. The target vertex at (1, 0, 0)
  // of its frame is (1, 10, 0) in the world and (-9, 10, 0) in the source's space.
  ConstraintFixture f({{-9, 9, 0}, {0, 0, 0}}, {{1, 0, 0}}, Translation(10, 0, 0),
                      Translation(0, 10, 0));
  f.Setup({0});
  EXPECT_EQ(0u, f.constraint->source_indices[0]);
  ExpectNear(D3DXVECTOR3(0, 1, 0), f.constraint->position_offsets[0], 1e-5f);
}

TEST(ConstraintTest, PullFollowsTheSourceFrameByWeight) {
  struct Case {
    const char* what;
    float weight;
    bool skinned_target;
    D3DXVECTOR3 expected;  // the target vertex after the source moved 2 right, the target 2 up
  } cases[] = {
      // The pulled place is (2, 3, 0) in the world, (2, -2, 0) in the target frame's space.
      {"weight 1: on the carried source plus offset", 1.0f, false, {2, -2, 0}},
      {"weight 0: left where it is", 0.0f, false, {0, 0, 0}},
      {"half weight: halfway", 0.5f, false, {1, -1, 0}},
      // A skinned target is in world space: its frame does not enter.
      {"skinned target, weight 1", 1.0f, true, {2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConstraintFixture f({{0, 0, 0}}, {{0, 0, 0}}, Identity(), Translation(0, 3, 0));
    if (c.skinned_target) f.target->skin_envelope = kSkinned;
    f.Setup({0});
    f.constraint->weights[0] = c.weight;
    const D3DXMATRIX moved = Translation(2, 0, 0), target_moved = Translation(0, 5, 0);
    SetFrameWorldMatrix(f.source_frame, &moved);
    SetFrameWorldMatrix(f.target_frame, &target_moved);
    f.target->vertices[0].nx = 1.0f;  // turned away from the pulled normal (0, 0, 1)
    f.target->vertices[0].nz = 0.0f;
    f.Apply();
    ExpectNear(c.expected, PositionOf(f.target->vertices[0]), 1e-5f);
    // Normals are lerped and not renormalised.
    EXPECT_FLOAT_EQ(1.0f - c.weight, f.target->vertices[0].nx);
    EXPECT_FLOAT_EQ(c.weight, f.target->vertices[0].nz);
  }
}

// Setup and one pull worked apart in doubles, with both frames turned and scaled unevenly
// and then turned and moved again: the offsets must be taken in the source mesh's space, the
// pull carried by the source frame and brought back through the target frame (a skinned target
// stays in world space), and the normal turned as a direction after it is made a unit.
TEST(ConstraintTest, SetupAndPullMatchAWorkedModel) {
  const Mat4d source_at_setup = Mat4d::Scale(1, 2, 0.5) * Mat4d::TurnZ(0.4) * Mat4d::Move(1, 0, 2);
  const Mat4d target_at_setup = Mat4d::TurnY(0.3) * Mat4d::Scale(1.5, 1, 1) * Mat4d::Move(0, 3, 0);
  const Mat4d source_now = Mat4d::Scale(1, 2, 0.5) * Mat4d::TurnZ(0.9) * Mat4d::Move(2, 1, 2);
  const Mat4d target_now = target_at_setup * Mat4d::TurnX(0.2) * Mat4d::Move(0.5, 0, 0);
  const std::vector<D3DXVECTOR3> source_points = {{4, 0, 0}, {0.2f, 0.9f, 0.5f}, {-3, 1, 0}};
  const std::vector<D3DXVECTOR3> target_points = {{0.1f, -0.6f, -1.0f}, {9, 9, 9}};
  const Vec3d source_normals[3] = {{0, 0, 1}, {0.6, 0, 0.8}, {1, 0, 0}};
  const Vec3d target_normal(0, 0.8, 0.6);
  struct Case {
    const char* what;
    bool skinned_target;
    float weight;
    float limit;
  } cases[] = {
      {"unskinned target, three quarters", false, 0.75f, 0},
      {"unskinned target, full weight", false, 1.0f, 0},
      {"skinned target, three quarters", true, 0.75f, 0},
      {"unskinned target, drifted past its limit", false, 0.75f, 0.01f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConstraintFixture f(source_points, target_points, source_at_setup.ToD3dx(),
                        target_at_setup.ToD3dx());
    for (int s = 0; s < 3; ++s) {
      f.source->vertices[s].nx = static_cast<float>(source_normals[s].x);
      f.source->vertices[s].nz = static_cast<float>(source_normals[s].z);
    }
    f.target->vertices[0].ny = 0.8f;
    f.target->vertices[0].nz = 0.6f;
    if (c.skinned_target) f.target->skin_envelope = kSkinned;
    f.Setup({0});

    // Setup: the target vertex in the source mesh's space, paired with its nearest vertex.
    const Vec3d t0(target_points[0]);
    Vec3d p = c.skinned_target ? t0 : target_at_setup.Point(t0);
    Vec3d n = c.skinned_target ? target_normal : target_at_setup.Direction(target_normal);
    p = source_at_setup.Inverse().Point(p);
    n = source_at_setup.Inverse().Direction(n);
    int nearest = 0;
    for (int s = 1; s < 3; ++s)
      if ((p - Vec3d(source_points[s])).Length() < (p - Vec3d(source_points[nearest])).Length())
        nearest = s;
    ASSERT_EQ(static_cast<uint16_t>(nearest), f.constraint->source_indices[0]);
    const Vec3d offset = p - Vec3d(source_points[nearest]);
    const Vec3d normal_offset = n - source_normals[nearest];
    ExpectNearModel(offset, f.constraint->position_offsets[0], 1e-5);
    ExpectNearModel(normal_offset, f.constraint->normal_offsets[0], 1e-5);

    // The pull after both frames moved.
    f.constraint->weights[0] = c.weight;
    f.constraint->distance_limits[0] = c.limit;
    const D3DXMATRIX s_now = source_now.ToD3dx(), t_now = target_now.ToD3dx();
    SetFrameWorldMatrix(f.source_frame, &s_now);
    SetFrameWorldMatrix(f.target_frame, &t_now);
    const Mat4d into_target = c.skinned_target ? source_now : source_now * target_now.Inverse();
    const Vec3d source_point(source_points[nearest]);
    const Vec3d pulled = into_target.Point(source_point + offset);
    Vec3d pulled_normal = source_now.Direction((source_normals[nearest] + normal_offset).Unit());
    if (!c.skinned_target) pulled_normal = target_now.Inverse().Direction(pulled_normal);
    const double w = c.weight;
    Vec3d position = t0 + (pulled - t0) * w;
    Vec3d normal = target_normal + (pulled_normal - target_normal) * w;
    const bool far = c.limit > 0 && (t0 - into_target.Point(source_point)).Length() >= c.limit;
    EXPECT_EQ(c.limit > 0, far) << "the case tests the rule it names";
    if (far) {
      position = position + (t0 - position) * 0.5;
      normal = normal + (target_normal - normal) * 0.5;
    }
    f.Apply();
    const MeshVertex& v = f.target->vertices[0];
    ExpectNearModel(position, v.x, v.y, v.z, 1e-5);
    ExpectNearModel(normal, v.nx, v.ny, v.nz, 1e-5);
    EXPECT_EQ(9.0f, f.target->vertices[1].x) << "an unlisted vertex stays";
  }
}

TEST(ConstraintTest, SkinnedSourceLeavesTheTargetUntouched) {
  ConstraintFixture f({{0, 0, 0}}, {{0, 0, 0}});
  f.Setup({0});
  f.source->skin_envelope = kSkinned;
  const D3DXMATRIX moved = Translation(2, 0, 0);
  SetFrameWorldMatrix(f.source_frame, &moved);
  f.Apply();
  EXPECT_EQ(D3DXVECTOR3(0, 0, 0), PositionOf(f.target->vertices[0]));
}

TEST(ConstraintTest, FarVertexSettlesHalfwayToItsSavedPlace) {
  struct Case {
    float limit;
    float expected_x;
  } cases[] = {{0.5f, 0.5f}, {0.6f, 1.0f}, {0.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    ConstraintFixture f({{0, 0, 0}}, {{0, 0, 0}});
    f.Setup({0});
    f.constraint->distance_limits[0] = c.limit;
    const D3DXMATRIX moved = Translation(1, 0, 0);
    SetFrameWorldMatrix(f.source_frame, &moved);
    f.target->vertices[0].x = 1.5f;  // a drift of exactly 0.5 from the carried source vertex
    f.Apply();
    EXPECT_FLOAT_EQ(c.expected_x, f.target->vertices[0].x);
  }
}

TEST(ConstraintTest, RestoresPutTheSavedVerticesBack) {
  ConstraintFixture f({{0, 0, 0}}, {{0, 0, 0}, {1, 0, 0}});
  f.Setup({0});
  f.target->vertices[0].x = 7;
  f.target->vertices[1].x = 8;  // not constrained
  RestoreConstrainedVertices(f.constraint);
  EXPECT_EQ(0.0f, f.target->vertices[0].x);
  EXPECT_EQ(8.0f, f.target->vertices[1].x);
  std::vector<MeshVertex> once(f.target->vertices, f.target->vertices + 2);
  RestoreConstrainedVertices(f.constraint);
  EXPECT_EQ(0, std::memcmp(once.data(), f.target->vertices, sizeof(MeshVertex) * 2));
  RestoreConstraintTargetMesh(f.constraint);
  EXPECT_EQ(1.0f, f.target->vertices[1].x);

  // A shrunk mesh takes no more than it holds.
  f.target->vertex_count = 1;
  f.target->vertices[0].x = 7;
  RestoreConstraintTargetMesh(f.constraint);
  EXPECT_EQ(0.0f, f.target->vertices[0].x);
  f.target->vertex_count = 2;
}

TEST(ConstraintTest, IndicesOutsideTheMeshesAreSkipped) {
  ConstraintFixture f({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}});
  f.Setup({0, 40000});  // the second is past the target
  ASSERT_EQ(2u, f.constraint->count);
  f.constraint->source_indices[0] = 9;  // as a damaged file could give
  const D3DXMATRIX moved = Translation(2, 0, 0);
  SetFrameWorldMatrix(f.source_frame, &moved);
  f.Apply();
  RestoreConstrainedVertices(f.constraint);
  EXPECT_EQ(D3DXVECTOR3(0, 0, 0), PositionOf(f.target->vertices[0]));

  // The target lost a vertex after setup: its saved copy and the mesh no longer match.
  f.constraint->source_indices[0] = 0;
  f.constraint->target_indices[0] = 1;
  f.target->vertex_count = 1;
  f.Apply();
  RestoreConstrainedVertices(f.constraint);
  EXPECT_EQ(1.0f, f.target->vertices[1].x);
  f.target->vertex_count = 2;
}

TEST(ConstraintTest, MissingFramesOrMeshesChangeNothing) {
  ConstraintFixture f({{0, 0, 0}}, {{0, 0, 0}});
  const uint16_t index = 0;
  SetupVertexConstraint(f.constraint, nullptr, f.source, f.target_frame, f.target, &index, 1);
  SetupVertexConstraint(f.constraint, f.source_frame, f.source, f.target_frame, nullptr, &index,
                        1);
  EXPECT_EQ(0u, f.constraint->count);
  EXPECT_EQ(nullptr, f.target->vertex_constraint);
  f.Apply();
  RestoreConstrainedVertices(f.constraint);
  RestoreConstraintTargetMesh(f.constraint);
}

TEST(ConstraintTest, RemovalAndDestructionClearTheMeshLink) {
  ConstraintFixture f({{0, 0, 0}}, {{0, 0, 0}});
  f.Setup({0});
  VertexConstraintSet* set = nullptr;
  ASSERT_EQ(0, CreateVertexConstraintSet(&set));
  AddVertexConstraintToSet(set, f.constraint);
  ASSERT_EQ(f.constraint, f.target->vertex_constraint);
  RemoveVertexConstraintFromSet(set, f.constraint);
  EXPECT_EQ(0u, set->member_count);
  EXPECT_EQ(nullptr, set->members);
  EXPECT_EQ(nullptr, f.target->vertex_constraint);
  EXPECT_EQ(1, f.constraint->header.ref_count);
  RemoveVertexConstraintFromSet(set, f.constraint);  // not a member: nothing

  AddVertexConstraintToSet(set, f.constraint);  // an emptied set takes members again
  EXPECT_EQ(1u, set->member_count);
  f.target->vertex_constraint = f.constraint;
  f.target->vertices[0].x = 5;
  ApplyVertexConstraintSet(set);
  EXPECT_EQ(0.0f, f.target->vertices[0].x);
  f.target->vertices[0].x = 5;
  RestoreVertexConstraintSetVertices(set);
  EXPECT_EQ(0.0f, f.target->vertices[0].x);

  // The last release (the set's, after the fixture's) restores the mesh and clears the link.
  ReleaseObject(f.constraint);
  f.constraint = nullptr;
  f.target->vertices[0].x = 5;
  ReleaseObject(set);
  EXPECT_EQ(nullptr, f.target->vertex_constraint);
  EXPECT_EQ(0.0f, f.target->vertices[0].x);
}

}  // namespace
