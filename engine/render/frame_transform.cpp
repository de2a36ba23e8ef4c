/*
 * Implements the frame matrix calls. Each setter writes the frame's local or world matrix and
 * derives the other from the stored parent_world, which is the parent's world matrix as of the
 * last update, not its current one; children are never touched. A reference frame enters only
 * through its world matrix and that matrix's inverse. The box calls turn local_box into
 * box_corners and world_box. FitFrameBoxToSubtree then folds every descendant's world box back
 * into the frame's local space, so it first recomputes the whole subtree's boxes.
 */
#include "engine/render/frame_transform.h"

#include <algorithm>

#include "engine/render/device.h"
#include "engine/render/frame.h"

namespace {

void Recompute(Frame* frame) {
  // Row vectors, so local is applied first. A parent moved since the last update is not seen here,
  // because parent_world is the stored copy.
  frame->world = frame->local * frame->parent_world;
}

// The inverse, or the identity when the matrix has none (only SetFrameWorldMatrix treats a
// singular parent specially).
D3DXMATRIX InverseOrIdentity(const D3DXMATRIX& m) {
  D3DXMATRIX inverse;
  // D3DXMatrixInverse returns null when the matrix has no inverse, and the identity takes its
  // place.
  if (!D3DXMatrixInverse(&inverse, nullptr, &m)) D3DXMatrixIdentity(&inverse);
  return inverse;
}

D3DXVECTOR3 Translation(const D3DXMATRIX& m) {
  return D3DXVECTOR3(m._41, m._42, m._43);
}

void SetTranslation(D3DXMATRIX* m, const D3DXVECTOR3& t) {
  m->_41 = t.x, m->_42 = t.y, m->_43 = t.z;
}

// m is taken by value, so the caller's matrix keeps its translation.
D3DXMATRIX WithoutTranslation(D3DXMATRIX m) {
  SetTranslation(&m, D3DXVECTOR3(0, 0, 0));
  return m;
}

// The destination's translation row and fourth column are kept.
void Copy3x3(D3DXMATRIX* to, const D3DXMATRIX& from) {
  for (UINT r = 0; r < 3; ++r)
    for (UINT c = 0; c < 3; ++c) (*to)(r, c) = from(r, c);
}

// W(frame) x inv(W(reference)): the frame's matrix in the reference's space.
D3DXMATRIX Relative(const Frame* frame, const Frame* reference) {
  return frame->world * InverseOrIdentity(reference->world);
}

float RowLength(const D3DXMATRIX& m, UINT row) {
  const D3DXVECTOR3 v(m(row, 0), m(row, 1), m(row, 2));
  return D3DXVec3Length(&v);
}

// Right, up and direction of a basis looking from eye toward target with +y as the up hint;
// false when the target is straight above or below (no right vector).
bool LookBasis(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, D3DXVECTOR3* r, D3DXVECTOR3* u,
               D3DXVECTOR3* d) {
  *d = target - eye;
  D3DXVec3Normalize(d, d);
  const D3DXVECTOR3 up(0, 1, 0);
  // up x direction is zero only when the direction is parallel to +y, or zero when eye and target
  // coincide.
  D3DXVec3Cross(r, &up, d);
  if (D3DXVec3LengthSq(r) == 0.0f) return false;
  D3DXVec3Normalize(r, r);
  // d and r are orthonormal, so u is already unit length; normalising again only absorbs rounding.
  D3DXVec3Cross(u, d, r);
  D3DXVec3Normalize(u, u);
  return true;
}

void SetRow(D3DXMATRIX* m, UINT row, const D3DXVECTOR3& v) {
  (*m)(row, 0) = v.x, (*m)(row, 1) = v.y, (*m)(row, 2) = v.z;
}

// Example: (1, 0, 0) becomes (0, 0, 1), and (0, 0, 1) becomes (-1, 0, 0); y is unchanged.
D3DXVECTOR3 QuarterTurnY(const D3DXVECTOR3& v) {
  return D3DXVECTOR3(-v.z, v.y, v.x);
}

// The three rows become unit vectors, so any scale in the world matrix is dropped; the translation
// row is kept.
void LookAtPosition(Frame* frame, const D3DXVECTOR3& target, int32_t mode) {
  if (mode != 0 && mode != 2) return;
  D3DXVECTOR3 r, u, d;
  if (!LookBasis(Translation(frame->world), target, &r, &u, &d)) return;
  if (mode == 2) r = QuarterTurnY(r), u = QuarterTurnY(u), d = QuarterTurnY(d);
  SetRow(&frame->world, 0, r);
  SetRow(&frame->world, 1, u);
  SetRow(&frame->world, 2, d);
  // Local is rebuilt from the new world so that the next Recompute reproduces this orientation.
  frame->local = frame->world * InverseOrIdentity(frame->parent_world);
}

}  // namespace

void GetFrameLocalMatrix(const Frame* frame, D3DXMATRIX* out) {
  *out = frame->local;
}
void GetFrameWorldMatrix(const Frame* frame, D3DXMATRIX* out) {
  *out = frame->world;
}

void SetFrameLocalMatrix(Frame* frame, const D3DXMATRIX* matrix) {
  frame->local = *matrix;
  Recompute(frame);
}

void SetFrameWorldMatrix(Frame* frame, const D3DXMATRIX* matrix) {
  frame->world = *matrix;
  D3DXMATRIX inverse;
  // A singular parent_world has no inverse to bring the matrix into parent space, so the frame
  // takes the matrix as both its parent_world and its local.
  if (D3DXMatrixInverse(&inverse, nullptr, &frame->parent_world)) {
    frame->local = frame->world * inverse;
  } else {
    frame->parent_world = *matrix;
    frame->local = *matrix;
  }
}

void GetFrameMatrices(const Frame* frame, D3DXMATRIX* local, D3DXMATRIX* parent_world,
                      D3DXMATRIX* world) {
  *local = frame->local;
  *parent_world = frame->parent_world;
  *world = frame->world;
}

void SetFrameMatrices(Frame* frame, const D3DXMATRIX* local, const D3DXMATRIX* parent_world,
                      const D3DXMATRIX* world) {
  // No Recompute: the caller must supply three matrices that agree.
  frame->local = *local;
  frame->parent_world = *parent_world;
  frame->world = *world;
}

void CopyFrameMatrices(Frame* destination, const Frame* source) {
  destination->local = source->local;
  destination->parent_world = source->parent_world;
  destination->world = source->world;
}

void SetFramePosition(Frame* frame, const Frame* reference, float x, float y, float z) {
  D3DXVECTOR3 p(x, y, z);
  // The point is given in the reference's space and is carried into world space by the reference's
  // world matrix.
  D3DXVec3TransformCoord(&p, &p, &reference->world);
  D3DXMATRIX w = frame->world;
  SetTranslation(&w, p);
  // Example: the parent's world matrix is a pure translation by (10, 0, 0), and (12, 0, 0) is
  // given in world space. The local translation becomes (2, 0, 0). Rotation and scale in local are
  // left alone.
  const D3DXMATRIX local = w * InverseOrIdentity(frame->parent_world);
  SetTranslation(&frame->local, Translation(local));
  Recompute(frame);
}

void SetFramePositionVector(Frame* frame, const Frame* reference, const D3DXVECTOR3* position) {
  SetFramePosition(frame, reference, position->x, position->y, position->z);
}

void GetFramePosition(const Frame* frame, const Frame* reference, float* x, float* y, float* z) {
  // The translation row of W(frame) x inv(W(reference)).
  const D3DXMATRIX r = Relative(frame, reference);
  *x = r._41, *y = r._42, *z = r._43;
}

void GetFramePositionVector(const Frame* frame, const Frame* reference, D3DXVECTOR3* out) {
  GetFramePosition(frame, reference, &out->x, &out->y, &out->z);
}

void SetFrameOrientation(Frame* frame, const Frame* reference, float dx, float dy, float dz,
                         float ux, float uy, float uz) {
  D3DXVECTOR3 d(dx, dy, dz), u(ux, uy, uz), r;
  D3DXVec3Normalize(&d, &d);
  D3DXVec3Normalize(&u, &u);
  // r = u x d, then u = d x r, so u is made exactly perpendicular to d even when the given up
  // vector was not.
  D3DXVec3Cross(&r, &u, &d);
  D3DXVec3Normalize(&r, &r);
  D3DXVec3Cross(&u, &d, &r);
  D3DXVec3Normalize(&u, &u);
  // r, u and d fill the columns, not the rows as in LookAtPosition. GetFrameOrientation reads the
  // same columns back.
  const D3DXMATRIX m(r.x, u.x, d.x, 0, r.y, u.y, d.y, 0, r.z, u.z, d.z, 0, 0, 0, 0, 1);
  // The basis goes from the reference's space to world, then into parent space. Copy3x3 keeps the
  // local translation and replaces the old 3 x 3, scale included.
  const D3DXMATRIX l = (m * reference->world) * InverseOrIdentity(frame->parent_world);
  Copy3x3(&frame->local, l);
  Recompute(frame);
}

void SetFrameOrientationVectors(Frame* frame, const Frame* reference, const D3DXVECTOR3* direction,
                                const D3DXVECTOR3* up) {
  SetFrameOrientation(frame, reference, direction->x, direction->y, direction->z, up->x, up->y,
                      up->z);
}

void GetFrameOrientation(const Frame* frame, const Frame* reference, float* dx, float* dy,
                         float* dz, float* ux, float* uy, float* uz) {
  // For SceneFrame, world is read directly and no inverse is taken.
  const D3DXMATRIX r = reference == SceneFrame ? frame->world : Relative(frame, reference);
  *dx = r._13, *dy = r._23, *dz = r._33;
  *ux = r._12, *uy = r._22, *uz = r._32;
}

void GetFrameOrientationVectors(const Frame* frame, const Frame* reference, D3DXVECTOR3* direction,
                                D3DXVECTOR3* up) {
  GetFrameOrientation(frame, reference, &direction->x, &direction->y, &direction->z, &up->x, &up->y,
                      &up->z);
}

void AddFrameRotation(Frame* frame, int32_t mode, const D3DXVECTOR3* axis, float angle) {
  D3DXMATRIX q;
  D3DXMatrixRotationAxis(&q, axis, angle);
  // Replace discards the old translation and scale along with the rotation.
  if (mode == CombineReplace) {
    frame->local = q;
  } else {
    const D3DXVECTOR3 t = Translation(frame->local);
    const D3DXMATRIX bare = WithoutTranslation(frame->local);
    // Before applies q first, turning the frame about its own axes. Every other mode value
    // multiplies after, turning it about the parent's axes. The translation is restored either
    // way, so the frame turns in place.
    frame->local = mode == CombineBefore ? q * bare : bare * q;
    SetTranslation(&frame->local, t);
  }
  Recompute(frame);
}

void SetFrameRotation(Frame* frame, const Frame* reference, const D3DXVECTOR3* axis, float angle) {
  D3DXMATRIX m;
  D3DXMatrixRotationAxis(&m, axis, angle);
  // The axis is given in the reference's space. The frame's current world position is then put
  // back, and the whole local matrix, scale included, is replaced.
  m = m * reference->world;
  SetTranslation(&m, Translation(frame->world));
  frame->local = m * InverseOrIdentity(frame->parent_world);
  Recompute(frame);
}

void SetFrameQuaternion(Frame* frame, const Frame* reference, const D3DXQUATERNION* q) {
  D3DXMATRIX rotation;
  D3DXMatrixRotationQuaternion(&rotation, q);
  const D3DXVECTOR3 t = Translation(frame->local);
  // Null and SceneFrame both set the rotation outright in parent space, keeping the local
  // translation.
  if (!reference || reference == SceneFrame) {
    frame->local = rotation;
    SetTranslation(&frame->local, t);
  } else if (reference == frame) {
    // When the frame is its own reference, the rotation is prepended to the whole local matrix. It
    // adds to the current turn instead of replacing it, and the translation row is unchanged.
    frame->local = rotation * frame->local;
  } else {
    // The reference's translation is removed so that only its axes matter; the local translation
    // is put back afterwards.
    const D3DXMATRIX m = rotation * WithoutTranslation(reference->world);
    frame->local = m * InverseOrIdentity(frame->parent_world);
    SetTranslation(&frame->local, t);
  }
  Recompute(frame);
}

void GetFrameQuaternion(const Frame* frame, const Frame* reference, D3DXQUATERNION* out) {
  const D3DXMATRIX r = Relative(frame, reference);
  D3DXQuaternionRotationMatrix(out, &r);
}

void ScaleFrame(Frame* frame, float x, float y, float z) {
  float s0, s1, s2;
  GetFrameScale(frame, &s0, &s1, &s2);
  D3DXMATRIX unscale, scale;
  // The reciprocals of the current row lengths undo the old scale before the new one is applied.
  D3DXMatrixScaling(&unscale, 1 / s0, 1 / s1, 1 / s2);
  D3DXMatrixScaling(&scale, x, y, z);
  // A scaling on the right scales each column, the translation row's entries included. World is
  // not recomputed here.
  frame->local = frame->local * unscale * scale;
}

// With a rotation times a uniform scale s, each of the three rows has length s.
void GetFrameScale(const Frame* frame, float* x, float* y, float* z) {
  *x = RowLength(frame->local, 0);
  *y = RowLength(frame->local, 1);
  *z = RowLength(frame->local, 2);
}

void LookAtFrame(Frame* frame, const Frame* target, int32_t unused, int32_t mode) {
  (void)unused;
  // Looking at itself would give a zero direction, so nothing is done.
  if (frame == target) return;
  LookAtPosition(frame, Translation(target->world), mode);
}

void LookAtPoint(Frame* frame, const D3DXVECTOR3* point, int32_t unused, int32_t mode) {
  (void)unused;
  LookAtPosition(frame, *point, mode);
}

void TurnFrameToward(Frame* frame, const Frame* target, int32_t unused) {
  (void)unused;
  TurnFrameTowardWithParentInverse(frame, target, InverseOrIdentity(frame->parent_world));
}

void TurnFrameTowardWithParentInverse(Frame* frame, const Frame* target,
                                      const D3DXMATRIX& parent_inverse) {
  // World is brought in line with local first, so that the turn starts from the current position.
  Recompute(frame);
  D3DXVECTOR3 r, u, d;
  if (!LookBasis(Translation(frame->world), Translation(target->world), &r, &u, &d)) return;
  SetRow(&frame->world, 0, r);
  SetRow(&frame->world, 1, u);
  SetRow(&frame->world, 2, d);
  float s0, s1, s2;
  // The scale is read from local, which is not yet overwritten, and is reapplied on the right
  // because the new rows are unit length.
  GetFrameScale(frame, &s0, &s1, &s2);
  D3DXMATRIX scale;
  D3DXMatrixScaling(&scale, s0, s1, s2);
  frame->local = frame->world * parent_inverse * scale;
}

void ComputeFrameBox(Frame* frame) {
  D3DXVECTOR3 lo = frame->local_box[0], hi = frame->local_box[1];
  // A flat axis is widened by 0.0005 on each side. Example: lo.x = hi.x = 2 gives 1.9995 to
  // 2.0005, so the box keeps some volume.
  if (lo.x == hi.x) lo.x -= 0.0005f, hi.x += 0.0005f;
  if (lo.y == hi.y) lo.y -= 0.0005f, hi.y += 0.0005f;
  if (lo.z == hi.z) lo.z -= 0.0005f, hi.z += 0.0005f;
  // The four corners at hi.y come first, then the four at lo.y, each set going around the same
  // way. GetFrameBoxCorners returns them in this order.
  const D3DXVECTOR3 corners[8] = {{lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z},
                                  {hi.x, hi.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z},
                                  {hi.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}};
  for (int i = 0; i < 8; ++i) {
    D3DXVec3TransformCoord(&frame->box_corners[i], &corners[i], &frame->world);
    const D3DXVECTOR3& c = frame->box_corners[i];
    // The first corner seeds both the minimum and the maximum.
    if (i == 0) {
      frame->world_box[0] = frame->world_box[1] = c;
      continue;
    }
    D3DXVECTOR3& mn = frame->world_box[0];
    D3DXVECTOR3& mx = frame->world_box[1];
    mn = D3DXVECTOR3(std::min(mn.x, c.x), std::min(mn.y, c.y), std::min(mn.z, c.z));
    mx = D3DXVECTOR3(std::max(mx.x, c.x), std::max(mx.y, c.y), std::max(mx.z, c.z));
  }
}

void ComputeSubtreeBoxes(Frame* frame) {
  // Each box depends only on its own frame's local_box and world matrix.
  ComputeFrameBox(frame);
  for (FrameChildNode* node = frame->first_child; node; node = node->next)
    ComputeSubtreeBoxes(node->child);
}

namespace {

void WidenBySubtree(const Frame* frame, D3DXVECTOR3* mn, D3DXVECTOR3* mx) {
  for (const FrameChildNode* node = frame->first_child; node; node = node->next) {
    const Frame* c = node->child;
    *mn = D3DXVECTOR3(std::min(mn->x, c->world_box[0].x), std::min(mn->y, c->world_box[0].y),
                      std::min(mn->z, c->world_box[0].z));
    *mx = D3DXVECTOR3(std::max(mx->x, c->world_box[1].x), std::max(mx->y, c->world_box[1].y),
                      std::max(mx->z, c->world_box[1].z));
    // Descendants at every depth are folded in, not only direct children.
    WidenBySubtree(c, mn, mx);
  }
}

}  // namespace

void FitFrameBoxToSubtree(Frame* frame) {
  ComputeSubtreeBoxes(frame);
  D3DXVECTOR3 mn = frame->world_box[0], mx = frame->world_box[1];
  WidenBySubtree(frame, &mn, &mx);
  // The minimum and maximum of the union are carried back into the frame's model space through the
  // inverse world matrix.
  const D3DXMATRIX inverse = InverseOrIdentity(frame->world);
  D3DXVec3TransformCoord(&frame->local_box[0], &mn, &inverse);
  D3DXVec3TransformCoord(&frame->local_box[1], &mx, &inverse);
}

// corners must hold 24 floats: x, y and z for each corner.
void GetFrameBoxCorners(const Frame* frame, float* corners) {
  for (int i = 0; i < 8; ++i) {
    corners[i * 3] = frame->box_corners[i].x;
    corners[i * 3 + 1] = frame->box_corners[i].y;
    corners[i * 3 + 2] = frame->box_corners[i].z;
  }
}

// The values are those of the last ComputeFrameBox for this frame.
void GetFrameWorldBox(const Frame* frame, D3DXVECTOR3* minimum, D3DXVECTOR3* maximum) {
  *minimum = frame->world_box[0];
  *maximum = frame->world_box[1];
}
