// STAND-IN: the calls the frame cycle makes into modules that are not built yet: the blend
// meshes of the animation subsystem, the model cache and the model files' flags. Each does
// nothing; the frame cycle reaches the blend-mesh calls only through a frame's blend mesh, which
// stays null until that module exists. Each goes when its module lands with the real routine of
// the same name.
#pragma once

#include <host/d3dxmath.h>
#include <host/win32.h>

#include <cstdint>

struct BlendMesh;
struct Material;
struct MeshVertex;
struct Texture;

// ---- Blend meshes
// --------------------------------------------------------------------------------

int32_t LockBlendMeshVertices(BlendMesh* mesh, uint32_t* count, MeshVertex** vertices);
int32_t UnlockBlendMeshVertices(BlendMesh* mesh);
int32_t DrawBlendMesh(BlendMesh* mesh);
// The two rest copies the blend reads (copy A carries the weights); null when there are none.
void GetBlendMeshRestCopies(BlendMesh* mesh, MeshVertex** a, MeshVertex** b);
// What the blend-mesh routing rule reads: the material, the texture count, the slot-0 texture.
void GetBlendMeshRouting(BlendMesh* mesh, Material** material, uint32_t* texture_count,
                         Texture** texture0);

// ---- Drawables ----------------------------------------------------------------------------------

struct Frame;
struct Mesh;

// ---- Model files ------------------------------------------------------------------------------

// The model cache's slots and count, cleared at engine start.
void ClearModelCache();
// The model writer's compression flag and the model reader's strict-check flag.
extern int32_t ModelCompressionFlag;
extern int32_t ModelStrictCheckFlag;
