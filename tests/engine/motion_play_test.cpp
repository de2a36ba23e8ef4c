// Playing motion sets: the steps forward and back with their end, loop and chain rules, the
// change family's refusals and blend lengths, the cross-fading advance, the rotation, and a
// current motion from a file that lies outside the entries.
#include "engine/modelio/motion_play.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/base/memory.h"
#include "engine/modelio/model_record.h"
#include "engine/modelio/motion_set.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"
#include "engine_fixture.h"

namespace {

// A set around a bare model (a root frame, no animated parts), made without the cache.
class MotionPlay : public StartedEngine {
 protected:
  // The set comes from SysMemAlloc and only its model pointer is assigned here; every other field
  // a test reads is written by Motion, by StartMotion or by the test itself before it is checked.
  void SetUp() override {
    StartedEngine::SetUp();
    ASSERT_EQ(0, CreateFrame(SceneFrame, &model_.root));
    set_ = static_cast<MotionSet*>(SysMemAlloc(sizeof(MotionSet)));
    set_->model = &model_;
  }
  // The set is released with SysMemFree rather than FreeMotionSet, so the fixture's own model
  // record stays untouched and its root frame is released here.
  void TearDown() override {
    SysMemFree(set_);
    ReleaseObject(model_.root);
    StartedEngine::TearDown();
  }
  // Names the entry and gives it frames from start to end.
  MotionEntry& Motion(int32_t index, int32_t frames = 10, float start = 0, float end = 10) {
    MotionEntry& e = set_->entries[index];
    std::snprintf(e.name, sizeof e.name, "motion%d", index);
    e.frame_count = frames;
    e.start_time = start;
    e.end_time = end;
    e.calls_per_frame = 1;
    return e;
  }
  // No bounds check: only valid while current_motion indexes an entry, which the out-of-range test
  // avoids by never calling it.
  const MotionEntry& Current() const { return set_->entries[set_->current_motion]; }

  ModelRecord model_ = {};
  MotionSet* set_ = nullptr;
};

// One row per scenario: the entry's play settings, how many forward and then backward steps to
// take, and the expected time, frame counter, set flags and current index afterwards.
struct StepCase {
  const char* name;
  int32_t mode;
  int32_t loop_start;
  int32_t calls_per_frame;
  int32_t chain_to;  // -2: no chain
  int32_t forward;   // StepMotion calls
  int32_t back;      // then StepMotionBack calls
  float time;
  float frame_counter;
  int32_t ended;
  int32_t looped;
  int32_t current;
};

// With step 0.99, nine frames give 9 × 0.99 = 8.91; the tenth frame snaps the time to the end time
// 10 and sets ended. A loop with loop_start 2 goes back to frame 2, time 1.98. With three calls
// per frame, only the third call moves the time. A chain jumps to entry 1 at its start time 20,
// while a chain to 128 keeps counting past the end to 10 × 0.99 = 9.9.
TEST_F(MotionPlay, StepsFollowTheEndLoopAndChainRules) {
  const StepCase cases[] = {
      {"nine frames", MotionOnce, 0, 1, -2, 9, 0, 8.91f, 9, 0, 0, 0},
      {"the tenth ends at the end time", MotionOnce, 0, 1, -2, 10, 0, 10, 10, 1, 0, 0},
      {"stays at the end", MotionOnce, 0, 1, -2, 12, 0, 10, 10, 1, 0, 0},
      {"a loop returns to its start frame", MotionLoop, 2, 1, -2, 10, 0, 1.98f, 2, 1, 1, 0},
      {"three calls make a frame", MotionOnce, 0, 3, -2, 2, 0, 0, 0, 0, 0, 0},
      {"the third call", MotionOnce, 0, 3, -2, 3, 0, 0.99f, 1, 0, 0, 0},
      {"no calls per frame: every call", MotionOnce, 0, 0, -2, 2, 0, 1.98f, 2, 0, 0, 0},
      {"negative calls per frame: every call", MotionOnce, 0, -5, -2, 2, 0, 1.98f, 2, 0, 0, 0},
      {"back on a fresh motion", MotionOnce, 0, 1, -2, 0, 1, -0.99f, 0, 0, 0, 0},
      {"back with three calls a frame", MotionOnce, 0, 3, -2, 0, 1, -0.99f, 0, 0, 0, 0},
      {"forward and back", MotionOnce, 0, 1, -2, 5, 2, 2.97f, 3, 0, 0, 0},
      {"a chain goes on to the next", MotionOnce, 0, 1, 1, 10, 0, 20, 0, 0, 0, 1},
      {"a loop chains at its limit", MotionLoop, 0, 1, 1, 20, 0, 20, 0, 0, 0, 1},
      {"a chain to nothing runs on", MotionOnce, 0, 1, 128, 10, 0, 9.9f, 10, 0, 0, 0},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Entries are wiped for each row so loop counts and chain fields cannot leak between rows. The
    // set's ended and looped flags are not wiped, so the zero expectations after a row that ended
    // rest on StartMotion or the steps clearing them.
    std::memset(set_->entries, 0, sizeof set_->entries);
    MotionEntry& e = Motion(0);
    e.play_mode = c.mode;
    e.loop_start = c.loop_start;
    e.calls_per_frame = c.calls_per_frame;
    e.chain = c.chain_to != -2;
    e.next_motion = c.chain_to;
    // Only the looping chain row reaches this limit: two loops of ten frames, so the twentieth
    // call chains on to entry 1.
    e.loop_limit = 2;
    // Entry 1 runs from 20 to 30, so arriving there shows as a current index of 1 and a time of
    // exactly 20.
    Motion(1, 10, 20, 30);
    StartMotion(set_, 0);
    // StartMotion derives the step; for 0 to 10 over 10 frames it is 0.99, not 1, so the end time
    // is reached only through the end rule.
    EXPECT_FLOAT_EQ(e.step, 0.99f);
    for (int i = 0; i < c.forward; ++i) StepMotion(set_);
    for (int i = 0; i < c.back; ++i) StepMotionBack(set_);
    EXPECT_EQ(set_->current_motion, c.current);
    // A near comparison is used because repeated additions of 0.99 drift in float.
    EXPECT_NEAR(Current().current_time, c.time, 1e-4);
    EXPECT_FLOAT_EQ(Current().frame_counter, c.frame_counter);
    EXPECT_EQ(set_->ended, c.ended);
    EXPECT_EQ(set_->looped, c.looped);
  }
}

// Disabling the set blocks the forward step and AdvanceMotion; hiding the root blocks the backward
// step and the blended advance; a null set is ignored. The final step still moves by 0.99, so
// neither flag left anything behind.
TEST_F(MotionPlay, StepsDoNothingWhenTheSetCannotPlay) {
  Motion(0);
  StartMotion(set_, 0);
  set_->disabled = 1;
  StepMotion(set_);
  AdvanceMotion(set_, 1);
  set_->disabled = 0;
  SetFrameHidden(model_.root, 1);
  StepMotionBack(set_);
  AdvanceMotionBlended(set_, 1);
  SetFrameHidden(model_.root, 0);
  EXPECT_EQ(Current().current_time, 0.0f);
  StepMotion(nullptr);
  StepMotion(set_);
  EXPECT_FLOAT_EQ(Current().current_time, 0.99f);
}

// A current motion taken from a file outside the entries: no current entry, the steps do nothing
// and a change cross-fades from time 0.
TEST_F(MotionPlay, ACurrentMotionOutsideTheEntriesIsNone) {
  // Values past either end of the entries, including both extremes of int32.
  for (int32_t current : {128, -1, 0x7fffffff, INT32_MIN}) {
    SCOPED_TRACE(current);
    Motion(0).current_time = 5;
    Motion(1, 10, 20, 30);
    set_->current_motion = current;
    // A whole-set copy lets a single memcmp show that none of the four calls wrote to the set.
    const MotionSet before = *set_;
    StepMotion(set_);
    StepMotionBack(set_);
    AdvanceMotion(set_, 1);
    AdvanceMotionBlended(set_, 1);
    EXPECT_EQ(0, std::memcmp(&before, set_, sizeof before));
    // With no current entry to read a time from, the cross-fade source time is 0.
    ChangeMotion(set_, 1);
    EXPECT_EQ(set_->current_motion, 1);
    EXPECT_EQ(set_->blend_source_time, 0.0f);
  }
}

struct ChangeCase {
  const char* name;
  void (*change)(MotionSet*, int32_t);
  int32_t index;
  bool switches;
  float blend_length;
};

// Each change function has its own refusal: ChangeMotion refuses the current motion, RequestMotion
// and RequestMotionWithBlend refuse the requested one, and every function refuses an unnamed entry
// or an index outside the entries. On a switch the blend length is either the entry's own (3 or 4)
// or one the function writes (10, or 2e-6 for a cut).
TEST_F(MotionPlay, ChangesRefuseAndBlendAsEachSays) {
  const ChangeCase cases[] = {
      {"ChangeMotion to the current", ChangeMotion, 0, false, 0},
      {"ChangeMotion to the requested", ChangeMotion, 1, true, 4},
      {"RequestMotion to the current", RequestMotion, 0, true, 3},
      {"RequestMotion to the requested", RequestMotion, 1, false, 0},
      {"RequestMotionWithBlend to the requested", RequestMotionWithBlend, 1, false, 0},
      {"RequestMotionWithBlend to another", RequestMotionWithBlend, 2, true, 10},
      {"CutToMotion to the current", CutToMotion, 0, true, 2e-6f},
      {"RestartMotion the current", RestartMotion, 0, true, 3},
      {"an unnamed entry", RestartMotion, 3, false, 0},
      {"index 128", CutToMotion, 128, false, 0},
      {"index -1", RestartMotion, -1, false, 0},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(set_->entries, 0, sizeof set_->entries);
    // Each entry has a different blend length so each row shows whether the function kept the
    // length or replaced it.
    Motion(0).blend_length = 3;
    Motion(1, 10, 20, 30).blend_length = 4;
    Motion(2, 10, 40, 45).blend_length = 1;
    set_->current_motion = 0;
    set_->requested_motion = 1;
    // Non-default time, counter, blend and flag values make a refusal visible as no change and a
    // switch visible as a reset.
    set_->entries[0].current_time = 7;
    set_->entries[0].frame_counter = 7;
    set_->blend_done = 1;
    set_->blend_progress = 5;
    set_->ended = set_->looped = 1;
    c.change(set_, c.index);
    if (!c.switches) {
      EXPECT_EQ(set_->current_motion, 0);
      EXPECT_EQ(set_->requested_motion, 1);
      EXPECT_EQ(set_->blend_done, 1);
      EXPECT_EQ(set_->entries[0].current_time, 7.0f);
      continue;
    }
    const MotionEntry& e = set_->entries[c.index];
    EXPECT_EQ(set_->current_motion, c.index);
    EXPECT_EQ(set_->requested_motion, c.index);
    EXPECT_EQ(set_->blend_done, 0);
    EXPECT_EQ(set_->blend_progress, 0.0f);
    // The source time is the old current time, 7, taken before the new entry is rewound.
    EXPECT_EQ(set_->blend_source_time, 7.0f);
    EXPECT_EQ(set_->ended + set_->looped, 0);
    EXPECT_FLOAT_EQ(e.blend_length, c.blend_length);
    EXPECT_EQ(e.current_time, e.start_time);
    EXPECT_EQ(e.frame_counter, 0.0f);
    // The target time is the start plus the blend length, capped at the end time. Entry 1: 20 + 4
    // = 24. RequestMotionWithBlend to entry 2: 40 + 10 = 50, capped at 45.
    const float target = e.start_time + c.blend_length;
    EXPECT_FLOAT_EQ(set_->blend_target_time, target < e.end_time ? target : e.end_time);
  }
}

// Unlike the change functions, StartMotion only changes the current index and rewinds its time to
// the start (20); the requested motion and blend_progress keep their values.
TEST_F(MotionPlay, StartKeepsTheBlendStateAndTheRequestedMotion) {
  Motion(0);
  Motion(1, 10, 20, 30);
  set_->requested_motion = 0;
  set_->blend_progress = 4;
  StartMotion(set_, 1);
  EXPECT_EQ(set_->current_motion, 1);
  EXPECT_EQ(set_->requested_motion, 0);
  EXPECT_EQ(set_->blend_progress, 4.0f);
  EXPECT_EQ(Current().current_time, 20.0f);
}

// Entry 1 runs from 20 with a blend length of 10, so the blend target is 20 + 10 = 30. After the
// blend, one sixtieth of a second is one frame and adds exactly one step.
TEST_F(MotionPlay, BlendedAdvanceShowsTheChangeThenFadesOverTheBlendLength) {
  Motion(0).current_time = 3;
  Motion(1, 100, 20, 120).blend_length = 10;
  ChangeMotion(set_, 1);
  AdvanceMotionBlended(set_, 1);  // only shows the change
  EXPECT_EQ(set_->blend_done, 0);
  // The first blended call only moves the progress by a tiny 2e-6 and leaves the time at the
  // start.
  EXPECT_FLOAT_EQ(set_->blend_progress, 2e-6f);
  EXPECT_EQ(Current().current_time, 20.0f);
  AdvanceMotionBlended(set_, 1.0f / 6);  // 10 frames: the blend is done
  EXPECT_EQ(set_->blend_done, 1);
  EXPECT_EQ(Current().current_time, set_->blend_target_time);
  EXPECT_FLOAT_EQ(set_->blend_target_time, 30);
  AdvanceMotionBlended(set_, 1.0f / 60);
  EXPECT_FLOAT_EQ(Current().current_time, 30 + Current().step);
}

// Advance time is counted at 60 frames per second: 0.1 s gives 6 × 0.99 = 5.94. One second is 60
// frames, far past the ten-frame entry, so a once-through entry holds at 10 and ends. A looping
// entry loops once and lands on its loop start frame, time 1.98, without carrying the overrun.
TEST_F(MotionPlay, AdvanceHoldsTheEndAndEndsOrLoops) {
  MotionEntry& e = Motion(0);
  StartMotion(set_, 0);
  // Set by hand because StartMotion leaves the blend state as it was.
  set_->blend_done = 1;
  AdvanceMotion(set_, 0.1f);  // 6 frames
  EXPECT_NEAR(e.current_time, 5.94f, 1e-4);
  EXPECT_EQ(set_->ended, 0);
  AdvanceMotion(set_, 1);
  EXPECT_EQ(e.current_time, 10.0f);
  EXPECT_EQ(e.frame_counter, 10.0f);
  EXPECT_EQ(set_->ended, 1);

  e.play_mode = MotionLoop;
  e.loop_start = 2;
  StartMotion(set_, 0);
  AdvanceMotion(set_, 1);
  EXPECT_NEAR(e.current_time, 1.98f, 1e-4);
  EXPECT_EQ(e.frame_counter, 2.0f);
  EXPECT_EQ(set_->looped, 1);
  EXPECT_EQ(e.loop_count, 1);

  e.next_motion = 5;  // unnamed: the chain goes nowhere, the time holds at the end
  e.chain = 1;
  StartMotion(set_, 0);
  AdvanceMotion(set_, 1);
  EXPECT_EQ(e.current_time, 10.0f);
  EXPECT_EQ(set_->ended, 1);
}

// Each angle is wrapped into range once: 370 becomes 10 and -30 becomes 330. A 90° turn about y
// points the root's direction along x; only its size is checked, not its sign. A disabled set does
// not store the new angles.
TEST_F(MotionPlay, RotationWrapsEachAngleOnceAndTurnsTheRoot) {
  SetMotionRotation(set_, 370, 0, -30);
  EXPECT_EQ(set_->rotation_x, 10);
  EXPECT_EQ(set_->rotation_y, 0);
  EXPECT_EQ(set_->rotation_z, 330);
  SetMotionRotation(set_, 0, 90, 0);
  D3DXVECTOR3 direction, up;
  GetFrameOrientationVectors(model_.root, SceneFrame, &direction, &up);
  EXPECT_NEAR(std::fabs(direction.x), 1, 1e-5);
  EXPECT_NEAR(up.y, 1, 1e-5);
  SetMotionRotation(set_, 0, 0, 0);  // from the scene's axes, not added to the last turn
  GetFrameOrientationVectors(model_.root, SceneFrame, &direction, &up);
  EXPECT_NEAR(direction.z, 1, 1e-5);
  set_->disabled = 1;
  SetMotionRotation(set_, 45, 0, 0);
  EXPECT_EQ(set_->rotation_x, 0);
}

}  // namespace
