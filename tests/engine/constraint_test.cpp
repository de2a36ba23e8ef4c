// Vertex constraints: the nearest search and its ties, the pull in the space the skinned and
// unskinned cases choose, the far rule, both restores, the mesh link through removal and
// destruction, and the checks on indices that the model files bring.
#include "engine/anim/vertex_constraint.h"

#include <cstring>

#include "deformer_support.h"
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
