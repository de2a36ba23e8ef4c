// Frame animations: key records, setters, the fill-in pass, evaluation, copy-out and blending,
// checked on frames against matrices composed by hand.
#include "engine/anim/animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/faults.h"
#include "engine/anim/animation_set.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/base/engine_math.h"
#include "engine/render/frame.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

D3DXMATRIX Compose(D3DXVECTOR3 scale, D3DXQUATERNION rotation, D3DXVECTOR3 position) {
  D3DXMATRIX s, r, t;
  D3DXMatrixScaling(&s, scale.x, scale.y, scale.z);
  D3DXMatrixRotationQuaternion(&r, &rotation);
  D3DXMatrixTranslation(&t, position.x, position.y, position.z);
  return s * r * t;
}

D3DXQUATERNION AboutY(float degrees) {
  D3DXQUATERNION q;
  EulerToQuaternion(&q, 0.0f, degrees, 0.0f);
  return q;
}

const D3DXVECTOR3 kOne(1.0f, 1.0f, 1.0f);

void ExpectMatrixNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual, const char* what) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR((&expected._11)[i], (&actual._11)[i], 1e-5f) << what << " element " << i;
  }
}

class AnimationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, CreateAnimation(&animation_));
    ASSERT_EQ(0, CreateRootFrame(&frame_));
  }
  void TearDown() override {
    ReleaseObject(animation_);
    ReleaseObject(frame_);
  }
  // Keys at 0 and 10: positions (0, 0, 0) and (10, 20, 30), rotations 0 and 90 degrees about y,
  // scales (1, 1, 1) and (2, 0.5, 3): a scale that changes between keys, unequal on each axis,
  // under a turn, so that a scale held, or applied on the wrong side of the turn, shows.
  void TwoKeys() {
    SetAnimationTargetFrame(animation_, frame_);
    AddAnimationPositionKey(animation_, 10.0f, 10.0f, 20.0f, 30.0f);
    AddAnimationEulerKey(animation_, 10.0f, 0.0f, 90.0f, 0.0f);
    AddAnimationScaleKey(animation_, 10.0f, 2.0f, 0.5f, 3.0f);
  }
  // The scale of TwoKeys at the fraction f between its keys.
  static D3DXVECTOR3 ScaleAt(float f) {
    return D3DXVECTOR3(1 + f * (2 - 1), 1 + f * (0.5f - 1), 1 + f * (3 - 1));
  }
  D3DXMATRIX At(float t) {
    EvaluateAnimation(animation_, t);
    return frame_->local;
  }
  Animation* animation_ = nullptr;
  Frame* frame_ = nullptr;
};

TEST_F(AnimationTest, StartsWithKeyZeroAndBindsToTheFramesMatrix) {
  const KeyedTrack<TransformKey>& track = animation_->track;
  EXPECT_EQ(1u, track.key_count);
  EXPECT_EQ(64, track.capacity);
  EXPECT_EQ(0.0f, GetAnimationEndTime(animation_));
  const TransformKey& k0 = track.keys[0];
  EXPECT_EQ(1, k0.position_flag);
  EXPECT_EQ(1, k0.rotation_flag);
  EXPECT_EQ(1, k0.scale_flag);
  EXPECT_EQ(D3DXQUATERNION(0, 0, 0, 1), k0.rotation);
  EXPECT_EQ(kOne, k0.scale);

  // A frame scaled (2, 3, 4), turned about y and moved: key 0 reads it back, and a track of key
  // 0 alone writes that matrix at every time.
  const D3DXMATRIX m = Compose(D3DXVECTOR3(2, 3, 4), AboutY(30.0f), D3DXVECTOR3(5, 6, 7));
  frame_->local = m;
  SetAnimationTargetFrame(animation_, frame_);
  EXPECT_EQ(frame_, animation_->target);
  EXPECT_NEAR(2.0f, k0.scale.x, 1e-5f);
  EXPECT_NEAR(3.0f, k0.scale.y, 1e-5f);
  EXPECT_NEAR(4.0f, k0.scale.z, 1e-5f);
  EXPECT_EQ(D3DXVECTOR3(5, 6, 7), k0.position);
  EXPECT_TRUE(k0.matrix == m);
  frame_->local = D3DXMATRIX();
  for (float t : {0.0f, 3.5f, 1000.0f}) ExpectMatrixNear(m, At(t), "key 0 alone");
}

TEST_F(AnimationTest, EulerToQuaternionTurnsAboutXThenYThenZ) {
  D3DXQUATERNION q;
  EulerToQuaternion(&q, 30.0f, 45.0f, 60.0f);
  D3DXMATRIX from_q, rx, ry, rz;
  D3DXMatrixRotationQuaternion(&from_q, &q);
  D3DXMatrixRotationX(&rx, 30.0f * 0.017453292f);
  D3DXMatrixRotationY(&ry, 45.0f * 0.017453292f);
  D3DXMatrixRotationZ(&rz, 60.0f * 0.017453292f);
  ExpectMatrixNear(rx * ry * rz, from_q, "x, y, z");
}

TEST_F(AnimationTest, EvaluationWritesKeysAndInterpolationsIntoTheFrame) {
  TwoKeys();
  // Exact key: its cached matrix. Between keys: slerp, linear position and scale.
  ExpectMatrixNear(Compose(ScaleAt(1), AboutY(90.0f), D3DXVECTOR3(10, 20, 30)), At(10.0f),
                   "key 10");
  D3DXQUATERNION half;
  const D3DXQUATERNION q0(0, 0, 0, 1), q1 = AboutY(90.0f);
  D3DXQuaternionSlerp(&half, &q0, &q1, 0.25f);
  ExpectMatrixNear(Compose(ScaleAt(0.25f), half, D3DXVECTOR3(2.5f, 5, 7.5f)), At(2.5f), "at 2.5");
  EXPECT_EQ(0, animation_->current_position_curve);

  // With the curve flag on key 0, positions follow the Hermite curve, and the flag is recorded.
  ASSERT_EQ(1, SetAnimationKeyCurve(animation_, 0.0f, 1));
  D3DXVECTOR3 p;
  const D3DXVECTOR3 p0(0, 0, 0), p1(10, 20, 30);
  HermiteLerpVec3(&p, &p0, &p1, 0.25f);
  ExpectMatrixNear(Compose(ScaleAt(0.25f), half, p), At(2.5f), "curved at 2.5");
  EXPECT_EQ(1, animation_->current_position_curve);
}

// The wrap of evaluation (trunc(t) mod trunc(length), past the length) against the copy-out's
// (trunc(t) mod (trunc(length) + 1), from the length on), and the hold past the end.
TEST_F(AnimationTest, EvaluationAndCopyOutWrapByTheirOwnRules) {
  TwoKeys();
  AddAnimationPositionKey(animation_, 3.0f, -1.0f, -1.0f, -1.0f);
  AddAnimationPositionKey(animation_, 5.0f, 50.0f, 50.0f, 50.0f);
  struct Case {
    int32_t loop;
    float t;
    float evaluated_as;  // the time whose pose evaluation shows
    float copied_as;     // the time of the key GetAnimationKey copies out
    int32_t copied_exact;
  } cases[] = {
      {1, 25.7f, 5.0f, 3.0f, 1}, {1, 10.0f, 10.0f, 10.0f, 1}, {1, 10.5f, 0.0f, 10.0f, 1},
      {1, 4e9f, 0.0f, 7.0f, 0},  {0, 25.7f, 10.0f, 10.0f, 0}, {1, -3.0f, 0.0f, 0.0f, 1},
      {1, kNaN, 0.0f, 0.0f, 1},
  };
  for (const Case& c : cases) {
    SetAnimationLoop(animation_, c.loop);
    const D3DXMATRIX wrapped = At(c.t);
    ExpectMatrixNear(At(c.evaluated_as), wrapped, "evaluation");
    TransformKey key;
    EXPECT_EQ(c.copied_exact, GetAnimationKey(animation_, c.t, &key)) << c.t;
    if (c.copied_exact) {
      EXPECT_EQ(c.copied_as, key.time) << c.t;
    } else {
      ExpectMatrixNear(At(c.copied_as), key.matrix, "copy-out");
    }
  }
}

TEST_F(AnimationTest, ALengthBelowOneNeverWraps) {
  SetAnimationTargetFrame(animation_, frame_);
  AddAnimationPositionKey(animation_, 0.5f, 1.0f, 2.0f, 3.0f);
  SetAnimationLoop(animation_, 1);
  const D3DXMATRIX last = At(0.5f);
  ExpectMatrixNear(last, At(7.0f), "past 0.5");
  TransformKey key;
  EXPECT_EQ(0, GetAnimationKey(animation_, 7.0f, &key));
  EXPECT_EQ(0.5f, key.time);
  ExpectMatrixNear(last, key.matrix, "copy-out past 0.5");
}

TEST_F(AnimationTest, CopyOutBetweenKeysIsTheEarlierKeyWithALinearMatrix) {
  TwoKeys();
  SetAnimationExtraChannels(animation_, 1);
  AddAnimationExtraKeyA(animation_, 10.0f, 0, 8.0f);
  SetAnimationKeyCurve(animation_, 0.0f, 1);  // never the Hermite curve in a copy-out
  PrepareAnimation(animation_);
  TransformKey key;
  EXPECT_EQ(0, GetAnimationKey(animation_, 5.0f, &key));
  EXPECT_EQ(0.0f, key.time);
  EXPECT_EQ(-1, key.previous);
  D3DXQUATERNION half;
  const D3DXQUATERNION q0(0, 0, 0, 1), q1 = AboutY(90.0f);
  D3DXQuaternionSlerp(&half, &q0, &q1, 0.5f);
  ExpectMatrixNear(Compose(ScaleAt(0.5f), half, D3DXVECTOR3(5, 10, 15)), key.matrix, "halfway");
  EXPECT_EQ(4.0f, key.extra_a[0]);
}

TEST_F(AnimationTest, SettersChangeAKeyThereOrAddOneThatThePassFills) {
  TwoKeys();
  AddAnimationScaleKey(animation_, 10.0f, 3.0f, 3.0f, 3.0f);
  EXPECT_EQ(2u, animation_->track.key_count);  // the key at 10 took the scale
  AddAnimationEulerKey(animation_, 5.0f, 0.0f, 10.0f, 0.0f);
  ASSERT_EQ(3u, animation_->track.key_count);
  // A second key in the same gap, three quarters of the way from the key at 0 to the one at
  // 10 that have position and scale.
  AddAnimationEulerKey(animation_, 7.5f, 0.0f, 20.0f, 0.0f);
  PrepareAnimation(animation_);
  const TransformKey& k75 = animation_->track.keys[FindExactTrackKey(animation_->track, 7.5f)];
  EXPECT_EQ(D3DXVECTOR3(7.5f, 15, 22.5f), k75.position);
  EXPECT_EQ(D3DXVECTOR3(2.5f, 2.5f, 2.5f), k75.scale);
  const TransformKey& k5 = animation_->track.keys[FindExactTrackKey(animation_->track, 5.0f)];
  EXPECT_EQ(0, k5.position_flag);
  EXPECT_EQ(D3DXVECTOR3(5, 10, 15), k5.position);
  EXPECT_EQ(D3DXVECTOR3(2, 2, 2), k5.scale);
  EXPECT_EQ(D3DXVECTOR3(0, 10, 0), k5.euler);
  ExpectMatrixNear(Compose(D3DXVECTOR3(2, 2, 2), AboutY(10.0f), D3DXVECTOR3(5, 10, 15)), k5.matrix,
                   "filled key");
}

TEST_F(AnimationTest, TheFillInPassSlerpsAMissingRotationHalfway) {
  TwoKeys();
  AddAnimationPositionKey(animation_, 5.0f, 1.0f, 1.0f, 1.0f);
  AddAnimationPositionKey(animation_, 2.5f, 1.0f, 1.0f, 1.0f);  // a quarter of the way
  AddAnimationPositionKey(animation_, 20.0f, 2.0f, 2.0f, 2.0f);  // no later rotation: held
  PrepareAnimation(animation_);
  const KeyedTrack<TransformKey>& track = animation_->track;
  D3DXQUATERNION half;
  const D3DXQUATERNION q0(0, 0, 0, 1), q1 = AboutY(90.0f);
  D3DXQuaternionSlerp(&half, &q0, &q1, 0.5f);
  // A quarter of 90 degrees about y: the half-angle is pi / 16.
  const TransformKey& k25 = track.keys[FindExactTrackKey(track, 2.5f)];
  EXPECT_NEAR(std::sin(3.14159265 / 16), k25.rotation.y, 1e-6f);
  EXPECT_NEAR(std::cos(3.14159265 / 16), k25.rotation.w, 1e-6f);
  const TransformKey& k5 = track.keys[FindExactTrackKey(track, 5.0f)];
  const TransformKey& k20 = track.keys[FindExactTrackKey(track, 20.0f)];
  EXPECT_NEAR(half.y, k5.rotation.y, 1e-6f);
  EXPECT_NEAR(half.w, k5.rotation.w, 1e-6f);
  EXPECT_EQ(0, k5.rotation_flag);
  EXPECT_EQ(q1, k20.rotation);
  EXPECT_EQ(1, track.prepared);
}

TEST_F(AnimationTest, DeletingTheTailHoldsItsPredecessor) {
  TwoKeys();
  AddAnimationPositionKey(animation_, 20.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(0, DeleteAnimationKey(animation_, 0.0f));
  EXPECT_EQ(0, DeleteAnimationKey(animation_, 15.0f));
  EXPECT_EQ(1, DeleteAnimationKey(animation_, 20.0f));
  EXPECT_EQ(10.0f, GetAnimationEndTime(animation_));
  ExpectMatrixNear(At(10.0f), At(20.0f), "held past the new end");
  AddAnimationScaleKey(animation_, 30.0f, 2.0f, 2.0f, 2.0f);
  const KeyedTrack<TransformKey>& track = animation_->track;
  EXPECT_EQ(30.0f, track.keys[track.keys[FindExactTrackKey(track, 10.0f)].next].time);
}

TEST_F(AnimationTest, BlendWeightsAreClampedAndPositionsSmoothStep) {
  TwoKeys();
  const D3DXMATRIX pose1 = At(2.0f), pose2 = At(10.0f);
  struct Case {
    float weight;
    const D3DXMATRIX* expected;
  } cases[] = {{1.5f, &pose2}, {1.0f, &pose2}, {-1.0f, &pose1}, {kNaN, &pose1}, {0.0f, &pose1}};
  for (const Case& c : cases) {
    BlendAnimation(animation_, 2.0f, 10.0f, c.weight);
    ExpectMatrixNear(*c.expected, frame_->local, "clamped weight");
  }
  // Halfway: rotation slerped, position by smoothstep (which is linear at 0.5, so take 0.25).
  BlendAnimation(animation_, 0.0f, 10.0f, 0.25f);
  D3DXQUATERNION q;
  const D3DXQUATERNION q0(0, 0, 0, 1), q1 = AboutY(90.0f);
  D3DXQuaternionSlerp(&q, &q0, &q1, 0.25f);
  D3DXVECTOR3 p;
  const D3DXVECTOR3 p0(0, 0, 0), p1(10, 20, 30);
  SmoothStepVec3(&p, &p0, &p1, 0.25f);
  ExpectMatrixNear(Compose(ScaleAt(0.25f), q, p), frame_->local, "smoothstep blend");
}

// A blend follows the curve flag the last evaluation left, not the keys' flags.
TEST_F(AnimationTest, BlendUsesTheCurveFlagOfTheLastEvaluation) {
  TwoKeys();
  SetAnimationKeyCurve(animation_, 0.0f, 1);
  const D3DXVECTOR3 p0(0, 0, 0), p1(10, 20, 30);
  D3DXVECTOR3 linear, curved, result;
  LerpVec3(&linear, &p0, &p1, 0.5f);
  HermiteLerpVec3(&curved, &p0, &p1, 0.5f);
  // Nothing interpolated yet: the flag is 0, so pose 2 is linear and the blend smoothsteps.
  BlendAnimation(animation_, 0.0f, 5.0f, 1.0f);
  EXPECT_NEAR(linear.x, frame_->local._41, 1e-4f);
  At(5.0f);  // records key 0's flag
  BlendAnimation(animation_, 0.0f, 5.0f, 0.5f);
  HermiteLerpVec3(&result, &p0, &curved, 0.5f);
  EXPECT_NEAR(result.x, frame_->local._41, 1e-4f);
  EXPECT_NEAR(result.z, frame_->local._43, 1e-4f);
}

TEST_F(AnimationTest, ExtraChannelsWorkOnlyWhenSwitchedOn) {
  TwoKeys();
  AddAnimationExtraKeyA(animation_, 4.0f, 0, 9.0f);
  EXPECT_EQ(2u, animation_->track.key_count);
  EXPECT_EQ(10.0f, GetAnimationEndTime(animation_));
  for (float& v : animation_->extra_a_output) v = -5.0f;
  At(5.0f);
  for (float v : animation_->extra_a_output) EXPECT_EQ(-5.0f, v);

  SetAnimationExtraChannels(animation_, 1);
  AddAnimationExtraKeyA(animation_, 0.0f, 0, 2.0f);
  AddAnimationExtraKeyA(animation_, 10.0f, 0, 4.0f);
  AddAnimationExtraKeyA(animation_, 10.0f, 3, 5.0f);  // no such component
  AddAnimationExtraKeyB(animation_, 0.0f, 2, 7.0f);
  AddAnimationExtraKeyB(animation_, 10.0f, 2, 8.0f);
  At(5.0f);
  EXPECT_EQ(3.0f, animation_->extra_a_output[0]);  // A interpolates
  EXPECT_EQ(7.0f, animation_->extra_b_output[2]);  // B steps
  At(10.0f);
  EXPECT_EQ(8.0f, animation_->extra_b_output[2]);

  // Removing the only channel of a key deletes it.
  AddAnimationExtraKeyB(animation_, 12.0f, 1, 1.0f);
  EXPECT_EQ(3u, animation_->track.key_count);
  EXPECT_EQ(1, RemoveAnimationExtraKeyB(animation_, 12.0f, 1));
  EXPECT_EQ(2u, animation_->track.key_count);
  EXPECT_EQ(1, RemoveAnimationExtraKeyB(animation_, 10.0f, 2));  // the key keeps its others
  EXPECT_EQ(2u, animation_->track.key_count);
  EXPECT_EQ(0, RemoveAnimationExtraKeyB(animation_, 11.0f, 2));
}

TEST_F(AnimationTest, BadTimesAddNoKeyAndEvaluateAsZero) {
  TwoKeys();
  for (float t : {-1.0f, -1e9f, kNaN}) {
    AddAnimationPositionKey(animation_, t, 1.0f, 1.0f, 1.0f);
    AddAnimationEulerKey(animation_, t, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(0, SetAnimationKeyCurve(animation_, t, 1));
    TransformKey key = animation_->track.keys[1];
    key.time = t;
    EXPECT_EQ(0, AppendAnimationKey(animation_, &key));
    EXPECT_EQ(2u, animation_->track.key_count) << t;
    EXPECT_EQ(10.0f, GetAnimationEndTime(animation_)) << t;
    EXPECT_EQ(-1, animation_->track.keys[0].previous) << t;
    ExpectMatrixNear(At(0.0f), At(t), "as time 0");
  }
}

TEST_F(AnimationTest, AppendsAndTheLegacyKeyFieldByField) {
  LegacyTransformKey legacy = {};
  legacy.time = 4.0f;
  legacy.position_flag = 1;
  legacy.position = D3DXVECTOR3(1, 2, 3);
  legacy.rotation_flag = 1;
  legacy.rotation = D3DXQUATERNION(0.5f, 0.5f, 0.5f, 0.5f);
  legacy.scale_flag = 1;
  legacy.scale = D3DXVECTOR3(4, 5, 6);
  for (int i = 0; i < 16; ++i) (&legacy.matrix._11)[i] = static_cast<float>(i);
  for (int i = 0; i < 3; ++i) {
    legacy.extra_a_flags[i] = 10 + i;
    legacy.extra_a[i] = 20.0f + i;
    legacy.extra_b_flags[i] = 30 + i;
    legacy.extra_b[i] = 40.0f + i;
  }
  legacy.previous = 77;
  legacy.next = 88;
  ASSERT_EQ(1, AppendLegacyAnimationKey(animation_, &legacy));
  const TransformKey& key = animation_->track.keys[1];
  EXPECT_EQ(4.0f, key.time);
  EXPECT_EQ(1, key.position_flag);
  EXPECT_EQ(legacy.position, key.position);
  EXPECT_EQ(1, key.rotation_flag);
  EXPECT_EQ(D3DXVECTOR3(0, 0, 0), key.euler);
  EXPECT_EQ(legacy.rotation, key.rotation);
  EXPECT_EQ(1, key.scale_flag);
  EXPECT_EQ(legacy.scale, key.scale);
  EXPECT_EQ(0, std::memcmp(&legacy.matrix, &key.matrix, sizeof key.matrix));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(0, key.reserved[i]);
  EXPECT_EQ(0, key.position_curve);
  EXPECT_EQ(0, std::memcmp(legacy.extra_a_flags, key.extra_a_flags, 48));
  EXPECT_EQ(0, key.previous);
  EXPECT_EQ(-1, key.next);
  EXPECT_EQ(4.0f, GetAnimationEndTime(animation_));
  EXPECT_EQ(0, animation_->track.prepared);

  // A whole key is stored as given but for its links; times must rise.
  TransformKey whole = key;
  whole.time = 6.0f;
  whole.reserved[3] = 99;
  ASSERT_EQ(1, AppendAnimationKey(animation_, &whole));
  EXPECT_EQ(99, animation_->track.keys[2].reserved[3]);
  EXPECT_EQ(0, AppendAnimationKey(animation_, &whole));
  EXPECT_EQ(3u, animation_->track.key_count);
}

// A replacement keeps the key's time and links: a record of another time would break the order.
TEST_F(AnimationTest, ReplaceTakesTheRecordButKeepsTimeAndLinks) {
  TwoKeys();
  AddAnimationPositionKey(animation_, 20.0f, 0.0f, 0.0f, 0.0f);
  TransformKey record = animation_->track.keys[0];
  record.time = 0.0f;  // would free the slot of a linked key
  record.position = D3DXVECTOR3(7, 7, 7);
  record.next = 5;
  EXPECT_EQ(0, ReplaceAnimationKey(animation_, 15.0f, &record));
  ASSERT_EQ(1, ReplaceAnimationKey(animation_, 10.0f, &record));
  const KeyedTrack<TransformKey>& track = animation_->track;
  const int32_t slot = FindExactTrackKey(track, 10.0f);
  ASSERT_GT(slot, 0);
  EXPECT_EQ(D3DXVECTOR3(7, 7, 7), track.keys[slot].position);
  EXPECT_EQ(20.0f, track.keys[track.keys[slot].next].time);
  EXPECT_EQ(1, track.prepared);
  const D3DXMATRIX m = At(10.0f);
  EXPECT_EQ(D3DXVECTOR3(7, 7, 7), D3DXVECTOR3(m._41, m._42, m._43));
}

// A long motion after deletions and re-adds still finds its keys, from every index slot.
TEST_F(AnimationTest, ALongTrackEvaluatesRightAfterDeletionsAndReAdds) {
  SetAnimationTargetFrame(animation_, frame_);
  for (int i = 1; i <= 1000; ++i) {
    AddAnimationPositionKey(animation_, static_cast<float>(i), static_cast<float>(i), 0, 0);
  }
  PrepareAnimation(animation_);
  for (int i = 500; i < 900; i += 2) ASSERT_EQ(1, DeleteAnimationKey(animation_, i + 0.0f));
  for (int i = 600; i < 700; i += 4) AddAnimationPositionKey(animation_, i + 0.5f, i + 0.5f, 0, 0);
  for (float t : {1.0f, 399.5f, 600.0f, 600.5f, 601.0f, 777.0f, 899.0f, 999.25f, 1000.0f}) {
    EXPECT_NEAR(t, At(t)._41, 1e-3f) << t;
  }
}

TEST_F(AnimationTest, WithoutATargetNothingIsWritten) {
  AddAnimationPositionKey(animation_, 10.0f, 1.0f, 1.0f, 1.0f);
  EvaluateAnimation(animation_, 5.0f);
  BlendAnimation(animation_, 0.0f, 5.0f, 0.5f);
  EXPECT_EQ(0, animation_->track.prepared);
}

TEST_F(AnimationTest, RetargetHandsTheMatricesOver) {
  TwoKeys();
  At(10.0f);
  frame_->world = frame_->local;
  Frame* other = nullptr;
  ASSERT_EQ(0, CreateRootFrame(&other));
  RetargetAnimation(animation_, other);
  EXPECT_EQ(other, animation_->target);
  EXPECT_TRUE(other->local == frame_->local);
  EXPECT_TRUE(other->world == frame_->world);
  EXPECT_EQ(2u, animation_->track.key_count);
  RetargetAnimation(animation_, nullptr);
  EXPECT_EQ(other, animation_->target);
  ReleaseObject(other);
}

// Short of memory, for the record or for its first keys, a create gives E_FAIL and leaves the
// out pointer as it was (and frees the record when the keys fail).
TEST(AnimationCreate, ShortOfMemoryGivesEFailAndLeavesOutAlone) {
  struct Case {
    const char* what;
    int allocations;  // the record, then its keys
    int32_t (*create)(void** out);
  } cases[] = {
      {"Animation", 2,
       [](void** out) { return CreateAnimation(reinterpret_cast<Animation**>(out)); }},
      {"AnimationSet", 1,
       [](void** out) { return CreateAnimationSet(reinterpret_cast<AnimationSet**>(out)); }},
      {"MaterialAnimation", 2,
       [](void** out) {
         return CreateMaterialAnimation(reinterpret_cast<MaterialAnimation**>(out));
       }},
      {"MaterialAnimationSet", 1,
       [](void** out) {
         return CreateMaterialAnimationSet(reinterpret_cast<MaterialAnimationSet**>(out));
       }},
      {"LightAnimation", 2,
       [](void** out) { return CreateLightAnimation(reinterpret_cast<LightAnimation**>(out)); }},
      {"LightAnimationSet", 1,
       [](void** out) {
         return CreateLightAnimationSet(reinterpret_cast<LightAnimationSet**>(out));
       }},
  };
  for (const Case& c : cases) {
    for (int failing = 0; failing < c.allocations; ++failing) {
      void* out = &out;
      HostFailCallsAfter("HeapAlloc", failing, 1, 8);
      EXPECT_EQ(E_FAIL, c.create(&out)) << c.what << " allocation " << failing;
      EXPECT_EQ(&out, out) << c.what;
      HostClearFaults();
    }
    void* made = nullptr;
    ASSERT_EQ(0, c.create(&made)) << c.what;
    ReleaseObject(static_cast<EngineObject*>(made));
  }
}

}  // namespace
