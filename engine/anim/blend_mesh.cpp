/*
 * Keeps a mesh whose vertices live in three CPU copies (two rest arrays from the two given vertex
 * sets and a pristine copy of the first) plus a working array that mirrors a device vertex buffer.
 * SetBlendMeshVertices checks and copies the input, fills the buffer from the second set and marks
 * it uploaded. Writers through LockBlendMeshVertices or the UV offset clear that mark, and
 * DrawBlendMesh then copies the working array to the buffer before drawing. Textures for four
 * stages and a material are held by reference and released when replaced or destroyed, along with
 * the two link lists.
 */
#include "engine/anim/blend_mesh.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/base/engine_math.h"
#include "engine/base/memory.h"
#include "engine/render/device.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/screen_vertex_buffer.h"
#include "engine/render/texture.h"
#include "engine/render/uv_snapshot.h"

namespace {

// Counts above this cannot be addressed by 16-bit indices, so creation and filling refuse them.
constexpr uint32_t kMaxCount = 65535;
// The lock waits while the buffer is busy instead of failing, and takes no system lock.
constexpr DWORD kBufferLock = DDLOCK_WAIT | DDLOCK_NOSYSLOCK;

bool ValidStage(int32_t stage) {
  return stage >= 0 && stage <= 3;
}

void FreeBlock(void* block) {
  if (block != nullptr) MemFree(block);
}

// A copy of count vertices, or null when memory is short.
MeshVertex* CopyVertices(const MeshVertex* source, uint32_t count) {
  auto* copy = static_cast<MeshVertex*>(MemAlloc(static_cast<int32_t>(count * sizeof(MeshVertex))));
  // The copy is skipped for zero vertices, so source may then be null.
  if (copy != nullptr && count > 0) std::memcpy(copy, source, count * sizeof(MeshVertex));
  return copy;
}

// Lets go of everything a fill made, so that a blend mesh can be filled again or destroyed.
void FreeGeometry(BlendMesh* m) {
  // Each block is nulled after freeing, so the FreeGeometry at the start of a refill and the one
  // at destroy never free a block twice.
  for (MeshVertex** block : {&m->rest_a, &m->rest_b, &m->pristine_a, &m->vertices}) {
    FreeBlock(*block);
    *block = nullptr;
  }
  FreeBlock(m->indices);
  m->indices = nullptr;
  m->index_count = 0;
  if (m->vertex_buffer != nullptr) {
    const HRESULT result = static_cast<HRESULT>(m->vertex_buffer->Release());
    if (FAILED(result)) TraceError(result);
  }
  m->vertex_buffer = nullptr;
  m->uploaded = 0;
}

// Each link owns two index blocks; they are freed before the array, and the reset count leaves an
// empty list.
void FreeLinks(uint32_t& count, BlendVertexLink*& links) {
  for (uint32_t i = 0; i < count; ++i) {
    FreeBlock(links[i].blend_indices);
    FreeBlock(links[i].mesh_indices);
  }
  FreeBlock(links);
  links = nullptr;
  count = 0;
}

void Upload(BlendMesh* m) {
  // Nothing is copied until a writer clears uploaded, so ordinary draws skip the full copy.
  if (m->uploaded) return;
  void* memory = nullptr;
  if (SUCCEEDED(m->vertex_buffer->Lock(kBufferLock, &memory, nullptr))) {
    CopyDwords(memory, m->vertices, m->vertex_count * m->vertex_size);
    m->vertex_buffer->Unlock();
  }
  m->uploaded = 1;  // a failed lock skips the upload until the next change
}

void DrawGeometry(BlendMesh* m) {
  // Mode 0 draws indexed triangles and needs both counts nonzero; mode 1 draws a strip and any
  // other value a fan, both over all vertices without indices.
  switch (m->draw_mode) {
    case 0:
      if (m->vertex_count != 0 && m->index_count != 0) {
        D3dDevice->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, m->vertex_buffer, 0, m->vertex_count,
                                          m->indices, m->index_count, DrawPrimitiveFlags);
      }
      break;
    case 1:
      D3dDevice->DrawPrimitiveVB(D3DPT_TRIANGLESTRIP, m->vertex_buffer, 0, m->vertex_count,
                                 DrawPrimitiveFlags);
      break;
    default:
      D3dDevice->DrawPrimitiveVB(D3DPT_TRIANGLEFAN, m->vertex_buffer, 0, m->vertex_count,
                                 DrawPrimitiveFlags);
  }
}

}  // namespace

HRESULT CreateBlendMesh(BlendMesh** out, uint32_t vertexFormat, uint32_t vertexCount) {
  if (out == nullptr || vertexCount > kMaxCount) return E_FAIL;
  auto* m = reinterpret_cast<BlendMesh*>(AllocateObject(kTypeBlendMesh, sizeof(BlendMesh)));
  if (m == nullptr) return E_FAIL;
  // The stored format is always the fixed mesh format; only the size comes from vertexFormat, and
  // a size other than sizeof(MeshVertex) makes SetBlendMeshVertices refuse.
  m->vertex_format = kMeshVertexFormat;
  m->vertex_size = static_cast<uint32_t>(GetFvfVertexSize(vertexFormat));
  m->vertex_count = vertexCount;
  // Each of the four stages starts with ordinary alpha blending: source by alpha, destination by
  // one minus alpha.
  for (int i = 0; i < 4; ++i) {
    m->source_blend[i] = D3DBLEND_SRCALPHA;
    m->destination_blend[i] = D3DBLEND_INVSRCALPHA;
  }
  *out = m;
  return S_OK;
}

HRESULT SetBlendMeshVertices(BlendMesh* m, const MeshVertex* a, uint32_t vertexCount,
                             const uint16_t* indices, uint32_t indexCount, const MeshVertex* b) {
  if (m == nullptr || vertexCount > kMaxCount || indexCount > kMaxCount) return E_FAIL;
  if (vertexCount > 0 && (a == nullptr || b == nullptr)) return E_FAIL;
  if (indexCount > 0 && indices == nullptr) return E_FAIL;
  // The arrays are MeshVertex arrays: another vertex size would copy and blend past them.
  if (m->vertex_size != sizeof(MeshVertex)) return E_FAIL;
  // The indices come from model files and reach the device.
  for (uint32_t i = 0; i < indexCount; ++i) {
    // Each index must name a given vertex: with 3 vertices an index of 3 fails, before anything is
    // freed.
    if (indices[i] >= vertexCount) return E_FAIL;
  }
  // Old geometry goes only after validation, so a refused call leaves the mesh unchanged; a later
  // failure leaves vertices null, which makes DrawBlendMesh skip the mesh.
  FreeGeometry(m);

  m->vertex_count = vertexCount;
  D3DVERTEXBUFFERDESC desc = {};
  // The size of the description structure, four 32-bit words.
  desc.dwSize = 16;
  // The buffer lives in system memory unless VideoMemoryVertexBuffers is set.
  desc.dwCaps = VideoMemoryVertexBuffers ? 0 : D3DVBCAPS_SYSTEMMEMORY;
  desc.dwFVF = m->vertex_format;
  desc.dwNumVertices = vertexCount;
  if (D3dObject == nullptr || FAILED(D3dObject->CreateVertexBuffer(&desc, &m->vertex_buffer, 0))) {
    m->vertex_buffer = nullptr;
    return E_FAIL;
  }
  const int32_t bytes = static_cast<int32_t>(vertexCount * m->vertex_size);
  m->rest_a = static_cast<MeshVertex*>(MemAlloc(bytes));
  m->rest_b = static_cast<MeshVertex*>(MemAlloc(bytes));
  m->pristine_a = static_cast<MeshVertex*>(MemAlloc(bytes));
  if (m->rest_a == nullptr || m->rest_b == nullptr || m->pristine_a == nullptr)
    return E_OUTOFMEMORY;

  void* memory = nullptr;
  const HRESULT locked = m->vertex_buffer->Lock(kBufferLock, &memory, nullptr);
  if (FAILED(locked)) return locked;
  if (bytes > 0) std::memcpy(memory, b, static_cast<size_t>(bytes));
  m->vertex_buffer->Unlock();

  // Two bytes per 16-bit index.
  uint16_t* index_copy = static_cast<uint16_t*>(MemAlloc(static_cast<int32_t>(indexCount * 2)));
  MeshVertex* working = CopyVertices(b, vertexCount);
  if (index_copy == nullptr || working == nullptr) {
    FreeBlock(index_copy);
    FreeBlock(working);
    return E_OUTOFMEMORY;
  }
  m->vertices = working;
  // The buffer already holds the second set, the same data as the working copy, so the first draw
  // needs no upload.
  m->uploaded = 1;
  if (bytes > 0) {
    std::memcpy(m->rest_a, a, static_cast<size_t>(bytes));
    std::memcpy(m->rest_b, b, static_cast<size_t>(bytes));
    std::memcpy(m->pristine_a, a, static_cast<size_t>(bytes));
  }
  if (indexCount > 0) std::memcpy(index_copy, indices, indexCount * 2);
  m->indices = index_copy;
  m->index_count = indexCount;
  return S_OK;
}

void DestroyBlendMesh(BlendMesh* m) {
  if (m == nullptr || DropExtraReference(AsObject(m))) return;
  FreeLinks(m->link_count_a, m->links_a);
  FreeLinks(m->link_count_b, m->links_b);
  ClearBlendMeshMaterial(m);
  // Every stage holding a texture, whatever the count says.
  for (Texture*& texture : m->textures) {
    if (texture != nullptr) ReleaseObject(texture);
    texture = nullptr;
  }
  FreeGeometry(m);
  FreeObject(AsObject(m));
}

int32_t DrawBlendMesh(BlendMesh* m) {
  if (m == nullptr || m->hidden) return 0;
  // A material with zero diffuse alpha would draw nothing visible, so the mesh is skipped.
  if (m->material != nullptr && m->material->device_material.diffuse.a == 0.0f) return 0;
  if (m->vertex_buffer == nullptr || m->vertices == nullptr) return 0;
  Upload(m);
  for (int32_t stage = 0; stage < 4; ++stage) {
    BindTexture(m->textures[stage], stage);
    // Disabling the colour operation of an empty stage keeps it and every later stage out of the
    // blend.
    if (m->textures[stage] == nullptr)
      D3dDevice->SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_COLOROP, D3DTOP_DISABLE);
  }
  ApplyDrawableMaterial(m->material);
  DrawGeometry(m);
  return 0;
}

void SetBlendMeshTexture(BlendMesh* m, int32_t stage, Texture* texture) {
  if (m == nullptr || !ValidStage(stage)) return;
  ClearBlendMeshTexture(m, stage);
  if (texture != nullptr) AddRefObject(texture);
  m->textures[stage] = texture;
  // The count becomes one past the stage just set, whatever the other stages hold: setting stage 2
  // and then stage 0 leaves it at 1.
  m->texture_count = static_cast<uint32_t>(stage) + 1;
}

void SetBlendMeshStage0Texture(BlendMesh* m, Texture* texture) {
  SetBlendMeshTexture(m, 0, texture);
}

Texture* GetBlendMeshTexture(BlendMesh* m, int32_t stage) {
  if (m == nullptr || !ValidStage(stage) || m->textures[stage] == nullptr) return nullptr;
  return AddRefObject(m->textures[stage]);
}

Texture* GetBlendMeshStage0Texture(BlendMesh* m) {
  return GetBlendMeshTexture(m, 0);
}

void ClearBlendMeshTexture(BlendMesh* m, int32_t stage) {
  if (m == nullptr || !ValidStage(stage) || m->textures[stage] == nullptr) return;
  ReleaseObject(m->textures[stage]);
  m->textures[stage] = nullptr;
  // Only clearing a stage that held a texture lowers the count, and never below 0.
  if (m->texture_count > 0) --m->texture_count;
}

void ClearBlendMeshStage0Texture(BlendMesh* m) {
  ClearBlendMeshTexture(m, 0);
}

void SetBlendMeshMaterial(BlendMesh* m, Material* material) {
  if (m == nullptr) return;
  ClearBlendMeshMaterial(m);
  if (material != nullptr) AddRefObject(material);
  m->material = material;
}

Material* GetBlendMeshMaterial(BlendMesh* m) {
  if (m == nullptr || m->material == nullptr) return nullptr;
  return AddRefObject(m->material);
}

void ClearBlendMeshMaterial(BlendMesh* m) {
  if (m == nullptr || m->material == nullptr) return;
  ReleaseObject(m->material);
  m->material = nullptr;
}

int32_t LockBlendMeshVertices(BlendMesh* m, uint32_t* count, MeshVertex** vertices) {
  // Writers get the working array itself, not a copy; an unfilled mesh gives a null array and a
  // count of 0.
  const bool filled = m != nullptr && m->vertices != nullptr;
  if (count != nullptr) *count = filled ? m->vertex_count : 0;
  *vertices = filled ? m->vertices : nullptr;
  // The next draw copies whatever the caller writes into the buffer.
  if (filled) m->uploaded = 0;
  return 0;
}

// Nothing to do: the upload waits for the next draw.
int32_t UnlockBlendMeshVertices(BlendMesh*) {
  return 0;
}

void GetBlendMeshIndices(BlendMesh* m, uint32_t* indexCount, uint16_t** indices) {
  if (m == nullptr) return;
  if (indexCount != nullptr) *indexCount = m->index_count;
  // The caller gets the mesh's own index array; it stays valid only until the next fill or
  // destroy.
  if (indices != nullptr) *indices = m->indices;
}

HRESULT OptimizeBlendMeshVertexBuffer(BlendMesh* m) {
  if (m == nullptr || m->vertex_buffer == nullptr) return E_FAIL;
  return m->vertex_buffer->Optimize(D3dDevice, 0);
}

int32_t SnapshotBlendMeshUv(BlendMesh* m, UvSnapshot** out) {
  // The snapshot covers the first texture pair of each vertex, stepping by the vertex size; an
  // unfilled mesh gives zero vertices.
  const uint32_t count = m->vertices != nullptr ? m->vertex_count : 0;
  return CreateUvSnapshotOf(out, 0, AsObject(m), m->vertices ? &m->vertices->tu0 : nullptr,
                            sizeof(MeshVertex), static_cast<int32_t>(count));
}

int32_t ApplyBlendMeshUvOffset(BlendMesh* m, const UvSnapshot* snapshot, float du, float dv) {
  if (m->vertices == nullptr) return 0;
  WriteUvOffset(snapshot, &m->vertices->tu0, sizeof(MeshVertex),
                static_cast<int32_t>(m->vertex_count), du, dv);
  // The offsets land in the working array, so the next draw uploads them.
  m->uploaded = 0;
  return 0;
}

int32_t BlendNearlyEqual(float a, float b) {
  // The tolerance is 0.021: 1.00 and 1.02 count as equal, 1.00 and 1.03 do not.
  return std::fabs(a - b) < 0.021f ? 1 : 0;
}

MeshVertex* ExpandWeightedToMeshVertices(const WeightedVertex* source, uint32_t count) {
  // The byte count is computed in 64 bits, so a count too large for MemAlloc's 32-bit size is
  // refused instead of wrapping.
  const uint64_t bytes = uint64_t{count} * sizeof(MeshVertex);
  if (bytes > INT32_MAX || (source == nullptr && count > 0)) return nullptr;
  auto* out = static_cast<MeshVertex*>(MemAlloc(static_cast<int32_t>(bytes)));
  if (out == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const WeightedVertex& in = source[i];
    out[i].x = in.x, out[i].y = in.y, out[i].z = in.z;
    out[i].blend_weight = in.blend_weight;
    out[i].nx = in.nx, out[i].ny = in.ny, out[i].nz = in.nz;
    // Only position, weight, normal and the first texture pair are written; the other MeshVertex
    // fields are not set here.
    out[i].tu0 = in.u, out[i].tv0 = in.v;
  }
  return out;
}
