// Skin envelopes: the running weight sum's three cases, the once-a-frame reset, the mesh link,
// and the checks on what the model files bring (indices outside the mesh, bones without a
// frame, an envelope without a mesh).
#include "engine/anim/skin_envelope.h"

#include <algorithm>
#include <cstring>

#include "deformer_support.h"
#include "matrix_model.h"
#include "engine/anim/skin_envelope_set.h"

namespace {

// Bones turned and scaled unevenly: a normal carried as a point, or left in the bone's space,
// lands elsewhere.
const Mat4d kBoneA = Mat4d::Scale(2, 1, 1) * Mat4d::TurnZ(0.5) * Mat4d::Move(10, 0, 0);
const Mat4d kBoneB = Mat4d::TurnX(0.7) * Mat4d::Scale(1, 0.5, 3) * Mat4d::Move(0, 10, 0);
const Vec3d kOffset(1, 0.5, -0.25), kNormal(0, 0.6, 0.8);

struct SkinFixture {
  Mesh* mesh;
  Frame* frame;
  Frame* bone_a;
  Frame* bone_b;
  SkinEnvelope* envelope = nullptr;
  SkinFixture() {
    mesh = MakePointMesh({{0, 0, 0}, {0, 0, 0}});
    frame = MakeRootFrame(Identity(), mesh);
    bone_a = MakeRootFrame(kBoneA.ToD3dx());
    bone_b = MakeRootFrame(kBoneB.ToD3dx());
    EXPECT_EQ(0, CreateSkinEnvelope(&envelope));
  }
  ~SkinFixture() {
    if (envelope) ReleaseObject(envelope);
    ReleaseObject(frame);
    ReleaseObject(bone_a);
    ReleaseObject(bone_b);
  }
  // A bone moving vertex 0 by weight, from the bind offset and normal above.
  void AddBone(Frame* bone, float weight) {
    AddSkinEnvelopeBone(envelope, bone, frame, mesh, 1);
    EnvelopeBone& b = envelope->bones[envelope->bone_count - 1];
    b.indices[0] = 0;
    b.weights[0] = weight;
    b.offsets[0] = D3DXVECTOR3(1, 0.5f, -0.25f);
    b.normals[0] = D3DXVECTOR3(0, 0.6f, 0.8f);
  }
};

TEST(SkinTest, RunningSumOfTheWeights) {
  // The bind offset and normal carried by each bone, worked apart.
  const Vec3d a = kBoneA.Point(kOffset), b = kBoneB.Point(kOffset);
  const Vec3d na = kBoneA.Direction(kNormal), nb = kBoneB.Direction(kNormal);
  struct Case {
    const char* what;
    float first, second;
    float slot;                          // the blend weight slot after skinning
    float share_a, share_b;              // of each bone's carried position in the result
  } cases[] = {
      {"0.6 and 0.4: exactly 1, the full sum", 0.6f, 0.4f, 1.0f, 0.6f, 0.4f},
      {"0.5 and 0.3: a partial sum", 0.5f, 0.3f, 0.8f, 0.5f, 0.3f},
      {"0.001 first: overwritten by the next", 0.001f, 0.5f, 0.5f, 0.0f, 0.5f},
      {"0.7 and 0.7: the second gives the remainder", 0.7f, 0.7f, 1.0f, 0.7f, 0.3f},
      {"0.5 and 0.4995: within 0.001 of 1, completed", 0.5f, 0.4995f, 1.0f, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SkinFixture f;
    f.AddBone(f.bone_a, c.first);
    f.AddBone(f.bone_b, c.second);
    f.mesh->vertices[0].blend_weight = 0.9f;  // last frame's sum
    ResetSkinEnvelopeWeights(f.envelope);
    EXPECT_EQ(0.0f, f.mesh->vertices[0].blend_weight);
    ApplySkinEnvelope(f.envelope);
    const MeshVertex& v = f.mesh->vertices[0];
    EXPECT_NEAR(c.slot, v.blend_weight, 1e-6f);
    if (c.slot == 1.0f) {
      EXPECT_EQ(1.0f, v.blend_weight) << "exactly";
    }
    ExpectNearModel(a * c.share_a + b * c.share_b, v.x, v.y, v.z, 1e-5);
    // Normals are summed by the same shares, not renormalised.
    ExpectNearModel(na * c.share_a + nb * c.share_b, v.nx, v.ny, v.nz, 1e-5);
    EXPECT_EQ(0, f.mesh->skin_reset);
  }
}

// The skinned floats are those of the transform calls the envelope stands for, bit for bit:
// D3DXVec3TransformCoord (divided by w, here a bone with a projective column) and
// D3DXVec3TransformNormal, scaled by the running-sum rule, signed zeros included; the texture
// coordinates beside the normal are left as they were.
TEST(SkinTest, SkinnedValuesAreTheTransformCallsBitForBit) {
  D3DXMATRIX turned, projective;
  D3DXMatrixRotationYawPitchRoll(&turned, 0.3f, -1.1f, 0.7f);
  turned._11 *= 1.7f, turned._22 *= -0.3f, turned._41 = 0.1f, turned._42 = -0.0f, turned._43 = 3;
  D3DXMatrixRotationZ(&projective, 0.9f);
  projective._14 = 0.25f, projective._24 = -0.125f, projective._44 = 1.5f, projective._41 = 7;
  struct Bind {
    D3DXVECTOR3 offset, normal;
  };
  const Bind binds[3] = {{{-0.0f, 0.0f, -0.0f}, {-0.0f, -0.0f, 0.0f}},
                         {{-3.4f, -3.4f, -1.7f}, {-0.6f, -0.6f, 0.1f}},
                         {{3.3f, -1e-3f, 0.2f}, {0.0f, 1, -0.0f}}};
  const float tu0[3] = {-0.0f, 0.3f, std::nanf("")};
  // Per vertex, the weights of the first and the second bone: start over then a partial sum,
  // a completed sum, a first weight too small to count.
  const float weights[3][2] = {{0.6f, 0.3f}, {0.7f, 0.7f}, {0.0005f, 0.9f}};
  Mesh* mesh = MakePointMesh({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  for (int i = 0; i < 3; ++i) mesh->vertices[i].tu0 = tu0[i];
  Frame* frame = MakeRootFrame(Identity(), mesh);
  Frame* bones[2] = {MakeRootFrame(turned), MakeRootFrame(projective)};
  SkinEnvelope* envelope = nullptr;
  ASSERT_EQ(0, CreateSkinEnvelope(&envelope));
  for (int b = 0; b < 2; ++b) {
    AddSkinEnvelopeBone(envelope, bones[b], frame, mesh, 3);
    EnvelopeBone& bone = envelope->bones[b];
    for (int i = 0; i < 3; ++i) {
      bone.indices[i] = i;
      bone.weights[i] = weights[i][b];
      bone.offsets[i] = binds[i].offset;
      bone.normals[i] = binds[i].normal;
    }
  }
  ResetSkinEnvelopeWeights(envelope);
  ApplySkinEnvelope(envelope);
  const D3DXMATRIX matrices[2] = {turned, projective};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    float expected[8];  // x, y, z, sum, nx, ny, nz, tu0
    for (int b = 0; b < 2; ++b) {
      D3DXVECTOR3 p, n;
      D3DXVec3TransformCoord(&p, &binds[i].offset, &matrices[b]);
      D3DXVec3TransformNormal(&n, &binds[i].normal, &matrices[b]);
      float w = weights[i][b];
      if (b == 0 || expected[3] <= 0.001f) {
        const float start[8] = {p.x * w, p.y * w, p.z * w, w, n.x * w, n.y * w, n.z * w, tu0[i]};
        std::copy(start, start + 8, expected);
        continue;
      }
      if (expected[3] + w < 0.999f) {
        expected[3] += w;
      } else {
        w = 1.0f - expected[3];
        expected[3] = 1.0f;
      }
      expected[0] += p.x * w, expected[1] += p.y * w, expected[2] += p.z * w;
      expected[4] += n.x * w, expected[5] += n.y * w, expected[6] += n.z * w;
    }
    const MeshVertex& v = mesh->vertices[i];
    const float actual[8] = {v.x, v.y, v.z, v.blend_weight, v.nx, v.ny, v.nz, v.tu0};
    for (int c = 0; c < 8; ++c) {
      uint32_t want, got;
      std::memcpy(&want, &expected[c], 4);
      std::memcpy(&got, &actual[c], 4);
      EXPECT_EQ(want, got) << "value " << c << ": " << expected[c] << " against " << actual[c];
    }
  }
  ReleaseObject(envelope);
  ReleaseObject(frame);
  for (Frame* bone : bones) ReleaseObject(bone);
}

TEST(SkinTest, ResetRunsOnceBetweenSkinnings) {
  SkinFixture f;
  f.AddBone(f.bone_a, 1.0f);
  ResetSkinEnvelopeWeights(f.envelope);
  EXPECT_EQ(1, f.mesh->skin_reset);
  f.mesh->vertices[0].blend_weight = 0.5f;
  ResetSkinEnvelopeWeights(f.envelope);  // already reset this frame: nothing
  EXPECT_EQ(0.5f, f.mesh->vertices[0].blend_weight);
  ApplySkinEnvelope(f.envelope);
  ResetSkinEnvelopeWeights(f.envelope);
  EXPECT_EQ(0.0f, f.mesh->vertices[0].blend_weight);
  EXPECT_EQ(0.0f, f.mesh->vertices[1].blend_weight) << "unlisted vertices are not touched";
}

TEST(SkinTest, BonesAddedLinkTheMeshAndLeaveTheirArraysForTheReader) {
  SkinFixture f;
  AddSkinEnvelopeBone(f.envelope, f.bone_a, f.frame, f.mesh, 3);
  ASSERT_EQ(1u, f.envelope->bone_count);
  EXPECT_EQ(f.envelope, f.mesh->skin_envelope);
  EXPECT_EQ(f.mesh, f.envelope->mesh);
  EXPECT_EQ(f.frame, f.envelope->frame);
  const EnvelopeBone& bone = f.envelope->bones[0];
  EXPECT_EQ(f.bone_a, bone.frame);
  EXPECT_EQ(3u, bone.vertex_count);
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(0, bone.indices[k]);
    EXPECT_EQ(0.0f, bone.weights[k]);
  }
}

TEST(SkinTest, WhatTheFilesBringIsCheckedWhereItIsUsed) {
  SkinFixture f;
  f.AddBone(f.bone_a, 1.0f);
  f.envelope->bones[0].indices[0] = 2;  // past the mesh's two vertices
  f.AddBone(nullptr, 1.0f);             // a bone whose frame did not resolve
  f.AddBone(f.bone_b, 1.0f);
  f.envelope->bones[2].indices[0] = -1;
  ResetSkinEnvelopeWeights(f.envelope);
  ApplySkinEnvelope(f.envelope);
  EXPECT_EQ(D3DXVECTOR3(0, 0, 0), PositionOf(f.mesh->vertices[0]));
  EXPECT_EQ(D3DXVECTOR3(0, 0, 0), PositionOf(f.mesh->vertices[1]));

  // Without a mesh the bone is kept and nothing is linked.
  SkinEnvelope* loose = nullptr;
  ASSERT_EQ(0, CreateSkinEnvelope(&loose));
  AddSkinEnvelopeBone(loose, f.bone_a, f.frame, nullptr, 2);
  EXPECT_EQ(1u, loose->bone_count);
  EXPECT_EQ(nullptr, loose->mesh);
  ResetSkinEnvelopeWeights(loose);
  ApplySkinEnvelope(loose);
  ReleaseObject(loose);
  EXPECT_EQ(f.envelope, f.mesh->skin_envelope);
}

TEST(SkinTest, TheMeshLinkNeverOutlivesTheEnvelope) {
  SkinFixture f;
  f.AddBone(f.bone_a, 1.0f);
  // Moved to another mesh: the first one forgets it.
  Mesh* other = MakePointMesh({{0, 0, 0}});
  AddSkinEnvelopeBone(f.envelope, f.bone_a, f.frame, other, 1);
  EXPECT_EQ(nullptr, f.mesh->skin_envelope);
  EXPECT_EQ(f.envelope, other->skin_envelope);
  ReleaseObject(f.envelope);
  f.envelope = nullptr;
  EXPECT_EQ(nullptr, other->skin_envelope);
  ReleaseObject(other);
}

TEST(SkinTest, SetResetsEveryMemberAndTakesMembersAgainWhenEmptied) {
  SkinFixture f;
  f.AddBone(f.bone_a, 1.0f);
  SkinEnvelopeSet* set = nullptr;
  ASSERT_EQ(0, CreateSkinEnvelopeSet(&set));
  AddSkinEnvelopeToSet(set, f.envelope);
  EXPECT_EQ(2, f.envelope->header.ref_count);
  ResetSkinEnvelopeSetWeights(set);
  EXPECT_EQ(1, f.mesh->skin_reset);
  RemoveSkinEnvelopeFromSet(set, f.envelope);
  EXPECT_EQ(0u, set->member_count);
  EXPECT_EQ(nullptr, set->members);
  EXPECT_EQ(1, f.envelope->header.ref_count);
  AddSkinEnvelopeToSet(set, f.envelope);
  EXPECT_EQ(1u, set->member_count);
  ReleaseObject(set);
  EXPECT_EQ(1, f.envelope->header.ref_count);
}

}  // namespace
