// STAND-IN: see standins.h.
#include "engine/render/standins.h"

#include "engine/render/texture.h"

int32_t ModelCompressionFlag = 0;
int32_t ModelStrictCheckFlag = 0;

int32_t LockBlendMeshVertices(BlendMesh*, uint32_t* count, MeshVertex** vertices) {
  if (count) *count = 0;
  *vertices = nullptr;
  return 0;
}
int32_t UnlockBlendMeshVertices(BlendMesh*) {
  return 0;
}
int32_t DrawBlendMesh(BlendMesh*) {
  return 0;
}
void GetBlendMeshRestCopies(BlendMesh*, MeshVertex** a, MeshVertex** b) {
  *a = nullptr;
  *b = nullptr;
}
void GetBlendMeshRouting(BlendMesh*, Material** material, uint32_t* texture_count,
                         Texture** texture0) {
  *material = nullptr;
  *texture_count = 0;
  *texture0 = nullptr;
}

void ClearModelCache() {}
