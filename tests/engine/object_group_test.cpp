// The groups' member list: order kept through removals, one reference per membership, the array
// freed when the last member leaves, and the set-time rule.
#include "engine/anim/object_group.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/render/material.h"

namespace {

// Gives the group member helpers the count and array pair they update in place, and checks them on
// materials. Make creates each material and records it; TearDown first drops whatever memberships
// the group still holds through ReleaseGroupMembers, then the reference each recorded material got
// from creation. Members copies the live array so a whole order compares in one check. The tests
// trace reference counts through appends, removals and release, and a separate test covers
// TakeGroupTime's rule on equal times.
struct Group {
  uint32_t count = 0;
  Material** members = nullptr;
};

class ObjectGroupTest : public ::testing::Test {
 protected:
  // Records each material so TearDown releases the reference creation gave it, whatever the test
  // did with the group.
  Material* Make() {
    Material* m = nullptr;
    EXPECT_EQ(0, CreateMaterial(&m));
    made_.push_back(m);
    return m;
  }
  void TearDown() override {
    ReleaseGroupMembers(group_.count, group_.members);
    for (Material* m : made_) ReleaseObject(m);
  }
  // Copies the span [members, members + count); with count 0 and a null array it gives an empty
  // vector.
  std::vector<Material*> Members() const {
    return std::vector<Material*>(group_.members, group_.members + group_.count);
  }
  Group group_;
  std::vector<Material*> made_;
};

TEST_F(ObjectGroupTest, AddsInOrderWithOneReferenceEach) {
  Material* a = Make();
  Material* b = Make();
  ASSERT_TRUE(AppendGroupMember(group_.count, group_.members, a));
  ASSERT_TRUE(AppendGroupMember(group_.count, group_.members, b));
  ASSERT_TRUE(AppendGroupMember(group_.count, group_.members, a));  // twice: two references
  EXPECT_EQ((std::vector<Material*>{a, b, a}), Members());
  // One reference from creation plus one per membership: a has 1 + 2 = 3, b has 1 + 1 = 2.
  EXPECT_EQ(3, a->header.ref_count);
  EXPECT_EQ(2, b->header.ref_count);
  // A null member is refused and the count stays at 3.
  EXPECT_FALSE(AppendGroupMember<Material>(group_.count, group_.members, nullptr));
  EXPECT_EQ(3u, group_.count);
}

TEST_F(ObjectGroupTest, RemovalKeepsTheOrderAndReleasesTheMember) {
  Material* a = Make();
  Material* b = Make();
  Material* c = Make();
  for (Material* m : {a, b, c, b}) AppendGroupMember(group_.count, group_.members, m);

  EXPECT_TRUE(RemoveGroupMember(group_.count, group_.members, b));  // the first b only
  EXPECT_EQ((std::vector<Material*>{a, c, b}), Members());
  // b had 1 + 2 = 3; dropping one membership leaves 2, and the later b keeps its place.
  EXPECT_EQ(2, b->header.ref_count);

  // After that removal the count is 3, so index 3 is one past the end.
  EXPECT_FALSE(RemoveGroupMemberAt(group_.count, group_.members, 3));  // at the count
  EXPECT_TRUE(RemoveGroupMemberAt(group_.count, group_.members, 0));
  EXPECT_EQ((std::vector<Material*>{c, b}), Members());
  EXPECT_EQ(1, a->header.ref_count);

  Material* stranger = Make();
  EXPECT_FALSE(RemoveGroupMember(group_.count, group_.members, stranger));
  EXPECT_EQ(2u, group_.count);

  EXPECT_EQ(c, GroupMemberAt(group_.count, group_.members, 0));
  // Index 2 equals the count of 2 left after the removals, so nothing is returned.
  EXPECT_EQ(nullptr, GroupMemberAt(group_.count, group_.members, 2));
}

TEST_F(ObjectGroupTest, EmptiedGroupFreesItsArrayAndTakesNewMembers) {
  Material* a = Make();
  Material* b = Make();
  AppendGroupMember(group_.count, group_.members, a);
  EXPECT_TRUE(RemoveGroupMember(group_.count, group_.members, a));
  EXPECT_EQ(0u, group_.count);
  EXPECT_EQ(nullptr, group_.members);
  EXPECT_EQ(1, a->header.ref_count);

  AppendGroupMember(group_.count, group_.members, b);
  EXPECT_EQ((std::vector<Material*>{b}), Members());
}

TEST_F(ObjectGroupTest, ReleaseDropsEveryMembership) {
  Material* a = Make();
  AppendGroupMember(group_.count, group_.members, a);
  AppendGroupMember(group_.count, group_.members, a);
  ReleaseGroupMembers(group_.count, group_.members);
  EXPECT_EQ(0u, group_.count);
  EXPECT_EQ(nullptr, group_.members);
  EXPECT_EQ(1, a->header.ref_count);
}

TEST(GroupTime, EqualTimeDrivesNothing) {
  float current = 0, last = 0;
  // A new time is taken only when it differs from last, and then it is stored in both; 0 equals
  // the starting 0, so nothing is taken.
  EXPECT_FALSE(TakeGroupTime(current, last, 0.0f));  // a new group at 0
  EXPECT_TRUE(TakeGroupTime(current, last, 2.5f));
  EXPECT_EQ(2.5f, current);
  EXPECT_EQ(2.5f, last);
  EXPECT_FALSE(TakeGroupTime(current, last, 2.5f));
  EXPECT_TRUE(TakeGroupTime(current, last, 0.0f));
}

}  // namespace
