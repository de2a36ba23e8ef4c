// A frame's matrices: local and world, position, orientation, rotation and scale relative to a
// reference frame (SceneFrame = world space), turning toward a target, and bounding boxes. Each
// setter recomputes only the frame it changes (world = local x parent-world); descendants follow
// at the next scene pass or UpdateFrameTransforms.
#pragma once

#include <host/d3dxmath.h>

#include <cstdint>

struct Frame;

enum CombineMode : int32_t {
  CombineReplace = 0,
  CombineBefore = 1,
  CombineAfter = 2,
};

void GetFrameLocalMatrix(const Frame* frame, D3DXMATRIX* out);
void GetFrameWorldMatrix(const Frame* frame, D3DXMATRIX* out);
void SetFrameLocalMatrix(Frame* frame, const D3DXMATRIX* matrix);
void SetFrameWorldMatrix(Frame* frame, const D3DXMATRIX* matrix);
void GetFrameMatrices(const Frame* frame, D3DXMATRIX* local, D3DXMATRIX* parent_world,
                      D3DXMATRIX* world);
void SetFrameMatrices(Frame* frame, const D3DXMATRIX* local, const D3DXMATRIX* parent_world,
                      const D3DXMATRIX* world);
void CopyFrameMatrices(Frame* destination, const Frame* source);

void SetFramePosition(Frame* frame, const Frame* reference, float x, float y, float z);
void SetFramePositionVector(Frame* frame, const Frame* reference, const D3DXVECTOR3* position);
void GetFramePosition(const Frame* frame, const Frame* reference, float* x, float* y, float* z);
void GetFramePositionVector(const Frame* frame, const Frame* reference, D3DXVECTOR3* out);
// Columns 3 and 2 of the 3 x 3 part are the direction and the up vector.
void SetFrameOrientation(Frame* frame, const Frame* reference, float dx, float dy, float dz,
                         float ux, float uy, float uz);
void SetFrameOrientationVectors(Frame* frame, const Frame* reference, const D3DXVECTOR3* direction,
                                const D3DXVECTOR3* up);
void GetFrameOrientation(const Frame* frame, const Frame* reference, float* dx, float* dy,
                         float* dz, float* ux, float* uy, float* uz);
void GetFrameOrientationVectors(const Frame* frame, const Frame* reference, D3DXVECTOR3* direction,
                                D3DXVECTOR3* up);
void AddFrameRotation(Frame* frame, int32_t mode, const D3DXVECTOR3* axis, float angle);
void SetFrameRotation(Frame* frame, const Frame* reference, const D3DXVECTOR3* axis, float angle);
// reference null is SceneFrame.
void SetFrameQuaternion(Frame* frame, const Frame* reference, const D3DXQUATERNION* q);
void GetFrameQuaternion(const Frame* frame, const Frame* reference, D3DXQUATERNION* out);
void ScaleFrame(Frame* frame, float x, float y, float z);
void GetFrameScale(const Frame* frame, float* x, float* y, float* z);

// Rows 1 to 3 of the world matrix become right, up and direction toward the target (mode 0),
// or each turned a quarter turn about y (mode 2); other modes do nothing. A target straight
// above or below gives no basis, and the frame is left as it was.
void LookAtFrame(Frame* frame, const Frame* target, int32_t unused, int32_t mode);
void LookAtPoint(Frame* frame, const D3DXVECTOR3* point, int32_t unused, int32_t mode);
void TurnFrameToward(Frame* frame, const Frame* target, int32_t unused);
// TurnFrameToward given the inverse of the frame's parent-world matrix (the identity when that
// has none), for a caller that has worked it out for its own use already.
void TurnFrameTowardWithParentInverse(Frame* frame, const Frame* target,
                                      const D3DXMATRIX& parent_inverse);

void ComputeFrameBox(Frame* frame);
void ComputeSubtreeBoxes(Frame* frame);
void FitFrameBoxToSubtree(Frame* frame);
void GetFrameBoxCorners(const Frame* frame, float* corners);  // 24 floats
void GetFrameWorldBox(const Frame* frame, D3DXVECTOR3* minimum, D3DXVECTOR3* maximum);
