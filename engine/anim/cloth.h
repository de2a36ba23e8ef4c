// Cloth: a mass-spring simulation over the vertices of one frame's mesh. Every vertex is a
// particle; pinned particles follow the frame rigidly, free ones swing under gravity, drag, the
// springs and an outside force, are pushed out of collision spheres and are held within their
// springs' lengths of the pinned ones. Each update writes the free particles back into the mesh
// in the frame's space. Cloths are grouped in a ClothSet per model, which the motion steps
// update once a step with a time step of at most 1/60 s.
//
// The frame, its mesh and the spheres' frames are held without references: they must outlive
// the cloth's updates. The model files store ClothParticle and ClothSpring records whole, so
// their layouts are fixed; the sizes and indices they bring are checked where they are used: a
// cloth updates only while its particle count equals its mesh's vertex count, and a spring
// whose end is not below the particle count is skipped.
#pragma once

#include <host/d3dxmath.h>

#include <cstdint>

#include "engine/base/object.h"

struct Frame;
struct MeshVertex;

struct ClothParticle {
  int32_t pinned;  // nonzero: follows the frame
  D3DXVECTOR3 rest_position;  // world space at binding
  D3DXVECTOR3 rest_normal;
  D3DXVECTOR3 position;
  D3DXVECTOR3 normal;
  D3DXVECTOR3 previous_position;
  D3DXVECTOR3 previous_normal;
  D3DXVECTOR3 velocity;
  D3DXVECTOR3 force;
  int32_t reached;  // scratch of the length pass
  uint32_t reserved[3];
};
static_assert(sizeof(ClothParticle) == 116);

struct ClothSpring {
  uint32_t a, b;  // particle indices
  float length;   // the largest distance the length pass allows; the rest distance when added
  uint32_t reserved[3];
};
static_assert(sizeof(ClothSpring) == 24);

struct ClothSphere {
  Frame* frame;        // its world matrix places the sphere; no reference
  D3DXVECTOR3 centre;  // in that frame's space
  float radius;
  uint32_t reserved[3];
};

// A sphere's frame matrices for one update: inverted once an update, not once a particle.
struct ClothSphereSpace {
  D3DXMATRIX world;
  D3DXMATRIX inverse;
  int32_t usable;  // 0: no frame or a singular matrix; the sphere is skipped
};

struct Cloth {
  EngineObject header;
  Frame* frame;                // its visual (a Mesh) is simulated; no reference
  D3DXMATRIX current_matrix;   // the frame's world matrix at the last update
  D3DXMATRIX previous_matrix;  // places the free particles at the next update
  D3DXVECTOR3 gravity;         // constant acceleration
  float drag;                  // force -= drag x velocity
  float spring_length;         // natural length of every spring's force
  float stiffness;             // spring force per unit of stretch
  float spring_damping;        // factor of the relative velocity along a spring
  float time_scale;            // the step is multiplied by it before integrating
  float mass_factor;           // gravity is divided by it (when nonzero); dv = h x it x force
  uint32_t sphere_count;
  ClothSphere* spheres;             // owned
  ClothSphereSpace* sphere_spaces;  // owned, sphere_count entries: the update's scratch
  uint32_t particle_count;          // = the mesh's vertex count
  ClothParticle* particles;         // owned, one per mesh vertex in vertex order
  uint32_t spring_count;            // springs in use
  uint32_t spring_capacity;         // room in springs (the mesh's index count at binding)
  ClothSpring* springs;             // owned
  uint32_t saved_vertex_count;
  MeshVertex* saved_vertices;  // owned copy of the mesh's vertices at binding
  D3DXVECTOR3 move_offset;     // translation the free particles do not follow; cleared by updates
};

HRESULT CreateCloth(Cloth** out);
// Binds the cloth to frame's mesh with every particle pinned at the vertex's world position and
// the default parameters. Nothing is bound unless the frame's visual is a Mesh.
void InitClothFromFrame(Cloth* cloth, Frame* frame);
// Replaces the cloth frame's visual by an 8 x 8 two-sided test grid (128 vertices, 588 indices)
// that takes the old visual's first texture.
void BuildClothTestMesh(Cloth* cloth);
// 1 when the spring {a, b, rest distance} was added; 0 for an index not below the particle
// count, a = b, a pair that has a spring already (either order) or a full spring array.
int32_t AddClothSpring(Cloth* cloth, uint32_t a, uint32_t b);
// 1 when the first spring between a and b (either order) was removed; 0 otherwise.
int32_t RemoveClothSpring(Cloth* cloth, uint32_t a, uint32_t b);
void AddClothSphere(Cloth* cloth, Frame* frame, const float centre[3], float radius);
void RemoveClothSphere(Cloth* cloth, Frame* frame);
void RemoveClothSphereAt(Cloth* cloth, uint32_t index);
void SetClothMove(Cloth* cloth, const float offset[3]);
// One simulation step of step seconds; force (three floats, or null) is added to every
// particle.
void UpdateCloth(Cloth* cloth, float step, const float* force);
// Puts the vertices saved at binding back into the mesh (no more than both hold).
void RestoreClothMesh(Cloth* cloth);
void DestroyCloth(Cloth* cloth);

// The push-out of one particle that moved from p0 to p1 (world space) against a sphere whose
// frame matrices are given: 2 with the new position in out on a hit, 0 on a miss.
int32_t CollideParticleSphere(const ClothSphere* sphere, const ClothSphereSpace* space,
                              const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, D3DXVECTOR3* out);
