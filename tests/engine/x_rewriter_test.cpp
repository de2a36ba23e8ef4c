// The .x text rewriters on a started engine: each set saver appending its block and replacing it
// in place, byte for byte; the material rewriters; the light frame and frame removal; damaged
// texts refused with nothing written; failed writes leaving the target as it was.
#include <gtest/gtest.h>
#include <host/win32.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/capture.h"
#include "core/faults.h"
#include "core/settings.h"
#include "engine/anim/light_animation.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/particle.h"
#include "engine/anim/texture_animation.h"
#include "engine/base/name_registry.h"
#include "engine/modelio/x_frame_rewrite.h"
#include "engine/modelio/x_light_name.h"
#include "engine/modelio/x_material_rewrite.h"
#include "engine/modelio/x_reader.h"
#include "engine/modelio/x_set_save.h"
#include "engine/platform/texts_sjis.h"
#include "engine/render/frame.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine_fixture.h"
#include "kernel/sjis.h"
#include "support/test_support.h"

namespace {

// Each test writes a source text into its own folder, runs one rewriter from that text to an
// output path and compares the output byte for byte with an expected string; kBase is the shared
// source, one frame with an identity matrix. The XRewriter fixture points host capture at the
// folder before the engine starts and keeps every engine object it creates or loads, releasing
// them at teardown. Message boxes are counted from the capture log. CheckSaver runs a saver three
// times: onto a fresh path, onto its own output, and over a text that already holds an old block
// followed by kTail.
const std::string kBase =
    "xof 0302txt 0032\r\n"
    "Frame Lamp {\r\n"
    " FrameTransformMatrix {\r\n"
    "  1.000000,0.000000,0.000000,0.000000,\r\n"
    "  0.000000,1.000000,0.000000,0.000000,\r\n"
    "  0.000000,0.000000,1.000000,0.000000,\r\n"
    "  0.000000,0.000000,0.000000,1.000000;;\r\n"
    " }\r\n"
    "}\r\n";
// Text placed after a replaced block, so a test can see that whatever follows the block comes
// through unchanged.
const std::string kTail = "Frame Tail {\r\n}\r\n";

// Fields not passed stay zero from the value-initialisation, except ambient, which is always set
// to opaque white.
D3DMATERIAL7 MaterialOf(D3DCOLORVALUE diffuse, float power, D3DCOLORVALUE specular,
                        D3DCOLORVALUE emissive) {
  D3DMATERIAL7 m = {};
  m.diffuse = diffuse;
  m.ambient = {1, 1, 1, 1};
  m.power = power;
  m.specular = specular;
  m.emissive = emissive;
  return m;
}

class XRewriter : public StartedEngine {
 public:
  void SetUp() override {
    // The running test's name becomes its folder name, so the files and capture log of different
    // tests never mix.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Creates the test's folder and its capture folder.
    TestPath("x-rewriter/" + test + "/capture/events.log");
    // The trailing slash lets File and Path append bare file names.
    folder_ = TestPrefix() + "/x-rewriter/" + test + "/";
    // Set before ReloadHostSettings and before the engine starts, so the capture log of this test
    // lands in its own folder; the last argument overwrites any value left by an earlier test.
    setenv("KOVA_CAPTURE", (folder_ + "capture").c_str(), 1);
    ReloadHostSettings();
    StartedEngine::SetUp();
  }
  void TearDown() override {
    // Objects are released in the reverse of the order in which Keep and Load recorded them, and
    // before the engine is torn down.
    for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) ReleaseObject(*it);
    StartedEngine::TearDown();
    // Capture is closed after the engine stops, then the variable is removed and settings
    // reloaded, so the next test starts without this folder's capture.
    HostCaptureClose();
    unsetenv("KOVA_CAPTURE");
    ReloadHostSettings();
  }
  // A file of the test's folder with the given bytes; its path.
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + name;
    // A failed write is reported as a test failure, but the path is still returned so the test can
    // go on.
    EXPECT_TRUE(WriteTestFile(path, bytes));
    return path;
  }
  // A path of the test's folder where no file is (one left by an earlier run is removed).
  std::string Path(const std::string& name) {
    // The result of std::remove is ignored: a missing file is the wanted state. An empty
    // ReadTestFile result then means nothing was written in this run.
    std::remove((folder_ + name).c_str());
    return folder_ + name;
  }
  std::string Log() {
    // Closing the capture first makes the log complete on disk before it is read.
    HostCaptureClose();
    return ReadTestFile(folder_ + "capture/events.log");
  }
  // The message boxes of a log with the given text (code page 932).
  static int Boxes(const std::string& log, const char* sjis_text) {
    // The log holds UTF-8, so the code page 932 text is converted before searching.
    std::string text;
    EXPECT_TRUE(SjisToUtf8(sjis_text, &text));
    int n = 0;
    // Each search starts one byte past the last hit, so each box is counted once; the pattern has
    // no closing quote, so it matches any box whose text begins with the given text.
    for (size_t at = log.find("msgbox text=\"" + text); at != std::string::npos;
         at = log.find("msgbox text=\"" + text, at + 1)) {
      ++n;
    }
    return n;
  }
  template <typename T>
  T* Keep(T* object) {
    // Stored as an EngineObject so TearDown can release objects of any kind; the same pointer is
    // returned so calls can be chained.
    objects_.push_back(AsObject(object));
    return object;
  }
  Frame* NamedFrame(const char* name, Frame* parent = nullptr) {
    Frame* frame = nullptr;
    // Creation returns 0 on success; the frame is named before it is kept so savers can refer to
    // it by name.
    EXPECT_EQ(0, CreateFrame(parent, &frame));
    SetObjectName(AsObject(frame), name);
    return Keep(frame);
  }
  Mesh* Quad() {
    Mesh* mesh = nullptr;
    // Four zeroed vertices with indices forming two triangles that share vertices 2 and 1.
    EXPECT_EQ(0, CreateMesh(&mesh, kMeshVertexFormat, 4));
    MeshVertex v[4] = {};
    const uint16_t indices[6] = {0, 2, 1, 2, 3, 1};
    EXPECT_EQ(0, SetMeshVertices(mesh, v, 4, indices, 6));
    Material* material = nullptr;
    EXPECT_EQ(0, CreateMaterial(&material));
    // A white material with zero power, specular and emissive.
    const D3DMATERIAL7 white = MaterialOf({1, 1, 1, 1}, 0, {}, {});
    SetMaterialData(material, &white);
    SetMeshMaterial(mesh, material);
    // Only the mesh is kept for TearDown; the test's own material handle is released here after
    // attaching.
    ReleaseObject(material);
    return Keep(mesh);
  }

  // What LoadXFile gives back for a file: the top frame and the sets, each kept until the end.
  struct Loaded {
    // LoadXFile's return value; the tests treat 1 as success.
    int32_t result = 0;
    Frame* top = nullptr;
    MaterialAnimationSet* materials = nullptr;
    TextureAnimationSet* textures = nullptr;
    LightAnimationSet* lights = nullptr;
    ParticleSet* particles = nullptr;
  };
  Loaded Load(const std::string& path, const char* prefix = nullptr) {
    Loaded l;
    // Outputs the tests do not inspect are passed as nullptr.
    l.result = LoadXFile(path.c_str(), prefix, nullptr, &l.top, nullptr, &l.materials, &l.textures,
                         &l.lights, &l.particles, nullptr, nullptr);
    // Only outputs the load actually filled are kept, so a failed load adds nothing to release.
    for (EngineObject* o : {AsObject(l.top), AsObject(l.materials), AsObject(l.textures),
                            AsObject(l.lights), AsObject(l.particles)}) {
      if (o) objects_.push_back(o);
    }
    return l;
  }

  std::string folder_;
  std::vector<EngineObject*> objects_;
};

// One saver: what it writes, the block it writes, and an old block of its kind to replace.
struct SaverCase {
  // Also the prefix of every file name CheckSaver makes.
  const char* name;
  // Takes the input and output paths and returns the saver's result, 1 on success in these tests.
  std::function<int32_t(const char* in, const char* out)> save;
  // The exact bytes the saver must write for its set.
  std::string block;
  // A block of the same kind that the third run must replace; it is placed between kBase and
  // kTail.
  std::string old_block;
};

// Appended at the end of a text without the block; the same again onto its own output replaces
// it in place; an old block between other text is replaced and the text around it kept.
void CheckSaver(XRewriter* t, const SaverCase& c) {
  // Labels failures with the saver's name, since CheckSaver is shared by several tests.
  SCOPED_TRACE(c.name);
  const std::string first = t->Path(std::string(c.name) + "-1.x");
  ASSERT_EQ(1, c.save(t->File(std::string(c.name) + "-0.x", kBase).c_str(), first.c_str()));
  EXPECT_EQ(kBase + c.block, ReadTestFile(first));
  // Input and output are the same path; an unchanged result shows the block was found and
  // replaced, not appended a second time.
  ASSERT_EQ(1, c.save(first.c_str(), first.c_str()));
  EXPECT_EQ(kBase + c.block, ReadTestFile(first));
  // The old block sits in the middle of the text, so the replacement must keep kTail after it.
  const std::string old = t->File(std::string(c.name) + "-old.x", kBase + c.old_block + kTail);
  const std::string replaced = t->Path(std::string(c.name) + "-2.x");
  ASSERT_EQ(1, c.save(old.c_str(), replaced.c_str()));
  EXPECT_EQ(kBase + c.block + kTail, ReadTestFile(replaced));
}

TEST_F(XRewriter, MaterialAnimationSetIsAppendedThenReplacedInPlace) {
  Material* red = nullptr;
  ASSERT_EQ(0, CreateMaterial(&red));
  Keep(red);
  // Red's own data is what the first key of the saved animation carries.
  const D3DMATERIAL7 red_data = MaterialOf({1, 0, 0, 1}, 0, {}, {});
  SetMaterialData(red, &red_data);
  SetObjectName(AsObject(red), "Red");
  MaterialAnimationSet* set = nullptr;
  ASSERT_EQ(0, CreateMaterialAnimationSet(&set));
  Keep(set);
  MaterialAnimation* bound = nullptr;
  MaterialAnimation* orphan = nullptr;  // its Material is gone: an empty reference
  ASSERT_EQ(0, CreateMaterialAnimation(&bound));
  ASSERT_EQ(0, CreateMaterialAnimation(&orphan));
  SetMaterialAnimationMaterial(bound, red);
  // Diffuse blue with half alpha, power 20, white specular and a small red emissive, all of which
  // appear in the second key.
  const D3DMATERIAL7 blue = MaterialOf({0, 0, 1, 0.5f}, 20, {1, 1, 1, 0}, {0.25f, 0, 0, 0});
  // The key time 10.75 shows up as "10;" in the block: key times are written as whole numbers.
  AddMaterialAnimationKey(bound, 10.75f, &blue);
  AddMaterialAnimationToSet(set, bound);
  AddMaterialAnimationToSet(set, orphan);
  ReleaseObject(bound);
  ReleaseObject(orphan);

  // Each animation starts with a key at time 0 before any added key: the bound one carries Red's
  // data, and the orphan, shown by an empty reference, gets a white key with zero power and
  // colours.
  const std::string block =
      "MaterialAnimationSet {\r\n"
      " MaterialAnimation {\r\n"
      "  {Red}\r\n"
      "  MaterialAnimationKey {\r\n"
      "   0;\r\n"
      "   1.000000;0.000000;0.000000;1.000000;;\r\n"
      "   0.000000;\r\n"
      "   0.000000;0.000000;0.000000;;\r\n"
      "   0.000000;0.000000;0.000000;;\r\n"
      "  }\r\n"
      "  MaterialAnimationKey {\r\n"
      "   10;\r\n"
      "   0.000000;0.000000;1.000000;0.500000;;\r\n"
      "   20.000000;\r\n"
      "   1.000000;1.000000;1.000000;;\r\n"
      "   0.250000;0.000000;0.000000;;\r\n"
      "  }\r\n"
      " }\r\n"
      " MaterialAnimation {\r\n"
      "  {}\r\n"
      "  MaterialAnimationKey {\r\n"
      "   0;\r\n"
      "   1.000000;1.000000;1.000000;1.000000;;\r\n"
      "   0.000000;\r\n"
      "   0.000000;0.000000;0.000000;;\r\n"
      "   0.000000;0.000000;0.000000;;\r\n"
      "  }\r\n"
      " }\r\n"
      "}\r\n";
  CheckSaver(
      this,
      {"material",
       [set](const char* in, const char* out) { return SaveMaterialAnimationSet(in, out, set); },
       block, "MaterialAnimationSet {\r\n MaterialAnimation {\r\n  {Old}\r\n }\r\n}\r\n"});
}

TEST_F(XRewriter, TextureAnimationSetCarriesItsCommentsAndAnEmptyReferenceForAGoneFrame) {
  Frame* screen = NamedFrame("Screen");
  // Screen shows a quad, so it is a frame with a visual for the texture animation to name.
  SetFrameVisual(screen, AsObject(Quad()));
  TextureAnimationSet* set = nullptr;
  ASSERT_EQ(0, CreateTextureAnimationSet(&set));
  Keep(set);
  TextureAnimation* scroll = nullptr;
  TextureAnimation* orphan = nullptr;
  ASSERT_EQ(0, CreateTextureAnimation(&scroll));
  ASSERT_EQ(0, CreateTextureAnimation(&orphan));
  // Fields are set directly on the animation; each appears as one numbered line in the member's
  // text.
  scroll->frame = screen;
  scroll->mode = kTextureHScroll;
  scroll->columns = 4;
  scroll->rows = 2;
  scroll->direction = 1;
  scroll->start_pattern = 0;
  scroll->end_pattern = 7;
  scroll->wait = 3;
  scroll->stop_flag = 0;
  scroll->parameter1 = 16;
  scroll->parameter2 = -2;
  AddTextureAnimationToSet(set, scroll);
  AddTextureAnimationToSet(set, orphan);
  ReleaseObject(scroll);
  ReleaseObject(orphan);

  // Builds the expected text of one member: the frame reference with its comment, then the ten
  // values, each followed by four tabs and its comment in the order of the comments array.
  auto member = [](const char* frame, const int(&v)[10]) {
    const char* comments[10] = {kXTexAnimModeComment,       kXTexAnimColumnsComment,
                                kXTexAnimRowsComment,       kXTexAnimDirectionComment,
                                kXTexAnimStartComment,      kXTexAnimEndComment,
                                kXTexAnimWaitComment,       kXTexAnimStopComment,
                                kXTexAnimParameter1Comment, kXTexAnimParameter2Comment};
    std::string s = std::string(" TextureAnimation {\r\n  {") + frame + "}\t//" +
                    kXTexAnimFrameComment + "\r\n";
    for (int i = 0; i < 10; ++i) {
      s += "  " + std::to_string(v[i]) + ";\t\t\t\t//" + comments[i] + "\r\n";
    }
    return s + " }\r\n";
  };
  // Screen's member carries its values in field order; the orphan member has an empty reference
  // and all ten values zero.
  const std::string block = "TextureAnimationSet {\r\n" +
                            member("Screen", {5, 4, 2, 1, 0, 7, 3, 0, 16, -2}) +
                            member("", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + "}\r\n";
  CheckSaver(this, {"texture",
                    [set](const char* in, const char* out) {
                      return SaveTextureAnimationSet(in, out, set);
                    },
                    block, "TextureAnimationSet {}\r\n"});
  // The reader takes the member on Screen back with its ten values (the one without a frame
  // adds nothing there).
  const Loaded back = Load(folder_ + "texture-1.x");
  ASSERT_EQ(1, back.result);
  ASSERT_NE(nullptr, back.textures);
  // One member, because the orphan without a frame adds nothing on reading.
  ASSERT_EQ(1u, back.textures->member_count);
  const TextureAnimation* read = back.textures->members[0];
  EXPECT_EQ(screen, read->frame);
  EXPECT_EQ(kTextureHScroll, read->mode);
  EXPECT_EQ(4, read->columns);
  EXPECT_EQ(7, read->end_pattern);
  EXPECT_EQ(16, read->parameter1);
  EXPECT_EQ(-2, read->parameter2);
  // "フレーム名" and "Ｘパターン数", byte for byte.
  EXPECT_STREQ(kXTexAnimFrameComment, "\203t\203\214\201[\203\200\226\274");
  EXPECT_STREQ(kXTexAnimColumnsComment, "\202w\203p\203^\201[\203\223\220\224");
}

TEST_F(XRewriter, LightAnimationSetNamesTheFrameHoldingTheLight) {
  Frame* lamp = NamedFrame("Lamp");
  D3DLIGHT7 data = {};
  data.dltType = D3DLIGHT_POINT;
  data.dcvDiffuse = {1, 1, 1, 0};
  // Range and the second attenuation appear in the first key of the saved block.
  data.dvRange = 100;
  data.dvAttenuation1 = 0.25f;
  Light* light = nullptr;
  ASSERT_EQ(0, CreateLight(&light, &data));
  // Lamp holds the light; the saver names the frame holding it, not the light itself.
  SetFrameLight(lamp, light);
  ReleaseObject(light);
  LightAnimationSet* set = nullptr;
  ASSERT_EQ(0, CreateLightAnimationSet(&set));
  Keep(set);
  LightAnimation* bound = nullptr;
  LightAnimation* orphan = nullptr;
  ASSERT_EQ(0, CreateLightAnimation(&bound));
  ASSERT_EQ(0, CreateLightAnimation(&orphan));
  SetLightAnimationLight(bound, light);
  // A copy of the light's data with new colour, range and attenuations, added as the key at time
  // 5.
  D3DLIGHT7 key = data;
  key.dcvDiffuse = {0.5f, 0.25f, 1, 0};
  key.dvRange = 300;
  key.dvAttenuation0 = 1;
  key.dvAttenuation1 = 0.5f;
  AddLightAnimationKey(bound, 5, &key);
  AddLightAnimationToSet(set, bound);
  AddLightAnimationToSet(set, orphan);
  ReleaseObject(bound);
  ReleaseObject(orphan);

  // The orphan's first key is read back so the expected text follows whatever defaults it holds,
  // printed with six decimal places as the saver writes them.
  D3DLIGHT7 defaults;
  GetLightAnimationKeyByIndex(orphan, 0, &defaults);
  char defaults_key[512];
  std::snprintf(defaults_key, sizeof defaults_key,
                "  LightAnimationKey {\r\n   0;\r\n   %1.6f;%1.6f;%1.6f;;\r\n   %1.6f;;\r\n"
                "   %1.6f;%1.6f;;\r\n  }\r\n",
                defaults.dcvDiffuse.r, defaults.dcvDiffuse.g, defaults.dcvDiffuse.b,
                defaults.dvRange, defaults.dvAttenuation0, defaults.dvAttenuation1);
  // The first key of the bound animation repeats the light's own data at time 0, followed by the
  // added key at 5.
  const std::string block = std::string(
                                "LightAnimationSet {\r\n"
                                " LightAnimation {\r\n"
                                "  {Lamp}\r\n"
                                "  LightAnimationKey {\r\n"
                                "   0;\r\n"
                                "   1.000000;1.000000;1.000000;;\r\n"
                                "   100.000000;;\r\n"
                                "   0.000000;0.250000;;\r\n"
                                "  }\r\n"
                                "  LightAnimationKey {\r\n"
                                "   5;\r\n"
                                "   0.500000;0.250000;1.000000;;\r\n"
                                "   300.000000;;\r\n"
                                "   1.000000;0.500000;;\r\n"
                                "  }\r\n"
                                " }\r\n"
                                " LightAnimation {\r\n"
                                "  {}\r\n") +
                            defaults_key + " }\r\n}\r\n";
  CheckSaver(
      this, {"light",
             [set](const char* in, const char* out) { return SaveLightAnimationSet(in, out, set); },
             block, "LightAnimationSet {\r\n LightAnimation {\r\n  {Old}\r\n }\r\n}\r\n"});
}

TEST_F(XRewriter, LookAtListNamesTheFramesThatShowAVisualAndFaceTheCamera) {
  // One quad is shared by Sign and Plain.
  Mesh* quad = Quad();
  Frame* sign = NamedFrame("Sign");
  Frame* plain = NamedFrame("Plain");
  Frame* bare = NamedFrame("Bare");
  SetFrameVisual(sign, AsObject(quad));
  SetFrameVisual(plain, AsObject(quad));
  // Sign has a visual and the flag, Plain a visual without it, Bare the flag without a visual;
  // only Sign is listed.
  sign->face_camera = 1;
  bare->face_camera = 1;
  CheckSaver(this,
             {"lookat", [](const char* in, const char* out) { return SaveLookAtList(in, out); },
              "LookAtList {\r\n {Sign};\r\n}\r\n", "LookAtList {\r\n {Old};\r\n}\r\n"});
}

// The centre, element and material keys at whole times only, each channel's closing line as the
// reader takes it; an unnamed Particle takes the output's base name, one without elements zero
// drift values and no element keys.
TEST_F(XRewriter, ParticleSetWritesKeysAtWholeTimesOnly) {
  // The emitter frame must carry a name, since the block refers to it as {Emitter}.
  Mesh* quad = Quad();
  Frame* emitter = NamedFrame("Emitter");
  ParticleSet* set = nullptr;
  ASSERT_EQ(0, CreateParticleSet(&set));
  Keep(set);
  Particle* spark = nullptr;
  Particle* bare = nullptr;
  // The third argument is the element count: Spark gets two elements, bare none.
  ASSERT_EQ(0, CreateParticle(&spark, emitter, 2, AsObject(quad)));
  ASSERT_EQ(0, CreateParticle(&bare, emitter, 0, AsObject(quad)));
  SetObjectName(AsObject(spark), "Spark");
  SetParticleLoop(spark, 1);
  SetParticleBillboard(spark, 1);
  spark->stored_words[0] = 1;
  SetParticleDelay(spark, 0.5f);
  ParticleDrift drift = {1, {0, 1, 0}, 2, 0.5f, 3, 1, -1, 1, 0, 0, 0};
  SetParticleDrift(spark, 1, &drift);
  AddParticleRandomTransform(spark, kParticleRotateZ, -10, 10);
  // Keys are added at times 2, 3, 1 and 4; the expected block shows each channel starting with its
  // own key at time 0.
  const float turned[4] = {0, 0, 0, -1};
  AddParticleCenterRotationKey(spark, 2, turned);
  AddParticleCenterPositionKey(spark, 3, 1, 2, 3);
  AddParticleRotationKey(spark, 1, 0.5f);
  AddParticleScaleKey(spark, 4, 2, 2, 2);
  const D3DMATERIAL7 half = MaterialOf({1, 1, 1, 0.5f}, 0, {}, {});
  const D3DMATERIAL7 gone = MaterialOf({1, 1, 1, 0}, 8, {0.5f, 0.5f, 0.5f, 0}, {});
  // The key at 2.5 is not at a whole time and is dropped; only the keys at 0 and 4 are written.
  AddParticleMaterialKey(spark, 2.5f, &half);
  AddParticleMaterialKey(spark, 4, &gone);
  AddParticleToSet(set, spark);
  AddParticleToSet(set, bare);
  ReleaseObject(spark);
  ReleaseObject(bare);

  // The white material key at time 0 that opens Spark's material keys and is the only material key
  // of bare.
  const std::string white_key =
      "  ParticleMaterialKey {\r\n"
      "   0;\r\n"
      "   1.000000;1.000000;1.000000;1.000000;;\r\n"
      "   0.000000;\r\n"
      "   0.000000;0.000000;0.000000;;\r\n"
      "   0.000000;0.000000;0.000000;;\r\n"
      "  }\r\n";
  // The centre keys of a particle given none: rotation, scale and position, each with a single key
  // at time 0.
  const std::string identity_centre =
      "  ParticleCenterKey {\r\n   0;\r\n   1;\r\n   0; 4; "
      "-1.000000,0.000000,0.000000,0.000000;;;\r\n   }\r\n"
      "  ParticleCenterKey {\r\n   1;\r\n   1;\r\n   0; 3; 1.000000,1.000000,1.000000;;;\r\n  }\r\n"
      "  ParticleCenterKey {\r\n   2;\r\n   1;\r\n   0; 3; 0.000000,0.000000,0.000000;;;\r\n  "
      "}\r\n";
  // bare has no name and is written as particle-1, the base name of the output file; note the
  // closing lines of the channels differ in indentation, as the reader takes them.
  const std::string block =
      "ParticleSet {\r\n"
      " Particle Spark {\r\n"
      "  2;\r\n"
      "  {Emitter}\r\n"
      "  {}\r\n"
      "  1,1,1;\r\n"
      "  0.500000;\r\n"
      "  1;\r\n"
      "  1.000000;\r\n"
      "  0.000000,1.000000,0.000000;\r\n"
      "  2.000000;\r\n"
      "  0.500000;\r\n"
      "  3.000000;\r\n"
      "  1,-1.000000,1.000000;\r\n"
      "  0,0.000000,0.000000;\r\n"
      "  1;\r\n"
      "  3,-10.000000,10.000000;\r\n"
      "  \r\n"
      "  ParticleCenterKey {\r\n   0;\r\n   2;\r\n"
      "   0; 4; -1.000000,0.000000,0.000000,0.000000;;,\r\n"
      "   2; 4; 1.000000,0.000000,0.000000,0.000000;;;\r\n   }\r\n"
      "  ParticleCenterKey {\r\n   1;\r\n   1;\r\n   0; 3; 1.000000,1.000000,1.000000;;;\r\n  }\r\n"
      "  ParticleCenterKey {\r\n   2;\r\n   2;\r\n"
      "   0; 3; 0.000000,0.000000,0.000000;;,\r\n"
      "   3; 3; 1.000000,2.000000,3.000000;;;\r\n  }\r\n"
      "  ParticleElementKey {\r\n   0;\r\n   2;\r\n"
      "   0; 1; 0.000000;;,\r\n"
      "   1; 1; 0.500000;;;\r\n    }\r\n"
      "  ParticleElementKey {\r\n   1;\r\n   2;\r\n"
      "   0; 3; 1.000000,1.000000,1.000000;;,\r\n"
      "   4; 3; 2.000000,2.000000,2.000000;;;\r\n    }\r\n"
      "  ParticleElementKey {\r\n   2;\r\n   1;\r\n   0; 3; 0.000000,0.000000,0.000000;;;\r\n  "
      "}\r\n" +
      white_key +
      "  ParticleMaterialKey {\r\n"
      "   4;\r\n"
      "   1.000000;1.000000;1.000000;0.000000;;\r\n"
      "   8.000000;\r\n"
      "   0.500000;0.500000;0.500000;;\r\n"
      "   0.000000;0.000000;0.000000;;\r\n"
      "  }\r\n"
      " }\r\n"
      " Particle particle-1 {\r\n"
      "  0;\r\n"
      "  {Emitter}\r\n"
      "  {}\r\n"
      "  0,0,0;\r\n"
      "  0.000000;\r\n"
      "  0;\r\n"
      "  0.000000;\r\n"
      "  0.000000,0.000000,0.000000;\r\n"
      "  0.000000;\r\n"
      "  0.000000;\r\n"
      "  0.000000;\r\n"
      "  0,0.000000,0.000000;\r\n"
      "  0,0.000000,0.000000;\r\n"
      "  0;\r\n"
      "  \r\n" +
      identity_centre + white_key + " }\r\n}\r\n";
  // CheckSaver is not used here because bare's written name follows the output file name, so every
  // write goes to particle-1.x.
  const std::string out = Path("particle-1.x");
  ASSERT_EQ(1, SaveParticleSet(File("particle-0.x", kBase).c_str(), out.c_str(), set));
  EXPECT_EQ(kBase + block, ReadTestFile(out));
  // An empty old ParticleSet between kBase and kTail is replaced and kTail is kept.
  ASSERT_EQ(
      1, SaveParticleSet(File("particle-old.x", kBase + "ParticleSet {\r\n}\r\n" + kTail).c_str(),
                         out.c_str(), set));
  EXPECT_EQ(kBase + block + kTail, ReadTestFile(out));
  // The reader takes Spark back: its material keys at 0 and 4 (2.5 was no whole time), its
  // flags, delay, drift, random transform and element keys.
  const Loaded back = Load(out);
  ASSERT_EQ(1, back.result);
  ASSERT_NE(nullptr, back.particles);
  ASSERT_EQ(2u, back.particles->member_count);
  const Particle* read = back.particles->members[0];
  // Only the first five characters are compared, and the full name is printed on failure.
  EXPECT_EQ(0, std::strncmp("Spark", read->header.name, 5)) << read->header.name;
  // The reader gives the particle its own frame under Emitter.
  EXPECT_EQ(emitter, read->frame->parent);
  EXPECT_EQ(2u, read->element_count);
  EXPECT_EQ(1, read->loop);
  EXPECT_EQ(1, read->billboard);
  EXPECT_EQ(1, read->stored_words[0]);
  EXPECT_EQ(0.5f, read->delay);
  EXPECT_EQ(1u, read->random_count);
  // The material keys read back at 0 and 4, and the end time of 4 matches the last whole key.
  ASSERT_EQ(2u, GetMaterialAnimationKeyCount(read->material_track));
  EXPECT_EQ(0.0f, GetMaterialAnimationKeyTime(read->material_track, 0));
  EXPECT_EQ(4.0f, GetMaterialAnimationKeyTime(read->material_track, 1));
  EXPECT_EQ(4.0f, GetParticleEndTime(read));
  ASSERT_LE(1u, read->element_count);
  EXPECT_EQ(1, read->elements[0]->drift_on);
  EXPECT_EQ(2.0f, read->elements[0]->drift.period);
  EXPECT_EQ(3u, read->elements[0]->track.key_count);
}

// An end time that a float counter cannot walk (not finite, or past 2^24) is refused whole.
TEST_F(XRewriter, ParticleEndTimeOutOfReachWritesNothing) {
  Mesh* quad = Quad();
  ParticleSet* set = nullptr;
  ASSERT_EQ(0, CreateParticleSet(&set));
  Keep(set);
  Particle* p = nullptr;
  ASSERT_EQ(0, CreateParticle(&p, nullptr, 1, AsObject(quad)));
  AddParticleToSet(set, p);
  ReleaseObject(p);
  const std::string in = File("in.x", kBase);
  // 16777217.0f is stored as 16777216, so the product is 2^25, past 2^24; infinity and NaN are not
  // finite. Each must be refused.
  for (float end : {16777217.0f * 2, std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
    p->end_time = end;
    const std::string out = Path("out.x");
    EXPECT_EQ(0, SaveParticleSet(in.c_str(), out.c_str(), set)) << end;
    // Path removed the file first, so an empty read shows that no output was created.
    EXPECT_EQ("", ReadTestFile(out));
  }
  // Exactly 2^24 is still within reach and is accepted.
  p->end_time = 16777216.0f;
  EXPECT_EQ(1, SaveParticleSet(in.c_str(), Path("out.x").c_str(), set));
}

// A frame holding a point light of the doc's values is renamed by its light code, inserted
// before the first frame with its matrix; the replace path keeps the FrameTransformMatrix line
// and the rows' indentation.
TEST_F(XRewriter, LightFrameIsNamedByItsLight) {
  // The old name carries a light code; the saver replaces that code with the current light's one
  // and keeps the base "Lamp".
  Frame* lamp = NamedFrame("LampLightD100100100");
  // The translation 10, 20, 30 becomes the last row of the written matrix.
  D3DXMatrixTranslation(&lamp->local, 10, 20, 30);
  D3DLIGHT7 data = {};
  data.dltType = D3DLIGHT_POINT;
  data.dcvDiffuse = {1.0f, 0.5f, 0.0f, 0};
  data.dvRange = 500;
  data.dvAttenuation1 = 0.5f;
  Light* light = nullptr;
  ASSERT_EQ(0, CreateLight(&light, &data));
  SetFrameLight(lamp, light);
  ReleaseObject(light);
  // P for point; diffuse 1.0, 0.5, 0.0 as 100 050 000, range 500 as 00500, first attenuation 0.5
  // as 05000.
  const char kNew[] = "LampLightP100050000_00500_05000";
  const std::string block = std::string("Frame ") + kNew +
                            " {\r\n"
                            " FrameTransformMatrix {\r\n"
                            "  1.000000,0.000000,0.000000,0.000000,\r\n"
                            "  0.000000,1.000000,0.000000,0.000000,\r\n"
                            "  0.000000,0.000000,1.000000,0.000000,\r\n"
                            "  10.000000,20.000000,30.000000,1.000000;;\r\n"
                            " }\r\n"
                            "}\r\n";
  const std::string header = "xof 0302txt 0032\r\n";
  const std::string inserted = Path("inserted.x");
  ASSERT_EQ(1, SaveLightFrame(File("in.x", kBase).c_str(), inserted.c_str(), lamp));
  // The new block goes right after the header line and before kBase's first frame, which is kept.
  EXPECT_EQ(header + block + kBase.substr(header.size()), ReadTestFile(inserted));
  // The frame object itself takes the new name.
  EXPECT_STREQ(kNew, lamp->header.name);

  // Now the file holds the name: the block is rewritten in place with its own indentation.
  const std::string indented = std::string("Frame ") + kNew +
                               " {\r\n"
                               "   FrameTransformMatrix {\r\n"
                               "    1.000000,0.000000,0.000000,0.000000,\r\n"
                               "    0.000000,1.000000,0.000000,0.000000,\r\n"
                               "    0.000000,0.000000,1.000000,0.000000,\r\n"
                               "    0.000000,0.000000,0.000000,1.000000;;\r\n"
                               "   }\r\n"
                               "}\r\n";
  std::string expected = indented;
  // 37 is the length of the identity matrix's last row, which is replaced by the translation row,
  // keeping the indented file's own indentation.
  expected.replace(expected.find("0.000000,0.000000,0.000000,1.000000;;"), 37,
                   "10.000000,20.000000,30.000000,1.000000;;");
  const std::string replaced = Path("replaced.x");
  ASSERT_EQ(1, SaveLightFrame(File("indented.x", kBase + indented + kTail).c_str(),
                              replaced.c_str(), lamp));
  EXPECT_EQ(kBase + expected + kTail, ReadTestFile(replaced));
  // Saving onto a file that already holds the block leaves it byte for byte the same.
  ASSERT_EQ(1, SaveLightFrame(inserted.c_str(), inserted.c_str(), lamp));
  EXPECT_EQ(header + block + kBase.substr(header.size()), ReadTestFile(inserted));

  // The reader rebuilds the light from the name.
  const Loaded back = Load(inserted, "Re");
  ASSERT_EQ(1, back.result);
  Frame* rebuilt =
      reinterpret_cast<Frame*>(FindObjectByName("ReLampLightP100050000_00500_05000", kTypeFrame));
  ASSERT_NE(nullptr, rebuilt);
  ReleaseObject(rebuilt);
  ASSERT_NE(nullptr, rebuilt->light);
  const D3DLIGHT7& l = rebuilt->light->light;
  // Each value comes only from the code in the name: point type, colour 1.0, 0.5, 0.0, range 500
  // and attenuation 0.5.
  EXPECT_EQ(D3DLIGHT_POINT, l.dltType);
  EXPECT_EQ(1.0f, l.dcvDiffuse.r);
  EXPECT_EQ(0.5f, l.dcvDiffuse.g);
  EXPECT_EQ(0.0f, l.dcvDiffuse.b);
  EXPECT_EQ(500.0f, l.dvRange);
  EXPECT_EQ(0.5f, l.dvAttenuation1);
  // _43 is the z value of the translation row written in the block.
  EXPECT_EQ(30.0f, rebuilt->local._43);

  // Without a light: nothing written.
  Frame* dark = NamedFrame("Dark");
  // A frame with no light is refused and no output file appears.
  EXPECT_EQ(0, SaveLightFrame(inserted.c_str(), Path("dark.x").c_str(), dark));
  EXPECT_EQ("", ReadTestFile(Path("dark.x")));
  // A refused save leaves the frame's name unchanged.
  EXPECT_STREQ("Dark", dark->header.name);
}

// Every kind's code, the fields' digits, values clamped to their digits, and the base cut so
// the code stays whole in an object name.
TEST(XLightName, CodesEveryKindAndClampsToTheDigits) {
  struct Case {
    const char* frame;
    D3DLIGHTTYPE type;
    D3DCOLORVALUE diffuse;
    float range, attenuation1, theta_degrees, phi_degrees;
    const char* expected;
  } cases[] = {
      {"Lamp",
       D3DLIGHT_POINT,
       {1.0f, 0.5f, 0.0f, 0},
       500,
       0.5f,
       0,
       0,
       "LampLightP100050000_00500_05000"},
      {"SpotLightA000000000",
       D3DLIGHT_SPOT,
       {0.29f, 0.57f, 1.0f, 0},
       99999,
       0.0001f,
       45,
       120,
       "SpotLightS029057100_99999_00001_045_120"},
      {"Sun", D3DLIGHT_DIRECTIONAL, {0.01f, 0.99f, 0.33f, 0}, 0, 0, 0, 0, "SunLightD001099033"},
      {"", kLightAmbient, {0.5f, 0.5f, 0.5f, 0}, 0, 0, 0, 0, "LightA050050050"},
      {"Hot",
       D3DLIGHT_POINT,
       {12.0f, -1.0f, NAN, 0},
       1e9f,
       20.0f,
       0,
       0,
       "HotLightP999000000_99999_99998"},
      {"0123456789012345678901234567890123456789012345678901234567890",
       D3DLIGHT_SPOT,
       {1, 1, 1, 0},
       1,
       1,
       1,
       1,
       "0123456789012345678901234567LightS100100100_00001_10000_001_001"},
  };
  // For example, Hot clamps 12.0 to 999 and the negative and NaN colours to 000, and its range of
  // 1e9 to 99999. SpotLightA000000000 loses its old code and keeps "Spot". The 61-character base
  // is cut to 28 characters, so the 35-character code makes a 63-character name.
  for (const Case& c : cases) {
    D3DLIGHT7 light = {};
    light.dltType = c.type;
    light.dcvDiffuse = c.diffuse;
    light.dvRange = c.range;
    light.dvAttenuation1 = c.attenuation1;
    // The angles are given in degrees and converted to radians here.
    light.dvTheta = c.theta_degrees * 0.017453292f;
    light.dvPhi = c.phi_degrees * 0.017453292f;
    char name[kObjectNameSize];
    MakeLightFrameName(c.frame, &light, name);
    EXPECT_STREQ(c.expected, name) << c.frame;
  }
  // Every colour digit triple reads back to itself.
  for (int v = 0; v <= 999; ++v) {
    D3DLIGHT7 light = {};
    light.dltType = D3DLIGHT_DIRECTIONAL;
    // v / 100 walks every colour from 0.00 to 9.99, so each triple from 000 to 999 must come out
    // as itself.
    light.dcvDiffuse = {static_cast<float>(v) / 100.0f, 0, 0, 0};
    char name[kObjectNameSize];
    MakeLightFrameName("", &light, name);
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03d", v);
    // With an empty base, the name starts with "LightD", so the red digits start at offset 6.
    EXPECT_EQ(std::string(digits), std::string(name + 6, 3)) << v;
  }
}

TEST_F(XRewriter, RemoveFrameTakesOutTheFirstBlockOfThatNameOnly) {
  const Frame* gone = NamedFrame("Gone");
  // The block to remove holds a nested frame, which must go with it.
  const std::string inner = "Frame Gone {\r\n Frame Inner {\r\n }\r\n}\r\n";
  const std::string out = Path("out.x");
  // Only the first of the two equal blocks is removed; the second is kept.
  ASSERT_EQ(1, RemoveFrame(File("in.x", kBase + inner + inner + kTail).c_str(), out.c_str(), gone));
  EXPECT_EQ(kBase + inner + kTail, ReadTestFile(out));
  // A text without the frame still succeeds and is copied unchanged.
  ASSERT_EQ(1, RemoveFrame(File("without.x", kBase + kTail).c_str(), out.c_str(), gone));
  EXPECT_EQ(kBase + kTail, ReadTestFile(out));
}

// Damaged texts: a block not closed is refused with nothing written; "{}" blocks, LF-only lines
// and a text ending right after a brace lose no byte of what follows and read nothing past the
// end; a text without a frame takes a new frame at its end; long names are cut, never
// overflowed.
TEST_F(XRewriter, DamagedTextsAreRewrittenSoundlyOrRefused) {
  // A frame whose name is 63 characters long; no frame in the text below matches it.
  const Frame* gone = NamedFrame(std::string(63, 'a').c_str());
  const Frame* named_gone = NamedFrame("Gone");
  Frame* lamp = NamedFrame("Lamp");
  Light* light = nullptr;
  // A light made without data; lamp_block shows the code its default values give.
  ASSERT_EQ(0, CreateLight(&light, nullptr));
  SetFrameLight(lamp, light);
  ReleaseObject(light);
  // The expected block for a text with no Frame: the lamp frame named by the default light's code,
  // with identity matrix rows.
  const std::string lamp_block =
      "Frame LampLightD100100100 {\r\n FrameTransformMatrix {\r\n"
      "  1.000000,0.000000,0.000000,0.000000,\r\n  0.000000,1.000000,0.000000,0.000000,\r\n"
      "  0.000000,0.000000,1.000000,0.000000,\r\n  0.000000,0.000000,0.000000,1.000000;;\r\n"
      " }\r\n}\r\n";
  const std::string material =
      "Material M {\r\n 1.000000;1.000000;1.000000;1.000000;;\r\n 0.000000;\r\n"
      " 0.000000;0.000000;0.000000;;\r\n 0.000000;0.000000;0.000000;;\r\n}\r\n";
  // The header the material sharer writes at the start of its output.
  const std::string header = "xof 0302txt 0032\r\nHeader {\r\n 1;\r\n 0;\r\n 1;\r\n}\r\n";
  const std::string long_name(300, 'b');
  using Op = std::function<int32_t(const char*, const char*)>;
  const Op remove = [named_gone](const char* in, const char* out) {
    return RemoveFrame(in, out, named_gone);
  };
  const Op remove_long = [gone](const char* in, const char* out) {
    return RemoveFrame(in, out, gone);
  };
  const Op look_at = [](const char* in, const char* out) { return SaveLookAtList(in, out); };
  const Op share = [](const char* in, const char* out) { return ShareInlineMaterials(in, out); };
  const Op save_lamp = [lamp](const char* in, const char* out) {
    return SaveLightFrame(in, out, lamp);
  };
  struct Case {
    const char* what;
    Op op;
    std::string text;
    int32_t result;
    std::string output;  // "" with 0: nothing written
  } cases[] = {
      {"remove: not closed", remove, "Frame Gone {\r\n Frame Inner {\r\n }\r\n", 0, ""},
      {"look-at: not closed", look_at, "LookAtList {\r\n {A};\r\n", 0, ""},
      {"share: not closed", share, "Frame A {\r\nMaterial M {\r\n 1;1;1;1;;\r\n", 0, ""},
      {"light frame: no matrix", save_lamp, "Frame Lamp {\r\n}\r\n", 0, ""},
      {"remove: {}", remove, "Frame Gone {}\r\nFrame Next {}\r\n", 1, "Frame Next {}\r\n"},
      {"look-at: {}", look_at, "LookAtList {}\r\nFrame Next {}\r\n", 1,
       "LookAtList {\r\n}\r\nFrame Next {}\r\n"},
      {"remove: LF only", remove, "Frame Gone {\n}\nFrame Next {\n}\n", 1, "Frame Next {\n}\n"},
      {"look-at: LF only", look_at, "LookAtList {\n}\nX", 1, "LookAtList {\r\n}\r\nX"},
      {"remove: ends at the brace", remove, "Frame Gone {\r\n}", 1, ""},
      {"look-at: ends at the brace", look_at, "A LookAtList {}", 1, "A LookAtList {\r\n}\r\n"},
      {"light frame: no Frame", save_lamp, "xof 0302txt 0032", 1,
       "xof 0302txt 0032\r\n" + lamp_block},
      {"share: no Frame", share, "xof 0302txt 0032\r\n" + material, 1, header + material},
      {"remove: 300-byte name", remove_long, "Frame " + long_name + " {\r\n}\r\n", 1,
       "Frame " + long_name + " {\r\n}\r\n"},
      {"share: 300-byte name", share, "Material " + long_name + " {1;1;1;1;;0;0;0;0;0;0;0;;}", 1,
       header + "Material " + std::string(63, 'b') +
           " {\r\n 1.000000;1.000000;1.000000;1.000000;;\r\n 0.000000;\r\n"
           " 0.000000;0.000000;0.000000;;\r\n 0.000000;0.000000;0.000000;;\r\n}\r\n"},
  };
  // Notes on the cases: when the whole text is the removed block, the output is empty. The
  // 300-byte frame name matches nothing and is copied whole, while a 300-byte material name is cut
  // to 63 characters. Blocks that are rewritten use CRLF, while untouched LF text stays LF.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // n numbers each case's input and output files, so the cases never share a path.
    const std::string in = File("damaged-" + std::to_string(n) + ".x", c.text);
    const std::string out = Path("damaged-" + std::to_string(n++) + "-out.x");
    EXPECT_EQ(c.result, c.op(in.c_str(), out.c_str()));
    EXPECT_EQ(c.output, ReadTestFile(out));
    // In every case, refused or not, the input stays exactly as written.
    EXPECT_EQ(c.text, ReadTestFile(in));
  }
}

// A frame holding a Mesh of one triangle whose MeshMaterialList holds the given material slot.
std::string MeshWith(const char* name, const std::string& slot) {
  // The frame is named with "Frame" after the mesh name; the mesh has three vertices, one face,
  // and a material list whose one slot is the given text.
  return std::string("Frame ") + name + "Frame {\r\n Mesh " + name +
         " {\r\n  3;\r\n  0.0;0.0;0.0;,\r\n  1.0;0.0;0.0;,\r\n  0.0;1.0;0.0;;\r\n  1;\r\n"
         "  3;0,1,2;;\r\n  MeshMaterialList {\r\n   1;\r\n   1;\r\n   0;;\r\n   " +
         slot + "\r\n  }\r\n }\r\n}\r\n";
}

std::string MaterialText(const char* name, const char* values, const char* texture = nullptr) {
  std::string s =
      std::string("Material ") + (name[0] ? std::string(name) + " " : "") + "{\r\n" + values;
  // An optional texture adds a TextureFilename block inside the Material.
  if (texture) s += std::string(" TextureFilename {\r\n  \"") + texture + "\";\r\n }\r\n";
  return s + "}";
}

const char kSkinValues[] =
    " 1.000000;0.800000;0.600000;1.000000;;\r\n 10.000000;\r\n 0.500000;0.500000;0.500000;;\r\n"
    " 0.000000;0.000000;0.000000;;\r\n";
const char kBarkValues[] =
    " 0.200000;0.200000;0.200000;1.000000;;\r\n 0.000000;\r\n 0.000000;0.000000;0.000000;;\r\n"
    " 0.100000;0.000000;0.000000;;\r\n";
const char kFileHeader[] = "xof 0302txt 0032\r\nHeader {\r\n 1;\r\n 0;\r\n 1;\r\n}\r\n";

// The material data of the mesh a load of path names "<mesh>@<file>".
bool MeshMaterial(const std::string& path, const char* file, const char* mesh, D3DMATERIAL7* out) {
  Frame* top = nullptr;
  // LoadXFile giving 0 counts as no material found.
  if (!LoadXFile(path.c_str(), nullptr, nullptr, &top, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr)) {
    return false;
  }
  // The mesh's loaded name joins the mesh name and the file name with "@"; the callers pass the
  // file name in capitals.
  const std::string name = std::string(mesh) + "@" + file;
  Mesh* found = reinterpret_cast<Mesh*>(FindObjectByName(name.c_str(), kTypeMesh));
  // Only a mesh that was found and has a material gives data.
  const bool ok = found && found->material;
  if (ok) GetMaterialData(found->material, out);
  // Both the found mesh and the loaded top frame are released here, since nothing else keeps them.
  if (found) ReleaseObject(found);
  ReleaseObject(top);
  return ok;
}

// Two equal inline Materials under two names become one top-level Material with the first name
// and two references; an unnamed one becomes Mat0000; the text before the first frame goes.
TEST_F(XRewriter, ShareInlineMaterialsMergesEqualMaterials) {
  const std::string frame_open = "Frame Body {\r\n";
  // The template block before the first frame is dropped; the output begins with kFileHeader
  // instead.
  const std::string input = std::string("xof 0302txt 0032\r\ntemplate Old {\r\n <0000>\r\n}\r\n") +
                            frame_open + MeshWith("Left", MaterialText("Skin", kSkinValues)) +
                            MeshWith("Right", MaterialText("Other", kSkinValues)) +
                            MeshWith("Tree", MaterialText("", kBarkValues, "tree.bmp")) + "}\r\n";
  // Skin and Other have equal values, so both meshes refer to Skin; the unnamed textured bark
  // material becomes Mat0000.
  const std::string expected = std::string(kFileHeader) + MaterialText("Skin", kSkinValues) +
                               "\r\n" + MaterialText("Mat0000", kBarkValues, "tree.bmp") + "\r\n" +
                               frame_open + MeshWith("Left", "{Skin}") +
                               MeshWith("Right", "{Skin}") + MeshWith("Tree", "{Mat0000}") +
                               "}\r\n";
  const std::string out = Path("out.x");
  ASSERT_EQ(1, ShareInlineMaterials(File("in.x", input).c_str(), out.c_str()));
  EXPECT_EQ(expected, ReadTestFile(out));
  // Each mesh reads back the same material values before and after.
  for (const char* mesh : {"Left", "Right", "Tree"}) {
    SCOPED_TRACE(mesh);
    D3DMATERIAL7 before = {}, after = {};
    // in.x is written again with the original input before each load, so "before" always reads the
    // unshared text.
    ASSERT_TRUE(MeshMaterial(File("in.x", input), "IN.X", mesh, &before));
    ASSERT_TRUE(MeshMaterial(out, "OUT.X", mesh, &after));
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
  }
  // A text that begins with its Material: collected all the same.
  ASSERT_EQ(
      1, ShareInlineMaterials(File("first.x", MaterialText("Skin", kSkinValues) + "\r\n" +
                                                  MeshWith("Left", MaterialText("", kSkinValues)))
                                  .c_str(),
                              out.c_str()));
  EXPECT_EQ(std::string(kFileHeader) + MaterialText("Skin", kSkinValues) + "\r\n" +
                MeshWith("Left", "{Skin}"),
            ReadTestFile(out));
  // After the call, the shared RewriteMaterials list is left empty, with a zero count and no
  // entries.
  EXPECT_EQ(0, RewriteMaterials.count);
  EXPECT_EQ(nullptr, RewriteMaterials.entries);
}

// The given list is written (an unnamed entry as an unnamed block) and the meshes relinked; a
// Material equal to no entry, or only to an unnamed one, keeps its inline block.
TEST_F(XRewriter, WriteMaterialsAndRelinkKeepsUnmatchedMaterialsInline) {
  MaterialEntry entries[2] = {};
  std::snprintf(entries[0].name, sizeof entries[0].name, "Shared");
  const float skin[4] = {1.0f, 0.8f, 0.6f, 1.0f};
  // Entry 0 equals the Skin values: diffuse, power 10 and specular 0.5.
  std::memcpy(entries[0].diffuse, skin, sizeof skin);
  entries[0].power = 10;
  entries[0].specular[0] = entries[0].specular[1] = entries[0].specular[2] = 0.5f;
  // Entry 1 has no name and equals the bark values with tree.bmp as its texture.
  entries[1].diffuse[0] = entries[1].diffuse[1] = entries[1].diffuse[2] = 0.2f;
  entries[1].diffuse[3] = 1;
  entries[1].emissive[0] = 0.1f;
  std::snprintf(entries[1].texture_file, sizeof entries[1].texture_file, "tree.bmp");
  // Odd has the bark values but no texture, so it equals neither entry and stays inline.
  const std::string odd = MaterialText("Odd", kBarkValues);
  const std::string bark = MaterialText("", kBarkValues, "tree.bmp");
  const std::string input = MeshWith("Left", MaterialText("Skin", kSkinValues)) +
                            MeshWith("Right", odd) + MeshWith("Tree", bark);
  // Left is relinked to Shared; Tree equals only the unnamed entry and keeps its inline block;
  // both entries are written at the top.
  const std::string expected = std::string(kFileHeader) + MaterialText("Shared", kSkinValues) +
                               "\r\n" + MaterialText("", kBarkValues, "tree.bmp") + "\r\n" +
                               MeshWith("Left", "{Shared}") + MeshWith("Right", odd) +
                               MeshWith("Tree", bark);
  const std::string out = Path("out.x");
  ASSERT_EQ(1, WriteMaterialsAndRelink(File("in.x", input).c_str(), out.c_str(), entries, 2));
  EXPECT_EQ(expected, ReadTestFile(out));
}

// An output that cannot be written shows the "(書き込み)" box once, naming it, and gives 0; a
// rewrite that fails half-way onto its own input leaves the input as it was; neither leaves a
// work folder behind.
TEST_F(XRewriter, FailedWritesLeaveTheTargetAsItWas) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  // Counts the temp folder's entries whose names begin with "kova", taken as work folders left
  // behind.
  auto work_folders = [&temp] {
    int n = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((std::string(temp) + "kova*").c_str(), &found);
    // No match at all counts as zero.
    if (search == INVALID_HANDLE_VALUE) return 0;
    do ++n;
    while (FindNextFileA(search, &found));
    FindClose(search);
    return n;
  };
  const int folders_before = work_folders();
  const std::string in = File("in.x", kBase);
  const std::string unwritable = folder_ + "missing/out.x";
  // The target's parent folder does not exist, so opening it for writing fails.
  EXPECT_EQ(0, SaveLookAtList(in.c_str(), unwritable.c_str()));
  // The third line of the block fails: the input, also the output, is left whole.
  const std::string same = File("same.x", kBase + "LookAtList {\r\n {Old};\r\n}\r\n");
  // The next two WriteFile calls succeed and the third fails with a full disk.
  HostFailCallsAfter("WriteFile", 2, 1, ERROR_DISK_FULL);
  EXPECT_EQ(0, SaveLookAtList(same.c_str(), same.c_str()));
  EXPECT_EQ(kBase + "LookAtList {\r\n {Old};\r\n}\r\n", ReadTestFile(same));
  // The next directory creation fails, so the sharer gives up before writing anything.
  HostFailNextCalls("CreateDirectoryA", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(0, ShareInlineMaterials(same.c_str(), same.c_str()));
  EXPECT_EQ(kBase + "LookAtList {\r\n {Old};\r\n}\r\n", ReadTestFile(same));
  EXPECT_EQ(folders_before, work_folders());
  // An input that cannot be read writes nothing and shows nothing.
  EXPECT_EQ(0, SaveLookAtList(Path("absent.x").c_str(), Path("never.x").c_str()));
  EXPECT_EQ("", ReadTestFile(Path("never.x")));

  // The unwritable target's box names it; the failed append and the missing folder show theirs.
  std::string caption, text;
  // The caption in the log is the unwritable path, in UTF-8.
  ASSERT_TRUE(SjisToUtf8(unwritable, &caption));
  ASSERT_TRUE(SjisToUtf8(kXOpenForWriteFailed, &text));
  const std::string log = Log();
  // The box for the unwritable target carries the failure text with the target path as its
  // caption.
  EXPECT_NE(std::string::npos, log.find("msgbox text=\"" + text + "\" caption=\"" + caption))
      << log;
  // Two boxes with the write failure text, counted by prefix in the log.
  EXPECT_EQ(2, Boxes(log, kXOpenForWriteFailed));
  EXPECT_EQ(1, Boxes(log, kXOpenForAppendFailed));
}

}  // namespace
