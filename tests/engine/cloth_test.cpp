// Cloth: pinned particles follow the frame and are never written back, free ones keep their
// world place through the move offset, the length pass spreads out from what is placed, the
// sphere push-out and its early outs, the spring list's refusals, the checks on what the model
// files bring, the collider's sweep, and the test grid hanging from its top row until it rests.
#include "engine/anim/cloth.h"

#include <cstring>

#include "deformer_support.h"
#include "engine/anim/cloth_collider.h"
#include "engine/anim/cloth_set.h"
#include "engine/render/mesh.h"
#include "engine_fixture.h"
#include "matrix_model.h"

namespace {

// A cloth over a mesh of the given points on a frame at world; forces off unless asked.
struct ClothFixture {
  Frame* frame = nullptr;
  Mesh* mesh = nullptr;
  Cloth* cloth = nullptr;
  ClothFixture(const std::vector<D3DXVECTOR3>& points, const D3DXMATRIX& world,
               uint32_t index_room = 16) {
    mesh = MakePointMesh(points, index_room);
    frame = MakeRootFrame(world, mesh);
    EXPECT_EQ(0, CreateCloth(&cloth));
    InitClothFromFrame(cloth, frame);
  }
  ~ClothFixture() {
    ReleaseObject(cloth);
    ReleaseObject(frame);
  }
  void NoForces() {
    cloth->gravity = D3DXVECTOR3(0, 0, 0);
    cloth->drag = cloth->stiffness = cloth->spring_damping = 0;
  }
  void Free(uint32_t i) { cloth->particles[i].pinned = 0; }
  MeshVertex& Vertex(uint32_t i) { return mesh->vertices[i]; }
};

TEST(ClothTest, BindingPinsEveryParticleAtItsWorldPlaceWithTheDefaults) {
  ClothFixture f({{0, 0, 0}, {1, 0, 0}}, Translation(0, 5, 0));
  ASSERT_EQ(2u, f.cloth->particle_count);
  EXPECT_EQ(16u, f.cloth->spring_capacity);
  EXPECT_EQ(0u, f.cloth->spring_count);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(1, f.cloth->particles[i].pinned);
    ExpectNear(D3DXVECTOR3(float(i), 5, 0), f.cloth->particles[i].position, 1e-6f);
  }
  EXPECT_EQ(D3DXVECTOR3(0, -1, 0), f.cloth->gravity);
  EXPECT_FLOAT_EQ(10.0f, f.cloth->time_scale);
  EXPECT_FLOAT_EQ(4.0f, f.cloth->stiffness);
}

TEST(ClothTest, AllPinnedMovesRigidlyAndNeverWritesTheMesh) {
  ClothFixture f({{0, 0, 0}, {1, 0, 0}, {0, -1, 0}}, Identity());
  ASSERT_EQ(1, AddClothSpring(f.cloth, 0, 1));
  ASSERT_EQ(1, AddClothSpring(f.cloth, 0, 2));
  std::vector<MeshVertex> before(f.mesh->vertices, f.mesh->vertices + 3);
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, 0.7f);
  const D3DXMATRIX world = turn * Translation(3, 4, 5);
  SetFrameWorldMatrix(f.frame, &world);
  for (int step = 0; step < 5; ++step) UpdateCloth(f.cloth, 1 / 60.0f, nullptr);
  EXPECT_EQ(0, std::memcmp(before.data(), f.mesh->vertices, sizeof(MeshVertex) * 3));
  for (uint32_t i = 0; i < 3; ++i) {
    D3DXVECTOR3 expected, local = PositionOf(before[i]);
    D3DXVec3TransformCoord(&expected, &local, &world);
    ExpectNear(expected, f.cloth->particles[i].position, 1e-5f);
  }
}

TEST(ClothTest, MoveOffsetKeepsFreeParticlesInPlace) {
  struct Case {
    const char* what;
    bool offset;
    D3DXVECTOR3 world_after;
  } cases[] = {
      {"the move is the offset: stays in world space", true, {1, 0, 0}},
      {"no offset: follows the frame's translation", false, {3, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClothFixture f({{0, 0, 0}, {1, 0, 0}}, Identity());
    f.NoForces();
    f.Free(1);
    const D3DXMATRIX moved = Translation(2, 2, 0);
    SetFrameWorldMatrix(f.frame, &moved);
    const float offset[3] = {2, 2, 0};
    if (c.offset) SetClothMove(f.cloth, offset);
    UpdateCloth(f.cloth, 1 / 60.0f, nullptr);
    ExpectNear(c.world_after, f.cloth->particles[1].position, 1e-5f);
    ExpectNear(c.world_after - D3DXVECTOR3(2, 2, 0), PositionOf(f.Vertex(1)), 1e-5f);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), f.cloth->move_offset);  // cleared by the update
  }
}

// One update worked apart in doubles: a frame turned and scaled unevenly, turned further and
// moved before the update; gravity over a mass factor of 2, drag, two springs with damping, an
// outside force and moving particles. Every force, velocity, position and normal is checked by
// value, and the free vertices must come back in the frame's own space.
TEST(ClothTest, OneUpdateMatchesAWorkedModel) {
  const Mat4d bind = Mat4d::Scale(2, 1, 0.5) * Mat4d::TurnZ(0.3) * Mat4d::Move(1, 2, 3);
  const Mat4d now = Mat4d::Scale(2, 1, 0.5) * Mat4d::TurnZ(0.5) * Mat4d::TurnX(0.2) *
                    Mat4d::Move(4, 2, 3);
  const std::vector<D3DXVECTOR3> points = {{1, 0, 0}, {0, 2, 0}, {1, 1, 1}};
  ClothFixture f(points, bind.ToD3dx());
  Cloth* cloth = f.cloth;
  cloth->mass_factor = 2;
  f.Free(1);
  f.Free(2);
  ASSERT_EQ(1, AddClothSpring(cloth, 0, 1));
  ASSERT_EQ(1, AddClothSpring(cloth, 1, 2));
  cloth->springs[0].length = cloth->springs[1].length = 100;  // the length pass stays idle
  const Vec3d v1(0.3, -0.2, 0.1), v2(-0.1, 0.4, 0.2);
  cloth->particles[1].velocity = D3DXVECTOR3(0.3f, -0.2f, 0.1f);
  cloth->particles[2].velocity = D3DXVECTOR3(-0.1f, 0.4f, 0.2f);
  const D3DXMATRIX world = now.ToD3dx();
  SetFrameWorldMatrix(f.frame, &world);
  const float force[3] = {0.5f, 0, -0.25f};
  UpdateCloth(cloth, 1 / 60.0f, force);

  // Placing: the pinned particle by the frame as it is now, the free ones by the frame as it
  // was, moved to where it is now.
  Mat4d before = bind;
  for (int j = 0; j < 3; ++j) before.m[3][j] = now.m[3][j];
  Vec3d p[3], n[3], v[3] = {{0, 0, 0}, v1, v2}, force_on[3];
  for (int i = 0; i < 3; ++i) {
    const Mat4d& m = i == 0 ? now : before;
    p[i] = m.Point(Vec3d(points[i]));
    n[i] = m.Direction(Vec3d(0, 0, 1));
    force_on[i] = Vec3d(0.5, 0, -0.25) + Vec3d(0, -1, 0) * (1 / 2.0) - v[i] * 0.1;
  }
  for (auto [a, b] : {std::pair{0, 1}, std::pair{1, 2}}) {
    const Vec3d d = p[a] - p[b];
    const double length = d.Length();
    const double stretch = (length - 1) * 4;
    const double damping = (v[a] - v[b]).Dot(d) * 0.6 / length;
    const Vec3d pull = d * (-(stretch + damping) / length);
    force_on[a] = force_on[a] + pull;
    force_on[b] = force_on[b] - pull;
  }
  const double h = 10 / 60.0;
  const Mat4d back = now.Inverse();
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ClothParticle& particle = cloth->particles[i];
    ExpectNearModel(force_on[i], particle.force, 1e-5);
    const Vec3d velocity = v[i] + force_on[i] * (h * 2);
    ExpectNearModel(velocity, particle.velocity, 1e-5);
    const Vec3d position = p[i] + velocity * h;
    const Vec3d normal = (n[i] + velocity * h).Unit();
    ExpectNearModel(position, particle.position, 1e-5);
    ExpectNearModel(normal, particle.normal, 1e-5);
    ExpectNearModel(p[i], particle.previous_position, 1e-5);
    const MeshVertex& vertex = f.Vertex(i);
    ExpectNearModel(back.Point(position), vertex.x, vertex.y, vertex.z, 1e-5);
    ExpectNearModel(back.Direction(normal), vertex.nx, vertex.ny, vertex.nz, 1e-5);
  }
  for (int i = 0; i < 3; ++i) {
    ExpectNearModel(bind.Point(Vec3d(points[i])), cloth->particles[i].rest_position, 1e-5);
    ExpectNearModel(bind.Direction(Vec3d(0, 0, 1)), cloth->particles[i].rest_normal, 1e-5);
  }
  // The pinned particle takes no force and keeps its vertex.
  EXPECT_EQ(D3DXVECTOR3(0, 0, 0), cloth->particles[0].force);
  EXPECT_EQ(D3DXVECTOR3(0, 0, 0), cloth->particles[0].velocity);
  ExpectNearModel(p[0], cloth->particles[0].position, 1e-5);
  EXPECT_EQ(D3DXVECTOR3(1, 0, 0), PositionOf(f.Vertex(0)));
}

TEST(ClothTest, LengthPassShortensFromThePlacedEndOnly) {
  // 0 pinned - 1 free - 2 free in a line, listed so that the first sweep can only place 1 and a
  // second sweep, from the first spring still open, places 2. 3 and 4 are pinned and too far
  // apart for their spring.
  ClothFixture f({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 5, 0}, {3, 5, 0}}, Identity());
  f.NoForces();
  f.Free(1);
  f.Free(2);
  ASSERT_EQ(1, AddClothSpring(f.cloth, 1, 2));
  ASSERT_EQ(1, AddClothSpring(f.cloth, 0, 1));
  ASSERT_EQ(1, AddClothSpring(f.cloth, 3, 4));
  f.cloth->springs[2].length = 1.0f;
  f.Vertex(1).x = 4;  // stretched: 4 from 0 and 4 from 2
  f.Vertex(2).x = 8;
  UpdateCloth(f.cloth, 1 / 60.0f, nullptr);
  ExpectNear(D3DXVECTOR3(0, 0, 0), f.cloth->particles[0].position, 1e-6f);
  ExpectNear(D3DXVECTOR3(1, 0, 0), f.cloth->particles[1].position, 1e-5f);
  ExpectNear(D3DXVECTOR3(2, 0, 0), f.cloth->particles[2].position, 1e-5f);
  ExpectNear(D3DXVECTOR3(3, 5, 0), f.cloth->particles[4].position, 1e-6f);
  ExpectNear(D3DXVECTOR3(2, 0, 0), PositionOf(f.Vertex(2)), 1e-5f);
}

TEST(ClothTest, NetworkWithNothingPinnedStartsFromTheFirstSpringsFirstEnd) {
  ClothFixture f({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, Identity());
  f.NoForces();
  for (uint32_t i = 0; i < 3; ++i) f.Free(i);
  ASSERT_EQ(1, AddClothSpring(f.cloth, 1, 0));
  ASSERT_EQ(1, AddClothSpring(f.cloth, 1, 2));
  f.Vertex(0).x = -2;  // 3 from particle 1, which stays; 0 and 2 are pulled in
  f.Vertex(2).x = 5;
  UpdateCloth(f.cloth, 1 / 60.0f, nullptr);
  ExpectNear(D3DXVECTOR3(1, 0, 0), f.cloth->particles[1].position, 1e-6f);
  ExpectNear(D3DXVECTOR3(0, 0, 0), f.cloth->particles[0].position, 1e-5f);
  ExpectNear(D3DXVECTOR3(2, 0, 0), f.cloth->particles[2].position, 1e-5f);
}

TEST(ClothTest, SpringsPullAndCoincidentEndsAddNothing) {
  // Two free particles 2 apart with spring length 1 pull together; a 0-long spring between
  // two coinciding particles (how two-sided cloth ties its sides) must not make a NaN.
  ClothFixture f({{0, 0, 0}, {2, 0, 0}, {5, 0, 0}, {5, 0, 0}}, Identity());
  f.NoForces();
  f.cloth->stiffness = 4;
  for (uint32_t i = 0; i < 4; ++i) f.Free(i);
  ASSERT_EQ(1, AddClothSpring(f.cloth, 0, 1));
  ASSERT_EQ(1, AddClothSpring(f.cloth, 2, 3));
  f.cloth->springs[0].length = 10;  // the length pass leaves them alone
  UpdateCloth(f.cloth, 1 / 60.0f, nullptr);
  EXPECT_GT(f.cloth->particles[0].velocity.x, 0);
  EXPECT_LT(f.cloth->particles[1].velocity.x, 0);
  for (uint32_t i = 2; i < 4; ++i) {
    EXPECT_FALSE(std::isnan(f.cloth->particles[i].position.x));
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), f.cloth->particles[i].velocity);
  }
}

TEST(ClothTest, SpringListRefusalsChangeNothing) {
  ClothFixture f({{0, 0, 0}, {3, 4, 0}, {0, 1, 0}}, Identity(), 2);
  ASSERT_EQ(1, AddClothSpring(f.cloth, 0, 1));
  EXPECT_FLOAT_EQ(5.0f, f.cloth->springs[0].length);
  struct Case {
    const char* what;
    uint32_t a, b;
  } refused[] = {{"a = b", 2, 2}, {"index = particle count", 0, 3}, {"pair exists", 0, 1},
                 {"pair exists, other order", 1, 0}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(0, AddClothSpring(f.cloth, c.a, c.b));
    EXPECT_EQ(1u, f.cloth->spring_count);
  }
  ASSERT_EQ(1, AddClothSpring(f.cloth, 1, 2));
  EXPECT_EQ(0, AddClothSpring(f.cloth, 0, 2)) << "the array (room for 2) is full";
  EXPECT_EQ(2u, f.cloth->spring_count);

  EXPECT_EQ(0, RemoveClothSpring(f.cloth, 0, 2));
  EXPECT_EQ(1, RemoveClothSpring(f.cloth, 1, 0));
  ASSERT_EQ(1u, f.cloth->spring_count);
  EXPECT_EQ(1u, f.cloth->springs[0].a);
  EXPECT_EQ(2u, f.cloth->springs[0].b);
}

// The sphere frame's matrices as an update takes them before its collision pass.
ClothSphereSpace SpaceOf(const Frame* frame) {
  ClothSphereSpace space = {};
  space.world = frame->world;
  space.usable = D3DXMatrixInverse(&space.inverse, nullptr, &space.world) != nullptr ? 1 : 0;
  return space;
}

TEST(ClothTest, SphereCollisionCases) {
  Frame* sphere_frame = MakeRootFrame(Translation(10, 0, 0));
  ClothSphere sphere = {sphere_frame, D3DXVECTOR3(0, 0, 0), 1.0f, {}};
  const ClothSphereSpace space = SpaceOf(sphere_frame);
  struct Case {
    const char* what;
    D3DXVECTOR3 p0, p1;  // in the sphere frame's space
    int32_t result;
  } cases[] = {
      {"far away", {3, 0, 0}, {3, 1, 0}, 0},
      {"starts inside, no move", {0.5f, 0, 0}, {0.5f, 0, 0}, 2},
      {"starts on the surface, no move", {0, 1, 0}, {0, 1, 0}, 0},
      {"grazes the surface", {-2, 1, 0}, {2, 1, 0}, 2},
      {"would reach it past its end", {0, 3, 0}, {0, 1.01f, 0}, 0},
      {"short move ending inside", {1.0002f, 0, 0}, {0.9997f, 0, 0}, 0},
      {"longer move ending inside", {1.002f, 0, 0}, {0.998f, 0, 0}, 2},
      {"passes through", {-2, 0.5f, 0}, {2, 0.5f, 0}, 2},
      {"passes by", {-2, 1.5f, 0}, {2, 1.5f, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const D3DXVECTOR3 p0 = c.p0 + D3DXVECTOR3(10, 0, 0), p1 = c.p1 + D3DXVECTOR3(10, 0, 0);
    D3DXVECTOR3 out(7, 7, 7);
    EXPECT_EQ(c.result, CollideParticleSphere(&sphere, &space, &p0, &p1, &out));
  }

  // Beside: out along the way it came, tilted down by 0.2 before normalising.
  D3DXVECTOR3 p0(10.5f, 0, 0), out;
  ASSERT_EQ(2, CollideParticleSphere(&sphere, &space, &p0, &p0, &out));
  D3DXVECTOR3 beside(1, -0.2f, 0);
  D3DXVec3Normalize(&beside, &beside);
  ExpectNear(beside + D3DXVECTOR3(10, 0, 0), out, 1e-5f);

  // Under: at nearly the sphere's side in x and z, keeping its downward direction in y.
  p0 = D3DXVECTOR3(10.1f, -0.9f, 0);
  ASSERT_EQ(2, CollideParticleSphere(&sphere, &space, &p0, &p0, &out));
  D3DXVECTOR3 n(0.1f, -0.9f, 0);
  D3DXVec3Normalize(&n, &n);
  EXPECT_NEAR(10 + 0.99995f, out.x, 1e-4f);
  EXPECT_NEAR(n.y, out.y, 1e-5f);
  EXPECT_NEAR(0, out.z, 1e-6f);
  ReleaseObject(sphere_frame);
}

// A sphere frame turned a quarter about Z and stretched along its own y: the push-out
// direction is tilted in world space and brought back, so the turn shows where a tilt made in
// the sphere's own space (or a point left there) would land elsewhere.
TEST(ClothTest, PushOutTiltsInWorldSpaceForATurnedSphere) {
  const Mat4d world = Mat4d::Scale(1, 2, 1) * Mat4d::TurnZ(M_PI / 2) * Mat4d::Move(10, 0, 0);
  const Mat4d inverse = world.Inverse();
  Frame* sphere_frame = MakeRootFrame(world.ToD3dx());
  const Vec3d centre(0.1, 0.2, 0);
  const double radius = 1.5;
  ClothSphere sphere = {sphere_frame, D3DXVECTOR3(0.1f, 0.2f, 0), 1.5f, {}};
  const ClothSphereSpace space = SpaceOf(sphere_frame);
  struct Case {
    const char* what;
    Vec3d start;  // in the sphere's space, inside it
  } cases[] = {
      {"beside: its world direction is level", {0.1, 1.0, 0.3}},
      {"under: its world direction points down", {-0.8, 0.3, -0.2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Vec3d n = (c.start - centre).Unit();
    Vec3d w = world.Direction(n), point;
    if (w.y > -0.5) {
      w.y -= 0.2;
      point = centre + inverse.Direction(w.Unit()) * radius;
    } else {
      const Vec3d side = inverse.Direction(Vec3d(w.x, -0.001, w.z).Unit());
      const Vec3d down = inverse.Direction(w);
      point = Vec3d(centre.x + side.x * radius, centre.y + down.y * radius,
                    centre.z + side.z * radius);
    }
    EXPECT_EQ(c.what[0] == 'b', world.Direction(n).y > -0.5) << "the case tests its branch";
    const Vec3d p = world.Point(c.start);
    const D3DXVECTOR3 p0(static_cast<float>(p.x), static_cast<float>(p.y),
                         static_cast<float>(p.z));
    D3DXVECTOR3 out;
    ASSERT_EQ(2, CollideParticleSphere(&sphere, &space, &p0, &p0, &out));
    ExpectNearModel(world.Point(point), out, 1e-5);
  }
  ReleaseObject(sphere_frame);
}

TEST(ClothTest, UpdateCollidesWithSpheresAndSkipsOnesWithoutAFrame) {
  ClothFixture f({{0, 0, 0}, {0, 3, 0}}, Identity());
  f.NoForces();
  f.Free(0);
  Frame* sphere_frame = MakeRootFrame(Translation(0, -0.5f, 0));
  const float centre[3] = {0, 0, 0};
  AddClothSphere(f.cloth, nullptr, centre, 100);  // no frame: skipped
  AddClothSphere(f.cloth, sphere_frame, centre, 1);
  ASSERT_EQ(2u, f.cloth->sphere_count);
  UpdateCloth(f.cloth, 1 / 60.0f, nullptr);
  // Particle 0 started inside the second sphere, above its centre: pushed out to its surface.
  const D3DXVECTOR3 d = f.cloth->particles[0].position - D3DXVECTOR3(0, -0.5f, 0);
  EXPECT_NEAR(1.0f, D3DXVec3Length(&d), 1e-5f);

  RemoveClothSphere(f.cloth, nullptr);
  EXPECT_EQ(1u, f.cloth->sphere_count);
  EXPECT_EQ(sphere_frame, f.cloth->spheres[0].frame);
  RemoveClothSphereAt(f.cloth, 5);
  EXPECT_EQ(1u, f.cloth->sphere_count);
  RemoveClothSphereAt(f.cloth, 0);
  EXPECT_EQ(0u, f.cloth->sphere_count);
  EXPECT_EQ(nullptr, f.cloth->spheres);
  ReleaseObject(sphere_frame);
}

TEST(ClothTest, WhatTheFilesBringIsCheckedWhereItIsUsed) {
  ClothFixture f({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, Identity());
  f.Free(1);
  ASSERT_EQ(1, AddClothSpring(f.cloth, 0, 1));
  f.cloth->springs[0].b = 999;  // an end past the particles: skipped by forces and lengths
  UpdateCloth(f.cloth, 1 / 60.0f, nullptr);
  EXPECT_LT(f.Vertex(1).y, 0.0f) << "the free particle still falls";

  // The mesh's geometry changed: the cloth waits instead of reading past the particles.
  const MeshVertex before = f.Vertex(1);
  f.mesh->vertex_count = 2;
  UpdateCloth(f.cloth, 1 / 60.0f, nullptr);
  EXPECT_EQ(0, std::memcmp(&before, &f.Vertex(1), sizeof before));
  RestoreClothMesh(f.cloth);  // copies 2 vertices, not the 3 saved
  EXPECT_EQ(0.0f, f.Vertex(1).y);
  f.mesh->vertex_count = 3;

  // A frame whose visual is not a mesh binds nothing.
  Cloth* unbound = nullptr;
  ASSERT_EQ(0, CreateCloth(&unbound));
  Frame* empty = MakeRootFrame(Identity());
  InitClothFromFrame(unbound, empty);
  EXPECT_EQ(nullptr, unbound->frame);
  EXPECT_EQ(0u, unbound->particle_count);
  UpdateCloth(unbound, 1 / 60.0f, nullptr);
  ReleaseObject(unbound);
  ReleaseObject(empty);
}

TEST(ClothTest, SetUpdatesEveryMemberAndKeepsTheStep) {
  ClothFixture a({{0, 0, 0}}, Identity()), b({{0, 0, 0}}, Identity());
  a.Free(0);
  b.Free(0);
  ClothSet* set = nullptr;
  ASSERT_EQ(0, CreateClothSet(&set));
  AddClothToSet(set, a.cloth);
  AddClothToSet(set, b.cloth);
  const float force[3] = {1, 0, 0};
  UpdateClothSet(set, 0.016666f, force);
  EXPECT_FLOAT_EQ(0.016666f, set->last_step);
  EXPECT_GT(a.Vertex(0).x, 0.0f);
  EXPECT_GT(b.Vertex(0).x, 0.0f);
  RestoreClothSetMeshes(set);
  EXPECT_EQ(0.0f, a.Vertex(0).x);
  RemoveClothFromSet(set, a.cloth);
  EXPECT_EQ(1u, set->member_count);
  EXPECT_EQ(1, a.cloth->header.ref_count);
  ReleaseObject(set);
  EXPECT_EQ(1, b.cloth->header.ref_count);
}

TEST(ClothTest, ColliderSweepsFreeParticlesAndStops) {
  Frame* frame = MakeRootFrame(Identity());
  const float centre[3] = {0, 0, 0};
  ClothCollider* collider = nullptr;
  ASSERT_EQ(0, CreateClothCollider(&collider, frame, centre, 1.0f));
  ClothParticle particles[2] = {};
  particles[0].position = particles[1].position = D3DXVECTOR3(3, 0.5f, 0);
  particles[0].velocity = particles[1].velocity = D3DXVECTOR3(1, 1, 1);
  particles[1].pinned = 1;
  ApplyClothCollider(collider, particles, 2);  // remembers where the frame is
  const D3DXMATRIX moved = Translation(6, 0, 0);  // the sphere sweeps through the particles
  SetFrameWorldMatrix(frame, &moved);
  ApplyClothCollider(collider, particles, 2);
  EXPECT_EQ(D3DXVECTOR3(0, 0, 0), particles[0].velocity);
  EXPECT_NE(3.0f, particles[0].position.x);
  EXPECT_EQ(D3DXVECTOR3(3, 0.5f, 0), particles[1].position) << "pinned particles stay";
  EXPECT_EQ(moved, frame->collider_matrix);

  // A radius beyond the replacement's reach ends all the same.
  collider->radius = 1e30f;
  ApplyClothCollider(collider, particles, 1);
  AddClothToCollider(collider, nullptr);
  DestroyClothCollider(collider);
  ReleaseObject(frame);
}

class ClothGridTest : public StartedEngine {};

TEST_F(ClothGridTest, TestGridHangsFromItsTopRowAndComesToRest) {
  Frame* frame = MakeRootFrame(Identity());
  Cloth* cloth = nullptr;
  ASSERT_EQ(0, CreateCloth(&cloth));
  cloth->frame = frame;
  BuildClothTestMesh(cloth);
  ASSERT_NE(nullptr, frame->visual);
  ASSERT_EQ(kTypeMesh, frame->visual->type_id);
  Mesh* mesh = reinterpret_cast<Mesh*>(frame->visual);
  EXPECT_EQ(128u, mesh->vertex_count);
  EXPECT_EQ(588u, mesh->index_count);
  EXPECT_EQ(1, mesh->header.ref_count) << "the frame holds the only reference";
  InitClothFromFrame(cloth, frame);
  ASSERT_EQ(128u, cloth->particle_count);
  for (uint32_t i = 0; i < 128; ++i) cloth->particles[i].pinned = (i % 64) < 8;
  for (uint32_t side = 0; side < 128; side += 64) {
    for (uint32_t i = 0; i < 64; ++i) {
      if (i % 8 < 7) AddClothSpring(cloth, side + i, side + i + 1);
      if (i < 56) AddClothSpring(cloth, side + i, side + i + 8);
    }
  }
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(1, AddClothSpring(cloth, i, i + 64));
  std::vector<D3DXVECTOR3> last(128);
  for (int step = 0; step < 600; ++step) {
    for (uint32_t i = 0; i < 128; ++i) last[i] = PositionOf(mesh->vertices[i]);
    UpdateCloth(cloth, 1 / 60.0f, nullptr);
  }
  float largest_move = 0;
  for (uint32_t i = 0; i < 128; ++i) {
    const D3DXVECTOR3 p = PositionOf(mesh->vertices[i]);
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
    const D3DXVECTOR3 move = p - last[i];
    largest_move = std::max(largest_move, D3DXVec3Length(&move));
  }
  EXPECT_LT(largest_move, 1e-3f) << "at rest";
  EXPECT_EQ(0.0f, mesh->vertices[3].y) << "the top row is pinned";
  EXPECT_LE(mesh->vertices[60].y, -7.0f + 1e-3f) << "hangs at full length";
  EXPECT_GE(mesh->vertices[60].y, -7.0f - 1e-3f) << "never longer than its springs";
  ReleaseObject(cloth);
  ReleaseObject(frame);
}

}  // namespace
