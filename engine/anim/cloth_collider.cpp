/*
 * Pushes cloth particles aside with a sphere fixed in a frame as that frame moves, and keeps a
 * growable list of cloths, each listed once. For each free particle, ApplyClothCollider maps its
 * world position into the frame's space through the current world matrix and through
 * collider_matrix, the world matrix stored at the previous application. SweepClothCollider treats
 * those two points as the sphere's path relative to the particle. On a hit it returns the point
 * one radius short of the path's closest approach to the centre, which is mapped back to world
 * space.
 */
#include "engine/anim/cloth_collider.h"

#include <cstring>

#include "engine/anim/cloth.h"
#include "engine/anim/deformer_memory.h"
#include "engine/render/frame.h"

namespace {

// How far an end inside the sphere is moved out along the segment.
constexpr float kReplacementReach = 100000.0f;
// An end inside the sphere is moved once; with a radius beyond the reach the moved end is still
// inside, and moving it again gives the same point (or wobbles by a rounding step), so the
// replacement stops as soon as it no longer moves the point, and after a few rounds at most.
constexpr int kMaximumReplacements = 4;

bool Inside(const D3DXVECTOR3& point, const D3DXVECTOR3& centre, float radius) {
  const D3DXVECTOR3 d = point - centre;
  return D3DXVec3Length(&d) < radius;
}

}  // namespace

HRESULT CreateClothCollider(ClothCollider** out, Frame* frame, const float centre[3],
                            float radius) {
  ClothCollider* collider = nullptr;
  if (FAILED(CreateObjectRecord(&collider, kTypeClothCollider))) return E_FAIL;
  collider->frame = frame;
  collider->centre = D3DXVECTOR3(centre[0], centre[1], centre[2]);
  collider->radius = radius;
  *out = collider;
  return 0;
}

void AddClothToCollider(ClothCollider* collider, Cloth* cloth) {
  if (!collider || !cloth) return;
  for (uint32_t i = 0; i < collider->cloth_count; ++i)
    if (collider->cloths[i] == cloth) return;
  // The count is widened before the +1 so a full 32-bit count cannot wrap; when AllocArray fails
  // the old list stays as it was.
  Cloth** grown = AllocArray<Cloth*>(uint64_t{collider->cloth_count} + 1);
  if (!grown) return;
  if (collider->cloth_count)
    std::memcpy(grown, collider->cloths, collider->cloth_count * sizeof(Cloth*));
  grown[collider->cloth_count] = cloth;
  FreeArray(collider->cloths);
  collider->cloths = grown;
  ++collider->cloth_count;
}

int32_t SweepClothCollider(const ClothCollider* collider, const D3DXVECTOR3* q,
                           const D3DXVECTOR3* r, D3DXVECTOR3* out) {
  D3DXVECTOR3 start = *q, end = *r;
  const D3DXVECTOR3 k = collider->centre;
  const float radius = collider->radius;
  D3DXVECTOR3 segment = end - start;
  float length = D3DXVec3Length(&segment);
  // A particle that did not move relative to the sphere is a miss, which also keeps the divisions
  // by length below from dividing by zero.
  if (length == 0.0f) return 0;
  for (int round = 0; round < kMaximumReplacements; ++round) {
    const D3DXVECTOR3 unit = segment / length;
    D3DXVECTOR3 moved_start = start, moved_end = end;
    // Each round pulls an end lying inside the sphere out to kReplacementReach from the other end
    // along the same direction, so the segment reaches past the sphere.
    if (Inside(start, k, radius)) moved_start = end - unit * kReplacementReach;
    if (Inside(end, k, radius)) moved_end = start + unit * kReplacementReach;
    if (moved_start == start && moved_end == end) break;
    start = moved_start;
    end = moved_end;
    segment = end - start;
    length = D3DXVec3Length(&segment);
  }
  const D3DXVECTOR3 unit = segment / length;
  const D3DXVECTOR3 to_centre = k - start;
  float t = D3DXVec3Dot(&to_centre, &segment) / (length * length);
  t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
  const D3DXVECTOR3 closest = start + segment * t;
  const D3DXVECTOR3 offset = closest - k;
  // Example: centre at the origin, radius 1, q (-5,0,0) and r (5,0,0) give t = 50 / 100 = 0.5, the
  // origin as closest point, and out (-1,0,0), one radius back towards q.
  if (D3DXVec3Length(&offset) > radius) return 0;
  *out = closest - unit * radius;
  return 1;
}

void ApplyClothCollider(ClothCollider* collider, ClothParticle* particles, uint32_t count) {
  if (!collider || !collider->frame) return;
  Frame* frame = collider->frame;
  D3DXMATRIX now_inverse, then_inverse;
  const bool usable = D3DXMatrixInverse(&now_inverse, nullptr, &frame->world) &&
                      D3DXMatrixInverse(&then_inverse, nullptr, &frame->collider_matrix);
  for (uint32_t i = 0; usable && particles && i < count; ++i) {
    ClothParticle& p = particles[i];
    if (p.pinned) continue;
    D3DXVECTOR3 q, r, hit;
    D3DXVec3TransformCoord(&q, &p.position, &now_inverse);
    D3DXVec3TransformCoord(&r, &p.position, &then_inverse);
    if (!SweepClothCollider(collider, &q, &r, &hit)) continue;
    D3DXVec3TransformCoord(&p.position, &hit, &frame->world);
    p.velocity = D3DXVECTOR3(0, 0, 0);
  }
  // Stored even when an inverse failed and no particle was tested, so the next sweep starts from
  // this pose.
  frame->collider_matrix = frame->world;
}

void DestroyClothCollider(ClothCollider* collider) {
  if (!collider || DropExtraReference(AsObject(collider))) return;
  FreeArray(collider->cloths);
  FreeObject(AsObject(collider));
}
