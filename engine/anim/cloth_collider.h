// Cloth colliders: a sphere on a frame that sweeps through the particles of the cloths it lists
// as the frame moves. A collider has no row in the destroy dispatch: whoever creates one
// destroys it with DestroyClothCollider. The frame keeps, in collider_matrix, its world matrix
// as of the collider's last application.
#pragma once

#include <host/d3dxmath.h>
#include <host/win32.h>

#include <cstdint>

#include "engine/base/object.h"

struct Cloth;
struct ClothParticle;
struct Frame;

struct ClothCollider {
  EngineObject header;
  Frame* frame;        // no reference
  D3DXVECTOR3 centre;  // in the frame's space
  float radius;
  uint32_t cloth_count;
  Cloth** cloths;  // no references
};

HRESULT CreateClothCollider(ClothCollider** out, Frame* frame, const float centre[3],
                            float radius);
// Lists cloth unless it is listed already.
void AddClothToCollider(ClothCollider* collider, Cloth* cloth);
// Sweeps the sphere from where the frame was at the last application to where it is through
// every free particle, stopping each one it meets on the sphere's trailing side; then remembers
// the frame's world matrix.
void ApplyClothCollider(ClothCollider* collider, ClothParticle* particles, uint32_t count);
void DestroyClothCollider(ClothCollider* collider);

// The sweep in the collider frame's space: the segment q to r (the particle where the sphere
// now is and where it was) against the sphere. 1 with the stopping point in out on a hit.
int32_t SweepClothCollider(const ClothCollider* collider, const D3DXVECTOR3* q,
                           const D3DXVECTOR3* r, D3DXVECTOR3* out);
