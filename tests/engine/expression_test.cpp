// The expression controller on the headless clock with a seeded rand: the cross-fade's weight
// and end, switching at once, the same row twice, lip-sync in its three modes, the blink cycle,
// a controller without a first eye, null mouths and the morph limits.
//
// The cross-fade runs on timeGetTime, so the tests move the headless backend's virtual clock
// and switch that backend on themselves: they pass the same with or without KOVA_HEADLESS set.
//
// Every morph here is a track over a one-vertex mesh whose vertex x equals the time evaluated
// (keys at 0 and 100, linear), so the mesh shows which pose the controller asked for.
#include "engine/anim/expression.h"

#include <gtest/gtest.h>
#include <host/mmsystem.h>
#include <host/win32.h>

#include <cmath>
#include <vector>

#include "core/clock.h"
#include "core/settings.h"
#include "engine/anim/morph_animation.h"
#include "engine/base/memory.h"
#include "engine/render/mesh.h"

namespace {

class VirtualClock : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("KOVA_HEADLESS", "1", 1);
    ReloadHostSettings();
  }
};
const auto* const kVirtualClock = ::testing::AddGlobalTestEnvironment(new VirtualClock);

struct Face {
  Mesh* mesh = nullptr;
  MorphAnimation* morph = nullptr;
  Face() {
    EXPECT_EQ(0, CreateMesh(&mesh, kMeshVertexFormat, 1));
    mesh->vertices = static_cast<MeshVertex*>(MemAlloc(sizeof(MeshVertex)));
    mesh->vertex_count = 1;
    mesh->vertices[0].x = -1;
    EXPECT_EQ(0, CreateMorphAnimation(&morph));
    SetMorphAnimationMesh(morph, mesh);
    for (float t : {0.0f, 100.0f}) {
      MeshVertex v = {};
      v.x = t;
      MorphKey key = {};
      key.vertices = &v;
      key.vertex_count = 1;
      EXPECT_EQ(0, AddMorphAnimationKey(morph, t, &key));
    }
  }
  ~Face() {
    ReleaseObject(morph);
    ReleaseObject(mesh);
  }
  float Shown() const { return mesh->vertices[0].x; }
};

class ExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostClockReset();
    srand(7);
    MorphAnimation* eyes[] = {eye_.morph};
    MorphAnimation* mouths[] = {mouth_.morph};
    ASSERT_EQ(0, CreateExpressionController(&c_, 1, eyes, 1, mouths));
  }
  void TearDown() override { ReleaseObject(c_); }

  Face eye_, mouth_;
  ExpressionController* c_ = nullptr;
};

TEST_F(ExpressionTest, CrossFadeWeighsByElapsedMillisecondsAndEnds) {
  EXPECT_EQ(0.0005f, c_->fade_speed);
  EXPECT_EQ(2, eye_.morph->header.ref_count);
  c_->eye_mode = 1;  // held open: level 9
  c_->eye_level = 4;
  c_->mouth_level = 3;
  SetFaceExpression(c_, 2);
  EXPECT_EQ(1.0f, c_->fading);
  EXPECT_EQ(0.0f, c_->eye_level);
  EXPECT_EQ(4.0f, c_->previous_eye_level);
  HostClockAdvance(1000);
  UpdateExpressionController(c_, 0);
  EXPECT_FLOAT_EQ(4 + (29 - 4) * 0.5f, eye_.Shown());  // from row 0 level 4 to row 2 level 9
  EXPECT_FLOAT_EQ(3 + (20 - 3) * 0.5f, mouth_.Shown());
  EXPECT_EQ(1.0f, c_->fading);
  // The same row again does not restart the fade.
  const uint32_t start = c_->fade_start;
  SetFaceExpression(c_, 2);
  EXPECT_EQ(start, c_->fade_start);
  HostClockAdvance(1000);
  UpdateFaceLipSync(c_, 5);
  EXPECT_EQ(0.0f, c_->fading);  // 2000 ms: the end pose is drawn and the fade is over
  EXPECT_FLOAT_EQ(29, eye_.Shown());
  EXPECT_FLOAT_EQ(25, mouth_.Shown());
  // Once over, the levels are evaluated directly.
  UpdateFaceLipSync(c_, 7);
  EXPECT_FLOAT_EQ(27, mouth_.Shown());
}

// The fade ends once its fraction reaches 0.999: at 0.0005 per millisecond, 1997 ms give 0.9985
// (the fade goes on) and 1999 ms give 0.9995 (it ends).
TEST_F(ExpressionTest, TheFadeEndsOnceItsFractionReachesNineHundredNinetyNineThousandths) {
  SetFaceExpression(c_, 2);
  HostClockAdvance(1997);
  UpdateFaceLipSync(c_, 5);
  EXPECT_EQ(1.0f, c_->fading);
  HostClockAdvance(2);
  UpdateFaceLipSync(c_, 5);
  EXPECT_EQ(0.0f, c_->fading);
}

TEST_F(ExpressionTest, AFadeBelowAHundredthOfASecondSwitchesAtOnce) {
  SetExpressionFadeTime(c_, 0.5f);
  EXPECT_FLOAT_EQ(1.0f / 500, c_->fade_speed);
  SetExpressionFadeTime(c_, 0.009f);
  EXPECT_EQ(0.0f, c_->fade_speed);
  EXPECT_EQ(0.0f, c_->fading);
  c_->eye_mode = 1;
  SetFaceExpression(c_, 3);
  EXPECT_EQ(0.0f, c_->fading);
  UpdateExpressionController(c_, 0);
  EXPECT_EQ(39.0f, eye_.Shown());
  UpdateFaceLipSync(c_, 5);
  EXPECT_EQ(35.0f, mouth_.Shown());
}

TEST_F(ExpressionTest, LipSyncModesAndRanges) {
  SetExpressionFadeTime(c_, 0);
  SetFaceExpression(c_, 1);
  SetMouthLevelRange(c_, -1, 12);  // clamped to 0..9
  EXPECT_EQ(0.0f, c_->mouth_lowest_level);
  EXPECT_EQ(9.0f, c_->mouth_highest_level);
  SetMouthLevelRange(c_, 2, 9);
  const struct {
    int32_t mode;
    float voice;
    float shown;
  } cases[] = {{0, 12, 19},  {0, 0, 12},   {0, 4.5f, 14.5f}, {0, -3, 12}, {0, std::nanf(""), 12},
               {1, 0, 19},   {1, 3, 19},   {2, 8, 12},       {2, 0, 12}};
  for (const auto& c : cases) {
    c_->mouth_mode = c.mode;
    mouth_.mesh->vertices[0].x = -1;
    c_->mouth_level = -5;  // so that every case evaluates
    UpdateFaceLipSync(c_, c.voice);
    EXPECT_EQ(c.shown, mouth_.Shown()) << c.mode << " " << c.voice;
  }
  // A narrower range brings the level into it; nothing is evaluated until the next update.
  c_->mouth_level = 8;
  SetMouthLevelRange(c_, 6, 5);
  EXPECT_EQ(5.0f, c_->mouth_lowest_level);
  EXPECT_EQ(5.0f, c_->mouth_level);
}

TEST_F(ExpressionTest, BlinkCyclesOpenClosingShutOpening) {
  SetExpressionFadeTime(c_, 0);
  std::vector<int32_t> states = {c_->blink_state};
  std::vector<float> closing, opening;
  for (uint32_t now = 1; now < 100000 && states.size() < 9; ++now) {
    UpdateExpressionController(c_, now);
    if (c_->blink_state != states.back()) {
      states.push_back(c_->blink_state);
      EXPECT_GE(c_->blink_span, 150u);
      EXPECT_LE(c_->blink_span, 200u);  // RandomBelow(50) can give 50
    }
    if (c_->blink_state == 1 && states.size() == 2) closing.push_back(c_->eye_level);
    if (c_->blink_state == -1 && states.size() == 3) opening.push_back(c_->eye_level);
  }
  EXPECT_EQ((std::vector<int32_t>{0, 1, -1, 0, 1, -1, 0, 1, -1}), states);
  // Closing runs from open to shut.
  ASSERT_GT(closing.size(), 100u);
  EXPECT_GT(closing.front(), 8.5f);
  EXPECT_EQ(0.0f, closing.back());
  for (size_t i = 1; i < closing.size(); ++i) EXPECT_LE(closing[i], closing[i - 1]);
  // Opening runs from shut to open.
  ASSERT_GT(opening.size(), 100u);
  EXPECT_LT(opening.front(), 0.5f);
  EXPECT_GT(opening.back(), 8.5f);
  for (size_t i = 1; i < opening.size(); ++i) EXPECT_GE(opening[i], opening[i - 1]);
  // A range the eye level lies outside starts a blink.
  c_->blink_state = 0;
  c_->eye_level = 9;
  SetEyeLevelRange(c_, 2, 7);
  EXPECT_EQ(1, c_->blink_state);
  EXPECT_GE(c_->blink_repeat, 1);
}

// One step of the blink once its event has passed, from each state, with the draws of the
// runtime's generator after seed 1 and three draws discarded: 26500, 19169, 15724. So
// RandomBelow(50) = 26500 / 655 = 40 (a span of 190), RandomBelow(30) = 19169 / 1092 = 17 and
// RandomBelow(3) = 15724 / 10922 = 1; after a span, the repeat draws 19169 / 10922 = 1.
TEST_F(ExpressionTest, EachBlinkStepFromAKnownSeed) {
  SetExpressionFadeTime(c_, 0);
  const struct {
    const char* what;
    int32_t state, countdown, repeat;
    int32_t next_state, next_countdown, next_repeat;
    uint32_t next_event, span;
  } cases[] = {
      {"opening ends", -1, 5, 2, 0, 5, 2, 1190, 190},
      {"open, intervals left", 0, 3, 2, 0, 2, 2, 1190, 190},
      {"open, the last interval", 0, 1, 2, 1, 17, 2, 1190, 190},
      {"open, none left", 0, 0, 2, 1, 17, 2, 1190, 190},
      {"shut, updates left", 1, 5, 3, 1, 5, 2, 999, 170},
      {"shut, the last update", 1, 5, 1, -1, 5, 2, 1190, 190},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    srand(1);
    for (int i = 0; i < 3; ++i) rand();
    c_->blink_state = k.state;
    c_->blink_countdown = k.countdown;
    c_->blink_repeat = k.repeat;
    c_->next_blink = 999;
    c_->blink_span = 170;
    UpdateExpressionController(c_, 1000);
    EXPECT_EQ(k.next_state, c_->blink_state);
    EXPECT_EQ(k.next_countdown, c_->blink_countdown);
    EXPECT_EQ(k.next_repeat, c_->blink_repeat);
    EXPECT_EQ(k.next_event, c_->next_blink);
    EXPECT_EQ(k.span, c_->blink_span);
  }
}

TEST_F(ExpressionTest, HeldEyesFollowTheirMode) {
  SetExpressionFadeTime(c_, 0);
  SetEyeLevelRange(c_, 1, 8);
  c_->eye_mode = 2;
  UpdateExpressionController(c_, 500);
  EXPECT_EQ(1.0f, eye_.Shown());
  EXPECT_EQ(0u, c_->next_blink);  // held modes do not step the blink
  c_->eye_mode = 1;
  UpdateExpressionController(c_, 501);
  EXPECT_EQ(8.0f, eye_.Shown());
}

// Rows anywhere in the int range: the pose time row x 10 + level is formed without overflow and
// wraps on the track (keys at 0 and 100, loop on: trunc(t) modulo 100). As floats,
// 214748365 x 10 + 9 is 2147483648 (48 modulo 100) and INT32_MAX x 10 + 9 is 21474836480
// (80 modulo 100); rows below 0 give times below 0, which read as 0.
TEST_F(ExpressionTest, RowsOfAnySizeFormTheirPoseTime) {
  c_->eye_mode = 1;  // held open: level 9
  SetExpressionFadeTime(c_, 0);
  const struct {
    int32_t row;
    float shown;
  } cases[] = {{214748365, 48}, {INT32_MAX, 80}, {-300000000, 0}, {INT32_MIN, 0}, {7, 79}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.row);
    SetFaceExpression(c_, k.row);
    eye_.mesh->vertices[0].x = -1;
    c_->eye_level = -5;  // so that the update evaluates
    UpdateExpressionController(c_, 0);
    EXPECT_EQ(k.shown, eye_.Shown());
  }
  // The fade from INT32_MAX (80) to 214748365 (48), halfway after 1000 ms of a 2-second fade.
  SetFaceExpression(c_, INT32_MAX);
  UpdateExpressionController(c_, 0);
  SetExpressionFadeTime(c_, 2);
  SetFaceExpression(c_, 214748365);
  HostClockAdvance(1000);
  UpdateExpressionController(c_, 0);
  EXPECT_FLOAT_EQ(80 + (48 - 80) * 0.5f, eye_.Shown());
}

TEST(Expression, MissingMorphsAndLimits) {
  Face eye, mouth;
  // No first eye: the eye update does nothing at all.
  MorphAnimation* eyes[] = {nullptr, eye.morph};
  MorphAnimation* mouths[10] = {nullptr, mouth.morph};
  for (int i = 2; i < 10; ++i) mouths[i] = mouth.morph;
  ExpressionController* c = nullptr;
  ASSERT_EQ(0, CreateExpressionController(&c, 2, eyes, 10, mouths));
  EXPECT_EQ(8, c->mouth_count);
  EXPECT_EQ(1 + 7, mouth.morph->header.ref_count);  // null stored without a reference
  EXPECT_EQ(2, eye.morph->header.ref_count);
  UpdateExpressionController(c, 1000);
  EXPECT_EQ(-1.0f, eye.Shown());
  EXPECT_EQ(0, c->blink_state);
  EXPECT_EQ(0u, c->next_blink);
  UpdateFaceLipSync(c, 4);  // passes over the null mouth
  EXPECT_EQ(4.0f, mouth.Shown());
  SetFaceExpression(c, 1);
  HostClockAdvance(400);
  UpdateFaceLipSync(c, 4);  // the faded pose passes over the null entries too
  EXPECT_NE(4.0f, mouth.Shown());
  ReleaseObject(c);
  EXPECT_EQ(1, mouth.morph->header.ref_count);
  EXPECT_EQ(1, eye.morph->header.ref_count);
  // The level given to a morph is clamped into 0..9, NaN to 0.
  MorphAnimation* four[] = {eye.morph, eye.morph, eye.morph, eye.morph, eye.morph};
  ASSERT_EQ(0, CreateExpressionController(&c, 5, four, 0, nullptr));
  EXPECT_EQ(4, c->eye_count);
  c->row = 3;
  const float levels[][2] = {{12, 39}, {-3, 30}, {std::nanf(""), 30}, {4.25f, 34.25f}};
  for (const auto& l : levels) {
    SetExpressionMorphLevel(c, eye.morph, l[0]);
    EXPECT_FLOAT_EQ(l[1], eye.Shown()) << l[0];
  }
  ReleaseObject(c);
}

TEST(Expression, RandomBelow) {
  srand(1);
  EXPECT_EQ(0, RandomBelow(0));
  EXPECT_EQ(0, RandomBelow(-5));
  for (int i = 0; i < 1000; ++i) {
    const int32_t r = RandomBelow(50);
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 50);
  }
  const int32_t wide = RandomBelow(70000);  // a divisor of 0 counts as 1
  EXPECT_GE(wide, 0);
  EXPECT_LE(wide, 32767);
  // Exact draws: rand() / (32767 / n) in whole numbers, rand() being the runtime's generator
  // (state x 214013 + 2531011, bits 16 to 30), modelled here from seed 3.
  srand(3);
  uint32_t state = 3;
  for (int32_t n : {1, 3, 30, 50, 7777, 32767, 70000}) {
    for (int i = 0; i < 20; ++i) {
      state = state * 214013u + 2531011u;
      const int32_t r = static_cast<int32_t>(state >> 16 & 0x7FFF);
      const int32_t divisor = 32767 / n > 0 ? 32767 / n : 1;
      EXPECT_EQ(r / divisor, RandomBelow(n)) << n;
    }
  }
}

}  // namespace
