// The model cache: records shared by exact path with a count, NoModelSharing's side-by-side
// records, removal of exactly one slot, growth past the first 2000 records, and a failed load.
#include "engine/modelio/model_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/options.h"
#include "engine/modelio/model_record.h"
#include "engine/render/frame.h"
#include "engine/render/material.h"
#include "engine_fixture.h"
#include "support/test_support.h"
#include "tests/support/motion_fixtures.h"

namespace {

class ModelCacheTest : public StartedEngine {
 protected:
  void SetUp() override {
    // The base setup runs before the files are written. A failed write is an ASSERT inside SetUp,
    // so gtest stops there and skips the test body.
    StartedEngine::SetUp();
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
      ASSERT_TRUE(WriteTestFile(TestPath(std::string("drives/c/models/") + name), SmallModelFile()));
  }
  // Builds a zeroed descriptor with only the path filled in and passes a null second argument.
  // strcpy has no bound, so the path must fit the descriptor's path field.
  static ModelRecord* Acquire(const char* path) {
    ModelRecord descriptor = {};
    std::strcpy(descriptor.path, path);
    return AcquireModel(&descriptor, nullptr);
  }
  // Copies the first count pointers of ModelCache.records in slot order, so comparing against a
  // vector checks both which records are cached and their order.
  static std::vector<ModelRecord*> Cached() {
    return {ModelCache.records, ModelCache.records + ModelCache.count};
  }
};

TEST_F(ModelCacheTest, AcquiresOfOnePathShareOneRecordUntilTheLastRelease) {
  ModelRecord* first = Acquire("C:\\models\\a.bin");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->reference_count, 1);
  ModelRecord* second = Acquire("C:\\models\\a.bin");
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->reference_count, 2);
  EXPECT_EQ(Cached(), std::vector<ModelRecord*>{first});

  // The extra reference keeps the root frame alive after the model is freed, so its count can
  // still be read at the check below.
  Frame* root = AddRefObject(first->root);
  ReleaseModel(first);
  EXPECT_EQ(first->reference_count, 1);
  EXPECT_EQ(ModelCache.count, 1);
  ReleaseModel(second);
  EXPECT_EQ(ModelCache.count, 0);
  EXPECT_EQ(root->header.ref_count, 1);  // the model's reference and the scene's went with it
  ReleaseObject(root);
  // Releasing a null model must return without touching the cache.
  ReleaseModel(nullptr);
}

TEST_F(ModelCacheTest, PathsAreComparedByteForByte) {
  ModelRecord* lower = Acquire("C:\\models\\a.bin");
  ModelRecord* upper = Acquire("C:\\models\\A.bin");
  ASSERT_NE(lower, nullptr);
  ASSERT_NE(upper, nullptr);
  EXPECT_NE(lower, upper);
  // The two paths produce two records, kept in the order they were acquired.
  EXPECT_EQ(Cached(), (std::vector<ModelRecord*>{lower, upper}));
  ReleaseModel(lower);
  ReleaseModel(upper);
}

TEST_F(ModelCacheTest, WithoutSharingEveryAcquireLoadsARecordOfItsOwn) {
  EngineOptions.NoModelSharing = 1;
  ModelRecord* one = Acquire("C:\\models\\a.bin");
  ModelRecord* two = Acquire("C:\\models\\a.bin");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(one, two);
  // Only the sum is checked: two separate loads of one path together hold two references.
  EXPECT_EQ(one->reference_count + two->reference_count, 2);
  EXPECT_EQ(Cached(), (std::vector<ModelRecord*>{one, two}));
  ReleaseModel(two);
  EXPECT_EQ(Cached(), std::vector<ModelRecord*>{one});
  ReleaseModel(one);
  EXPECT_EQ(ModelCache.count, 0);
}

TEST_F(ModelCacheTest, ReleasingTheMiddleRecordKeepsTheOrderOfTheOthers) {
  ModelRecord* a = Acquire("C:\\models\\a.bin");
  ModelRecord* b = Acquire("C:\\models\\b.bin");
  ModelRecord* c = Acquire("C:\\models\\c.bin");
  ReleaseModel(b);
  EXPECT_EQ(Cached(), (std::vector<ModelRecord*>{a, c}));
  // This acquire takes a second reference on c, which is why c is released twice below.
  EXPECT_EQ(Acquire("C:\\models\\c.bin"), c);  // still found behind the moved slot
  ReleaseModel(c);
  ReleaseModel(c);
  ReleaseModel(a);
  EXPECT_EQ(ModelCache.count, 0);
}

TEST_F(ModelCacheTest, RemovalsAtTheFrontTheMiddleAndTheEndShiftTheSlotsAfterThem) {
  // Six records; each removal must close its slot by moving the later ones down in order (a swap
  // with the last slot would reorder them). The expected order is a plain list erased alike.
  const char* names[] = {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin", "f.bin"};
  std::vector<ModelRecord*> expected;
  for (const char* name : names) {
    const std::string path = std::string("C:\\models\\") + name;
    ASSERT_TRUE(WriteTestFile(TestPath(std::string("drives/c/models/") + name), SmallModelFile()));
    expected.push_back(Acquire(path.c_str()));
    ASSERT_NE(expected.back(), nullptr);
  }
  ASSERT_EQ(Cached(), expected);
  const struct {
    const char* what;
    size_t slot;
  } removals[] = {{"the front", 0}, {"the middle", 2}, {"the end", 3}, {"the front again", 0}};
  for (const auto& removal : removals) {
    SCOPED_TRACE(removal.what);
    ModelRecord* gone = expected[removal.slot];
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(removal.slot));
    ReleaseModel(gone);
    EXPECT_EQ(Cached(), expected);
  }
  // What is left is still found by path: c.bin, third at the start, is now first.
  EXPECT_EQ(Acquire("C:\\models\\c.bin"), expected[0]);
  // Drops the reference the acquire above added, so the loop that follows takes each record's
  // count to zero.
  ReleaseModel(expected[0]);
  for (ModelRecord* model : expected) ReleaseModel(model);
  EXPECT_EQ(ModelCache.count, 0);
}

TEST_F(ModelCacheTest, TheLastReleaseReleasesTheExtraObjects) {
  ModelRecord* model = Acquire("C:\\models\\a.bin");
  ASSERT_NE(model, nullptr);
  Material* material = nullptr;
  ASSERT_EQ(0, CreateMaterial(&material));
  // The added reference lets the material outlive the model. The slot's own reference must go with
  // the model's last release, leaving only the test's.
  model->extra_objects[3] = AsObject(AddRefObject(material));
  ReleaseModel(model);
  EXPECT_EQ(material->header.ref_count, 1);
  ReleaseObject(material);
}

TEST_F(ModelCacheTest, AFailedLoadAddsNothingAndTheCacheGrowsPast2000) {
  EXPECT_EQ(Acquire("C:\\models\\missing.bin"), nullptr);
  // A missing file and a null descriptor each return null without leaving a record behind.
  EXPECT_EQ(AcquireModel(nullptr, nullptr), nullptr);
  EXPECT_EQ(ModelCache.count, 0);

  EngineOptions.NoModelSharing = 1;
  std::vector<ModelRecord*> models;
  // With sharing off, every acquire of the same path adds a record. One more than the starting
  // capacity forces the cache to grow, and every record must stay in acquire order.
  for (int i = 0; i < kModelCacheStartCapacity + 1; ++i) models.push_back(Acquire("C:\\models\\a.bin"));
  ASSERT_NE(models.back(), nullptr);
  EXPECT_EQ(Cached(), models);
  for (ModelRecord* model : models) ReleaseModel(model);
  EXPECT_EQ(ModelCache.count, 0);
}

}  // namespace
