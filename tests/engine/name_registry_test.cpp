// The object header's helpers and the name registry: clash naming, aliases, duplicates, finders,
// unregistering, growth and its failure, and an old object's index after the registry is remade.
#include "engine/base/name_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/faults.h"
#include "engine/base/memory.h"
#include "engine/base/options.h"

namespace {

class NameRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(1, CreateNameRegistry(kNameRegistryStartCapacity));
    EngineOptions = {};
  }
  void TearDown() override {
    for (EngineObject* object : objects_) FreeObject(object);
    FreeNameRegistry();
    EngineOptions = {};
    HostClearFaults();
  }
  EngineObject* NewObject(int32_t type = kTypeFrame) {
    EngineObject* object = AllocateObject(type, sizeof(EngineObject) + 16);
    objects_.push_back(object);
    return object;
  }
  std::vector<EngineObject*> objects_;
};

// "{0}", "{1}" in a pattern stand for the clash counter as it was when the case began, plus 0, 1.
std::string Expand(std::string pattern, int32_t counter) {
  for (int k = 0; k < 3; ++k) {
    const std::string mark = "{" + std::to_string(k) + "}";
    for (size_t at; (at = pattern.find(mark)) != std::string::npos;)
      pattern.replace(at, mark.size(), std::to_string(counter + k));
  }
  return pattern;
}

// True when text ends on a character boundary of code page 932 (no lone lead byte at the end).
bool WholeCharacters(const char* text) {
  const size_t length = std::strlen(text);
  size_t i = 0;
  while (i < length) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    i += ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) ? 2 : 1;
  }
  return i == length;
}

}  // namespace

TEST_F(NameRegistryTest, NamingTable) {
  const std::string base63(63, 'a');
  struct Case {
    const char* what;
    bool allow_duplicates;
    std::vector<std::string> given;
    std::vector<std::string> named;  // as stored in each object, in order
    std::vector<bool> registered;
  } cases[] = {
      {"clash gets the counter and a blank",
       false,
       {"Arm", "Arm", "Arm"},
       {"Arm", "Arm_#{0} ", "Arm_#{1} "},
       {true, true, true}},
      {"two words keep the alias",
       false,
       {"Body Arm", "Body Arm"},
       {"Body Arm", "Body_#{0} Arm"},
       {true, true}},
      {"duplicates cut at the first blank",
       true,
       {"Body Arm", "Body Arm"},
       {"Body Arm", "Body"},
       {true, false}},
      {"names alike but for one byte clash only with their own",
       false,
       {"bench_frame_01", "bench_frame_02", "cench_frame_01", "bench_frame_0", "bench_frame_01"},
       {"bench_frame_01", "bench_frame_02", "cench_frame_01", "bench_frame_0", "bench_frame_01_#{0} "},
       {true, true, true, true, true}},
      {"the reserved entry clashes", false, {"%"}, {"%_#{0} "}, {true}},
      {"Shift-JIS name",
       false,
       {"\x83\x41\x83\x80 \x98\x72"},
       {"\x83\x41\x83\x80 \x98\x72"},
       {true}},
      {"63-byte base is shortened, counter kept",
       false,
       {base63, base63},
       {base63, Expand(std::string(63 - 4 - std::to_string(NameClashCounter).size() + 1, 'a'), 0) +
                    "_#{0} "},
       {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineOptions.AllowDuplicateNames = c.allow_duplicates;
    const int32_t counter = NameClashCounter;
    std::vector<EngineObject*> made;
    for (const std::string& name : c.given) {
      made.push_back(NewObject());
      SetObjectName(made.back(), name.c_str());
    }
    for (size_t i = 0; i < made.size(); ++i) {
      const std::string expected = Expand(c.named[i], counter);
      EXPECT_EQ(expected, made[i]->name);
      EXPECT_EQ(c.registered[i], made[i]->registry_index > 0);
      EngineObject* found = FindObjectByName(expected.c_str(), kTypeFrame);
      if (c.registered[i]) {
        EXPECT_EQ(made[i], found);
        EXPECT_EQ(2, made[i]->ref_count);  // the finder's reference
        --made[i]->ref_count;
      }
    }
    for (EngineObject* object : made) UnregisterObject(object);
  }
}

TEST_F(NameRegistryTest, LongNamesAlwaysEndAndFitOnWholeCharacters) {
  // Bases of 61 to 63 bytes, also with a double-byte character across the cut, and a long
  // alias: each round must give a new name of at most 63 bytes.
  std::string wide = "a";
  for (int i = 0; i < 31; ++i) wide += "\x83\x41";  // 63 bytes
  const std::string names[] = {std::string(61, 'b'), std::string(63, 'c'), wide,
                               "B " + std::string(61, 'd'), wide.substr(0, 61) + " x"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_LT(name.size(), 64u);
    std::vector<std::string> seen;
    for (int round = 0; round < 5; ++round) {
      EngineObject* object = NewObject();
      SetObjectName(object, name.c_str());
      const std::string got = object->name;
      EXPECT_LE(got.size(), 63u);
      EXPECT_TRUE(WholeCharacters(object->name));
      EXPECT_GT(object->registry_index, 0);
      for (const std::string& before : seen) EXPECT_NE(before, got);
      seen.push_back(got);
    }
  }
}

TEST_F(NameRegistryTest, RenameRewritesTheOwnEntry) {
  EngineObject* object = NewObject();
  SetObjectName(object, "Hand");
  const int32_t index = object->registry_index, count = NameRegistry.count;
  SetObjectName(object, "Hand");  // the same name: no clash with itself
  EXPECT_EQ(std::string("Hand"), object->name);
  EXPECT_EQ(index, object->registry_index);
  EXPECT_EQ(count, NameRegistry.count);
  SetObjectName(object, "Left Hand");
  EXPECT_EQ(index, object->registry_index);
  EXPECT_EQ(count, NameRegistry.count);
  EXPECT_EQ(nullptr, FindObjectByName("Hand", kTypeFrame));
  EngineObject* found = FindObjectByAlias("Hand", kTypeFrame);
  EXPECT_EQ(object, found);
  --object->ref_count;
  // The type id must match too.
  EXPECT_EQ(nullptr, FindObjectByName("Left Hand", kTypeMesh));
}

TEST_F(NameRegistryTest, RefusedNamesChangeNothing) {
  EngineObject* object = NewObject();
  SetObjectName(object, "Keep");
  const std::string too_long(64, 'x');
  for (const char* name : {too_long.c_str(), "", static_cast<const char*>(nullptr)}) {
    SetObjectName(object, name);
    EXPECT_EQ(std::string("Keep"), object->name);
  }
  SetObjectName(nullptr, "Nobody");
  EXPECT_EQ(nullptr, FindObjectByName("", kTypeFrame));
  EXPECT_EQ(nullptr, FindObjectByName(nullptr, kTypeFrame));
}

TEST_F(NameRegistryTest, FreedEntryIsReusedAndOldIndicesAreHarmless) {
  EngineObject* first = NewObject();
  EngineObject* second = NewObject();
  SetObjectName(first, "One");
  SetObjectName(second, "Two");
  const int32_t freed = first->registry_index;
  UnregisterObject(first);
  EXPECT_EQ(freed, first->registry_index);  // the object's own index is left
  EXPECT_EQ(nullptr, FindObjectByName("One", kTypeFrame));
  EngineObject* third = NewObject();
  SetObjectName(third, "Three");
  EXPECT_EQ(freed, third->registry_index);
  // Unregistering first again must not free third's entry.
  UnregisterObject(first);
  EngineObject* found = FindObjectByName("Three", kTypeFrame);
  EXPECT_EQ(third, found);
  --third->ref_count;

  // The engine starts again: second's index points into the old table.
  FreeNameRegistry();
  ASSERT_EQ(1, CreateNameRegistry(kNameRegistryStartCapacity));
  EngineObject* fresh = NewObject();
  SetObjectName(fresh, "Fresh");
  EngineObject* fresh2 = NewObject();
  SetObjectName(fresh2, "Fresh2");
  ASSERT_EQ(second->registry_index, fresh2->registry_index);
  UnregisterObject(second);
  found = FindObjectByName("Fresh2", kTypeFrame);
  EXPECT_EQ(fresh2, found);
  --fresh2->ref_count;
}

TEST_F(NameRegistryTest, GrowthAndItsFailure) {
  FreeNameRegistry();
  ASSERT_EQ(1, CreateNameRegistry(4));
  char name[16];
  // Count 1 (the reserved entry); appends at 1 and 2 bring the count to 3; the append at 3
  // makes it reach 4, the capacity, and grows the table by 256.
  for (int i = 0; i < 2; ++i) {
    std::snprintf(name, sizeof(name), "n%d", i);
    SetObjectName(NewObject(), name);
  }
  EXPECT_EQ(4, NameRegistry.capacity);
  EngineObject* grows = NewObject();
  SetObjectName(grows, "n2");
  EXPECT_EQ(4 + kNameRegistryGrowth, NameRegistry.capacity);
  EXPECT_EQ(4, NameRegistry.count);
  EngineObject* first = FindObjectByName("n0", kTypeFrame);
  ASSERT_NE(nullptr, first);  // entries survived the move
  --first->ref_count;

  // A growth that fails refuses the name and keeps the table whole.
  FreeNameRegistry();
  ASSERT_EQ(1, CreateNameRegistry(3));
  EngineObject* kept = NewObject();
  SetObjectName(kept, "kept");
  ASSERT_EQ(2, NameRegistry.count);
  EngineObject* refused = NewObject();
  HostFailNextCalls("HeapAlloc", 1, 8);
  SetObjectName(refused, "refused");
  EXPECT_EQ(0, refused->registry_index);
  EXPECT_EQ(3, NameRegistry.capacity);
  EXPECT_EQ(2, NameRegistry.count);
  EXPECT_EQ(nullptr, FindObjectByName("refused", kTypeFrame));
  EngineObject* found = FindObjectByName("kept", kTypeFrame);
  EXPECT_EQ(kept, found);
  --kept->ref_count;
  // Once memory is back the same name registers.
  SetObjectName(refused, "refused");
  EXPECT_GT(refused->registry_index, 0);
}

TEST(EngineObjectHeader, HelpersAcceptNull) {
  EXPECT_EQ(-1, GetObjectType(nullptr));
  EXPECT_EQ(0, GetObjectUserInt(nullptr));
  EXPECT_EQ(0.0f, GetObjectUserFloat(nullptr));
  SetObjectUserInt(nullptr, 3);
  SetObjectUserFloat(nullptr, 3);
  char buffer[kObjectNameSize] = "untouched";
  GetObjectName(nullptr, buffer);
  EXPECT_EQ(std::string("untouched"), buffer);

  EngineObject* object = AllocateObject(kTypeClothCollider, sizeof(EngineObject));
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(1, object->ref_count);
  EXPECT_EQ(kTypeClothCollider, GetObjectType(object));
  SetObjectUserInt(object, -7);
  SetObjectUserFloat(object, 2.5f);
  EXPECT_EQ(-7, GetObjectUserInt(object));
  EXPECT_EQ(2.5f, GetObjectUserFloat(object));
  // A type without a destroy row: release does nothing, and there is nothing to draw.
  EXPECT_EQ(nullptr, FindObjectTypeRow(kTypeClothCollider));
  ReleaseObject(object);
  EXPECT_EQ(1, object->ref_count);
  EXPECT_EQ(0, DrawObject(object));
  EXPECT_EQ(object, AddRefObject(object));
  EXPECT_EQ(2, object->ref_count);
  FreeObject(object);
}
