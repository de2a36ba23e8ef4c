#include "engine/render/ik.h"

#include <cmath>
#include <vector>

#include "engine/base/engine_math.h"
#include "engine/render/device.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"
#include "engine/render/traversal.h"

D3DXVECTOR3 IkTargetCache(0.0f, 0.0f, 0.0f);

namespace {

constexpr int kPasses = 20;
constexpr float kDegreesToRadians = 0.017453292f;

// The point p in the joint's local space (by the inverse of its current world matrix).
D3DXVECTOR3 InJointSpace(const Frame* joint, const D3DXVECTOR3& p) {
  D3DXMATRIX inverse;
  D3DXMatrixInverse(&inverse, nullptr, &joint->world);
  D3DXVECTOR3 out;
  TransformPoint(&out, &p, &inverse);
  return out;
}

D3DXVECTOR3 WorldPosition(const Frame* frame) {
  D3DXVECTOR3 p;
  GetFramePositionVector(frame, SceneFrame, &p);
  return p;
}

// Normalises v in place; false for a zero vector, which has no direction to turn by.
bool Normalise(D3DXVECTOR3* v) {
  if (D3DXVec3Length(v) < 1e-12f) return false;
  D3DXVec3Normalize(v, v);
  return true;
}

void Turn(Frame* joint, const D3DXVECTOR3& axis, float angle) {
  AddFrameRotation(joint, CombineBefore, &axis, angle);
  UpdateFrameTransforms(joint);
}

// A joint below the chain's top keeps only its roll, and only on the side of its stored bend.
void KeepRollOnStoredSide(Frame* joint) {
  float yaw = 0, pitch = 0, roll = 0;
  ExtractEulerDegrees(&yaw, &pitch, &roll, &joint->local);
  if (joint->angles.z < 0.0f) {
    if (roll > 0.0f) roll = 0.0f;
  } else if (roll < 0.0f) {
    roll = 0.0f;
  }
  D3DXMATRIX rotation;
  D3DXMatrixRotationYawPitchRoll(&rotation, 0.0f, 0.0f, roll * kDegreesToRadians);
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) joint->local(r, c) = rotation(r, c);
  }
  UpdateFrameTransforms(joint);
}

}  // namespace

float AcosFloat(float x) {
  if (x > 1.0f) x = 1.0f;
  if (x < -1.0f) x = -1.0f;
  return std::acos(x);
}

void SolveIkChain(Frame* effector, int32_t jointCount, float x, float y, float z) {
  if (effector == nullptr || jointCount <= 0) return;
  const D3DXVECTOR3 target(x, y, z);
  if (target.x == IkTargetCache.x && target.y == IkTargetCache.y && target.z == IkTargetCache.z) {
    return;
  }
  IkTargetCache = target;
  // The joints, walked up from the effector's parent; the walk ends below the scene root.
  std::vector<Frame*> joints;
  for (Frame* j = effector->parent;
       j != nullptr && j->parent != nullptr && static_cast<int32_t>(joints.size()) < jointCount;
       j = j->parent) {
    joints.push_back(j);
  }
  const size_t n = joints.size();
  if (n == 0) return;

  for (int pass = 0; pass < kPasses; pass++) {
    if (pass == 0) {
      // Look-at step: each joint with an attach target turns from the previous joint toward it.
      // Joint 0's reference is itself, which has no direction in its own space: it is skipped.
      Frame* previous = joints[0];
      for (size_t k = 0; k < n; k++) {
        Frame* joint = joints[k];
        if (joint->attach_target != nullptr) {
          D3DXVECTOR3 a = InJointSpace(joint, WorldPosition(previous));
          D3DXVECTOR3 b = InJointSpace(joint, WorldPosition(joint->attach_target));
          a.y = 0.0f;
          b.y = 0.0f;
          if (Normalise(&a) && Normalise(&b)) {
            D3DXVECTOR3 axis;
            D3DXVec3Cross(&axis, &a, &b);
            const float c = std::fabs(D3DXVec3Dot(&a, &b));
            if (c < 0.99999f && Normalise(&axis)) Turn(joint, axis, AcosFloat(c));
          }
        }
        previous = joint;
      }
    }
    for (size_t k = 0; k < n; k++) {
      Frame* joint = joints[k];
      const bool top = k == n - 1;
      D3DXVECTOR3 t = InJointSpace(joint, target);
      D3DXVECTOR3 e = InJointSpace(joint, WorldPosition(effector));
      if (!top) {
        t.z = 0.0f;
        e.z = 0.0f;
      }
      if (!Normalise(&e) || !Normalise(&t)) continue;
      D3DXVECTOR3 axis;
      D3DXVec3Cross(&axis, &e, &t);
      const float c = std::fabs(D3DXVec3Dot(&e, &t));
      if (c > 0.999999f || !Normalise(&axis)) continue;
      Turn(joint, axis, AcosFloat(c));
      if (!top) KeepRollOnStoredSide(joint);
    }
  }
}
