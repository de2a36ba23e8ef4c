// The IK solver on small frame chains: reaching a target in reach, stretching toward one out of
// reach, the bend side, the target cache, and the guards on what model files may pass.
#include "engine/render/ik.h"

#include <cmath>
#include <cstring>

#include "engine/base/engine_math.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"
#include "engine/render/traversal.h"
#include "engine_fixture.h"

namespace {

class IkTest : public StartedEngine {
 protected:
  // top (at the origin) -> lower (2 along x) -> effector (2 along x).
  void SetUp() override {
    StartedEngine::SetUp();
    IkTargetCache = D3DXVECTOR3(0, 0, 0);
    ASSERT_EQ(0, CreateFrame(SceneFrame, &top_));
    ASSERT_EQ(0, CreateFrame(top_, &lower_));
    ASSERT_EQ(0, CreateFrame(lower_, &effector_));
    lower_->local._41 = 2;
    effector_->local._41 = 2;
    UpdateFrameTransforms(top_);
  }
  void TearDown() override {
    ReleaseObject(effector_);
    ReleaseObject(lower_);
    ReleaseObject(top_);
    StartedEngine::TearDown();
  }
  D3DXVECTOR3 EffectorPosition() {
    D3DXVECTOR3 p;
    GetFramePositionVector(effector_, SceneFrame, &p);
    return p;
  }
  Frame* top_ = nullptr;
  Frame* lower_ = nullptr;
  Frame* effector_ = nullptr;
};

TEST_F(IkTest, ReachesATargetInReach) {
  SolveIkChain(effector_, 2, 3, 2, 0.5f);
  const D3DXVECTOR3 p = EffectorPosition();
  EXPECT_NEAR(3, p.x, 0.05);
  EXPECT_NEAR(2, p.y, 0.05);
  EXPECT_NEAR(0.5f, p.z, 0.05);
  // The lower joint turned about its own Z axis only.
  EXPECT_NEAR(0, lower_->local._13, 1e-4);
  EXPECT_NEAR(0, lower_->local._23, 1e-4);
  EXPECT_NEAR(0, lower_->local._31, 1e-4);
  EXPECT_NEAR(0, lower_->local._32, 1e-4);
  EXPECT_NEAR(1, lower_->local._33, 1e-4);
}

TEST_F(IkTest, StretchesTowardATargetOutOfReach) {
  SolveIkChain(effector_, 2, 0, 10, 0);
  const D3DXVECTOR3 p = EffectorPosition();
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  EXPECT_NEAR(4, p.y, 0.05);  // straight, on the line to the target
  EXPECT_NEAR(0, p.x, 0.1);
}

TEST_F(IkTest, LowerJointKeepsToItsStoredBendSide) {
  lower_->angles.z = -30;
  SolveIkChain(effector_, 2, 1, 2, 0);
  float yaw, pitch, roll;
  ExtractEulerDegrees(&yaw, &pitch, &roll, &lower_->local);
  EXPECT_LE(roll, 0.0f);
}

TEST_F(IkTest, CacheAndGuards) {
  const D3DXMATRIX before = lower_->local;
  // The first target (0, 0, 0) equals the starting cache: nothing happens.
  SolveIkChain(effector_, 2, 0, 0, 0);
  EXPECT_EQ(0, std::memcmp(&before, &lower_->local, sizeof(before)));
  SolveIkChain(effector_, 2, 1, 3, 0);
  // The same target again is not solved again, even after the chain moved.
  lower_->local = before;
  UpdateFrameTransforms(top_);
  SolveIkChain(effector_, 2, 1, 3, 0);
  EXPECT_EQ(0, std::memcmp(&before, &lower_->local, sizeof(before)));
  // A null effector or a count of 0 or less does nothing; a count past the chain stops below
  // the scene root, which stays untouched.
  SolveIkChain(nullptr, 2, 5, 5, 5);
  SolveIkChain(effector_, 0, 6, 6, 6);
  SolveIkChain(effector_, -3, 7, 7, 7);
  EXPECT_EQ(0, std::memcmp(&before, &lower_->local, sizeof(before)));
  const D3DXMATRIX root = SceneFrame->local;
  SolveIkChain(effector_, 99, 0, 3, 1);
  EXPECT_EQ(0, std::memcmp(&root, &SceneFrame->local, sizeof(root)));
  EXPECT_NEAR(0, EffectorPosition().x, 0.1);
  EXPECT_FLOAT_EQ(0.0f, AcosFloat(1.5f));
  EXPECT_FLOAT_EQ(static_cast<float>(M_PI), AcosFloat(-2.0f));
}

}  // namespace
