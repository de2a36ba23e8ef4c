// The Mesh and MeshList records and the vertex lock pair: what the frames, the scene pass and
// the render queues need of the drawables. The mesh module builds creation, drawing, textures
// and the geometry tools over these records.
#pragma once

#include <host/d3d.h>

#include <cstdint>

#include "engine/base/object.h"

struct Frame;
struct Material;
struct MorphAnimation;
struct SkinEnvelope;
struct Texture;
struct VertexConstraint;

// 60 bytes, vertex format 0x416 (D3DFVF_XYZB1 | D3DFVF_NORMAL | D3DFVF_TEX4).
struct MeshVertex {
  float x, y, z;
  float blend_weight;
  float nx, ny, nz;
  float tu0, tv0, tu1, tv1, tu2, tv2, tu3, tv3;
};
static_assert(sizeof(MeshVertex) == 60);

constexpr uint32_t kMeshVertexFormat = 0x416;

struct Mesh {
  EngineObject header;
  int32_t hidden;                         // nonzero: DrawMesh draws nothing
  int32_t draw_mode;                      // 0 plain, 1 reflection, 2 sphere map, 3 bump
  IDirect3DVertexBuffer7* vertex_buffer;  // device copy; null until vertices are set
  MeshVertex* vertices;                   // system copy, owned
  int32_t uploaded;                       // 1: the device copy matches the system copy
  uint32_t vertex_count;
  uint16_t* indices;  // owned
  uint32_t index_count;
  int32_t texture_count;            // texture slots in use
  Texture* textures[4];             // each held with a reference
  int32_t source_blend[4];          // D3DBLEND per slot, for the extra passes
  int32_t destination_blend[4];     // D3DBLEND per slot
  Material* material;               // held with a reference
  int32_t vertex_format;            // flexible vertex format
  int32_t stride;                   // 60
  int32_t skip_once;                // routed on its own: the list's drawing skips it once
  int32_t primitive_kind;           // 0 indexed list, 1 strip, 2 fan
  int32_t skin_reset;               // used by the skin envelopes
  MeshVertex* bind_pose;            // owned; undeformed vertices of a skinned mesh
  MorphAnimation* morph_animation;  // no reference
  int32_t z_bias;                   // D3DRENDERSTATE_ZBIAS while drawing; 0 = not set
  uint32_t priority;                // translucent-queue priority (compared unsigned)
  uint32_t distance_bias;           // added to the camera distance in the translucent sort
  Frame* frame;                     // the frame that shows the mesh; no reference
  uint16_t* touched;                // flags of the vertices a jiggle deformer moved; owned
  uint32_t touched_count;           // entries in touched (the vertex count when allocated)
  SkinEnvelope* skin_envelope;
  VertexConstraint* vertex_constraint;
};

struct MeshList {
  EngineObject header;
  int32_t count;
  Mesh** meshes;  // each held with a reference, in the order added
};

// Gives the system copy of the vertices (and their count when count is not null) and marks it
// for upload; 0.
int32_t LockMeshVertices(Mesh* mesh, uint32_t* count, MeshVertex** vertices);
// Does nothing; 0.
int32_t UnlockMeshVertices(Mesh* mesh);
