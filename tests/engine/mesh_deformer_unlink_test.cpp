// A mesh destroyed while deformers still name it: every constraint, envelope and jiggle deformer
// that holds it lets go, the others keep their meshes, and the deformers then run and are
// released without touching the freed mesh (the sanitizer build sees any such touch).
#include <gtest/gtest.h>

#include "deformer_support.h"
#include "engine/anim/cloth.h"
#include "engine/anim/jiggle_deformer.h"
#include "engine/anim/skin_envelope.h"
#include "engine/anim/vertex_constraint.h"
#include "engine/render/mesh.h"

namespace {

// Two root frames at the origin, carrying nothing: the constraints and envelopes take their
// meshes apart from the frames.
struct TwoFrames {
  Frame* a = MakeRootFrame(Identity());
  Frame* b = MakeRootFrame(Identity());
  ~TwoFrames() {
    ReleaseObject(a);
    ReleaseObject(b);
  }
};

VertexConstraint* MakeConstraint(Frame* source_frame, Mesh* source, Frame* target_frame,
                                 Mesh* target) {
  VertexConstraint* c = nullptr;
  EXPECT_EQ(0, CreateVertexConstraint(&c));
  const uint16_t indices[1] = {0};
  SetupVertexConstraint(c, source_frame, source, target_frame, target, indices, 1);
  EXPECT_EQ(1u, c->count);
  return c;
}

}  // namespace

TEST(MeshDeformerUnlink, EveryConstraintNamingADestroyedMeshLetsGoOfIt) {
  TwoFrames f;
  Mesh* doomed = MakePointMesh({{0, 0, 0}, {1, 0, 0}});
  Mesh* kept = MakePointMesh({{0, 0, 0}, {0, 2, 0}});
  Mesh* other = MakePointMesh({{5, 0, 0}});
  // Two constraints on the doomed target (the first holds its link), one with it as source, and
  // one that never names it.
  VertexConstraint* first = MakeConstraint(f.a, kept, f.b, doomed);
  VertexConstraint* second = MakeConstraint(f.a, kept, f.b, doomed);
  VertexConstraint* reverse = MakeConstraint(f.b, doomed, f.a, kept);
  VertexConstraint* apart = MakeConstraint(f.a, other, f.b, kept);
  ASSERT_EQ(first, doomed->vertex_constraint);

  // A second holder keeps the mesh alive: nothing lets go at the first release.
  AddRefObject(doomed);
  ReleaseObject(doomed);
  EXPECT_EQ(doomed, first->target_mesh);
  EXPECT_EQ(doomed, reverse->source_mesh);
  ReleaseObject(doomed);

  EXPECT_EQ(nullptr, first->target_mesh);
  EXPECT_EQ(nullptr, second->target_mesh);
  EXPECT_EQ(nullptr, reverse->source_mesh);
  EXPECT_EQ(kept, first->source_mesh);
  EXPECT_EQ(kept, reverse->target_mesh);
  EXPECT_EQ(other, apart->source_mesh);
  EXPECT_EQ(kept, apart->target_mesh);

  // Running them moves nothing through the lost mesh; the constraint that kept both meshes still
  // pulls: kept's vertex 0 goes to other's vertex 0 plus the saved offset (back to where it is).
  D3DXMATRIX identity = Identity();
  for (VertexConstraint* c : {first, second, reverse, apart}) {
    ApplyVertexConstraint(c, &identity);
    RestoreConstrainedVertices(c);
  }
  EXPECT_EQ(0.0f, kept->vertices[0].x);
  EXPECT_EQ(2.0f, kept->vertices[1].y);
  for (VertexConstraint* c : {first, second, reverse, apart}) ReleaseObject(c);
  ReleaseObject(kept);
  ReleaseObject(other);
}

TEST(MeshDeformerUnlink, EveryEnvelopeOfADestroyedMeshSkinsNothing) {
  TwoFrames f;
  Mesh* doomed = MakePointMesh({{0, 0, 0}});
  Mesh* kept = MakePointMesh({{0, 0, 0}});
  SkinEnvelope* envelopes[3] = {};
  Mesh* meshes[3] = {doomed, doomed, kept};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(0, CreateSkinEnvelope(&envelopes[i]));
    AddSkinEnvelopeBone(envelopes[i], f.a, f.b, meshes[i], 1);
    envelopes[i]->bones[0].weights[0] = 1.0f;
    envelopes[i]->bones[0].offsets[0] = {3, 0, 0};
  }
  ReleaseObject(doomed);
  EXPECT_EQ(nullptr, envelopes[0]->mesh);
  EXPECT_EQ(nullptr, envelopes[1]->mesh);
  EXPECT_EQ(kept, envelopes[2]->mesh);
  for (SkinEnvelope* e : envelopes) {
    ResetSkinEnvelopeWeights(e);
    ApplySkinEnvelope(e);
  }
  // The envelope that kept its mesh still skins it: the bone at the origin carries the offset.
  EXPECT_EQ(3.0f, kept->vertices[0].x);
  for (SkinEnvelope* e : envelopes) ReleaseObject(e);
  EXPECT_EQ(nullptr, kept->skin_envelope);
  ReleaseObject(kept);
}

TEST(MeshDeformerUnlink, AJiggleDeformerDropsOnlyTheDestroyedMeshOfItsList) {
  // Within radius 2 of the origin: first's two vertices (weights 1 and 0.5), middle's one, and
  // last's vertex at y 1 (weight 0.5) but not the one at x 3.
  Mesh* first = MakePointMesh({{0, 0, 0}, {1, 0, 0}});
  Mesh* middle = MakePointMesh({{0, 0, 0}});
  Mesh* last = MakePointMesh({{0, 1, 0}, {3, 0, 0}});
  MeshList* list = nullptr;
  ASSERT_EQ(0, CreateMeshList(&list));
  for (Mesh* mesh : {first, middle, last}) {
    AddMeshListMesh(list, mesh);
    ReleaseObject(mesh);
  }
  Frame* frame = MakeRootFrame(Identity());
  SetFrameVisual(frame, AsObject(list));
  ReleaseObject(list);
  JiggleDeformer* deformer = nullptr;
  ASSERT_EQ(0, CreateJiggleDeformer(&deformer));
  BindJiggleMesh(deformer, frame, 2.0f);
  ASSERT_EQ(3u, deformer->mesh_count);

  RemoveMeshListMesh(list, middle);  // the list held its only reference
  ASSERT_EQ(2u, deformer->mesh_count);
  EXPECT_EQ(first, deformer->meshes[0]);
  EXPECT_EQ(last, deformer->meshes[1]);
  ASSERT_EQ(1u, deformer->weights[1].count);
  EXPECT_EQ(0.5f, deformer->weights[1].weights[0]);

  // An offset of 2 along z moves each weighted vertex by 2 x its weight.
  SetJiggleOffset(deformer, 0, 0, 2);
  UpdateJiggleDeformer(deformer, 1.0f);
  EXPECT_EQ(2.0f, first->vertices[0].z);
  EXPECT_EQ(1.0f, first->vertices[1].z);
  EXPECT_EQ(1.0f, last->vertices[0].z);
  EXPECT_EQ(0.0f, last->vertices[1].z);
  EndJiggleFrame(deformer);
  RestoreJiggleVertices(deformer);
  EXPECT_EQ(0.0f, last->vertices[0].z);

  // The rest of the list goes too: the deformer is left with nothing to move.
  ReleaseObject(frame);
  EXPECT_EQ(0u, deformer->mesh_count);
  SetJiggleOffset(deformer, 0, 0, 2);
  UpdateJiggleDeformer(deformer, 1.0f);
  RestoreJiggleVertices(deformer);
  ReleaseObject(deformer);
}

TEST(MeshDeformerUnlink, AClothReachesItsMeshOnlyThroughItsFrame) {
  // The cloth keeps no mesh of its own: once its frame shows another mesh and the old one is
  // freed, an update finds a vertex count that is not its particle count and moves nothing.
  Frame* frame = MakeRootFrame(Identity(), MakePointMesh({{0, 0, 0}, {1, 0, 0}}, 3));
  Cloth* cloth = nullptr;
  ASSERT_EQ(0, CreateCloth(&cloth));
  InitClothFromFrame(cloth, frame);
  ASSERT_EQ(2u, cloth->particle_count);
  cloth->particles[1].pinned = 0;
  Mesh* replacement = MakePointMesh({{4, 4, 4}});
  SetFrameVisual(frame, AsObject(replacement));  // frees the cloth's first mesh
  ReleaseObject(replacement);
  UpdateCloth(cloth, 1.0f / 60.0f, nullptr);
  EXPECT_EQ(4.0f, replacement->vertices[0].y);
  ReleaseObject(cloth);
  ReleaseObject(frame);
}
