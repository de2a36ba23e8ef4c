// Meshes and mesh lists over the headless device: vertex formats, counts and index checks,
// texture passes and the blend cache, the sphere map, and the geometry tools on small meshes.
#include "engine/render/mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

#include "d3d/trace.h"
#include "engine/anim/morph_animation.h"
#include "engine/base/memory.h"
#include "engine/render/material.h"
#include "engine/render/render_queue.h"
#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "engine_fixture.h"

namespace {

MeshVertex At(float x, float y, float z, float u = 0, float v = 0) {
  MeshVertex m = {};
  m.x = x;
  m.y = y;
  m.z = z;
  m.nz = -1;
  m.tu0 = u;
  m.tv0 = v;
  return m;
}

TEST(MeshFormat, VertexSizes) {
  const struct {
    uint32_t format;
    int size;
  } cases[] = {
      {0x1C4, 32}, {0x416, 60}, {0x112, 32}, {0x1E2, 32}, {0x002 | 0x200 | 0x40000, 12 + 8 + 12}};
  for (const auto& c : cases) EXPECT_EQ(c.size, GetFvfVertexSize(c.format)) << std::hex << c.format;
}

TEST(MeshTools, WeldingMergesNearVerticesOnly) {
  // Two triangles sharing an edge through duplicated vertices 3 and 4.
  std::vector<MeshVertex> v = {At(0, 0, 0),     At(1, 0, 0),     At(0, 1, 0),
                               At(1.02f, 0, 0), At(0, 1.02f, 0), At(1, 1, 0)};
  std::vector<uint16_t> idx = {0, 1, 2, 3, 5, 4};
  uint32_t n = 6;
  WeldMeshVertices(nullptr, v.data(), &n, idx.data(), 6);
  EXPECT_EQ(4u, n);
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 1, 3, 2}), idx);
  // 0.021 apart: kept.
  std::vector<MeshVertex> far = {At(0, 0, 0), At(0.021f, 0, 0)};
  n = 2;
  WeldMeshVertices(nullptr, far.data(), &n, nullptr, 0);
  EXPECT_EQ(2u, n);
  // No vertices, or an index past the count: nothing happens.
  n = 0;
  WeldMeshVertices(nullptr, far.data(), &n, nullptr, 0);
  EXPECT_EQ(0u, n);
  uint16_t bad[3] = {0, 1, 7};
  std::vector<MeshVertex> same = {At(0, 0, 0), At(0, 0, 0)};
  n = 2;
  WeldMeshVertices(nullptr, same.data(), &n, bad, 3);
  EXPECT_EQ(2u, n);
}

TEST(MeshTools, RemovingUnusedVerticesOneACall) {
  std::vector<MeshVertex> v = {At(0, 0, 0), At(9, 9, 9), At(1, 0, 0), At(0, 1, 0)};
  std::vector<uint16_t> idx = {0, 2, 3};
  uint32_t n = 4;
  EXPECT_EQ(1, RemoveUnusedVertex(nullptr, v.data(), &n, idx.data(), 3));
  EXPECT_EQ(3u, n);
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2}), idx);
  EXPECT_EQ(1.0f, v[1].x);
  EXPECT_EQ(0, RemoveUnusedVertex(nullptr, v.data(), &n, idx.data(), 3));
  uint16_t bad[2] = {0, 3};  // names a vertex at the count: refused before anything is marked
  EXPECT_EQ(0, RemoveUnusedVertex(nullptr, v.data(), &n, bad, 2));
  EXPECT_EQ(3u, n);
  // Smoothing: three coincident vertices share one averaged normal; a pair is left alone.
  std::vector<MeshVertex> s = {At(0, 0, 0), At(0, 0, 0), At(0, 0, 0), At(5, 5, 5), At(5, 5, 5)};
  s[0].nx = 1, s[0].nz = 0;
  s[1].ny = 1, s[1].nz = 0;
  s[3].nx = 1, s[3].nz = 0;
  n = 5;
  EXPECT_EQ(5u, SmoothSharedNormals(s.data(), &n));
  EXPECT_NEAR(s[0].nx, s[2].nx, 1e-6);
  EXPECT_NEAR(1 / std::sqrt(3.0f), s[1].ny, 1e-5);
  EXPECT_EQ(1.0f, s[3].nx);
}

// A mesh over the given vertices (its own copy, no device buffer) with a morph track whose keys
// at the given times each hold the mesh's vertices moved along x by the key's time.
struct MorphedMesh {
  Mesh* mesh = nullptr;
  MorphAnimation* track = nullptr;
  MorphedMesh(const std::vector<MeshVertex>& vertices, const std::vector<float>& times) {
    EXPECT_EQ(0, CreateMesh(&mesh, 0x416, static_cast<uint32_t>(vertices.size())));
    mesh->vertices = static_cast<MeshVertex*>(
        MemAlloc(static_cast<int32_t>(vertices.size() * sizeof(MeshVertex))));
    std::copy(vertices.begin(), vertices.end(), mesh->vertices);
    mesh->vertex_count = static_cast<uint32_t>(vertices.size());
    EXPECT_EQ(0, CreateMorphAnimation(&track));
    SetMorphAnimationMesh(track, mesh);
    for (float t : times) {
      std::vector<MeshVertex> moved = vertices;
      for (MeshVertex& v : moved) v.x += t;
      MorphKey key = {};
      key.vertices = moved.data();
      key.vertex_count = static_cast<int32_t>(moved.size());
      EXPECT_EQ(0, AddMorphAnimationKey(track, t, &key));
    }
  }
  ~MorphedMesh() {
    ReleaseObject(track);
    ReleaseObject(mesh);
  }
  // The x of each vertex of the key at time, less the time: the mesh's x when in step.
  std::vector<float> KeyXs(float time) const {
    std::vector<float> xs;
    for (MorphKey* k = track->first_key; k; k = k->next) {
      if (k->time != time) continue;
      for (int i = 0; i < k->vertex_count; ++i) xs.push_back(k->vertices[i].x - time);
    }
    return xs;
  }
};

std::vector<float> Xs(const MeshVertex* v, uint32_t n) {
  std::vector<float> xs;
  for (uint32_t i = 0; i < n; ++i) xs.push_back(v[i].x);
  return xs;
}

TEST(MeshTools, WeldingKeepsTheMorphKeysAtWholeTimesInStep) {
  const std::vector<MeshVertex> v = {At(0, 0, 0), At(1, 0, 0),     At(0, 1, 0),
                                     At(1, 0, 0), At(0, 1.01f, 0), At(1, 1, 0)};
  MorphedMesh m(v, {0, 2, 3.5f});
  std::vector<uint16_t> idx = {0, 1, 2, 3, 5, 4};
  uint32_t n = m.mesh->vertex_count;
  WeldMeshVertices(m.mesh, m.mesh->vertices, &n, idx.data(), 6);
  ASSERT_EQ(4u, n);
  const std::vector<float> welded = Xs(m.mesh->vertices, n);
  EXPECT_EQ(welded, m.KeyXs(0));
  EXPECT_EQ(welded, m.KeyXs(2));
  EXPECT_EQ(6u, m.KeyXs(3.5f).size());  // not at a whole time: left as it was
  m.mesh->vertex_count = n;
  // Every key that lost vertices still evaluates into the welded mesh.
  EvaluateMorphAnimation(m.track, 2);
  EXPECT_EQ(welded[3] + 2, m.mesh->vertices[3].x);
}

TEST(MeshTools, RemovingAnUnusedVertexRemovesItFromEveryKey) {
  const std::vector<MeshVertex> v = {At(0, 0, 0), At(9, 9, 9), At(1, 0, 0), At(0, 1, 0)};
  MorphedMesh m(v, {0, 2.5f, 7});
  // A key that never had the vertex is passed over.
  MorphKey shorter = {};
  std::vector<MeshVertex> one = {At(5, 0, 0)};
  shorter.vertices = one.data();
  shorter.vertex_count = 1;
  ASSERT_EQ(0, AddMorphAnimationKey(m.track, 9, &shorter));
  std::vector<uint16_t> idx = {0, 2, 3};
  uint32_t n = 4;
  EXPECT_EQ(1, RemoveUnusedVertex(m.mesh, m.mesh->vertices, &n, idx.data(), 3));
  const std::vector<float> kept = Xs(m.mesh->vertices, n);
  EXPECT_EQ((std::vector<float>{0, 1, 0}), kept);
  for (float t : {0.0f, 2.5f, 7.0f}) EXPECT_EQ(kept, m.KeyXs(t)) << t;
  EXPECT_EQ(1u, m.KeyXs(9).size());
}

class MeshTest : public StartedEngine {
 protected:
  Mesh* Triangle(uint32_t format = 0x416) {
    Mesh* m = nullptr;
    EXPECT_EQ(0, CreateMesh(&m, format, 3));
    const MeshVertex v[3] = {At(0, 0, 1), At(1, 0, 1, 1, 0), At(0, 1, 1, 0, 1)};
    const uint16_t idx[3] = {0, 1, 2};
    EXPECT_EQ(0, SetMeshVertices(m, v, 3, idx, 3));
    return m;
  }
};

// The stored normals are D3DXVec3Normalize's to the bit, a zero normal staying zero.
TEST_F(MeshTest, NormalsAreNormalisedToTheBit) {
  std::vector<MeshVertex> v(64);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i].nx = std::sin(i * 2.3f) * 3.7f;
    v[i].ny = std::cos(i * 0.7f) * 0.013f;
    v[i].nz = i % 7 == 0 ? 0.0f : i * 1.9f - 40.0f;
  }
  v[5].nx = v[5].ny = v[5].nz = 0.0f;
  Mesh* m = nullptr;
  ASSERT_EQ(0, CreateMesh(&m, 0x416, static_cast<uint32_t>(v.size())));
  ASSERT_EQ(0, SetMeshVertices(m, v.data(), static_cast<uint32_t>(v.size()), nullptr, 0));
  for (size_t i = 0; i < v.size(); ++i) {
    D3DXVECTOR3 n(v[i].nx, v[i].ny, v[i].nz);
    D3DXVec3Normalize(&n, &n);
    EXPECT_EQ(n.x, m->vertices[i].nx) << i;
    EXPECT_EQ(n.y, m->vertices[i].ny) << i;
    EXPECT_EQ(n.z, m->vertices[i].nz) << i;
    EXPECT_EQ(v[i].x, m->vertices[i].x) << i;
  }
  ReleaseObject(m);
}

// Normals at the edges of the float range normalise to D3DXVec3Normalize's bits too, four at
// a time or alone at the end: squares that overflow or vanish, infinities, not-a-number, signed
// zeros, subnormals.
TEST_F(MeshTest, EdgeNormalsAreNormalisedToTheBit) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const D3DXVECTOR3 normals[] = {
      {3e38f, 1, 0},  {1e-30f, 0, 0}, {inf, 0, 0},    {0, -inf, 1},   {nan, 1, 1},
      {-0.0f, 0, 0},  {tiny, 0, 0},   {2e19f, 2e19f, 2e19f}, {1, nan, 0}, {-3, 4, 0},
      {tiny, tiny, 1e-20f},
  };
  std::vector<MeshVertex> v;
  for (const D3DXVECTOR3& n : normals) {
    MeshVertex vertex = At(1, 2, 3);
    vertex.nx = n.x, vertex.ny = n.y, vertex.nz = n.z;
    v.push_back(vertex);
  }
  Mesh* m = nullptr;
  ASSERT_EQ(0, CreateMesh(&m, 0x416, static_cast<uint32_t>(v.size())));
  ASSERT_EQ(0, SetMeshVertices(m, v.data(), static_cast<uint32_t>(v.size()), nullptr, 0));
  for (size_t i = 0; i < v.size(); ++i) {
    D3DXVECTOR3 want;
    D3DXVec3Normalize(&want, &normals[i]);
    const float got[3] = {m->vertices[i].nx, m->vertices[i].ny, m->vertices[i].nz};
    EXPECT_EQ(0, std::memcmp(&want, got, sizeof got))
        << i << ": " << got[0] << " " << got[1] << " " << got[2] << " want " << want.x << " "
        << want.y << " " << want.z;
  }
  ReleaseObject(m);
}

TEST_F(MeshTest, CountsAndIndicesAreChecked) {
  Mesh* m = nullptr;
  EXPECT_EQ(E_FAIL, CreateMesh(&m, 0x416, 65536));
  ASSERT_EQ(0, CreateMesh(&m, 0x416, 65535));
  const MeshVertex v[2] = {};
  const uint16_t bad[3] = {0, 1, 2};
  EXPECT_EQ(E_FAIL, SetMeshVertices(m, v, 2, bad, 3));
  EXPECT_EQ(E_FAIL, SetMeshVertices(m, v, 70000, bad, 0));
  ASSERT_EQ(0, SetMeshVertices(m, v, 2, bad, 2));
  EXPECT_EQ(2u, m->vertex_count);
  ReleaseObject(m);
  // The small format is widened.
  Mesh* small = nullptr;
  ASSERT_EQ(0, CreateMesh(&small, 0x112, 1));
  const float sv[8] = {1, 2, 3, 0, 0, 2, 0.25f, 0.75f};
  ASSERT_EQ(0, SetMeshVertices(small, sv, 1, nullptr, 0));
  EXPECT_EQ(0x416, small->vertex_format);
  EXPECT_EQ(0.75f, small->vertices[0].tv0);
  EXPECT_EQ(1.0f, small->vertices[0].nz);  // normalised
  ReleaseObject(small);
}

// Every index must name a vertex, wherever it lies in the array: in a run of eight or in the
// last few; the largest count takes every index below it.
TEST_F(MeshTest, AnIndexAtOrPastTheVertexCountIsRefusedAnywhere) {
  struct Case {
    uint32_t vertices;
    uint32_t indices;
    uint32_t at;         // where the tested index lies
    uint16_t value;
    HRESULT result;
  } cases[] = {
      {3, 3, 2, 3, E_FAIL},     {3, 3, 2, 2, 0},        {5, 8, 0, 5, E_FAIL},
      {5, 8, 7, 5, E_FAIL},     {5, 8, 7, 4, 0},        {9, 17, 11, 9, E_FAIL},
      {9, 17, 16, 9, E_FAIL},   {9, 17, 11, 8, 0},      {9, 17, 3, 0xFFFF, E_FAIL},
      {65535, 24, 20, 0xFFFF, E_FAIL}, {65535, 24, 20, 0xFFFE, 0}, {1, 16, 9, 1, E_FAIL},
  };
  for (const Case& c : cases) {
    std::vector<MeshVertex> v(c.vertices);
    std::vector<uint16_t> idx(c.indices, 0);
    idx[c.at] = c.value;
    Mesh* m = nullptr;
    ASSERT_EQ(0, CreateMesh(&m, 0x416, c.vertices));
    EXPECT_EQ(c.result, SetMeshVertices(m, v.data(), c.vertices, idx.data(), c.indices))
        << c.vertices << " vertices, index " << c.value << " at " << c.at << " of " << c.indices;
    ReleaseObject(m);
  }
}

// The vertex buffer holds the system copy's bytes: the normalised vertices, every byte written.
TEST_F(MeshTest, TheVertexBufferHoldsTheSystemCopy) {
  std::vector<MeshVertex> v(37);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = At(i * 0.5f, -1.0f * i, 2.0f, i * 0.01f, 1.0f - i * 0.01f);
    v[i].nx = i * 1.5f - 3.0f;
    v[i].ny = 4.0f;
    v[i].tu3 = static_cast<float>(i);
  }
  Mesh* m = nullptr;
  ASSERT_EQ(0, CreateMesh(&m, 0x416, static_cast<uint32_t>(v.size())));
  ASSERT_EQ(0, SetMeshVertices(m, v.data(), static_cast<uint32_t>(v.size()), nullptr, 0));
  void* memory = nullptr;
  DWORD size = 0;
  ASSERT_EQ(D3D_OK, m->vertex_buffer->Lock(DDLOCK_WAIT, &memory, &size));
  ASSERT_EQ(v.size() * sizeof(MeshVertex), size);
  EXPECT_EQ(0, std::memcmp(memory, m->vertices, size));
  m->vertex_buffer->Unlock();
  ReleaseObject(m);
}

TEST_F(MeshTest, PassesAndTheBlendCache) {
  Mesh* m = Triangle();
  Texture* t[4] = {};
  for (Texture*& x : t) ASSERT_EQ(0, CreateBlankTexture(&x, 8, 8, D3DX_SF_A8R8G8B8));
  SetMeshTextureAt(m, 0, t[0]);
  SetMeshTextureAt(m, 1, t[1]);
  SetMeshTextureAt(m, 3, t[3]);  // count 4, slot 2 empty: the passes stop at slot 2
  ASSERT_EQ(0, BeginScene());
  StartD3dTrace();
  DrawObject(m);
  EXPECT_EQ(2u, Calls(TakeD3dTrace(), "DrawIndexedPrimitiveVB").size());
  // The extra pass set the blend pair itself: a sprite drawn next sets its own pair again.
  Sprite* s = nullptr;
  ASSERT_EQ(0, CreatePlainSprite(&s, 4, 4));
  StartD3dTrace();
  DrawSprite(s);
  const auto calls = Calls(TakeD3dTrace(), "SetRenderState 19 ");  // D3DRENDERSTATE_SRCBLEND
  EXPECT_EQ(1u, calls.size());
  EXPECT_EQ(0, BlendStateCache);
  // A material of diffuse alpha 0 draws nothing at all.
  Material* clear = nullptr;
  ASSERT_EQ(0, CreateMaterial(&clear));
  clear->device_material.diffuse.a = 0;
  SetMeshMaterial(m, clear);
  StartD3dTrace();
  DrawMesh(m);
  EXPECT_TRUE(TakeD3dTrace().empty());
  EndScene();
  ReleaseObject(s);
  ReleaseObject(clear);
  ReleaseObject(m);
  for (Texture* x : t) ReleaseObject(x);
}

// The alpha queue sets the normal pair itself: after an additive sprite, a second additive
// sprite drawn after the queue must set its pair again.
TEST_F(MeshTest, AlphaQueueLeavesTheBlendCacheTrue) {
  Mesh* m = Triangle();
  Sprite* s = nullptr;
  ASSERT_EQ(0, CreatePlainSprite(&s, 4, 4));
  SetSpriteAlpha(s, 1.5f);
  ASSERT_EQ(0, BeginScene());
  DrawMesh(m);  // the default material is current from here on, so the queue does not reapply it
  DrawSprite(s);
  ASSERT_EQ(1, BlendStateCache);
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  QueueAlpha(&world, nullptr, AsObject(m), 1);
  DrawAlphaQueue(1);
  EXPECT_EQ(0, BlendStateCache);
  StartD3dTrace();
  DrawSprite(s);
  EXPECT_EQ(1u, Calls(TakeD3dTrace(), "SetRenderState 20 ").size());  // D3DRENDERSTATE_DESTBLEND
  EndScene();
  ReleaseObject(s);
  ReleaseObject(m);
}

TEST_F(MeshTest, SphereMapOfANormalFacingTheCamera) {
  Mesh* m = Triangle();
  Texture* t = nullptr;
  ASSERT_EQ(0, CreateBlankTexture(&t, 8, 8, D3DX_SF_A8R8G8B8));
  SetMeshTexture(m, t);
  SetMeshSphereMapMode(m);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  D3dDevice->SetTransform(D3DTRANSFORMSTATE_VIEW, &identity);
  ASSERT_EQ(0, BeginScene());
  DrawMesh(m);
  EndScene();
  EXPECT_FLOAT_EQ(0.5f, m->vertices[0].tu0);
  EXPECT_FLOAT_EQ(0.5f, m->vertices[0].tv0);
  ReleaseObject(m);
  ReleaseObject(t);
}

TEST_F(MeshTest, ListsHoldTheirMembers) {
  MeshList* list = nullptr;
  ASSERT_EQ(0, CreateMeshList(&list));
  Mesh* a = Triangle();
  Mesh* b = Triangle();
  AddMeshListMesh(list, a);
  RemoveMeshListMesh(list, a);
  EXPECT_EQ(0u, GetMeshListCount(list));
  EXPECT_EQ(nullptr, list->meshes);
  AddMeshListMesh(list, b);
  AddMeshListMesh(list, a);
  EXPECT_EQ(2u, GetMeshListCount(list));
  Mesh* got = GetMeshListMesh(list, 0);
  EXPECT_EQ(b, got);
  ReleaseObject(got);
  EXPECT_EQ(nullptr, GetMeshListMesh(list, 2));
  a->skip_once = 1;
  ASSERT_EQ(0, BeginScene());
  StartD3dTrace();
  DrawObject(list);
  EXPECT_EQ(1u, Calls(TakeD3dTrace(), "DrawIndexedPrimitiveVB").size());
  StartD3dTrace();
  DrawObject(list);
  EXPECT_EQ(2u, Calls(TakeD3dTrace(), "DrawIndexedPrimitiveVB").size());
  EndScene();
  EXPECT_EQ(2, a->header.ref_count);
  ReleaseObject(list);
  EXPECT_EQ(1, a->header.ref_count);
  ReleaseObject(a);
  ReleaseObject(b);
}

}  // namespace

// Setting the texture a slot already holds, when the mesh holds the only reference, keeps it
// alive (the sanitizer build sees a use after free otherwise).
TEST_F(MeshTest, SettingTheSameTextureAgainKeepsIt) {
  Mesh* m = Triangle();
  Texture* t = nullptr;
  ASSERT_EQ(0, CreateBlankTexture(&t, 8, 8, D3DX_SF_A8R8G8B8));
  SetMeshTextureAt(m, 1, t);
  ReleaseObject(t);  // the mesh's reference is the only one now
  ASSERT_EQ(1, t->header.ref_count);
  SetMeshTextureAt(m, 1, t);
  EXPECT_EQ(t, m->textures[1]);
  EXPECT_EQ(1, t->header.ref_count);
  EXPECT_EQ(2, m->texture_count);
  ReleaseObject(m);
}
