/*
 * Runs a spring-and-particle cloth over a frame's mesh and writes the result back into that mesh's
 * vertices. InitClothFromFrame must come first: it makes one particle per mesh vertex in world
 * space, all pinned, saves the vertices and sizes the spring table to the mesh's index count,
 * which bounds AddClothSpring. Each UpdateCloth reads the vertices through the frame's matrices,
 * sums forces, integrates, collides against the added spheres and limits spring lengths. It then
 * writes the free particles back in frame-local space. RestoreClothMesh copies the saved vertices
 * back.
 */
#include "engine/anim/cloth.h"

#include <cfloat>
#include <cstring>

#include "engine/anim/deformer_memory.h"
#include "engine/render/frame.h"
#include "engine/render/mesh.h"

namespace {

constexpr uint32_t kTestGridSide = 8;
// Two 8 x 8 grids, front and back, make 128 vertices.
constexpr uint32_t kTestVertexCount = 2 * kTestGridSide * kTestGridSide;  // both sides
// Two triangles per side per cell, so 12 indices per cell; 7 x 7 cells give 588.
constexpr uint32_t kTestIndexCount = 12 * (kTestGridSide - 1) * (kTestGridSide - 1);
// A move of this length or less is tested only for a start inside the sphere, not along its path.
constexpr float kMinimumMove = 0.001f;  // shorter moves are tested only for a start inside

// Null when the frame is null, has no visual, or its visual is not a Mesh.
Mesh* VisualMesh(const Frame* frame) {
  if (!frame || !frame->visual || frame->visual->type_id != kTypeMesh) return nullptr;
  return reinterpret_cast<Mesh*>(frame->visual);
}

D3DXVECTOR3 Point(const MeshVertex& v) {
  return D3DXVECTOR3(v.x, v.y, v.z);
}
D3DXVECTOR3 Normal(const MeshVertex& v) {
  return D3DXVECTOR3(v.nx, v.ny, v.nz);
}

// Spheres and their spaces are kept; only the per-vertex and spring arrays and their counts go.
void FreeClothArrays(Cloth* cloth) {
  FreeArray(cloth->particles);
  FreeArray(cloth->springs);
  FreeArray(cloth->saved_vertices);
  cloth->particle_count = cloth->spring_count = cloth->spring_capacity = 0;
  cloth->saved_vertex_count = 0;
}

// A spring is read only when both ends index an existing particle.
bool SpringUsable(const Cloth* cloth, const ClothSpring& spring) {
  return spring.a < cloth->particle_count && spring.b < cloth->particle_count;
}

// Out-of-range ends and a spring from a particle to itself are refused.
bool SpringIndicesRefused(const Cloth* cloth, uint32_t a, uint32_t b) {
  return a >= cloth->particle_count || b >= cloth->particle_count || a == b;
}

// Either order of ends names the same spring.
bool SameSpring(const ClothSpring& spring, uint32_t a, uint32_t b) {
  return (spring.a == a && spring.b == b) || (spring.a == b && spring.b == a);
}

// Gravity and drag on every particle, then each spring's pull by its stretch beyond the
// cloth-wide spring length and its damping along the spring. A spring whose ends coincide has no
// direction and adds nothing (two-sided cloth ties its sides with such springs).
void ComputeClothForces(Cloth* cloth) {
  ClothParticle* p = cloth->particles;
  for (uint32_t i = 0; i < cloth->particle_count; ++i) {
    // Gravity is divided by the mass factor here and multiplied by it again in IntegrateCloth.
    // With factor 2 and gravity (0,-1,0), the force is -0.5 and the velocity change is -0.5 x h x
    // 2 = -h. A zero factor skips gravity but drag still applies.
    if (cloth->mass_factor != 0.0f) p[i].force += cloth->gravity / cloth->mass_factor;
    p[i].force -= p[i].velocity * cloth->drag;
  }
  for (uint32_t k = 0; k < cloth->spring_count; ++k) {
    const ClothSpring& spring = cloth->springs[k];
    if (!SpringUsable(cloth, spring)) continue;
    ClothParticle& a = p[spring.a];
    ClothParticle& b = p[spring.b];
    const D3DXVECTOR3 d = a.position - b.position;
    const float length = D3DXVec3Length(&d);
    if (length == 0.0f) continue;
    // The pull uses the cloth-wide spring_length, not the per-spring length that only
    // LimitClothLengths uses.
    const float stretch = (length - cloth->spring_length) * cloth->stiffness;
    const D3DXVECTOR3 relative = a.velocity - b.velocity;
    const float damping = D3DXVec3Dot(&relative, &d) * cloth->spring_damping / length;
    // d points from b to a, so a stretched spring pulls a towards b and b gets the opposite force.
    // At length 2 with spring length 1, stiffness 4 and equal velocities, stretch is 4 and f has
    // magnitude 4.
    const D3DXVECTOR3 f = d * (-(stretch + damping) / length);
    a.force += f;
    b.force -= f;
  }
}

// Every free particle against every sphere in order, from where it was to where the step took
// it; on a hit it lands on the returned point at rest, and a later sphere's hit wins.
void CollideCloth(Cloth* cloth) {
  for (uint32_t s = 0; s < cloth->sphere_count; ++s) {
    ClothSphereSpace& space = cloth->sphere_spaces[s];
    const Frame* frame = cloth->spheres[s].frame;
    // The spaces are rebuilt every step from each sphere frame's current world matrix. A null
    // frame or a singular matrix makes that sphere skipped for this step.
    space.usable = frame && D3DXMatrixInverse(&space.inverse, nullptr, &frame->world);
    if (space.usable) space.world = frame->world;
  }
  for (uint32_t i = 0; i < cloth->particle_count; ++i) {
    ClothParticle& particle = cloth->particles[i];
    // Pinned particles never collide.
    if (particle.pinned) continue;
    const D3DXVECTOR3 p0 = particle.previous_position;
    const D3DXVECTOR3 p1 = particle.position;
    for (uint32_t s = 0; s < cloth->sphere_count; ++s) {
      if (!cloth->sphere_spaces[s].usable) continue;
      D3DXVECTOR3 hit;
      // Every sphere tests the same unmoved segment p0 to p1, so a later hit replaces an earlier
      // one rather than testing from it.
      if (CollideParticleSphere(&cloth->spheres[s], &cloth->sphere_spaces[s], &p0, &p1, &hit)) {
        particle.position = hit;
        particle.velocity = D3DXVECTOR3(0, 0, 0);
      }
    }
  }
}

bool Reached(const ClothParticle& p) {
  return p.reached || p.pinned;
}

// Holds every particle within its springs' lengths of the particles already placed, spreading
// out from the pinned ones: a sweep moves the unplaced end of each spring with one placed end
// back to the spring's length, and sweeps repeat from the first spring still open until all are
// placed or a sweep places nothing new.
void LimitClothLengths(Cloth* cloth) {
  ClothParticle* p = cloth->particles;
  const ClothSpring* springs = cloth->springs;
  int64_t first = -1;
  bool any_pinned = false;
  for (uint32_t k = 0; k < cloth->spring_count; ++k) {
    if (!SpringUsable(cloth, springs[k])) continue;
    if (first < 0) first = k;
    // Only particles on usable springs are reset, each to its pinned state.
    p[springs[k].a].reached = p[springs[k].a].pinned;
    p[springs[k].b].reached = p[springs[k].b].pinned;
    any_pinned = any_pinned || p[springs[k].a].pinned || p[springs[k].b].pinned;
  }
  if (first < 0) return;
  // With nothing pinned, the first usable spring's a end seeds the spread.
  if (!any_pinned) p[springs[first].a].reached = 1;
  uint32_t start = static_cast<uint32_t>(first);
  for (;;) {
    bool placed_new = false;
    for (uint32_t k = start; k < cloth->spring_count; ++k) {
      const ClothSpring& spring = springs[k];
      if (!SpringUsable(cloth, spring)) continue;
      ClothParticle& a = p[spring.a];
      ClothParticle& b = p[spring.b];
      const bool a_placed = Reached(a), b_placed = Reached(b);
      if (a_placed == b_placed) continue;  // both placed already, or neither yet
      const ClothParticle& from = a_placed ? a : b;
      ClothParticle& to = a_placed ? b : a;
      const D3DXVECTOR3 d = from.position - to.position;
      const float length = D3DXVec3Length(&d);
      // Only an over-long spring is shortened, and only its unplaced end moves. With spring length
      // 1 and distance 3, the end is put at from - d / 3, one unit away. A short spring is left as
      // it is.
      if (length > spring.length) to.position = from.position - d * (spring.length / length);
      // Both ends count as placed even when nothing moved, so each sweep that runs on places at
      // least one new particle.
      a.reached = b.reached = 1;
      placed_new = true;
    }
    if (!placed_new) return;
    // Skips the leading springs with both ends placed or unusable, so the next sweep starts at the
    // first one still open.
    while (start < cloth->spring_count &&
           (!SpringUsable(cloth, springs[start]) ||
            (Reached(p[springs[start].a]) && Reached(p[springs[start].b]))))
      ++start;
    if (start == cloth->spring_count) return;
  }
}

void IntegrateCloth(Cloth* cloth, float h) {
  ClothParticle* p = cloth->particles;
  const uint32_t n = cloth->particle_count;
  for (uint32_t i = 0; i < n; ++i) {
    // A pinned particle gains no velocity from forces, and its previous position and normal are
    // left as they were.
    if (p[i].pinned) p[i].force = D3DXVECTOR3(0, 0, 0);
    p[i].velocity += p[i].force * (h * cloth->mass_factor);
    if (!p[i].pinned) {
      p[i].previous_position = p[i].position;
      p[i].previous_normal = p[i].normal;
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    p[i].position += p[i].velocity * h;
    // The normal is pushed by the same velocity step as the position, then renormalised.
    p[i].normal += p[i].velocity * h;
    D3DXVec3Normalize(&p[i].normal, &p[i].normal);
  }
  // Collision is applied before the length limits, so the limits act on the collided positions.
  CollideCloth(cloth);
  LimitClothLengths(cloth);
}

}  // namespace

HRESULT CreateCloth(Cloth** out) {
  return CreateObjectRecord(out, kTypeCloth);
}

// Without a cloth or a frame whose visual is a Mesh, nothing changes, not even the old arrays.
void InitClothFromFrame(Cloth* cloth, Frame* frame) {
  Mesh* mesh = VisualMesh(frame);
  if (!cloth || !mesh) return;
  FreeClothArrays(cloth);
  cloth->frame = frame;
  cloth->current_matrix = cloth->previous_matrix = frame->world;
  cloth->gravity = D3DXVECTOR3(0, -1, 0);
  cloth->drag = 0.1f;
  cloth->spring_length = 1.0f;
  cloth->stiffness = 4.0f;
  cloth->spring_damping = 0.6f;
  cloth->time_scale = 10.0f;
  cloth->mass_factor = 1.0f;
  cloth->move_offset = D3DXVECTOR3(0, 0, 0);

  uint32_t count = 0;
  MeshVertex* vertices = nullptr;
  LockMeshVertices(mesh, &count, &vertices);
  cloth->particles = AllocArray<ClothParticle>(count);
  // One spring slot per index of the mesh: the spring capacity.
  cloth->springs = AllocArray<ClothSpring>(mesh->index_count);
  cloth->saved_vertices = AllocArray<MeshVertex>(count);
  // On failure, the cloth keeps its frame and parameters but has no particles, springs or saved
  // vertices, so UpdateCloth does nothing unless the mesh has no vertices.
  if ((count && (!cloth->particles || !cloth->saved_vertices)) ||
      (mesh->index_count && !cloth->springs)) {
    FreeClothArrays(cloth);
    UnlockMeshVertices(mesh);
    return;
  }
  cloth->particle_count = cloth->saved_vertex_count = count;
  cloth->spring_capacity = mesh->index_count;
  if (count) std::memcpy(cloth->saved_vertices, vertices, count * sizeof(MeshVertex));
  for (uint32_t i = 0; i < count; ++i) {
    ClothParticle& p = cloth->particles[i];
    const D3DXVECTOR3 position = Point(vertices[i]), normal = Normal(vertices[i]);
    D3DXVec3TransformCoord(&p.rest_position, &position, &frame->world);
    D3DXVec3TransformNormal(&p.rest_normal, &normal, &frame->world);
    p.position = p.previous_position = p.rest_position;
    p.normal = p.previous_normal = p.rest_normal;
    // Every particle starts pinned, following the frame exactly.
    p.pinned = 1;
  }
  UnlockMeshVertices(mesh);
}

// Replaces the frame's visual with a two-sided 8 x 8 grid: x is the column, y is minus the row,
// and uv steps by 0.125. Front normals face -z and back normals face +z. The particles are not
// rebuilt, so UpdateCloth skips until InitClothFromFrame reads the new 128 vertices, unless the
// counts already match.
void BuildClothTestMesh(Cloth* cloth) {
  if (!cloth || !cloth->frame) return;
  Frame* frame = cloth->frame;
  Mesh* mesh = nullptr;
  if (FAILED(CreateMesh(&mesh, kMeshVertexFormat, kTestVertexCount))) return;
  MeshVertex vertices[kTestVertexCount] = {};
  for (uint32_t i = 0; i < kTestVertexCount; ++i) {
    const uint32_t cell = i % (kTestGridSide * kTestGridSide);
    const float column = static_cast<float>(cell % kTestGridSide);
    const float row = static_cast<float>(cell / kTestGridSide);
    MeshVertex& v = vertices[i];
    v.x = column;
    v.y = -row;
    v.nz = i < kTestGridSide * kTestGridSide ? -1.0f : 1.0f;
    v.tu0 = column * 0.125f;
    v.tv0 = row * 0.125f;
  }
  uint16_t indices[kTestIndexCount];
  uint32_t n = 0;
  constexpr uint16_t kBack = kTestGridSide * kTestGridSide;
  for (uint32_t r = 0; r + 1 < kTestGridSide; ++r) {
    for (uint32_t c = 0; c + 1 < kTestGridSide; ++c) {
      const uint16_t b = static_cast<uint16_t>(c + kTestGridSide * r);
      // 1 is the next column, 8 the next row and 9 the next diagonal. For cell (0,0), the front is
      // 0,1,9 and 0,9,8, and the back is 64,73,65 and 64,72,73, wound the other way.
      const uint16_t front[6] = {b, uint16_t(b + 1), uint16_t(b + 9),
                                 b, uint16_t(b + 9), uint16_t(b + 8)};
      const uint16_t back[6] = {uint16_t(kBack + b), uint16_t(kBack + b + 9),
                                uint16_t(kBack + b + 1), uint16_t(kBack + b),
                                uint16_t(kBack + b + 8), uint16_t(kBack + b + 9)};
      for (uint16_t index : front) indices[n++] = index;
      for (uint16_t index : back) indices[n++] = index;
    }
  }
  if (FAILED(SetMeshVertices(mesh, vertices, kTestVertexCount, indices, kTestIndexCount))) {
    ReleaseObject(mesh);
    return;
  }
  // The old mesh's stage-0 texture is carried over before the old visual is cleared.
  if (Mesh* old = VisualMesh(frame)) SetMeshTexture(mesh, old->textures[0]);
  ClearFrameVisual(frame);
  SetFrameVisual(frame, AsObject(mesh));
  ReleaseObject(mesh);  // the frame holds the mesh now
}

// 1 when added; 0 for refused ends, a full table, or an existing spring in either order.
int32_t AddClothSpring(Cloth* cloth, uint32_t a, uint32_t b) {
  if (!cloth || SpringIndicesRefused(cloth, a, b)) return 0;
  if (cloth->spring_count >= cloth->spring_capacity) return 0;
  for (uint32_t k = 0; k < cloth->spring_count; ++k)
    if (SameSpring(cloth->springs[k], a, b)) return 0;
  ClothSpring& spring = cloth->springs[cloth->spring_count++];
  spring = {};
  spring.a = a;
  spring.b = b;
  // The length is taken from the rest positions, which are world positions at init.
  const D3DXVECTOR3 d = cloth->particles[a].rest_position - cloth->particles[b].rest_position;
  spring.length = D3DXVec3Length(&d);
  return 1;
}

// Later springs shift down in order, and the vacated last slot is zeroed.
int32_t RemoveClothSpring(Cloth* cloth, uint32_t a, uint32_t b) {
  if (!cloth || cloth->spring_count == 0 || SpringIndicesRefused(cloth, a, b)) return 0;
  for (uint32_t k = 0; k < cloth->spring_count; ++k) {
    if (!SameSpring(cloth->springs[k], a, b)) continue;
    std::memmove(cloth->springs + k, cloth->springs + k + 1,
                 (cloth->spring_count - k - 1) * sizeof(ClothSpring));
    --cloth->spring_count;
    cloth->springs[cloth->spring_count] = {};
    return 1;
  }
  return 0;
}

// Centre and radius are in the frame's local space, since collision works through the inverse of
// the frame's world matrix. On allocation failure, the old spheres are kept unchanged.
void AddClothSphere(Cloth* cloth, Frame* frame, const float centre[3], float radius) {
  if (!cloth) return;
  const uint32_t count = cloth->sphere_count + 1;
  ClothSphere* spheres = AllocArray<ClothSphere>(count);
  ClothSphereSpace* spaces = AllocArray<ClothSphereSpace>(count);
  if (!spheres || !spaces) {
    FreeArray(spheres);
    FreeArray(spaces);
    return;
  }
  // Spaces are not copied: CollideCloth rebuilds them every step.
  if (cloth->sphere_count) std::memcpy(spheres, cloth->spheres, (count - 1) * sizeof(ClothSphere));
  ClothSphere& added = spheres[count - 1];
  added.frame = frame;
  added.centre = D3DXVECTOR3(centre[0], centre[1], centre[2]);
  added.radius = radius;
  FreeArray(cloth->spheres);
  FreeArray(cloth->sphere_spaces);
  cloth->spheres = spheres;
  cloth->sphere_spaces = spaces;
  cloth->sphere_count = count;
}

void RemoveClothSphereAt(Cloth* cloth, uint32_t index) {
  if (!cloth || index >= cloth->sphere_count) return;
  // Spaces are not shifted, for the same reason.
  std::memmove(cloth->spheres + index, cloth->spheres + index + 1,
               (cloth->sphere_count - index - 1) * sizeof(ClothSphere));
  if (--cloth->sphere_count == 0) {
    FreeArray(cloth->spheres);
    FreeArray(cloth->sphere_spaces);
  }
}

// Only the first sphere with that frame is removed.
void RemoveClothSphere(Cloth* cloth, Frame* frame) {
  if (!cloth) return;
  for (uint32_t s = 0; s < cloth->sphere_count; ++s) {
    if (cloth->spheres[s].frame == frame) return RemoveClothSphereAt(cloth, s);
  }
}

// The offset is consumed by the next UpdateCloth.
void SetClothMove(Cloth* cloth, const float offset[3]) {
  if (cloth) cloth->move_offset = D3DXVECTOR3(offset[0], offset[1], offset[2]);
}

int32_t CollideParticleSphere(const ClothSphere* sphere, const ClothSphereSpace* space,
                              const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, D3DXVECTOR3* out) {
  D3DXVECTOR3 q0, q1;
  D3DXVec3TransformCoord(&q0, p0, &space->inverse);
  D3DXVec3TransformCoord(&q1, p1, &space->inverse);
  const D3DXVECTOR3 k = sphere->centre;
  const float r = sphere->radius;
  const D3DXVECTOR3 to_start = k - q0;
  bool hit = D3DXVec3Length(&to_start) < r;
  const D3DXVECTOR3 move = q1 - q0;
  const float move_length = D3DXVec3Length(&move);
  // The segment test runs only when the start is outside. t projects the centre onto the move.
  // From (0,0,-2) to (0,0,2) around the origin with r 1, t = 8 / 16 = 0.5 and the closest point is
  // at the centre, so it is a hit.
  if (!hit && move_length > kMinimumMove) {
    const D3DXVECTOR3 to_end = k - q1;
    const float t = D3DXVec3Dot(&move, &to_start) / (move_length * move_length);
    const D3DXVECTOR3 closest = k - (q0 + move * t);
    hit = D3DXVec3Length(&to_end) < r ||
          (t >= 0.0f && t <= 1.0f && D3DXVec3Length(&closest) <= r);
  }
  if (!hit) return 0;

  // The exit direction runs from the centre towards the start, judged in world space for up and
  // down.
  D3DXVECTOR3 n = q0 - k, w;
  D3DXVec3Normalize(&n, &n);
  D3DXVec3TransformNormal(&w, &n, &space->world);
  D3DXVECTOR3 point;
  // The world normal decides the case: anything not well under the sphere exits along it.
  if (w.y > -0.5f) {
    // Beside or above: out on the side it came from, tilted a little downward.
    w.y -= 0.2f;
    D3DXVec3Normalize(&w, &w);
    D3DXVec3TransformNormal(&w, &w, &space->inverse);
    point = k + w * r;
  } else {
    // Under the sphere: out to its side in x and z, keeping the height it came from.
    D3DXVECTOR3 side(w.x, -0.001f, w.z);
    D3DXVec3Normalize(&side, &side);
    D3DXVec3TransformNormal(&side, &side, &space->inverse);
    D3DXVec3TransformNormal(&w, &w, &space->inverse);
    point = D3DXVECTOR3(k.x + side.x * r, k.y + w.y * r, k.z + side.z * r);
  }
  // The point is found in local space and returned in world space; a hit returns 2, a miss 0.
  D3DXVec3TransformCoord(out, &point, &space->world);
  return 2;
}

void UpdateCloth(Cloth* cloth, float step, const float* force) {
  if (!cloth) return;
  Mesh* mesh = VisualMesh(cloth->frame);
  // The mesh must have exactly one vertex per particle.
  if (!mesh || mesh->vertex_count != cloth->particle_count || !cloth->particles) return;
  cloth->previous_matrix = cloth->current_matrix;
  cloth->current_matrix = cloth->frame->world;
  // The previous matrix keeps last step's rotation but takes the current translation minus the
  // move offset. With a zero offset, free particles follow the frame's move but lag its turn; an
  // offset leaves them that far behind.
  cloth->previous_matrix._41 = cloth->current_matrix._41 - cloth->move_offset.x;
  cloth->previous_matrix._42 = cloth->current_matrix._42 - cloth->move_offset.y;
  cloth->previous_matrix._43 = cloth->current_matrix._43 - cloth->move_offset.z;
  cloth->move_offset = D3DXVECTOR3(0, 0, 0);

  MeshVertex* vertices = nullptr;
  LockMeshVertices(mesh, nullptr, &vertices);
  const D3DXVECTOR3 outside = force ? D3DXVECTOR3(force[0], force[1], force[2])
                                    : D3DXVECTOR3(0, 0, 0);
  for (uint32_t i = 0; i < cloth->particle_count; ++i) {
    ClothParticle& p = cloth->particles[i];
    // Pinned particles use the current matrix, free ones the previous matrix.
    const D3DXMATRIX& m = p.pinned ? cloth->current_matrix : cloth->previous_matrix;
    const D3DXVECTOR3 position = Point(vertices[i]), normal = Normal(vertices[i]);
    D3DXVec3TransformCoord(&p.position, &position, &m);
    D3DXVec3TransformNormal(&p.normal, &normal, &m);
    // Forces restart each step from the outside force, or zero without one.
    p.force = outside;
  }
  ComputeClothForces(cloth);
  // With the default time scale of 10, a step of 0.016 integrates over 0.16.
  IntegrateCloth(cloth, step * cloth->time_scale);

  D3DXMATRIX inverse;
  // A singular current matrix leaves every vertex as the step found it; pinned vertices are never
  // rewritten.
  if (D3DXMatrixInverse(&inverse, nullptr, &cloth->current_matrix)) {
    for (uint32_t i = 0; i < cloth->particle_count; ++i) {
      const ClothParticle& p = cloth->particles[i];
      if (p.pinned) continue;
      D3DXVECTOR3 position, normal;
      D3DXVec3TransformCoord(&position, &p.position, &inverse);
      D3DXVec3TransformNormal(&normal, &p.normal, &inverse);
      MeshVertex& v = vertices[i];
      v.x = position.x, v.y = position.y, v.z = position.z;
      v.nx = normal.x, v.ny = normal.y, v.nz = normal.z;
    }
  }
  UnlockMeshVertices(mesh);
}

void RestoreClothMesh(Cloth* cloth) {
  if (!cloth || !cloth->saved_vertices) return;
  Mesh* mesh = VisualMesh(cloth->frame);
  if (!mesh) return;
  uint32_t count = 0;
  MeshVertex* vertices = nullptr;
  LockMeshVertices(mesh, &count, &vertices);
  // Copies only as many vertices as both the mesh and the saved copy have.
  const uint32_t copied = count < cloth->saved_vertex_count ? count : cloth->saved_vertex_count;
  if (copied) std::memcpy(vertices, cloth->saved_vertices, copied * sizeof(MeshVertex));
  UnlockMeshVertices(mesh);
}

void DestroyCloth(Cloth* cloth) {
  // Returns with everything kept when DropExtraReference returns nonzero.
  if (!cloth || DropExtraReference(AsObject(cloth))) return;
  FreeClothArrays(cloth);
  FreeArray(cloth->spheres);
  FreeArray(cloth->sphere_spaces);
  FreeObject(AsObject(cloth));
}
