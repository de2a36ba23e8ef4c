// Motion sets: the module's start and end, reading motion-set files from disk and from the motion
// pack, the model shared through the cache, damaged files, and one step's push into every kind
// of animated part of a model.
#include "engine/modelio/motion_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/anim/cloth.h"
#include "engine/anim/cloth_set.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/particle.h"
#include "engine/anim/texture_animation.h"
#include "engine/anim/vertex_constraint.h"
#include "engine/anim/vertex_constraint_set.h"
#include "engine/io/pack_archive.h"
#include "engine/modelio/model_cache.h"
#include "engine/modelio/model_record.h"
#include "engine/modelio/motion_play.h"
#include "engine/render/frame.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_queue.h"
#include "engine_fixture.h"
#include "support/test_support.h"
#include "tests/support/binary_model_builder.h"
#include "tests/support/model_fixtures.h"
#include "tests/support/motion_fixtures.h"
#include "tools/packwriter/pack_writer.h"

// Shutting down first shows that shutdown needs no earlier start; the second shutdown at the end
// shows that a repeated shutdown is harmless. InitMotionModule returns 1 and zeroes the
// displacement that was set beforehand, and SetRootDisplacement copies all three values.
TEST(MotionModule, StartZeroesTheRootDisplacementAndEndNeedsNoStart) {
  ShutdownMotionModule();
  RootDisplacement[0] = 1, RootDisplacement[1] = 2, RootDisplacement[2] = 3;
  EXPECT_EQ(InitMotionModule(0), 1);
  for (float v : RootDisplacement) EXPECT_EQ(v, 0.0f);
  const float displacement[3] = {4, 5, 6};
  SetRootDisplacement(displacement);
  EXPECT_EQ(RootDisplacement[2], 6.0f);
  ShutdownMotionModule();
  ShutdownMotionModule();
}


namespace {

// A small model on disk at C:\models\small.bin and motion-set files beside it.
class MotionSetFiles : public StartedEngine {
 protected:
  // The test drive's drives/c folder stands for C:, so the model is found at C:\models\small.bin.
  // The template set carries non-default values so the load tests can show which ones a file
  // brings back (the current motion and its time) and which come back zero (disabled and
  // rotation_x).
  void SetUp() override {
    StartedEngine::SetUp();
    ASSERT_TRUE(WriteTestFile(TestPath("drives/c/models/small.bin"), SmallModelFile()));
    set_ = {};
    set_.entries[0] = MakeMotionEntry("walk", 10, 0, 10);
    set_.entries[1] = MakeMotionEntry("run", 10, 20, 30);
    set_.current_motion = 1;
    set_.rotation_x = 45;
    set_.disabled = 1;
    set_.entries[1].current_time = 25;
  }
  // Builds a motion-set file image whose model path field and name field are given separately, so
  // each case can leave one of them empty or damaged.
  std::string Image(const std::string& path = "C:\\models\\small.bin",
                    const std::string& name = "small.bin") const {
    return MotionSetFileImage(path, name, set_);
  }
  // Returns a pointer into a static string that the next Write overwrites, so callers must use the
  // path right away.
  static const char* Write(const std::string& image, const char* name = "a.mot") {
    static std::string path;
    EXPECT_TRUE(WriteTestFile(TestPath(std::string("drives/c/motions/") + name), image));
    path = std::string("C:\\motions\\") + name;
    return path.c_str();
  }

  MotionSet set_;
};

// A non-empty folder wins over the path field: "C:\nowhere" fails alone but loads once the folder
// C:\models is joined with the name small.bin, with or without a trailing backslash or a forward
// slash. An empty folder behaves like no folder. The prefix "p_" is put in front of frame names,
// so the root "top" loads as "p_top".
TEST_F(MotionSetFiles, ReadsTheFileAndTakesItsModelFromTheFileOrTheFolder) {
  const struct {
    const char* name;
    std::string path_field;
    const char* folder;
  } cases[] = {
      {"the file's path", "C:\\models\\small.bin", nullptr},
      {"an empty folder", "C:\\models\\small.bin", ""},
      {"a folder", "C:\\nowhere\\small.bin", "C:\\models"},
      {"a folder with its separator", "C:\\nowhere\\small.bin", "C:\\models\\"},
      {"a folder with a slash", "", "C:/models/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MotionSet* set = LoadMotionSet(Write(Image(c.path_field)), c.folder, "p_");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->current_motion, 1);
    EXPECT_EQ(set->entries[1].current_time, 25.0f);
    EXPECT_STREQ(set->entries[0].name, "walk");
    EXPECT_EQ(set->disabled + set->rotation_x, 0);
    ASSERT_NE(set->model, nullptr);
    EXPECT_STREQ(set->model->root->header.name, "p_top");
    FreeMotionSet(set);
    EXPECT_EQ(ModelCache.count, 0);
  }
}

// The pack is searched by file name only, so "C:\motions\a.mot" finds the entry "a.mot". The disk
// copy names missing.bin and would fail, so a successful load proves the pack entry was read.
TEST_F(MotionSetFiles, ReadsFromTheMotionArchiveByNameOnly) {
  std::string error;
  ASSERT_TRUE(WriteIndexedPack(TestPath("drives/c/packs/motions.pp"),
                               {{"other.mot", std::string(100, 'x')},
                                {"a.mot", Image()},
                                {"short.mot", Image().substr(0, 600)}},
                               &error))
      << error;
  Write(Image("C:\\models\\missing.bin"));  // on disk only: never read while the slot is open
  ASSERT_EQ(1, OpenMotionArchive("C:\\packs\\motions.pp"));
  MotionSet* set = LoadMotionSet("C:\\motions\\a.mot", nullptr, nullptr);
  ASSERT_NE(set, nullptr);
  EXPECT_STREQ(set->entries[1].name, "run");
  // A short entry reads on into the bytes behind it in the pack; its path fields still name the
  // model.
  MotionSet* short_set = LoadMotionSet("short.mot", nullptr, nullptr);
  ASSERT_NE(short_set, nullptr);
  // Both files name the same model path, so the second load reuses the cached record.
  EXPECT_EQ(short_set->model, set->model);
  EXPECT_EQ(LoadMotionSet("absent.mot", nullptr, nullptr), nullptr);
  // The archive is closed while both sets are still held; their models stay valid until each set
  // is freed.
  CloseMotionArchive();
  FreeMotionSet(short_set);
  FreeMotionSet(set);
}

// A set made with CreateMotionSet has empty entries and current index 0. The extra reference on
// the root shows the model is released only with the last set: after the first free it is still 2,
// after the second it is 1 and the cache is empty. A missing file or a 260-character path gives
// null.
TEST_F(MotionSetFiles, SetsNamingOneModelShareItAndTheLastFreeFreesIt) {
  MotionSet* a = LoadMotionSet(Write(Image()), nullptr, nullptr);
  MotionSet* b = CreateMotionSet("C:\\models\\small.bin", nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->model, b->model);
  EXPECT_EQ(a->model->reference_count, 2);
  EXPECT_EQ(b->current_motion, 0);
  EXPECT_EQ(b->entries[0].name[0], 0);
  Frame* root = AddRefObject(a->model->root);
  FreeMotionSet(a);
  EXPECT_EQ(root->header.ref_count, 2);  // ours, and the one the model shares with the scene
  FreeMotionSet(b);
  EXPECT_EQ(root->header.ref_count, 1);
  EXPECT_EQ(ModelCache.count, 0);
  ReleaseObject(root);
  FreeMotionSet(nullptr);
  EXPECT_EQ(CreateMotionSet("C:\\models\\missing.bin", nullptr), nullptr);
  EXPECT_EQ(CreateMotionSet(std::string(260, 'a').c_str(), nullptr), nullptr);
}

// Damaged and odd files: each either fails cleanly with nothing kept, or loads and plays.
TEST_F(MotionSetFiles, DamagedFilesFailCleanlyAndOddOnesPlay) {
  const std::string image = Image();
  const std::string models = "C:\\models\\";
  // A folder and a name that together make a path of exactly the record's 259 bytes, and one
  // byte more.
  const std::string deep = "C:\\models\\" + std::string(200, 'd') + "\\";
  const std::string fits = std::string(259 - deep.size() - 4, 'n') + ".bin";
  ASSERT_TRUE(WriteTestFile(TestPath("drives/c/models/" + std::string(200, 'd') + "/" + fits),
                            SmallModelFile()));
  struct Case {
    std::string name;
    std::string bytes;
    std::string folder;
    bool loads;
    int32_t steps_move;  // -1: not checked
  };
  std::vector<Case> cases;
  // The model path field holds "C:\models\small.bin" (20 bytes), the name "small.bin".
  for (uint32_t cut : {0u, 15u, 256u, 300u, 512u, 832u, 912u, 912u + 156u, 20879u})
    cases.push_back({"cut at " + std::to_string(cut), image.substr(0, cut), "", cut >= 20, -1});
  // With a folder the name field, which starts at byte 256, is needed too: a cut at 260 splits it
  // and fails, while 400 keeps it and loads.
  for (uint32_t cut : {0u, 260u, 400u, 512u})
    cases.push_back({"cut with a folder at " + std::to_string(cut), image.substr(0, cut),
                     "C:\\models", cut >= 265, -1});
  // The model path field is the first 256 bytes; without a NUL the file fails even when a folder
  // is given.
  std::string no_nul = image;
  no_nul.replace(0, 256, std::string(256, 'p'));
  cases.push_back({"a model path without its NUL", no_nul, "", false, -1});
  cases.push_back({"... even with a folder", no_nul, "C:\\models", false, -1});
  std::string name_no_nul = image;
  name_no_nul.replace(256, 256, std::string(256, 'n'));
  cases.push_back({"a file name without its NUL", name_no_nul, "", false, -1});
  // 150 + 150 is beyond the 259 bytes a joined path may take.
  cases.push_back({"folder and name of 300 bytes", Image("", std::string(150, 'n')),
                   std::string(150, 'f'), false, -1});
  cases.push_back({"folder and name of 259 bytes", Image("", fits), deep, true, -1});
  cases.push_back({"folder and name of 260 bytes", Image("", fits + "x"), deep, false, -1});
  // These files load, but there is no current entry, so the steps must leave entry 1's time of 25
  // alone.
  for (int32_t current : {128, -1, 0x7fffffff}) {
    std::string bytes = image;
    std::memcpy(bytes.data() + kMotionFileCurrentMotion, &current, 4);
    cases.push_back({"current motion " + std::to_string(current), bytes, "", true, 0});
  }
  // Each variant makes entry 0 current, changes one of its fields and names the model only through
  // the path field; after twelve steps its time must have moved.
  auto with_entry = [&](const char* name, auto change) {
    MotionSet set = set_;
    set.current_motion = 0;
    change(set.entries[0]);
    cases.push_back({name, MotionSetFileImage(models + "small.bin", "", set), "", true, 1});
  };
  with_entry("next motion out of range", [](MotionEntry& e) { e.chain = 1, e.next_motion = 500; });
  with_entry("frame count 0", [](MotionEntry& e) { e.frame_count = 0; });
  with_entry("calls per frame 0", [](MotionEntry& e) { e.calls_per_frame = 0; });
  with_entry("calls per frame negative", [](MotionEntry& e) { e.calls_per_frame = -7; });
  // Counters at INT32_MAX must neither stop the load nor stop the steps.
  with_entry("counters at their ends", [](MotionEntry& e) {
    e.call_counter = INT32_MAX, e.loop_count = INT32_MAX, e.play_mode = MotionLoop;
  });

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MotionSet* set = LoadMotionSet(Write(c.bytes), c.folder.c_str(), nullptr);
    EXPECT_EQ(set != nullptr, c.loads);
    if (set != nullptr && c.steps_move >= 0) {
      // Twelve steps pass the end of a ten-frame entry, so the end, loop and chain handling all
      // run on the odd values.
      for (int i = 0; i < 12; ++i) StepMotion(set);
      const float stepped = set->entries[0].current_time;
      StepMotionBack(set);
      AdvanceMotion(set, 0.5f);
      AdvanceMotionBlended(set, 0.5f);
      if (c.steps_move == 0) {
        EXPECT_EQ(set->entries[1].current_time, 25.0f);  // no current entry: nothing moved
        ChangeMotion(set, 0);
        EXPECT_EQ(set->blend_source_time, 0.0f);
      } else {
        EXPECT_NE(stepped, 0.0f);
      }
    }
    FreeMotionSet(set);
    // Every case, including failed loads, must leave the model cache empty.
    EXPECT_EQ(ModelCache.count, 0);
  }
}

}  // namespace

namespace {

// What one step of the every-kind model moves, read back from the objects the sets drive.
struct PushedState {
  D3DXMATRIX body;            // the keyed frame's local matrix
  float diffuse;              // the animated material's red
  int32_t scroll;             // the texture animation's scroll position (the pattern animation
                              // then sets the same mesh's UVs)
  float range;                // the animated light's range
  D3DXMATRIX particle;        // the particle's own frame
  float morphed_z;            // an unconstrained vertex of the morphed mesh
  D3DXVECTOR3 cloth;          // a free cloth particle
  int32_t queued;             // deferred jiggle updates
  bool constrained_restored;  // the constrained vertices are back at their saved places
};

// Expects the model to have a frame named "body" carrying a mesh and a light, and reads the first
// member of each animation set.
PushedState ReadPushedState(const ModelRecord* model) {
  PushedState s = {};
  Frame* body = nullptr;
  FindFrameByName(model->root, "body", &body);
  s.body = body->local;
  s.diffuse = model->material_animation_set->members[0]->material->device_material.diffuse.r;
  const Mesh* mesh = reinterpret_cast<const Mesh*>(body->visual);
  s.scroll = model->texture_animation_set->members[0]->current_pattern;
  s.range = body->light->light.dvRange;
  s.particle = model->particle_set->members[0]->frame->local;
  s.morphed_z = mesh->vertices[2].z;
  s.cloth = model->cloth_set->members[0]->particles[3].position;
  s.queued = DeferredUpdateList.count;
  const VertexConstraint* seam = model->vertex_constraint_set->members[0];
  s.constrained_restored = true;
  // Stays true only if every constrained vertex matches its saved copy; the same index v is used
  // for the mesh's vertices and the saved array.
  for (uint32_t i = 0; i < seam->count; ++i) {
    const uint16_t v = seam->target_indices[i];
    s.constrained_restored &= seam->target_mesh->vertices[v].x == seam->saved_vertices[v].x &&
                              seam->target_mesh->vertices[v].y == seam->saved_vertices[v].y &&
                              seam->target_mesh->vertices[v].z == seam->saved_vertices[v].z;
  }
  return s;
}

// The first step is taken before the first read so both snapshots are taken after a step, and only
// the second step's changes are compared. The jiggle set is not changed in place; one step appends
// one deferred update for it.
TEST_F(MotionSetFiles, OneStepMovesEveryKindOfAnimatedPart) {
  ASSERT_TRUE(WriteTestFile(TestPath("drives/c/models/every.bin"),
                            BuildBinaryModel(MakeEveryChunkModel(), 'M').bytes));
  MotionSet* set = CreateMotionSet("C:\\models\\every.bin", nullptr);
  ASSERT_NE(set, nullptr);
  ModelRecord* model = set->model;
  ASSERT_TRUE(model->animation_set && model->material_animation_set &&
              model->texture_animation_set && model->light_animation_set && model->particle_set &&
              model->morph_animation_set && model->cloth_set &&
              model->texture_pattern_animation_set && model->jiggle_deformer_set &&
              model->vertex_constraint_set);
  set->entries[0] = MakeMotionEntry("all", 20, 0, 20.1f);
  StartMotion(set, 0);
  StepMotion(set);
  const PushedState before = ReadPushedState(model);
  StepMotion(set);
  const PushedState after = ReadPushedState(model);
  EXPECT_FLOAT_EQ(set->entries[0].current_time, 2);
  EXPECT_NE(0, std::memcmp(&before.body, &after.body, sizeof before.body)) << "frame";
  EXPECT_NE(before.diffuse, after.diffuse) << "material";
  EXPECT_NE(before.scroll, after.scroll) << "texture";
  EXPECT_NE(before.range, after.range) << "light";
  EXPECT_NE(0, std::memcmp(&before.particle, &after.particle, sizeof before.particle))
      << "particle";
  EXPECT_NE(before.morphed_z, after.morphed_z) << "morph";
  EXPECT_NE(0, std::memcmp(&before.cloth, &after.cloth, sizeof before.cloth)) << "cloth";
  EXPECT_EQ(after.queued, before.queued + 1) << "jiggle";
  EXPECT_EQ(DeferredUpdateList.sets[after.queued - 1], model->jiggle_deformer_set);
  EXPECT_TRUE(after.constrained_restored);
  // The pattern animation's second key (time 10) puts the mesh's UVs on another cell.
  Frame* body = nullptr;
  FindFrameByName(model->root, "body", &body);
  const MeshVertex* vertices = reinterpret_cast<const Mesh*>(body->visual)->vertices;
  const float u = vertices[0].tu0, v = vertices[0].tv0;
  // Eight more steps bring the time from 2 to 10, the pattern animation's second key.
  for (int i = 0; i < 8; ++i) StepMotion(set);
  EXPECT_TRUE(vertices[0].tu0 != u || vertices[0].tv0 != v) << "texture pattern";
  FreeMotionSet(set);
}

}  // namespace
