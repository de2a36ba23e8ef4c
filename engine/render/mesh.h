// Meshes and mesh lists: creation, vertex and index arrays, the four draw modes, texture slots
// and materials, and the geometry tools of model import (welding, normal smoothing, removal of
// unused vertices). The records and the lock pair are in mesh_record.h.
//
// Every index and vertex number handed in is checked against the arrays before it is used:
// SetMeshVertices refuses an index list that names a vertex past the count, and the tools do
// nothing for empty meshes or indices past the count.
#pragma once

#include <host/d3d.h>

#include <cstdint>

#include "engine/render/mesh_record.h"

struct Material;
struct Texture;
struct UvSnapshot;

constexpr uint32_t kSmallVertexFormat = 0x112;  // XYZ | NORMAL | TEX1, 32 bytes

// E_FAIL for more than 65535 vertices.
HRESULT CreateMesh(Mesh** out, uint32_t vertexFormat, uint32_t vertexCount);
// Formats 0x112 (widened) and 0x416; any other format, counts above 65535 or an index past the
// vertex count give E_FAIL before the old geometry is touched.
HRESULT SetMeshVertices(Mesh* mesh, const void* vertices, uint32_t vertexCount,
                        const uint16_t* indices, uint32_t indexCount);
void DestroyMesh(Mesh* mesh);
int DrawMesh(Mesh* mesh);
int GetFvfVertexSize(uint32_t vertexFormat);

void SetMeshTexture(Mesh* mesh, Texture* texture);
void SetMeshTextureAt(Mesh* mesh, int slot, Texture* texture);
Texture* GetMeshTexture(Mesh* mesh);  // with a reference added
Texture* GetMeshTextureAt(Mesh* mesh, int slot);
Mesh* ClearMeshTexture(Mesh* mesh);
void ClearMeshTextureAt(Mesh* mesh, int slot);
void SetMeshMaterial(Mesh* mesh, Material* material);
Material* GetMeshMaterial(Mesh* mesh);  // with a reference added
void ClearMeshMaterial(Mesh* mesh);
int SetMeshReflectionMode(Mesh* mesh);
int SetMeshSphereMapMode(Mesh* mesh);
int SetMeshBumpMode(Mesh* mesh);
void GetMeshIndices(Mesh* mesh, uint32_t* indexCount, uint16_t** indices);
HRESULT OptimizeMeshVertexBuffer(Mesh* mesh);
// A snapshot of every vertex's tu0 and tv0 (source: the mesh, no reference); 0, the snapshot's
// creation failure, or -1 when its arrays cannot be had.
int CreateUvSnapshotFromMesh(Mesh* mesh, UvSnapshot** out);
// tu0 = du + base u, tv0 = dv + base v for the vertices both the snapshot and the mesh have
// (a snapshot of a larger mesh writes nothing past this one's vertices); marks them for upload.
int SetMeshUvOffset(Mesh* mesh, const UvSnapshot* snapshot, float du, float dv);

// 32-byte vertices (XYZ, normal, one uv) widened to MeshVertex; null when memory is short.
MeshVertex* ExpandToMeshVertices(const void* vertices, uint32_t count);
// Merges vertices whose x, y, z, tu0 and tv0 are NearlyEqual. With a morph track on the mesh,
// its keys at whole times lose the same vertices.
void WeldMeshVertices(Mesh* mesh, MeshVertex* vertices, uint32_t* vertexCount, uint16_t* indices,
                      uint32_t indexCount);
int NearlyEqual(float a, float b);  // |a - b| < 0.021
uint32_t SmoothSharedNormals(MeshVertex* vertices, uint32_t* vertexCount);
// 1 when an unused vertex was removed (also from every key of the mesh's morph track); 0 when
// every vertex is used, or when an index names a vertex past the count (nothing is changed then).
int RemoveUnusedVertex(Mesh* mesh, MeshVertex* vertices, uint32_t* vertexCount, uint16_t* indices,
                       uint32_t indexCount);
uint32_t FloatAsDword(uint32_t value);

int CreateMeshList(MeshList** out);
void DestroyMeshList(MeshList* list);
int AddMeshListMesh(MeshList* list, Mesh* mesh);
int RemoveMeshListMesh(MeshList* list, Mesh* mesh);
int DrawMeshList(MeshList* list);
uint32_t GetMeshListCount(const MeshList* list);
Mesh* GetMeshListMesh(MeshList* list, uint32_t index);  // with a reference added; null past the end
// The meshes a visual shows, without references: a Mesh itself (through *single), a MeshList's
// members in order (null entries possible), nothing for null or another type. *count is set.
Mesh* const* GetVisualMeshes(EngineObject* visual, Mesh** single, uint32_t* count);
