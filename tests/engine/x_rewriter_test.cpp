// The .x text rewriters on a started engine: each set saver appending its block and replacing it
// in place, byte for byte; the material rewriters; the light frame and frame removal; damaged
// texts refused with nothing written; failed writes leaving the target as it was.
#include <gtest/gtest.h>
#include <host/win32.h>

#include <cstdlib>
#include <cstring>
#include <functional>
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
#include "engine/modelio/x_material_rewrite.h"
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
const std::string kTail = "Frame Tail {\r\n}\r\n";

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
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = TestPath("x-rewriter/" + test) + "/";
    setenv("KOVA_CAPTURE", (folder_ + "capture").c_str(), 1);
    ReloadHostSettings();
    StartedEngine::SetUp();
  }
  void TearDown() override {
    for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) ReleaseObject(*it);
    StartedEngine::TearDown();
    HostCaptureClose();
    unsetenv("KOVA_CAPTURE");
    ReloadHostSettings();
  }
  // A file of the test's folder with the given bytes; its path.
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + name;
    EXPECT_TRUE(WriteTestFile(path, bytes));
    return path;
  }
  std::string Path(const std::string& name) { return folder_ + name; }
  std::string Log() {
    HostCaptureClose();
    return ReadTestFile(folder_ + "capture/events.log");
  }
  // The message boxes of the log with the given text (code page 932).
  int Boxes(const char* sjis_text) {
    std::string text;
    EXPECT_TRUE(SjisToUtf8(sjis_text, &text));
    const std::string log = Log();
    int n = 0;
    for (size_t at = log.find("msgbox text=\"" + text); at != std::string::npos;
         at = log.find("msgbox text=\"" + text, at + 1)) {
      ++n;
    }
    return n;
  }
  template <typename T>
  T* Keep(T* object) {
    objects_.push_back(AsObject(object));
    return object;
  }
  Frame* NamedFrame(const char* name, Frame* parent = nullptr) {
    Frame* frame = nullptr;
    EXPECT_EQ(0, CreateFrame(parent, &frame));
    SetObjectName(AsObject(frame), name);
    return Keep(frame);
  }
  Mesh* Quad() {
    Mesh* mesh = nullptr;
    EXPECT_EQ(0, CreateMesh(&mesh, kMeshVertexFormat, 4));
    MeshVertex v[4] = {};
    const uint16_t indices[6] = {0, 2, 1, 2, 3, 1};
    EXPECT_EQ(0, SetMeshVertices(mesh, v, 4, indices, 6));
    Material* material = nullptr;
    EXPECT_EQ(0, CreateMaterial(&material));
    const D3DMATERIAL7 white = MaterialOf({1, 1, 1, 1}, 0, {}, {});
    SetMaterialData(material, &white);
    SetMeshMaterial(mesh, material);
    ReleaseObject(material);
    return Keep(mesh);
  }

  std::string folder_;
  std::vector<EngineObject*> objects_;
};

// One saver: what it writes, the block it writes, and an old block of its kind to replace.
struct SaverCase {
  const char* name;
  std::function<int32_t(const char* in, const char* out)> save;
  std::string block;
  std::string old_block;
};

// Appended at the end of a text without the block; the same again onto its own output replaces
// it in place; an old block between other text is replaced and the text around it kept.
void CheckSaver(XRewriter* t, const SaverCase& c) {
  SCOPED_TRACE(c.name);
  const std::string first = t->Path(std::string(c.name) + "-1.x");
  ASSERT_EQ(1, c.save(t->File(std::string(c.name) + "-0.x", kBase).c_str(), first.c_str()));
  EXPECT_EQ(kBase + c.block, ReadTestFile(first));
  ASSERT_EQ(1, c.save(first.c_str(), first.c_str()));
  EXPECT_EQ(kBase + c.block, ReadTestFile(first));
  const std::string old = t->File(std::string(c.name) + "-old.x", kBase + c.old_block + kTail);
  const std::string replaced = t->Path(std::string(c.name) + "-2.x");
  ASSERT_EQ(1, c.save(old.c_str(), replaced.c_str()));
  EXPECT_EQ(kBase + c.block + kTail, ReadTestFile(replaced));
}

TEST_F(XRewriter, MaterialAnimationSetIsAppendedThenReplacedInPlace) {
  Material* red = nullptr;
  ASSERT_EQ(0, CreateMaterial(&red));
  Keep(red);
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
  const D3DMATERIAL7 blue = MaterialOf({0, 0, 1, 0.5f}, 20, {1, 1, 1, 0}, {0.25f, 0, 0, 0});
  AddMaterialAnimationKey(bound, 10.75f, &blue);
  AddMaterialAnimationToSet(set, bound);
  AddMaterialAnimationToSet(set, orphan);
  ReleaseObject(bound);
  ReleaseObject(orphan);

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
  TextureAnimationSet* set = nullptr;
  ASSERT_EQ(0, CreateTextureAnimationSet(&set));
  Keep(set);
  TextureAnimation* scroll = nullptr;
  TextureAnimation* orphan = nullptr;
  ASSERT_EQ(0, CreateTextureAnimation(&scroll));
  ASSERT_EQ(0, CreateTextureAnimation(&orphan));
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
  const std::string block = "TextureAnimationSet {\r\n" +
                            member("Screen", {5, 4, 2, 1, 0, 7, 3, 0, 16, -2}) +
                            member("", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + "}\r\n";
  CheckSaver(this, {"texture",
                    [set](const char* in, const char* out) {
                      return SaveTextureAnimationSet(in, out, set);
                    },
                    block, "TextureAnimationSet {}\r\n"});
  // "フレーム名" and "Ｘパターン数", byte for byte.
  EXPECT_STREQ(kXTexAnimFrameComment, "\203t\203\214\201[\203\200\226\274");
  EXPECT_STREQ(kXTexAnimColumnsComment, "\202w\203p\203^\201[\203\223\220\224");
}

TEST_F(XRewriter, LightAnimationSetNamesTheFrameHoldingTheLight) {
  Frame* lamp = NamedFrame("Lamp");
  D3DLIGHT7 data = {};
  data.dltType = D3DLIGHT_POINT;
  data.dcvDiffuse = {1, 1, 1, 0};
  data.dvRange = 100;
  data.dvAttenuation1 = 0.25f;
  Light* light = nullptr;
  ASSERT_EQ(0, CreateLight(&light, &data));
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

  D3DLIGHT7 defaults;
  GetLightAnimationKeyByIndex(orphan, 0, &defaults);
  char defaults_key[512];
  std::snprintf(defaults_key, sizeof defaults_key,
                "  LightAnimationKey {\r\n   0;\r\n   %1.6f;%1.6f;%1.6f;;\r\n   %1.6f;;\r\n"
                "   %1.6f;%1.6f;;\r\n  }\r\n",
                defaults.dcvDiffuse.r, defaults.dcvDiffuse.g, defaults.dcvDiffuse.b,
                defaults.dvRange, defaults.dvAttenuation0, defaults.dvAttenuation1);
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
  Mesh* quad = Quad();
  Frame* sign = NamedFrame("Sign");
  Frame* plain = NamedFrame("Plain");
  Frame* bare = NamedFrame("Bare");
  SetFrameVisual(sign, AsObject(quad));
  SetFrameVisual(plain, AsObject(quad));
  sign->face_camera = 1;
  bare->face_camera = 1;
  CheckSaver(this,
             {"lookat", [](const char* in, const char* out) { return SaveLookAtList(in, out); },
              "LookAtList {\r\n {Sign};\r\n}\r\n", "LookAtList {\r\n {Old};\r\n}\r\n"});
}

}  // namespace
