// Animation sets: members driven by one time with the equal-time skip, the enable mask by
// position, find by frame, blend, prepare and the longest length.
#include "engine/anim/animation_set.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/anim/object_group.h"
#include "engine/base/memory.h"
#include "engine/render/frame.h"

namespace {

class AnimationSetTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, CreateAnimationSet(&set_)); }
  void TearDown() override {
    ReleaseObject(set_);
    for (Animation* a : animations_) ReleaseObject(a);
    for (Frame* f : frames_) ReleaseObject(f);
  }
  // A member on a frame of its own whose x position is the time, over 0..length.
  Animation* Member(float length) {
    Frame* frame = nullptr;
    Animation* animation = nullptr;
    EXPECT_EQ(0, CreateRootFrame(&frame));
    EXPECT_EQ(0, CreateAnimation(&animation));
    SetAnimationTargetFrame(animation, frame);
    AddAnimationPositionKey(animation, length, length, 0.0f, 0.0f);
    AddAnimationToSet(set_, animation);
    frames_.push_back(frame);
    animations_.push_back(animation);
    return animation;
  }
  static float X(const Animation* a) { return a->target->local._41; }
  static int32_t* Mask(std::vector<int32_t> words) {
    auto* mask = static_cast<int32_t*>(MemAlloc(static_cast<int32_t>(words.size() * 4)));
    for (size_t i = 0; i < words.size(); ++i) mask[i] = words[i];
    return mask;
  }
  AnimationSet* set_ = nullptr;
  std::vector<Animation*> animations_;
  std::vector<Frame*> frames_;
};

TEST_F(AnimationSetTest, AnEqualTimeIsSkippedAndZeroDrivesNothingAtFirst) {
  Animation* a = Member(10.0f);
  a->target->local._41 = 99.0f;
  SetAnimationSetTime(set_, 0.0f);  // the last time is 0 at creation
  EXPECT_EQ(99.0f, X(a));
  SetAnimationSetTime(set_, 4.0f);
  EXPECT_EQ(4.0f, X(a));
  EXPECT_EQ(4.0f, set_->current_time);
  a->target->local._41 = 99.0f;
  SetAnimationSetTime(set_, 4.0f);
  EXPECT_EQ(99.0f, X(a));
  SetAnimationSetTime(set_, 0.0f);
  EXPECT_EQ(0.0f, X(a));
}

// The mask is by position: removing the first member leaves (1, 0, 1) where it was, so the
// former third member now reads the 0.
TEST_F(AnimationSetTest, TheMaskIsByPositionAndOutlivesRemovals) {
  Animation* a = Member(10.0f);
  Animation* b = Member(10.0f);
  Animation* c = Member(10.0f);
  SetAnimationSetMask(set_, 1, Mask({1, 0, 1}));
  SetAnimationSetTime(set_, 3.0f);
  EXPECT_EQ(3.0f, X(a));
  EXPECT_EQ(0.0f, X(b));
  EXPECT_EQ(3.0f, X(c));

  RemoveAnimationFromSet(set_, a);
  ASSERT_EQ(2u, set_->member_count);
  SetAnimationSetTime(set_, 5.0f);
  EXPECT_EQ(5.0f, X(b));
  EXPECT_EQ(3.0f, X(c));

  // A member added after the mask has no word: it is driven, and nothing past the mask is read.
  Animation* d = Member(10.0f);
  Animation* e = Member(10.0f);
  SetAnimationSetTime(set_, 6.0f);
  EXPECT_EQ(6.0f, X(b));
  EXPECT_EQ(3.0f, X(c));
  EXPECT_EQ(6.0f, X(d));
  EXPECT_EQ(6.0f, X(e));

  // With the flag off every member moves; a new mask replaces (and frees) the old one.
  SetAnimationSetMask(set_, 0, Mask({0, 0, 0, 0}));
  SetAnimationSetTime(set_, 7.0f);
  EXPECT_EQ(7.0f, X(c));
  SetAnimationSetMask(set_, 1, nullptr);
  SetAnimationSetTime(set_, 8.0f);
  EXPECT_EQ(8.0f, X(c));
}

TEST_F(AnimationSetTest, RemovingTheOnlyMemberThenAddingOneLeavesOne) {
  Animation* a = Member(10.0f);
  RemoveAnimationFromSet(set_, a);
  EXPECT_EQ(0u, set_->member_count);
  EXPECT_EQ(nullptr, set_->members);
  RemoveAnimationFromSet(set_, a);  // not a member: nothing
  EXPECT_EQ(1, AsObject(a)->ref_count);
  Animation* b = Member(4.0f);
  ASSERT_EQ(1u, set_->member_count);
  EXPECT_EQ(b, set_->members[0]);
  EXPECT_EQ(2, AsObject(b)->ref_count);
}

TEST_F(AnimationSetTest, FindByFrameAddsAReference) {
  Member(10.0f);
  Animation* b = Member(10.0f);
  Animation* found = FindAnimationByFrame(set_, b->target);
  EXPECT_EQ(b, found);
  EXPECT_EQ(3, AsObject(b)->ref_count);
  ReleaseObject(found);
  // Of two members on one frame, the first is found.
  Animation* c = Member(10.0f);
  Animation* d = Member(10.0f);
  SetAnimationTargetFrame(d, c->target);
  found = FindAnimationByFrame(set_, c->target);
  EXPECT_EQ(c, found);
  ReleaseObject(found);
  Frame* stranger = nullptr;
  ASSERT_EQ(0, CreateRootFrame(&stranger));
  EXPECT_EQ(nullptr, FindAnimationByFrame(set_, stranger));
  ReleaseObject(stranger);
}

TEST_F(AnimationSetTest, BlendPrepareAndLength) {
  EXPECT_EQ(0.0f, GetAnimationSetLength(set_));
  // The longest member is neither the first nor the last.
  Animation* a = Member(10.0f);
  Animation* b = Member(30.0f);
  Animation* c = Member(20.0f);
  EXPECT_EQ(30.0f, GetAnimationSetLength(set_));

  SetAnimationSetMask(set_, 1, Mask({0, 1, 0}));
  PrepareAnimationSet(set_);  // enabled or not
  EXPECT_EQ(1, a->track.prepared);
  EXPECT_EQ(1, b->track.prepared);
  EXPECT_EQ(1, c->track.prepared);

  BlendAnimationSet(set_, 2.0f, 6.0f, 1.0f);
  EXPECT_EQ(0.0f, X(a));
  EXPECT_EQ(6.0f, X(b));
  EXPECT_EQ(0.0f, X(c));
  EXPECT_EQ(0.0f, set_->last_time);  // a blend records no time
  SetAnimationSetTime(set_, 2.0f);
  EXPECT_EQ(2.0f, X(b));
}

TEST_F(AnimationSetTest, DestroyingTheSetReleasesItsMembers) {
  Animation* a = Member(10.0f);
  AnimationSet* other = nullptr;
  ASSERT_EQ(0, CreateAnimationSet(&other));
  AddAnimationToSet(other, a);
  EXPECT_EQ(3, AsObject(a)->ref_count);
  ReleaseObject(other);
  EXPECT_EQ(2, AsObject(a)->ref_count);
}

}  // namespace
