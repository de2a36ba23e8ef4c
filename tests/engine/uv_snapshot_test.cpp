// UV snapshots of meshes and screen vertex buffers: base + offset written back, the upload of
// the edit at the next draw, snapshots larger than their target, reference counting and the
// allocation failures of the snapshot's three blocks.
#include "engine/render/uv_snapshot.h"

#include <cstring>
#include <vector>

#include "engine/base/name_registry.h"
#include "engine/render/mesh.h"
#include "engine/render/screen_vertex_buffer.h"
#include "engine_fixture.h"

namespace {

constexpr int64_t kNotEnoughMemory = 8;

class UvSnapshotTest : public StartedEngine {
 protected:
  // A mesh of count vertices whose vertex i has tu0 = i / 8 and tv0 = 1 - i / 16.
  static Mesh* MakeMesh(uint32_t count) {
    Mesh* m = nullptr;
    EXPECT_EQ(0, CreateMesh(&m, kMeshVertexFormat, count));
    std::vector<MeshVertex> v(count);
    std::vector<uint16_t> idx(count);
    for (uint32_t i = 0; i < count; i++) {
      v[i] = {};
      v[i].x = static_cast<float>(i);
      v[i].nz = -1;
      v[i].tu0 = i / 8.0f;
      v[i].tv0 = 1 - i / 16.0f;
      idx[i] = static_cast<uint16_t>(i);
    }
    EXPECT_EQ(0, SetMeshVertices(m, v.data(), count, idx.data(), count));
    return m;
  }
  static ScreenVertexBuffer* MakeBuffer(int count) {
    ScreenVertexBuffer* b = nullptr;
    EXPECT_EQ(0, CreateScreenVertexBuffer(&b, kScreenVertexFormat, count));
    std::vector<ScreenVertex> v(count);
    std::vector<uint16_t> idx(count);
    for (int i = 0; i < count; i++) {
      v[i] = {};
      v[i].u = i / 4.0f;
      v[i].v = 0.5f + i / 32.0f;
      idx[i] = static_cast<uint16_t>(i);
    }
    EXPECT_EQ(0, FillScreenVertexBuffer(b, v.data(), count, idx.data(), count));
    return b;
  }
  // The device copy of a buffer's vertices as they stand (read through the device's lock).
  template <typename V>
  static std::vector<V> DeviceCopy(IDirect3DVertexBuffer7* vb, size_t count) {
    std::vector<V> out(count);
    void* memory = nullptr;
    EXPECT_EQ(DD_OK, vb->Lock(DDLOCK_WAIT | DDLOCK_READONLY, &memory, nullptr));
    if (memory != nullptr) std::memcpy(out.data(), memory, count * sizeof(V));
    vb->Unlock();
    return out;
  }
};

TEST_F(UvSnapshotTest, MeshOffsetMovesEveryVertexAndZeroRestores) {
  Mesh* m = MakeMesh(5);
  UvSnapshot* s = nullptr;
  ASSERT_EQ(0, CreateUvSnapshotFromMesh(m, &s));
  EXPECT_EQ(kTypeUvSnapshot, s->header.type_id);
  EXPECT_EQ(1, s->header.ref_count);
  EXPECT_EQ(kTypeMesh, s->source_type);
  EXPECT_EQ(AsObject(m), s->source);
  EXPECT_EQ(1, m->header.ref_count);  // the source is not held
  ASSERT_EQ(5, s->vertex_count);

  EXPECT_EQ(0, SetMeshUvOffset(m, s, 0.25f, -0.125f));
  EXPECT_EQ(0, m->uploaded);
  for (int i = 0; i < 5; i++) {
    EXPECT_FLOAT_EQ(0.25f + i / 8.0f, m->vertices[i].tu0) << i;
    EXPECT_FLOAT_EQ(-0.125f + 1 - i / 16.0f, m->vertices[i].tv0) << i;
    EXPECT_EQ(0.0f, m->vertices[i].tu1) << i;  // only the first pair moves
  }
  // The next draw sends the moved coordinates to the device.
  ASSERT_EQ(0, BeginScene());
  DrawMesh(m);
  EndScene();
  EXPECT_EQ(1, m->uploaded);
  const std::vector<MeshVertex> sent = DeviceCopy<MeshVertex>(m->vertex_buffer, 5);
  for (int i = 0; i < 5; i++) EXPECT_FLOAT_EQ(0.25f + i / 8.0f, sent[i].tu0) << i;

  // A zero offset gives back the saved values bit for bit, after any number of offsets.
  SetMeshUvOffset(m, s, 3.7f, 1.3f);
  SetMeshUvOffset(m, s, 0, 0);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(i / 8.0f, m->vertices[i].tu0) << i;
    EXPECT_EQ(1 - i / 16.0f, m->vertices[i].tv0) << i;
  }
  ReleaseObject(s);
  EXPECT_EQ(1, m->header.ref_count);
  ReleaseObject(m);
}

TEST_F(UvSnapshotTest, ScreenOffsetMovesEveryVertexAndIsUploaded) {
  ScreenVertexBuffer* b = MakeBuffer(4);
  UvSnapshot* s = nullptr;
  ASSERT_EQ(0, SnapshotScreenUv(b, &s));
  EXPECT_EQ(kTypeScreenVertexBuffer, s->source_type);
  EXPECT_EQ(AsObject(b), s->source);
  ASSERT_EQ(4, s->vertex_count);
  EXPECT_EQ(0, ApplyScreenUvOffset(b, s, -0.5f, 2));
  EXPECT_EQ(0, b->uploaded);
  for (int i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(-0.5f + i / 4.0f, b->vertices[i].u) << i;
    EXPECT_FLOAT_EQ(2.5f + i / 32.0f, b->vertices[i].v) << i;
  }
  ASSERT_EQ(0, BeginScene());
  DrawObject(b);
  EndScene();
  const std::vector<ScreenVertex> sent = DeviceCopy<ScreenVertex>(b->vertex_buffer, 4);
  for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(2.5f + i / 32.0f, sent[i].v) << i;
  ApplyScreenUvOffset(b, s, 0, 0);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(i / 4.0f, b->vertices[i].u) << i;
    EXPECT_EQ(0.5f + i / 32.0f, b->vertices[i].v) << i;
  }
  ReleaseObject(s);
  ReleaseObject(b);
}

// A snapshot of a larger drawable, applied to a smaller one, writes only the vertices the
// smaller one has (the sanitizer build catches a write past its arrays).
TEST_F(UvSnapshotTest, LargerSnapshotWritesOnlyTheTargetsVertices) {
  Mesh* big = MakeMesh(6);
  Mesh* small = MakeMesh(2);
  UvSnapshot* s = nullptr;
  ASSERT_EQ(0, CreateUvSnapshotFromMesh(big, &s));
  SetMeshUvOffset(small, s, 1, 1);
  EXPECT_FLOAT_EQ(1 + 1 / 8.0f, small->vertices[1].tu0);
  ReleaseObject(s);

  ScreenVertexBuffer* wide = MakeBuffer(6);
  ScreenVertexBuffer* narrow = MakeBuffer(3);
  ASSERT_EQ(0, SnapshotScreenUv(wide, &s));
  ApplyScreenUvOffset(narrow, s, 1, 0);
  EXPECT_FLOAT_EQ(1.5f, narrow->vertices[2].u);
  ReleaseObject(s);
  for (EngineObject* o : {AsObject(big), AsObject(small), AsObject(wide), AsObject(narrow)})
    ReleaseObject(o);
}

// The snapshot lives while it has references; the last release unregisters it.
TEST_F(UvSnapshotTest, ReleasedThroughItsReferences) {
  Mesh* m = MakeMesh(3);
  UvSnapshot* s = nullptr;
  ASSERT_EQ(0, CreateUvSnapshotFromMesh(m, &s));
  SetObjectName(AsObject(s), "scroll");
  EngineObject* found = FindObjectByName("scroll", kTypeUvSnapshot);  // adds a reference
  ASSERT_EQ(AsObject(s), found);
  EXPECT_EQ(2, s->header.ref_count);
  ReleaseObject(found);
  EXPECT_EQ(1, s->header.ref_count);
  ReleaseObject(s);
  EXPECT_EQ(nullptr, FindObjectByName("scroll", kTypeUvSnapshot));
  // The source is untouched.
  EXPECT_EQ(1, m->header.ref_count);
  EXPECT_EQ(1 / 8.0f, m->vertices[1].tu0);
  ReleaseObject(m);
}

// The record, the u array and the v array are allocated in that order: a failing record gives
// the creation's failure, a failing array releases the snapshot and gives -1, and nothing leaks.
TEST_F(UvSnapshotTest, AllocationFailuresReleaseTheSnapshot) {
  Mesh* m = MakeMesh(3);
  ScreenVertexBuffer* b = MakeBuffer(3);
  const struct {
    int skip;
    int result;
  } cases[] = {{0, E_FAIL}, {1, -1}, {2, -1}};
  for (const auto& c : cases) {
    UvSnapshot* s = nullptr;
    HostFailCallsAfter("HeapAlloc", c.skip, 1, kNotEnoughMemory);
    EXPECT_EQ(c.result, CreateUvSnapshotFromMesh(m, &s)) << c.skip;
    EXPECT_EQ(nullptr, s);
    HostFailCallsAfter("HeapAlloc", c.skip, 1, kNotEnoughMemory);
    EXPECT_EQ(c.result, SnapshotScreenUv(b, &s)) << c.skip;
    EXPECT_EQ(nullptr, s);
    HostClearFaults();
  }
  // An offset from no snapshot writes nothing.
  EXPECT_EQ(0, SetMeshUvOffset(m, nullptr, 1, 1));
  EXPECT_EQ(0.0f, m->vertices[0].tu0);
  ReleaseObject(m);
  ReleaseObject(b);
}

}  // namespace
