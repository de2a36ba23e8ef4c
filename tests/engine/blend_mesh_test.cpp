// Blend meshes through the frame cycle: the fill and its limits, the blend of the scene pass
// against hand-transformed vertices, routing and texture grouping in the queues, the lazy
// upload and the draw's device calls, the texture stages, UV snapshots and the vertex links.
#include "engine/anim/blend_mesh.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/memory.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_queue.h"
#include "engine/render/texture.h"
#include "engine/render/traversal.h"
#include "engine/render/uv_snapshot.h"
#include "engine_fixture.h"
#include "matrix_model.h"

namespace {

constexpr float kPi = 3.14159265f;

MeshVertex Vertex(float x, float y, float z, float weight = 0, float u = 0, float v = 0) {
  MeshVertex m = {};
  m.x = x, m.y = y, m.z = z;
  m.blend_weight = weight;
  m.nz = 1;
  m.tu0 = u, m.tv0 = v;
  return m;
}

class BlendMeshTest : public StartedEngine {
 protected:
  void TearDown() override {
    FlushRenderQueues(0);
    for (BlendMesh* m : meshes_) ReleaseObject(m);
    for (Texture* t : textures_) ReleaseObject(t);
    for (Material* m : materials_) ReleaseObject(m);
    for (Frame* f : frames_) ReleaseObject(f);
    StartedEngine::TearDown();
  }
  // A filled blend mesh of shapes a and b with indices 0, 1, 2, ... of each vertex.
  BlendMesh* Make(const std::vector<MeshVertex>& a, const std::vector<MeshVertex>& b) {
    BlendMesh* m = Empty(static_cast<uint32_t>(a.size()));
    std::vector<uint16_t> indices(a.size());
    for (size_t i = 0; i < a.size(); ++i) indices[i] = static_cast<uint16_t>(i);
    EXPECT_EQ(S_OK, SetBlendMeshVertices(m, a.data(), static_cast<uint32_t>(a.size()),
                                         indices.data(), static_cast<uint32_t>(indices.size()),
                                         b.data()));
    return m;
  }
  BlendMesh* Triangle() {
    const std::vector<MeshVertex> a = {Vertex(0, 0, 0), Vertex(1, 0, 0), Vertex(0, 1, 0)};
    return Make(a, a);
  }
  BlendMesh* Empty(uint32_t count) {
    BlendMesh* m = nullptr;
    EXPECT_EQ(S_OK, CreateBlendMesh(&m, kMeshVertexFormat, count));
    meshes_.push_back(m);
    return m;
  }
  Texture* MakeTexture(bool alpha = false) {
    Texture* t = nullptr;
    EXPECT_EQ(0, CreateBlankTexture(&t, 8, 8, D3DX_SF_A8R8G8B8));
    t->has_alpha = alpha;
    textures_.push_back(t);
    return t;
  }
  Material* MakeMaterial(float alpha) {
    Material* m = nullptr;
    EXPECT_EQ(0, CreateMaterial(&m));
    D3DMATERIAL7 data = {};
    data.diffuse = {1, 1, 1, alpha};
    SetMaterialData(m, &data);
    materials_.push_back(m);
    return m;
  }
  Frame* MakeFrame(Frame* parent, const D3DXMATRIX& local) {
    Frame* f = nullptr;
    EXPECT_EQ(0, CreateFrame(parent, &f));
    SetFrameLocalMatrix(f, &local);
    if (parent == nullptr) frames_.push_back(f);
    return f;
  }
  static std::vector<MeshVertex> DeviceCopy(BlendMesh* m) {
    std::vector<MeshVertex> out(m->vertex_count);
    void* memory = nullptr;
    EXPECT_EQ(DD_OK, m->vertex_buffer->Lock(DDLOCK_WAIT | DDLOCK_READONLY, &memory, nullptr));
    if (memory != nullptr) std::memcpy(out.data(), memory, out.size() * sizeof(MeshVertex));
    m->vertex_buffer->Unlock();
    return out;
  }
  // The draw calls a DrawBlendMesh made.
  static std::vector<std::string> DrawCalls(BlendMesh* m) {
    StartD3dTrace();
    DrawObject(m);
    std::vector<std::string> calls = Calls(TakeD3dTrace(), "Draw");
    StopD3dTrace();
    return calls;
  }
  std::vector<BlendMesh*> meshes_;
  std::vector<Texture*> textures_;
  std::vector<Material*> materials_;
  std::vector<Frame*> frames_;
};

TEST_F(BlendMeshTest, CountsUpTo65535) {
  BlendMesh* m = nullptr;
  EXPECT_EQ(E_FAIL, CreateBlendMesh(&m, kMeshVertexFormat, 65536));
  BlendMesh* big = Empty(65535);
  EXPECT_EQ(60u, big->vertex_size);
  EXPECT_EQ(kMeshVertexFormat, big->vertex_format);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(5u, big->source_blend[i]);
    EXPECT_EQ(6u, big->destination_blend[i]);
  }
  std::vector<MeshVertex> shape(65536, Vertex(1, 2, 3));
  std::vector<uint16_t> indices(65536, 0);
  EXPECT_EQ(E_FAIL, SetBlendMeshVertices(big, shape.data(), 65536, indices.data(), 3,
                                         shape.data()));
  EXPECT_EQ(E_FAIL, SetBlendMeshVertices(big, shape.data(), 3, indices.data(), 65536,
                                         shape.data()));
  EXPECT_EQ(nullptr, big->vertices);
  EXPECT_EQ(S_OK, SetBlendMeshVertices(big, shape.data(), 65535, indices.data(), 65535,
                                       shape.data()));
  EXPECT_EQ(65535u, big->vertex_count);
  EXPECT_EQ(65535u, big->index_count);
}

TEST_F(BlendMeshTest, FillShowsShapeBUntilTheFirstBlend) {
  const std::vector<MeshVertex> a = {Vertex(0, 0, 0, 0.5f), Vertex(1, 0, 0, 1)};
  const std::vector<MeshVertex> b = {Vertex(5, 0, 0), Vertex(6, 0, 0)};
  BlendMesh* m = Make(a, b);
  ASSERT_NE(nullptr, m->vertices);
  EXPECT_EQ(5.0f, m->vertices[0].x);
  EXPECT_EQ(6.0f, DeviceCopy(m)[1].x);
  EXPECT_EQ(1, m->uploaded);
  EXPECT_EQ(0.5f, m->rest_a[0].blend_weight);
  EXPECT_EQ(5.0f, m->rest_b[0].x);
  EXPECT_EQ(1.0f, m->pristine_a[1].x);
  uint32_t count = 0;
  uint16_t* indices = nullptr;
  GetBlendMeshIndices(m, &count, &indices);
  EXPECT_EQ(2u, count);
  EXPECT_EQ(1, indices[1]);
}

TEST_F(BlendMeshTest, UnsoundFillsAreRefusedAndDrawNothing) {
  const std::vector<MeshVertex> a = {Vertex(0, 0, 0), Vertex(1, 0, 0), Vertex(0, 1, 0)};
  const uint16_t past[3] = {0, 1, 3};  // names the vertex at the count
  BlendMesh* refused = Empty(3);
  EXPECT_EQ(E_FAIL, SetBlendMeshVertices(refused, a.data(), 3, past, 3, a.data()));
  EXPECT_EQ(nullptr, refused->vertex_buffer);
  EXPECT_EQ(nullptr, refused->rest_a);

  HostFailNextCalls("CreateVertexBuffer", 1, E_OUTOFMEMORY);
  BlendMesh* failed = Empty(3);
  const uint16_t indices[3] = {0, 1, 2};
  EXPECT_EQ(E_FAIL, SetBlendMeshVertices(failed, a.data(), 3, indices, 3, a.data()));

  BlendMesh* never = Empty(3);
  for (BlendMesh* m : {refused, failed, never}) {
    uint32_t count = 7;
    MeshVertex placeholder = {};
    MeshVertex* vertices = &placeholder;
    LockBlendMeshVertices(m, &count, &vertices);
    EXPECT_EQ(0u, count);
    EXPECT_EQ(nullptr, vertices);
    EXPECT_TRUE(DrawCalls(m).empty());
  }
  // Blended and drawn through the frame cycle all the same.
  D3DXMATRIX identity;
  Frame* frame = MakeFrame(nullptr, *D3DXMatrixIdentity(&identity));
  SetFrameBlendMesh(frame, never, nullptr);
  EXPECT_EQ(0, RenderScene(SceneFrame));
  EXPECT_EQ(0, FlushRenderQueues(1));
}

TEST_F(BlendMeshTest, SceneBlendFollowsBothMatrices) {
  // A = the parent's world, B = the frame's own, both turned and scaled unevenly: a normal
  // carried as a point, a matrix left out or the two matrices swapped all land elsewhere.
  const Mat4d parent_local = Mat4d::Scale(2, 1, 0.5) * Mat4d::TurnX(0.6) * Mat4d::Move(10, 0, 0);
  const Mat4d frame_local = Mat4d::TurnZ(kPi / 2) * Mat4d::Scale(1, 3, 1) * Mat4d::Move(0, 1, 0);
  const Mat4d matrix_a = parent_local, matrix_b = frame_local * parent_local;
  Frame* parent = MakeFrame(nullptr, parent_local.ToD3dx());
  Frame* frame = MakeFrame(parent, frame_local.ToD3dx());
  std::vector<MeshVertex> a = {Vertex(1, 2, 3, 0), Vertex(9, 9, 9, 1), Vertex(0, 1, 0, 0.5f),
                               Vertex(0, 0, 1, 0.25f)};
  std::vector<MeshVertex> b = {Vertex(7, 7, 7), Vertex(1, 0, 0), Vertex(2, 0, 0),
                               Vertex(0, 4, 0)};
  for (MeshVertex& v : b) v.nx = 1, v.nz = 0;
  BlendMesh* m = Make(a, b);
  SetFrameBlendMesh(frame, m, nullptr);
  ASSERT_EQ(0, RenderScene(SceneFrame));

  // Weight 0 takes copy A by A alone, weight 1 copy B by B alone, others the straight line
  // between the two carried results, normals alike and not made units again.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const double w = a[i].blend_weight;
    const Vec3d pa = matrix_a.Point(Vec3d(a[i].x, a[i].y, a[i].z));
    const Vec3d pb = matrix_b.Point(Vec3d(b[i].x, b[i].y, b[i].z));
    const Vec3d na = matrix_a.Direction(Vec3d(a[i].nx, a[i].ny, a[i].nz));
    const Vec3d nb = matrix_b.Direction(Vec3d(b[i].nx, b[i].ny, b[i].nz));
    const MeshVertex& v = m->vertices[i];
    ExpectNearModel(pa + (pb - pa) * w, v.x, v.y, v.z, 1e-4);
    ExpectNearModel(na + (nb - na) * w, v.nx, v.ny, v.nz, 1e-5);
  }
  // Queued with the scene's matrix; the blend left the upload to the draw.
  ASSERT_EQ(1, OpaqueQueue.count);
  EXPECT_EQ(AsObject(m), OpaqueQueue.entries[0].visual);
  EXPECT_EQ(SceneFrame->world, OpaqueQueue.entries[0].world);
  EXPECT_EQ(0, m->uploaded);
  FlushRenderQueues(1);
  EXPECT_EQ(1, m->uploaded);
  EXPECT_EQ(m->vertices[3].x, DeviceCopy(m)[3].x);

  // A named blend reference replaces the parent as matrix A.
  const Mat4d other_local = Mat4d::TurnY(0.4) * Mat4d::Move(0, 0, 100);
  Frame* other = MakeFrame(nullptr, other_local.ToD3dx());
  frame->blend_reference = other;
  ASSERT_EQ(0, RenderScene(SceneFrame));
  ExpectNearModel(other_local.Point(Vec3d(1, 2, 3)), m->vertices[0].x, m->vertices[0].y,
                  m->vertices[0].z, 1e-4);
  FlushRenderQueues(0);
}

// The device buffer is written only by the draw after a change (a blend, a lock, a UV
// offset), once: a mark left in it survives every other draw. Each scene pass blends and
// queues the frame once, so each flush draws it once and uploads it once.
TEST_F(BlendMeshTest, UploadsFollowChangesOnly) {
  BlendMesh* m = Triangle();
  auto mark = [m] {
    void* memory = nullptr;
    ASSERT_EQ(DD_OK, m->vertex_buffer->Lock(DDLOCK_WAIT, &memory, nullptr));
    static_cast<MeshVertex*>(memory)[0].x = 77;
    m->vertex_buffer->Unlock();
  };
  auto uploaded = [m] { return DeviceCopy(m)[0].x != 77; };
  mark();
  EXPECT_EQ(1u, DrawCalls(m).size());
  EXPECT_FALSE(uploaded()) << "the fill wrote the buffer already";

  uint32_t count = 0;
  MeshVertex* vertices = nullptr;
  LockBlendMeshVertices(m, &count, &vertices);
  UnlockBlendMeshVertices(m);
  DrawCalls(m);
  EXPECT_TRUE(uploaded()) << "a lock, even without a write, makes the next draw upload";
  mark();
  DrawCalls(m);
  DrawCalls(m);
  EXPECT_FALSE(uploaded()) << "once per change";

  UvSnapshot* snapshot = nullptr;
  ASSERT_EQ(0, SnapshotBlendMeshUv(m, &snapshot));
  EXPECT_FALSE(uploaded()) << "a snapshot reads only";
  ApplyBlendMeshUvOffset(m, snapshot, 0.5f, 0);
  EXPECT_FALSE(uploaded()) << "the upload waits for the draw";
  DrawCalls(m);
  EXPECT_TRUE(uploaded());
  ReleaseObject(snapshot);

  // Through the frame cycle: per pass one blend, one draw, one upload.
  Frame* frame = MakeFrame(nullptr, Mat4d::TurnZ(0.3).ToD3dx());
  SetFrameBlendMesh(frame, m, nullptr);
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    mark();
    ASSERT_EQ(0, RenderScene(SceneFrame));
    EXPECT_FALSE(uploaded()) << "the blend writes the system copy only";
    StartD3dTrace();
    FlushRenderQueues(1);
    EXPECT_EQ(1u, Calls(TakeD3dTrace(), "Draw").size());
    StopD3dTrace();
    EXPECT_TRUE(uploaded());
  }
}

TEST_F(BlendMeshTest, RoutingAndTextureGrouping) {
  Texture* plain = MakeTexture(false);
  Texture* alpha = MakeTexture(true);
  const struct {
    const char* what;
    float material_alpha;  // NAN: no material
    Texture* texture;
    bool translucent;
    int32_t z_write;
  } cases[] = {
      {"nothing", NAN, nullptr, false, 1},
      {"half transparent", 0.5f, nullptr, true, 0},
      {"additive", 1.5f, plain, true, 0},
      {"opaque, texture with alpha", 1.0f, alpha, true, 1},
      {"no material, texture with alpha", NAN, alpha, false, 1},
      {"opaque, plain texture", 1.0f, plain, false, 1},
  };
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 1, 2, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BlendMesh* m = Triangle();
    if (!std::isnan(c.material_alpha)) SetBlendMeshMaterial(m, MakeMaterial(c.material_alpha));
    if (c.texture) SetBlendMeshStage0Texture(m, c.texture);
    RouteBlendMesh(&world, nullptr, m);
    RenderQueue& queue = c.translucent ? TranslucentQueue : OpaqueQueue;
    ASSERT_EQ(1, queue.count);
    EXPECT_EQ(0, (c.translucent ? OpaqueQueue : TranslucentQueue).count);
    EXPECT_EQ(AsObject(m), queue.entries[0].visual);
    EXPECT_EQ(c.z_write, queue.entries[0].z_write);
    OpaqueQueue.count = TranslucentQueue.count = 0;
  }
  // The opaque sort groups blend meshes by their stage-0 texture, meshes alike (numbered in
  // order of first sight, drawn from the highest number down).
  Texture* second = MakeTexture(false);
  BlendMesh* first_group = Triangle();
  BlendMesh* second_group = Triangle();
  BlendMesh* untextured = Triangle();
  SetBlendMeshStage0Texture(first_group, plain);
  SetBlendMeshStage0Texture(second_group, second);
  Mesh* mesh = nullptr;
  ASSERT_EQ(0, CreateMesh(&mesh, kMeshVertexFormat, 0));
  SetMeshTexture(mesh, plain);
  QueueOpaque(&world, nullptr, AsObject(second_group), 1);
  QueueOpaque(&world, nullptr, AsObject(first_group), 1);
  QueueOpaque(&world, nullptr, AsObject(untextured), 1);
  QueueOpaque(&world, nullptr, AsObject(mesh), 1);
  SortOpaqueQueue();
  std::vector<EngineObject*> order;
  for (int i = 0; i < OpaqueQueue.count; ++i) order.push_back(OpaqueQueue.entries[i].visual);
  ASSERT_EQ(4u, order.size());
  EXPECT_EQ(2.0f, OpaqueQueue.entries[0].key);  // plain's group: the blend mesh and the mesh
  EXPECT_EQ(2.0f, OpaqueQueue.entries[1].key);
  EXPECT_EQ(AsObject(second_group), order[2]);
  EXPECT_EQ(AsObject(untextured), order[3]);
  OpaqueQueue.count = 0;
  ReleaseObject(mesh);
}

TEST_F(BlendMeshTest, DrawModesAndHiding) {
  BlendMesh* m = Triangle();
  EXPECT_EQ((std::vector<std::string>{"DrawIndexedPrimitiveVB 4 0 3 3"}), DrawCalls(m));
  m->draw_mode = 1;
  EXPECT_EQ((std::vector<std::string>{"DrawPrimitiveVB 5 0 3"}), DrawCalls(m));
  m->draw_mode = 2;
  EXPECT_EQ((std::vector<std::string>{"DrawPrimitiveVB 6 0 3"}), DrawCalls(m));

  // Mode 0 without indices draws nothing; the strip and fan ignore the indices.
  const std::vector<MeshVertex> a = {Vertex(0, 0, 0), Vertex(1, 0, 0), Vertex(0, 1, 0)};
  BlendMesh* bare = Empty(3);
  ASSERT_EQ(S_OK, SetBlendMeshVertices(bare, a.data(), 3, nullptr, 0, a.data()));
  EXPECT_TRUE(DrawCalls(bare).empty());
  bare->draw_mode = 7;
  EXPECT_EQ((std::vector<std::string>{"DrawPrimitiveVB 6 0 3"}), DrawCalls(bare));

  // Hidden, or a material of diffuse alpha 0: nothing, and the upload stays pending.
  uint32_t count = 0;
  MeshVertex* vertices = nullptr;
  LockBlendMeshVertices(m, &count, &vertices);
  vertices[0].x = 42;
  SetBlendMeshMaterial(m, MakeMaterial(0));
  EXPECT_TRUE(DrawCalls(m).empty());
  EXPECT_EQ(0, m->uploaded);
  SetBlendMeshMaterial(m, MakeMaterial(1));
  m->hidden = 1;
  EXPECT_TRUE(DrawCalls(m).empty());
  EXPECT_EQ(0, m->uploaded);
  m->hidden = 0;
  EXPECT_EQ(1u, DrawCalls(m).size());
  EXPECT_EQ(1, m->uploaded);
  EXPECT_EQ(42.0f, DeviceCopy(m)[0].x);
}

TEST_F(BlendMeshTest, OneFlushOfTheDevice) {
  BlendMesh* m = Triangle();
  SetBlendMeshStage0Texture(m, MakeTexture());
  SetBlendMeshMaterial(m, MakeMaterial(1));
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  RouteBlendMesh(&world, nullptr, m);
  StartD3dTrace();
  FlushRenderQueues(1);
  std::vector<std::string> calls;
  for (const std::string& line : TakeD3dTrace()) {
    if (line.rfind("SetTexture", 0) == 0 || line.rfind("SetMaterial", 0) == 0 ||
        line.rfind("Draw", 0) == 0)
      calls.push_back(line);
  }
  const std::vector<std::string> expected = {
      "SetMaterial",  // the flush starts from the default material
      "SetTexture 0 1",
      "SetTextureStageState 1 1 1",  // empty stages: colour operation off
      "SetTextureStageState 2 1 1",
      "SetTextureStageState 3 1 1",
      "SetMaterial",  // the blend mesh's own
      "DrawIndexedPrimitiveVB 4 0 3 3",
  };
  EXPECT_EQ(expected, calls);
  // Without a material: the default one, not applied again while it is current.
  ClearBlendMeshMaterial(m);
  RouteBlendMesh(&world, nullptr, m);
  FlushRenderQueues(1);
  EXPECT_EQ(DefaultMaterial, CurrentMaterial);
  StopD3dTrace();
}

TEST_F(BlendMeshTest, TextureStages) {
  BlendMesh* m = Triangle();
  Texture* t = MakeTexture();
  SetBlendMeshTexture(m, 2, t);
  EXPECT_EQ(3u, m->texture_count);
  EXPECT_EQ(2, t->header.ref_count);
  ClearBlendMeshTexture(m, 2);
  EXPECT_EQ(2u, m->texture_count);
  EXPECT_EQ(1, t->header.ref_count);

  // Stage 1, then 0, then both cleared: the count stops at 0 instead of wrapping.
  SetBlendMeshTexture(m, 1, t);
  SetBlendMeshTexture(m, 0, t);
  EXPECT_EQ(1u, m->texture_count);
  ClearBlendMeshTexture(m, 1);
  ClearBlendMeshTexture(m, 0);
  EXPECT_EQ(0u, m->texture_count);
  ClearBlendMeshTexture(m, 0);  // empty: nothing
  EXPECT_EQ(0u, m->texture_count);

  // Stages outside 0 to 3 are ignored.
  for (int32_t stage : {-1, 4, 1000}) {
    SetBlendMeshTexture(m, stage, t);
    EXPECT_EQ(nullptr, GetBlendMeshTexture(m, stage));
    ClearBlendMeshTexture(m, stage);
  }
  EXPECT_EQ(0u, m->texture_count);
  EXPECT_EQ(1, t->header.ref_count);

  Texture* got = nullptr;
  SetBlendMeshStage0Texture(m, t);
  got = GetBlendMeshStage0Texture(m);
  EXPECT_EQ(t, got);
  EXPECT_EQ(3, t->header.ref_count);
  ReleaseObject(got);

  // The destroy releases every stage that holds a texture, whatever the count says.
  BlendMesh* own = nullptr;
  ASSERT_EQ(S_OK, CreateBlendMesh(&own, kMeshVertexFormat, 3));
  SetBlendMeshTexture(own, 3, t);
  SetBlendMeshTexture(own, 1, t);
  Material* material = MakeMaterial(1);
  SetBlendMeshMaterial(own, material);
  EXPECT_EQ(2u, own->texture_count);
  EXPECT_EQ(4, t->header.ref_count);
  Material* got_material = GetBlendMeshMaterial(own);
  EXPECT_EQ(material, got_material);
  ReleaseObject(got_material);
  ReleaseObject(own);
  EXPECT_EQ(2, t->header.ref_count);
  EXPECT_EQ(1, material->header.ref_count);
}

TEST_F(BlendMeshTest, UvSnapshotScrollsTheWorkingVertices) {
  const std::vector<MeshVertex> a = {Vertex(0, 0, 0, 0, 0.25f, 0.5f),
                                     Vertex(1, 0, 0, 0, 0.75f, 1.0f)};
  BlendMesh* m = Make(a, a);
  UvSnapshot* snapshot = nullptr;
  ASSERT_EQ(0, SnapshotBlendMeshUv(m, &snapshot));
  EXPECT_EQ(AsObject(m), snapshot->source);
  EXPECT_EQ(0, snapshot->source_type);
  EXPECT_EQ(2, snapshot->vertex_count);
  for (float offset : {0.125f, 0.5f}) {  // from the base each time, never drifting
    EXPECT_EQ(0, ApplyBlendMeshUvOffset(m, snapshot, offset, -offset));
    EXPECT_EQ(0.75f + offset, m->vertices[1].tu0);
    EXPECT_EQ(0.5f - offset, m->vertices[0].tv0);
    EXPECT_EQ(0, m->uploaded);
  }
  DrawCalls(m);
  EXPECT_EQ(1.25f, DeviceCopy(m)[1].tu0);
  ReleaseObject(snapshot);

  HostFailCallsAfter("HeapAlloc", 1, 1, 0);  // the u array
  snapshot = nullptr;
  EXPECT_EQ(-1, SnapshotBlendMeshUv(m, &snapshot));
  EXPECT_EQ(nullptr, snapshot);
}

TEST_F(BlendMeshTest, VertexLinks) {
  EXPECT_EQ(1, BlendNearlyEqual(1.0f, 1.02f));
  EXPECT_EQ(0, BlendNearlyEqual(0.0f, 0.021f));  // exactly 0.021 apart: no match
  EXPECT_EQ(0, BlendNearlyEqual(0.021f, 0.0f));

  // Blend vertices 0 and 1 of shape B coincide with mesh vertices 1 and 0; vertex 2 differs
  // by 0.021 in u; shape A meets only the second mesh.
  const std::vector<MeshVertex> a = {Vertex(5, 5, 5), Vertex(6, 6, 6), Vertex(7, 7, 7)};
  const std::vector<MeshVertex> b = {Vertex(0, 0, 0), Vertex(1, 0, 0), Vertex(2, 0, 0)};
  BlendMesh* m = Make(a, b);
  auto mesh_of = [](std::vector<MeshVertex> vertices) {
    Mesh* mesh = nullptr;
    EXPECT_EQ(0, CreateMesh(&mesh, kMeshVertexFormat, static_cast<uint32_t>(vertices.size())));
    EXPECT_EQ(0, SetMeshVertices(mesh, vertices.data(), static_cast<uint32_t>(vertices.size()),
                                 nullptr, 0));
    return mesh;
  };
  Mesh* near_b = mesh_of({Vertex(1.02f, 0, 0), Vertex(0, 0, 0.01f), Vertex(2, 0, 0, 0, 0.021f)});
  Mesh* near_a = mesh_of({Vertex(7, 7, 7)});
  MeshList* list = nullptr;
  ASSERT_EQ(0, CreateMeshList(&list));
  AddMeshListMesh(list, near_b);
  AddMeshListMesh(list, near_a);

  LinkBlendMeshVertices(m, AsObject(list), AsObject(near_b));
  ASSERT_EQ(1u, m->link_count_b);
  const BlendVertexLink& lb = m->links_b[0];
  EXPECT_EQ(near_b, lb.mesh);
  ASSERT_EQ(2u, lb.pair_count);
  EXPECT_EQ((std::vector<uint16_t>{0, 1}), std::vector<uint16_t>(lb.blend_indices,
                                                                   lb.blend_indices + 2));
  EXPECT_EQ((std::vector<uint16_t>{1, 0}), std::vector<uint16_t>(lb.mesh_indices,
                                                                   lb.mesh_indices + 2));
  ASSERT_EQ(2u, m->link_count_a);  // one record per member
  EXPECT_EQ(0u, m->links_a[0].pair_count);
  EXPECT_EQ(nullptr, m->links_a[0].blend_indices);
  ASSERT_EQ(1u, m->links_a[1].pair_count);
  EXPECT_EQ(2, m->links_a[1].blend_indices[0]);
  EXPECT_EQ(0, m->links_a[1].mesh_indices[0]);

  // A table once built is kept; other objects and null sides give none.
  BlendVertexLink* kept = m->links_b;
  LinkBlendMeshVertices(m, nullptr, AsObject(near_a));
  EXPECT_EQ(kept, m->links_b);
  BlendMesh* other = Make(a, b);
  LinkBlendMeshVertices(other, AsObject(MakeMaterial(1)), nullptr);
  EXPECT_EQ(0u, other->link_count_a);
  EXPECT_EQ(nullptr, other->links_a);

  ReleaseObject(list);
  ReleaseObject(near_b);
  ReleaseObject(near_a);
}

TEST_F(BlendMeshTest, LinkArraysPastThirtyTwoBitsFailCleanly) {
  // 65535 x 65535 pairs of 2 bytes: the arrays cannot be had, and the record keeps no pairs.
  std::vector<MeshVertex> shape(65535, Vertex(0, 0, 0));
  BlendMesh* m = Empty(65535);
  ASSERT_EQ(S_OK, SetBlendMeshVertices(m, shape.data(), 65535, nullptr, 0, shape.data()));
  Mesh* mesh = nullptr;
  ASSERT_EQ(0, CreateMesh(&mesh, kMeshVertexFormat, 65535));
  ASSERT_EQ(0, SetMeshVertices(mesh, shape.data(), 65535, nullptr, 0));
  LinkBlendMeshVertices(m, nullptr, AsObject(mesh));
  ASSERT_EQ(1u, m->link_count_b);
  EXPECT_EQ(0u, m->links_b[0].pair_count);
  EXPECT_EQ(nullptr, m->links_b[0].blend_indices);
  ReleaseObject(mesh);
}

TEST(BlendMeshVertices, WeightedVerticesWiden) {
  const WeightedVertex in[2] = {{1, 2, 3, 0.5f, 0, 1, 0, 0.25f, 0.75f},
                                {4, 5, 6, 1, 1, 0, 0, 1, 0}};
  MeshVertex* out = ExpandWeightedToMeshVertices(in, 2);
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(3.0f, out[0].z);
  EXPECT_EQ(0.5f, out[0].blend_weight);
  EXPECT_EQ(1.0f, out[0].ny);
  EXPECT_EQ(0.25f, out[0].tu0);
  EXPECT_EQ(0.75f, out[0].tv0);
  EXPECT_EQ(0.0f, out[0].tu1);
  EXPECT_EQ(0.0f, out[1].tv3);
  EXPECT_EQ(4.0f, out[1].x);
  MemFree(out);
}

}  // namespace
