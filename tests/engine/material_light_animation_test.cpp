// Material and light animations and their sets on a started engine: key 0 as the bound
// object's own look, the wrap, interpolation and hold, keys by index and whole time, the
// lighting operations of light sets, and a drawn frame whose transform, material and light
// follow their groups, read back from the device.
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/anim/animation_set.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/render/frame.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_queue.h"
#include "engine/render/traversal.h"
#include "engine_fixture.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The diffuse alpha (0.2 + 0.6 r) changes between looks, so an alpha not interpolated shows.
D3DMATERIAL7 Look(float r, float g, float b, float power, float ambient = 0.25f) {
  D3DMATERIAL7 m = {};
  m.diffuse = {r, g, b, 0.2f + 0.6f * r};
  m.ambient = {ambient, ambient, ambient, 0.5f};
  m.specular = {r / 2, g / 2, b / 2, 0.75f};
  m.emissive = {b, r, g, 0.125f};
  m.power = power;
  return m;
}

// The alphas change with the level, so an alpha carried along with the colours shows.
D3DLIGHT7 Lamp(float level, float x) {
  D3DLIGHT7 l = {};
  l.dltType = D3DLIGHT_POINT;
  l.dcvDiffuse = {level, level, level, 0.25f + 0.5f * level};
  l.dcvSpecular = {level, 0.0f, 0.0f, 0.5f * level};
  l.dcvAmbient = {0.0f, level, 0.0f, 1.0f - 0.5f * level};
  l.dvPosition = {x, x, x};
  l.dvRange = 10.0f * level;
  l.dvAttenuation0 = 1.0f;
  l.dvAttenuation1 = level;
  l.dvAttenuation2 = 3.0f;
  l.dvTheta = 0.5f;
  l.dvPhi = 0.7f;
  return l;
}

class MaterialAnimationTest : public StartedEngine {
 protected:
  void SetUp() override {
    StartedEngine::SetUp();
    ASSERT_EQ(0, CreateMaterial(&material_));
    ASSERT_EQ(0, CreateMaterialAnimation(&track_));
  }
  void TearDown() override {
    if (track_) ReleaseObject(track_);
    ReleaseObject(material_);
    StartedEngine::TearDown();
  }
  // Bound to a material of look (0, 0, 0), keys at 0 (the bound look) and 10 (white, power 10).
  void TwoKeys() {
    const D3DMATERIAL7 black = Look(0, 0, 0, 0);
    SetMaterialData(material_, &black);
    SetMaterialAnimationMaterial(track_, material_);
    const D3DMATERIAL7 white = Look(1, 1, 1, 10, 0.5f);
    AddMaterialAnimationKey(track_, 10.0f, &white);
  }
  D3DMATERIAL7 Shown() const {
    D3DMATERIAL7 m;
    GetMaterialData(material_, &m);
    return m;
  }
  Material* material_ = nullptr;
  MaterialAnimation* track_ = nullptr;
};

TEST_F(MaterialAnimationTest, KeyZeroIsTheMaterialsOwnLookAndComesBackAtTheEnd) {
  D3DMATERIAL7 k0;
  ASSERT_EQ(1, GetMaterialAnimationKeyByIndex(track_, 0, &k0));
  EXPECT_EQ(1.0f, k0.diffuse.a);
  EXPECT_EQ(0.0f, k0.ambient.r);
  EXPECT_EQ(1u, GetMaterialAnimationKeyCount(track_));

  // Null binds nothing: key 0 keeps its defaults.
  SetMaterialAnimationMaterial(track_, nullptr);
  Material* bound = material_;
  GetMaterialAnimationMaterial(track_, &bound);
  EXPECT_EQ(nullptr, bound);

  const D3DMATERIAL7 own = Look(0.2f, 0.3f, 0.4f, 5);
  SetMaterialData(material_, &own);
  SetMaterialAnimationMaterial(track_, material_);
  EXPECT_EQ(2, AsObject(material_)->ref_count);
  // A track of key 0 alone changes nothing, whatever the time.
  const D3DMATERIAL7 other = Look(0.9f, 0.9f, 0.9f, 1);
  SetMaterialData(material_, &other);
  EvaluateMaterialAnimation(track_, 3.0f);
  EXPECT_EQ(0.9f, Shown().diffuse.r);

  ReleaseObject(track_);
  track_ = nullptr;
  EXPECT_EQ(1, AsObject(material_)->ref_count);
  EXPECT_EQ(0.2f, Shown().diffuse.r);
  EXPECT_EQ(5.0f, Shown().power);
}

TEST_F(MaterialAnimationTest, ExactKeysInterpolationsAndTheWrap) {
  TwoKeys();
  SetMaterialAnimationLoop(track_, 1);
  struct Case {
    float t;
    float f;  // the fraction shown; -1: the key at 10 exactly
  } cases[] = {{10.0f, -1},  {15.0f, 0.4f}, {2.5f, 0.25f},
               {4e9f, 0.7f}, {-3.0f, 0.0f}, {kNaN, 0.0f}};
  for (const Case& c : cases) {
    EvaluateMaterialAnimation(track_, c.t);
    const D3DMATERIAL7 m = Shown();
    if (c.f < 0) {
      EXPECT_EQ(0.5f, m.ambient.r) << c.t;  // an exact key shows its own ambient
      EXPECT_EQ(10.0f, m.power) << c.t;
      continue;
    }
    if (c.f == 0.0f) {
      EXPECT_EQ(0.25f, m.ambient.r) << c.t;  // key 0 exactly
      continue;
    }
    EXPECT_FLOAT_EQ(c.f, m.diffuse.r) << c.t;
    EXPECT_FLOAT_EQ(c.f, m.diffuse.g) << c.t;
    EXPECT_FLOAT_EQ(0.2f + 0.6f * c.f, m.diffuse.a) << c.t;
    EXPECT_FLOAT_EQ(c.f / 2, m.specular.r) << c.t;
    EXPECT_FLOAT_EQ(c.f / 2, m.specular.b) << c.t;
    EXPECT_FLOAT_EQ(c.f, m.emissive.b) << c.t;
    EXPECT_FLOAT_EQ(10 * c.f, m.power) << c.t;
    EXPECT_EQ(1.0f, m.ambient.r) << c.t;
    EXPECT_EQ(0.0f, m.ambient.a) << c.t;
    EXPECT_EQ(0.75f, m.specular.a) << c.t;  // the earlier key's
    EXPECT_EQ(0.125f, m.emissive.a) << c.t;
  }
  // A length with a fraction: 10.5 is at or past it and wraps to trunc(10.5) modulo 11 = 10,
  // between the keys at f = 10 / 10.5, not onto the last key.
  const D3DMATERIAL7 white = Look(1, 1, 1, 10.5f);
  AddMaterialAnimationKey(track_, 10.5f, &white);
  ASSERT_EQ(1, DeleteMaterialAnimationKey(track_, 10.0f));
  EvaluateMaterialAnimation(track_, 10.5f);
  EXPECT_FLOAT_EQ(10.0f, Shown().power);
  EXPECT_EQ(1.0f, Shown().ambient.r);
}

// Past the last key (loop off, or a length below 1) the last key holds.
TEST_F(MaterialAnimationTest, PastTheLastKeyItHolds) {
  TwoKeys();
  EvaluateMaterialAnimation(track_, 25.0f);
  EXPECT_EQ(10.0f, Shown().power);
  EXPECT_EQ(0.5f, Shown().ambient.r);

  MaterialAnimation* short_track = nullptr;
  ASSERT_EQ(0, CreateMaterialAnimation(&short_track));
  SetMaterialAnimationMaterial(short_track, material_);
  const D3DMATERIAL7 look = Look(0.5f, 0.5f, 0.5f, 3);
  AddMaterialAnimationKey(short_track, 0.5f, &look);
  SetMaterialAnimationLoop(short_track, 1);
  EvaluateMaterialAnimation(short_track, 3.0f);
  EXPECT_EQ(3.0f, Shown().power);
  ReleaseObject(short_track);
}

TEST_F(MaterialAnimationTest, KeysByIndexAndByWholeTime) {
  TwoKeys();
  const D3DMATERIAL7 mid = Look(0.5f, 0.5f, 0.5f, 7);
  AddMaterialAnimationKey(track_, 9.7f, &mid);
  EXPECT_EQ(3u, GetMaterialAnimationKeyCount(track_));
  D3DMATERIAL7 m;
  ASSERT_EQ(1, GetMaterialAnimationKey(track_, 9, &m));
  EXPECT_EQ(7.0f, m.power);
  EXPECT_EQ(0, GetMaterialAnimationKey(track_, 8, &m));
  const D3DMATERIAL7 changed = Look(0, 0, 0, 8);
  EXPECT_EQ(1, SetMaterialAnimationKeyAtTime(track_, 9, &changed));
  EXPECT_EQ(0, SetMaterialAnimationKeyAtTime(track_, 11, &changed));
  ASSERT_EQ(1, GetMaterialAnimationKeyByIndex(track_, 1, &m));
  EXPECT_EQ(8.0f, m.power);
  EXPECT_EQ(0, GetMaterialAnimationKeyByIndex(track_, 3, &m));
  EXPECT_EQ(1, SetMaterialAnimationKeyByIndex(track_, 2, &mid));
  EXPECT_EQ(0, SetMaterialAnimationKeyByIndex(track_, 3, &mid));
  EXPECT_EQ(9.7f, GetMaterialAnimationKeyTime(track_, 1));
  EXPECT_EQ(-1.0f, GetMaterialAnimationKeyTime(track_, 3));
  // The same time again replaces the key.
  AddMaterialAnimationKey(track_, 9.7f, &changed);
  EXPECT_EQ(3u, GetMaterialAnimationKeyCount(track_));
}

TEST_F(MaterialAnimationTest, DeletingTheLastKeyMovesTheEndBack) {
  TwoKeys();
  const D3DMATERIAL7 mid = Look(0.5f, 0.5f, 0.5f, 7);
  AddMaterialAnimationKey(track_, 5.0f, &mid);
  EXPECT_EQ(0, DeleteMaterialAnimationKey(track_, 0.0f));
  EXPECT_EQ(0, DeleteMaterialAnimationKey(track_, 6.0f));
  EXPECT_EQ(1, DeleteMaterialAnimationKey(track_, 10.0f));
  EXPECT_EQ(5.0f, GetMaterialAnimationEndTime(track_));
  // Past the new end the key at 5 is the last one: found there, and held by evaluation.
  MaterialAnimationKey *before, *next;
  EXPECT_EQ(0, FindMaterialAnimationKey(track_, 7.0f, &before, &next));
  EXPECT_EQ(5.0f, before->time);
  EvaluateMaterialAnimation(track_, 7.0f);
  EXPECT_EQ(7.0f, Shown().power);
  AddMaterialAnimationKey(track_, 20.0f, &mid);
  EXPECT_EQ(1, FindMaterialAnimationKey(track_, 20.0f, &before, &next));
  EXPECT_EQ(5.0f, before->previous->time);
  EXPECT_EQ(nullptr, next);
  // Walked from key 0, the new key follows the one at 5.
  EXPECT_EQ(20.0f, GetMaterialAnimationKeyTime(track_, 2));
  EXPECT_EQ(3u, GetMaterialAnimationKeyCount(track_));
}

// Times below 0 or not a number add no key (a key linked before key 0 made a cycle) and read as
// 0 in lookups, on both pointer-linked track types.
TEST_F(MaterialAnimationTest, BadTimesAddNoKeyOnEitherTrackType) {
  TwoKeys();
  LightAnimation* light_track = nullptr;
  ASSERT_EQ(0, CreateLightAnimation(&light_track));
  const D3DMATERIAL7 look = Look(1, 0, 0, 1);
  const D3DLIGHT7 lamp = Lamp(1, 0);
  for (float t : {-1.0f, -1e-20f, -4e9f, kNaN}) {
    AddMaterialAnimationKey(track_, t, &look);
    AddLightAnimationKey(light_track, t, &lamp);
    EXPECT_EQ(2u, GetMaterialAnimationKeyCount(track_)) << t;
    EXPECT_EQ(1u, GetLightAnimationKeyCount(light_track)) << t;
    EXPECT_EQ(10.0f, GetMaterialAnimationEndTime(track_)) << t;
    EXPECT_EQ(0, DeleteMaterialAnimationKey(track_, t)) << t;
    MaterialAnimationKey *before, *next;
    EXPECT_EQ(1, FindMaterialAnimationKey(track_, t, &before, &next)) << t;
    EXPECT_EQ(0.0f, before->time) << t;
    LightAnimationKey *light_before, *light_next;
    EXPECT_EQ(1, FindLightAnimationKey(light_track, t, &light_before, &light_next)) << t;
    EXPECT_EQ(light_track->keys.first, light_before) << t;
  }
  ReleaseObject(light_track);
}

TEST_F(MaterialAnimationTest, SetsDriveTheirMembersOncePerTime) {
  TwoKeys();
  MaterialAnimationSet* set = nullptr;
  ASSERT_EQ(0, CreateMaterialAnimationSet(&set));
  AddMaterialAnimationToSet(set, track_);
  EXPECT_EQ(1u, GetMaterialAnimationSetCount(set));
  EXPECT_EQ(track_, GetMaterialAnimationSetMember(set, 0));
  EXPECT_EQ(nullptr, GetMaterialAnimationSetMember(set, 1));
  SetMaterialAnimationSetTime(set, 5.0f);
  EXPECT_EQ(5.0f, Shown().power);
  const D3DMATERIAL7 other = Look(0, 0, 0, 99);
  SetMaterialData(material_, &other);
  SetMaterialAnimationSetTime(set, 5.0f);
  EXPECT_EQ(99.0f, Shown().power);
  RemoveMaterialAnimationFromSet(set, track_);
  EXPECT_EQ(0u, GetMaterialAnimationSetCount(set));
  ReleaseObject(set);
}

class LightAnimationTest : public StartedEngine {
 protected:
  void SetUp() override {
    StartedEngine::SetUp();
    ASSERT_EQ(0, CreateLight(&light_, nullptr));
    ASSERT_EQ(0, CreateLightAnimation(&track_));
    ASSERT_EQ(0, CreateLightAnimationSet(&set_));
  }
  void TearDown() override {
    ReleaseObject(set_);
    if (track_) ReleaseObject(track_);
    ReleaseObject(light_);
    StartedEngine::TearDown();
  }
  // Bound to a light of level 0 at x = 0; a key at 10 of level 1 at x = 10.
  void TwoKeys() {
    const D3DLIGHT7 dark = Lamp(0, 0);
    SetLightData(light_, &dark);
    SetLightAnimationLight(track_, light_);
    const D3DLIGHT7 bright = Lamp(1, 10);
    AddLightAnimationKey(track_, 10.0f, &bright);
  }
  D3DLIGHT7 OnDevice(const Light* light) const {
    D3DLIGHT7 l = {};
    D3dDevice->GetLight(light->slot, &l);
    return l;
  }
  Light* light_ = nullptr;
  LightAnimation* track_ = nullptr;
  LightAnimationSet* set_ = nullptr;
};

TEST_F(LightAnimationTest, NewTracksHoldTheDefaultLight) {
  D3DLIGHT7 k0;
  ASSERT_EQ(1, GetLightAnimationKeyByIndex(track_, 0, &k0));
  EXPECT_EQ(D3DLIGHT_DIRECTIONAL, k0.dltType);
  EXPECT_EQ(99999.0f, k0.dvRange);
  EXPECT_EQ(0.8f, k0.dvTheta);
  EXPECT_EQ(1.0f, k0.dcvDiffuse.r);
  EXPECT_EQ(0.0f, k0.dcvDiffuse.a);
  SetLightAnimationLight(track_, nullptr);  // binds nothing
  Light* bound = light_;
  GetLightAnimationLight(track_, &bound);
  EXPECT_EQ(nullptr, bound);
  ASSERT_EQ(1, GetLightAnimationKeyByIndex(track_, 0, &k0));
  EXPECT_EQ(D3DLIGHT_DIRECTIONAL, k0.dltType);
}

// Only colours, range and the linear attenuation follow the keys; the light always wraps.
TEST_F(LightAnimationTest, InterpolationKeepsTheLightsPlaceAndAlwaysWraps) {
  TwoKeys();
  struct Case {
    float t;
    float f;  // -1: the key at 10 exactly
  } cases[] = {{10.0f, -1}, {14.0f, 0.3f}, {5.0f, 0.5f}, {4e9f, 0.7f}, {-2.0f, 0.0f}};
  for (const Case& c : cases) {
    EvaluateLightAnimation(track_, c.t);
    const D3DLIGHT7 l = OnDevice(light_);
    if (c.f < 0) {
      EXPECT_EQ(10.0f, l.dvPosition.x) << c.t;
      continue;
    }
    EXPECT_FLOAT_EQ(c.f, l.dcvDiffuse.g) << c.t;
    EXPECT_FLOAT_EQ(c.f, l.dcvSpecular.r) << c.t;
    EXPECT_FLOAT_EQ(c.f, l.dcvAmbient.g) << c.t;
    EXPECT_FLOAT_EQ(10 * c.f, l.dvRange) << c.t;
    EXPECT_FLOAT_EQ(c.f, l.dvAttenuation1) << c.t;
    if (c.f > 0) {
      EXPECT_EQ(10.0f, l.dvPosition.x) << c.t;  // left where the key at 10 put it
      // The alphas too: the key at 10 set 0.75, 0.5 and 0.5, and no interpolation moves them.
      EXPECT_EQ(0.75f, l.dcvDiffuse.a) << c.t;
      EXPECT_EQ(0.5f, l.dcvSpecular.a) << c.t;
      EXPECT_EQ(0.5f, l.dcvAmbient.a) << c.t;
    }
    EXPECT_EQ(3.0f, l.dvAttenuation2) << c.t;
  }
}

TEST_F(LightAnimationTest, AShortTrackNeverWrapsAndHoldsItsLastKey) {
  SetLightAnimationLight(track_, light_);
  const D3DLIGHT7 lamp = Lamp(0.5f, 4);
  AddLightAnimationKey(track_, 0.5f, &lamp);
  EvaluateLightAnimation(track_, 7.0f);
  EXPECT_EQ(4.0f, OnDevice(light_).dvPosition.x);
  EXPECT_EQ(D3DLIGHT_POINT, OnDevice(light_).dltType);
}

TEST_F(LightAnimationTest, KeysByIndexAndByTruncatedTime) {
  TwoKeys();
  const D3DLIGHT7 mid = Lamp(0.5f, 5);
  AddLightAnimationKey(track_, 6.5f, &mid);
  D3DLIGHT7 l;
  ASSERT_EQ(1, GetLightAnimationKey(track_, 6.9f, &l));
  EXPECT_EQ(5.0f, l.dvPosition.x);
  EXPECT_EQ(0, GetLightAnimationKey(track_, 7.0f, &l));
  EXPECT_EQ(1, SetLightAnimationKeyAtTime(track_, 10.2f, &mid));
  ASSERT_EQ(1, GetLightAnimationKeyByIndex(track_, 2, &l));
  EXPECT_EQ(5.0f, l.dvPosition.x);
  EXPECT_EQ(0, SetLightAnimationKeyByIndex(track_, 3, &mid));
  EXPECT_EQ(6.5f, GetLightAnimationKeyTime(track_, 1));
  EXPECT_EQ(-1.0f, GetLightAnimationKeyTime(track_, 3));
  EXPECT_EQ(0, DeleteLightAnimationKey(track_, 0.0f));
  EXPECT_EQ(1, DeleteLightAnimationKey(track_, 10.0f));
  EXPECT_EQ(6.5f, track_->keys.length);
  EXPECT_EQ(2u, GetLightAnimationKeyCount(track_));
}

TEST_F(LightAnimationTest, DestroyingTheTrackRestoresTheLightAndLeavesItAlive) {
  TwoKeys();
  EvaluateLightAnimation(track_, 10.0f);
  EXPECT_EQ(2, AsObject(light_)->ref_count);
  ReleaseObject(track_);
  track_ = nullptr;
  EXPECT_EQ(1, AsObject(light_)->ref_count);
  EXPECT_EQ(0.0f, OnDevice(light_).dvPosition.x);
  EXPECT_EQ(0.0f, OnDevice(light_).dcvDiffuse.r);
}

TEST_F(LightAnimationTest, SetTimeWithTheEqualTimeSkip) {
  TwoKeys();
  AddLightAnimationToSet(set_, track_);
  EXPECT_EQ(1u, GetLightAnimationSetCount(set_));
  EXPECT_EQ(track_, GetLightAnimationSetMember(set_, 0));
  EXPECT_EQ(nullptr, GetLightAnimationSetMember(set_, 1));
  SetLightAnimationSetTime(set_, 5.0f);
  EXPECT_FLOAT_EQ(0.5f, OnDevice(light_).dcvDiffuse.r);
  const D3DLIGHT7 other = Lamp(0.9f, 0);
  SetLightData(light_, &other);
  SetLightAnimationSetTime(set_, 5.0f);
  EXPECT_FLOAT_EQ(0.9f, OnDevice(light_).dcvDiffuse.r);
}

// A member without a Light (a reader's track whose light could not be made) is passed over by
// every lighting operation.
TEST_F(LightAnimationTest, LightingOperationsOfTheSet) {
  TwoKeys();
  LightAnimation* unlit = nullptr;
  ASSERT_EQ(0, CreateLightAnimation(&unlit));
  AddLightAnimationToSet(set_, unlit);
  AddLightAnimationToSet(set_, track_);
  ReleaseObject(unlit);

  SetLightAnimationSetPointLights(nullptr, 1, 1, 1, 0, 0, 0);  // nothing
  SetLightAnimationSetPointLights(set_, 0.25f, 0.5f, 0.75f, 1, 2, 3);
  const D3DLIGHT7 point = OnDevice(light_);
  EXPECT_EQ(D3DLIGHT_POINT, point.dltType);
  EXPECT_EQ(0.5f, point.dcvDiffuse.g);
  EXPECT_EQ(0.25f, point.dcvDiffuse.a);  // kept
  EXPECT_EQ(0.0f, point.dcvSpecular.r);
  EXPECT_EQ(0.0f, point.dcvAmbient.g);
  EXPECT_EQ(3.0f, point.dvPosition.z);
  EXPECT_EQ(50.0f, point.dvRange);
  EXPECT_EQ(1.0f, point.dvAttenuation0);
  EXPECT_EQ(0.0f, point.dvAttenuation2);
  EXPECT_EQ(0.5f, point.dvTheta);  // kept
  BOOL enabled = FALSE;
  D3dDevice->GetLightEnable(light_->slot, &enabled);
  EXPECT_TRUE(enabled);

  D3dDevice->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  ApplyLightAnimationSet(nullptr);
  EXPECT_EQ(1u, RenderState(D3DRENDERSTATE_LIGHTING));
  D3DLIGHT7 changed = Lamp(0.125f, 6);
  light_->light = changed;  // not yet on the device
  D3dDevice->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  ApplyLightAnimationSet(set_);
  EXPECT_EQ(1u, RenderState(D3DRENDERSTATE_LIGHTING));
  EXPECT_EQ(6.0f, OnDevice(light_).dvPosition.x);

  // The first member has no Light: nothing is saved; with the lit track first, its record is.
  D3DLIGHT7 before = SavedLightTable[3];
  SaveLightToTable(set_, 3);
  EXPECT_EQ(0, std::memcmp(&before, &SavedLightTable[3], sizeof before));
  RemoveLightAnimationFromSet(set_, set_->members[0]);
  SaveLightToTable(set_, 3);
  EXPECT_EQ(6.0f, SavedLightTable[3].dvPosition.z);
  SaveLightToTable(set_, 64);  // outside the table: nothing
  SaveLightToTable(set_, -1);
  SaveLightToTable(nullptr, 0);
}

TEST_F(LightAnimationTest, ASingleLightSetOwnsItsNewLight) {
  LightAnimationSet* slot = set_;
  AddRefObject(set_);  // the slot's set is released once by the call
  CreateSingleLightAnimationSet(&slot);
  ASSERT_NE(set_, slot);
  EXPECT_EQ(1, AsObject(set_)->ref_count);
  ASSERT_EQ(1u, GetLightAnimationSetCount(slot));
  LightAnimation* member = GetLightAnimationSetMember(slot, 0);
  Light* light = member->light;
  ASSERT_NE(nullptr, light);
  EXPECT_EQ(1, AsObject(member)->ref_count);
  EXPECT_EQ(1, AsObject(light)->ref_count);
  EXPECT_EQ(D3DLIGHT_DIRECTIONAL, member->keys.first->light.dltType);
  const int32_t device_slot = light->slot;
  EXPECT_EQ(1, LightSlots[device_slot]);
  ReleaseObject(slot);
  EXPECT_EQ(0, LightSlots[device_slot]);
}

// A drawn frame whose transform, material and light follow their three groups: the device's
// world matrix, material and light read back after the frame has been drawn.
TEST_F(LightAnimationTest, ADrawnFrameFollowsItsGroups) {
  Frame* frame = nullptr;
  ASSERT_EQ(0, CreateFrame(nullptr, &frame));
  Material* material = nullptr;
  ASSERT_EQ(0, CreateMaterial(&material));
  auto* mesh = reinterpret_cast<Mesh*>(AllocateObject(kTypeMesh, sizeof(Mesh)));
  ASSERT_NE(nullptr, mesh);
  mesh->material = material;  // no reference, given back below
  SetFrameVisual(frame, AsObject(mesh));
  ReleaseObject(AsObject(mesh));  // the frame holds it

  Animation* motion = nullptr;
  AnimationSet* motions = nullptr;
  ASSERT_EQ(0, CreateAnimation(&motion));
  ASSERT_EQ(0, CreateAnimationSet(&motions));
  SetAnimationTargetFrame(motion, frame);
  AddAnimationPositionKey(motion, 10.0f, 8.0f, 4.0f, 2.0f);
  AddAnimationToSet(motions, motion);

  MaterialAnimation* look = nullptr;
  MaterialAnimationSet* looks = nullptr;
  ASSERT_EQ(0, CreateMaterialAnimation(&look));
  ASSERT_EQ(0, CreateMaterialAnimationSet(&looks));
  SetMaterialAnimationMaterial(look, material);
  D3DMATERIAL7 red = {};
  red.diffuse = {1, 0, 0, 1};
  red.power = 20;
  AddMaterialAnimationKey(look, 10.0f, &red);
  AddMaterialAnimationToSet(looks, look);

  TwoKeys();
  AddLightAnimationToSet(set_, track_);

  SetAnimationSetTime(motions, 5.0f);
  SetMaterialAnimationSetTime(looks, 5.0f);
  SetLightAnimationSetTime(set_, 5.0f);
  RenderScene(SceneFrame);
  FlushRenderQueues(1);

  D3DMATRIX world;
  D3dDevice->GetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  EXPECT_FLOAT_EQ(4.0f, world._41);
  EXPECT_FLOAT_EQ(2.0f, world._42);
  EXPECT_FLOAT_EQ(1.0f, world._43);
  D3DMATERIAL7 drawn = {};
  D3dDevice->GetMaterial(&drawn);
  EXPECT_FLOAT_EQ(1.0f, drawn.diffuse.r);
  EXPECT_FLOAT_EQ(0.5f, drawn.diffuse.g);
  EXPECT_FLOAT_EQ(10.0f, drawn.power);
  EXPECT_EQ(1.0f, drawn.ambient.r);
  EXPECT_FLOAT_EQ(0.5f, OnDevice(light_).dcvDiffuse.b);

  ReleaseObject(looks);
  ReleaseObject(look);
  ReleaseObject(motions);
  ReleaseObject(motion);
  mesh->material = nullptr;
  ReleaseObject(frame);
  ReleaseObject(material);
}

}  // namespace
