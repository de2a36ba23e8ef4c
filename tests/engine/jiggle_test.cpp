// Jiggle deformers: the impulse curve and its refusals, the weights of binding, sway and its
// decay, impulses along the curve and their start thresholds, frame mode, several deformers on
// one mesh, and the checks on what the model files bring.
#include "engine/anim/jiggle_deformer.h"

#include <cmath>

#include "deformer_support.h"
#include "engine/anim/jiggle_deformer_set.h"
#include "engine/base/engine_math.h"
#include "engine/render/mesh.h"

namespace {

SkinEnvelope* const kSkinned = reinterpret_cast<SkinEnvelope*>(alignof(SkinEnvelope*) * 16);

struct JiggleFixture {
  Mesh* mesh;
  Frame* frame;
  JiggleDeformer* deformer = nullptr;
  explicit JiggleFixture(const std::vector<D3DXVECTOR3>& points = {{0, 0, 0}}) {
    mesh = MakePointMesh(points);
    frame = MakeRootFrame(Identity(), mesh);
    EXPECT_EQ(0, CreateJiggleDeformer(&deformer));
  }
  ~JiggleFixture() {
    ReleaseObject(deformer);
    mesh->skin_envelope = nullptr;
    ReleaseObject(frame);
  }
  // One frame as the set runs it.
  void RunFrame(float step = 1.0f) {
    UpdateJiggleDeformer(deformer, step);
    EndJiggleFrame(deformer);
  }
};

TEST(JiggleTest, DefaultCurveOscillatesAndFallsToZero) {
  JiggleFixture f;
  JiggleDeformer* d = f.deformer;
  EXPECT_EQ(128.0f, d->curve_length);
  EXPECT_EQ(4.0f, d->curve_cycles);
  EXPECT_EQ(133u, d->curve_entries);
  const float keys[] = {100, -87.5f, 75, -62.5f, 50, -37.5f, 25, -12.5f, 0};
  for (int k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FLOAT_EQ(keys[k], d->curve[16 * k]);
    if (k < 8) {
      EXPECT_FLOAT_EQ(keys[k], SampleJiggleCurve(d, 16.0f * k));
    }
  }
  EXPECT_FLOAT_EQ((100 - 87.5f) / 2, d->curve[8]);
  EXPECT_FLOAT_EQ(-12.5f * 0.5f, d->curve[120]);
  EXPECT_EQ(0.0f, SampleJiggleCurve(d, 127));
  for (int i = 0; i < kJiggleSlots; ++i) {
    EXPECT_EQ(0, d->impulse_active[i]);
    EXPECT_EQ(129.0f, d->impulse_times[i]);
  }
}

TEST(JiggleTest, CurveRefusalsAndEdges) {
  struct Case {
    const char* what;
    float length, cycles;
    bool kept;
    float stored;
    uint32_t entries;
  } cases[] = {
      {"half cycle 0 counts as 1", 4, 4, false, 4, 9},
      {"no cycles", 128, 0, true, 128, 133},
      {"too large to allocate", 1e30f, 4, true, 128, 133},
      {"not a number", NAN, 4, true, 128, 133},
      {"negative length", -5, 4, true, 128, 133},
      {"infinite cycles", 100, INFINITY, true, 128, 133},
      {"last segment cut at the end", 100, 3, false, 99, 103},
      {"shorter than its cycles", 2, 4, false, 4, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JiggleFixture f;
    JiggleDeformer* d = f.deformer;
    float* before = d->curve;
    d->impulse_active[3] = 1;
    BuildJiggleCurve(d, c.length, c.cycles);
    EXPECT_EQ(c.kept, d->curve == before);
    EXPECT_EQ(c.stored, d->curve_length);
    EXPECT_EQ(c.entries, d->curve_entries);
    EXPECT_EQ(c.kept ? 1 : 0, d->impulse_active[3]) << "a refused build changes nothing";
    EXPECT_EQ(100.0f, d->curve[0]);
    EXPECT_EQ(0.0f, d->curve[static_cast<int>(c.stored)]);
    for (uint32_t i = 0; i < d->curve_entries; ++i) EXPECT_TRUE(std::isfinite(d->curve[i])) << i;
    // An impulse runs its whole course inside the table.
    const float v[3] = {1, 0, 0};
    SetJiggleDriverFrame(d, f.frame);
    StartJiggleImpulse(d, v, 0);
    for (int step = 0; step < 200 && d->impulse_active[0]; ++step) UpdateJiggleDeformer(d, 0.7f);
    EXPECT_EQ(0, d->impulse_active[0]);
  }
  // (100, 3): keys every 16 samples up to 96, then a straight line to 0 at sample 99.
  JiggleFixture f;
  BuildJiggleCurve(f.deformer, 100, 3);
  const float* curve = f.deformer->curve;
  EXPECT_FLOAT_EQ(LerpFloat(curve[96], 0.0f, 1.0f / 3), curve[97]);
  EXPECT_EQ(0.0f, curve[100]);
}

// A cycle count far below 1 makes one cycle longer than the curve: a single sign throughout,
// however far the cycle length lies beyond any integer.
TEST(JiggleTest, TinyCycleCountsGiveOneFallingSign) {
  for (float cycles : {1e-30f, 1e-20f, 0.5f}) {
    SCOPED_TRACE(cycles);
    JiggleFixture f;
    JiggleDeformer* d = f.deformer;
    BuildJiggleCurve(d, 128, cycles);
    ASSERT_NEAR(128.0f, d->curve_length, 1e-3f);
    for (float x : {1.0f, 50.0f, 100.5f, 126.0f}) {
      SCOPED_TRACE(x);
      EXPECT_NEAR(100 * (1 - x / 128), SampleJiggleCurve(d, x), 1e-3f);
    }
    EXPECT_EQ(0.0f, SampleJiggleCurve(d, 127.5f));
    // One straight line from 100 at sample 0 to 0 at the end.
    EXPECT_NEAR(50.0f, d->curve[64], 1e-3f);
    EXPECT_NEAR(100.0f / 128, d->curve[127], 1e-3f);
  }
}

// The default curve worked apart: keys every 16 samples of alternating sign falling by 12.5,
// straight lines between them, 0 at 128.
double DefaultCurveModel(int sample) {
  if (sample >= 128) return 0;
  const int key = sample / 16, within = sample % 16;
  auto value = [](int k) { return k >= 8 ? 0.0 : (k % 2 ? -1 : 1) * (100 - 12.5 * k); };
  return value(key) + (value(key + 1) - value(key)) * within / 16.0;
}

// Fractional steps put the slot between table entries, where the smoothstep and a straight
// line differ (at 0.7 of the way the smoothstep has gone 0.784).
TEST(JiggleTest, ImpulseSmoothsBetweenSamplesAtFractionalSteps) {
  JiggleFixture f;
  BindJiggleMesh(f.deformer, f.frame, 1.0f);
  const float v[3] = {0, 0.8f, 0};
  StartJiggleImpulse(f.deformer, v, 42);
  double time = 0;
  int frames = 0;
  for (; frames < 400 && f.deformer->impulse_active[42]; ++frames) {
    SetJiggleOffset(f.deformer, 0, 0, 0);
    f.deformer->explicit_offset = 0;  // the offset only marks the frame displaced
    UpdateJiggleDeformer(f.deformer, 0.7f);
    const int n = static_cast<int>(time);
    const double u = time - n, s = u * u * (3 - 2 * u);
    const double a = DefaultCurveModel(n), b = DefaultCurveModel(n + 1);
    time += 0.7;
    const double expected = static_cast<int>(time) >= 128 ? 0 : 0.8 * (a + (b - a) * s) / 100;
    ASSERT_NEAR(expected, f.deformer->summed_impulse.y, 2e-5) << frames;
    ASSERT_NEAR(expected, f.mesh->vertices[0].y, 2e-5) << frames;
    EndJiggleFrame(f.deformer);
  }
  // 0.7 x 183 = 128.1 is the first time past the end: the slot stops on the 183rd update.
  EXPECT_EQ(183, frames);
}

TEST(JiggleTest, BindingWeighsVerticesWithinTheRadius) {
  JiggleFixture f({{0, 0, 0}, {0.5f, 0, 0}, {0, 2, 0}, {0, 0, 2.001f}});
  BindJiggleMesh(f.deformer, f.frame, 2.0f);
  JiggleDeformer* d = f.deformer;
  EXPECT_EQ(f.frame, d->driver) << "a deformer without a driver is driven by its frame";
  EXPECT_EQ(f.frame, d->bound);
  ASSERT_EQ(1u, d->mesh_count);
  const JiggleMeshWeights& w = d->weights[0];
  ASSERT_EQ(3u, w.count);
  EXPECT_EQ(1.0f, w.weights[0]);
  EXPECT_FLOAT_EQ(0.75f, w.weights[1]);
  EXPECT_EQ(2u, w.indices[2]);
  EXPECT_EQ(0.0f, w.weights[2]) << "exactly at the radius: listed with weight 0";
  ASSERT_NE(nullptr, f.mesh->touched);
  EXPECT_EQ(4u, f.mesh->touched_count);
}

TEST(JiggleTest, WithoutFollowOrOffsetAnUpdateChangesNothing) {
  JiggleFixture f;
  BindJiggleMesh(f.deformer, f.frame, 1.0f);
  const float v[3] = {0.5f, 0, 0};
  StartJiggleImpulse(f.deformer, v, 0);
  f.RunFrame();
  EXPECT_EQ(D3DXVECTOR3(0, 0, 0), PositionOf(f.mesh->vertices[0]));
  EXPECT_EQ(0, f.deformer->displaced);
}

TEST(JiggleTest, ZeroTiltLetsTheSwayDecayByTheCarryFactor) {
  JiggleFixture f;
  BindJiggleMesh(f.deformer, f.frame, 1.0f);
  SetJiggleFollowDriver(f.deformer, 1);
  // Per axis: x by the default -0.5, y by 0.5 (a factor for each axis, not one for all).
  f.deformer->carry = D3DXVECTOR3(0.4f, 0.2f, 0);
  f.deformer->carry_factor.y = 0.5f;
  const float expected[][2] = {{0.4f, 0.2f}, {-0.2f, 0.1f}, {0.1f, 0.05f}, {-0.05f, 0.025f}};
  for (const auto& e : expected) {
    UpdateJiggleDeformer(f.deformer, 1.0f);
    EXPECT_FLOAT_EQ(e[0], f.deformer->displacement.x);
    EXPECT_FLOAT_EQ(e[1], f.deformer->displacement.y);
    EXPECT_FLOAT_EQ(e[0], f.mesh->vertices[0].x);
    EndJiggleFrame(f.deformer);
  }
  for (int i = 0; i < kJiggleSlots; ++i) EXPECT_EQ(0, f.deformer->impulse_active[i]);
}

TEST(JiggleTest, TiltGivesSwayHeldToTheLimit) {
  JiggleFixture f;
  BindJiggleMesh(f.deformer, f.frame, 1.0f);
  SetJiggleFollowDriver(f.deformer, 1);
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, 3.14159265f / 2);  // gravity seen from the driver turns sideways
  SetFrameWorldMatrix(f.frame, &turn);
  UpdateJiggleDeformer(f.deformer, 1.0f);
  // Tilt (-1, 1, 0) is longer than the limit 1: cut to it.
  EXPECT_NEAR(1.0f, D3DXVec3Length(&f.deformer->sway), 1e-6f);
  EXPECT_NEAR(-std::sqrt(0.5f), f.deformer->sway.x, 1e-5f);
}

TEST(JiggleTest, ImpulseRunsAlongTheCurveAndStopsAt128) {
  JiggleFixture f;
  BindJiggleMesh(f.deformer, f.frame, 1.0f);
  const float v[3] = {0.5f, 0, 0};
  StartJiggleImpulse(f.deformer, v, 7);
  for (int step = 1; step <= 128; ++step) {
    SetJiggleOffset(f.deformer, 0, 0, 0);
    f.deformer->explicit_offset = 0;  // the offset only marks the frame displaced
    UpdateJiggleDeformer(f.deformer, 1.0f);
    const float expected = step < 128 ? 0.5f * f.deformer->curve[step - 1] / 100 : 0.0f;
    ASSERT_FLOAT_EQ(expected, f.deformer->summed_impulse.x) << step;
    ASSERT_FLOAT_EQ(expected, f.mesh->vertices[0].x) << step;
    ASSERT_EQ(step < 128 ? 1 : 0, f.deformer->impulse_active[7]) << step;
    EndJiggleFrame(f.deformer);
  }
}

TEST(JiggleTest, ImpulseSumIsClampedAfterEverySlot) {
  JiggleFixture f;
  const float big[3] = {3, 0, 0}, back[3] = {-1, 0, 0};
  StartJiggleImpulse(f.deformer, big, 0);
  StartJiggleImpulse(f.deformer, back, 1);
  SetJiggleDriverFrame(f.deformer, f.frame);
  UpdateJiggleDeformer(f.deformer, 1.0f);
  EXPECT_FLOAT_EQ(0.0f, f.deformer->summed_impulse.x) << "3 held to 1 before -1 is added";
}

TEST(JiggleTest, ImpulseStartThresholds) {
  struct Case {
    const char* what;
    float move;
    float step;
    bool starts;
  } cases[] = {
      {"a move of exactly 0.05", 0.05f, 1.0f, false},
      {"a longer move", 0.5f, 1.0f, true},
      {"an accumulator of exactly 0.6", 0.5f, 0.6f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JiggleFixture f;
    BindJiggleMesh(f.deformer, f.frame, 1.0f);
    SetJiggleFollowDriver(f.deformer, 1);
    const D3DXMATRIX moved = Translation(c.move, 0, 0);
    SetFrameWorldMatrix(f.frame, &moved);
    f.RunFrame(c.step);
    EXPECT_EQ(c.starts ? 1 : 0, f.deformer->impulse_active[0]);
    if (c.starts) {
      // -D x gain = 0.2, softened by (limit - 0.2 / 1.1); the accumulator and centre restart.
      EXPECT_FLOAT_EQ(0.2f * (1 - 0.2f / 1.1f), f.deformer->impulse_directions[0].x);
      EXPECT_EQ(0.0f, f.deformer->step_accumulator);
      EXPECT_EQ(c.move, f.deformer->last_centre.x);
    } else {
      EXPECT_EQ(c.step, f.deformer->step_accumulator);
      EXPECT_EQ(0.0f, f.deformer->last_centre.x);
    }
  }
}

TEST(JiggleTest, NoImpulseStartsWhileEverySlotRuns) {
  JiggleFixture f;
  BindJiggleMesh(f.deformer, f.frame, 1.0f);
  SetJiggleFollowDriver(f.deformer, 1);
  const float v[3] = {0, 0, 0};
  for (int i = 0; i < kJiggleSlots; ++i) StartJiggleImpulse(f.deformer, v, i);
  const D3DXMATRIX moved = Translation(1, 0, 0);
  SetFrameWorldMatrix(f.frame, &moved);
  f.RunFrame(1.0f);
  f.RunFrame(1.0f);
  EXPECT_EQ(2.0f, f.deformer->step_accumulator);
  EXPECT_EQ(0.0f, f.deformer->last_centre.x);

  // Slots outside 0 to 99 are ignored; an explicit offset suspends starts for the frame.
  JiggleFixture g;
  StartJiggleImpulse(g.deformer, v, -1);
  StartJiggleImpulse(g.deformer, v, kJiggleSlots);
  SetJiggleOffset(g.deformer, 1, 0, 0);
  StartJiggleImpulse(g.deformer, v, 0);
  for (int i = 0; i < kJiggleSlots; ++i) EXPECT_EQ(0, g.deformer->impulse_active[i]);
}

TEST(JiggleTest, SkinnedMeshMovesTheDriverFrameInstead) {
  JiggleFixture f;
  f.mesh->skin_envelope = kSkinned;
  Frame* parent = MakeRootFrame(Translation(0, 10, 0));
  Frame* driver = nullptr;
  ASSERT_EQ(0, CreateFrame(parent, &driver));
  driver->parent_world = driver->world = parent->world;  // as the scene pass leaves them
  SetJiggleDriverFrame(f.deformer, driver);
  SetJiggleCenter(f.deformer, 1, 0, 0);
  BindJiggleMesh(f.deformer, f.frame, 1.0f);
  EXPECT_EQ(1, f.deformer->frame_mode);
  EXPECT_EQ(0u, f.deformer->mesh_count);
  SetJiggleOffset(f.deformer, 0, 2, 0);
  f.RunFrame();
  ExpectNear(D3DXVECTOR3(1, 12, 0), D3DXVECTOR3(driver->world._41, driver->world._42,
                                                driver->world._43), 1e-5f);
  EXPECT_EQ(D3DXVECTOR3(0, 0, 0), PositionOf(f.mesh->vertices[0]));
  EXPECT_EQ(nullptr, f.mesh->touched);
  ReleaseObject(parent);
}

TEST(JiggleTest, TwoDeformersOnOneMeshAddUp) {
  JiggleFixture f({{0, 0, 0}, {0.5f, 0, 0}});
  JiggleDeformer* second = nullptr;
  ASSERT_EQ(0, CreateJiggleDeformer(&second));
  BindJiggleMesh(f.deformer, f.frame, 1.0f);
  BindJiggleMesh(second, f.frame, 1.0f);
  JiggleDeformerSet* set = nullptr;
  ASSERT_EQ(0, CreateJiggleDeformerSet(&set));
  AddJiggleDeformerToSet(set, f.deformer);
  AddJiggleDeformerToSet(set, second);
  ReleaseObject(second);
  for (int frame = 0; frame < 2; ++frame) {
    SetJiggleOffset(f.deformer, 1, 0, 0);
    SetJiggleOffset(second, 0, 1, 0);
    UpdateJiggleDeformerSet(set, 1.0f);
    EXPECT_EQ(D3DXVECTOR3(1, 1, 0), PositionOf(f.mesh->vertices[0])) << frame;
    EXPECT_EQ(D3DXVECTOR3(1, 0.5f, 0), PositionOf(f.mesh->vertices[1])) << frame;
    EXPECT_EQ(0, f.mesh->touched[0]) << "the set ends the frame";
  }
  RestoreJiggleDeformerSetMeshes(set);
  EXPECT_EQ(D3DXVECTOR3(0.5f, 0, 0), PositionOf(f.mesh->vertices[1]));
  RemoveJiggleDeformerFromSet(set, second);
  EXPECT_EQ(1u, set->member_count);
  ReleaseObject(set);
}

TEST(JiggleTest, OffsetsKickAndCentres) {
  JiggleFixture f;
  JiggleDeformer* d = f.deformer;
  SetJiggleCenter(d, 1, 2, 3);
  SetJiggleOffset(d, 1, 0, 0);
  SetJiggleOffset(d, 1, 0, 0);  // added within the frame
  AccumulateJiggleDisplacement(d, 5, 0, 0);  // ignored while the explicit offset holds
  float centre[3], rest[3];
  GetJiggleCenter(d, centre);
  GetJiggleRestCenter(d, rest);
  EXPECT_EQ(3.0f, centre[0]);
  EXPECT_EQ(1.0f, rest[0]);
  const float v[3] = {0, 1, 0};
  d->impulse_active[5] = 1;
  KickJiggleDeformer(d, v);
  EXPECT_EQ(0, d->impulse_active[5]);
  EXPECT_EQ(1, d->impulse_active[0]);
  EXPECT_EQ(0.0f, d->impulse_times[0]);
  EXPECT_EQ(D3DXVECTOR3(2, 1, 0), d->impulse_directions[0]);
}

TEST(JiggleTest, MissingObjectsAndChangedGeometryAreSafe) {
  JiggleFixture f({{0, 0, 0}, {0.1f, 0, 0}});
  // No driver: nothing changes.
  SetJiggleOffset(f.deformer, 1, 0, 0);
  UpdateJiggleDeformer(f.deformer, 1.0f);
  FollowJiggleDriver(f.deformer, 1.0f);
  EXPECT_EQ(0.0f, f.deformer->step_accumulator);
  EndJiggleFrame(f.deformer);
  SetJiggleCenter(f.deformer, 0, 0, 0);

  // Visuals that are not a mesh, or an empty list, bind nothing.
  Frame* empty = MakeRootFrame(Identity());
  BindJiggleMesh(f.deformer, empty, 1.0f);
  MeshList* list = nullptr;
  ASSERT_EQ(0, CreateMeshList(&list));
  SetFrameVisual(empty, AsObject(list));
  BindJiggleMesh(f.deformer, empty, 1.0f);
  EXPECT_EQ(nullptr, f.deformer->bound);
  EXPECT_EQ(nullptr, f.deformer->driver);

  // A list: every member gets a record.
  AddMeshListMesh(list, f.mesh);
  Mesh* other = MakePointMesh({{5, 0, 0}, {0, 0.5f, 0}});
  AddMeshListMesh(list, other);
  ReleaseObject(other);
  BindJiggleMesh(f.deformer, empty, 1.0f);
  ASSERT_EQ(2u, f.deformer->mesh_count);
  EXPECT_EQ(2u, f.deformer->weights[0].count);
  EXPECT_EQ(1u, f.deformer->weights[1].count);

  // The mesh lost a vertex after binding: the weight past it is skipped.
  f.mesh->vertex_count = 1;
  SetJiggleOffset(f.deformer, 1, 0, 0);
  UpdateJiggleDeformer(f.deformer, 1.0f);
  EndJiggleFrame(f.deformer);
  EXPECT_EQ(1.0f, f.mesh->vertices[0].x);
  EXPECT_EQ(0.1f, f.mesh->vertices[1].x);
  RestoreJiggleVertices(f.deformer);
  f.mesh->vertex_count = 2;

  // Rebinding restores the vertices first; a mesh that grew gets more touched flags.
  f.mesh->touched_count = 1;
  BindJiggleMesh(f.deformer, f.frame, 1.0f);
  EXPECT_EQ(0.0f, f.mesh->vertices[0].x);
  EXPECT_EQ(2u, f.mesh->touched_count);
  ReleaseObject(list);
  ReleaseObject(empty);
}

}  // namespace
