// The binary model writer: the chunks it writes and their order, ids, the rewrites it makes of
// the live model, key thinning, packing, and the safety of its temporary files and target.
// kova-test: timeout=300
#include "engine/modelio/binary_writer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/faults.h"
#include "engine/anim/animation.h"
#include "engine/anim/animation_set.h"
#include "engine/anim/blend_mesh.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/morph_animation.h"
#include "engine/anim/morph_animation_set.h"
#include "engine/anim/particle.h"
#include "engine/base/memory.h"
#include "engine/base/name_registry.h"
#include "engine/base/options.h"
#include "engine/io/lzss.h"
#include "engine/modelio/binary_model_format.h"
#include "engine/modelio/key_reduction.h"
#include "engine/modelio/binary_model_reader.h"
#include "engine/modelio/model_record.h"
#include "engine/render/camera.h"
#include "engine/render/frame.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine_fixture.h"
#include "model_dump.h"
#include "support/test_support.h"
#include "tests/support/binary_model_builder.h"
#include "tests/support/model_fixtures.h"

namespace {

// One chunk cut from a saved file: its four-character tag and a copy of the payload that follows
// the chunk head.
struct Chunk {
  std::string tag;
  std::string payload;
};

// The chunks of a file image behind its 12-byte header; stops at a chunk that does not fit.
std::vector<Chunk> ChunksOf(const std::string& file) {
  std::vector<Chunk> chunks;
  // Reading starts right after the model header, so the file's own header is never taken for a
  // chunk.
  size_t at = kModelHeaderSize;
  while (at + kChunkHeadSize <= file.size()) {
    uint32_t size;
    // The size is read in host byte order from the four bytes right after the tag.
    std::memcpy(&size, file.data() + at + 4, 4);
    // The size is checked against the bytes left rather than adding it to the position, so even a
    // huge size cannot wrap; a chunk that runs past the end ends the list and raises no error.
    if (size > file.size() - at - kChunkHeadSize) break;
    chunks.push_back({file.substr(at, 4), file.substr(at + kChunkHeadSize, size)});
    // The next chunk starts right after this payload, with no padding in between.
    at += kChunkHeadSize + size;
  }
  return chunks;
}

// The tags keep file order, so a single vector comparison checks both which chunks the writer
// emits and their sequence.
std::vector<std::string> TagsOf(const std::string& file) {
  std::vector<std::string> tags;
  for (const Chunk& c : ChunksOf(file)) tags.push_back(c.tag);
  return tags;
}

// Returns the first chunk with the tag, or nullptr when there is none. The pointer points into the
// vector, so callers either keep the vector in a named variable or copy the payload at once.
const std::string* PayloadOf(const std::vector<Chunk>& chunks, const char* tag) {
  for (const Chunk& c : chunks)
    if (c.tag == tag) return &c.payload;
  return nullptr;
}

// Reads a field of type T in host byte order, with no alignment needed. When the field would run
// past the end it gives a value-initialised T (zero), so a short payload makes the assertion fail
// instead of reading out of bounds.
template <typename T>
T FieldAt(const std::string& bytes, size_t offset) {
  T value{};
  if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// The names of the files in a host folder.
std::set<std::string> FolderEntries(const std::string& folder) {
  // A set, so comparisons before and after a save ignore listing order; a folder that cannot be
  // opened gives an empty set.
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      // strcmp returns nonzero for a different name, so only the "." and ".." entries are left
      // out.
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
    }
    closedir(dir);
  }
  return names;
}

// A triangle fan of n vertices around (x, 0, 0).
std::vector<MeshVertex> FanVertices(int n, float x) {
  // Vertex i sits at angle 2π·i/n on a unit circle shifted by x, and z rises 0.5 per vertex, so no
  // two vertices are equal. For example, n = 4 and x = 2 put vertex 0 at (3, 0, 0) and vertex 1 at
  // (2, 1, 0.5).
  std::vector<MeshVertex> v(n);
  for (int i = 0; i < n; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
    // Clearing the whole vertex first keeps every field the fan does not set at zero, so the
    // written bytes are the same on every run.
    v[i] = {};
    v[i].x = x + std::cos(a);
    v[i].y = std::sin(a);
    v[i].z = 0.5f * static_cast<float>(i);
    v[i].nz = 1.0f;
    v[i].tu0 = static_cast<float>(i) / static_cast<float>(n);
    v[i].tv1 = 0.25f;
  }
  return v;
}

// Each test builds a model under model_.root, saves it with Save, and inspects the chunks; objects
// made through the New helpers are added to owned_ and released in TearDown.
class BinaryWriterTest : public StartedEngine {
 protected:
  void SetUp() override {
    StartedEngine::SetUp();
    // Packing and key thinning are switched off so that every test starts from plain, unthinned
    // writes; tests that change them rely on TearDown to reset them.
    CompressSavedModels = 0;
    KeyReductionMode = 0;
    TestPath("drives/c/placeholder");  // makes drive C's folder
    // model_ is cleared before the root is made, so no field keeps a set from an earlier test.
    model_ = {};
    ASSERT_EQ(0, CreateFrame(nullptr, &model_.root));
    SetObjectName(AsObject(model_.root), "Root");
  }
  void TearDown() override {
    // The model's objects are released first, and only then the helpers' own references.
    ReleaseModelObjects(&model_);
    for (EngineObject* o : owned_) ReleaseObject(o);
    CompressSavedModels = 0;
    KeyReductionMode = 0;
    StartedEngine::TearDown();
  }

  // A host path on drive C and its Linux form.
  static std::string WindowsPath(const std::string& name) { return "C:\\" + name; }
  // TestPath maps drive C to a folder under the test prefix, so the Windows path and this host
  // path name the same file.
  static std::string HostPath(const std::string& name) { return TestPath("drives/c/" + name); }

  // Saves the model to C:\name and gives the file's bytes ("" when the save failed).
  std::string Save(const std::string& name) {
    // A failed save gives an empty string; every valid file is at least the 12-byte header long,
    // so the two never mix.
    if (!SaveModelBinary(&model_, WindowsPath(name).c_str())) return "";
    return ReadTestFile(HostPath(name));
  }

  // EXPECT rather than ASSERT, because the helper returns a value; if creation fails it returns
  // nullptr and the test goes on to fail later.
  Frame* AddFrame(Frame* parent, const char* name) {
    Frame* frame = nullptr;
    EXPECT_EQ(0, CreateFrame(parent, &frame));
    SetObjectName(AsObject(frame), name);
    return frame;
  }
  // Only alpha varies between materials; diffuse and power are fixed, so a record's bytes differ
  // between tests only by name and alpha.
  Material* NewMaterial(const char* name, float alpha) {
    Material* m = nullptr;
    EXPECT_EQ(0, CreateMaterial(&m));
    D3DMATERIAL7 data = {};
    data.diffuse = {0.5f, 0.25f, 0.125f, alpha};
    data.power = 8.0f;
    SetMaterialData(m, &data);
    SetObjectName(AsObject(m), name);
    owned_.push_back(AsObject(m));
    return m;
  }
  // file_name is set apart from the object name, so tests can check which of the two the writer
  // records and how it cuts the folder off; snprintf cuts a path that is too long to fit the
  // buffer.
  Texture* NewTexture(const char* name, const char* file) {
    Texture* t = nullptr;
    EXPECT_EQ(0, CreateBlankTexture(&t, 8, 8, D3DX_SF_A8R8G8B8));
    SetObjectName(AsObject(t), name);
    std::snprintf(t->file_name, sizeof t->file_name, "%s", file);
    owned_.push_back(AsObject(t));
    return t;
  }
  // The indices make a triangle list fan from vertex 0: n vertices give n − 2 triangles and 3(n −
  // 2) indices. For example, 5 vertices give {0,1,2, 0,2,3, 0,3,4}, which is 9 indices. Passing a
  // null name leaves the mesh unnamed.
  Mesh* NewMesh(const char* name, int vertices, float x, Material* m, Texture* t) {
    Mesh* mesh = nullptr;
    EXPECT_EQ(0, CreateMesh(&mesh, kMeshVertexFormat, vertices));
    const std::vector<MeshVertex> v = FanVertices(vertices, x);
    std::vector<uint16_t> idx;
    for (int i = 1; i + 1 < vertices; ++i) idx.insert(idx.end(), {0, uint16_t(i), uint16_t(i + 1)});
    EXPECT_EQ(0, SetMeshVertices(mesh, v.data(), vertices, idx.data(), uint32_t(idx.size())));
    if (m) SetMeshMaterial(mesh, m);
    if (t) SetMeshTextureAt(mesh, 0, t);
    if (name) SetObjectName(AsObject(mesh), name);
    owned_.push_back(AsObject(mesh));
    return mesh;
  }
  Animation* NewAnimation(Frame* target) {
    Animation* a = nullptr;
    EXPECT_EQ(0, CreateAnimation(&a));
    SetAnimationTargetFrame(a, target);
    owned_.push_back(AsObject(a));
    return a;
  }

  ModelRecord model_;
  std::vector<EngineObject*> owned_;  // our own references, released after the model's
};

// ---- Round trips -------------------------------------------------------------------------------

// A model of every chunk kind, read from a file the tests' builder makes, saved, and read back.
class RoundTripTest : public StartedEngine, public ::testing::WithParamInterface<char> {
 protected:
  // The fixture registers its textures by name before the first read, and TearDown releases both
  // models, the textures and the packing flag.
  void SetUp() override {
    StartedEngine::SetUp();
    TestPath("drives/c/placeholder");
    // Both reads run under these same global settings, so nothing about naming changes between
    // them.
    ModelNamePrefix = nullptr;
    std::strcpy(ModelFileName, "MODEL.BIN");
    // The second read makes meshes of its own rather than finding the first read's by name.
    EngineOptions.NoMeshSharing = 1;
    // The fixture's textures are registered beforehand, so no image file is needed.
    for (const char* name : {"tex_a.bmp", "spark.bmp"}) {
      Texture* t = nullptr;
      ASSERT_EQ(0, CreateBlankTexture(&t, 8, 8, D3DX_SF_A8R8G8B8));
      SetObjectName(AsObject(t), name);
      textures_.push_back(t);
    }
  }
  void TearDown() override {
    ReleaseModelObjects(&first_);
    ReleaseModelObjects(&second_);
    for (Texture* t : textures_) ReleaseObject(t);
    CompressSavedModels = 0;
    StartedEngine::TearDown();
  }
  // Whether the bytes are packed is decided from the header's fourth byte, 'N' as in "OBJN",
  // rather than from the test parameter. A buffer of three bytes or fewer counts as unpacked.
  static int32_t Read(const std::string& bytes, ModelRecord* model) {
    model->compressed = bytes.size() > 3 && bytes[3] == 'N';
    return ReadBinaryModelBytes(model, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                nullptr);
  }

  ModelRecord first_ = {};
  ModelRecord second_ = {};
  std::vector<Texture*> textures_;
};

TEST_P(RoundTripTest, EveryChunkKindReadsBackObjectByObject) {
  // The builder writes the fixture model in the 'M' form; the parameter only picks how it is saved
  // again.
  ASSERT_EQ(1, Read(BuildBinaryModel(MakeEveryChunkModel(), 'M').bytes, &first_));
  ASSERT_NE(first_.root, nullptr);
  CompressSavedModels = GetParam() == 'N';
  ASSERT_EQ(1, SaveModelBinary(&first_, "C:\\round.bin"));
  const std::string file = ReadTestFile(TestPath("drives/c/round.bin"));
  // The saved header's fourth byte must match the parameter: 'M' when plain, 'N' when packed.
  ASSERT_EQ(file[3], GetParam());

  // The saved model as it stands after the save (its rest state and rewrites included), then
  // let go of, so the second read names its objects alike.
  const std::vector<std::string> expected = DumpModel(first_);
  // The fog is a global, so it is copied and then zeroed. Matching it later proves the second read
  // set it from the file and did not just leave it in place.
  const FogSettingsRecord fog = FogSettings;
  ReleaseModelObjects(&first_);
  FogSettings = {};
  ASSERT_EQ(1, Read(file, &second_));
  const std::vector<std::string> actual = DumpModel(second_);

  // A floor on the dump's length, so the comparison cannot pass on a model that has almost nothing
  // in it.
  EXPECT_GT(expected.size(), 40u);
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], actual[i]) << "line " << i;
  EXPECT_EQ(0, std::memcmp(&fog, &FogSettings, sizeof fog));
  // The second read must bring back each of the eleven sets the fixture model has.
  for (const void* set : {(const void*)second_.animation_set, (const void*)second_.particle_set,
                          (const void*)second_.cloth_set, (const void*)second_.vertex_constraint_set,
                          (const void*)second_.skin_envelope_set, (const void*)second_.jiggle_deformer_set,
                          (const void*)second_.morph_animation_set, (const void*)second_.texture_animation_set,
                          (const void*)second_.texture_pattern_animation_set,
                          (const void*)second_.material_animation_set,
                          (const void*)second_.light_animation_set})
    EXPECT_NE(set, nullptr);
}

// Runs the round trip once saved plain ('M') and once packed ('N').
INSTANTIATE_TEST_SUITE_P(Versions, RoundTripTest, ::testing::Values('M', 'N'));

// ---- Chunks and records ------------------------------------------------------------------------

TEST_F(BinaryWriterTest, ModelWithoutSetsHasItsSceneChunksAndAlwaysFog) {
  // A bare frame: FRAM and the fog only.
  std::string file = Save("bare.bin");
  // The header is "OBJM" followed by eight zero bytes, twelve in all; the chunks come right after
  // it.
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.substr(0, 4), "OBJM");
  EXPECT_EQ(file.substr(4, 8), std::string(8, '\0'));
  EXPECT_EQ(TagsOf(file), (std::vector<std::string>{"FRAM", "FOG "}));
  // The fog chunk holds exactly one record, even though the model sets no fog.
  EXPECT_EQ(PayloadOf(ChunksOf(file), "FOG ")->size(), sizeof(FileFogRecord));

  // With a mesh, its material and texture, a light and a blend mesh: every scene chunk in order.
  Frame* child = AddFrame(model_.root, "Child");
  SetFrameVisual(child, AsObject(NewMesh("Body@model.bin", 5, 0, NewMaterial("Skin", 1),
                                         NewTexture("skin.bmp", "tex\\skin.bmp"))));
  Light* light = nullptr;
  ASSERT_EQ(0, CreateLight(&light, nullptr));
  SetFrameLight(child, light);
  ReleaseObject(light);
  BlendMesh* blend = nullptr;
  ASSERT_EQ(0, CreateBlendMesh(&blend, kMeshVertexFormat, 3));
  const std::vector<MeshVertex> a = FanVertices(3, 0), b = FanVertices(3, 1);
  const uint16_t idx[3] = {0, 1, 2};
  ASSERT_EQ(0, SetBlendMeshVertices(blend, a.data(), 3, idx, 3, b.data()));
  SetFrameBlendMesh(model_.root, blend, child);
  ReleaseObject(blend);

  file = Save("scene.bin");
  ASSERT_FALSE(file.empty());
  // The order is materials, textures, lights, meshes, blend meshes, frames, then fog. So any
  // record that others name by id comes before them.
  EXPECT_EQ(TagsOf(file), (std::vector<std::string>{"MATE", "TEXT", "LIGH", "MESH", "BLND",
                                                    "FRAM", "FOG "}));
  const std::vector<Chunk> chunks = ChunksOf(file);
  // Two frames, root and Child, at 396 bytes each.
  EXPECT_EQ(PayloadOf(chunks, "FRAM")->size(), 2u * 396u);
  // The heads take 72 + 332 bytes, then 5 vertices at 60 bytes and 9 indices at 2 bytes: 404 + 300
  // + 18 = 722.
  EXPECT_EQ(PayloadOf(chunks, "MESH")->size(), 72u + 332u + 5u * 60u + 9u * 2u);
  // The blend mesh writes both vertex sets, a and b, of 3 vertices each, then 3 indices: 404 + 360
  // + 6 = 770.
  EXPECT_EQ(PayloadOf(chunks, "BLND")->size(), 72u + 332u + 2u * 3u * 60u + 3u * 2u);
  // The mesh's head name stops at "@"; the texture's image is named without its folder.
  EXPECT_STREQ(PayloadOf(chunks, "MESH")->c_str(), "Body");
  // The texture's image name starts 68 bytes into its record.
  EXPECT_STREQ(PayloadOf(chunks, "TEXT")->c_str() + 68, "skin.bmp");
}

TEST_F(BinaryWriterTest, SharedTextureIsWrittenOnceAndNamedByBothMeshes) {
  Texture* shared = NewTexture("shared.bmp", "shared.bmp");
  Material* material = NewMaterial("Shared", 1);
  Frame* a = AddFrame(model_.root, "A");
  Frame* b = AddFrame(model_.root, "B");
  SetFrameVisual(a, AsObject(NewMesh("MeshA", 3, 0, material, shared)));
  SetFrameVisual(b, AsObject(NewMesh("MeshB", 4, 2, material, shared)));

  const std::vector<Chunk> chunks = ChunksOf(Save("shared.bin"));
  ASSERT_NE(PayloadOf(chunks, "TEXT"), nullptr);
  // One record each, even though two meshes use the material and the texture.
  ASSERT_EQ(PayloadOf(chunks, "TEXT")->size(), sizeof(FileTextureRecord));
  ASSERT_EQ(PayloadOf(chunks, "MATE")->size(), sizeof(FileMaterialRecord));
  // Offset 64 holds each record's id, which the meshes use to name the record.
  const uint32_t texture_id = FieldAt<uint32_t>(*PayloadOf(chunks, "TEXT"), 64);
  const uint32_t material_id = FieldAt<uint32_t>(*PayloadOf(chunks, "MATE"), 64);
  EXPECT_NE(texture_id, 0u);
  const std::string& meshes = *PayloadOf(chunks, "MESH");
  // The first mesh has 3 vertices, so 1 triangle and 3 indices: 404 + 180 + 6 = 590 bytes. The
  // second mesh starts there.
  const size_t second = 72 + 332 + 3 * 60 + 3 * 2;
  for (size_t at : {size_t{0}, second}) {
    // Inside each mesh, after the 72-byte head, the material id sits at +4 and the texture id at
    // +8.
    EXPECT_EQ(FieldAt<uint32_t>(meshes, at + 72 + 4), material_id);
    EXPECT_EQ(FieldAt<uint32_t>(meshes, at + 72 + 8), texture_id);
  }
}

TEST_F(BinaryWriterTest, MeshListsOfOneAndOfSeveralMembers) {
  // A list of one is written as its member under the list's id; a list of several as
  // sub-meshes, a member with an undeformed copy of its vertices writing that copy.
  MeshList* one = nullptr;
  MeshList* several = nullptr;
  ASSERT_EQ(0, CreateMeshList(&one));
  ASSERT_EQ(0, CreateMeshList(&several));
  owned_.push_back(AsObject(one));
  owned_.push_back(AsObject(several));
  SetObjectName(AsObject(several), "Pair@file");
  AddMeshListMesh(one, NewMesh("Only@file", 3, 0, nullptr, nullptr));
  Mesh* skinned = NewMesh("Skinned", 3, 1, nullptr, nullptr);
  std::vector<MeshVertex> bind = FanVertices(3, 7);
  // The bind pose is a fan at x = 7, unlike the live fan at x = 1, so the written bytes show which
  // copy was used.
  skinned->bind_pose = static_cast<MeshVertex*>(MemAlloc(3 * sizeof(MeshVertex)));
  std::memcpy(skinned->bind_pose, bind.data(), 3 * sizeof(MeshVertex));
  AddMeshListMesh(several, NewMesh("First", 4, 2, nullptr, nullptr));
  AddMeshListMesh(several, skinned);
  SetFrameVisual(AddFrame(model_.root, "One"), AsObject(one));
  SetFrameVisual(AddFrame(model_.root, "Several"), AsObject(several));

  const std::vector<Chunk> chunks = ChunksOf(Save("lists.bin"));
  const std::string& mesh = *PayloadOf(chunks, "MESH");
  const std::string& fram = *PayloadOf(chunks, "FRAM");
  EXPECT_STREQ(mesh.c_str(), "Only");
  // The 4-byte word at 68 holds the member count.
  EXPECT_EQ(FieldAt<uint32_t>(mesh, 68), 1u);
  // The second frame record, "One", stores at 176 the id of its visual, and the lone member is
  // written under that same id.
  EXPECT_EQ(FieldAt<uint32_t>(mesh, 64), FieldAt<uint32_t>(fram, 396 + 176));  // the list's id
  // The list of several starts after the single member's 590 bytes.
  const size_t list = 72 + 332 + 3 * 60 + 3 * 2;
  EXPECT_STREQ(mesh.c_str() + list, "Pair");
  EXPECT_EQ(FieldAt<uint32_t>(mesh, list + 68), 2u);
  // Each sub-mesh is named from the list's head name, "_" and its index padded to three places.
  EXPECT_STREQ(mesh.c_str() + list + 72, "Pair_  0");
  // The list head takes 72 bytes. Then each sub-mesh takes 72 + 332 bytes of heads plus its data;
  // the first has 4 vertices and 6 indices, so it takes 404 + 240 + 12 = 656.
  const size_t second = list + 72 + 72 + 332 + 4 * 60 + 6 * 2;
  EXPECT_STREQ(mesh.c_str() + second, "Pair_  1");
  // The skinned member's vertex bytes in the file are its bind pose, not its live vertices.
  EXPECT_EQ(mesh.substr(second + 72 + 332, 3 * 60),
            std::string(reinterpret_cast<const char*>(bind.data()), 3 * 60));
  // After the save the live vertices equal the bind pose, so the save also rewrote the mesh in
  // memory.
  EXPECT_EQ(0, std::memcmp(skinned->vertices, bind.data(), 3 * sizeof(MeshVertex)));
  // The chunk ends right after the second sub-mesh, with nothing after it.
  EXPECT_EQ(mesh.size(), second + 72 + 332 + 3 * 60 + 3 * 2);
}

TEST_F(BinaryWriterTest, MeshesOfOddEvenAndNoIndicesRoundTripInEveryOrder) {
  // An odd index count leaves whatever follows it 2 bytes off a 4-byte boundary: the mesh after
  // it, its empty index array included, must read back all the same.
  struct Shape {
    const char* name;
    int primitive;  // 1 strip, 0 list
    std::vector<uint16_t> indices;
    int vertices;
  };
  // Five indices as a strip (odd), six as a list (even), and none at all, so each kind appears
  // after each other kind.
  const Shape shapes[3] = {
      {"odd", 1, {0, 1, 2, 3, 4}, 5},
      {"even", 0, {0, 1, 2, 0, 2, 3}, 4},
      {"none", 0, {}, 3},
  };
  ModelNamePrefix = nullptr;
  for (const char letter : {'M', 'N'}) {
    int order[3] = {0, 1, 2};
    // next_permutation starting from sorted order visits all 6 orders, so for both letters that
    // makes 12 saves and 12 reads.
    do {
      const std::string trace = std::string(1, letter) + " " + shapes[order[0]].name + " " +
                                shapes[order[1]].name + " " + shapes[order[2]].name;
      SCOPED_TRACE(trace);
      ModelRecord saved = {};
      ASSERT_EQ(0, CreateFrame(nullptr, &saved.root));
      SetObjectName(AsObject(saved.root), "Top");
      for (int k = 0; k < 3; ++k) {
        const Shape& s = shapes[order[k]];
        Mesh* mesh = nullptr;
        ASSERT_EQ(0, CreateMesh(&mesh, kMeshVertexFormat, s.vertices));
        // The shape's own index shifts its fan along x, which the check below uses to tell the
        // meshes apart.
        const std::vector<MeshVertex> v = FanVertices(s.vertices, static_cast<float>(order[k]));
        ASSERT_EQ(0, SetMeshVertices(mesh, v.data(), s.vertices, s.indices.data(),
                                     static_cast<uint32_t>(s.indices.size())));
        // The primitive kind is set after SetMeshVertices, so that call cannot reset it.
        mesh->primitive_kind = s.primitive;
        SetObjectName(AsObject(mesh), (std::string(s.name) + "@file").c_str());
        SetFrameVisual(AddFrame(saved.root, s.name), AsObject(mesh));
        ReleaseObject(mesh);
      }
      CompressSavedModels = letter == 'N';
      ASSERT_EQ(1, SaveModelBinary(&saved, WindowsPath("orders.bin").c_str()));
      // The saved model is released before the read, so every object checked below comes from the
      // file.
      ReleaseModelObjects(&saved);
      const std::string file = ReadTestFile(HostPath("orders.bin"));
      ASSERT_EQ(letter, file[3]);

      ModelRecord read = {};
      read.compressed = letter == 'N';
      ASSERT_EQ(1, ReadBinaryModelBytes(&read, file.data(), static_cast<uint32_t>(file.size()),
                                        nullptr));
      ASSERT_NE(nullptr, read.root);
      for (int k = 0; k < 3; ++k) {
        const Shape& s = shapes[order[k]];
        SCOPED_TRACE(s.name);
        Frame* frame = nullptr;
        // The frames carry the bare shape names, while the meshes' names end in "@file"; the
        // lookup goes by frame.
        ASSERT_TRUE(FindFrameByName(read.root, s.name, &frame));
        ASSERT_EQ(kTypeMesh, GetObjectType(frame->visual));
        const Mesh* mesh = reinterpret_cast<const Mesh*>(frame->visual);
        ASSERT_EQ(static_cast<uint32_t>(s.vertices), mesh->vertex_count);
        // The fan of shape k sits around x = its index: cos 0 = 1 further along.
        EXPECT_EQ(static_cast<float>(order[k]) + 1.0f, mesh->vertices[0].x);
        EXPECT_EQ(s.primitive, mesh->primitive_kind);
        ASSERT_EQ(s.indices.size(), mesh->index_count);
        for (size_t i = 0; i < s.indices.size(); ++i) EXPECT_EQ(s.indices[i], mesh->indices[i]);
      }
      ReleaseModelObjects(&read);
    } while (std::next_permutation(order, order + 3));
  }
}

TEST_F(BinaryWriterTest, MorphKeysHoldNoMoreVerticesThanTheirMesh) {
  Mesh* mesh = NewMesh("Face", 3, 0, nullptr, nullptr);
  SetFrameVisual(model_.root, AsObject(mesh));
  MorphAnimation* track = nullptr;
  ASSERT_EQ(0, CreateMorphAnimation(&track));
  SetMorphAnimationMesh(track, mesh);
  // The key carries 5 vertices while its mesh has 3.
  std::vector<MeshVertex> wide = FanVertices(5, 3);  // more vertices than the mesh
  MorphKey key = {};
  key.vertex_count = 5;
  key.vertices = wide.data();
  std::strcpy(key.name, "wide");
  ASSERT_EQ(0, AddMorphAnimationKey(track, 0.0f, &key));
  ASSERT_EQ(0, CreateMorphAnimationSet(&model_.morph_animation_set));
  AddMorphAnimationToSet(model_.morph_animation_set, track);
  ReleaseObject(track);

  const std::string morp = *PayloadOf(ChunksOf(Save("morph.bin")), "MORP");
  // The first key starts 24 bytes into the track, which follows the set header.
  const size_t key_at = kSetHeaderSize + 24;
  // A key is a 12-byte head, the vertices and a 64-byte name; only 3 vertices of 60 bytes are
  // written, not the key's 5.
  ASSERT_EQ(morp.size(), key_at + 12 + 3 * 60 + 64);
  EXPECT_EQ(FieldAt<uint32_t>(morp, kSetHeaderSize + 20), 1u);
  // The key's vertex count, at 8 in its head, is cut down to the mesh's 3.
  EXPECT_EQ(FieldAt<int32_t>(morp, key_at + 8), 3);
  EXPECT_STREQ(morp.c_str() + key_at + 12 + 3 * 60, "wide");
}

TEST_F(BinaryWriterTest, MaterialRecordCarriesWorkingAlphaAndItsChecksum) {
  // 63 characters plus the terminator fill a 64-byte name.
  const std::string long_name(63, 'n');  // the longest an object name can be
  Material* material = NewMaterial(long_name.c_str(), 0.5f);
  material->working_alpha = 0.75f;
  SetFrameVisual(model_.root, AsObject(NewMesh("M", 3, 0, material, nullptr)));

  const std::string mate = *PayloadOf(ChunksOf(Save("mate.bin")), "MATE");
  ASSERT_EQ(mate.size(), sizeof(FileMaterialRecord));
  // A name of 60 or more characters keeps 60 and runs into the checksum field.
  EXPECT_EQ(mate.substr(0, 60), long_name.substr(0, 60));
  // The diffuse alpha slot holds working_alpha, 0.75, not the 0.5 set through the material data.
  EXPECT_EQ(FieldAt<float>(mate, 68 + 12), 0.75f);  // diffuse alpha slot
  EXPECT_EQ(FieldAt<float>(mate, 136), 0.75f);
  // The checksum at 60 is RecordSum over 19 units starting at 64, so it covers the id and
  // everything after it, and not the name.
  EXPECT_EQ(FieldAt<uint32_t>(mate, 60), RecordSum(mate.data() + 64, 19));
}

TEST_F(BinaryWriterTest, IdsAreSmallUniqueAndTheTopFrameHasNoParent) {
  // The model's root hangs under another frame, and one frame attaches to a frame outside.
  Frame* outside = AddFrame(nullptr, "Outside");
  owned_.push_back(AsObject(outside));
  // AddFrameChild gives back the child, so the root now has a parent outside the model.
  ASSERT_EQ(AddFrameChild(outside, model_.root), model_.root);
  Frame* child = AddFrame(model_.root, "Child");
  child->attach_target = outside;
  std::snprintf(child->attach_name, sizeof child->attach_name, "Outside");

  const std::string fram = *PayloadOf(ChunksOf(Save("ids.bin")), "FRAM");
  // Only the root and Child are written; the outside frame gets no record of its own.
  ASSERT_EQ(fram.size(), 2u * 396u);
  const uint32_t root_id = FieldAt<uint32_t>(fram, 64);
  const uint32_t child_id = FieldAt<uint32_t>(fram, 396 + 64);
  // Ids start at 1, which leaves 0 to mean "no parent" in the root's record.
  EXPECT_EQ(root_id, 1u);
  EXPECT_EQ(FieldAt<uint32_t>(fram, 172), 0u);  // the root's parent id
  EXPECT_EQ(FieldAt<uint32_t>(fram, 396 + 172), root_id);
  // The attach target still gets an id at 360, distinct from both written frames, even though it
  // has no record.
  const uint32_t target_id = FieldAt<uint32_t>(fram, 396 + 360);
  EXPECT_NE(target_id, 0u);
  EXPECT_NE(target_id, root_id);
  EXPECT_NE(target_id, child_id);
  // The attach name is copied into the record at 232.
  EXPECT_STREQ(fram.c_str() + 396 + 232, "Outside");
}

TEST_F(BinaryWriterTest, IkModeTwoTurnsTheLiveFrameByItsAnglesKeepingTranslation) {
  Frame* joint = AddFrame(model_.root, "Joint");
  // The local matrix starts as a pure translation, and the save must keep that translation.
  D3DXMatrixTranslation(&joint->local, 1.0f, 2.0f, 3.0f);
  joint->ik_mode = 2;
  joint->ik_joint_count = 3;
  joint->ik_effector = model_.root;
  // Angles are in degrees: 90 about Y becomes a rotation of π/2 radians.
  joint->angles = D3DXVECTOR3(0.0f, 90.0f, 0.0f);

  const std::string fram = *PayloadOf(ChunksOf(Save("ik.bin")), "FRAM");
  ASSERT_EQ(fram.size(), 2u * 396u);
  D3DXMATRIX expected;
  D3DXMatrixRotationY(&expected, 1.5707963f);
  expected._41 = 1.0f;
  expected._42 = 2.0f;
  expected._43 = 3.0f;
  for (int i = 0; i < 16; ++i) {
    // The live matrix is rebuilt from the angles, within 1e-6, with its translation row kept as 1,
    // 2, 3.
    EXPECT_NEAR((&joint->local._11)[i], (&expected._11)[i], 1e-6f) << "live element " << i;
    // The file holds exactly the rebuilt live matrix, 16 floats starting 68 bytes into the record.
    EXPECT_EQ(FieldAt<float>(fram, 396 + 68 + 4 * i), (&joint->local._11)[i]) << "element " << i;
  }
  // Mode, joint count and the effector's id follow at 368, 372 and 376; the effector is the root,
  // so its id is the root's.
  EXPECT_EQ(FieldAt<uint32_t>(fram, 396 + 368), 2u);
  EXPECT_EQ(FieldAt<uint32_t>(fram, 396 + 372), 3u);
  EXPECT_EQ(FieldAt<uint32_t>(fram, 396 + 376), FieldAt<uint32_t>(fram, 64));
}

TEST_F(BinaryWriterTest, ParticleMadeFramesAreSkippedWithTheirSubtrees) {
  Frame* made = AddFrame(model_.root, "Made");
  // A particle-made frame is left out together with its child, so only the root and Kept remain.
  made->particle_made = 1;
  AddFrame(made, "UnderMade");
  AddFrame(model_.root, "Kept");
  const std::string fram = *PayloadOf(ChunksOf(Save("made.bin")), "FRAM");
  ASSERT_EQ(fram.size(), 2u * 396u);
  EXPECT_STREQ(fram.c_str() + 396, "Kept");
}

// ---- Key thinning ------------------------------------------------------------------------------

struct ThinningCase {
  int32_t mode;
  // Each case lists one position x per whole time, and the times that should remain.
  std::vector<float> xs;  // position x of the keys at 0, 1, 2, ...
  std::vector<float> kept;
};

// Builds on the writer fixture, so model_, the helpers and the reset of KeyReductionMode all apply
// here too.
class KeyThinningTest : public BinaryWriterTest,
                        public ::testing::WithParamInterface<ThinningCase> {};

TEST_P(KeyThinningTest, KeepsFirstLastAndChangingKeys) {
  const ThinningCase& c = GetParam();
  Animation* animation = NewAnimation(model_.root);
  // Position and scale keys at each whole time. Scale never changes, so only the x values decide
  // what is thinned.
  for (size_t t = 0; t < c.xs.size(); ++t) {
    AddAnimationPositionKey(animation, float(t), c.xs[t], 0.0f, 0.0f);
    AddAnimationScaleKey(animation, float(t), 1.0f, 1.0f, 1.0f);
  }
  // Within the tolerance counts as the same value.
  PrepareAnimation(animation);
  ASSERT_EQ(0, CreateAnimationSet(&model_.animation_set));
  AddAnimationToSet(model_.animation_set, animation);

  KeyReductionMode = c.mode;
  const std::string anim = *PayloadOf(ChunksOf(Save("thin.bin")), "ANIM");
  std::vector<float> written;
  // The key count sits at +20 in the track, and the keys follow at +24, 220 bytes each, with time
  // first.
  const uint32_t count = FieldAt<uint32_t>(anim, kSetHeaderSize + 20);
  for (uint32_t k = 0; k < count; ++k)
    written.push_back(FieldAt<float>(anim, kSetHeaderSize + 24 + 220 * k));
  EXPECT_EQ(written, c.kept);
  // The live track was thinned the same way.
  std::vector<float> live;
  // FindAnimationKey returns nonzero where a key lies at t, so this lists the times the live track
  // still has.
  for (float t = 0; t < float(c.xs.size()); t += 1.0f) {
    int32_t before, next;
    if (FindAnimationKey(animation, t, &before, &next)) live.push_back(t);
  }
  EXPECT_EQ(live, c.kept);
}

// Mode 0 keeps every key. Mode 1 drops a key equal to both its neighbours: in 0,0,0,5,5,5,5 keys
// 1, 4 and 5 go, and 0.0005 counts as 0. Mode 2 keeps 0, 2, 4, 6 on a steady ramp and 0, 4, 6 on
// the step.
INSTANTIATE_TEST_SUITE_P(
    Modes, KeyThinningTest,
    ::testing::Values(
        ThinningCase{0, {0, 0, 0, 5, 5, 5, 5}, {0, 1, 2, 3, 4, 5, 6}},
        ThinningCase{1, {0, 0, 0, 5, 5, 5, 5}, {0, 2, 3, 6}},
        ThinningCase{1, {0, 0.0005f, 0, 0, 1}, {0, 3, 4}},
        ThinningCase{2, {0, 1, 2, 3, 4, 5, 6}, {0, 2, 4, 6}},
        ThinningCase{2, {0, 0, 0, 0, 5, 5, 5}, {0, 4, 6}}));

TEST_F(BinaryWriterTest, AnimationKeysAreWrittenOnlyAtWholeTimes) {
  // Keys at 0, 1.5, 3, 4.75 and 6: the file keeps those at 0, 3 and 6, each with its own value
  // (not one taken near a fractional key, nor a fractional key cut to a whole time).
  Animation* animation = NewAnimation(model_.root);
  // The two keys at fractional times must not show up in the file, either moved to a whole time or
  // as a source of values.
  const float keys[5][2] = {{0, 10}, {1.5f, 20}, {3, 30}, {4.75f, 40}, {6, 50}};
  for (const auto& key : keys) AddAnimationPositionKey(animation, key[0], key[1], 0, 0);
  PrepareAnimation(animation);
  ASSERT_EQ(0, CreateAnimationSet(&model_.animation_set));
  AddAnimationToSet(model_.animation_set, animation);

  const std::string anim = *PayloadOf(ChunksOf(Save("whole.bin")), "ANIM");
  const size_t head = kSetHeaderSize, first = head + 24;
  // The set's member count is 1: a single track.
  EXPECT_EQ(FieldAt<uint32_t>(anim, kSetHeaderCountOffset), 1u);
  ASSERT_EQ(FieldAt<uint32_t>(anim, head + 20), 3u);
  // Exactly three keys follow, and nothing after them.
  ASSERT_EQ(anim.size(), first + 3 * 220);
  const float expected[3][2] = {{0, 10}, {3, 30}, {6, 50}};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const size_t key = first + 220 * static_cast<size_t>(k);
    EXPECT_EQ(FieldAt<float>(anim, key), expected[k][0]);      // time
    EXPECT_EQ(FieldAt<int32_t>(anim, key + 4), 1);             // position channel
    EXPECT_EQ(FieldAt<float>(anim, key + 8), expected[k][1]);  // position x
  }
}

TEST_F(BinaryWriterTest, ATrackWhoseKeyZeroSetsNoChannelReadsBackWhole) {
  // Key 0 sets no channel, so the file's track starts at its key at 2; the reader puts that key
  // after a key 0 of its own, where the track's first key must lie, and refuses a first key
  // before 0.
  Animation* animation = NewAnimation(model_.root);
  // keys[0] is the key 0 the new track already holds; clearing its flags leaves it setting no
  // channel.
  TransformKey& zero = animation->track.keys[0];
  zero.position_flag = zero.rotation_flag = zero.scale_flag = 0;
  AddAnimationPositionKey(animation, 2, 20, 0, 0);
  AddAnimationPositionKey(animation, 5, 50, 0, 0);
  PrepareAnimation(animation);
  ASSERT_EQ(0, CreateAnimationSet(&model_.animation_set));
  AddAnimationToSet(model_.animation_set, animation);
  std::string file = Save("late.bin");
  // The search finds the ANIM tag, and 8 bytes skip the tag and size; the track's key count sits
  // just before its first key.
  const size_t anim = file.find("ANIM") + 8, first = anim + kSetHeaderSize + 24;
  // Only the keys at 2 and 5 are written; the empty key 0 is dropped.
  ASSERT_EQ(FieldAt<uint32_t>(file, first - 4), 2u);
  ASSERT_EQ(FieldAt<float>(file, first), 2.0f);

  // The first key's time is patched in place: 2.0 leaves the file valid, while −1 must make the
  // read refuse with 0.
  for (const float first_time : {2.0f, -1.0f}) {
    SCOPED_TRACE(first_time);
    std::memcpy(&file[first], &first_time, sizeof first_time);
    ModelRecord read = {};
    const int32_t result =
        ReadBinaryModelBytes(&read, file.data(), static_cast<uint32_t>(file.size()), nullptr);
    if (first_time < 0) {
      EXPECT_EQ(0, result);
      ReleaseModelObjects(&read);
      continue;
    }
    ASSERT_EQ(1, result);
    ASSERT_NE(nullptr, read.animation_set);
    ASSERT_EQ(1u, read.animation_set->member_count);
    const KeyedTrack<TransformKey>& track = read.animation_set->members[0]->track;
    ASSERT_EQ(3u, track.key_count);
    EXPECT_EQ(0.0f, track.keys[0].time);
    EXPECT_EQ(0, track.keys[0].position_flag | track.keys[0].rotation_flag |
                     track.keys[0].scale_flag);
    const float expected[2][2] = {{2, 20}, {5, 50}};
    // The keys are walked by their next links from key 0. A link of −1 ends the walk, and the
    // ASSERT stops the test before a bad index is used.
    for (int k = 0, at = track.keys[0].next; k < 2; ++k, at = at >= 0 ? track.keys[at].next : -1) {
      ASSERT_GT(at, 0);
      EXPECT_EQ(expected[k][0], track.keys[at].time);
      EXPECT_EQ(1, track.keys[at].position_flag);
      EXPECT_EQ(expected[k][1], track.keys[at].position.x);
    }
    ReleaseModelObjects(&read);
  }
}

TEST_F(BinaryWriterTest, MaterialTracksCarryTheirLoopFlag) {
  Material* material = NewMaterial("Glow", 1.0f);
  Mesh* lamp = NewMesh("Lamp", 3, 0, material, nullptr);
  SetFrameVisual(AddFrame(model_.root, "Lamp"), AsObject(lamp));
  ASSERT_EQ(0, CreateMaterialAnimationSet(&model_.material_animation_set));
  // Two tracks on one material, the first looping and the second not.
  for (const int32_t loop : {1, 0}) {
    MaterialAnimation* track = nullptr;
    ASSERT_EQ(0, CreateMaterialAnimation(&track));
    SetMaterialAnimationMaterial(track, material);
    D3DMATERIAL7 key = {};
    AddMaterialAnimationKey(track, 0.0f, &key);
    AddMaterialAnimationKey(track, 4.0f, &key);
    SetMaterialAnimationLoop(track, loop);
    AddMaterialAnimationToSet(model_.material_animation_set, track);
    ReleaseObject(track);
  }
  const std::string mata = *PayloadOf(ChunksOf(Save("loops.bin")), "MATA");
  // Two tracks of a 16-byte head and two 72-byte keys each; the loop word ends the head.
  const size_t entry = 16 + 2 * 72;
  ASSERT_EQ(mata.size(), kSetHeaderSize + 2 * entry);
  // The loop word is the last 4 bytes of each 16-byte track head, at +12.
  EXPECT_EQ(FieldAt<uint32_t>(mata, kSetHeaderSize + 12), 1u);
  EXPECT_EQ(FieldAt<uint32_t>(mata, kSetHeaderSize + entry + 12), 0u);
}

TEST_F(BinaryWriterTest, DropRedundantKeysLeavesTheEndsAndOtherModesAlone) {
  Animation* animation = NewAnimation(model_.root);
  // All four keys have the same value, so each middle key is redundant under mode 1.
  for (int t = 0; t <= 3; ++t) AddAnimationPositionKey(animation, float(t), 0, 0, 0);
  PrepareAnimation(animation);
  int32_t before, next;
  // The first four calls must change nothing: the ends, mode 0 and a time past the last key are
  // all left alone.
  DropRedundantKeys(animation, 3.0f, 1);  // the last key
  DropRedundantKeys(animation, 0.0f, 1);  // key 0
  DropRedundantKeys(animation, 2.0f, 0);  // mode 0 writes keys as they are
  DropRedundantKeys(animation, 9.0f, 1);  // past the end
  // The times checked still have keys; key 1 has not been asked about, so it is not checked.
  for (float t : {0.0f, 2.0f, 3.0f}) EXPECT_EQ(1, FindAnimationKey(animation, t, &before, &next));
  // Only a middle key under mode 1 is dropped.
  DropRedundantKeys(animation, 2.0f, 1);
  EXPECT_EQ(0, FindAnimationKey(animation, 2.0f, &before, &next));
}

// ---- Refusals ----------------------------------------------------------------------------------

TEST_F(BinaryWriterTest, RefusesWhatItCannotWriteAndLeavesTheTarget) {
  // A null model, a null path and a model with no root each return 0.
  EXPECT_EQ(0, SaveModelBinary(nullptr, WindowsPath("x.bin").c_str()));
  EXPECT_EQ(0, SaveModelBinary(&model_, nullptr));
  ModelRecord empty = {};
  EXPECT_EQ(0, SaveModelBinary(&empty, WindowsPath("x.bin").c_str()));

  // An end time a frame counter cannot count to.
  ASSERT_TRUE(WriteTestFile(HostPath("kept.bin"), "old bytes"));
  // A float cannot step by one past 2^24, and 16777218 lies above that, so a counter in frames
  // could never reach this end time; infinity is refused as well.
  for (float end : {std::numeric_limits<float>::infinity(), 16777218.0f}) {
    Animation* animation = NewAnimation(model_.root);
    animation->track.length = end;
    // The previous pass's set is released before the new one takes its place in model_.
    if (model_.animation_set) ReleaseObject(model_.animation_set);
    ASSERT_EQ(0, CreateAnimationSet(&model_.animation_set));
    AddAnimationToSet(model_.animation_set, animation);
    EXPECT_EQ(0, SaveModelBinary(&model_, WindowsPath("kept.bin").c_str())) << end;
    // The refusal comes before the target is opened, so its old bytes stay.
    EXPECT_EQ(ReadTestFile(HostPath("kept.bin")), "old bytes");
  }
}

TEST_F(BinaryWriterTest, ParticleWithoutElementsWritesZeroElementFields) {
  Mesh* quad = NewMesh("Quad", 4, 0, NewMaterial("P", 1), NewTexture("p.bmp", "p.bmp"));
  Particle* particle = nullptr;
  ASSERT_EQ(0, CreateParticle(&particle, model_.root, 0, AsObject(quad)));
  AddParticleCenterPositionKey(particle, 4.0f, 1, 2, 3);
  ASSERT_EQ(0, CreateParticleSet(&model_.particle_set));
  AddParticleToSet(model_.particle_set, particle);
  ReleaseObject(particle);

  const std::string part = *PayloadOf(ChunksOf(Save("part.bin")), "PART");
  // The first particle record follows the set header.
  const std::string record = part.substr(kSetHeaderSize, sizeof(FileParticleRecord));
  ASSERT_EQ(record.size(), sizeof(FileParticleRecord));
  EXPECT_EQ(FieldAt<uint32_t>(record, 72), 0u);  // element count
  EXPECT_EQ(record.substr(96, 64), std::string(64, '\0'));  // no element, no texture name
  EXPECT_EQ(record.substr(236, 56), std::string(56, '\0'));  // drift
  // The counts sit at 324 + 4·i; the one at i = 2 holds the centre positions, and those at 3 to 5
  // must be zero.
  for (int pass = 3; pass < 6; ++pass) EXPECT_EQ(FieldAt<uint32_t>(record, 324 + 4 * pass), 0u);
  EXPECT_EQ(FieldAt<uint32_t>(record, 324 + 8), 2u);  // centre positions at 0 and 4
}

// ---- Packing -----------------------------------------------------------------------------------

TEST_F(BinaryWriterTest, PackedFileHoldsTheSameImageBehindAnNHeader) {
  Frame* child = AddFrame(model_.root, "Child");
  SetFrameVisual(child, AsObject(NewMesh("Body", 40, 0, NewMaterial("Skin", 1), nullptr)));
  CompressSavedModels = 1;
  // The same model is saved packed and then plain, so the two images can be compared byte for
  // byte.
  std::string packed = Save("packed.bin");
  CompressSavedModels = 0;
  const std::string plain = Save("plain.bin");
  ASSERT_FALSE(packed.empty());
  ASSERT_FALSE(plain.empty());
  // The packed file keeps a 12-byte header of its own, with 'N' in place of 'M'.
  EXPECT_EQ(packed.substr(0, 12), std::string("OBJN") + std::string(8, '\0'));

  // The LZSS container starts right after that header.
  std::string container = packed.substr(12);
  const int32_t size = GetLzssUnpackedSize(container.data());
  // The unpacked size is the plain file plus a 256-byte zero tail: for a plain file of n bytes, n
  // + 256.
  ASSERT_EQ(size, int32_t(plain.size() + 256));
  // The decoder stops short of the container's last token, inside the zero tail; readers
  // allocate the tail zero-filled.
  std::string image(size, '\0');
  EXPECT_GE(DecompressLzss(container.data(), int32_t(container.size()), image.data()),
            int32_t(plain.size()));
  std::string expected = plain + std::string(256, '\0');
  // The unpacked image is the plain file with its own header letter also changed to 'N'.
  expected[3] = 'N';
  EXPECT_TRUE(image == expected) << "the unpacked image differs from the plain file";
}

// ---- Temporary files and the target ------------------------------------------------------------

TEST_F(BinaryWriterTest, TemporaryFolderKeepsNothingNewAndPlantedFilesStay) {
  SetFrameVisual(model_.root, AsObject(NewMesh("Body", 3, 0, nullptr, nullptr)));
  // The host folder behind the temporary path; GetTempPathA only has to return a path here.
  const std::string temp = TestPrefix() + "/temp";
  char windows_temp[MAX_PATH];
  ASSERT_GT(GetTempPathA(sizeof windows_temp, windows_temp), 0u);
  // Files planted under names a save might use must survive with their bytes unchanged.
  ASSERT_TRUE(WriteTestFile(temp + "/MeshTmp.tmp", "planted mesh"));
  ASSERT_TRUE(WriteTestFile(temp + "/FrameTmp.tmp", "planted frame"));
  const std::set<std::string> before = FolderEntries(temp);

  ASSERT_FALSE(Save("temp.bin").empty());
  EXPECT_EQ(FolderEntries(temp), before);
  EXPECT_EQ(ReadTestFile(temp + "/MeshTmp.tmp"), "planted mesh");
  EXPECT_EQ(ReadTestFile(temp + "/FrameTmp.tmp"), "planted frame");

  // A failed save cleans up too.
  HostFailCallsAfter("WriteFile", 3, 1, ERROR_DISK_FULL);
  EXPECT_TRUE(Save("temp.bin").empty());
  HostClearFaults();
  EXPECT_EQ(FolderEntries(temp), before);
}

TEST_F(BinaryWriterTest, FailedWritesReportZeroAndKeepTheExistingTarget) {
  SetFrameVisual(model_.root, AsObject(NewMesh("Body", 30, 0, NewMaterial("Skin", 1), nullptr)));
  const std::string good = Save("target.bin");
  ASSERT_FALSE(good.empty());
  // Every write the save makes, failed in turn: each stops it with 0 and the old file whole.
  for (int skip = 0;; ++skip) {
    ASSERT_TRUE(WriteTestFile(HostPath("target.bin"), "existing"));
    HostFailCallsAfter("WriteFile", skip, 1, ERROR_DISK_FULL);
    const int32_t saved = SaveModelBinary(&model_, WindowsPath("target.bin").c_str());
    int64_t unused;
    // HostShouldFail still returning true means the planned failure was never reached, so the save
    // made no more than skip writes.
    const bool failure_used = !HostShouldFail("WriteFile", &unused);
    HostClearFaults();
    if (!failure_used) {
      // The save ran out of writes before the failure came: it must have succeeded.
      EXPECT_EQ(saved, 1);
      EXPECT_TRUE(ReadTestFile(HostPath("target.bin")) == good);
      // The successful save must have made more than three writes, so the loop has failed several
      // different ones.
      EXPECT_GT(skip, 3);
      break;
    }
    EXPECT_EQ(saved, 0) << "write " << skip;
    EXPECT_EQ(ReadTestFile(HostPath("target.bin")), "existing") << "write " << skip;
  }
  // A target that cannot be written.
  EXPECT_EQ(0, SaveModelBinary(&model_, WindowsPath("missing-folder\\target.bin").c_str()));
}

TEST_F(BinaryWriterTest, TakenFolderNamesMakeTheSaveTryAnother) {
  // The folder calls report a name that exists, as they do when another save holds it.
  HostFailNextCalls("CreateDirectoryA", 3, ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(Save("retry.bin").empty());
  int64_t unused;
  // No failures are left queued, so the save asked for all three names.
  EXPECT_FALSE(HostShouldFail("CreateDirectoryA", &unused));  // all three were tried
  HostClearFaults();
}

TEST_F(BinaryWriterTest, SavesInTwoProcessesAtOnceStayApart) {
  // Each child saves a model of its own many times over; both files must come out whole.
  fflush(nullptr);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      const char* name = c == 0 ? "First" : "Second";
      SetObjectName(AsObject(model_.root), name);
      // Different names and vertex counts give the two files different sizes and contents, so any
      // mixing between them shows.
      Mesh* mesh = NewMesh(c == 0 ? "first" : "second", c == 0 ? 20 : 60, 0, nullptr, nullptr);
      SetFrameVisual(model_.root, AsObject(mesh));
      const std::string target = WindowsPath(std::string(name) + ".bin");
      int failures = 0;
      for (int i = 0; i < 30; ++i) failures += SaveModelBinary(&model_, target.c_str()) ? 0 : 1;
      // _exit ends the child without running gtest's or the program's exit handlers; the exit code
      // is the number of failed saves.
      _exit(failures);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (const char* name : {"First", "Second"}) {
    const std::string file = ReadTestFile(HostPath(std::string(name) + ".bin"));
    const std::vector<Chunk> chunks = ChunksOf(file);
    ASSERT_EQ(TagsOf(file), (std::vector<std::string>{"MESH", "FRAM", "FOG "})) << name;
    EXPECT_STREQ(PayloadOf(chunks, "FRAM")->c_str(), name);
    // STRCASEEQ, because the meshes are named "first" and "second" while the frames are "First"
    // and "Second".
    EXPECT_STRCASEEQ(PayloadOf(chunks, "MESH")->c_str(), name);
    const uint32_t vertices = std::strcmp(name, "First") == 0 ? 20 : 60;
    // For example, 20 vertices give 404 + 1200 + 18·6 = 1712 bytes, since 20 vertices make 18
    // triangles of 3 two-byte indices.
    EXPECT_EQ(PayloadOf(chunks, "MESH")->size(), 72u + 332u + vertices * 60u +
                                                     (vertices - 2) * 3u * 2u);
  }
}

}  // namespace
