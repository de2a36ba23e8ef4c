// Morph tracks and sets on meshes whose vertex array is filled in place: keys at time 0, the wrap
// rules, subsets, the texture pair's switch, the curves, the blend, counts that differ between
// keys and the mesh, the index on long tracks, the links between mesh and track, and the sets.
#include "engine/anim/morph_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/anim/morph_animation_set.h"
#include "engine/base/engine_math.h"
#include "engine/base/memory.h"
#include "engine/render/mesh.h"

namespace {

// A vertex whose every field derives from value and the index, so a copy shows its source.
MeshVertex Shape(float value, int i) {
  MeshVertex v = {};
  v.x = value + i;
  v.y = 2 * value;
  v.z = -value;
  v.nx = value;
  v.ny = 1;
  v.nz = 0;
  v.tu0 = value + 0.5f;
  v.tv0 = value + 0.25f;
  v.tu1 = 77;  // never touched by a pose between keys
  return v;
}

// A key record over its own array of count vertices shaped by value.
struct TestKey {
  std::vector<MeshVertex> vertices;
  MorphKey key = {};
  TestKey(float value, int count, uint32_t curve = CurveLinear, const char* name = "") {
    for (int i = 0; i < count; ++i) vertices.push_back(Shape(value, i));
    key.vertices = vertices.data();
    key.vertex_count = count;
    key.curve = curve;
    std::strncpy(key.name, name, sizeof key.name - 1);
  }
};

class MorphTest : public ::testing::Test {
 protected:
  // A mesh of count vertices (all zero, tu1 -1) bound to a new track.
  void Make(uint32_t count) {
    ASSERT_EQ(0, CreateMesh(&mesh_, kMeshVertexFormat, count));
    mesh_->vertices =
        static_cast<MeshVertex*>(MemAlloc(static_cast<int32_t>(count * sizeof(MeshVertex))));
    mesh_->vertex_count = count;
    for (uint32_t i = 0; i < count; ++i) mesh_->vertices[i].tu1 = -1;
    ASSERT_EQ(0, CreateMorphAnimation(&track_));
    SetMorphAnimationMesh(track_, mesh_);
  }
  void Add(float time, float value, uint32_t curve = CurveLinear) {
    TestKey k(value, static_cast<int>(mesh_->vertex_count), curve);
    ASSERT_EQ(0, AddMorphAnimationKey(track_, time, &k.key));
  }
  void TearDown() override {
    if (track_) ReleaseObject(track_);
    if (mesh_) ReleaseObject(mesh_);
  }
  const MeshVertex& V(int i) const { return mesh_->vertices[i]; }
  // The times of the keys in link order.
  std::vector<float> Times() const {
    std::vector<float> times;
    for (MorphKey* k = track_->first_key; k; k = k->next) times.push_back(k->time);
    return times;
  }

  Mesh* mesh_ = nullptr;
  MorphAnimation* track_ = nullptr;
};

TEST_F(MorphTest, FirstKeyLandsAtZeroAndLaterKeysInsertInOrder) {
  Make(2);
  Add(5, 1);
  EXPECT_EQ(std::vector<float>{0}, Times());
  EXPECT_EQ(0.0f, GetMorphAnimationEndTime(track_));
  Add(10, 3);
  Add(4, 2);
  Add(20, 4);
  EXPECT_EQ((std::vector<float>{0, 4, 10, 20}), Times());
  EXPECT_EQ(4, track_->key_count);
  EXPECT_EQ(20.0f, GetMorphAnimationEndTime(track_));
  EXPECT_EQ(1, IsMorphAnimationKeyAt(track_, 10));
  EXPECT_EQ(0, IsMorphAnimationKeyAt(track_, 21));
  // The first key and time 0 are never deleted; the last one hands the end to its predecessor.
  EXPECT_EQ(0, DeleteMorphAnimationKey(track_, 0));
  EXPECT_EQ(0, DeleteMorphAnimationKey(track_, 7));
  EXPECT_EQ(1, DeleteMorphAnimationKey(track_, 20));
  EXPECT_EQ(10.0f, GetMorphAnimationEndTime(track_));
  EXPECT_EQ(10.0f, track_->last_key->time);
  Add(30, 5);  // links after the new last key
  EXPECT_EQ((std::vector<float>{0, 4, 10, 30}), Times());
}

TEST_F(MorphTest, WrapsOfEvaluationAndCopyOut) {
  Make(3);
  Add(0, 0);
  Add(10, 10);
  const struct {
    float time;
    float evaluated_x0;  // the mesh's x of vertex 0 after EvaluateMorphAnimation
  } evaluations[] = {{10, 10}, {25, 5}, {5, 5}, {-3, 0}, {std::nanf(""), 0}};
  for (const auto& c : evaluations) {
    EvaluateMorphAnimation(track_, c.time);
    EXPECT_FLOAT_EQ(c.evaluated_x0, V(0).x) << c.time;
    EXPECT_EQ(c.evaluated_x0, track_->current_time) << c.time;
  }
  const struct {
    float time;
    int exact;
    float key_time;
    float x0;
  } copies[] = {{10, 1, 10, 10}, {25, 0, 3, 3}, {0, 1, 0, 0}, {11, 1, 0, 0}};
  for (const auto& c : copies) {
    std::vector<MeshVertex> room(3);
    MorphKey out = {};
    out.vertices = room.data();
    out.vertex_count = 3;
    EXPECT_EQ(c.exact, GetMorphAnimationKey(track_, c.time, &out)) << c.time;
    EXPECT_EQ(c.key_time, out.time) << c.time;
    EXPECT_EQ(3, out.vertex_count);
    EXPECT_FLOAT_EQ(c.x0, room[0].x) << c.time;
  }
  // Loop off: past the end holds the last key.
  SetMorphAnimationLoop(track_, 0);
  EvaluateMorphAnimation(track_, 25);
  EXPECT_EQ(10.0f, V(0).x);
}

TEST_F(MorphTest, SubsetWritesOnlyListedVerticesWithinTheMesh) {
  Make(8);
  Add(0, 1);
  const uint16_t subset[] = {3, 7, 8, 65535};  // the last two lie past the mesh
  ASSERT_EQ(0, SetMorphAnimationSubset(track_, 4, subset));
  EXPECT_EQ(0, track_->subset_enabled);  // a new subset starts disabled
  EnableMorphAnimationSubset(track_, 1);
  EvaluateMorphAnimation(track_, 0);
  for (int i = 0; i < 8; ++i) {
    const bool listed = i == 3 || i == 7;
    EXPECT_EQ(listed ? Shape(1, i).x : 0.0f, V(i).x) << i;
    EXPECT_EQ(listed ? 77.0f : -1.0f, V(i).tu1) << i;  // copied whole
  }
  // Without a subset the enable flag stays off.
  ASSERT_EQ(0, SetMorphAnimationSubset(track_, 0, nullptr));
  EnableMorphAnimationSubset(track_, 1);
  EXPECT_EQ(0, track_->subset_enabled);
}

TEST_F(MorphTest, TexturePairSwitchesToTheLaterKeyAtHalfway) {
  Make(1);
  Add(0, 0);
  Add(100, 1);
  EvaluateMorphAnimation(track_, 49);
  EXPECT_EQ(0.5f, V(0).tu0);
  EXPECT_FLOAT_EQ(0.49f, V(0).x);
  EXPECT_EQ(-1.0f, V(0).tu1);  // other pairs stay as the mesh has them
  EvaluateMorphAnimation(track_, 50);
  EXPECT_EQ(1.5f, V(0).tu0);
  EXPECT_EQ(1.25f, V(0).tv0);
}

TEST_F(MorphTest, EachCurveAtAQuarter) {
  const struct {
    uint32_t curve;
    float weight;  // of the later key at f = 0.25
  } cases[] = {{CurveLinear, 0.25f},
               {CurveSmoothStep, 0.15625f},  // 3t^2 - 2t^3
               {CurveEaseIn, 0.109375f},     // 2t^2 - t^3
               {CurveEaseOut, 0.296875f},    // t + t^2 - t^3
               {9, 0.25f}};                  // unknown: linear
  for (const auto& c : cases) {
    Make(1);
    Add(0, 0, c.curve);
    Add(8, 8);
    EvaluateMorphAnimation(track_, 2);
    EXPECT_NEAR(8 * c.weight, V(0).x, 1e-5) << c.curve;
    EXPECT_NEAR(8 * c.weight, V(0).nx, 1e-5) << c.curve;
    std::vector<MeshVertex> room(1);
    MorphKey out = {};
    out.vertices = room.data();
    out.vertex_count = 1;
    EXPECT_EQ(0, GetMorphAnimationKey(track_, 2, &out));
    EXPECT_NEAR(8 * c.weight, room[0].x, 1e-5) << c.curve;
    EXPECT_EQ(c.curve, out.curve);
    TearDown();
    track_ = nullptr;
    mesh_ = nullptr;
  }
}

TEST_F(MorphTest, BlendMovesTowardsTheSecondPoseByTheWeight) {
  Make(2);
  Add(0, 0);
  Add(10, 10);
  const struct {
    float weight;
    float x0;
    float tu0;
  } cases[] = {{0, 2, 0.5f}, {1, 6, 10.5f}, {0.5f, 4, 10.5f}, {2, 10, 10.5f}};  // not clamped
  for (const auto& c : cases) {
    BlendMorphAnimation(track_, 2, 6, c.weight);
    EXPECT_FLOAT_EQ(c.x0, V(0).x) << c.weight;
    EXPECT_FLOAT_EQ(c.x0, V(0).nx) << c.weight;
    EXPECT_FLOAT_EQ(c.tu0, V(0).tu0) << c.weight;
  }
  EXPECT_EQ(0.0f, track_->current_time);  // a blend records no time
  // Towards an exact key.
  BlendMorphAnimation(track_, 0, 10, 0.25f);
  EXPECT_FLOAT_EQ(2.5f, V(1).x - 1);
}

TEST_F(MorphTest, KeysLongerOrShorterThanTheMeshTouchOnlyWhatAllHold) {
  Make(4);
  TestKey longer(1, 6);
  ASSERT_EQ(0, AddMorphAnimationKey(track_, 0, &longer.key));
  TestKey shorter(3, 2);
  ASSERT_EQ(0, AddMorphAnimationKey(track_, 10, &shorter.key));
  EXPECT_EQ(6, track_->first_key->vertex_count);  // a new key keeps the count it is given
  EvaluateMorphAnimation(track_, 0);
  EXPECT_EQ(Shape(1, 3).x, V(3).x);
  EvaluateMorphAnimation(track_, 5);  // between: the two vertices the short key has
  EXPECT_FLOAT_EQ(2 + 1, V(1).x);
  EXPECT_EQ(Shape(1, 3).x, V(3).x);  // left as it was
  BlendMorphAnimation(track_, 0, 10, 1);
  EXPECT_FLOAT_EQ(Shape(3, 1).x, V(1).x);
  EXPECT_EQ(Shape(1, 3).x, V(3).x);
  // The copy-out writes at most the room, the mesh's and the key's counts, and says so.
  std::vector<MeshVertex> room(8);
  MorphKey out = {};
  out.vertices = room.data();
  out.vertex_count = 8;
  EXPECT_EQ(1, GetMorphAnimationKey(track_, 0, &out));
  EXPECT_EQ(4, out.vertex_count);
  out.vertex_count = 3;
  EXPECT_EQ(1, GetMorphAnimationKey(track_, 0, &out));
  EXPECT_EQ(3, out.vertex_count);
  out.vertex_count = 8;
  EXPECT_EQ(0, GetMorphAnimationKey(track_, 5, &out));
  EXPECT_EQ(2, out.vertex_count);
  // An existing key takes no more than the given key holds, nor than the mesh holds.
  TestKey one(9, 1);
  ASSERT_EQ(0, AddMorphAnimationKey(track_, 0, &one.key));
  EXPECT_EQ(1, track_->first_key->vertex_count);
  ASSERT_EQ(0, AddMorphAnimationKey(track_, 10, &longer.key));
  EXPECT_EQ(4, track_->last_key->vertex_count);
  // Vertex removal passes over the keys without that vertex.
  RemoveMorphAnimationVertex(track_, 2);
  EXPECT_EQ(1, track_->first_key->vertex_count);
  EXPECT_EQ(3, track_->last_key->vertex_count);
  EXPECT_EQ(Shape(1, 3).x, track_->last_key->vertices[2].x);
}

TEST_F(MorphTest, BadTimesAndAMissingMeshAddNothing) {
  Make(2);
  Add(0, 1);
  TestKey k(5, 2);
  EXPECT_EQ(E_FAIL, AddMorphAnimationKey(track_, -1, &k.key));
  EXPECT_EQ(E_FAIL, AddMorphAnimationKey(track_, std::nanf(""), &k.key));
  EXPECT_EQ(1, track_->key_count);
  // A lone key at time 0: length 0 uses slot 0 and every time gives that key.
  EvaluateMorphAnimation(track_, 5);
  EXPECT_EQ(Shape(1, 1).x, V(1).x);
  BlendMorphAnimation(track_, -4, std::nanf(""), 0.5f);
  EXPECT_EQ(Shape(1, 1).x, V(1).x);
  // An existing key without a mesh is not touched.
  SetMorphAnimationMesh(track_, nullptr);
  EXPECT_EQ(nullptr, mesh_->morph_animation);
  EXPECT_EQ(E_FAIL, AddMorphAnimationKey(track_, 0, &k.key));
  EXPECT_EQ(Shape(1, 0).x, track_->first_key->vertices[0].x);
  EXPECT_EQ(0, GetMorphAnimationVertexCount(track_));
}

TEST_F(MorphTest, AppendsStartAtZeroAndKeepTheOrder) {
  Make(2);
  auto owned = [](float time, float value) {
    MorphKey k = {};
    k.time = time;
    k.vertex_count = 2;
    k.vertices = static_cast<MeshVertex*>(MemAlloc(2 * sizeof(MeshVertex)));
    k.vertices[0] = Shape(value, 0);
    k.vertices[1] = Shape(value, 1);
    return k;
  };
  MorphKey first = owned(7, 1);
  EXPECT_EQ(1, AppendMorphAnimationKey(track_, &first));
  EXPECT_EQ(nullptr, first.vertices);  // taken over
  MorphKey later = owned(4, 2);
  EXPECT_EQ(1, AppendMorphAnimationKey(track_, &later));
  MorphKey earlier = owned(3, 3);
  MorphKey negative = owned(-2, 3);
  EXPECT_EQ(0, AppendMorphAnimationKey(track_, &earlier));
  EXPECT_EQ(0, AppendMorphAnimationKey(track_, &negative));
  MemFree(earlier.vertices);
  MemFree(negative.vertices);
  EXPECT_EQ((std::vector<float>{0, 4}), Times());
  EXPECT_EQ(4.0f, GetMorphAnimationEndTime(track_));
  // Replacing keeps the links; the first key stays at time 0.
  MorphKey replacement = owned(4, 8);
  EXPECT_EQ(1, ReplaceMorphAnimationKey(track_, 4, &replacement));
  EvaluateMorphAnimation(track_, 4);
  EXPECT_EQ(8.0f, V(0).x);
  MorphKey at_zero = owned(6, 9);
  EXPECT_EQ(1, ReplaceMorphAnimationKey(track_, 0, &at_zero));
  EXPECT_EQ((std::vector<float>{0, 4}), Times());
  MorphKey nowhere = owned(2, 9);
  EXPECT_EQ(0, ReplaceMorphAnimationKey(track_, 2, &nowhere));
  MemFree(nowhere.vertices);
  SetMorphAnimationKeyName(track_, 4, "a-name-longer-than-sixty-two-characters-is-cut-at-sixty-two-of-them");
  EXPECT_EQ(62u, std::strlen(track_->last_key->name));
}

// A replace takes a record's shape and keeps the key's own time, as the other tracks' replaces
// do: a record time below 0, past the end, out of order or not a number moves no key, so the
// order, the length and the deletion of the key stay as they were.
TEST_F(MorphTest, ReplaceKeepsTheKeysOwnTime) {
  const float record_times[] = {-5, 20, 2, std::nanf(""), 8};
  for (float record_time : record_times) {
    SCOPED_TRACE(record_time);
    TearDown();
    track_ = nullptr;
    mesh_ = nullptr;
    Make(1);
    Add(0, 0);
    Add(4, 40);
    Add(8, 80);
    for (float at : {8.0f, 4.0f}) {
      MorphKey k = {};
      k.time = record_time;
      k.curve = CurveEaseIn;
      k.vertex_count = 1;
      k.vertices = static_cast<MeshVertex*>(MemAlloc(sizeof(MeshVertex)));
      k.vertices[0] = Shape(at + 1, 0);
      ASSERT_EQ(1, ReplaceMorphAnimationKey(track_, at, &k));
    }
    EXPECT_EQ((std::vector<float>{0, 4, 8}), Times());
    EXPECT_EQ(8.0f, GetMorphAnimationEndTime(track_));
    EXPECT_EQ(CurveEaseIn, track_->last_key->curve);
    EvaluateMorphAnimation(track_, 8);
    EXPECT_EQ(9.0f, V(0).x);  // the record's shape, at the key's time
    EvaluateMorphAnimation(track_, 4);
    EXPECT_EQ(5.0f, V(0).x);
    EXPECT_EQ(1, DeleteMorphAnimationKey(track_, 8));
    EXPECT_EQ((std::vector<float>{0, 4}), Times());
    EXPECT_EQ(4.0f, GetMorphAnimationEndTime(track_));
  }
}

TEST_F(MorphTest, LongTrackLookupsMatchTheWalkAfterDeletions) {
  Make(1);
  for (int t = 0; t <= 1000; t += 5) Add(static_cast<float>(t), static_cast<float>(t));
  for (int t = 5; t < 1000; t += 15) ASSERT_EQ(1, DeleteMorphAnimationKey(track_, float(t)));
  for (int t = 990; t > 900; t -= 5) DeleteMorphAnimationKey(track_, float(t));
  ASSERT_EQ(1, DeleteMorphAnimationKey(track_, 1000));
  for (float t = 0; t <= 1005; t += 0.75f) {
    MorphKey *a = nullptr, *an = nullptr, *b = nullptr, *bn = nullptr;
    const int exact = FindMorphAnimationKey(track_, t, &a, &an);
    EXPECT_EQ(FindMorphAnimationKeyFrom(track_, t, &b, &bn), exact) << t;
    ASSERT_EQ(b, a) << t;
    ASSERT_EQ(bn, an) << t;
    ASSERT_LE(a->time, t);
  }
  for (MorphKey* slot : track_->time_index) {  // every slot names a live key
    bool live = false;
    for (MorphKey* k = track_->first_key; k; k = k->next) live = live || k == slot;
    EXPECT_TRUE(live);
  }
}

TEST_F(MorphTest, TrackAndMeshForgetEachOtherWhenEitherGoes) {
  Make(2);
  Mesh* other = nullptr;
  ASSERT_EQ(0, CreateMesh(&other, kMeshVertexFormat, 0));
  SetMorphAnimationMesh(track_, other);
  EXPECT_EQ(nullptr, mesh_->morph_animation);
  EXPECT_EQ(track_, other->morph_animation);
  ReleaseObject(other);  // the track must not keep a freed mesh
  EXPECT_EQ(nullptr, track_->mesh);
  SetMorphAnimationMesh(track_, mesh_);
  ReleaseObject(track_);
  track_ = nullptr;
  EXPECT_EQ(nullptr, mesh_->morph_animation);
  // A mesh relinked to another track keeps that link when the first one goes.
  MorphAnimation* a = nullptr;
  MorphAnimation* b = nullptr;
  ASSERT_EQ(0, CreateMorphAnimation(&a));
  ASSERT_EQ(0, CreateMorphAnimation(&b));
  SetMorphAnimationMesh(a, mesh_);
  SetMorphAnimationMesh(b, mesh_);
  ReleaseObject(a);
  EXPECT_EQ(b, mesh_->morph_animation);
  ReleaseObject(b);
}

TEST(MorphMerge, ClosenessIsStrictlyBelowTheLimit) {
  auto at = [](float x, float u) {
    MeshVertex v = {};
    v.x = x;
    v.tu0 = u;
    return v;
  };
  const struct {
    MeshVertex second;
    uint32_t kept;
  } cases[] = {{at(0.05f, 0.05f), 1}, {at(0.08f, 0), 2}, {at(0, 0.08f), 2}, {at(0.0799f, 0), 1}};
  for (const auto& c : cases) {
    MeshVertex v[3] = {at(0, 0), c.second, at(5, 5)};
    uint32_t n = 3;
    EXPECT_EQ(c.kept + 1, MergeCloseVertices(v, &n));
    EXPECT_EQ(c.kept + 1, n);
    EXPECT_EQ(5.0f, v[n - 1].x);
  }
}

TEST_F(MorphTest, SetsDriveEnabledMembersAndFindByMesh) {
  Make(1);
  Add(0, 0);
  Add(10, 10);
  MorphAnimation* idle = nullptr;
  ASSERT_EQ(0, CreateMorphAnimation(&idle));
  MorphAnimationSet* set = nullptr;
  ASSERT_EQ(0, CreateMorphAnimationSet(&set));
  AddMorphAnimationToSet(set, idle);
  AddMorphAnimationToSet(set, track_);
  EXPECT_EQ(2, track_->header.ref_count);
  MorphAnimation* found = FindMorphAnimationByMesh(set, mesh_);
  EXPECT_EQ(track_, found);
  EXPECT_EQ(3, track_->header.ref_count);
  ReleaseObject(found);
  SetMorphAnimationSetTime(set, 4);
  EXPECT_FLOAT_EQ(4, V(0).x);
  mesh_->vertices[0].x = -1;
  SetMorphAnimationSetTime(set, 4);  // the same time: nothing
  EXPECT_EQ(-1.0f, V(0).x);
  auto* mask = static_cast<int32_t*>(MemAlloc(2 * sizeof(int32_t)));
  mask[0] = 1;
  SetMorphAnimationSetMask(set, 1, mask);
  SetMorphAnimationSetTime(set, 6);
  EXPECT_EQ(-1.0f, V(0).x);  // masked off
  BlendMorphAnimationSet(set, 0, 10, 1);
  EXPECT_EQ(-1.0f, V(0).x);
  // A zero flag clears the mask, even one given with it (which the set frees).
  auto* ignored = static_cast<int32_t*>(MemAlloc(2 * sizeof(int32_t)));
  ignored[0] = 0;
  SetMorphAnimationSetMask(set, 0, ignored);
  EXPECT_EQ(nullptr, set->mask);
  BlendMorphAnimationSet(set, 0, 10, 0.5f);
  EXPECT_FLOAT_EQ(5, V(0).x);
  RemoveMorphAnimationFromSet(set, idle);
  EXPECT_EQ(1u, set->member_count);
  ReleaseObject(idle);
  ReleaseObject(set);
  EXPECT_EQ(1, track_->header.ref_count);
}

}  // namespace
