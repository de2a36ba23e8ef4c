// The IK solver: cyclic coordinate descent over the joints above an effector, so that the
// effector reaches a world-space target. Joints below the chain's top turn about their own Z
// axis only and keep to the side of their stored bend; a joint with an attach target first
// looks at it. A cache of the last target spares the work while the target stands still.
#pragma once

#include <host/d3dxmath.h>

#include <cstdint>

struct Frame;

// The target of the last call, shared by every chain; starts at (0, 0, 0).
extern D3DXVECTOR3 IkTargetCache;

// Turns the joint count frames above effector (joint 0 its parent) toward the target. Nothing for
// a null effector or a count of 0 or less; the walk ends below the scene root, so a count from a
// model file that runs past the chain turns only the frames there are.
void SolveIkChain(Frame* effector, int32_t jointCount, float x, float y, float z);

// Arc cosine in radians; x is clamped into -1..1 first.
float AcosFloat(float x);
