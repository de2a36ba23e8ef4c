/*
 * Meshes keep a system copy of their vertices and 16-bit indices beside a Direct3D vertex buffer.
 * SetMeshVertices checks the input, widens small vertices to MeshVertex and writes normalised
 * normals into both copies; Upload copies the system copy to the buffer whenever uploaded is 0.
 * DrawMesh sets up texture stages for the mesh's draw mode, applies its material, draws, then adds
 * one blended pass per further texture slot. Mesh lists hold a reference to each mesh they
 * contain. The weld, smooth and remove helpers edit caller-given arrays in place and keep the
 * mesh's morph track in step.
 */
#include "engine/render/mesh.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>
#include <vector>

#include "engine/anim/jiggle_deformer.h"
#include "engine/anim/morph_animation.h"
#include "engine/anim/skin_envelope.h"
#include "engine/anim/vertex_constraint.h"
#include "engine/base/engine_math.h"
#include "engine/base/memory.h"
#include "engine/base/name_registry.h"
#include "engine/render/device.h"
#include "engine/render/frame.h"
#include "engine/render/material.h"
#include "engine/render/screen_vertex_buffer.h"
#include "engine/render/texture.h"
#include "engine/render/uv_snapshot.h"

namespace {

// Vertex and index counts above this are refused, matching the 16-bit indices.
constexpr uint32_t kMaxCount = 65535;
constexpr DWORD kUploadLock = DDLOCK_WAIT | DDLOCK_WRITEONLY | DDLOCK_NOSYSLOCK;  // 0x821
// BlendStateCache after a draw that set the device's blend pair behind its back: matches no
// band, so the next alpha-rule user sets its pair again.
constexpr int32_t kBlendStateUnknown = 100;

// A small vertex: XYZ, normal, one texture pair.
struct SmallVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};
// ExpandToMeshVertices steps through its source in strides of this size.
static_assert(sizeof(SmallVertex) == 32);

void FreeBlock(void* block) {
  if (block != nullptr) MemFree(block);
}

// uploaded is set even when there is no buffer or the lock fails, so nothing is retried until
// something clears the flag again.
void Upload(Mesh* m) {
  if (m->uploaded) return;
  void* memory = nullptr;
  if (m->vertex_buffer != nullptr &&
      SUCCEEDED(m->vertex_buffer->Lock(kUploadLock, &memory, nullptr))) {
    std::memcpy(memory, m->vertices, static_cast<size_t>(m->vertex_count) * m->stride);
    m->vertex_buffer->Unlock();
  }
  m->uploaded = 1;
}

// primitive_kind 1 draws a strip and 2 draws a fan over every vertex, ignoring indices. Any other
// value draws an indexed list, and only when there are both vertices and indices. D3dDevice must
// be set.
void DrawGeometry(Mesh* m) {
  if (m->vertex_buffer == nullptr) return;
  switch (m->primitive_kind) {
    case 1:
      D3dDevice->DrawPrimitiveVB(D3DPT_TRIANGLESTRIP, m->vertex_buffer, 0, m->vertex_count,
                                 DrawPrimitiveFlags);
      break;
    case 2:
      D3dDevice->DrawPrimitiveVB(D3DPT_TRIANGLEFAN, m->vertex_buffer, 0, m->vertex_count,
                                 DrawPrimitiveFlags);
      break;
    default:
      if (m->vertex_count != 0 && m->index_count != 0) {
        D3dDevice->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, m->vertex_buffer, 0, m->vertex_count,
                                          m->indices, m->index_count, DrawPrimitiveFlags);
      }
  }
}

void StageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
  D3dDevice->SetTextureStageState(stage, state, value);
}

// The bump-environment stage states take floats as their raw bit pattern in a DWORD.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// Sphere-map coordinates: the normal turned by the showing frame's world matrix and the view
// transform; a direction facing away from the viewer (positive z) keeps its coordinates.
void SphereMap(Mesh* m) {
  D3DXMATRIX view;
  D3dDevice->GetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  D3DXMATRIX turn = view;
  // D3DX row-vector order: the frame's world turn first, then the view.
  if (m->frame != nullptr) turn = m->frame->world * view;
  uint32_t n = 0;
  MeshVertex* v = nullptr;
  LockMeshVertices(m, &n, &v);
  for (uint32_t i = 0; i < n; i++) {
    const D3DXVECTOR3 normal(v[i].nx, v[i].ny, v[i].nz);
    D3DXVECTOR3 d;
    TransformNormal(&d, &normal, &turn);
    if (D3DXVec3Length(&d) > 0.0f) D3DXVec3Normalize(&d, &d);
    if (d.z > 0.0f) continue;
    // Example: a turned normal of (1, 0, 0) gives (1, 0.5), and (0, 1, 0) gives (0.5, 0). A zero
    // normal is left unnormalised and gives (0.5, 0.5).
    v[i].tu0 = 0.5f + 0.5f * d.x;
    v[i].tv0 = 0.5f - 0.5f * d.y;
  }
  UnlockMeshVertices(m);
}

// at must be below count. The tail moves down one place and the last slot keeps its old contents.
// For count 5 and at 2, two vertices move.
void RemoveVertexAt(MeshVertex* vertices, uint32_t count, uint32_t at) {
  std::memmove(vertices + at, vertices + at + 1, (count - at - 1) * sizeof(MeshVertex));
}

// True when each of n indices names one of count vertices. Eight indices at a time: the
// saturating difference index - (count - 1) is nonzero exactly for an index at or past count.
bool IndicesBelow(const uint16_t* indices, uint32_t n, uint32_t count) {
  if (n == 0 || count > 0xFFFF) return true;  // no index, or every 16-bit index fits
  // With indices present but no vertices, every index is out of range.
  if (count == 0) return false;
  // The lanes are compared as unsigned, so count - 1 up to 65534 works despite the int16_t cast.
  // Example: for count 10, last is 9; index 9 gives 0 and index 10 gives 1.
  const __m128i last = _mm_set1_epi16(static_cast<int16_t>(count - 1));
  __m128i over = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i));
    over = _mm_or_si128(over, _mm_subs_epu16(eight, last));
  }
  // cmpeq sets every byte only when all eight lanes of over are zero, which makes the mask 0xFFFF.
  bool past = _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) != 0xFFFF;
  // Checks the last zero to seven indices one at a time.
  for (; i < n; i++) past = past || indices[i] >= count;
  return !past;
}

// The vertices with their normals normalised as D3DXVec3Normalize does, to the bit: the
// squared length summed x, y, then z, its square root, each component divided by it, and a
// zero length giving a zero normal. Four normals at a time: the vector operations round each
// lane exactly as the single ones do. The system copy is written vertex by vertex and then the
// buffer in one copy of the whole block, which costs less than a second store per vertex.
void NormaliseInto(MeshVertex* buffer, MeshVertex* copy, const MeshVertex* source, uint32_t n) {
  // buffer and copy must each hold n vertices. source may be a separate widened block.
  uint32_t i = 0;
  // Each vertex's normal and the tu0 behind it as one row of four floats; a 4 x 4 transpose
  // makes the rows the lanes of x, y, z (and tu0, which goes back as it came).
  constexpr size_t kNormalAt = offsetof(MeshVertex, nx);
  // Ensures the 16 bytes read from nx are nx, ny, nz and tu0, in that order.
  static_assert(offsetof(MeshVertex, tu0) == kNormalAt + 12);
  const auto row = [](const MeshVertex* v) {
    return _mm_loadu_ps(
        reinterpret_cast<const float*>(reinterpret_cast<const char*>(v) + kNormalAt));
  };
  for (; i + 4 <= n; i += 4) {
    const MeshVertex* s = source + i;
    __m128 x = row(s), y = row(s + 1), z = row(s + 2), tu0 = row(s + 3);
    // After the transpose, x, y and z each hold one component of the four normals.
    _MM_TRANSPOSE4_PS(x, y, z, tu0);
    const __m128 length = _mm_sqrt_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
    // Zero-length lanes get 0 instead of the NaN that 0 / 0 would give.
    const __m128 zero = _mm_cmpeq_ps(length, _mm_setzero_ps());
    __m128 nx = _mm_andnot_ps(zero, _mm_div_ps(x, length));
    __m128 ny = _mm_andnot_ps(zero, _mm_div_ps(y, length));
    __m128 nz = _mm_andnot_ps(zero, _mm_div_ps(z, length));
    // Back to one row per vertex; the fourth float of each row is its own tu0, unchanged.
    _MM_TRANSPOSE4_PS(nx, ny, nz, tu0);
    // The four vertices in one block copy, then each one's normal row over it: a vertex copied
    // whole one at a time with three of its fields replaced went through a loop of its own.
    std::memcpy(static_cast<void*>(copy + i), s, 4 * sizeof(MeshVertex));
    const __m128 rows[4] = {nx, ny, nz, tu0};
    for (int k = 0; k < 4; k++) {
      _mm_storeu_ps(reinterpret_cast<float*>(reinterpret_cast<char*>(copy + i + k) + kNormalAt),
                    rows[k]);
    }
  }
  // The last zero to three vertices, handled one by one with the same arithmetic.
  for (; i < n; i++) {
    MeshVertex v = source[i];
    const float x = v.nx, y = v.ny, z = v.nz;
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length == 0.0f) {
      v.nx = v.ny = v.nz = 0.0f;
    } else {
      v.nx = x / length;
      v.ny = y / length;
      v.nz = z / length;
    }
    copy[i] = v;
  }
  std::memcpy(static_cast<void*>(buffer), copy, n * sizeof(MeshVertex));
}

// Compares position and the first texture pair within 0.021 each. Normals are ignored, so two
// vertices at one point with different normals still match.
bool SamePlace(const MeshVertex& a, const MeshVertex& b) {
  return NearlyEqual(a.x, b.x) && NearlyEqual(a.y, b.y) && NearlyEqual(a.z, b.z) &&
         NearlyEqual(a.tu0, b.tu0) && NearlyEqual(a.tv0, b.tv0);
}

// Welding took vertex s out of an array of n: each key of the morph track at a whole time is
// copied out, loses the vertex too and is stored back at its reduced count. A key without the
// vertex is left as it is.
void WeldMorphKeys(MorphAnimation* track, std::vector<MeshVertex>& scratch, uint32_t n,
                   uint32_t s) {
  scratch.resize(n);
  for (MorphKey* key = track->first_key; key; key = key->next) {
    const float t = key->time;
    // Only keys at whole times are edited; a key at 2.5, for example, is skipped.
    if (t != std::trunc(t)) continue;
    MorphKey copy = {};
    copy.vertices = scratch.data();
    copy.vertex_count = static_cast<int32_t>(n);
    // The key is skipped when it cannot be fetched or holds no vertex at s.
    if (!GetMorphAnimationKey(track, t, &copy) || s >= static_cast<uint32_t>(copy.vertex_count))
      continue;
    RemoveVertexAt(copy.vertices, static_cast<uint32_t>(copy.vertex_count), s);
    copy.vertex_count--;
    AddMorphAnimationKey(track, t, &copy);
  }
}

}  // namespace

// Bits 0x001 and 0x020 add 4 bytes each. Bits 1 to 3 pick the position size from the table, and
// bits 8 to 11 give the number of texture sets. Each set's 2-bit code at bit 16 + 2i picks 2, 3, 4
// or 1 floats. Example: D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1 is 12 + 12 + 8 = 32.
int GetFvfVertexSize(uint32_t f) {
  int size = 0;
  if (f & 0x001) size += 4;
  if (f & 0x020) size += 4;
  if (f & D3DFVF_DIFFUSE) size += 4;
  if (f & D3DFVF_SPECULAR) size += 4;
  if (f & D3DFVF_NORMAL) size += 12;
  static const int kPosition[8] = {0, 12, 16, 16, 20, 24, 28, 32};
  size += kPosition[(f & 0x00E) >> 1];
  static const int kCoordinates[4] = {2, 3, 4, 1};
  const uint32_t sets = (f >> 8) & 0xF;
  // At most eight sets are counted, even when the 4-bit field says more.
  for (uint32_t i = 0; i < sets && i < 8; i++) size += 4 * kCoordinates[(f >> (16 + 2 * i)) & 3];
  return size;
}

// vertexCount is only range-checked here; the buffer and the vertices come from SetMeshVertices.
// The stride is always sizeof(MeshVertex), and each slot's extra-pass blend pair starts as source
// alpha over inverse source alpha.
HRESULT CreateMesh(Mesh** out, uint32_t vertexFormat, uint32_t vertexCount) {
  if (out == nullptr || vertexCount > kMaxCount) return E_FAIL;
  Mesh* m = static_cast<Mesh*>(MemAlloc(sizeof(Mesh)));
  if (m == nullptr) return E_FAIL;
  m->header.type_id = kTypeMesh;
  m->vertex_format = static_cast<int32_t>(vertexFormat);
  m->stride = sizeof(MeshVertex);
  for (int i = 0; i < 4; i++) {
    m->source_blend[i] = D3DBLEND_SRCALPHA;
    m->destination_blend[i] = D3DBLEND_INVSRCALPHA;
  }
  AddRefObject(AsObject(m));
  *out = m;
  return 0;
}

MeshVertex* ExpandToMeshVertices(const void* vertices, uint32_t count) {
  // Only position, normal and the first texture pair are written into each vertex. The block is
  // freed with FreeBlock by the caller.
  if (vertices == nullptr && count > 0) return nullptr;
  MeshVertex* out =
      static_cast<MeshVertex*>(MemAlloc(static_cast<int32_t>(count * sizeof(MeshVertex))));
  if (out == nullptr) return nullptr;
  const SmallVertex* in = static_cast<const SmallVertex*>(vertices);
  for (uint32_t i = 0; i < count; i++) {
    out[i].x = in[i].x;
    out[i].y = in[i].y;
    out[i].z = in[i].z;
    out[i].nx = in[i].nx;
    out[i].ny = in[i].ny;
    out[i].nz = in[i].nz;
    out[i].tu0 = in[i].u;
    out[i].tv0 = in[i].v;
  }
  return out;
}

HRESULT SetMeshVertices(Mesh* m, const void* vertices, uint32_t vertexCount,
                        const uint16_t* indices, uint32_t indexCount) {
  // Every check comes before the old geometry is freed, so a refused call leaves the mesh as it
  // was.
  if (m == nullptr || vertexCount > kMaxCount || indexCount > kMaxCount) return E_FAIL;
  if ((vertexCount > 0 && vertices == nullptr) || (indexCount > 0 && indices == nullptr)) {
    return E_FAIL;
  }
  if (m->vertex_format != kSmallVertexFormat &&
      m->vertex_format != static_cast<int32_t>(kMeshVertexFormat)) {
    return E_FAIL;
  }
  if (!IndicesBelow(indices, indexCount, vertexCount)) return E_FAIL;
  // From here on the old data is gone; any failure below leaves the mesh with a vertex count of 0.
  FreeBlock(m->vertices);
  FreeBlock(m->indices);
  m->vertices = nullptr;
  m->indices = nullptr;
  m->vertex_count = m->index_count = 0;
  if (m->vertex_buffer != nullptr) m->vertex_buffer->Release();
  m->vertex_buffer = nullptr;

  MeshVertex* widened = nullptr;
  const MeshVertex* source = static_cast<const MeshVertex*>(vertices);
  if (m->vertex_format == kSmallVertexFormat) {
    widened = ExpandToMeshVertices(vertices, vertexCount);
    if (widened == nullptr) return E_FAIL;
    source = widened;
    // After the first call with small vertices the format is the full one, so later calls must
    // pass MeshVertex data.
    m->vertex_format = kMeshVertexFormat;
  }
  D3DVERTEXBUFFERDESC desc = {};
  // The size of D3DVERTEXBUFFERDESC: four DWORDs.
  desc.dwSize = 16;
  desc.dwFVF = static_cast<DWORD>(m->vertex_format);
  desc.dwNumVertices = vertexCount;
  desc.dwCaps = VideoMemoryVertexBuffers ? 0 : D3DVBCAPS_SYSTEMMEMORY;
  m->vertex_count = vertexCount;
  // D3dObject must be set.
  HRESULT hr = D3dObject->CreateVertexBuffer(&desc, &m->vertex_buffer, 0);
  if (FAILED(hr)) {
    FreeBlock(widened);
    m->vertex_buffer = nullptr;
    m->vertex_count = 0;
    return E_FAIL;
  }
  // Written whole below, so the block skips the zero fill.
  MeshVertex* copy = static_cast<MeshVertex*>(
      PrivateHeapAllocUnfilled(static_cast<int32_t>(vertexCount * sizeof(MeshVertex))));
  if (copy == nullptr) {
    FreeBlock(widened);
    m->vertex_count = 0;
    return E_FAIL;
  }
  void* memory = nullptr;
  hr = m->vertex_buffer->Lock(kUploadLock, &memory, nullptr);
  if (FAILED(hr)) {
    FreeBlock(widened);
    MemFree(copy);
    m->vertex_count = 0;
    return hr;
  }
  // The normalised vertices go into the locked buffer and the system copy in one pass.
  NormaliseInto(static_cast<MeshVertex*>(memory), copy, source, vertexCount);
  m->vertex_buffer->Unlock();
  FreeBlock(widened);
  m->vertices = copy;
  // The buffer already matches the copy, so the next draw skips Upload's copy.
  m->uploaded = 1;
  // When indexCount is 0 or the allocation fails, index_count ends up 0.
  m->indices =
      static_cast<uint16_t*>(PrivateHeapAllocUnfilled(static_cast<int32_t>(indexCount * 2)));
  if (m->indices != nullptr && indexCount > 0) std::memcpy(m->indices, indices, indexCount * 2);
  m->index_count = m->indices != nullptr ? indexCount : 0;
  return 0;
}

void DestroyMesh(Mesh* m) {
  if (m == nullptr) return;
  // While more than one reference remains, only the count drops; the last one tears the mesh down.
  if (m->header.ref_count >= 2) {
    m->header.ref_count--;
    return;
  }
  ClearMeshMaterial(m);
  // Only slots below texture_count are released.
  for (int i = 0; i < m->texture_count && i < 4; i++) {
    if (m->textures[i] != nullptr) ReleaseObject(AsObject(m->textures[i]));
  }
  FreeBlock(m->indices);
  FreeBlock(m->touched);
  FreeBlock(m->vertices);
  FreeBlock(m->bind_pose);
  // The track and the deformers hold no reference either: none may write into this mesh after
  // it is gone.
  if (m->morph_animation != nullptr && m->morph_animation->mesh == m)
    m->morph_animation->mesh = nullptr;
  ForgetVertexConstraintMesh(m);
  ForgetSkinEnvelopeMesh(m);
  ForgetJiggleMesh(m);
  if (m->vertex_buffer != nullptr) m->vertex_buffer->Release();
  UnregisterObject(AsObject(m));
  MemFree(m);
}

int DrawMesh(Mesh* m) {
  // Always returns 0. A hidden mesh, or one whose material alpha is exactly 0, is not drawn.
  if (m == nullptr || m->hidden) return 0;
  if (m->material != nullptr && m->material->device_material.diffuse.a == 0.0f) return 0;
  Upload(m);
  const bool slot0 = m->textures[0] != nullptr;
  // The draw modes apply only while slot 0 holds a texture. Modes 1 and 3 also need their device
  // capability flag; otherwise the mesh falls through to the plain bind.
  const int mode = slot0 ? m->draw_mode : 0;
  if (mode == 1 && ReflectionMapping) {
    BindTexture(m->textures[0], 0);
    StageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  } else if (mode == 2) {
    BindTexture(m->textures[0], 0);
    SphereMap(m);
    // SphereMap rewrites the coordinates through the vertex lock. This second Upload copies them
    // to the buffer when that lock left uploaded at 0.
    Upload(m);
  } else if (mode == 3 && BumpEnvMapping) {
    BindTexture(m->textures[0], 0);
    // Stage 1 perturbs with texture 1, or with texture 0 when slot 1 is empty. The bump matrix
    // scales both axes by 0.5.
    BindTexture(m->textures[1] ? m->textures[1] : m->textures[0], 1);
    StageState(1, D3DTSS_TEXCOORDINDEX, 1);
    StageState(1, D3DTSS_COLOROP, D3DTOP_BUMPENVMAPLUMINANCE);
    StageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    StageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    StageState(1, D3DTSS_BUMPENVMAT00, FloatBits(0.5f));
    StageState(1, D3DTSS_BUMPENVMAT01, FloatBits(0.0f));
    StageState(1, D3DTSS_BUMPENVMAT10, FloatBits(0.0f));
    StageState(1, D3DTSS_BUMPENVMAT11, FloatBits(0.5f));
    StageState(1, D3DTSS_BUMPENVLSCALE, FloatBits(1.0f));
    StageState(1, D3DTSS_BUMPENVLOFFSET, FloatBits(0.0f));
    // Stage 2 adds texture 2 through coordinate set 2, or texture 0 again through set 0.
    if (m->textures[2] != nullptr) {
      BindTexture(m->textures[2], 2);
      StageState(2, D3DTSS_TEXCOORDINDEX, 2);
    } else {
      BindTexture(m->textures[0], 2);
      StageState(2, D3DTSS_TEXCOORDINDEX, 0);
    }
    StageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
    StageState(2, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    StageState(2, D3DTSS_COLORARG2, D3DTA_CURRENT);
  } else {
    BindTexture(m->textures[0], 0);
  }
  ApplyDrawableMaterial(m->material);
  // The z bias is set only when nonzero, and is put back to 0 after the draw.
  if (m->z_bias != 0)
    D3dDevice->SetRenderState(D3DRENDERSTATE_ZBIAS, static_cast<DWORD>(m->z_bias));
  DrawGeometry(m);
  if (mode != 3) {
    bool blendChanged = false;
    // One extra pass for each filled slot from 1 up, stopping at the first empty slot or at
    // texture_count. Each pass binds the slot's texture at stage 0 with its own coordinate set and
    // blend pair. Example: textures in slots 0 to 2 and texture_count 3 give two extra passes,
    // using sets 1 and 2.
    for (int i = 1; i < 4 && i < m->texture_count && m->textures[i] != nullptr; i++) {
      D3dDevice->SetRenderState(D3DRENDERSTATE_SRCBLEND, static_cast<DWORD>(m->source_blend[i]));
      D3dDevice->SetRenderState(D3DRENDERSTATE_DESTBLEND,
                                static_cast<DWORD>(m->destination_blend[i]));
      blendChanged = true;
      BindTexture(m->textures[i], 0);
      StageState(0, D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(i));
      DrawGeometry(m);
      StageState(0, D3DTSS_TEXCOORDINDEX, 0);
    }
    // The passes set the pair behind the cache's back: the next user of the rule sets it again.
    if (blendChanged) BlendStateCache = kBlendStateUnknown;
  }
  if (mode == 1 && ReflectionMapping) StageState(0, D3DTSS_TEXCOORDINDEX, 0);
  if (m->z_bias != 0) D3dDevice->SetRenderState(D3DRENDERSTATE_ZBIAS, 0);
  return 0;
}

void SetMeshTextureAt(Mesh* m, int slot, Texture* texture) {
  if (m == nullptr || slot < 0 || slot > 3) return;
  // The new reference is taken before the old one is dropped: setting the texture a slot
  // already holds, when the mesh holds its only reference, must not free it on the way.
  if (texture != nullptr) AddRefObject(AsObject(texture));
  ClearMeshTextureAt(m, slot);
  m->textures[slot] = texture;
  // The material gets a copy of the pointer and takes no reference.
  if (m->material != nullptr) m->material->textures[slot] = texture;
  // texture_count becomes slot + 1 whatever it was. Setting slot 1 after slot 3 makes it 2, so the
  // extra passes and DestroyMesh stop before slot 2.
  m->texture_count = slot + 1;
}

void SetMeshTexture(Mesh* m, Texture* texture) {
  SetMeshTextureAt(m, 0, texture);
}

// The caller gets a new reference and must release it.
Texture* GetMeshTextureAt(Mesh* m, int slot) {
  if (m == nullptr || slot < 0 || slot > 3 || m->textures[slot] == nullptr) return nullptr;
  AddRefObject(AsObject(m->textures[slot]));
  return m->textures[slot];
}

Texture* GetMeshTexture(Mesh* m) {
  return GetMeshTextureAt(m, 0);
}

void ClearMeshTextureAt(Mesh* m, int slot) {
  if (m == nullptr || slot < 0 || slot > 3 || m->textures[slot] == nullptr) return;
  ReleaseObject(AsObject(m->textures[slot]));
  m->textures[slot] = nullptr;
  // The count drops to the cleared slot, so clearing slot 0 leaves 0.
  m->texture_count = slot;
}

Mesh* ClearMeshTexture(Mesh* m) {
  ClearMeshTextureAt(m, 0);
  return m;
}

void SetMeshMaterial(Mesh* m, Material* material) {
  if (m == nullptr) return;
  // The reference is taken before the old material is released, so setting the material already
  // held does not free it. Only filled texture slots are copied to the material.
  if (material != nullptr) AddRefObject(AsObject(material));
  if (m->material != nullptr) ReleaseObject(AsObject(m->material));
  m->material = material;
  if (material != nullptr) {
    for (int i = 0; i < 4; i++) {
      if (m->textures[i] != nullptr) material->textures[i] = m->textures[i];
    }
  }
}

Material* GetMeshMaterial(Mesh* m) {
  if (m == nullptr || m->material == nullptr) return nullptr;
  AddRefObject(AsObject(m->material));
  return m->material;
}

void ClearMeshMaterial(Mesh* m) {
  if (m == nullptr || m->material == nullptr) return;
  ReleaseObject(AsObject(m->material));
  m->material = nullptr;
}

// draw_mode 1 reflects, 2 sphere-maps and 3 bump-maps; 0 is the plain bind.
int SetMeshReflectionMode(Mesh* m) {
  if (m) m->draw_mode = 1;
  return 0;
}
int SetMeshSphereMapMode(Mesh* m) {
  if (m) m->draw_mode = 2;
  return 0;
}
int SetMeshBumpMode(Mesh* m) {
  if (m) m->draw_mode = 3;
  return 0;
}

// Hands out the mesh's own block, not a copy. It stays valid until SetMeshVertices or destruction.
void GetMeshIndices(Mesh* m, uint32_t* indexCount, uint16_t** indices) {
  if (m == nullptr) return;
  if (indexCount) *indexCount = m->index_count;
  if (indices) *indices = m->indices;
}

HRESULT OptimizeMeshVertexBuffer(Mesh* m) {
  if (m == nullptr || m->vertex_buffer == nullptr) return E_FAIL;
  // In Direct3D 7 an optimised buffer can no longer be locked, so Upload leaves it as it is
  // afterwards.
  return m->vertex_buffer->Optimize(D3dDevice, 0);
}

int CreateUvSnapshotFromMesh(Mesh* m, UvSnapshot** out) {
  // The snapshot reads the tu0 and tv0 pairs one MeshVertex apart; m must not be null.
  return CreateUvSnapshotOf(out, kTypeMesh, AsObject(m), m->vertices ? &m->vertices->tu0 : nullptr,
                            sizeof(MeshVertex), static_cast<int32_t>(m->vertex_count));
}

int SetMeshUvOffset(Mesh* m, const UvSnapshot* snapshot, float du, float dv) {
  uint32_t count = 0;
  MeshVertex* v = nullptr;
  LockMeshVertices(m, &count, &v);
  if (v != nullptr)
    WriteUvOffset(snapshot, &v->tu0, sizeof(MeshVertex), static_cast<int32_t>(count), du, dv);
  UnlockMeshVertices(m);
  return 0;
}

int NearlyEqual(float a, float b) {
  // The difference must be strictly below 0.021: 0.02 apart matches and 0.03 does not.
  return std::fabs(a - b) < 0.021f;
}

// Every later vertex matching vertex r is merged into r. Indices that named it now name r, and
// those above it drop by one. Example: with v0 matching v1, index 1 becomes 0, 2 becomes 1 and 3
// becomes 2, and the count drops to 3.
void WeldMeshVertices(Mesh* mesh, MeshVertex* v, uint32_t* vertexCount, uint16_t* indices,
                      uint32_t indexCount) {
  if (v == nullptr || vertexCount == nullptr || *vertexCount == 0) return;
  MorphAnimation* const track = mesh != nullptr ? mesh->morph_animation : nullptr;
  std::vector<MeshVertex> scratch;
  uint32_t n = *vertexCount;
  for (uint32_t i = 0; i < indexCount; i++) {
    // All indices are checked before anything changes. A null index array with indexCount above 0
    // also returns without changes.
    if (indices == nullptr || indices[i] >= n) return;  // nothing names a vertex past the count
  }
  for (uint32_t r = 0; r + 1 < n; r++) {
    for (uint32_t s = r + 1; s < n;) {
      // s advances only when there is no match, because a removal moves the next vertex into s.
      if (!SamePlace(v[r], v[s])) {
        s++;
        continue;
      }
      RemoveVertexAt(v, n, s);
      for (uint32_t i = 0; i < indexCount; i++) {
        if (indices[i] == s) {
          indices[i] = static_cast<uint16_t>(r);
        } else if (indices[i] > s) {
          indices[i]--;
        }
      }
      // The morph keys are trimmed with the count from before the removal.
      if (track != nullptr) WeldMorphKeys(track, scratch, n, s);
      n--;
    }
  }
  *vertexCount = n;
}

// Each group holds p and every vertex at its place. Groups of 3 to 255 members all get the
// normalised sum of their normals. The count is returned unchanged.
uint32_t SmoothSharedNormals(MeshVertex* v, uint32_t* vertexCount) {
  if (v == nullptr || vertexCount == nullptr) return 0;
  const uint32_t n = *vertexCount;
  std::vector<uint32_t> group;
  for (uint32_t p = 0; p < n; p++) {
    group.clear();
    for (uint32_t q = 0; q < n; q++) {
      if (q == p || SamePlace(v[p], v[q])) group.push_back(q);
    }
    if (group.size() < 3 || group.size() > 255) continue;
    D3DXVECTOR3 sum(0, 0, 0);
    for (uint32_t q : group) {
      sum.x += v[q].nx;
      sum.y += v[q].ny;
      sum.z += v[q].nz;
    }
    D3DXVec3Normalize(&sum, &sum);
    for (uint32_t q : group) {
      v[q].nx = sum.x;
      v[q].ny = sum.y;
      v[q].nz = sum.z;
    }
  }
  return n;
}

// Removes only the lowest unused vertex and returns 1, or returns 0 when none is unused or the
// indices are refused. Callers repeat until it returns 0. Example: n 4 and indices {0, 2, 3}
// remove vertex 1 and leave {0, 1, 2}.
int RemoveUnusedVertex(Mesh* mesh, MeshVertex* v, uint32_t* vertexCount, uint16_t* indices,
                       uint32_t indexCount) {
  if (v == nullptr || vertexCount == nullptr || *vertexCount == 0) return 0;
  const uint32_t n = *vertexCount;
  std::vector<uint8_t> used(n, 0);
  for (uint32_t i = 0; i < indexCount; i++) {
    if (indices == nullptr || indices[i] >= n) return 0;  // refused before anything is marked
    used[indices[i]] = 1;
  }
  for (uint32_t i = 0; i < n; i++) {
    if (used[i]) continue;
    RemoveVertexAt(v, n, i);
    for (uint32_t k = 0; k < indexCount; k++) {
      // No index names vertex i, so >= shifts exactly the indices above it.
      if (indices[k] >= i) indices[k]--;
    }
    if (mesh != nullptr && mesh->morph_animation != nullptr)
      RemoveMorphAnimationVertex(mesh->morph_animation, static_cast<int32_t>(i));
    *vertexCount = n - 1;
    return 1;
  }
  return 0;
}

uint32_t FloatAsDword(uint32_t value) {
  return value;
}

int CreateMeshList(MeshList** out) {
  if (out == nullptr) return E_FAIL;
  MeshList* list = static_cast<MeshList*>(MemAlloc(sizeof(MeshList)));
  if (list == nullptr) return E_FAIL;
  list->header.type_id = kTypeMeshList;
  AddRefObject(AsObject(list));
  *out = list;
  return 0;
}

void DestroyMeshList(MeshList* list) {
  if (list == nullptr) return;
  if (list->header.ref_count >= 2) {
    list->header.ref_count--;
    return;
  }
  // Drops the reference taken for each entry.
  for (int i = 0; i < list->count; i++) ReleaseObject(AsObject(list->meshes[i]));
  FreeBlock(list->meshes);
  UnregisterObject(AsObject(list));
  MemFree(list);
}

int AddMeshListMesh(MeshList* list, Mesh* mesh) {
  if (list == nullptr || mesh == nullptr) return 0;
  // The array grows by one block copy per call. The same mesh may be added twice, and each
  // addition takes a reference. A failed allocation leaves the list unchanged.
  Mesh** grown =
      static_cast<Mesh**>(MemAlloc(static_cast<int32_t>((list->count + 1) * sizeof(Mesh*))));
  if (grown == nullptr) return E_FAIL;
  if (list->count > 0) std::memcpy(grown, list->meshes, list->count * sizeof(Mesh*));
  grown[list->count] = mesh;
  FreeBlock(list->meshes);
  list->meshes = grown;
  list->count++;
  AddRefObject(AsObject(mesh));
  return 0;
}

// Removes only the first matching entry and drops its reference. Returns 0 when the mesh is found,
// when it is not, and when the allocation fails; in the last two cases the list is unchanged.
// Removing the last entry leaves meshes null.
int RemoveMeshListMesh(MeshList* list, Mesh* mesh) {
  if (list == nullptr) return 0;
  for (int i = 0; i < list->count; i++) {
    if (list->meshes[i] != mesh) continue;
    Mesh** shrunk = nullptr;
    if (list->count > 1) {
      shrunk =
          static_cast<Mesh**>(MemAlloc(static_cast<int32_t>((list->count - 1) * sizeof(Mesh*))));
      if (shrunk == nullptr) return 0;
      for (int k = 0, j = 0; k < list->count; k++) {
        if (k != i) shrunk[j++] = list->meshes[k];
      }
    }
    FreeBlock(list->meshes);
    list->meshes = shrunk;
    list->count--;
    ReleaseObject(AsObject(mesh));
    return 0;
  }
  return 0;
}

int DrawMeshList(MeshList* list) {
  if (list == nullptr) return 0;
  for (int i = 0; i < list->count; i++) {
    Mesh* m = list->meshes[i];
    // skip_once is consumed: the mesh is skipped this time and drawn the next.
    if (m->skip_once) {
      m->skip_once = 0;
      continue;
    }
    DrawMesh(m);
  }
  return 0;
}

uint32_t GetMeshListCount(const MeshList* list) {
  return list ? static_cast<uint32_t>(list->count) : 0;
}

Mesh* GetMeshListMesh(MeshList* list, uint32_t index) {
  if (list == nullptr || index >= static_cast<uint32_t>(list->count)) return nullptr;
  // The caller gets a new reference.
  AddRefObject(AsObject(list->meshes[index]));
  return list->meshes[index];
}

// Returns an array view without taking references. For a mesh, single is filled and returned, so
// it must point to storage. For a list, its own block is returned. Anything else gives null with a
// count of 0.
Mesh* const* GetVisualMeshes(EngineObject* visual, Mesh** single, uint32_t* count) {
  *count = 0;
  if (visual != nullptr && visual->type_id == kTypeMesh) {
    *single = reinterpret_cast<Mesh*>(visual);
    *count = 1;
    return single;
  }
  if (visual != nullptr && visual->type_id == kTypeMeshList) {
    auto* list = reinterpret_cast<MeshList*>(visual);
    *count = list->count > 0 ? static_cast<uint32_t>(list->count) : 0;
    return list->meshes;
  }
  return nullptr;
}
