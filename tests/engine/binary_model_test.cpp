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
#include "engine/io/lzss.h"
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
#include "tests/support/test_support.h"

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
    EXPECT_EQ(IsOld(letter) ? 0 : 3, arm->ik_mode);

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
    EXPECT_EQ(1, mesh->primitive_kind);
    EXPECT_EQ(IsOld(letter) ? D3DBLEND_SRCALPHA : D3DBLEND_ONE, mesh->source_blend[0]);
    EXPECT_EQ(IsOld(letter) ? D3DBLEND_INVSRCALPHA : D3DBLEND_DESTCOLOR, mesh->destination_blend[0]);
    EXPECT_EQ(letter >= 'L' ? 2 : 0, mesh->z_bias);
    EXPECT_EQ(letter >= 'L' ? 7u : 0u, mesh->priority);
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
    EXPECT_EQ(letter >= 'L' ? 11u : 0u, arm->blend_mesh->file_words[0]);
    EXPECT_EQ(letter >= 'L' ? 12u : 0u, arm->blend_mesh->file_words[1]);
    EXPECT_EQ(letter >= 'L' ? 13u : 0u, arm->blend_mesh->file_words[2]);
    EXPECT_EQ(mesh->material, arm->blend_mesh->material);  // both "mat_a"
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
    // Every bone's four arrays whole, as the file holds them.
    for (uint32_t b = 0; b < envelope->bone_count; ++b) {
      const ModelDescription::Bone& want = d.envelopes[0].bones[b];
      const EnvelopeBone& got = envelope->bones[b];
      ASSERT_EQ(want.indices.size(), got.vertex_count) << "bone " << b;
      for (uint32_t v = 0; v < got.vertex_count; ++v) {
        SCOPED_TRACE("bone " + std::to_string(b) + ", vertex " + std::to_string(v));
        EXPECT_EQ(want.indices[v], got.indices[v]);
        EXPECT_EQ(want.weights[v], got.weights[v]);
        EXPECT_EQ(0, std::memcmp(&want.offsets[v], &got.offsets[v], sizeof got.offsets[v]));
        EXPECT_EQ(0, std::memcmp(&want.normals[v], &got.normals[v], sizeof got.normals[v]));
      }
    }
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

namespace {

// The offset of the n-th mark of a kind within the chunk of a tag.
uint32_t MarkAt(const BuiltModelFile& file, uint32_t tag, ModelFileMark::Kind kind, int n = 0) {
  for (const ModelFileMark& mark : file.marks) {
    if (mark.tag == tag && mark.kind == kind && n-- == 0) return mark.offset;
  }
  ADD_FAILURE() << "no such mark";
  return 0;
}

void Patch32(std::string& bytes, uint32_t at, uint32_t value) {
  std::memcpy(bytes.data() + at, &value, 4);
}

using Change = void (*)(ModelDescription&);

}  // namespace

// Damaged files: the reader ends with 0, and releasing what it built gives back every byte
// that the read took from the engine heap.
TEST_F(BinaryModel, DamagedDescriptionsAreRefusedAndReleasedCleanly) {
  const float nan = std::nanf("");
  static float first_time;
  const struct {
    const char* what;
    Change change;
  } cases[] = {
      {"mesh index equal to the vertex count", [](ModelDescription& m) { m.meshes[0].parts[0].indices[5] = 4; }},
      {"list member index past its vertices", [](ModelDescription& m) { m.meshes[1].parts[1].indices[0] = 9; }},
      {"blend index equal to the vertex count", [](ModelDescription& m) { m.blends[0].indices[0] = 4; }},
      {"five texture stages", [](ModelDescription& m) { m.meshes[0].parts[0].texture_count = 5; }},
      {"five blend texture stages", [](ModelDescription& m) { m.blends[0].texture_count = 5; }},
      {"parent read later", [](ModelDescription& m) { m.frames[1].parent = 3; }},
      {"a second top frame", [](ModelDescription& m) { m.frames[3].parent = -1; }},
      {"first frame key at -1", [](ModelDescription& m) { m.tracks[0].keys[0].time = -1.0f; }},
      {"first frame key not a number", [](ModelDescription& m) { m.tracks[0].keys[0].time = first_time; }},
      {"first pattern key at 5", [](ModelDescription& m) { m.patterns[0].keys[0].time = 5.0f; }},
      {"first pattern key at -1", [](ModelDescription& m) { m.patterns[0].keys[0].time = -1.0f; }},
      {"cloth particles past the mesh's", [](ModelDescription& m) { m.cloths[0].particles.push_back({}); }},
      {"cloth springs past the index count",
       [](ModelDescription& m) { m.cloths[0].springs.resize(7, {0, 1, 1.0f, {}}); }},
      {"seven random transforms", [](ModelDescription& m) { m.particles[0].record.random_count = 7; }},
      {"a jiggle curve of a million samples",
       [](ModelDescription& m) { m.jiggles[0].record.curve_length = 1.0e6f; }},
      {"elements past the limit",
       [](ModelDescription& m) { m.particles[0].record.element_count = kMaxParticleElements + 1; }},
  };
  first_time = nan;
  const ModelDescription base = MakeEveryChunkModel();
  {
    ReadModel warm;  // the heap's first growths happen here
    Read(BuildBinaryModel(base, 'M').bytes, warm);
  }
  for (const auto& c : cases) {
    for (const char letter : {'M', 'K', 'N'}) {
      SCOPED_TRACE(std::string(c.what) + " " + letter);
      ModelDescription d = base;
      c.change(d);
      const DWORD heap = EngineHeapTotal;
      {
        ReadModel model;
        Read(BuildBinaryModel(d, letter).bytes, model);
        EXPECT_EQ(0, model.result);
      }
      EXPECT_EQ(heap, EngineHeapTotal);
    }
  }
}

TEST_F(BinaryModel, DamagedBytesAreRefusedAndReleasedCleanly) {
  const ModelDescription d = MakeEveryChunkModel();
  for (const char letter : {'F', 'I', 'K', 'M', 'N'}) {
    SCOPED_TRACE(std::string(1, letter));
    const BuiltModelFile file = BuildBinaryModel(d, letter);
    const bool packed = letter == 'N';
    auto file_of = [&](const std::string& image) { return packed ? PackModelImage(image) : image; };
    {
      ReadModel warm;
      Read(file.bytes, warm);
      ASSERT_EQ(1, warm.result);
    }
    const DWORD heap = EngineHeapTotal;
    // result -1: either result, the release still clean.
    auto expect = [&](const std::string& bytes, int32_t result, const std::string& what) {
      SCOPED_TRACE(what);
      {
        ReadModel model;
        Read(bytes, model);
        if (result >= 0) {
          EXPECT_EQ(result, model.result);
        }
      }
      EXPECT_EQ(heap, EngineHeapTotal);
    };
    // Cut at every record and entry: a record list or set runs past the end. Cut at every chunk:
    // a shorter file that reads cleanly. A cut "N" image loses the codec's last token, and
    // zeros read as the end of the chunks, so there only the release is checked.
    for (const ModelFileMark& mark : file.marks) {
      const std::string cut = file_of(file.image.substr(0, mark.offset));
      const std::string where = std::to_string(mark.offset);
      if (mark.kind == ModelFileMark::kRecord) expect(cut, packed ? -1 : 0, "cut at a record " + where);
      if (mark.kind == ModelFileMark::kChunk) expect(cut, packed ? -1 : 1, "cut at a chunk " + where);
    }
    // Every count past the bytes there: all ones, and negative as an i32. A blend head's count
    // other than 1 is a head alone, not damage.
    for (const ModelFileMark& mark : file.marks) {
      if (mark.kind != ModelFileMark::kCount || mark.tag == kTagBlendMeshes) continue;
      for (const uint32_t count : {0xFFFFFFFFu, 0x80000000u}) {
        std::string image = file.image;
        Patch32(image, mark.offset, count);
        expect(file_of(image), 0, "count " + std::to_string(count) + " at " + std::to_string(mark.offset));
      }
    }
    // A list chunk's size past the data, and one record short of its records.
    for (const uint32_t tag : {kTagMaterials, kTagMeshes, kTagFrames}) {
      const uint32_t at = MarkAt(file, tag, ModelFileMark::kChunk) + 4;
      std::string image = file.image;
      Patch32(image, at, 0xFFFFFFFFu);
      expect(file_of(image), 0, "size past the end");
      image = file.image;
      uint32_t size;
      std::memcpy(&size, image.data() + at, 4);
      Patch32(image, at, size - 1);
      expect(file_of(image), 0, "a record past its chunk");
    }
  }
}

TEST_F(BinaryModel, IdsOfTheWrongTypeServeAsNone) {
  const ModelDescription d = MakeEveryChunkModel();
  BuiltModelFile file = BuildBinaryModel(d, 'M');
  const FrameRecordLayout& l = BuilderModelLayout('M')->frame;
  const uint32_t body = MarkAt(file, kTagFrames, ModelFileMark::kRecord, 3);  // "hand"
  const uint32_t material = ModelDescriptionId(kIdMaterial, 0);
  Patch32(file.bytes, body + static_cast<uint32_t>(l.visual), material);
  Patch32(file.bytes, body + static_cast<uint32_t>(l.light), material);
  Patch32(file.bytes, body + static_cast<uint32_t>(l.ik_effector), material);
  {
    ReadModel model;
    Read(file.bytes, model);
    ASSERT_EQ(1, model.result);
    Frame* frame = Child(Child(Child(model.record.root)));
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(nullptr, frame->visual);
    EXPECT_EQ(nullptr, frame->light);
    EXPECT_EQ(nullptr, frame->ik_effector);
    // A parent of the wrong type names no frame: damage.
  }
  Patch32(file.bytes, body + static_cast<uint32_t>(l.parent), material);
  ReadModel model;
  Read(file.bytes, model);
  EXPECT_EQ(0, model.result);
}

TEST_F(BinaryModel, ImpossibleUnpackedSizeIsDamage) {
  ModelDescription d = MakeEveryChunkModel();
  const BuiltModelFile file = BuildBinaryModel(d, 'N');
  for (const int32_t size : {0x7FFFFF00, -5, 1 << 30}) {
    std::string bytes = file.bytes;
    const int32_t stored = GetLzssUnpackedSize(bytes.data() + kModelHeaderSize);
    uint32_t word;
    std::memcpy(&word, bytes.data() + kModelHeaderSize, 4);
    word ^= static_cast<uint32_t>(stored) ^ static_cast<uint32_t>(size);  // the size as stored
    Patch32(bytes, kModelHeaderSize, word);
    ASSERT_EQ(size, GetLzssUnpackedSize(bytes.data() + kModelHeaderSize));
    ReadModel model;
    Read(bytes, model);
    EXPECT_EQ(0, model.result) << size;
    EXPECT_EQ(nullptr, model.record.root);
  }
}

// A packed file cut at any length decodes short of the size its container records, so none
// loads: without the check a cut loaded as a whole model with zero fill for its lost tail
// (tracks missing, a set of nothing). The whole file loads; each refusal leaves nothing behind.
TEST_F(BinaryModel, APackedFileCutAnywhereIsRefused) {
  const BuiltModelFile file = BuildBinaryModel(MakeEveryChunkModel(), 'N');
  {
    ReadModel whole;
    Read(file.bytes, whole);
    ASSERT_EQ(1, whole.result);
  }
  const DWORD heap = EngineHeapTotal;
  std::vector<size_t> loaded;
  for (size_t cut = 4; cut < file.bytes.size(); cut++) {
    {
      ReadModel model;
      Read(file.bytes.substr(0, cut), model);
      if (model.result != 0 || model.record.root != nullptr) loaded.push_back(cut);
    }
    ASSERT_EQ(heap, EngineHeapTotal) << "cut at " << cut;
  }
  EXPECT_TRUE(loaded.empty()) << loaded.size() << " of " << file.bytes.size() - 4
                              << " cuts load, the first at " << (loaded.empty() ? 0 : loaded[0]);
}

// The bytes a whole container leaves undecoded (the final token and the last input byte) read as
// the zero fill that readers owe them, never as what the block held before: a packed image
// without the writer's padding ends in a fog record whose density word lies in that tail.
TEST_F(BinaryModel, APackedImageReadsItsUndecodedTailAsZeros) {
  FileFogRecord fog = {1, D3DFOG_EXP, 0, 0, 0x00204080u, 0.0f, 0.0f, 0.75f};
  std::string image("OBJN\0\0\0\0\0\0\0\0", kModelHeaderSize);
  image += "FOG ";
  const uint32_t size = sizeof fog;
  image.append(reinterpret_cast<const char*>(&size), 4);
  image.append(reinterpret_cast<const char*>(&fog), sizeof fog);
  const std::string file = PackModelImage(image);
  // What the decoder gives of the image; the rest is zeros.
  std::string container = file.substr(kModelHeaderSize);
  std::string decoded(image.size(), '\0');
  const int32_t produced =
      DecompressLzssBounded(container.data(), static_cast<int32_t>(container.size()),
                            decoded.data(), static_cast<int32_t>(decoded.size()));
  ASSERT_LT(produced, static_cast<int32_t>(image.size()));
  ASSERT_GT(produced, static_cast<int32_t>(image.size() - 4));  // the density word is cut
  FileFogRecord expected;
  std::memcpy(&expected, decoded.data() + kModelHeaderSize + 8, sizeof expected);
  ASSERT_NE(fog.density, expected.density);
  // The engine heap's recycled blocks hold earlier bytes: make some that are not zero.
  for (int i = 0; i < 8; ++i) {
    void* junk = MemAlloc(static_cast<int32_t>(image.size() + kPackedImageTail));
    std::memset(junk, 0xAB, image.size() + kPackedImageTail);
    MemFree(junk);
  }
  ReadModel model;
  Read(file, model);
  EXPECT_EQ(1, FogSettings.FogEnabled);
  EXPECT_EQ(static_cast<uint32_t>(D3DFOG_EXP), FogSettings.FogMode);
  EXPECT_EQ(expected.density, FogSettings.FogDensity);
}

TEST_F(BinaryModel, RefusedHeadersLeaveEverythingEmpty) {
  ModelDescription d = MakeEveryChunkModel();
  const struct {
    std::string bytes;
    const char* what;
  } cases[] = {
      {std::string("OBJM\0\0\0\0\0\0\0\0", 12), "header only"},
      {BuildBinaryModel(d, 'J').bytes, "J"},
      {"OBJ", "shorter than a header word"},
      {"XBJM" + BuildBinaryModel(d, 'M').bytes.substr(4), "not OBJ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadModel model;
    Read(c.bytes, model);
    EXPECT_EQ(1, model.result);
    EXPECT_EQ(nullptr, model.record.root);
    EXPECT_EQ(nullptr, model.record.animation_set);
  }
  // The old reader refuses K to N, the new one reads F to I by its own rules.
  ReadModel old_m;
  const std::string m = BuildBinaryModel(d, 'M').bytes;
  old_m.result = ReadBinaryModelOldBytes(m.data(), static_cast<uint32_t>(m.size()), nullptr,
                                         &old_m.record.root, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr);
  EXPECT_EQ(nullptr, old_m.record.root);
  ReadModel new_g;
  const std::string g = BuildBinaryModel(d, 'G').bytes;
  new_g.result = ReadBinaryModelBytes(&new_g.record, g.data(), static_cast<uint32_t>(g.size()), nullptr);
  EXPECT_EQ(1, new_g.result);
  EXPECT_NE(nullptr, new_g.record.root);
}

// Two loads share each single mesh by its name; either can go first and the survivor still
// draws its mesh.
TEST_F(BinaryModel, TwoLoadsShareMeshesAndReleaseInEitherOrder) {
  const std::string bytes = BuildBinaryModel(MakeEveryChunkModel(), 'M').bytes;
  for (const bool first_goes_first : {true, false}) {
    SCOPED_TRACE(first_goes_first);
    auto* a = new ReadModel;
    auto* b = new ReadModel;
    Read(bytes, *a);
    Read(bytes, *b);
    Mesh* shared = reinterpret_cast<Mesh*>(Child(a->record.root)->visual);
    EXPECT_EQ(AsObject(shared), Child(b->record.root)->visual);
    // One reference per frame that shows it; the lists' members are not shared by name.
    EXPECT_EQ(2, shared->header.ref_count);
    EXPECT_NE(Child(Child(a->record.root))->visual, Child(Child(b->record.root))->visual);
    delete (first_goes_first ? a : b);
    ReadModel* survivor = first_goes_first ? b : a;
    EXPECT_EQ(1, shared->header.ref_count);
    EXPECT_EQ(4u, shared->vertex_count);
    EXPECT_EQ(0, DrawObject(shared));
    WeldMeshVertices(shared, shared->vertices, &shared->vertex_count, shared->indices,
                     shared->index_count);
    delete survivor;
  }
  EngineOptions.NoMeshSharing = 1;
  ReadModel a, b;
  Read(bytes, a);
  Read(bytes, b);
  EXPECT_NE(Child(a.record.root)->visual, Child(b.record.root)->visual);
}

// Two records of one name in one file: the second finds the first, and the reference the lookup
// added is given back.
TEST_F(BinaryModel, AMeshFoundInTheTableKeepsNoExtraReference) {
  ModelDescription d = MakeEveryChunkModel();
  d.meshes.push_back(d.meshes[0]);  // "body" again
  d.frames[3].visual = 3;
  ReadModel model;
  Read(BuildBinaryModel(d, 'M').bytes, model);
  ASSERT_EQ(1, model.result);
  Mesh* body = reinterpret_cast<Mesh*>(Child(model.record.root)->visual);
  EXPECT_EQ(1, body->header.ref_count);  // its frame's; the table's was released
}

TEST_F(BinaryModel, StrictChecksAbandonAReadAtAChangedMaterialWord) {
  BuiltModelFile file = BuildBinaryModel(MakeEveryChunkModel(), 'M');
  const uint32_t record = MarkAt(file, kTagMaterials, ModelFileMark::kRecord, 1);
  file.bytes[record + 100] ^= 1;  // a colour byte, not the checksum
  for (const int32_t strict : {0, 1}) {
    StrictModelChecks = strict;
    ReadModel model;
    Read(file.bytes, model);
    EXPECT_EQ(1, model.result);
    EXPECT_EQ(strict != 0, model.record.root == nullptr) << strict;
  }
  StrictModelChecks = 1;
  ReadModel intact;
  Read(BuildBinaryModel(MakeEveryChunkModel(), 'M').bytes, intact);
  EXPECT_NE(nullptr, intact.record.root);
  StrictModelChecks = 0;
}

// A curve of a tiny cycle count has half cycles longer than any integer: one segment.
TEST_F(BinaryModel, AJiggleCurveOfATinyCycleCountIsOneSegment) {
  ModelDescription d = MakeEveryChunkModel();
  d.jiggles[0].record.curve_length = 100.0f;
  d.jiggles[0].record.curve_cycles = 1.0e-20f;
  ReadModel model;
  Read(BuildBinaryModel(d, 'M').bytes, model);
  ASSERT_EQ(1, model.result);
  const JiggleDeformer* jiggle = model.record.jiggle_deformer_set->members[0];
  EXPECT_NEAR(100.0f, jiggle->curve_length, 0.01f);
  EXPECT_EQ(0.0f, jiggle->curve[jiggle->curve_entries - 1]);
}

TEST_F(BinaryModel, ZeroGridAnimationsLoadAndStepCleanly) {
  ModelDescription d = MakeEveryChunkModel();
  d.patterns[0].columns = 0;
  d.patterns[0].rows = 0;
  for (const int32_t mode : {0, 1, 2, 3, 5, 6}) {
    d.texture_animations[0].entry.mode = mode;
    ReadModel model;
    Read(BuildBinaryModel(d, 'M').bytes, model);
    ASSERT_EQ(1, model.result);
    TextureAnimation* texa = model.record.texture_animation_set->members[0];
    for (int i = 0; i < 5; ++i) TickTextureAnimation(texa);
    TexturePatternAnimation* pattern = model.record.texture_pattern_animation_set->members[0];
    for (float t : {0.0f, 5.0f, 10.0f, 25.0f}) SetTexturePatternTime(pattern, t);
  }
}

// A second chunk of one tag replaces the set; the first goes with it, not later.
TEST_F(BinaryModel, ASecondSetChunkReleasesTheFirst) {
  BuiltModelFile file = BuildBinaryModel(MakeEveryChunkModel(), 'M');
  const uint32_t start = MarkAt(file, kTagAnimations, ModelFileMark::kChunk);
  const uint32_t end = MarkAt(file, kTagMaterialAnimations, ModelFileMark::kChunk);
  const std::string twice = file.bytes.substr(0, end) + file.bytes.substr(start, end - start) +
                            file.bytes.substr(end);
  const DWORD heap = EngineHeapTotal;
  {
    ReadModel model;
    Read(twice, model);
    ASSERT_EQ(1, model.result);
    EXPECT_EQ(1u, model.record.animation_set->member_count);
  }
  {
    ReadModel model;
    Read(file.bytes, model);
  }
  EXPECT_EQ(heap, EngineHeapTotal);
}

// Every frame's blend reference comes later: more deferred links than the first list holds.
TEST_F(BinaryModel, LateBlendReferencesOfManyFramesAreAllFilled) {
  ModelDescription d = MakeEveryChunkModel();
  const int32_t first = static_cast<int32_t>(d.frames.size());
  for (int32_t i = 0; i < 150; ++i) {
    ModelDescription::Frame f;
    f.name = "late" + std::to_string(i);
    f.parent = 0;
    f.blend = 0;
    f.blend_reference = first + 150 + i;
    d.frames.push_back(f);
  }
  for (int32_t i = 0; i < 150; ++i) {
    ModelDescription::Frame f;
    f.name = "ref" + std::to_string(i);
    f.parent = 0;
    d.frames.push_back(f);
  }
  ReadModel model;
  Read(BuildBinaryModel(d, 'M').bytes, model);
  ASSERT_EQ(1, model.result);
  for (int32_t i = 0; i < 150; ++i) {
    Frame* late = Child(model.record.root, 1 + i);
    Frame* reference = Child(model.record.root, 151 + i);
    ASSERT_EQ(reference, late->blend_reference) << i;
  }
}

// A morph track read from a file has the keys, length and time index of one whose keys were
// added one at a time: every slot names the key a rebuild from its keys names, and look-ups
// through it find each key. The times leave slots between keys and a run of slots on one key.
TEST_F(BinaryModel, MorphTrackIndexIsThatOfItsKeys) {
  ModelDescription d = MakeEveryChunkModel();
  ModelDescription::Morph& morph = d.morphs[0];
  const ModelDescription::MorphKey key = morph.keys[1];
  morph.keys.resize(1);
  for (const float time : {3.0f, 10.0f, 11.0f, 40.0f, 39.0f}) {  // 39 out of order
    morph.keys.push_back(key);
    morph.keys.back().time = time;
  }
  for (const char letter : {'H', 'M'}) {
    SCOPED_TRACE(std::string(1, letter));
    ReadModel model;
    Read(BuildBinaryModel(d, letter).bytes, model);
    ASSERT_EQ(1, model.result);
    MorphAnimation* track = model.record.morph_animation_set->members[0];
    ASSERT_EQ(6, track->key_count);
    EXPECT_EQ(40.0f, track->length);
    MorphKey* read_index[kTimeIndexSlots];
    std::memcpy(read_index, track->time_index, sizeof read_index);
    RebuildMorphTimeIndex(track);
    for (int slot = 0; slot < kTimeIndexSlots; ++slot) {
      ASSERT_EQ(track->time_index[slot], read_index[slot]) << slot;
    }
    std::memcpy(track->time_index, read_index, sizeof read_index);
    for (const float time : {0.0f, 3.0f, 10.0f, 11.0f, 39.0f, 40.0f}) {
      MorphKey* at = nullptr;
      MorphKey* next = nullptr;
      EXPECT_EQ(1, FindMorphAnimationKey(track, time, &at, &next)) << time;
      EXPECT_EQ(time, at->time);
    }
  }
}

// Entries whose frame or mesh the file does not have are skipped, as a material track without
// its material is.
TEST_F(BinaryModel, EntriesForMissingObjectsAreSkipped) {
  ModelDescription d = MakeEveryChunkModel();
  d.texture_animations[0].frame = 40;
  d.patterns.push_back(d.patterns[0]);
  d.patterns[1].frame = 0;  // the root shows nothing: its create gives -1
  d.morphs[0].mesh = {9, 0};
  d.cloths[0].frame = 40;
  d.envelopes[0].mesh = {9, 0};
  d.constraints[0].target_frame = 40;
  d.material_tracks[0].target = 7;
  ReadModel model;
  Read(BuildBinaryModel(d, 'M').bytes, model);
  ASSERT_EQ(1, model.result);
  const ModelRecord& r = model.record;
  EXPECT_EQ(0u, r.texture_animation_set->member_count);
  EXPECT_EQ(1u, r.texture_pattern_animation_set->member_count);
  EXPECT_EQ(0u, r.morph_animation_set->member_count);
  EXPECT_EQ(0u, r.cloth_set->member_count);
  EXPECT_EQ(0u, r.skin_envelope_set->member_count);
  EXPECT_EQ(0u, r.vertex_constraint_set->member_count);
  EXPECT_EQ(0u, r.material_animation_set->member_count);
  // The old reader makes a material track without its material.
  ReadModel old_model;
  Read(BuildBinaryModel(d, 'I').bytes, old_model);
  EXPECT_EQ(1u, old_model.record.material_animation_set->member_count);
}

TEST_F(BinaryModel, MaterialTracksTakeTheLoopFlagOfTheFile) {
  // Both values, so that a flag dropped on the way reads back wrong whatever a new track holds.
  for (const int32_t loop : {0, 1}) {
    ModelDescription d = MakeEveryChunkModel();
    d.material_tracks[0].loop = loop;
    for (const char letter : {'I', 'M'}) {
      SCOPED_TRACE(std::string(1, letter) + " loop " + std::to_string(loop));
      ReadModel model;
      Read(BuildBinaryModel(d, letter).bytes, model);
      ASSERT_EQ(1, model.result);
      ASSERT_NE(nullptr, model.record.material_animation_set);
      ASSERT_EQ(1u, model.record.material_animation_set->member_count);
      EXPECT_EQ(loop, model.record.material_animation_set->members[0]->loop);
    }
  }
}

// A frame track read holds its keys in time order from slot 0, a key out of order left out and
// the later ones moved down, in an array of the reader's room for the count (old readers: 64
// beyond the count; new: the count rounded to 64 plus 64), zero in every slot behind the last key.
TEST_F(BinaryModel, FrameTracksHoldTheirKeysInTheRoomOfTheirCount) {
  struct Case {
    uint32_t keys;
    int32_t old_room, new_room;
  } cases[] = {{1, 64, 64}, {2, 66, 64}, {6, 70, 64}, {57, 121, 128}, {100, 164, 128}};
  for (const Case& c : cases) {
    ModelDescription d = MakeEveryChunkModel();
    std::vector<TransformKey>& keys = d.tracks[0].keys;
    keys.clear();
    // Times 0, 1, 2, ... with key 3 at 1.5, behind key 2, which the track leaves out.
    for (uint32_t i = 0; i < c.keys; ++i) {
      TransformKey key = {};
      key.time = i == 3 ? 1.5f : static_cast<float>(i);
      key.position_flag = 1;
      key.position.x = 100.0f + static_cast<float>(i);
      key.previous = key.next = -1;
      keys.push_back(key);
    }
    const uint32_t kept = c.keys > 3 ? c.keys - 1 : c.keys;
    for (const char letter : {'G', 'I', 'M'}) {
      SCOPED_TRACE(std::string(1, letter) + ", " + std::to_string(c.keys) + " keys");
      ReadModel model;
      Read(BuildBinaryModel(d, letter).bytes, model);
      ASSERT_EQ(1, model.result);
      ASSERT_NE(nullptr, model.record.animation_set);
      const KeyedTrack<TransformKey>& track = model.record.animation_set->members[0]->track;
      ASSERT_EQ(IsOld(letter) ? c.old_room : c.new_room, track.capacity);
      ASSERT_EQ(kept, track.key_count);
      EXPECT_EQ(static_cast<int32_t>(kept) - 1, track.tail);
      for (uint32_t s = 0; s < kept; ++s) {
        const uint32_t file_key = c.keys > 3 && s >= 3 ? s + 1 : s;
        EXPECT_EQ(static_cast<float>(file_key), track.keys[s].time) << "slot " << s;
        EXPECT_EQ(100.0f + static_cast<float>(file_key), track.keys[s].position.x) << "slot " << s;
        EXPECT_EQ(static_cast<int32_t>(s) - 1, track.keys[s].previous) << "slot " << s;
        EXPECT_EQ(s + 1 < kept ? static_cast<int32_t>(s) + 1 : -1, track.keys[s].next)
            << "slot " << s;
      }
      const TransformKey zero = {};
      for (int32_t s = static_cast<int32_t>(kept); s < track.capacity; ++s) {
        ASSERT_EQ(0, std::memcmp(&zero, &track.keys[s], sizeof zero)) << "slot " << s;
      }
    }
  }
}

TEST_F(BinaryModel, DeformersOfMeshesNoFrameShowsAreSkipped) {
  // The envelope and the constraint's target are the body mesh (frame 1's visual), the
  // constraint's source the hand mesh (frame 3's). A mesh no frame shows is freed by the read's
  // end, so a deformer kept on it would write into freed memory.
  struct Case {
    const char* what;
    int32_t unshown_frame;  // its visual becomes visual (-1: none); -1: no frame changed
    int32_t visual;
    MeshRef source;
    uint32_t envelopes, constraints;
  } cases[] = {
      {"every mesh shown", -1, 0, {2, 0}, 1, 1},
      {"the body frame shows nothing", 1, -1, {2, 0}, 0, 0},
      {"the body frame names a mesh the file lacks", 1, 9, {2, 0}, 0, 0},
      {"the hand frame shows nothing", 3, -1, {2, 0}, 1, 0},
      {"a member of the arm's list, which the arm shows", -1, 0, {1, 1}, 1, 1},
      {"a member of the arm's list, the arm showing nothing", 2, -1, {1, 1}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelDescription d = MakeEveryChunkModel();
    // The cloth (on the body frame) brings no particles: more than its frame's mesh has would be
    // damage, which ends the read.
    d.cloths[0].particles.clear();
    d.cloths[0].springs.clear();
    if (c.unshown_frame >= 0) d.frames[c.unshown_frame].visual = c.visual;
    d.constraints[0].source_mesh = c.source;
    for (const char letter : {'K', 'L', 'M', 'N'}) {
      SCOPED_TRACE(std::string(1, letter));
      ReadModel model;
      Read(BuildBinaryModel(d, letter).bytes, model);
      ASSERT_EQ(1, model.result);
      const ModelRecord& r = model.record;
      ASSERT_NE(nullptr, r.skin_envelope_set);
      ASSERT_NE(nullptr, r.vertex_constraint_set);
      EXPECT_EQ(c.envelopes, r.skin_envelope_set->member_count);
      // The cloth and the jiggle deformer (both on the body frame) reach meshes only through
      // their frame: bound to its mesh when it shows one, else to nothing. (The jiggle deformer
      // holds no mesh while the envelope skins the body: it moves the frame instead.)
      Frame* body = Child(r.root);
      ASSERT_EQ(1u, r.cloth_set->member_count);
      EXPECT_EQ(body->visual ? body : nullptr, r.cloth_set->members[0]->frame);
      ASSERT_EQ(1u, r.jiggle_deformer_set->member_count);
      const JiggleDeformer* jiggle = r.jiggle_deformer_set->members[0];
      EXPECT_EQ(c.envelopes == 1 && body->visual ? 1 : 0, jiggle->frame_mode);
      for (uint32_t m = 0; m < jiggle->mesh_count; ++m)
        EXPECT_EQ(body->visual, AsObject(jiggle->meshes[m]));
      ASSERT_EQ(c.constraints, r.vertex_constraint_set->member_count);
      if (c.constraints == 0) continue;
      Frame* arm = Child(body);
      Frame* hand = Child(arm);
      const VertexConstraint* kept = r.vertex_constraint_set->members[0];
      EXPECT_EQ(c.source.mesh == 2 ? hand->visual
                                   : AsObject(reinterpret_cast<MeshList*>(arm->visual)->meshes[1]),
                AsObject(kept->source_mesh));
      EXPECT_EQ(body->visual, AsObject(kept->target_mesh));
    }
  }
}

TEST_F(BinaryModel, NamesFollowTheNamingRules) {
  ModelDescription d = MakeEveryChunkModel();
  d.materials[0].name = std::string(60, 'm');  // fills its field, no terminating zero
  d.meshes[0].name = std::string(63, 'n');     // too long with "@" and the file name
  d.particles.push_back(d.particles[0]);
  ModelNamePrefix = "pre_";
  EngineOptions.MaterialNamesWithFile = 0;
  ReadModel model;
  Read(BuildBinaryModel(d, 'M').bytes, model);
  ASSERT_EQ(1, model.result);
  EXPECT_EQ("pre_root", Name(model.record.root));
  Mesh* body = reinterpret_cast<Mesh*>(Child(model.record.root)->visual);
  EXPECT_EQ("", Name(body));  // a built name past the name field stays unregistered
  EXPECT_EQ(std::string(60, 'm'), Name(body->material));
  auto* arm = reinterpret_cast<MeshList*>(Child(Child(model.record.root))->visual);
  Material* unnamed = arm->meshes[0]->material;
  char expected[32];
  std::snprintf(expected, sizeof expected, "MATERIAL_#%4d",
                static_cast<int32_t>(ModelDescriptionId(kIdMaterial, 1)));
  EXPECT_EQ(expected, Name(unnamed));
  // Particles without a name take one from the clock; two in one millisecond clash.
  const std::string first = Name(model.record.particle_set->members[0]);
  const std::string second = Name(model.record.particle_set->members[1]);
  EXPECT_EQ(0, first.compare(0, 5, "PTCL_"));
  EXPECT_EQ(0, second.compare(0, 5, "PTCL_"));
  ModelNamePrefix = nullptr;
}

TEST_F(BinaryModel, AttachPassFollowsTheModesTheFramesCarry) {
  ReadModel model;
  Read(BuildBinaryModel(MakeEveryChunkModel(), 'M').bytes, model);
  Frame* root = model.record.root;
  Frame* body = Child(root);
  Frame* arm = Child(body);
  Frame* hand = Child(arm);
  Frame* outside = nullptr;
  ASSERT_EQ(0, CreateFrame(nullptr, &outside));
  SetObjectName(AsObject(outside), "outside");
  // Mode 1 by name below the root; mode 2 among all frames, moving the frame under it.
  std::strcpy(arm->attach_name, "hand");
  arm->attach_mode = 1;
  std::strcpy(hand->attach_name, "outside");
  hand->attach_target = nullptr;
  hand->attach_mode = 2;
  std::strcpy(body->attach_name, "outside");
  body->attach_target = nullptr;
  body->attach_mode = 3;
  ResolveAttachTargets(root, root);
  EXPECT_EQ(hand, arm->attach_target);
  EXPECT_EQ(outside, hand->attach_target);
  EXPECT_EQ(outside, hand->parent);
  EXPECT_EQ(nullptr, body->attach_target);
  EXPECT_EQ(root, body->parent);
  ReleaseObject(outside);
}

// Blend normals come from every member of a long list, then from the reference frame's visual.
TEST_F(BinaryModel, BlendNormalsComeFromEveryListMember) {
  ModelDescription d = MakeEveryChunkModel();
  ModelDescription::Mesh& arm = d.meshes[1];
  arm.parts.clear();
  for (int i = 0; i < 60; ++i) arm.parts.push_back(MakeQuadGeometry(100.0f + i, -1, -1));
  arm.parts[59] = MakeQuadGeometry(0.0f, -1, -1);  // at rest shape A's place, last of 60
  for (MeshVertex& v : arm.parts[59].vertices) v.nx = 1.0f, v.nz = 0.0f;
  ReadModel model;
  Read(BuildBinaryModel(d, 'M').bytes, model);
  ASSERT_EQ(1, model.result);
  Frame* frame = Child(Child(model.record.root));
  ASSERT_NE(nullptr, frame->blend_mesh);
  CopyBlendMeshNormals(frame);
  EXPECT_EQ(1.0f, frame->blend_mesh->rest_a[2].nx);  // from member 59
  EXPECT_EQ(1.0f, frame->blend_mesh->rest_b[2].nz);  // shape B at z 0.5: the hand's is at z 3
}

// The file read from the disk: the file name joins mesh names, and the model's folder becomes
// the current one.
TEST_F(BinaryModel, ReadsAFileFromTheDisk) {
  const std::string bytes = BuildBinaryModel(MakeEveryChunkModel(), 'N').bytes;
  ASSERT_TRUE(WriteTestFile(TestPath("drives/c/models/hero.bin"), bytes));
  ModelRecord model = {};
  model.compressed = 1;
  EXPECT_EQ(1, ReadBinaryModel(&model, "C:\\models\\hero.bin", nullptr, nullptr));
  ASSERT_NE(nullptr, model.root);
  EXPECT_EQ("HERO.BIN", std::string(ModelFileName));
  EXPECT_EQ("body@HERO.BIN", Name(Child(model.root)->visual));
  char folder[MAX_PATH];
  GetCurrentDirectoryA(sizeof folder, folder);
  EXPECT_STREQ("C:\\models", folder);
  ReleaseModelObjects(&model);
  EXPECT_EQ(1, ReadBinaryModel(&model, "C:\\models\\missing.bin", nullptr, nullptr));
  EXPECT_EQ(nullptr, model.root);
  // Each read leaves its own folder current: from the same one, from the root, from a folder
  // whose name begins with the current one's, and from a folder below its own.
  ASSERT_TRUE(WriteTestFile(TestPath("drives/c/models2/hero.bin"), bytes));
  ASSERT_TRUE(WriteTestFile(TestPath("drives/c/models2/models/hero.bin"), bytes));
  struct Step {
    const char* current;  // set before the read; null: left as the last read left it
    const char* path;
    const char* after;
  } steps[] = {
      {nullptr, "C:\\models\\hero.bin", "C:\\models"},
      {"C:\\", "C:\\models\\hero.bin", "C:\\models"},
      {nullptr, "C:\\models2\\hero.bin", "C:\\models2"},
      {nullptr, "C:\\models\\hero.bin", "C:\\models"},
      {"C:\\models2\\models", "C:\\models2\\hero.bin", "C:\\models2"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.path);
    if (step.current) {
      ASSERT_TRUE(SetCurrentDirectoryA(step.current));
    }
    ModelRecord again = {};
    again.compressed = 1;
    EXPECT_EQ(1, ReadBinaryModel(&again, step.path, nullptr, nullptr));
    EXPECT_NE(nullptr, again.root);
    GetCurrentDirectoryA(sizeof folder, folder);
    EXPECT_STREQ(step.after, folder);
    ReleaseModelObjects(&again);
  }
}
