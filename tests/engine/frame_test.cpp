// Frames: the child list, ownership through release, the cycle refusal, search by name, the
// FrameArray, attachments, flags, world matrices against hand-made ones, the transforms,
// look-at and boxes.
#include "engine/render/frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/memory.h"
#include "engine/base/name_registry.h"
#include "engine/render/frame_transform.h"
#include "engine/render/light.h"
#include "engine/render/mesh_record.h"
#include "engine/render/traversal.h"
#include "engine_fixture.h"

namespace {

constexpr float kPi = 3.14159265f;

void ExpectMatrixNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual, float eps = 1e-4f) {
  for (UINT r = 0; r < 4; ++r)
    for (UINT c = 0; c < 4; ++c) EXPECT_NEAR(expected(r, c), actual(r, c), eps) << r << c;
}

void ExpectVecNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float eps = 1e-4f) {
  EXPECT_NEAR(expected.x, actual.x, eps);
  EXPECT_NEAR(expected.y, actual.y, eps);
  EXPECT_NEAR(expected.z, actual.z, eps);
}

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

std::vector<Frame*> Children(const Frame* frame) {
  std::vector<Frame*> out;
  for (FrameChildNode* node = frame->first_child; node; node = node->next)
    out.push_back(node->child);
  return out;
}

class FrameTest : public StartedEngine {
 protected:
  Frame* Make(Frame* parent = nullptr, const char* name = nullptr) {
    Frame* frame = nullptr;
    EXPECT_EQ(0, CreateFrame(parent, &frame));
    if (name) SetObjectName(AsObject(frame), name);
    return frame;
  }
  // A mesh record with the given positions; freed by the fixture (the mesh module's destroy
  // routine is not part of these tests).
  Mesh* MakeMesh(std::vector<D3DXVECTOR3> positions) {
    auto* mesh = reinterpret_cast<Mesh*>(AllocateObject(kTypeMesh, sizeof(Mesh)));
    auto* vertices = static_cast<MeshVertex*>(
        MemAlloc(static_cast<int32_t>(positions.size() * sizeof(MeshVertex))));
    for (size_t i = 0; i < positions.size(); ++i) {
      vertices[i].x = positions[i].x;
      vertices[i].y = positions[i].y;
      vertices[i].z = positions[i].z;
    }
    mesh->vertices = vertices;
    mesh->vertex_count = static_cast<uint32_t>(positions.size());
    meshes_.push_back(mesh);
    return mesh;
  }
  void TearDown() override {
    for (Mesh* mesh : meshes_) {
      MemFree(mesh->vertices);
      FreeObject(AsObject(mesh));
    }
    StartedEngine::TearDown();
  }
  std::vector<Mesh*> meshes_;
};

}  // namespace

TEST_F(FrameTest, ChildListMovesAndOwnership) {
  Frame* a = Make();
  Frame* b = Make();
  Frame* c = Make(a);
  EXPECT_EQ(SceneFrame, a->parent);
  EXPECT_EQ(std::vector<Frame*>({c}), Children(a));
  // The same parent again changes nothing; a move puts the child at the end of the new list.
  Frame* d = Make(b);
  EXPECT_EQ(c, AddFrameChild(a, c));
  EXPECT_EQ(c, AddFrameChild(b, c));
  EXPECT_EQ(std::vector<Frame*>({d, c}), Children(b));
  EXPECT_EQ(0, a->child_count);
  EXPECT_EQ(2, b->child_count);

  // Removing from a frame other than the root moves the child under the root.
  RemoveFrameChild(b, d);
  EXPECT_EQ(SceneFrame, d->parent);
  EXPECT_EQ(d, Children(SceneFrame).back());
  // From the root it leaves the child without a parent.
  RemoveFrameChild(SceneFrame, d);
  EXPECT_EQ(nullptr, d->parent);
  ReleaseObject(d);

  // Releasing a child's only reference takes it out of its parent.
  ReleaseObject(c);
  EXPECT_EQ(0, b->child_count);
  // Destroying a parent whose child holds a second reference leaves the child, parentless.
  Frame* kept = Make(b);
  AddRefObject(kept);
  ReleaseObject(b);
  EXPECT_EQ(nullptr, kept->parent);
  EXPECT_EQ(1, kept->header.ref_count);
  ReleaseObject(kept);
  ReleaseObject(a);
}

TEST_F(FrameTest, AncestorOrSelfAsChildIsRefused) {
  Frame* top = Make();
  Frame* middle = Make(top);
  Frame* bottom = Make(middle);
  EXPECT_EQ(1, IsFrameInSubtree(top, bottom));
  EXPECT_EQ(0, IsFrameInSubtree(bottom, top));
  EXPECT_EQ(nullptr, AddFrameChild(bottom, top));     // would make a cycle
  EXPECT_EQ(nullptr, AddFrameChild(middle, middle));  // itself
  EXPECT_EQ(SceneFrame, top->parent);
  EXPECT_EQ(middle, bottom->parent);
  EXPECT_EQ(std::vector<Frame*>({bottom}), Children(middle));
  RenderScene(SceneFrame);  // still ends
  ReleaseObject(top);
}

TEST_F(FrameTest, FindByNameAndFrameArray) {
  Frame* robot = Make(nullptr, "Robot");
  Make(robot, "Robot Arm");
  Frame* leg = Make(robot, "Leg");
  Frame* found = nullptr;
  EXPECT_EQ(1, FindFrameByName(robot, "Arm", &found));
  EXPECT_EQ(std::string("Robot Arm"), found->header.name);
  EXPECT_EQ(0, FindFrameByName(robot, "Robot Arm", &found));
  EXPECT_EQ(1, FindFrameByName(SceneFrame, "Leg", &found));
  EXPECT_EQ(leg, found);

  FrameArray* array = nullptr;
  ASSERT_EQ(0, GetFrameChildren(robot, &array));
  ASSERT_NE(nullptr, array);
  EXPECT_EQ(2, GetFrameArrayCount(array));
  Frame* member = nullptr;
  EXPECT_EQ(0, GetFrameArrayMember(array, 1, &member));
  EXPECT_EQ(leg, member);
  EXPECT_EQ(2, leg->header.ref_count);
  ReleaseObject(member);
  EXPECT_EQ(E_FAIL, GetFrameArrayMember(array, 2, &member));
  EXPECT_EQ(E_FAIL, GetFrameArrayMember(array, -1, &member));
  ReleaseObject(array);
  EXPECT_EQ(0, GetFrameChildren(leg, &array));
  EXPECT_EQ(nullptr, array);
  Frame* parent = GetFrameParent(leg);
  EXPECT_EQ(robot, parent);
  ReleaseObject(parent);
  ReleaseObject(robot);
}

// The radius of one vertex is its length through the world matrix, to the bit what
// D3DXVec3Transform and D3DXVec3Length give, with every entry of the matrix at work; of several,
// the largest.
TEST_F(FrameTest, RadiusIsTheTransformedLengthToTheBit) {
  D3DXMATRIX world;
  D3DXMatrixRotationYawPitchRoll(&world, 0.7f, -1.3f, 2.1f);
  world._41 = 3.25f, world._42 = -1.1f, world._43 = 7.3f;
  std::vector<D3DXVECTOR3> points;
  std::vector<Frame*> frames;
  for (int i = 0; i < 100; ++i) {
    points.push_back({std::sin(i * 1.7f) * 9.1f, std::cos(i * 0.9f) * 4.3f, i * 0.037f - 3.3f});
    frames.push_back(Make());
    SetFrameLocalMatrix(frames.back(), &world);
  }
  Frame* all = Make();
  SetFrameLocalMatrix(all, &world);
  UpdateSceneTransforms();
  float largest = 0.0f;
  for (size_t i = 0; i < points.size(); ++i) {
    D3DXVECTOR4 w;
    D3DXVec3Transform(&w, &points[i], &frames[i]->world);
    const D3DXVECTOR3 v(w.x, w.y, w.z);
    const float expected = D3DXVec3Length(&v);
    largest = std::max(largest, expected);
    Mesh* one = MakeMesh({points[i]});
    SetFrameVisual(frames[i], AsObject(one));
    one->header.ref_count = 2;  // as below: no mesh destroy routine here
    EXPECT_EQ(expected, frames[i]->radius) << i;
    ClearFrameVisual(frames[i]);
    ReleaseObject(frames[i]);
  }
  Mesh* mesh = MakeMesh(points);
  SetFrameVisual(all, AsObject(mesh));
  mesh->header.ref_count = 2;
  EXPECT_EQ(largest, all->radius);
  ClearFrameVisual(all);
  ReleaseObject(all);
}

// The radius keeps the largest length over every visual the frame has had, and a vertex whose
// length is not a number never becomes it.
TEST_F(FrameTest, RadiusNeverShrinksAndANaNLengthNeverWins) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    std::vector<std::vector<D3DXVECTOR3>> visuals;
    float radius;
  } cases[] = {
      {"a nearer visual after a farther", {{{0, 0, 5}}, {{0, 0, 1}}}, 5.0f},
      {"a farther visual after a nearer", {{{0, 0, 1}}, {{0, 3, 4}, {0, 0, 2}}}, 5.0f},
      {"the farthest vertex in the middle", {{{0, 0, 2}, {0, 6, 8}, {0, 3, 0}}}, 10.0f},
      {"a vertex not a number among others", {{{0, 0, 2}, {nan, 0, 0}, {0, 3, 0}}}, 3.0f},
      {"only a vertex not a number", {{{nan, 0, 0}}}, 0.0f},
      {"not a number after a visual", {{{0, 0, 4}}, {{0, nan, 0}}}, 4.0f},
  };
  for (const Case& c : cases) {
    Frame* frame = Make();
    UpdateSceneTransforms();
    for (const auto& points : c.visuals) {
      Mesh* mesh = MakeMesh(points);
      SetFrameVisual(frame, AsObject(mesh));
      mesh->header.ref_count = 2;  // no mesh destroy routine here
    }
    EXPECT_EQ(c.radius, frame->radius) << c.what;
    ClearFrameVisual(frame);
    ReleaseObject(frame);
  }
}

// The box and the radius against the vertex-by-vertex pass worked out here: each bound keeps
// the first of equal values (so a zero bound has the sign of the first zero met, the starting
// bound included), a coordinate that is not a number never enters a bound, and the radius is
// the largest transformed length. Counts around every multiple of four, the extreme vertex at
// every place, a second visual whose box starts anew and whose radius is the first one's.
TEST_F(FrameTest, BoxAndRadiusAreThoseOfTheVertexPass) {
  const float nan = std::nanf("");
  D3DXMATRIX world;
  D3DXMatrixRotationYawPitchRoll(&world, -0.4f, 0.9f, 1.7f);
  world._41 = -2.5f, world._42 = 0.75f, world._43 = 4.1f;
  struct Bounds {
    D3DXVECTOR3 lo, hi;
    float radius;
  };
  // The pass, vertex by vertex: a visual's box starts on its first vertex, the radius is kept.
  const auto pass = [](const std::vector<std::vector<D3DXVECTOR3>>& visuals, const D3DXMATRIX& m) {
    Bounds b = {visuals[0][0], visuals[0][0], 0.0f};
    for (const auto& points : visuals) {
      b.lo = b.hi = points[0];
      for (const D3DXVECTOR3& p : points) {
        for (int k = 0; k < 3; ++k) {
          const float c = (&p.x)[k];
          if (c < (&b.lo.x)[k]) (&b.lo.x)[k] = c;
          if (c > (&b.hi.x)[k]) (&b.hi.x)[k] = c;
        }
        D3DXVECTOR4 w;
        D3DXVec3Transform(&w, &p, &m);
        const D3DXVECTOR3 v(w.x, w.y, w.z);
        const float length = D3DXVec3Length(&v);
        if (length > b.radius) b.radius = length;
      }
    }
    return b;
  };
  const auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  };
  std::vector<std::pair<std::string, std::vector<std::vector<D3DXVECTOR3>>>> cases = {
      {"+0 then -0 in other lanes", {{{1, 1, 1}, {0, 0, 0}, {-0.0f, -0.0f, -0.0f}, {2, 2, 2}, {3, 3, 3}}}},
      {"+0 then -0 in one lane", {{{1, 1, 1}, {0, 0, 0}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {-0.0f, -0.0f, -0.0f}, {5, 5, 5}, {6, 6, 6}}}},
      {"-0 then +0 in other lanes", {{{1, -1, 1}, {2, -2, 2}, {-0.0f, -0.0f, -0.0f}, {0, 0, 0}, {3, 3, 3}, {0, 0, 0}, {4, 4, 4}, {5, 5, 5}}}},
      {"first vertex a zero", {{{-0.0f, 0, -0.0f}, {5, -6, 7}, {0, -0.0f, 0}, {1, 2, 3}, {4, 5, 6}}}},
      {"a second visual, its own box", {{{0, -0.0f, 9}}, {{-0.0f, 0, 3}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}}},
      {"not a number in one lane", {{{1, 2, 3}, {nan, 0, 1}, {-4, nan, 2}, {7, 8, nan}, {0.5f, -9, 4}, {2, 2, 2}}}},
      {"not a number after the bounds, in one lane", {{{1, 1, 1}, {-50, 60, -70}, {2, 2, 2}, {1, 3, 1}, {0.5f, 1, 2}, {nan, nan, nan}, {1, 2, 2}, {2, 1, 1}, {1, 1, 3}, {3, 2, 1}, {2, 2, 1}, {1, 2, 1}}}},
      {"the box starting on not a number", {{{nan, 1, 2}, {-3, 4, 5}, {6, -7, 8}, {1, 1, 1}, {2, 2, 2}}}},
  };
  // The extreme vertex at every place of counts 1 to 13.
  for (int n = 1; n <= 13; ++n) {
    for (int at = 0; at < n; ++at) {
      std::vector<D3DXVECTOR3> points;
      for (int i = 0; i < n; ++i)
        points.push_back({std::sin(i * 2.3f) * 3.0f, std::cos(i * 1.1f) * 2.0f, i * 0.25f - 1.0f});
      points[at] = {-40.37f - 1.13f * at, 50.91f + 0.71f * at, (at % 2 ? 1.0f : -1.0f) * 60.43f};
      cases.push_back({"count " + std::to_string(n) + " extreme at " + std::to_string(at), {points}});
    }
  }
  for (const auto& [what, visuals] : cases) {
    Frame* frame = Make();
    SetFrameLocalMatrix(frame, &world);
    UpdateSceneTransforms();
    for (const auto& points : visuals) {
      Mesh* mesh = MakeMesh(points);
      SetFrameVisual(frame, AsObject(mesh));
      mesh->header.ref_count = 2;  // no mesh destroy routine here
    }
    const Bounds expected = pass(visuals, frame->world);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(bits((&expected.lo.x)[k]), bits((&frame->local_box[0].x)[k])) << what << " lo " << k;
      EXPECT_EQ(bits((&expected.hi.x)[k]), bits((&frame->local_box[1].x)[k])) << what << " hi " << k;
    }
    EXPECT_EQ(bits(expected.radius), bits(frame->radius)) << what;
    ClearFrameVisual(frame);
    ReleaseObject(frame);
  }
}

TEST_F(FrameTest, AttachmentsKeepTheObjectAlreadyAttached) {
  Frame* frame = Make();
  const D3DXMATRIX ahead = Translation(0, 0, 3);
  SetFrameLocalMatrix(frame, &ahead);
  UpdateSceneTransforms();
  Mesh* mesh = MakeMesh({{1, 2, 3}, {-1, 0, 0}, {0, 5, -2}});
  SetFrameVisual(frame, AsObject(mesh));
  EXPECT_EQ(2, mesh->header.ref_count);
  // The same visual again stays attached (the reference is taken before the old one goes).
  SetFrameVisual(frame, AsObject(mesh));
  EXPECT_EQ(AsObject(mesh), frame->visual);
  mesh->header.ref_count = 2;  // no mesh destroy routine yet: the release above was a no-op
  EXPECT_EQ(frame, mesh->frame);
  ExpectVecNear({-1, 0, -2}, frame->local_box[0]);
  ExpectVecNear({1, 5, 3}, frame->local_box[1]);
  // Radius: the farthest vertex in world space is (0, 5, 1): sqrt(26); (1, 2, 6) is sqrt(41).
  EXPECT_NEAR(std::sqrt(41.0f), frame->radius, 1e-4f);
  ClearFrameVisual(frame);
  EXPECT_EQ(nullptr, frame->visual);
  --mesh->header.ref_count;  // no mesh destroy routine yet: drop the frame's reference by hand

  Light* first = nullptr;
  Light* second = nullptr;
  ASSERT_EQ(0, CreateLight(&first, nullptr));
  ASSERT_EQ(0, CreateLight(&second, nullptr));
  SetFrameLight(frame, first);
  SetFrameLight(frame, first);
  EXPECT_EQ(2, first->header.ref_count);
  SetFrameLight(frame, second);
  EXPECT_EQ(1, first->header.ref_count);
  EXPECT_EQ(nullptr, first->frame);
  EXPECT_EQ(frame, second->frame);
  SetFrameLight(frame, nullptr);  // ignored
  EXPECT_EQ(second, frame->light);
  // Hiding switches the attached light off on the device, showing it on again.
  BOOL enabled = TRUE;
  SetFrameHidden(frame, 1);
  D3dDevice->GetLightEnable(second->slot, &enabled);
  EXPECT_FALSE(enabled);
  SetFrameHidden(frame, 0);
  D3dDevice->GetLightEnable(second->slot, &enabled);
  EXPECT_TRUE(enabled);
  ReleaseObject(first);
  ReleaseObject(second);
  ReleaseObject(frame);
}

TEST_F(FrameTest, WorldMatricesOfAHierarchy) {
  Frame* arm = Make();
  Frame* hand = Make(arm);
  D3DXMATRIX turn;
  D3DXMatrixRotationY(&turn, kPi / 2);
  const D3DXMATRIX arm_local = turn * Translation(10, 0, 0);
  const D3DXMATRIX hand_local = Translation(0, 0, 2);
  SetFrameLocalMatrix(arm, &arm_local);
  SetFrameLocalMatrix(hand, &hand_local);
  UpdateSceneTransforms();
  ExpectMatrixNear(arm_local, arm->world);
  ExpectMatrixNear(hand_local * arm_local, hand->world);
  ExpectMatrixNear(arm->world, hand->parent_world);
  // The hand's origin: (0, 0, 2) turned about y to (2, 0, 0), then moved to (12, 0, 0).
  D3DXVECTOR3 p;
  GetFramePositionVector(hand, SceneFrame, &p);
  ExpectVecNear({12, 0, 0}, p);
  GetFramePositionVector(hand, arm, &p);
  ExpectVecNear({0, 0, 2}, p);
  ReleaseObject(arm);
}

TEST_F(FrameTest, PositionOrientationAndRotation) {
  Frame* parent = Make();
  const D3DXMATRIX parent_local = Translation(5, 0, 0);
  SetFrameLocalMatrix(parent, &parent_local);
  Frame* frame = Make(parent);
  UpdateSceneTransforms();

  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, 0.3f);
  SetFrameLocalMatrix(frame, &turn);
  SetFramePosition(frame, SceneFrame, 1, 2, 3);
  float x, y, z;
  GetFramePosition(frame, SceneFrame, &x, &y, &z);
  ExpectVecNear({1, 2, 3}, {x, y, z});
  ExpectVecNear({-4, 2, 3}, {frame->local._41, frame->local._42, frame->local._43});
  EXPECT_NEAR(turn._12, frame->local._12, 1e-6f);  // the rotation is kept

  SetFrameOrientation(frame, SceneFrame, 0, 0, 5, 0, 2, 1);
  float dx, dy, dz, ux, uy, uz;
  GetFrameOrientation(frame, SceneFrame, &dx, &dy, &dz, &ux, &uy, &uz);
  ExpectVecNear({0, 0, 1}, {dx, dy, dz});
  ExpectVecNear({0, 1, 0}, {ux, uy, uz});  // orthogonalised against the direction

  // Rotation modes: replace loses the position, before and after keep it.
  const D3DXVECTOR3 y_axis(0, 1, 0);
  struct Case {
    int32_t mode;
    D3DXVECTOR3 translation;
  } cases[] = {{CombineReplace, {0, 0, 0}}, {CombineBefore, {7, 8, 9}}, {CombineAfter, {7, 8, 9}}};
  for (const Case& c : cases) {
    const D3DXMATRIX start = Translation(7, 8, 9);
    SetFrameLocalMatrix(frame, &start);
    AddFrameRotation(frame, c.mode, &y_axis, kPi / 2);
    ExpectVecNear(c.translation, {frame->local._41, frame->local._42, frame->local._43});
    EXPECT_NEAR(-1.0f, frame->local._13, 1e-6f);
  }
  // Before and after differ once the local matrix has a rotation of its own.
  D3DXMATRIX tilt;
  D3DXMatrixRotationX(&tilt, kPi / 2);
  const D3DXVECTOR3 z_axis(0, 0, 1);
  D3DXMATRIX q;
  D3DXMatrixRotationZ(&q, kPi / 2);
  SetFrameLocalMatrix(frame, &tilt);
  AddFrameRotation(frame, CombineBefore, &z_axis, kPi / 2);
  ExpectMatrixNear(q * tilt, frame->local);
  SetFrameLocalMatrix(frame, &tilt);
  AddFrameRotation(frame, CombineAfter, &z_axis, kPi / 2);
  ExpectMatrixNear(tilt * q, frame->local);
  ExpectMatrixNear(frame->local * frame->parent_world, frame->world);

  // Quaternion round trip relative to the root.
  D3DXQUATERNION in, out;
  D3DXQuaternionRotationAxis(&in, &y_axis, 0.7f);
  SetFrameQuaternion(frame, nullptr, &in);
  GetFrameQuaternion(frame, SceneFrame, &out);
  EXPECT_NEAR(in.y, out.y, 1e-5f);
  EXPECT_NEAR(in.w, out.w, 1e-5f);

  // Scale: the rows of an axis-aligned frame are rescaled to the asked lengths.
  D3DXMATRIX stretched;
  D3DXMatrixScaling(&stretched, 5, 0.5f, 1);
  SetFrameLocalMatrix(frame, &stretched);
  ScaleFrame(frame, 2, 3, 4);
  float sx, sy, sz;
  GetFrameScale(frame, &sx, &sy, &sz);
  ExpectVecNear({2, 3, 4}, {sx, sy, sz});

  // A singular parent: the world matrix becomes both parent-world and local.
  D3DXMATRIX flat;
  D3DXMatrixScaling(&flat, 1, 0, 1);
  frame->parent_world = flat;
  const D3DXMATRIX wanted = Translation(1, 1, 1);
  SetFrameWorldMatrix(frame, &wanted);
  EXPECT_EQ(wanted, frame->local);
  EXPECT_EQ(wanted, frame->parent_world);
  ReleaseObject(parent);
}

TEST_F(FrameTest, LookAtWritesRowsAndRefusesNoBasis) {
  Frame* eye = Make();
  Frame* target = Make();
  const D3DXMATRIX at = Translation(10, 0, 0);
  SetFrameLocalMatrix(target, &at);
  LookAtFrame(eye, target, 0, 0);
  // Rows: right (0, 0, -1), up (0, 1, 0), direction (1, 0, 0).
  ExpectVecNear({0, 0, -1}, {eye->world._11, eye->world._12, eye->world._13});
  ExpectVecNear({1, 0, 0}, {eye->world._31, eye->world._32, eye->world._33});
  ExpectMatrixNear(eye->world, eye->local);
  // Mode 2 writes each row turned a quarter turn about y.
  LookAtFrame(eye, target, 0, 2);
  ExpectVecNear({0, 0, 1}, {eye->world._31, eye->world._32, eye->world._33});
  // The frame itself, other modes, and a target straight above change nothing.
  const D3DXMATRIX before = eye->world;
  LookAtFrame(eye, eye, 0, 0);
  LookAtFrame(eye, target, 0, 1);
  const D3DXVECTOR3 above(0, 5, 0);
  LookAtPoint(eye, &above, 0, 0);
  EXPECT_EQ(before, eye->world);
  ReleaseObject(eye);
  ReleaseObject(target);
}

TEST_F(FrameTest, BoxesOfAFlatMesh) {
  Frame* frame = Make();
  Mesh* mesh = MakeMesh({{0, 0, 2}, {1, 2, 2}, {-1, 1, 2}});
  SetFrameVisual(frame, AsObject(mesh));
  ComputeFrameBox(frame);
  D3DXVECTOR3 lo, hi;
  GetFrameWorldBox(frame, &lo, &hi);
  ExpectVecNear({-1, 0, 1.9995f}, lo, 1e-6f);
  ExpectVecNear({1, 2, 2.0005f}, hi, 1e-6f);
  float corners[24];
  GetFrameBoxCorners(frame, corners);
  ExpectVecNear({-1, 2, 1.9995f}, {corners[0], corners[1], corners[2]}, 1e-6f);
  ExpectVecNear({1, 0, 1.9995f}, {corners[21], corners[22], corners[23]}, 1e-6f);

  // A child box widens the parent's fitted box.
  Frame* child = Make(frame);
  Mesh* far_mesh = MakeMesh({{5, 5, 5}, {6, 6, 6}});
  SetFrameVisual(child, AsObject(far_mesh));
  FitFrameBoxToSubtree(frame);
  ExpectVecNear({6, 6, 6}, frame->local_box[1], 1e-6f);
  ClearFrameVisual(frame);
  ClearFrameVisual(child);
  --mesh->header.ref_count;
  --far_mesh->header.ref_count;
  ReleaseObject(frame);
}
