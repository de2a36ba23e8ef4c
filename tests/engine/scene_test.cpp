// The scene pass and the render queues: which frames a pass updates and queues, the routing
// rule, the two sorts and the order drawn (seen through the frames' draw callbacks), growth of
// the queues at its edges, the flush without drawing, lights following frames, the camera view
// and the screen projections.
#include <cmath>

#include "engine/base/memory.h"
#include "engine/base/name_registry.h"
#include "engine/render/camera.h"
#include "engine/render/exchange_order.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh_record.h"
#include "engine/render/render_queue.h"
#include "engine/render/texture.h"
#include "engine/render/traversal.h"
#include "engine_fixture.h"

namespace {

constexpr float kPi = 3.14159265f;

std::vector<Frame*> g_drawn;
void RecordDraw(Frame* frame) {
  g_drawn.push_back(frame);
}

// The device's state as a frame's entry is drawn: its world matrices and vertex blending.
struct DrawnState {
  D3DXMATRIX world;
  D3DXMATRIX world1;
  DWORD blend;
};
std::vector<DrawnState> g_states;
void RecordState(Frame*) {
  DrawnState s = {};
  D3dDevice->GetTransform(D3DTRANSFORMSTATE_WORLD, &s.world);
  D3dDevice->GetTransform(D3DTRANSFORMSTATE_WORLD1, &s.world1);
  D3dDevice->GetRenderState(D3DRENDERSTATE_VERTEXBLEND, &s.blend);
  g_states.push_back(s);
}

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

class SceneTest : public StartedEngine {
 protected:
  void SetUp() override {
    StartedEngine::SetUp();
    g_drawn.clear();
  }
  void TearDown() override {
    FlushRenderQueues(0);
    DrawAlphaQueue(0);
    for (Frame* frame : frames_) ReleaseObject(frame);
    for (Mesh* mesh : meshes_) {
      // MakeMesh set these fields without taking references: give them back the same way.
      mesh->material = nullptr;
      mesh->textures[0] = nullptr;
      mesh->texture_count = 0;
      ReleaseObject(AsObject(mesh));
    }
    for (Material* material : materials_) ReleaseObject(material);
    for (Texture* texture : textures_) MemFree(texture);
    StartedEngine::TearDown();
  }
  Frame* Make(Frame* parent = nullptr, float z = 0) {
    Frame* frame = nullptr;
    EXPECT_EQ(0, CreateFrame(parent, &frame));
    const D3DXMATRIX local = Translation(0, 0, z);
    SetFrameLocalMatrix(frame, &local);
    frame->pre_draw = RecordDraw;
    if (!parent) frames_.push_back(frame);
    return frame;
  }
  Texture* MakeTexture(bool alpha) {
    auto* texture = static_cast<Texture*>(MemAlloc(sizeof(Texture)));
    texture->header.type_id = kTypeTexture;
    texture->has_alpha = alpha;
    textures_.push_back(texture);
    return texture;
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
  // A mesh with no vertices, a material of the given alpha (none when NAN) and a slot-0
  // texture (none when null); the frame takes it as its visual.
  Mesh* MakeMesh(Frame* frame, float alpha, Texture* texture, uint32_t priority = 0) {
    auto* mesh = reinterpret_cast<Mesh*>(AllocateObject(kTypeMesh, sizeof(Mesh)));
    if (!std::isnan(alpha)) mesh->material = MakeMaterial(alpha);
    mesh->textures[0] = texture;
    mesh->texture_count = texture ? 1 : 0;
    mesh->priority = priority;
    meshes_.push_back(mesh);
    if (frame) SetFrameVisual(frame, AsObject(mesh));  // the frame holds its own reference
    return mesh;
  }
  std::vector<Frame*> frames_;
  std::vector<Mesh*> meshes_;
  std::vector<Material*> materials_;
  std::vector<Texture*> textures_;
};

}  // namespace

TEST_F(SceneTest, RoutingTable) {
  Texture* plain = MakeTexture(false);
  Texture* alpha = MakeTexture(true);
  struct Case {
    const char* what;
    float material_alpha;  // NAN: no material
    Texture* texture;
    bool translucent;
    int32_t z_write;
  } cases[] = {
      {"no texture, half transparent", 0.5f, nullptr, false, 1},
      {"no material", NAN, plain, false, 1},
      {"half transparent material", 0.5f, plain, true, 0},
      {"additive material", 1.5f, plain, true, 0},
      {"opaque material, texture with alpha", 1.0f, alpha, true, 1},
      {"opaque material, plain texture", 1.0f, plain, false, 1},
  };
  const D3DXMATRIX world = Translation(1, 2, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mesh* mesh = MakeMesh(nullptr, c.material_alpha, c.texture);
    if (!c.texture) mesh->texture_count = 0;
    RouteMesh(&world, nullptr, mesh);
    RenderQueue& queue = c.translucent ? TranslucentQueue : OpaqueQueue;
    ASSERT_EQ(1, queue.count);
    EXPECT_EQ(0, (c.translucent ? OpaqueQueue : TranslucentQueue).count);
    EXPECT_EQ(AsObject(mesh), queue.entries[0].visual);
    EXPECT_EQ(c.z_write, queue.entries[0].z_write);
    EXPECT_EQ(world, queue.entries[0].world);
    EXPECT_EQ(0, queue.entries[0].blended);
    OpaqueQueue.count = TranslucentQueue.count = 0;
  }
}

TEST_F(SceneTest, PassQueuesFromTheStartFrameOn) {
  // Three children of the root, each with a child of its own; the pass starts at the second.
  Frame* first = Make();
  Frame* second = Make();
  Frame* third = Make();
  Frame* leaves[3] = {Make(first), Make(second), Make(third)};
  for (Frame* f : {first, second, third, leaves[0], leaves[1], leaves[2]})
    MakeMesh(f, NAN, nullptr);
  const D3DXMATRIX moved = Translation(0, 7, 0);
  for (Frame* f : {first, second, third}) SetFrameLocalMatrix(f, &moved);
  for (Frame* f : {first, second, third}) f->world = Translation(0, 0, 0);  // stale
  RenderScene(second);
  // first's subtree is updated but not queued; second's is queued; third is untouched.
  EXPECT_EQ(7.0f, first->world._42);
  EXPECT_EQ(7.0f, leaves[0]->world._42);
  EXPECT_EQ(7.0f, second->world._42);
  EXPECT_EQ(0.0f, third->world._42);
  ASSERT_EQ(2, OpaqueQueue.count);
  EXPECT_EQ(second, OpaqueQueue.entries[0].frame);
  EXPECT_EQ(leaves[1], OpaqueQueue.entries[1].frame);
  OpaqueQueue.count = 0;

  // From the root: no-draw skips a visual but not its children; hidden skips the subtree.
  first->no_draw = 1;
  third->hidden = 1;
  RenderScene(SceneFrame);
  std::vector<Frame*> queued;
  for (int32_t i = 0; i < OpaqueQueue.count; ++i) queued.push_back(OpaqueQueue.entries[i].frame);
  EXPECT_EQ(std::vector<Frame*>({leaves[0], second, leaves[1]}), queued);
  EXPECT_EQ(7.0f, third->world._42);  // a hidden frame's own matrices are still updated
  OpaqueQueue.count = 0;

  // A hidden start frame queues and updates nothing.
  second->hidden = 1;
  second->world = Translation(0, 0, 0);
  RenderScene(second);
  EXPECT_EQ(0, OpaqueQueue.count);
  EXPECT_EQ(0.0f, second->world._42);
  // Queueing off: the pass updates only.
  second->hidden = 0;
  UpdateSceneNoQueue(SceneFrame);
  EXPECT_EQ(0, OpaqueQueue.count);
  EXPECT_EQ(7.0f, second->world._42);
}

TEST_F(SceneTest, OpaqueDrawGroupsByTextureAndTranslucentFarFirstThenPriority) {
  Texture* a = MakeTexture(false);
  Texture* b = MakeTexture(false);
  Texture* c = MakeTexture(false);
  Frame* fa1 = Make();
  Frame* fb = Make();
  Frame* fa2 = Make();
  Frame* fc = Make();
  MakeMesh(fa1, 1.0f, a);
  MakeMesh(fb, 1.0f, b);
  MakeMesh(fa2, 1.0f, a);
  MakeMesh(fc, 1.0f, c);
  RenderScene(SceneFrame);
  ASSERT_EQ(4, OpaqueQueue.count);
  FlushRenderQueues(1);
  // Textures are numbered a 1, b 2, c 3 in the order met; the exchange sort descends by
  // number, and (not being stable) leaves the two entries of a in this order.
  EXPECT_EQ(std::vector<Frame*>({fc, fb, fa2, fa1}), g_drawn);
  EXPECT_EQ(0, OpaqueQueue.count);

  g_drawn.clear();
  for (Frame* f : {fa1, fb, fa2, fc}) f->hidden = 1;
  Frame* opaque = Make();
  MakeMesh(opaque, NAN, nullptr);  // the opaque queue must hold something for the sort to run
  Frame* near_frame = Make(nullptr, 10);
  Frame* far_frame = Make(nullptr, 50);
  MakeMesh(near_frame, 0.5f, a);
  MakeMesh(far_frame, 0.5f, a);
  RenderScene(SceneFrame);
  FlushRenderQueues(1);
  EXPECT_EQ(std::vector<Frame*>({opaque, far_frame, near_frame}), g_drawn);  // far first

  // The distances are the camera's: with the camera at z = 60, beyond both, the frame at 10 is
  // 50 away and the one at 50 only 10, so the frame at 10 draws first.
  g_drawn.clear();
  const D3DXMATRIX camera = CameraFrame->local;
  const D3DXMATRIX beyond = Translation(0, 0, 60);
  SetFrameLocalMatrix(CameraFrame, &beyond);
  RenderScene(SceneFrame);
  FlushRenderQueues(1);
  EXPECT_EQ(std::vector<Frame*>({opaque, near_frame, far_frame}), g_drawn);
  SetFrameLocalMatrix(CameraFrame, &camera);

  // A higher priority comes first. The priority pass swaps the other two back: the order is
  // exactly what the two exchange sorts leave.
  g_drawn.clear();
  Frame* urgent = Make(nullptr, 5);
  MakeMesh(urgent, 0.5f, a, 3);
  RenderScene(SceneFrame);
  ASSERT_EQ(3, TranslucentQueue.count);
  StartD3dTrace();
  FlushRenderQueues(1);
  EXPECT_EQ(std::vector<Frame*>({opaque, urgent, near_frame, far_frame}), g_drawn);
  // Depth writes go off for the translucent entries once, and back on at the end.
  const auto z = Calls(TakeD3dTrace(), "SetRenderState 14 ");
  EXPECT_EQ(std::vector<std::string>(
                {"SetRenderState 14 1", "SetRenderState 14 0", "SetRenderState 14 1"}),
            z);
}

// A scene of hundreds of frames: queues long enough to be ordered by the keys' bits, with many
// ties (few textures met in a scrambled order; camera distances and priorities from few values).
// The draw order must be the exchange sorts' to the element, worked out here on the keys the
// rules give: textures numbered 1, 2, ... as first met in queue order; the translucent queue by
// distance to the camera, then by priority.
TEST_F(SceneTest, LargeSceneDrawsInTheExchangeSortsOrder) {
  const D3DXMATRIX camera = CameraFrame->local;
  const D3DXMATRIX origin = Translation(0, 0, 0);
  SetFrameLocalMatrix(CameraFrame, &origin);
  Texture* textures[5];
  for (Texture*& t : textures) t = MakeTexture(false);
  std::vector<Frame*> opaque, translucent;
  for (int i = 0; i < 700; ++i) {
    const bool see_through = (i * 5) % 7 < 3;
    const float z = see_through ? static_cast<float>((i * 11) % 23) - 7.0f : 0.0f;
    Frame* frame = Make(nullptr, z);
    MakeMesh(frame, see_through ? 0.5f : 1.0f, textures[(i * i + 3 * i) % 5],
             see_through ? static_cast<uint32_t>((i * 3) % 5 / 3) : 0);
    (see_through ? translucent : opaque).push_back(frame);
  }
  ASSERT_GT(opaque.size(), 256u);
  ASSERT_GT(translucent.size(), 256u);

  // Opaque: the key of each entry is its texture's number in order of first appearance.
  std::vector<Texture*> met;
  std::vector<double> keys;
  for (Frame* f : opaque) {
    Texture* t = reinterpret_cast<Mesh*>(f->visual)->textures[0];
    size_t number = 0;
    while (number < met.size() && met[number] != t) ++number;
    if (number == met.size()) met.push_back(t);
    keys.push_back(static_cast<double>(number + 1));
  }
  std::vector<int32_t> order(keys.size());
  ExchangeSortIndices(keys.data(), static_cast<int32_t>(keys.size()), order.data());
  std::vector<Frame*> expected;
  for (int32_t k : order) expected.push_back(opaque[k]);
  // Translucent: by distance (the frames lie on the camera's axis), then by priority.
  keys.clear();
  for (Frame* f : translucent) keys.push_back(std::fabs(f->local._43));
  order.resize(keys.size());
  ExchangeSortIndices(keys.data(), static_cast<int32_t>(keys.size()), order.data());
  std::vector<Frame*> by_distance;
  for (int32_t k : order) by_distance.push_back(translucent[k]);
  keys.clear();
  for (Frame* f : by_distance) keys.push_back(reinterpret_cast<Mesh*>(f->visual)->priority);
  ExchangeSortIndices(keys.data(), static_cast<int32_t>(keys.size()), order.data());
  for (int32_t k : order) expected.push_back(by_distance[k]);

  // Twice: the second pass and flush run with what the first left behind (kept arrays, the
  // visits of the last pass).
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    g_drawn.clear();
    RenderScene(SceneFrame);
    ASSERT_EQ(static_cast<int32_t>(opaque.size()), OpaqueQueue.count);
    ASSERT_EQ(static_cast<int32_t>(translucent.size()), TranslucentQueue.count);
    FlushRenderQueues(1);
    EXPECT_EQ(expected, g_drawn);
  }
  SetFrameLocalMatrix(CameraFrame, &camera);
}

// A turned and moved camera and turned parents: each translucent entry's distance is that of its
// frame's place seen from the camera (as GetFramePositionVector gives it) plus its mesh's bias,
// and the order is the exchange sorts' by distance, then by priority, over many ties (children
// that share a place, biases and priorities from few values). The opaque entries, one texture
// among them, keep their queue order.
TEST_F(SceneTest, TurnedCameraOrdersTranslucentEntriesByTheirPlaceSeenFromIt) {
  const D3DXMATRIX camera = CameraFrame->local;
  D3DXMATRIX turn;
  D3DXMatrixRotationYawPitchRoll(&turn, 0.7f, 0.3f, -0.2f);
  const D3DXMATRIX turned_camera = turn * Translation(2, -1, 3);
  SetFrameLocalMatrix(CameraFrame, &turned_camera);
  Texture* texture = MakeTexture(false);
  std::vector<Frame*> opaque, translucent;
  for (int p = 0; p < 3; ++p) {
    Frame* parent = Make();
    D3DXMATRIX spin;
    D3DXMatrixRotationYawPitchRoll(&spin, 1.1f * p, -0.4f * p, 0.25f);
    const D3DXMATRIX local = spin * Translation(4.0f * p - 3, 1, -2.0f * p);
    SetFrameLocalMatrix(parent, &local);
    for (int j = 0; j < 110; ++j) {
      Frame* child = Make(parent);
      const D3DXMATRIX place =
          Translation(static_cast<float>((j * 7) % 5) - 2, static_cast<float>((j * 3) % 4),
                      static_cast<float>((j * 5) % 6) - 1);
      SetFrameLocalMatrix(child, &place);
      const bool see_through = j % 3 != 1;
      Mesh* mesh = MakeMesh(child, see_through ? 0.5f : 1.0f, texture,
                            see_through ? static_cast<uint32_t>((j * j) % 3) : 0);
      mesh->distance_bias = j % 4 == 0 ? 3 : 0;
      (see_through ? translucent : opaque).push_back(child);
    }
  }
  ASSERT_GT(translucent.size(), 200u);
  RenderScene(SceneFrame);
  ASSERT_EQ(static_cast<int32_t>(translucent.size()), TranslucentQueue.count);

  std::vector<double> keys;
  for (Frame* f : translucent) {
    D3DXVECTOR3 p;
    GetFramePositionVector(f, CameraFrame, &p);
    const auto* mesh = reinterpret_cast<Mesh*>(f->visual);
    keys.push_back(D3DXVec3Length(&p) + static_cast<float>(mesh->distance_bias));
  }
  std::vector<int32_t> order(keys.size());
  ExchangeSortIndices(keys.data(), static_cast<int32_t>(keys.size()), order.data());
  std::vector<Frame*> by_distance;
  for (int32_t k : order) by_distance.push_back(translucent[k]);
  keys.clear();
  for (Frame* f : by_distance) keys.push_back(reinterpret_cast<Mesh*>(f->visual)->priority);
  ExchangeSortIndices(keys.data(), static_cast<int32_t>(keys.size()), order.data());
  std::vector<Frame*> expected = opaque;
  for (int32_t k : order) expected.push_back(by_distance[k]);

  FlushRenderQueues(1);
  EXPECT_EQ(expected, g_drawn);
  SetFrameLocalMatrix(CameraFrame, &camera);
}

// Blended entries among plain ones, in both sorted queues and past the opaque queue's growth:
// every entry is drawn in the exchange sorts' order with its own world matrix, a blended one
// with its own second matrix and blending on, a plain one with blending off.
TEST_F(SceneTest, BlendedEntriesKeepTheirSecondMatrixThroughTheSortsAndGrowth) {
  Texture* a = MakeTexture(false);
  Texture* b = MakeTexture(false);
  Mesh* opaque_meshes[2] = {MakeMesh(nullptr, 1.0f, a), MakeMesh(nullptr, 1.0f, b)};
  Mesh* see_through = MakeMesh(nullptr, 0.5f, a);
  Frame* near_frame = Make(nullptr, 10);
  Frame* far_frame = Make(nullptr, 30);
  near_frame->pre_draw = far_frame->pre_draw = RecordState;
  struct Queued {
    D3DXMATRIX world, world1;
    bool blended;
  };
  std::vector<Queued> opaque, translucent;
  std::vector<double> opaque_keys, translucent_keys;
  for (int i = 0; i < kRenderQueueStartCapacity + 300; ++i) {
    const Queued q = {Translation(static_cast<float>(i), 0, 0),
                      Translation(0, static_cast<float>(i), 0), i % 3 == 0};
    Mesh* mesh = opaque_meshes[(i * i + i / 7) % 2];
    if (q.blended)
      QueueOpaqueBlended(&q.world, &q.world1, near_frame, AsObject(mesh), 1);
    else
      QueueOpaque(&q.world, near_frame, AsObject(mesh), 1);
    opaque.push_back(q);
    opaque_keys.push_back(mesh == opaque_meshes[0] ? 1 : 2);  // entry 0's texture is met first
  }
  for (int j = 0; j < 300; ++j) {
    const float at = 10000.0f + static_cast<float>(j);
    const Queued q = {Translation(at, 0, 0), Translation(0, at, 0), j % 4 == 1};
    Frame* frame = (j * 5) % 3 ? far_frame : near_frame;
    if (q.blended)
      QueueTranslucentBlended(&q.world, &q.world1, frame, AsObject(see_through), 0);
    else
      QueueTranslucent(&q.world, frame, AsObject(see_through), 0);
    translucent.push_back(q);
    D3DXVECTOR3 p;
    GetFramePositionVector(frame, CameraFrame, &p);
    translucent_keys.push_back(D3DXVec3Length(&p));
  }
  ASSERT_GT(OpaqueQueue.capacity, kRenderQueueStartCapacity);
  std::vector<Queued> expected;
  for (auto [queued, keys] :
       {std::pair{&opaque, &opaque_keys}, {&translucent, &translucent_keys}}) {
    std::vector<int32_t> order(keys->size());
    ExchangeSortIndices(keys->data(), static_cast<int32_t>(keys->size()), order.data());
    for (int32_t k : order) expected.push_back((*queued)[k]);
  }

  g_states.clear();
  FlushRenderQueues(1);
  ASSERT_EQ(expected.size(), g_states.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(expected[k].world, g_states[k].world);
    ASSERT_EQ(expected[k].blended ? D3DVBLEND_1WEIGHT : D3DVBLEND_DISABLE, g_states[k].blend);
    if (expected[k].blended) {
      ASSERT_EQ(expected[k].world1, g_states[k].world1);
    }
  }
}

TEST_F(SceneTest, FlushWithoutDrawingEmptiesAndPresentFlushes) {
  Frame* f = Make();
  MakeMesh(f, NAN, nullptr);
  Frame* t = Make();
  MakeMesh(t, 0.5f, MakeTexture(false));
  RenderScene(SceneFrame);
  EXPECT_EQ(1, OpaqueQueue.count);
  EXPECT_EQ(1, TranslucentQueue.count);
  EXPECT_EQ(0, PresentScreen(0));  // entries never flushed are emptied undrawn
  EXPECT_EQ(0, OpaqueQueue.count);
  EXPECT_EQ(0, TranslucentQueue.count);
  EXPECT_TRUE(g_drawn.empty());
}

TEST_F(SceneTest, QueueGrowthAtItsEdges) {
  const D3DXMATRIX world = Translation(0, 0, 0);
  EngineObject* visual = AsObject(DefaultMaterial);  // any object: never drawn here
  // The alpha queue starts with no array and capacity 0: the first append allocates 256.
  EXPECT_EQ(nullptr, AlphaQueue.entries);
  EXPECT_EQ(0, AlphaQueue.capacity);
  QueueAlpha(&world, nullptr, visual, 1);
  EXPECT_EQ(kRenderQueueGrowth, AlphaQueue.capacity);
  EXPECT_EQ(1, AlphaQueue.count);
  // The 1024th append (count 1023 at capacity 1024) grows the queue to 1280 first.
  for (int i = 0; i < 1022; ++i) {
    const D3DXMATRIX at = Translation(0, 0, static_cast<float>(i));
    QueueOpaque(&at, nullptr, visual, 1);
  }
  EXPECT_EQ(kRenderQueueStartCapacity, OpaqueQueue.capacity);
  QueueOpaque(&world, nullptr, visual, 1);
  EXPECT_EQ(kRenderQueueStartCapacity, OpaqueQueue.capacity);
  QueueOpaque(&world, nullptr, visual, 1);
  EXPECT_EQ(kRenderQueueStartCapacity + kRenderQueueGrowth, OpaqueQueue.capacity);
  EXPECT_EQ(1024, OpaqueQueue.count);
  EXPECT_EQ(1021.0f, OpaqueQueue.entries[1021].world._43);  // entries survived the move
  OpaqueQueue.count = 0;
  DrawAlphaQueue(0);
  EXPECT_EQ(0, AlphaQueue.count);
}

TEST_F(SceneTest, LightsFollowTheirFrames) {
  Light* first = nullptr;
  Light* second = nullptr;
  ASSERT_EQ(0, CreateLight(&first, nullptr));
  ASSERT_EQ(0, CreateLight(&second, nullptr));
  // Slot 0 is the default ambient light.
  EXPECT_EQ(std::string("Light_DRC_(1)"), first->header.name);
  EXPECT_EQ(std::string("Light_DRC_(2)"), second->header.name);
  const int32_t slot = first->slot;
  ReleaseObject(first);
  Light* reused = nullptr;
  ASSERT_EQ(0, CreateLight(&reused, nullptr));
  EXPECT_EQ(slot, reused->slot);

  Frame* f = Make();
  const D3DXVECTOR3 y(0, 1, 0);
  AddFrameRotation(f, CombineReplace, &y, kPi / 2);
  SetFrameLight(f, reused);
  RenderScene(SceneFrame);
  D3DLIGHT7 on_device = {};
  D3dDevice->GetLight(reused->slot, &on_device);
  // The third column of a quarter turn about y is (-1, 0, 0); the light takes (-dx, -dy, dz).
  EXPECT_NEAR(1.0f, on_device.dvDirection.x, 1e-6f);
  EXPECT_NEAR(0.0f, on_device.dvDirection.z, 1e-6f);

  // Every index taken: the next light is refused.
  std::vector<Light*> all;
  for (;;) {
    Light* l = nullptr;
    if (CreateLight(&l, nullptr) != 0) break;
    all.push_back(l);
  }
  EXPECT_EQ(size_t(kLightSlotCount - 3), all.size());
  for (Light* l : all) ReleaseObject(l);
  ReleaseObject(reused);
  ReleaseObject(second);
}

TEST_F(SceneTest, CameraViewAndScreenProjections) {
  // Camera 10 back from the origin.
  const D3DXMATRIX back = Translation(0, 0, -10);  // also undoes the set-up's turns
  SetFrameLocalMatrix(CameraFrame, &back);
  UpdateCameraView();
  D3DMATRIX view;
  D3dDevice->GetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  EXPECT_NEAR(10.0f, view._43, 1e-5f);

  SetFieldOfView(0.5f);  // builds the viewport matrix from the device's 640 x 480 viewport
  EXPECT_EQ(320.0f, ViewportMatrix._11);
  EXPECT_EQ(-240.0f, ViewportMatrix._22);
  int32_t x = 0, y = 0;
  const D3DXMATRIX origin = Translation(0, 0, 0);
  ProjectToScreen(&origin, &x, &y);
  EXPECT_EQ(320, x);
  EXPECT_EQ(240, y);
  // A point at the camera has w = 0.
  ProjectPointToScreen(0, 0, -10, &x, &y);
  EXPECT_EQ(-10000, x);
  EXPECT_EQ(-10000, y);
  // Up is up the screen.
  ProjectPointToScreen(0, 1, 0, &x, &y);
  EXPECT_EQ(320, x);
  EXPECT_LT(y, 240);
  const D3DXVECTOR3 p(0, 0, 0);
  ProjectPointWithDeviceTransforms(&p, &origin, &x, &y);
  EXPECT_EQ(320, x);
  EXPECT_EQ(240, y);
  const float depth = ProjectToScreenDepth(&origin, &x, &y);
  EXPECT_GT(depth, 0.0f);
  EXPECT_LT(depth, 1.0f);
  // Clip range leaves the viewport matrix; field of view and aspect refill it.
  ViewportMatrix._11 = 5;
  SetClipRange(0.5f, 1000);
  EXPECT_EQ(5.0f, ViewportMatrix._11);
  SetAspectRatio(0.75f);
  EXPECT_EQ(320.0f, ViewportMatrix._11);
}

TEST_F(SceneTest, FogSettersAndStepCounter) {
  SetFogEnable(1, 1);
  EXPECT_EQ(1u, RenderState(D3DRENDERSTATE_FOGENABLE));
  EXPECT_EQ(uint32_t(D3DFOG_LINEAR), FogSettings.FogMode);
  EXPECT_EQ(S_OK, SetFogRange(2, 40));
  EXPECT_EQ(40.0f, FogSettings.FogEnd);
  EXPECT_EQ(0, SetFogDensity(0.5f));  // ignored in linear mode
  EXPECT_EQ(0.0f, FogSettings.FogDensity);
  SetFogMode(0, D3DFOG_EXP);
  EXPECT_EQ(uint32_t(D3DFOG_EXP), RenderState(D3DRENDERSTATE_FOGVERTEXMODE));
  EXPECT_EQ(0, SetFogRange(7, 8));  // ignored in exponential mode
  EXPECT_EQ(2.0f, FogSettings.FogStart);
  SetFogDensity(0.25f);
  EXPECT_EQ(0.25f, FogSettings.FogDensity);
  SetFogEnable(0, 0);
  EXPECT_EQ(0u, RenderState(D3DRENDERSTATE_FOGENABLE));
  EXPECT_EQ(uint32_t(D3DFOG_LINEAR), FogSettings.FogMode);  // still selects linear fog
  const uint32_t start = GetStepCounter();
  EXPECT_EQ(start + 66, AdvanceStepCounter());
  EXPECT_EQ(start + 132, AdvanceStepCounter());
}
