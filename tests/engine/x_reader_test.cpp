// The .x text reader on a started engine: frames, meshes, materials, lights from frame names,
// the skin pass, the set objects and particles, and damaged texts refused without leaks.
// kova-test: timeout=300
#include "engine/modelio/x_reader.h"

#include <gtest/gtest.h>
#include <host/win32.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "engine/anim/animation.h"
#include "engine/anim/animation_set.h"
#include "engine/anim/light_animation.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/particle.h"
#include "engine/anim/skin_envelope.h"
#include "engine/anim/skin_envelope_set.h"
#include "engine/anim/texture_animation.h"
#include "engine/base/memory.h"
#include "engine/base/name_registry.h"
#include "engine/modelio/x_load_state.h"
#include "engine/modelio/x_particle_text.h"
#include "engine/render/device.h"
#include "engine/render/frame.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine_fixture.h"
#include "support/test_support.h"
#include "x_fixtures.h"

namespace {

// The outputs of one load; Release gives back what the test was handed.
struct Loaded {
  Frame* top = nullptr;
  AnimationSet* animation = nullptr;
  MaterialAnimationSet* material_animation = nullptr;
  TextureAnimationSet* texture_animation = nullptr;
  LightAnimationSet* light_animation = nullptr;
  ParticleSet* particles = nullptr;
  MorphAnimationSet* morph = nullptr;
  SkinEnvelopeSet* skin = nullptr;

  int32_t Text(const std::string& text, const char* prefix = nullptr) {
    return LoadXText(text.data(), prefix, static_cast<int32_t>(text.size()), nullptr, &top,
                     &animation, &material_animation, &texture_animation, &light_animation,
                     &particles, &morph, &skin);
  }
  int32_t File(const char* path, const char* prefix = nullptr) {
    return LoadXFile(path, prefix, nullptr, &top, &animation, &material_animation,
                     &texture_animation, &light_animation, &particles, &morph, &skin);
  }
  void Release() {
    if (animation) ReleaseObject(animation);
    if (material_animation) ReleaseObject(material_animation);
    if (texture_animation) ReleaseObject(texture_animation);
    if (light_animation) ReleaseObject(light_animation);
    if (particles) ReleaseObject(particles);
    if (skin) ReleaseObject(skin);
    if (top) ReleaseObject(top);
    *this = Loaded{};
  }
};

template <typename T>
T* Find(const std::string& name, int32_t type) {
  EngineObject* object = FindObjectByName(name.c_str(), type);
  if (object) ReleaseObject(object);  // the load keeps its own reference
  return reinterpret_cast<T*>(object);
}

Frame* Child(Frame* frame, int index = 0) {
  FrameChildNode* node = frame->first_child;
  for (int i = 0; node && i < index; ++i) node = node->next;
  return node ? node->child : nullptr;
}

D3DMATERIAL7 MaterialOf(Mesh* mesh) {
  D3DMATERIAL7 data = {};
  if (mesh && mesh->material) GetMaterialData(mesh->material, &data);
  return data;
}

int32_t RegisteredNames() {
  int32_t count = 0;
  for (int32_t i = 1; i < NameRegistry.count; ++i) count += NameRegistry.entries[i].name[0] != 0;
  return count;
}

class XReaderTest : public StartedEngine {};

TEST_F(XReaderTest, TopLevelMeshBecomesTheTopFrameVisual) {
  const int32_t counter = TopFrameCounter;
  Loaded a;
  ASSERT_EQ(1, a.Text(Crlf(kTriangle)));
  EXPECT_EQ(std::string(a.top->header.name), "_TopFrame_" + std::to_string(counter) + "_");
  EXPECT_EQ(TopFrameCounter, counter + 1);
  EXPECT_EQ(a.top->parent, SceneFrame);
  ASSERT_EQ(GetObjectType(a.top->visual), kTypeMesh);
  Mesh* mesh = reinterpret_cast<Mesh*>(a.top->visual);
  EXPECT_EQ(mesh->vertex_count, 3u);
  EXPECT_EQ(mesh->index_count, 3u);
  EXPECT_EQ(mesh->primitive_kind, 1);
  EXPECT_EQ(mesh->vertices[2].blend_weight, 2.0f);  // the source index
  // Without a material list the mesh gets a plain white material.
  EXPECT_STREQ(mesh->material->header.name, "MAT-Create");
  EXPECT_EQ(MaterialOf(mesh).dcvDiffuse.r, 1.0f);
  EXPECT_EQ(a.animation, nullptr);
  EXPECT_EQ(a.skin, nullptr);
  a.Release();

  Loaded b;
  ASSERT_EQ(1, b.Text(Crlf(kTriangle), "m1/"));
  EXPECT_EQ(std::string(b.top->header.name), "m1/_TopFrame_" + std::to_string(counter + 1) + "_");
  b.Release();
}

TEST_F(XReaderTest, ReadsVerticesFacesNormalsAndCoordinates) {
  Loaded a;
  ASSERT_EQ(1, a.Text(Crlf(kQuadMesh)));
  Frame* frame = Find<Frame>("Quad", kTypeFrame);
  ASSERT_NE(frame, nullptr);
  EXPECT_FLOAT_EQ(frame->local._41, 7.0f);  // the matrix, row by row
  Mesh* mesh = reinterpret_cast<Mesh*>(frame->visual);
  ASSERT_EQ(GetObjectType(AsObject(mesh)), kTypeMesh);
  ASSERT_EQ(mesh->vertex_count, 5u);
  // A quad fans into two triangles; a face of two indices makes none.
  const uint16_t fan[] = {0, 1, 2, 0, 2, 3};
  ASSERT_EQ(mesh->index_count, 6u);
  EXPECT_EQ(0, std::memcmp(mesh->indices, fan, sizeof fan));
  EXPECT_EQ(mesh->primitive_kind, 0);
  // Normals by position in the normal faces; the last use wins; the unused vertex keeps 0.
  EXPECT_EQ(mesh->vertices[0].nz, 1.0f);
  EXPECT_EQ(mesh->vertices[3].ny, 1.0f);
  EXPECT_EQ(mesh->vertices[4].nz, 0.0f);
  // Coordinates beyond the list's count are 0, 0.
  EXPECT_EQ(mesh->vertices[1].tu0, 0.5f);
  EXPECT_EQ(mesh->vertices[1].tv0, 0.25f);
  EXPECT_EQ(mesh->vertices[4].tu0, 0.0f);
  EXPECT_STREQ(mesh->header.name, "QuadMesh@");
  a.Release();
}

TEST_F(XReaderTest, TwoLoadsOfAFileShareItsNamedMesh) {
  ASSERT_TRUE(WriteTestFile(TestPath("drives/c/models/box.x"), Crlf(kBoxFile)));
  Loaded a, b;
  ASSERT_EQ(1, a.File("C:\\models\\box.x"));
  ASSERT_EQ(1, b.File("C:\\models\\box.x"));
  ASSERT_NE(Child(a.top), nullptr);
  ASSERT_NE(Child(b.top), nullptr);
  EXPECT_NE(Child(a.top), Child(b.top));
  EXPECT_EQ(Child(a.top)->visual, Child(b.top)->visual);
  EXPECT_STREQ(Child(a.top)->visual->name, "BoxMesh@BOX.X");
  // Texture names resolve against the model's folder: the current directory moved there.
  char folder[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof folder, folder);
  EXPECT_EQ(_stricmp(folder, "C:\\models"), 0) << folder;
  a.Release();
  b.Release();

  ASSERT_TRUE(WriteTestFile(TestPath("drives/c/models/box.XSI"), Crlf(kBoxFile)));
  Loaded refused;
  EXPECT_EQ(0, refused.File("C:\\models\\box.XSI"));
  EXPECT_EQ(0, refused.File("C:\\models\\missing.x"));
  EXPECT_EQ(refused.top, nullptr);
}

TEST_F(XReaderTest, MaterialListsPickAndShareMaterials) {
  Loaded a;
  ASSERT_EQ(1, a.Text(Crlf(kMaterialCases)));
  // Three materials with every face on material 2: one Mesh of the third.
  Frame* all_on_two = Find<Frame>("AllOnTwo", kTypeFrame);
  ASSERT_NE(all_on_two, nullptr);
  ASSERT_EQ(GetObjectType(all_on_two->visual), kTypeMesh);
  Mesh* mesh = reinterpret_cast<Mesh*>(all_on_two->visual);
  EXPECT_EQ(MaterialOf(mesh).dcvDiffuse.b, 1.0f);
  EXPECT_EQ(MaterialOf(mesh).dcvDiffuse.r, 0.0f);
  // Two Materials of one name: the first one's values wherever the name is referenced.
  Frame* red = Find<Frame>("UsesRed", kTypeFrame);
  ASSERT_NE(red, nullptr);
  Mesh* red_mesh = reinterpret_cast<Mesh*>(red->visual);
  EXPECT_EQ(MaterialOf(red_mesh).dcvDiffuse.r, 1.0f);
  EXPECT_EQ(MaterialOf(red_mesh).dcvDiffuse.g, 0.0f);
  // Power counts only with a specular colour; specular alpha is 0, ambient white.
  EXPECT_EQ(MaterialOf(red_mesh).dvPower, 0.0f);
  EXPECT_EQ(MaterialOf(red_mesh).dcvAmbient.g, 1.0f);
  // Unnamed materials: "%s_%3d" of the texture file, else "Mat%3d", one counter.
  EXPECT_NE(Find<Material>("tree.bmp_  0", kTypeMaterial), nullptr);
  EXPECT_NE(Find<Material>("Mat  1", kTypeMaterial), nullptr);
  Frame* split = Find<Frame>("Split", kTypeFrame);
  ASSERT_NE(split, nullptr);
  ASSERT_EQ(GetObjectType(split->visual), kTypeMeshList);
  MeshList* list = reinterpret_cast<MeshList*>(split->visual);
  ASSERT_EQ(list->count, 2);
  EXPECT_STREQ(list->meshes[0]->material->header.name, "tree.bmp_  0");
  EXPECT_STREQ(list->meshes[1]->material->header.name, "Mat  1");
  // A built name of a long texture file name is cut to the entry's 64 bytes.
  EXPECT_NE(Find<Material>(std::string(63, 'L'), kTypeMaterial), nullptr);
  // A reference to no material takes no slot: the mesh falls back to the plain material.
  Frame* dangling = Find<Frame>("Dangling", kTypeFrame);
  ASSERT_NE(dangling, nullptr);
  EXPECT_STREQ(reinterpret_cast<Mesh*>(dangling->visual)->material->header.name, "MAT-Create");
  a.Release();
}

TEST_F(XReaderTest, TexturesLoadFromTheModelsFolder) {
  ASSERT_TRUE(WriteTestFile(TestPath("drives/c/models/tree.tga"), RawPicture(4, 4)));
  ASSERT_TRUE(WriteTestFile(TestPath("drives/c/models/0key.tga"), RawPicture(4, 4)));
  ASSERT_TRUE(WriteTestFile(TestPath("drives/c/models/tex.x"), Crlf(kTexturedFile)));
  Loaded a;
  ASSERT_EQ(1, a.File("C:\\models\\tex.x"));
  Texture* tree = Find<Texture>("tree.tga", kTypeTexture);
  Texture* keyed = Find<Texture>("0key.tga", kTypeTexture);
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(keyed, nullptr);
  Frame* frame = Find<Frame>("Tree", kTypeFrame);
  ASSERT_NE(frame, nullptr);
  Mesh* mesh = reinterpret_cast<Mesh*>(frame->visual);
  EXPECT_EQ(mesh->textures[0], tree);
  EXPECT_EQ(mesh->material->textures[0], tree);
  // A missing texture leaves the mesh untextured with its material all the same.
  Frame* bare = Find<Frame>("Bare", kTypeFrame);
  ASSERT_NE(bare, nullptr);
  Mesh* bare_mesh = reinterpret_cast<Mesh*>(bare->visual);
  EXPECT_EQ(bare_mesh->textures[0], nullptr);
  EXPECT_EQ(MaterialOf(bare_mesh).dcvDiffuse.g, 0.5f);
  a.Release();
}

TEST_F(XReaderTest, FrameNamesMakeLights) {
  Loaded a;
  ASSERT_EQ(1, a.Text(Crlf(kLightFrames)));
  Frame* lamp = Find<Frame>("LampLightP100100100_00500_05000", kTypeFrame);
  ASSERT_NE(lamp, nullptr);
  ASSERT_NE(lamp->light, nullptr);
  const D3DLIGHT7& point = lamp->light->light;
  EXPECT_EQ(point.dltType, D3DLIGHT_POINT);
  EXPECT_EQ(point.dcvDiffuse.r, 1.0f);
  EXPECT_EQ(point.dcvDiffuse.b, 1.0f);
  EXPECT_EQ(point.dvRange, 500.0f);
  EXPECT_FLOAT_EQ(point.dvAttenuation1, 0.5f);
  EXPECT_EQ(point.dcvSpecular.g, 1.0f);
  Frame* spot = Find<Frame>("xLightS050000000_00100_10000_030_060", kTypeFrame);
  ASSERT_NE(spot, nullptr);
  ASSERT_NE(spot->light, nullptr);
  EXPECT_EQ(spot->light->light.dltType, D3DLIGHT_SPOT);
  EXPECT_FLOAT_EQ(spot->light->light.dvPhi, 60 * 0.017453292f);
  EXPECT_FLOAT_EQ(spot->light->light.dvAttenuation1, 1.0f);
  Frame* ambient = Find<Frame>("LightA050050050", kTypeFrame);
  ASSERT_NE(ambient, nullptr);
  ASSERT_NE(ambient->light, nullptr);
  EXPECT_EQ(ambient->light->light.dltType, kLightAmbient);
  EXPECT_EQ(RenderState(D3DRENDERSTATE_AMBIENT), 0xFF7F7F7Fu);
  Frame* none = Find<Frame>("LightSwitch", kTypeFrame);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->light, nullptr);
  // Fields cut short are not read: the range stays 99999.
  Frame* cut = Find<Frame>("LightP100100100_005", kTypeFrame);
  ASSERT_NE(cut, nullptr);
  ASSERT_NE(cut->light, nullptr);
  EXPECT_EQ(cut->light->light.dvRange, 99999.0f);
  a.Release();
}

TEST_F(XReaderTest, SharedVertexGoesToBothSubMeshesAndItsWeightToTheFirst) {
  Loaded a;
  ASSERT_EQ(1, a.Text(Crlf(kSkinned)));
  Frame* skin_frame = Find<Frame>("Skin", kTypeFrame);
  Frame* bone = Find<Frame>("Bone", kTypeFrame);
  ASSERT_NE(skin_frame, nullptr);
  ASSERT_EQ(GetObjectType(skin_frame->visual), kTypeMeshList);
  MeshList* list = reinterpret_cast<MeshList*>(skin_frame->visual);
  ASSERT_EQ(list->count, 2);
  Mesh* first = list->meshes[0];
  Mesh* second = list->meshes[1];
  ASSERT_EQ(first->vertex_count, 3u);
  ASSERT_EQ(second->vertex_count, 3u);
  // Vertex 0 is copied into both, keeping its source index.
  EXPECT_EQ(first->vertices[0].blend_weight, 0.0f);
  EXPECT_EQ(second->vertices[0].blend_weight, 0.0f);
  EXPECT_EQ(second->vertices[2].blend_weight, 3.0f);
  EXPECT_EQ(second->vertices[2].x, 3.0f);

  ASSERT_NE(a.skin, nullptr);
  ASSERT_EQ(a.skin->member_count, 2u);
  SkinEnvelope* e0 = a.skin->members[0];
  SkinEnvelope* e1 = a.skin->members[1];
  EXPECT_EQ(e0->mesh, first);
  EXPECT_EQ(e1->mesh, second);
  EXPECT_EQ(e0->frame, skin_frame);
  ASSERT_EQ(e0->bone_count, 1u);
  ASSERT_EQ(e0->bones[0].vertex_count, 1u);  // vertex 0's weight: the first sub-mesh only
  EXPECT_EQ(e0->bones[0].frame, bone);
  EXPECT_EQ(e0->bones[0].indices[0], 0);
  EXPECT_EQ(e0->bones[0].weights[0], 0.5f);
  // Vertex 3 is the second sub-mesh's third; the 0.0005 weight and the unknown bone count not.
  ASSERT_EQ(e1->bone_count, 1u);
  ASSERT_EQ(e1->bones[0].vertex_count, 1u);
  EXPECT_EQ(e1->bones[0].indices[0], 2);
  EXPECT_EQ(e1->bones[0].weights[0], 0.75f);
  // Offsets are the bind pose through the offset matrix (a translation by -1 in x).
  EXPECT_EQ(e1->bones[0].offsets[0].x, 2.0f);
  ASSERT_NE(second->bind_pose, nullptr);
  a.Release();
}

TEST_F(XReaderTest, TheLastSetOfEachKindIsReturned) {
  Loaded a;
  ASSERT_EQ(1, a.Text(Crlf(std::string(kSetTargets) + kAnimationSets)));
  ASSERT_NE(a.animation, nullptr);
  ASSERT_EQ(a.animation->member_count, 2u);  // the second set
  Frame* box = Find<Frame>("Box", kTypeFrame);
  Animation* matrix = a.animation->members[0];
  EXPECT_EQ(matrix->target, box);
  // A matrix key at time 10: a rotation, a scale (row lengths) and a position (the last row).
  TransformKey key = {};
  ASSERT_TRUE(GetAnimationKey(matrix, 10.0f, &key));
  EXPECT_TRUE(key.rotation_flag && key.scale_flag && key.position_flag);
  EXPECT_FLOAT_EQ(key.scale.x, 2.0f);
  EXPECT_FLOAT_EQ(key.scale.z, 2.0f);
  EXPECT_FLOAT_EQ(key.position.y, 5.0f);
  EXPECT_EQ(key.rotation.x, 0.0f);  // no turn in a scaled identity
  EXPECT_EQ(key.rotation.y, 0.0f);
  // w, x, y, z = 1, 0, 0, 0 is stored as the quaternion 0, 0, 0, -1.
  Animation* turn = a.animation->members[1];
  ASSERT_TRUE(GetAnimationKey(turn, 3.0f, &key));
  EXPECT_EQ(key.rotation.x, 0.0f);
  EXPECT_EQ(key.rotation.w, -1.0f);
  EXPECT_EQ(turn->track.loop, 1);
  a.Release();
}

TEST_F(XReaderTest, MaterialAndLightAnimationKeys) {
  Loaded a;
  ASSERT_EQ(1, a.Text(Crlf(std::string(kSetTargets) + kMaterialAndLightSets)));
  // The MaterialAnimation of a missing Material is left out.
  ASSERT_NE(a.material_animation, nullptr);
  ASSERT_EQ(a.material_animation->member_count, 1u);
  MaterialAnimation* glow = a.material_animation->members[0];
  EXPECT_EQ(glow->material, Find<Material>("Glow", kTypeMaterial));
  D3DMATERIAL7 key = {};
  ASSERT_TRUE(GetMaterialAnimationKey(glow, 5, &key));
  EXPECT_EQ(key.dvPower, 0.0f);  // power 20 without a specular colour
  EXPECT_EQ(key.dcvDiffuse.r, 0.25f);
  EXPECT_EQ(key.dcvAmbient.b, 1.0f);
  ASSERT_TRUE(GetMaterialAnimationKey(glow, 6, &key));
  EXPECT_EQ(key.dvPower, 20.0f);
  EXPECT_EQ(key.dcvSpecular.a, 0.0f);
  // The LightAnimation of a frame without a light is left out; ranges out of 0..100000 are 99999.
  ASSERT_NE(a.light_animation, nullptr);
  ASSERT_EQ(a.light_animation->member_count, 1u);
  LightAnimation* lamp = a.light_animation->members[0];
  D3DLIGHT7 light = {};
  ASSERT_TRUE(GetLightAnimationKey(lamp, 1.0f, &light));
  EXPECT_EQ(light.dvRange, 99999.0f);
  EXPECT_EQ(light.dcvDiffuse.g, 0.5f);
  EXPECT_EQ(light.dvAttenuation1, 0.25f);
  EXPECT_EQ(light.dltType, D3DLIGHT_POINT);  // the rest is the light's
  ASSERT_TRUE(GetLightAnimationKey(lamp, 2.0f, &light));
  EXPECT_EQ(light.dvRange, 99999.0f);
  ASSERT_TRUE(GetLightAnimationKey(lamp, 3.0f, &light));
  EXPECT_EQ(light.dvRange, 250.0f);
  a.Release();
}

TEST_F(XReaderTest, ParticlesHangUnderTheirFramesOrTheSceneRoot) {
  setenv("KOVA_EPOCH", "2026-04-03T10:05:07", 1);
  ReloadHostSettings();
  SYSTEMTIME now;
  GetSystemTime(&now);
  char expected[64];
  std::snprintf(expected, sizeof expected, "PTCL_%d%d%d%d%d%d", now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond, now.wMilliseconds);
  Loaded a;
  ASSERT_EQ(1, a.Text(Crlf(std::string(kSetTargets) + kParticleSet)));
  unsetenv("KOVA_EPOCH");
  ReloadHostSettings();
  ASSERT_NE(a.particles, nullptr);
  EXPECT_STREQ(a.particles->header.name, "Sparks");
  ASSERT_EQ(a.particles->member_count, 2u);
  Particle* spark = a.particles->members[0];
  EXPECT_STREQ(spark->header.name, "Spark");
  EXPECT_EQ(spark->element_count, 3u);
  EXPECT_EQ(spark->frame->parent, Find<Frame>("Box", kTypeFrame));
  EXPECT_EQ(spark->loop, 1);
  EXPECT_EQ(spark->stored_words[0], 7);
  EXPECT_EQ(spark->delay, 2.5f);
  EXPECT_EQ(spark->random_count, 6u);  // seven entries, six kept
  EXPECT_EQ(spark->random_kinds[5], 6);
  EXPECT_GE(spark->end_time, 4.0f);
  // Unnamed, and its frame missing: named from the clock, under the scene root.
  Particle* lost = a.particles->members[1];
  EXPECT_EQ(std::string(lost->header.name).rfind("PTCL_4310", 0), 0u) << lost->header.name;
  EXPECT_STREQ(lost->header.name, expected);
  EXPECT_EQ(lost->frame->parent, SceneFrame);
  EXPECT_STREQ(LastParticleTemplate.frame_name, "SceneFrame");
  EXPECT_EQ(LastParticleTemplate.texture_file[0], '\0');  // its texture did not load
  a.Release();
}

TEST_F(XReaderTest, TextureAnimationsAndTheLookAtList) {
  Loaded a;
  ASSERT_EQ(1, a.Text(Crlf(std::string(kSetTargets) + kTextureAndLookAt)));
  ASSERT_NE(a.texture_animation, nullptr);
  ASSERT_EQ(a.texture_animation->member_count, 1u);  // the missing frame adds nothing
  TextureAnimation* grid = a.texture_animation->members[0];
  Frame* box = Find<Frame>("Box", kTypeFrame);
  EXPECT_EQ(grid->frame, box);
  EXPECT_EQ(grid->snapshot_count, 1u);
  EXPECT_EQ(grid->mode, 1);
  EXPECT_EQ(grid->columns, 0);
  EXPECT_EQ(grid->wait, 1);
  EXPECT_EQ(grid->parameter2, 9);
  for (int i = 0; i < 8; ++i) TickTextureAnimationSet(a.texture_animation);  // a 0 x 0 grid
  EXPECT_EQ(box->face_camera, 1);
  a.Release();
}

TEST_F(XReaderTest, ParticleTextsOfTheCaller) {
  std::string set_text = Crlf(std::string("# a set\n") + kCallerParticleSet);
  ParticleSet* set = nullptr;
  char* end = LoadParticleSetText(set_text.data(), static_cast<uint32_t>(set_text.size()), &set);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->member_count, 1u);
  EXPECT_EQ(set_text[0], ' ');  // comments blanked in place
  EXPECT_LT(end, set_text.data() + set_text.size());
  ReleaseObject(set);

  std::string one = Crlf(kCallerParticle);
  ParticleTemplate t = {};
  Particle* particle = nullptr;
  LoadParticleText(one.data(), static_cast<uint32_t>(one.size()), &t, &particle);
  ASSERT_NE(particle, nullptr);
  EXPECT_EQ(t.element_count, 2);
  EXPECT_EQ(t.emission_count, 1);
  EXPECT_EQ(t.emission_ranges[0][1], 90.0f);
  EXPECT_EQ(t.drift_flag, 1);
  EXPECT_EQ(t.drift.period, 4.0f);
  EXPECT_EQ(t.drift.random_phase, 1);
  ReleaseObject(particle);

  // Cut: null, the end of the text, and a zeroed record.
  std::string cut = one.substr(0, one.size() / 2);
  end = LoadParticleText(cut.data(), static_cast<uint32_t>(cut.size()), &t, &particle);
  EXPECT_EQ(particle, nullptr);
  EXPECT_EQ(end, cut.data() + cut.size());
  EXPECT_EQ(t.element_count, 0);
  std::string cut_set = set_text.substr(0, set_text.size() - 4);
  end = LoadParticleSetText(cut_set.data(), static_cast<uint32_t>(cut_set.size()), &set);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(end, cut_set.data() + cut_set.size());
}

// The element count sizes the Particle, not the text: the largest count a short text may ask
// for is made whole (every element hung under the Particle's frame, each with a key), and one
// past it, or a count that does not fit, is refused with nothing made.
TEST_F(XReaderTest, AParticleTextAsksForAnyElementCountUpToTheLimit) {
  const std::string base = Crlf(kCallerParticle);
  const std::string small = " 2;\r\n";
  ASSERT_NE(base.find(small), std::string::npos);
  struct Case {
    const char* count;
    bool made;
  } cases[] = {{"1024", true}, {"1025", false}, {"4294967295", false}, {"-1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::string text = base;
    text.replace(text.find(small), small.size(), std::string(" ") + c.count + ";\r\n");
    const DWORD memory = EngineHeapTotal;
    ParticleTemplate t = {};
    Particle* particle = nullptr;
    char* end = LoadParticleText(text.data(), static_cast<uint32_t>(text.size()), &t, &particle);
    if (!c.made) {
      EXPECT_EQ(particle, nullptr);
      EXPECT_EQ(end, text.data() + text.size());
      EXPECT_EQ(t.element_count, 0);
      EXPECT_EQ(EngineHeapTotal, memory);
      continue;
    }
    ASSERT_NE(particle, nullptr);
    EXPECT_EQ(t.element_count, 1024);
    ASSERT_EQ(particle->element_count, kMaxParticleElements);
    EXPECT_EQ(particle->frame->child_count, 1024);
    EXPECT_EQ(particle->elements[1023]->position_frame->parent, particle->frame);
    EXPECT_EQ(particle->elements[1023]->track.key_count, 1u);
    ReleaseObject(particle);
  }
}

TEST_F(XReaderTest, UnknownContentIsPassedOver) {
  Loaded a;
  ASSERT_EQ(1, a.Text(Crlf(std::string(kSetTargets) + kUnknownObjects)));
  // The objects after the unknown ones were still read.
  Frame* inner = Find<Frame>("AfterUnknown", kTypeFrame);
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(GetObjectType(inner->visual), kTypeMesh);
  EXPECT_EQ(reinterpret_cast<Mesh*>(inner->visual)->vertex_count, 3u);
  ASSERT_NE(a.animation, nullptr);
  EXPECT_EQ(a.animation->member_count, 1u);
  ASSERT_NE(a.particles, nullptr);
  ASSERT_EQ(a.particles->member_count, 1u);
  EXPECT_GE(a.particles->members[0]->end_time, 3.0f);
  a.Release();
}

// One table of damaged texts: each is refused (0, nothing registered, no engine memory kept) or,
// where the damage is one the reader mends, read (1, and everything released the same).
TEST_F(XReaderTest, DamagedTextsAreRefusedCleanly) {
  const std::string full = Crlf(std::string(kSetTargets) + kEverything);
  std::vector<DamagedCase> cases = DamagedCases(full);
  // Each text cut at every brace and every tenth byte: a cut inside an object is refused.
  for (size_t at = 0; at < full.size(); ++at) {
    if (full[at] != '{' && full[at] != '}' && at % 10 != 0) continue;
    const std::string cut = full.substr(0, at);
    cases.push_back({"cut at " + std::to_string(at), cut, CutIsWhole(cut) ? -1 : 0});
  }
  Loaded warm;  // the first load grows tables that then stay (registry, light slots)
  ASSERT_EQ(1, warm.Text(full));
  warm.Release();
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t names = RegisteredNames();
    const DWORD memory = EngineHeapTotal;
    Loaded a;
    const int32_t result = a.Text(c.text);
    if (c.result >= 0) {
      EXPECT_EQ(result, c.result);
    }
    if (result == 0) {
      EXPECT_EQ(a.top, nullptr);
      EXPECT_EQ(a.particles, nullptr);
    }
    a.Release();
    EXPECT_EQ(RegisteredNames(), names);
    EXPECT_EQ(EngineHeapTotal, memory);
    EXPECT_EQ(Find<Frame>("Box", kTypeFrame), nullptr);
  }
}

}  // namespace
