// Particles on a started engine: the time rules (wrap, delay, the repeated time), random
// transforms, removals, the Z rotation past the last key, world matrices after a traversal
// against hand-built ones, the drift's square law, the billboard, ParticleRandom, the element
// limit and creation failures, and a drawn frame with a particle system and a morphed mesh.
// kova-test: timeout=300
#include "engine/anim/particle.h"

#include <host/win32.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/faults.h"
#include "ddraw/surface_access.h"
#include "engine/anim/animation.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/morph_animation.h"
#include "engine/render/camera.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_queue.h"
#include "engine/render/traversal.h"
#include "engine_fixture.h"
#include "matrix_model.h"

namespace {

constexpr float kHalfTurn = 3.14159265f;

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

void ExpectMatrixNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual, float tolerance) {
  const float* e = &expected._11;
  const float* a = &actual._11;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(e[i], a[i], tolerance) << i;
}

class ParticleTest : public StartedEngine {
 protected:
  void SetUp() override {
    StartedEngine::SetUp();
    // A quad of side 1 about the origin, facing -z, with a white material.
    MeshVertex v[4] = {};
    const float corners[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
    for (int i = 0; i < 4; ++i) {
      v[i].x = corners[i][0];
      v[i].y = corners[i][1];
      v[i].nz = -1;
    }
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(0, CreateMesh(&quad_, kMeshVertexFormat, 4));
    ASSERT_EQ(0, SetMeshVertices(quad_, v, 4, idx, 6));
    ASSERT_EQ(0, CreateMaterial(&material_));
    D3DMATERIAL7 white = {};
    white.diffuse = {1, 1, 1, 1};
    SetMaterialData(material_, &white);
    SetMeshMaterial(quad_, material_);
  }
  void TearDown() override {
    for (Particle* p : made_) ReleaseObject(p);
    ReleaseObject(material_);
    ReleaseObject(quad_);
    StartedEngine::TearDown();
  }
  Particle* Make(uint32_t elements, Frame* parent = nullptr) {
    Particle* p = nullptr;
    EXPECT_EQ(0, CreateParticle(&p, parent, elements, AsObject(quad_)));
    if (p) made_.push_back(p);
    return p;
  }
  static const D3DXMATRIX& ShapeLocal(const Particle* p, uint32_t i = 0) {
    return p->elements[i]->shape_frame->local;
  }
  static const D3DXMATRIX& PositionLocal(const Particle* p, uint32_t i = 0) {
    return p->elements[i]->position_frame->local;
  }

  Mesh* quad_ = nullptr;
  Material* material_ = nullptr;
  std::vector<Particle*> made_;
};

TEST_F(ParticleTest, CreationBuildsNamedParticleFramesAndBindsTheMaterial) {
  Frame* parent = nullptr;
  ASSERT_EQ(0, CreateFrame(nullptr, &parent));
  Particle* p = Make(3, parent);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(parent, p->frame->parent);
  EXPECT_STREQ("Particle", p->frame->header.name);
  EXPECT_EQ(1, p->frame->particle_made);
  EXPECT_EQ(0, p->frame->header.registry_index);
  ASSERT_EQ(3u, p->element_count);
  for (uint32_t i = 0; i < 3; ++i) {
    ParticleElement* e = p->elements[i];
    EXPECT_EQ(1, e->header.ref_count);
    EXPECT_EQ(p->frame, e->position_frame->parent);
    EXPECT_EQ(e->position_frame, e->shape_frame->parent);
    EXPECT_STREQ("ParticleElement0", e->position_frame->header.name);
    EXPECT_STREQ("ParticleElement1", e->shape_frame->header.name);
    EXPECT_EQ(1, e->shape_frame->particle_made);
    EXPECT_EQ(AsObject(quad_), e->shape_frame->visual);
  }
  EXPECT_EQ(material_, p->material_track->material);
  EXPECT_EQ(p->frame, p->centre_track->target);
  EXPECT_EQ(0.0f, GetParticleEndTime(p));
  ReleaseObject(p);
  made_.clear();
  EXPECT_EQ(0, parent->child_count);
  EXPECT_EQ(1, AsObject(quad_)->ref_count);
  ReleaseObject(parent);
}

TEST_F(ParticleTest, TheElementLimitAndFailedPartsLeaveNothing) {
  Particle* p = reinterpret_cast<Particle*>(0x1);
  EXPECT_EQ(E_FAIL, CreateParticle(&p, nullptr, kMaxParticleElements + 1, AsObject(quad_)));
  EXPECT_EQ(reinterpret_cast<Particle*>(0x1), p);
  Particle* full = Make(kMaxParticleElements);
  ASSERT_NE(nullptr, full);
  EXPECT_EQ(kMaxParticleElements, full->element_count);
  ReleaseObject(full);
  made_.clear();
  // An allocation failing part way through creation: nothing is left behind.
  const int32_t children = SceneFrame->child_count;
  const int32_t visual_references = AsObject(quad_)->ref_count;
  for (int skip : {0, 1, 3, 6, 9, 14}) {
    HostFailCallsAfter("HeapAlloc", skip, 1, 0);
    Particle* failed = nullptr;
    const int32_t result = CreateParticle(&failed, nullptr, 2, AsObject(quad_));
    HostClearFaults();
    if (result == 0) {
      ReleaseObject(failed);
      continue;
    }
    EXPECT_EQ(nullptr, failed) << skip;
    EXPECT_EQ(children, SceneFrame->child_count) << skip;
    EXPECT_EQ(visual_references, AsObject(quad_)->ref_count) << skip;
  }
}

// A Particle made under a moved frame, beside a sibling made before it: its frame stays after
// the sibling, every element hangs under it in order, each element's frames have their world
// matrices at once (no traversal in between), and each shape frame's visual was measured where
// it hangs: the largest corner distance from the world origin, not from the parent's.
TEST_F(ParticleTest, ElementsHangInOrderWithWorldsAndMeasuresAtTheirPlace) {
  Frame* parent = nullptr;
  Frame* sibling = nullptr;
  ASSERT_EQ(0, CreateFrame(nullptr, &parent));
  ASSERT_EQ(0, CreateFrame(parent, &sibling));
  const D3DXMATRIX parent_local = Translation(10, 0, 0);
  SetFrameLocalMatrix(parent, &parent_local);
  UpdateFrameTransforms(SceneFrame);
  const float radius = std::sqrt(10.5f * 10.5f + 0.5f * 0.5f);
  for (uint32_t count : {1u, 2u, 7u}) {
    SCOPED_TRACE(count);
    Particle* p = Make(count, parent);
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(2, parent->child_count);
    EXPECT_EQ(sibling, parent->first_child->child);
    EXPECT_EQ(p->frame, parent->last_child->child);
    ASSERT_EQ(static_cast<int32_t>(count), p->frame->child_count);
    const FrameChildNode* node = p->frame->first_child;
    for (uint32_t i = 0; i < count; ++i, node = node->next) {
      SCOPED_TRACE(i);
      const ParticleElement* e = p->elements[i];
      ASSERT_NE(nullptr, node);
      EXPECT_EQ(e->position_frame, node->child);
      EXPECT_EQ(p->frame, e->position_frame->parent);
      ExpectMatrixNear(parent_local, e->position_frame->world, 0.0f);
      ExpectMatrixNear(parent_local, e->shape_frame->world, 0.0f);
      EXPECT_NEAR(radius, e->shape_frame->radius, 1e-4f);
    }
    ReleaseObject(p);
    made_.clear();
    EXPECT_EQ(1, parent->child_count);
  }
  ReleaseObject(parent);
}

TEST_F(ParticleTest, SetTimeWrapsTakesTheDelayAndSkipsARepeat) {
  Particle* p = Make(1);
  AddParticlePositionKey(p, 10, 10, 0, 0);
  EXPECT_EQ(10.0f, GetParticleEndTime(p));
  const struct {
    int32_t loop;
    float delay;
    float time;
    float evaluated;
  } cases[] = {
      {1, 0, 15, 4},       // 15 modulo 11
      {1, 1, 15, 3},       // less the delay
      {1, 0, 10, 10},      // the end itself
      {1, 25, 3, 8},       // 3 - 25 brought up by whole end times
      {0, 25, 3, 0},       // without loop: 0
      {0, 0, 15, 15},      // no wrap without loop (the element holds its last key)
      {1, 0, -2, 8},       // a negative time counts from the end with loop on
      {1, 1e9f, 0.5f, 0},  // a huge delay in one step: 0.5 - 1e9 is a whole multiple of 10
  };
  for (const auto& c : cases) {
    SetParticleLoop(p, c.loop);
    SetParticleDelay(p, c.delay);
    p->last_time = -12345;  // so that every case evaluates
    SetParticleTime(p, c.time);
    EXPECT_FLOAT_EQ(c.evaluated, GetParticleTime(p)) << c.time << " " << c.delay;
    EXPECT_FLOAT_EQ(std::fmin(c.evaluated, 10), PositionLocal(p)._41) << c.time;
  }
  // The same time twice evaluates once; the set passes every time on.
  SetParticleLoop(p, 0);
  SetParticleDelay(p, 0);
  SetParticleTime(p, 5);
  p->elements[0]->position_frame->local._41 = -1;
  SetParticleTime(p, 5);
  EXPECT_EQ(-1.0f, PositionLocal(p)._41);
  ParticleSet* set = nullptr;
  ASSERT_EQ(0, CreateParticleSet(&set));
  AddParticleToSet(set, p);
  EXPECT_EQ(set, p->owner);
  SetParticleSetTime(set, 5);
  EXPECT_EQ(-1.0f, PositionLocal(p)._41);
  SetParticleSetTime(set, 6);
  EXPECT_FLOAT_EQ(6, PositionLocal(p)._41);
  EXPECT_EQ(6.0f, set->time);
  RemoveParticleFromSet(set, p);
  EXPECT_EQ(nullptr, p->owner);
  EXPECT_EQ(0u, set->member_count);
  AddParticleToSet(set, p);
  ReleaseObject(set);
  EXPECT_EQ(nullptr, p->owner);
  EXPECT_EQ(1, AsObject(p)->ref_count);
}

// A particle's elements are evaluated as one run, with reads asked for several elements ahead:
// a particle longer than that run-ahead, whose elements each hold a track of their own, has every
// element at its own track's value, the first and the last included, also where an element's
// lookup index is stale (a key added after the run was prepared, a key taken out since).
TEST_F(ParticleTest, EveryElementOfALongParticleReadsItsOwnTrack) {
  constexpr uint32_t kElements = 13;
  Particle* p = Make(kElements);
  ASSERT_NE(nullptr, p);
  AddParticlePositionKey(p, 12, 0, 0, 0);  // the particle's end time
  // Element i moves to x = 4 (i + 1) at time 8 (between 0 and 8 the x goes by a straight line
  // from 0), and to 0.5 x that at time 12: at time 4 it is at 2 (i + 1), at time 10 at 3 (i + 1).
  for (uint32_t i = 0; i < kElements; ++i) {
    const auto x = static_cast<float>(4 * (i + 1));
    AddParticleElementPositionKey(p->elements[i], 8, x, 0, 0);
    AddParticleElementPositionKey(p->elements[i], 12, 0.5f * x, 0, 0);
  }
  PrepareParticle(p);
  // Element 5 gains a key at 2 after the preparation (x = 1); element 9 loses its key at 12.
  AddParticleElementPositionKey(p->elements[5], 2, 1, 0, 0);
  ASSERT_EQ(1, RemoveParticleKey(p->elements[9], 12));
  const struct {
    float time;
    float per_element;  // x = per_element (i + 1)
  } cases[] = {{4, 2}, {10, 3}, {8, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    SetParticleTime(p, c.time);
    for (uint32_t i = 0; i < kElements; ++i) {
      SCOPED_TRACE(i);
      const auto whole = static_cast<float>(i + 1);
      float expected = c.per_element * whole;
      if (i == 5 && c.time == 4) expected = 1 + (4 * whole - 1) * (4.0f - 2) / (8 - 2);
      if (i == 9 && c.time == 10) expected = 4 * whole;  // past its last key, at 8
      EXPECT_FLOAT_EQ(expected, PositionLocal(p, i)._41);
    }
  }
}

TEST_F(ParticleTest, RandomTransformsComposeInCallOrderWithinTheirRanges) {
  Particle* p = Make(4);
  AddParticleRandomTransform(p, kParticleOffsetX, 2.5f, 2.5f);  // equal ends: exactly 2.5
  AddParticleRandomTransform(p, kParticleRotateZ, 90, 90);       // an angle drawn below 90
  for (uint32_t i = 0; i < 4; ++i) {
    const D3DXMATRIX& base = p->elements[i]->base;
    EXPECT_FLOAT_EQ(2.5f, std::hypot(base._41, base._42)) << i;  // offset, then turned about z
    const float angle = std::atan2(base._12, base._11);
    EXPECT_GE(angle, -1e-6f);
    EXPECT_LE(angle, kHalfTurn / 2 + 1e-6f);
    EXPECT_NEAR(base._41, 2.5f * std::cos(angle), 1e-5f);
  }
  D3DXMATRIX before[4];
  for (uint32_t i = 0; i < 4; ++i) before[i] = p->elements[i]->base;
  AddParticleRandomTransform(p, 0, 1, 2);
  AddParticleRandomTransform(p, 7, 1, 2);
  EXPECT_EQ(2u, p->random_count);
  for (int i = 0; i < 4; ++i) AddParticleRandomTransform(p, kParticleOffsetY, 0, 1);
  EXPECT_EQ(6u, p->random_count);
  for (uint32_t i = 0; i < 4; ++i) before[i] = p->elements[i]->base;
  AddParticleRandomTransform(p, kParticleOffsetZ, 5, 5);  // a seventh: nothing
  EXPECT_EQ(6u, p->random_count);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(0, std::memcmp(&before[i], &p->elements[i]->base, sizeof(D3DXMATRIX)));
  // Offsets in steps of 1/1000 from the minimum (ParticleRandom(1000) reaches 1023).
  Particle* q = Make(8);
  AddParticleRandomTransform(q, kParticleOffsetY, 2, 3);
  for (uint32_t i = 0; i < 8; ++i) {
    const float y = q->elements[i]->base._42;
    EXPECT_GE(y, 2.0f);
    EXPECT_LE(y, 3.024f);
    EXPECT_NEAR(std::round(y * 1000) / 1000, y, 1e-4f);
  }
}

// The program's generator worked apart: the classic linear congruential step, 15 bits out.
struct GeneratorModel {
  uint32_t state;
  int32_t Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>((state >> 16) & 0x7FFF);
  }
  // A draw up to about n: n above 32767 is halved and the draw doubled back.
  int32_t Below(int32_t n) {
    if (n <= 0) n = 1;
    int32_t doublings = 0;
    for (; n > 32767; n /= 2) ++doublings;
    return Next() / (32767 / n) * (1 << doublings);
  }
};

// Every element's base matrix by its exact draws from a known seed. The offset range
// (4, 4.003) is 2.99978 thousandths in single precision: its whole part 2 (not 3) sets the
// divisor, which the draws of these seeds tell apart. The turn's range spans 50000 thousandths, drawn by halving, and its angle is a second
// draw below the first. Draws go element by element within a call, calls in order.
TEST_F(ParticleTest, RandomTransformsTakeTheirExactDrawsFromTheSeed) {
  Particle* p = Make(3);
  for (unsigned seed : {4242u, 123u}) {
    SCOPED_TRACE(seed);
    for (uint32_t i = 0; i < 3; ++i) D3DXMatrixIdentity(&p->elements[i]->base);
    p->random_count = 0;
    srand(seed);
    AddParticleRandomTransform(p, kParticleOffsetX, 4.0f, 4.003f);
    AddParticleRandomTransform(p, kParticleRotateY, 10, 60);
    GeneratorModel g{seed};
    double offsets[3], angles[3];
    for (double& v : offsets) v = 4.0f + g.Below(2) / 1000.0;
    for (double& a : angles) {
      const double v = 10 + g.Below(50000) / 1000.0;
      a = g.Below(static_cast<int32_t>(v)) * 0.017453292;
    }
    for (uint32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const Mat4d expected = Mat4d::Move(offsets[i], 0, 0) * Mat4d::TurnY(angles[i]);
      ExpectMatrixNear(expected.ToD3dx(), p->elements[i]->base, 1e-5f);
    }
  }
}

TEST_F(ParticleTest, RemovedLastKeyAndTheRotationPastTheEnd) {
  Particle* p = Make(1);
  ParticleElement* e = p->elements[0];
  AddParticleRotationKey(p, 5, kHalfTurn / 2);
  AddParticlePositionKey(p, 8, 3, 0, 0);
  AddParticlePositionKey(p, 12, 9, 0, 0);
  EXPECT_EQ(0, RemoveParticleKey(e, 0));  // key 0 and time 0 stay
  EXPECT_EQ(0, RemoveParticleKey(e, 7));
  RemoveParticleKeys(p, 12);
  EXPECT_EQ(8.0f, GetParticleElementEndTime(e));
  EXPECT_EQ(8.0f, GetParticleEndTime(p));
  SetParticleTime(p, 20);  // past the new end: the key at 8, with the Z rotation of the key at 5
  EXPECT_FLOAT_EQ(3, PositionLocal(p)._41);
  EXPECT_NEAR(0, ShapeLocal(p)._11, 1e-6f);
  EXPECT_NEAR(1, ShapeLocal(p)._12, 1e-6f);
  AddParticlePositionKey(p, 30, 6, 0, 0);  // links after the new tail
  SetParticleTime(p, 19);
  EXPECT_FLOAT_EQ(4.5f, PositionLocal(p)._41);
  // The copy-out of the key between 8 and 30: the earlier key with interpolated matrices.
  ParticleKey key = {};
  EXPECT_EQ(0, GetParticleElementKey(e, 19, &key));
  EXPECT_EQ(8.0f, key.time);
  EXPECT_FLOAT_EQ(4.5f, key.translation._41);
  EXPECT_EQ(1, GetParticleElementKey(e, 8, &key));
  EXPECT_FLOAT_EQ(3.0f, key.translation._41);
  EXPECT_EQ(0, IsParticleKeyEmpty(e, 8));
  EXPECT_EQ(0, IsParticleKeyEmpty(e, 31));
  // Without elements the end time comes from the tracks alone.
  Particle* bare = Make(0);
  AddParticleCenterPositionKey(bare, 4, 1, 1, 1);
  RemoveParticleCenterKey(bare, 4);
  EXPECT_EQ(0.0f, GetParticleEndTime(bare));
}

TEST_F(ParticleTest, WorldMatricesAfterATraversalMatchHandBuiltOnes) {
  Frame* parent = nullptr;
  ASSERT_EQ(0, CreateFrame(nullptr, &parent));
  const D3DXMATRIX parent_local = Translation(0, 0, 20);
  SetFrameLocalMatrix(parent, &parent_local);
  Particle* p = Make(2, parent);
  AddParticleRandomTransform(p, kParticleOffsetY, 1.5f, 1.5f);
  // A turn about X in the base, so that the key's offset and the base do not commute: its angle
  // is each element's draw below 40 degrees from a known seed.
  srand(2025);
  AddParticleRandomTransform(p, kParticleRotateX, 40, 40);
  GeneratorModel g{2025};
  const double turns[2] = {g.Below(40) * 0.017453292, g.Below(40) * 0.017453292};
  AddParticleCenterPositionKey(p, 10, 10, 0, 0);
  AddParticlePositionKey(p, 10, 0, 0, 4);
  AddParticleScaleKey(p, 10, 3, 0.5f, 2);  // uneven: a turn on the wrong side shows
  AddParticleRotationKey(p, 10, kHalfTurn);
  PrepareParticle(p);
  for (int pass = 0; pass < 2; ++pass) {  // the second pass sees the first pass's parent worlds
    SetParticleTime(p, 5.0f + pass);
    UpdateFrameTransforms(SceneFrame);
  }
  const float f = 0.6f;
  D3DXMATRIX rotation, scaling, element_offset, base;
  D3DXMatrixRotationZ(&rotation, kHalfTurn * f);
  D3DXMatrixScaling(&scaling, 1 + 2 * f, 1 - 0.5f * f, 1 + f);
  element_offset = Translation(0, 0, 4 * f);
  const D3DXMATRIX centre = Translation(10 * f, 0, 0);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(0.0, turns[i]) << "the seed gives a turn";
    base = Translation(0, 1.5f, 0) * Mat4d::TurnX(turns[i]).ToD3dx();
    const D3DXMATRIX position_world = element_offset * base * centre * parent_local;
    const D3DXMATRIX shape_world = rotation * scaling * position_world;
    ExpectMatrixNear(position_world, p->elements[i]->position_frame->world, 1e-4f);
    ExpectMatrixNear(shape_world, p->elements[i]->shape_frame->world, 1e-4f);
  }
  ReleaseObject(p);
  made_.clear();
  ReleaseObject(parent);
}

TEST_F(ParticleTest, DriftGrowsWithTheSquareOfTheTime) {
  Particle* p = Make(1);
  AddParticlePositionKey(p, 100, 0, 0, 0);
  ParticleDrift drift = {};
  drift.direction[0] = 1;
  drift.direction[1] = 0.5f;
  drift.period = 2;
  drift.acceleration = 0.5f;
  drift.start_time = 1;
  SetParticleDrift(p, 1, &drift);
  EXPECT_EQ(0.5f, p->elements[0]->inverse_period);
  for (float t : {1.0f, 3.0f, 5.0f, 9.0f}) {
    SetParticleTime(p, t);
    UpdateFrameTransforms(SceneFrame);
    const float x = (t - 1) / 2;
    const float s = 0.5f * x * x;
    EXPECT_FLOAT_EQ(s, p->elements[0]->shape_frame->world._41) << t;
    EXPECT_FLOAT_EQ(s / 2, p->elements[0]->shape_frame->world._42) << t;
  }
  // A period of 0 or not a finite number turns the drift off.
  for (float period : {0.0f, std::nanf(""), INFINITY}) {
    drift.period = period;
    SetParticleDrift(p, 1, &drift);
    EXPECT_EQ(0, p->elements[0]->drift_on) << period;
    SetParticleTime(p, 7.0f + period);
    EXPECT_TRUE(std::isfinite(ShapeLocal(p)._41)) << period;
  }
  // Random acceleration and phase are drawn per element in steps of 1/1000.
  drift.period = 1;
  drift.random_acceleration = 1;
  drift.random_acceleration_min = 0.25f;
  drift.random_acceleration_max = 0.25f;
  drift.random_phase = 1;
  drift.random_phase_min = 1;
  drift.random_phase_max = 2;
  SetParticleDrift(p, 1, &drift);
  EXPECT_EQ(0.25f, p->elements[0]->random_acceleration);
  EXPECT_GE(p->elements[0]->random_phase, 1.0f);
  EXPECT_LE(p->elements[0]->random_phase, 2.024f);
  SetParticleDrift(p, 0, &drift);
  EXPECT_EQ(0, p->elements[0]->drift_on);
}

TEST_F(ParticleTest, BillboardTurnsTheShapeTowardTheCamera) {
  Particle* p = Make(1);
  const D3DXMATRIX eye = Translation(3, 4, -12);
  SetFrameLocalMatrix(CameraFrame, &eye);
  UpdateFrameTransforms(SceneFrame);
  SetParticleBillboard(p, 1);
  AddParticlePositionKey(p, 10, 0, 0, 0);
  SetParticleTime(p, 2);
  UpdateFrameTransforms(SceneFrame);
  const D3DXMATRIX& world = p->elements[0]->shape_frame->world;
  D3DXVECTOR3 toward(3, 4, -12);
  D3DXVec3Normalize(&toward, &toward);
  EXPECT_NEAR(toward.x, world._31, 1e-4f);
  EXPECT_NEAR(toward.y, world._32, 1e-4f);
  EXPECT_NEAR(toward.z, world._33, 1e-4f);
  // Without the flag the shape keeps its own axes.
  SetParticleBillboard(p, 0);
  SetParticleTime(p, 3);
  UpdateFrameTransforms(SceneFrame);
  EXPECT_NEAR(1, p->elements[0]->shape_frame->world._33, 1e-6f);
}

// The drift and the billboard turn both bring the shape's world matrix back through the inverse
// of its parent-world matrix: the element's frames are, bit for bit, those of the written steps
// (the drift's product, the plain TurnFrameToward on the same matrices), also when that parent
// has no inverse (the drift then leaves the local matrix, the turn takes the identity).
TEST_F(ParticleTest, DriftAndTurnGiveTheWrittenStepsBitForBit) {
  const D3DXMATRIX eye = Translation(3, 4, -12);
  SetFrameLocalMatrix(CameraFrame, &eye);
  const struct {
    const char* what;
    bool drift, billboard, singular;
  } cases[] = {
      {"drift and turn", true, true, false},
      {"drift alone", true, false, false},
      {"turn alone", false, true, false},
      {"drift, singular parent", true, false, true},
      {"turn, singular parent", false, true, true},
      {"both, singular parent", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Made first: hanging a frame updates every world matrix in the scene.
    Frame* plain = nullptr;  // for the plain turn
    ASSERT_EQ(0, CreateFrame(nullptr, &plain));
    Frame* parent = nullptr;
    ASSERT_EQ(0, CreateFrame(nullptr, &parent));
    D3DXMATRIX parent_local;
    D3DXMatrixRotationYawPitchRoll(&parent_local, 0.4f, -0.3f, 1.2f);
    D3DXMATRIX uneven;
    D3DXMatrixScaling(&uneven, c.singular ? 0.0f : 1.5f, 0.5f, 2.0f);
    parent_local = uneven * parent_local * Translation(0.5f, -1, 20);
    SetFrameLocalMatrix(parent, &parent_local);
    Particle* p = Make(1, parent);
    AddParticlePositionKey(p, 10, 1, 2, 4);
    AddParticleScaleKey(p, 10, 3, 0.5f, 2);
    AddParticleRotationKey(p, 10, 1.3f);
    ParticleDrift drift = {};
    drift.direction[0] = 1, drift.direction[1] = 0.5f, drift.direction[2] = -0.25f;
    drift.period = 3, drift.acceleration = 0.7f, drift.start_time = 1, drift.phase = 0.1f;
    SetParticleDrift(p, c.drift ? 1 : 0, &drift);
    SetParticleBillboard(p, c.billboard ? 1 : 0);
    PrepareParticle(p);
    SetParticleTime(p, 5);
    UpdateFrameTransforms(SceneFrame);  // the parent-world matrices the next time sees
    ParticleElement* e = p->elements[0];
    const D3DXMATRIX parent_world = e->shape_frame->parent_world;
    const float t = 6.5f;
    ParticleKey key;
    GetParticleElementKey(e, t, &key);  // the matrices interpolated to t
    SetParticleTime(p, t);

    D3DXMATRIX world = key.scaling * parent_world, local = key.scaling, inverse;
    const bool inverted = D3DXMatrixInverse(&inverse, nullptr, &parent_world) != nullptr;
    EXPECT_EQ(!c.singular, inverted);
    if (c.drift) {
      const float x = (t - drift.start_time + drift.phase * drift.period +
                       e->random_phase * drift.period) *
                      e->inverse_period;
      const float s = (drift.acceleration + e->random_acceleration) * x * x;
      world = world * Translation(s * drift.direction[0], s * drift.direction[1],
                                  s * drift.direction[2]);
      if (inverted) local = world * inverse;
    }
    if (c.billboard) {
      plain->local = local;
      plain->parent_world = parent_world;
      TurnFrameToward(plain, CameraFrame, 0);
      world = plain->world;
      local = plain->local;
    }
    ApplyParticleRotation(&local, &key.rotation);
    const Frame* shape = e->shape_frame;
    EXPECT_EQ(0, std::memcmp(&world, &shape->world, sizeof world)) << "shape world";
    EXPECT_EQ(0, std::memcmp(&local, &shape->local, sizeof local)) << "shape local";
    const D3DXMATRIX position = key.translation * e->base;
    EXPECT_EQ(0, std::memcmp(&position, &e->position_frame->local, sizeof position));
    ReleaseObject(p);
    made_.clear();
    ReleaseObject(parent);
    ReleaseObject(plain);
  }
}

TEST(ParticleRandomTest, HalvingsDoubleTheDraw) {
  const struct {
    int32_t n;
    int32_t divisor;
    int32_t factor;
  } cases[] = {{0, 32767, 1}, {-4, 32767, 1}, {32767, 1, 1}, {70000, 1, 4}, {100, 327, 1}};
  for (const auto& c : cases) {
    for (unsigned seed : {1u, 99u}) {
      srand(seed);
      const int32_t expected = rand() / c.divisor * c.factor;
      srand(seed);
      EXPECT_EQ(expected, ParticleRandom(c.n)) << c.n;
    }
  }
}

// A headless frame with a particle system and a morphed mesh, read back from the back buffer:
// the morph has moved its quad to the right, the particle's element sits above the centre.
TEST_F(ParticleTest, ADrawnFrameShowsTheParticleAndTheMorphedMesh) {
  SetLighting(0);  // white vertices on the cleared background
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  SetFrameLocalMatrix(CameraFrame, &identity);

  Frame* stage = nullptr;
  ASSERT_EQ(0, CreateFrame(nullptr, &stage));
  const D3DXMATRIX ahead = Translation(0, 0, 10);
  SetFrameLocalMatrix(stage, &ahead);
  Particle* p = Make(1, stage);
  AddParticlePositionKey(p, 10, 0, 1.5f, 0);
  SetParticleTime(p, 10);

  Mesh* morphed = nullptr;
  ASSERT_EQ(0, CreateMesh(&morphed, kMeshVertexFormat, 4));
  MeshVertex v[4];
  std::memcpy(v, quad_->vertices, sizeof v);
  const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
  ASSERT_EQ(0, SetMeshVertices(morphed, v, 4, idx, 6));
  MorphAnimation* morph = nullptr;
  ASSERT_EQ(0, CreateMorphAnimation(&morph));
  SetMorphAnimationMesh(morph, morphed);
  MorphKey key = {};
  key.vertices = v;
  key.vertex_count = 4;
  ASSERT_EQ(0, AddMorphAnimationKey(morph, 0, &key));
  for (MeshVertex& vertex : v) vertex.x += 2;
  ASSERT_EQ(0, AddMorphAnimationKey(morph, 10, &key));
  EvaluateMorphAnimation(morph, 10);
  Frame* holder = nullptr;
  ASSERT_EQ(0, CreateFrame(stage, &holder));
  SetFrameVisual(holder, AsObject(morphed));

  D3dxContext->SetClearColor(0x000040);
  ASSERT_EQ(0, ClearScreen(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
  ASSERT_EQ(0, BeginScene());
  RenderScene(SceneFrame);
  FlushRenderQueues(1);
  EndScene();
  BuildViewportMatrix();  // the screen projection of the points read back

  auto pixel_at = [](const D3DXMATRIX& world, float dx, float dy) {
    const D3DXMATRIX moved = Translation(dx, dy, 0) * world;
    int32_t x = 0, y = 0;
    ProjectToScreen(&moved, &x, &y);
    PixelBuffer* back = SurfacePixels(BackBuffer);
    uint32_t argb = 0;
    if (x >= 0 && y >= 0 && x < 640 && y < 480)
      ConvertRowToArgb(back->format, back->At(x, y), &argb, 1);
    return argb & 0xFFFFFF;
  };
  const D3DXMATRIX& element = p->elements[0]->shape_frame->world;
  EXPECT_EQ(0xFFFFFFu, pixel_at(element, 0, 0));
  EXPECT_EQ(0x000040u, pixel_at(element, 0, -1.2f));  // below the element: background
  EXPECT_EQ(0xFFFFFFu, pixel_at(holder->world, 2, 0));  // the morphed quad, moved right
  EXPECT_EQ(0x000040u, pixel_at(holder->world, 0, 0));     // where the first key had it

  ReleaseObject(morph);
  ReleaseObject(holder);
  ReleaseObject(morphed);
  ReleaseObject(p);
  made_.clear();
  ReleaseObject(stage);
}

}  // namespace
