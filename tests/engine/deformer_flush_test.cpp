// The deformers as the render queues drive them: constraints in descending apply order, a
// skinned mesh reset once however often it is queued and drawn with an identity world, a
// deferred jiggle step reaching its set, one whole headless frame of a skinned, constrained and
// jiggling mesh through the scene pass and the flush, and a model's teardown (sets, then
// frames) with a shared mesh drawn after it.
#include <algorithm>
#include <cstring>

#include "deformer_support.h"
#include "engine/anim/jiggle_deformer.h"
#include "engine/anim/jiggle_deformer_set.h"
#include "engine/anim/skin_envelope.h"
#include "engine/anim/skin_envelope_set.h"
#include "engine/anim/vertex_constraint.h"
#include "engine/anim/vertex_constraint_set.h"
#include "engine/render/mesh.h"
#include "engine/render/render_queue.h"
#include "engine/render/traversal.h"
#include "engine_fixture.h"

namespace {

class DeformerFlushTest : public StartedEngine {
 protected:
  void TearDown() override {
    FlushRenderQueues(0);
    for (EngineObject* object : owned_) ReleaseObject(object);
    StartedEngine::TearDown();
  }
  // A mesh with a device copy, one vertex per point, on a new frame under the scene.
  Mesh* MakeShown(const std::vector<D3DXVECTOR3>& points, Frame** frame_out,
                  const D3DXMATRIX& local = Identity()) {
    std::vector<MeshVertex> vertices(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      vertices[i].x = points[i].x, vertices[i].y = points[i].y, vertices[i].z = points[i].z;
      vertices[i].nz = 1;
    }
    std::vector<uint16_t> indices(points.size());
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint16_t>(i);
    Mesh* mesh = nullptr;
    EXPECT_EQ(0, CreateMesh(&mesh, kMeshVertexFormat, static_cast<uint32_t>(points.size())));
    EXPECT_EQ(0, SetMeshVertices(mesh, vertices.data(), static_cast<uint32_t>(points.size()),
                                 indices.data(), static_cast<uint32_t>(indices.size())));
    Frame* frame = MakeFrame(local);
    SetFrameVisual(frame, AsObject(mesh));
    ReleaseObject(mesh);
    *frame_out = frame;
    return mesh;
  }
  Frame* MakeFrame(const D3DXMATRIX& local, Frame* parent = nullptr) {
    Frame* frame = nullptr;
    EXPECT_EQ(0, CreateFrame(parent, &frame));
    SetFrameLocalMatrix(frame, &local);
    UpdateFrameTransforms(frame);
    if (!parent) owned_.push_back(AsObject(frame));
    return frame;
  }
  template <typename T>
  T* Own(T* object) {
    owned_.insert(owned_.begin(), AsObject(object));  // released before the frames
    return object;
  }
  VertexConstraint* Constrain(Frame* source_frame, Mesh* source, Frame* target_frame,
                              Mesh* target) {
    VertexConstraint* c = nullptr;
    EXPECT_EQ(0, CreateVertexConstraint(&c));
    const uint16_t index = 0;
    SetupVertexConstraint(c, source_frame, source, target_frame, target, &index, 1);
    return Own(c);
  }
  // A one-vertex mesh at z 5 skinned by one bone 3 along x, its offset 1 up at full weight.
  Mesh* MakeSkinnedOverOneBone(Frame** frame_out) {
    Mesh* mesh = MakeShown({{0, 0, 0}}, frame_out, Translation(0, 0, 5));
    Frame* bone = MakeFrame(Translation(3, 0, 0));
    SkinEnvelope* envelope = nullptr;
    EXPECT_EQ(0, CreateSkinEnvelope(&envelope));
    Own(envelope);
    AddSkinEnvelopeBone(envelope, bone, *frame_out, mesh, 1);
    envelope->bones[0].weights[0] = 1.0f;
    envelope->bones[0].offsets[0] = D3DXVECTOR3(0, 1, 0);
    return mesh;
  }
  std::vector<EngineObject*> owned_;
};

TEST_F(DeformerFlushTest, ConstraintsApplyInDescendingOrder) {
  // b pulls s's vertex to x's; a pulls m's vertex to s's. Only b first carries x's move to m.
  for (bool b_first : {true, false}) {
    SCOPED_TRACE(b_first);
    Frame *fx, *fs, *fm;
    Mesh* x = MakeShown({{0, 0, 0}}, &fx);
    Mesh* s = MakeShown({{0, 0, 0}}, &fs);
    Mesh* m = MakeShown({{0, 0, 0}}, &fm);
    VertexConstraint* a = Constrain(fs, s, fm, m);
    VertexConstraint* b = Constrain(fx, x, fs, s);
    a->apply_order = b_first ? 1 : 5;
    b->apply_order = b_first ? 5 : 1;
    const D3DXMATRIX moved = Translation(1, 0, 0);
    SetFrameLocalMatrix(fx, &moved);
    UpdateFrameTransforms(fx);
    // Queued in the order a, b: only the sort can put b first.
    QueueOpaque(&fm->world, fm, AsObject(m), 1);
    QueueOpaque(&fs->world, fs, AsObject(s), 1);
    ASSERT_EQ(0, FlushRenderQueues(1));
    EXPECT_EQ(1.0f, s->vertices[0].x);
    EXPECT_EQ(b_first ? 1.0f : 0.0f, m->vertices[0].x);
    EXPECT_EQ(0, ConstraintQueue.count);
  }
}

TEST_F(DeformerFlushTest, SkinnedMeshIsResetOnceAndDrawnWithAnIdentityWorld) {
  Frame* frame;
  Mesh* mesh = MakeSkinnedOverOneBone(&frame);

  QueueOpaque(&frame->world, frame, AsObject(mesh), 1);
  EXPECT_EQ(1, mesh->skin_reset);
  mesh->vertices[0].blend_weight = 0.25f;  // a second queueing must not reset again
  QueueOpaque(&frame->world, frame, AsObject(mesh), 1);
  EXPECT_EQ(0.25f, mesh->vertices[0].blend_weight);
  mesh->vertices[0].blend_weight = 0.0f;

  ASSERT_EQ(0, FlushRenderQueues(1));
  EXPECT_EQ(0, mesh->skin_reset);
  EXPECT_EQ(D3DXVECTOR3(3, 1, 0), PositionOf(mesh->vertices[0])) << "in world space";
  EXPECT_EQ(1, mesh->uploaded) << "drawn after skinning";
  D3DXMATRIX drawn;
  ASSERT_EQ(0, D3dDevice->GetTransform(D3DTRANSFORMSTATE_WORLD, &drawn));
  EXPECT_EQ(Identity(), drawn);
}

// The flush skins the meshes of all three queues before it draws, whichever queue a skinned
// mesh is in and whatever the others hold: a plain mesh sits in the opaque and translucent
// queues beside it.
TEST_F(DeformerFlushTest, SkinnedMeshIsSkinnedInEveryQueue) {
  enum Queue { kOpaque, kTranslucent, kAlpha };
  for (Queue queue : {kOpaque, kTranslucent, kAlpha}) {
    SCOPED_TRACE(queue);
    Frame* frame;
    Mesh* mesh = MakeSkinnedOverOneBone(&frame);
    Frame* plain_frame;
    Mesh* plain = MakeShown({{0, 0, 0}}, &plain_frame);

    QueueOpaque(&plain_frame->world, plain_frame, AsObject(plain), 1);
    QueueTranslucent(&plain_frame->world, plain_frame, AsObject(plain), 0);
    if (queue == kOpaque) QueueOpaque(&frame->world, frame, AsObject(mesh), 1);
    if (queue == kTranslucent) QueueTranslucent(&frame->world, frame, AsObject(mesh), 0);
    if (queue == kAlpha) QueueAlpha(&frame->world, frame, AsObject(mesh), 0);
    ASSERT_EQ(0, FlushRenderQueues(1));
    EXPECT_EQ(D3DXVECTOR3(3, 1, 0), PositionOf(mesh->vertices[0])) << "in world space";
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), PositionOf(plain->vertices[0]));
    if (queue == kAlpha) {
      ASSERT_EQ(1, AlphaQueue.count);
      EXPECT_EQ(Identity(), AlphaQueue.entries[0].world);
      DrawAlphaQueue(0);
    }
  }
}

TEST_F(DeformerFlushTest, DeferredJiggleStepReachesTheSet) {
  Frame* frame;
  MakeShown({{0, 0, 0}}, &frame);
  JiggleDeformer* deformer = nullptr;
  ASSERT_EQ(0, CreateJiggleDeformer(&deformer));
  BindJiggleMesh(deformer, frame, 1.0f);
  JiggleDeformerSet* set = nullptr;
  ASSERT_EQ(0, CreateJiggleDeformerSet(&set));
  Own(set);
  AddJiggleDeformerToSet(set, deformer);
  ReleaseObject(deformer);
  const float v[3] = {0, 0, 0};
  StartJiggleImpulse(deformer, v, 0);
  QueueJiggleDeformerSetUpdate(set, 0.75f);
  ASSERT_EQ(0, FlushRenderQueues(1));
  EXPECT_FLOAT_EQ(0.75f, deformer->impulse_times[0]);
  EXPECT_EQ(0, DeferredUpdateList.count);
}

// One frame as a model runs: a skinned body whose second bone a jiggle deformer sways (frame
// mode), and whose vertex 0 is held to a seam mesh by a constraint.
TEST_F(DeformerFlushTest, HeadlessFrameOfASkinnedConstrainedJigglingMesh) {
  Frame* body_frame;
  Mesh* body = MakeShown({{0, 0, 0}, {0, 0, 0}}, &body_frame);
  Frame* seam_frame;
  Mesh* seam = MakeShown({{0, 0, 0}}, &seam_frame, Translation(0, -2, 0));
  Frame* root_bone = MakeFrame(Translation(0, 1, 0));
  Frame* tip_bone = MakeFrame(Translation(0, 2, 0), root_bone);

  SkinEnvelope* envelope = nullptr;
  ASSERT_EQ(0, CreateSkinEnvelope(&envelope));
  Frame* bones[2] = {root_bone, tip_bone};
  for (uint32_t b = 0; b < 2; ++b) {
    AddSkinEnvelopeBone(envelope, bones[b], body_frame, body, 1);
    envelope->bones[b].indices[0] = static_cast<int32_t>(b);
    envelope->bones[b].weights[0] = 1.0f;
  }
  SkinEnvelopeSet* skins = nullptr;
  ASSERT_EQ(0, CreateSkinEnvelopeSet(&skins));
  AddSkinEnvelopeToSet(skins, envelope);
  ReleaseObject(envelope);
  Own(skins);

  // After skinning, body vertex 0 is at the root bone, (0, 1, 0); the seam's vertex is at
  // (0, -2, 0). Set up once the body is skinned, the constraint keeps that offset.
  QueueOpaque(&body_frame->world, body_frame, AsObject(body), 1);
  ASSERT_EQ(0, FlushRenderQueues(1));
  VertexConstraint* constraint = Constrain(seam_frame, seam, body_frame, body);

  JiggleDeformer* deformer = nullptr;
  ASSERT_EQ(0, CreateJiggleDeformer(&deformer));
  SetJiggleDriverFrame(deformer, tip_bone);
  SetJiggleCenter(deformer, 0, 2, 0);  // where the tip bone rests in its parent
  BindJiggleMesh(deformer, body_frame, 1.0f);
  ASSERT_EQ(1, deformer->frame_mode);
  JiggleDeformerSet* jiggles = nullptr;
  ASSERT_EQ(0, CreateJiggleDeformerSet(&jiggles));
  AddJiggleDeformerToSet(jiggles, deformer);
  ReleaseObject(deformer);
  Own(jiggles);

  // The frame: the seam moves 1 right, the tip is kicked 0.5 right.
  const D3DXMATRIX seam_moved = Translation(1, -2, 0);
  SetFrameLocalMatrix(seam_frame, &seam_moved);
  SetJiggleOffset(deformer, 0.5f, 0, 0);
  ASSERT_EQ(0, RenderScene(SceneFrame));
  QueueJiggleDeformerSetUpdate(jiggles, 0.99996f);
  ASSERT_EQ(0, FlushRenderQueues(1));

  EXPECT_FLOAT_EQ(0.5f, tip_bone->local._41) << "the jiggle moved the bone";
  ExpectNear(D3DXVECTOR3(0.5f, 3, 0), PositionOf(body->vertices[1]), 1e-5f);
  // The seam holds: vertex 0 keeps its offset (0, 3, 0) from the moved seam vertex.
  ASSERT_EQ(body->vertex_constraint, constraint);
  ExpectNear(D3DXVECTOR3(1, 1, 0), PositionOf(body->vertices[0]), 1e-5f);
  // The device copy received the deformed vertices when the body was drawn.
  void* memory = nullptr;
  ASSERT_EQ(0, body->vertex_buffer->Lock(DDLOCK_WAIT, &memory, nullptr));
  EXPECT_EQ(0, std::memcmp(memory, body->vertices, 2 * sizeof(MeshVertex)));
  body->vertex_buffer->Unlock();
}

TEST_F(DeformerFlushTest, ModelTeardownLeavesASharedMeshSafeToDraw) {
  Frame* model = MakeFrame(Identity());
  Frame* part = MakeFrame(Identity(), model);
  Mesh* shared = MakePointMesh({{0, 0, 0}});
  SetFrameVisual(part, AsObject(shared));
  Frame* other_model = MakeFrame(Identity());
  SetFrameVisual(other_model, AsObject(shared));  // the same mesh, shared by name
  ReleaseObject(shared);
  Frame* seam_frame;
  Mesh* seam = MakeShown({{0, 0, 0}}, &seam_frame);

  JiggleDeformer* deformer = nullptr;
  ASSERT_EQ(0, CreateJiggleDeformer(&deformer));
  BindJiggleMesh(deformer, part, 1.0f);  // before the envelope: vertex mode
  ASSERT_NE(nullptr, shared->touched);
  JiggleDeformerSet* jiggles = nullptr;
  ASSERT_EQ(0, CreateJiggleDeformerSet(&jiggles));
  AddJiggleDeformerToSet(jiggles, deformer);
  ReleaseObject(deformer);
  SkinEnvelope* envelope = nullptr;
  ASSERT_EQ(0, CreateSkinEnvelope(&envelope));
  AddSkinEnvelopeBone(envelope, part, part, shared, 1);
  SkinEnvelopeSet* skins = nullptr;
  ASSERT_EQ(0, CreateSkinEnvelopeSet(&skins));
  AddSkinEnvelopeToSet(skins, envelope);
  ReleaseObject(envelope);
  VertexConstraint* constraint = nullptr;
  ASSERT_EQ(0, CreateVertexConstraint(&constraint));
  const uint16_t index = 0;
  SetupVertexConstraint(constraint, seam_frame, seam, part, shared, &index, 1);
  VertexConstraintSet* constraints = nullptr;
  ASSERT_EQ(0, CreateVertexConstraintSet(&constraints));
  AddVertexConstraintToSet(constraints, constraint);
  ReleaseObject(constraint);

  // The model goes: its sets, then its frames.
  ReleaseObject(constraints);
  ReleaseObject(jiggles);
  ReleaseObject(skins);
  owned_.erase(std::find(owned_.begin(), owned_.end(), AsObject(model)));
  ReleaseObject(model);
  EXPECT_EQ(nullptr, shared->skin_envelope);
  EXPECT_EQ(nullptr, shared->vertex_constraint);

  // The other model still draws the mesh.
  QueueOpaque(&other_model->world, other_model, AsObject(shared), 1);
  EXPECT_EQ(0, FlushRenderQueues(1));
}

}  // namespace
