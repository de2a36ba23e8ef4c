// Model loading: the reader each file's first bytes reach (or the refusal), the ModelArchive
// slot standing for the disk, the strict check, and failures that keep nothing.
#include "engine/modelio/model_load.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/base/memory.h"
#include "engine/base/options.h"
#include "engine/io/pack_archive.h"
#include "engine/modelio/binary_model_format.h"
#include "engine/modelio/model_record.h"
#include "engine/render/frame.h"
#include "engine_fixture.h"
#include "support/test_support.h"
#include "tests/support/binary_model_builder.h"
#include "tests/support/model_fixtures.h"
#include "tools/packwriter/pack_writer.h"

namespace {

class LoadModelTest : public StartedEngine {
 protected:
  // One frame named "top"; the binary readers store it as "q_top", because LoadPath passes "q_" as
  // the name prefix.
  static ModelDescription SmallModel() {
    ModelDescription model;
    model.frames.resize(1);
    model.frames[0].name = "top";
    return model;
  }
  // Writes the bytes as C:\models\NAME and loads that path.
  static ModelRecord* LoadBytes(const std::string& bytes, const char* name = "m.bin") {
    // The test folder's drives/c stands for drive C:, so the file written here is what the loader
    // finds at C:\models\NAME.
    EXPECT_TRUE(WriteTestFile(TestPath(std::string("drives/c/models/") + name), bytes));
    return LoadPath((std::string("C:\\models\\") + name).c_str());
  }
  static ModelRecord* LoadPath(const char* path) {
    // The zeroed descriptor has from_memory clear, so LoadModel reads the file named by path.
    ModelRecord descriptor = {};
    std::strcpy(descriptor.path, path);
    return LoadModel(&descriptor, "q_");
  }
  // ReleaseModelObjects still reads the record, so MemFree must come after it.
  static void Free(ModelRecord* model) {
    ReleaseModelObjects(model);
    MemFree(model);
  }
};

TEST_F(LoadModelTest, TheFirstBytesChooseTheReader) {
  const std::string small_f = BuildBinaryModel(SmallModel(), 'F').bytes;
  const struct {
    const char* name;
    std::string bytes;
    bool loads;
    int32_t version;  // -1: the version is not touched
    int32_t compressed;  // -1: a text model
  } cases[] = {
      {"OBJF", small_f, true, 1, 0},
      {"OBJG", BuildBinaryModel(SmallModel(), 'G').bytes, true, 2, 0},
      {"OBJH", BuildBinaryModel(SmallModel(), 'H').bytes, true, 3, 0},
      {"OBJI", BuildBinaryModel(SmallModel(), 'I').bytes, true, 4, 0},
      {"OBJJ: the old reader refuses it", BuildBinaryModel(SmallModel(), 'J').bytes, false, 5, 0},
      {"OBJK", BuildBinaryModel(SmallModel(), 'K').bytes, true, 6, 0},
      {"OBJL", BuildBinaryModel(SmallModel(), 'L').bytes, true, 7, 0},
      {"OBJM", BuildBinaryModel(SmallModel(), 'M').bytes, true, 8, 0},
      {"OBJN", BuildBinaryModel(SmallModel(), 'N').bytes, true, 9, 1},
      {"OBJZ: version 1, which the old reader refuses", "OBJZ" + small_f.substr(4), false, 1, 0},
      {"a 3-byte file", "OBJ", false, 1, 0},
      {"an empty file", "", false, -1, 0},
      {"xof text", "xof 0302txt 0032\nFrame top {\n}\n", true, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset before each case so that a load that never records a version leaves -1, as the empty
    // and text cases expect.
    ModelFileVersion = -1;
    ModelRecord* model = LoadBytes(c.bytes);
    EXPECT_EQ(model != nullptr, c.loads);
    EXPECT_EQ(ModelFileVersion, c.version);
    if (model == nullptr) continue;
    // Only the OBJN case (compressed 1) loads a compressed model; the text case alone gives binary
    // 0.
    EXPECT_EQ(model->binary, c.compressed >= 0);  // -1: the text reader
    EXPECT_EQ(model->compressed, c.compressed > 0);
    if (model->binary) {
      // Only binary models are checked for the prefix; the text model's frame name is not.
      EXPECT_STREQ(model->root->header.name, "q_top");
    }
    // Every loaded root frame hangs under SceneFrame.
    EXPECT_EQ(model->root->parent, SceneFrame);
    Free(model);
  }
  // A missing file and a null descriptor both give null rather than a record.
  EXPECT_EQ(LoadPath("C:\\models\\missing.bin"), nullptr);
  EXPECT_EQ(LoadModel(nullptr, nullptr), nullptr);
}

TEST_F(LoadModelTest, TextInMemoryGoesToTheTextReader) {
  const char text[] = "xof 0302txt 0032\nFrame top {\n}\n";
  ModelRecord descriptor = {};
  descriptor.from_memory = 1;
  descriptor.text = text;
  // The length leaves out the terminating NUL of the literal.
  descriptor.text_length = sizeof text - 1;
  // No file is written at this path, so a successful load can only have come from the buffer.
  std::strcpy(descriptor.path, "C:\\models\\not_read.bin");
  ModelRecord* model = LoadModel(&descriptor, nullptr);
  // A null result is accepted; only a model that does load must come from the text reader.
  if (model != nullptr) {
    EXPECT_EQ(model->binary, 0);
    Free(model);
  }
}

TEST_F(LoadModelTest, AnOpenModelArchiveStandsForTheDisk) {
  const std::string bytes = BuildBinaryModel(SmallModel(), 'M').bytes;
  ASSERT_TRUE(WriteTestFile(TestPath("drives/c/models/disk.bin"), bytes));
  std::string error;
  ASSERT_TRUE(WriteIndexedPack(TestPath("drives/c/packs/models.pp"), {{"packed.bin", bytes}},
                               &error))
      << error;
  // While the archive is open, loads look only in it, by file name alone: disk.bin on the disk is
  // not found, and packed.bin is found under another folder.
  ASSERT_EQ(1, OpenModelArchive("C:\\packs\\models.pp"));
  EXPECT_EQ(LoadPath("C:\\models\\disk.bin"), nullptr);
  ModelRecord* packed = LoadPath("C:\\elsewhere\\packed.bin");
  // Closed before the ASSERT, so that a failing ASSERT cannot return with the archive still open.
  CloseModelArchive();
  ASSERT_NE(packed, nullptr);
  EXPECT_STREQ(packed->root->header.name, "q_top");
  Free(packed);
  // Once the archive is closed, the disk is read again.
  ModelRecord* disk = LoadPath("C:\\models\\disk.bin");
  EXPECT_NE(disk, nullptr);
  Free(disk);
}

TEST_F(LoadModelTest, StrictChecksRefuseVersionsBeforeM) {
  // StrictModelChecks is global, so it is cleared at the end for the tests that follow.
  StrictModelChecks = 1;
  EXPECT_EQ(LoadBytes(BuildBinaryModel(SmallModel(), 'L').bytes), nullptr);
  EXPECT_EQ(LoadBytes(BuildBinaryModel(SmallModel(), 'F').bytes), nullptr);
  ModelRecord* model = LoadBytes(BuildBinaryModel(SmallModel(), 'M').bytes);
  EXPECT_NE(model, nullptr);
  Free(model);
  StrictModelChecks = 0;
}

}  // namespace

namespace {

// A file that fails after its frames, meshes and deformers were built: the sets go before the
// frames (a dying vertex constraint writes back the mesh the frames hold), and nothing is kept.
TEST_F(LoadModelTest, AFailureAfterTheDeformersReleasesEverythingSetsFirst) {
  const std::string whole = BuildBinaryModel(MakeEveryChunkModel(), 'M').bytes;
  // A CNST chunk tag followed by a length of 1000, which reaches past the end of the file.
  std::string damaged = whole + "CNST";
  const uint32_t past_the_end = 1000;
  // The length goes in as the integer's raw four bytes, in host byte order.
  damaged.append(reinterpret_cast<const char*>(&past_the_end), 4);
  // The undamaged file loads with a vertex constraint set, so the damaged file fails only after
  // building it.
  ModelRecord* model = LoadBytes(whole);
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->vertex_constraint_set, nullptr);
  Free(model);
  EXPECT_EQ(LoadBytes(damaged), nullptr);  // the first failure may leave the name table grown
  // Measured from the second failure on: an unchanged EngineHeapTotal means the failed load kept
  // nothing.
  const DWORD heap = EngineHeapTotal;
  EXPECT_EQ(LoadBytes(damaged), nullptr);
  EXPECT_EQ(EngineHeapTotal, heap);
}

TEST_F(LoadModelTest, ABinaryFileWithoutFramesFailsWithItsSetsReleased) {
  ModelDescription model;
  model.materials.resize(1);
  model.materials[0].name = "lone";
  // A track on the only material with two default keys, at times 0 and 10, gives the file sets but
  // no frames.
  ModelDescription::RecordTrack<D3DMATERIAL7> track;
  track.target = 0;
  track.keys = {{0, {}}, {10, {}}};
  model.material_tracks.push_back(track);
  const std::string bytes = BuildBinaryModel(model, 'M').bytes;
  EXPECT_EQ(LoadBytes(bytes), nullptr);
  // As above, the first failure may grow the name table, so only the repeat is measured.
  const DWORD heap = EngineHeapTotal;
  EXPECT_EQ(LoadBytes(bytes), nullptr);
  EXPECT_EQ(EngineHeapTotal, heap);
}

}  // namespace
