/*
 * Hands out a mesh's system vertex copy, with no locking, and flags it for upload.
 */
#include "engine/render/mesh_record.h"

int32_t LockMeshVertices(Mesh* mesh, uint32_t* count, MeshVertex** vertices) {
  if (count) *count = mesh->vertex_count;
  *vertices = mesh->vertices;
  // Clearing uploaded on every lock marks the device copy stale, since the caller may write
  // through the returned pointer.
  mesh->uploaded = 0;
  return 0;
}

int32_t UnlockMeshVertices(Mesh* mesh) {
  (void)mesh;
  return 0;
}
