// Blend meshes: a drawable whose vertices are blended each frame between two rest shapes that
// follow two world matrices (copy A the blend reference frame's, copy B the carrying frame's),
// each vertex leaning towards B by its blend weight. A blend mesh hangs in a frame's blend-mesh
// field; the scene pass blends it (BlendFrameMesh, through the lock pair) and queues it, and the
// queues draw it through DrawObject. The device buffer is refreshed lazily: only a draw after a
// lock or a UV change uploads.
//
// A blend mesh whose fill did not complete (no SetBlendMeshVertices, or one that failed) has no
// working vertices: the lock pair gives none, and the draw draws nothing.
#pragma once

#include <host/d3d.h>

#include <cstdint>

#include "engine/base/object.h"
#include "engine/render/mesh_record.h"

struct Material;
struct Mesh;
struct Texture;
struct UvSnapshot;

// Which vertices of a neighbouring mesh coincide with the blend mesh's: pair k joins blend
// vertex blend_indices[k] and mesh vertex mesh_indices[k].
struct BlendVertexLink {
  uint32_t pair_count;
  uint16_t* blend_indices;  // owned; room for every possible pair
  uint16_t* mesh_indices;   // owned
  Mesh* mesh;               // no reference
};

// The 36-byte vertex of some model-file blend meshes.
struct WeightedVertex {
  float x, y, z;
  float blend_weight;
  float nx, ny, nz;
  float u, v;
};
static_assert(sizeof(WeightedVertex) == 36);

struct BlendMesh {
  EngineObject header;                    // type kTypeBlendMesh
  int32_t hidden;                         // nonzero: DrawBlendMesh draws nothing
  IDirect3DVertexBuffer7* vertex_buffer;  // owned; vertex_count vertices of format 0x416
  MeshVertex* vertices;                   // owned; the working vertices that are drawn
  int32_t uploaded;                       // 1: the buffer holds the working vertices
  uint32_t vertex_count;                  // at most 65535
  uint16_t* indices;                      // owned copy of the index list
  uint32_t index_count;                   // at most 65535
  uint32_t texture_count;                 // stage of the last texture set + 1
  Texture* textures[4];                   // one per stage, each held with a reference
  uint32_t source_blend[4];               // D3DBLEND per stage, stored only
  uint32_t destination_blend[4];          // D3DBLEND per stage, stored only
  Material* material;                     // held with a reference; null: DefaultMaterial
  uint32_t vertex_format;                 // always 0x416
  uint32_t vertex_size;                   // bytes per vertex of the format given at creation
  uint32_t file_words[3];                 // carried through the binary model files
  int32_t draw_mode;                      // 0 indexed list, 1 strip, other values fan
  MeshVertex* rest_a;                     // owned; first shape, its weight slots the weights
  MeshVertex* rest_b;                     // owned; second shape
  MeshVertex* pristine_a;                 // owned; the first shape as filled, never altered
  uint32_t link_count_a;
  BlendVertexLink* links_a;  // owned; built by LinkBlendMeshVertices
  uint32_t link_count_b;
  BlendVertexLink* links_b;  // owned
};

// E_FAIL for more than 65535 vertices or when memory is short; else a zero-filled blend mesh
// of stored format 0x416 with the vertex size of vertexFormat, blend factors 5 / 6 on every
// stage, one reference; S_OK.
HRESULT CreateBlendMesh(BlendMesh** out, uint32_t vertexFormat, uint32_t vertexCount);
// Fills the blend mesh from two shapes of vertexCount vertices and an index list; shape B shows
// until the first blend. E_FAIL, before anything is allocated or the old fill is let go, for
// counts above 65535, an index at or past the vertex count, missing arrays, or a vertex size
// that is not a MeshVertex's; E_FAIL when the buffer cannot be made, the lock's error when it
// cannot be locked, E_OUTOFMEMORY when the arrays cannot be had.
HRESULT SetBlendMeshVertices(BlendMesh* mesh, const MeshVertex* a, uint32_t vertexCount,
                             const uint16_t* indices, uint32_t indexCount, const MeshVertex* b);
// Reached from ReleaseObject.
void DestroyBlendMesh(BlendMesh* mesh);
// Reached from DrawObject; 0.
int32_t DrawBlendMesh(BlendMesh* mesh);

// The stage operations ignore a stage outside 0 to 3. A set stores the texture (null allowed)
// with a reference and makes the texture count stage + 1; a clear of a stage holding a texture
// releases it and lowers the count by one (never below 0).
void SetBlendMeshStage0Texture(BlendMesh* mesh, Texture* texture);
void SetBlendMeshTexture(BlendMesh* mesh, int32_t stage, Texture* texture);
Texture* GetBlendMeshStage0Texture(BlendMesh* mesh);  // with a reference added, or null
Texture* GetBlendMeshTexture(BlendMesh* mesh, int32_t stage);
void ClearBlendMeshStage0Texture(BlendMesh* mesh);
void ClearBlendMeshTexture(BlendMesh* mesh, int32_t stage);
void SetBlendMeshMaterial(BlendMesh* mesh, Material* material);  // null allowed
Material* GetBlendMeshMaterial(BlendMesh* mesh);                 // with a reference added
void ClearBlendMeshMaterial(BlendMesh* mesh);

// Gives the working vertices and their count (count may be null) and marks them for upload;
// none (0, null) before a completed fill. 0.
int32_t LockBlendMeshVertices(BlendMesh* mesh, uint32_t* count, MeshVertex** vertices);
// Does nothing; 0.
int32_t UnlockBlendMeshVertices(BlendMesh* mesh);
void GetBlendMeshIndices(BlendMesh* mesh, uint32_t* indexCount, uint16_t** indices);
// The buffer's Optimize for the device; E_FAIL without a buffer.
HRESULT OptimizeBlendMeshVertexBuffer(BlendMesh* mesh);

// A snapshot of every working vertex's first u and v (source: the blend mesh, no reference, no
// source type); 0, the snapshot's creation failure, or -1 when its arrays cannot be had.
int32_t SnapshotBlendMeshUv(BlendMesh* mesh, UvSnapshot** out);
// First u = du + base u, first v = dv + base v for the vertices both have; marks them for
// upload. 0.
int32_t ApplyBlendMeshUvOffset(BlendMesh* mesh, const UvSnapshot* snapshot, float du, float dv);

// Builds the link tables of side B (against rest copy B), then side A (rest copy A), each side a
// Mesh, a MeshList (one record per member) or null; a side whose table exists is not rebuilt.
// Any other type of object is passed over. A record whose pair arrays cannot be had keeps no
// pairs.
void LinkBlendMeshVertices(BlendMesh* mesh, EngineObject* sideA, EngineObject* sideB);
// 1 when |a - b| < 0.021 (strictly).
int32_t BlendNearlyEqual(float a, float b);
// A new zero-filled array of count MeshVertex (free it with MemFree) taking position, weight,
// normal and first u v of each source vertex; null when memory is short.
MeshVertex* ExpandWeightedToMeshVertices(const WeightedVertex* source, uint32_t count);
