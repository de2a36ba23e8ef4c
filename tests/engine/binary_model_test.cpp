// The binary model readers: every version's file of every chunk read back field by field, the
// sharing and naming rules, and damaged files refused cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/anim/animation_set.h"
#include "engine/anim/blend_mesh.h"
#include "engine/anim/cloth.h"
#include "engine/anim/cloth_set.h"
#include "engine/anim/jiggle_deformer.h"
#include "engine/anim/jiggle_deformer_set.h"
#include "engine/anim/light_animation.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/morph_animation.h"
#include "engine/anim/morph_animation_set.h"
#include "engine/anim/particle.h"
#include "engine/anim/skin_envelope.h"
#include "engine/anim/skin_envelope_set.h"
#include "engine/anim/texture_animation.h"
#include "engine/anim/texture_pattern_animation.h"
#include "engine/anim/vertex_constraint.h"
#include "engine/anim/vertex_constraint_set.h"
#include "engine/base/memory.h"
#include "engine/base/name_registry.h"
#include "engine/base/options.h"
#include "engine/modelio/binary_model_reader.h"
#include "engine/modelio/model_object_ids.h"
#include "engine/render/camera.h"
#include "engine/render/frame.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine/engine_fixture.h"
#include "tests/support/binary_model_builder.h"
#include "tests/support/model_fixtures.h"

namespace {

// A read model: the record, the reader's result, and its release.
struct ReadModel {
  ModelRecord record = {};
  int32_t result = -1;
  ~ReadModel() { ReleaseModelObjects(&record); }
};

class BinaryModel : public StartedEngine {
 protected:
  void SetUp() override {
    StartedEngine::SetUp();
    ModelNamePrefix = nullptr;
    std::strcpy(ModelFileName, "MODEL.BIN");
    // The fixture's texture is registered beforehand, so no image file is needed.
    ASSERT_EQ(0, CreateBlankTexture(&texture_, 8, 8, D3DX_SF_A8R8G8B8));
    SetObjectName(AsObject(texture_), "tex_a.bmp");
  }
  void TearDown() override {
    if (texture_) ReleaseObject(texture_);
    StartedEngine::TearDown();
  }

  // Reads bytes with the reader of their letter: F to I the old one, else the new one (N packed).
  static void Read(const std::string& bytes, ReadModel& model) {
    const char letter = bytes.size() >= 4 ? bytes[3] : 0;
    if (letter >= 'F' && letter <= 'I') {
      ModelRecord& r = model.record;
      model.result = ReadBinaryModelOldBytes(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                             nullptr, &r.root, &r.animation_set,
                                             &r.material_animation_set, &r.texture_animation_set,
                                             &r.light_animation_set, &r.particle_set,
                                             &r.morph_animation_set);
      return;
    }
    model.record.compressed = letter == 'N';
    model.result = ReadBinaryModelBytes(&model.record, bytes.data(),
                                        static_cast<uint32_t>(bytes.size()), nullptr);
  }

  static Frame* Child(Frame* frame, int index = 0) {
    FrameChildNode* node = frame ? frame->first_child : nullptr;
    for (int i = 0; node && i < index; ++i) node = node->next;
    return node ? node->child : nullptr;
  }
  static std::string Name(const void* object) {
    return reinterpret_cast<const EngineObject*>(object)->name;
  }

  Texture* texture_ = nullptr;
};

const char kLetters[] = {'F', 'G', 'H', 'I', 'K', 'L', 'M', 'N'};

bool IsOld(char letter) { return letter <= 'I'; }

}  // namespace

TEST_F(BinaryModel, EveryVersionReadsBackFieldByField) {
  const ModelDescription d = MakeEveryChunkModel();
  for (const char letter : kLetters) {
    SCOPED_TRACE(std::string(1, letter));
    ReadModel model;
    Read(BuildBinaryModel(d, letter).bytes, model);
    ASSERT_EQ(1, model.result);
    ModelRecord& r = model.record;
    ASSERT_NE(nullptr, r.root);
    EXPECT_EQ("root", Name(r.root));
    EXPECT_EQ(SceneFrame, r.root->parent);
    Frame* body = Child(r.root);
    ASSERT_NE(nullptr, body);
    Frame* arm = Child(body);
    ASSERT_NE(nullptr, arm);
    Frame* hand = Child(arm);
    ASSERT_NE(nullptr, hand);
    EXPECT_EQ("body", Name(body));
    EXPECT_EQ(5.0f, body->local._41);
    EXPECT_EQ(1, body->face_camera);
    EXPECT_EQ(letter >= 'I' ? 108u : 0u, body->file_words9[8]);
    EXPECT_EQ(letter >= 'H' ? 206u : 0u, body->file_words7[6]);
    EXPECT_EQ(IsOld(letter) ? 0 : 1, body->no_fog);
    EXPECT_EQ(IsOld(letter) ? 0.0f : 30.0f, body->angles.z);
    EXPECT_EQ(letter >= 'M' ? 3.0f : 0.0f, body->stored_euler.z);
    EXPECT_EQ(letter >= 'M' ? std::string("somewhere") : std::string(), body->attach_name);
    EXPECT_EQ(letter >= 'M' ? body : nullptr, hand->attach_target);
    EXPECT_EQ(IsOld(letter) ? nullptr : body, arm->ik_effector);
    EXPECT_EQ(IsOld(letter) ? 0 : 2, arm->ik_joint_count);

    // The single mesh: geometry (widened before K), material, texture, the carried fields.
    ASSERT_EQ(kTypeMesh, GetObjectType(body->visual));
    Mesh* mesh = reinterpret_cast<Mesh*>(body->visual);
    EXPECT_EQ("body@MODEL.BIN", Name(mesh));
    ASSERT_EQ(4u, mesh->vertex_count);
    EXPECT_EQ(1.0f, mesh->vertices[2].x);
    EXPECT_EQ(1.0f, mesh->vertices[2].nz);
    EXPECT_EQ(0.0f, mesh->vertices[2].tu1);
    ASSERT_EQ(6u, mesh->index_count);
    EXPECT_EQ(3, mesh->indices[5]);
    ASSERT_NE(nullptr, mesh->material);
    EXPECT_EQ(0.25f, mesh->material->device_material.diffuse.g);
    EXPECT_EQ("mat_a", Name(mesh->material));
    EXPECT_EQ(texture_, mesh->textures[0]);
    EXPECT_EQ(2, mesh->draw_mode);
    EXPECT_EQ(letter >= 'L' ? 2 : 0, mesh->z_bias);
    EXPECT_EQ(letter >= 'L' ? 9u : 0u, mesh->distance_bias);
    ASSERT_NE(nullptr, body->light);
    EXPECT_EQ(50.0f, body->light->light.dvRange);

    // The list of two, named by index; the list of one comes back as a Mesh.
    ASSERT_EQ(kTypeMeshList, GetObjectType(arm->visual));
    MeshList* list = reinterpret_cast<MeshList*>(arm->visual);
    ASSERT_EQ(2, list->count);
    EXPECT_EQ("arm_1@MODEL.BIN", Name(list->meshes[1]));
    EXPECT_EQ(2.0f, list->meshes[1]->vertices[0].z);
    ASSERT_EQ(kTypeMesh, GetObjectType(hand->visual));
    EXPECT_EQ("hand@MODEL.BIN", Name(hand->visual));

    // The blend mesh and its late reference frame.
    ASSERT_NE(nullptr, arm->blend_mesh);
    EXPECT_EQ(hand, arm->blend_reference);
    EXPECT_EQ(0.25f, arm->blend_mesh->rest_a[0].blend_weight);
    EXPECT_EQ(0.5f, arm->blend_mesh->rest_b[0].z);
    EXPECT_EQ(1, arm->blend_mesh->draw_mode);
    EXPECT_EQ(letter >= 'L' ? 13u : 0u, arm->blend_mesh->file_words[2]);
    EXPECT_EQ(texture_, arm->blend_mesh->textures[0]);

    // The sets both readers know.
    ASSERT_NE(nullptr, r.animation_set);
    ASSERT_EQ(1u, r.animation_set->member_count);
    Animation* track = r.animation_set->members[0];
    EXPECT_EQ(body, track->target);
    EXPECT_EQ(3u, track->track.key_count);
    EXPECT_EQ(20.0f, track->track.length);
    EXPECT_EQ(1.0f, track->track.keys[0].position.x);
    ASSERT_NE(nullptr, r.material_animation_set);
    ASSERT_EQ(1u, r.material_animation_set->member_count);
    EXPECT_EQ(3u, GetMaterialAnimationKeyCount(r.material_animation_set->members[0]));
    EXPECT_EQ(20.0f, GetMaterialAnimationKeyTime(r.material_animation_set->members[0], 2));
    ASSERT_NE(nullptr, r.light_animation_set);
    EXPECT_EQ(2u, GetLightAnimationKeyCount(r.light_animation_set->members[0]));
    ASSERT_NE(nullptr, r.texture_animation_set);
    ASSERT_EQ(1u, r.texture_animation_set->member_count);
    EXPECT_EQ(5, r.texture_animation_set->members[0]->mode);
    EXPECT_EQ(1u, r.texture_animation_set->members[0]->snapshot_count);
    ASSERT_NE(nullptr, r.particle_set);
    ASSERT_EQ(1u, r.particle_set->member_count);
    Particle* particle = r.particle_set->members[0];
    EXPECT_EQ(0, std::strncmp(Name(particle).c_str(), "PTCL_", 5));
    EXPECT_EQ(2u, particle->element_count);
    EXPECT_EQ(42, particle->stored_words[1]);
    EXPECT_EQ(1u, particle->random_count);
    ASSERT_NE(nullptr, r.morph_animation_set);
    MorphAnimation* morph = r.morph_animation_set->members[0];
    EXPECT_EQ(mesh, morph->mesh);
    EXPECT_EQ(morph, mesh->morph_animation);
    ASSERT_EQ(2, morph->key_count);
    EXPECT_EQ(letter == 'F' ? 0u : 2u, morph->last_key->curve);
    EXPECT_EQ(letter == 'F' ? std::string() : std::string("open"), morph->last_key->name);
    EXPECT_EQ(1.0f, morph->last_key->vertices[3].z);
    EXPECT_EQ(1, FogSettings.FogEnabled);
    EXPECT_EQ(300.0f, FogSettings.FogEnd);

    // The sets only the new reader knows.
    if (IsOld(letter)) {
      EXPECT_EQ(nullptr, r.cloth_set);
      EXPECT_EQ(nullptr, r.vertex_constraint_set);
      continue;
    }
    ASSERT_NE(nullptr, r.cloth_set);
    Cloth* cloth = r.cloth_set->members[0];
    EXPECT_EQ(4u, cloth->particle_count);
    EXPECT_EQ(3u, cloth->spring_count);
    EXPECT_EQ(3.0f, cloth->particles[3].position.x);
    EXPECT_EQ(6.0f, cloth->stiffness);
    ASSERT_EQ(1u, cloth->sphere_count);
    EXPECT_EQ(arm, cloth->spheres[0].frame);
    ASSERT_NE(nullptr, r.texture_pattern_animation_set);
    TexturePatternAnimation* pattern = r.texture_pattern_animation_set->members[0];
    EXPECT_EQ(77, pattern->kept_value);
    EXPECT_EQ(2u, pattern->track.key_count);
    EXPECT_EQ(3, pattern->track.keys[pattern->track.tail].cell);
    ASSERT_NE(nullptr, r.skin_envelope_set);
    SkinEnvelope* envelope = r.skin_envelope_set->members[0];
    ASSERT_EQ(2u, envelope->bone_count);
    EXPECT_EQ(hand, envelope->bones[1].frame);
    EXPECT_EQ(3, envelope->bones[1].indices[1]);
    EXPECT_EQ(6.0f, envelope->bones[0].offsets[1].z);
    EXPECT_EQ(envelope, mesh->skin_envelope);
    EXPECT_NE(nullptr, mesh->bind_pose);
    ASSERT_NE(nullptr, r.jiggle_deformer_set);
    JiggleDeformer* jiggle = r.jiggle_deformer_set->members[0];
    EXPECT_EQ(256.0f, jiggle->curve_length);
    EXPECT_EQ(8.0f, jiggle->curve_cycles);
    EXPECT_EQ(0.25f, jiggle->carry_factor.z);
    EXPECT_EQ(body, jiggle->driver);
    ASSERT_NE(nullptr, r.vertex_constraint_set);
    VertexConstraint* constraint = r.vertex_constraint_set->members[0];
    EXPECT_EQ(2u, constraint->count);
    EXPECT_EQ(2, constraint->source_indices[1]);
    EXPECT_EQ(letter == 'K' ? 0.0f : 4.0f, constraint->distance_limits[1]);
    EXPECT_EQ(4u, constraint->saved_vertex_count);
    EXPECT_EQ(constraint, mesh->vertex_constraint);
  }
}
