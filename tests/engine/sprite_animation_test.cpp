// Sprite animations over the headless device: the wraps, the colour bytes, the fill-in pass and
// its curves, the copy-out, the growth of the key array, a sprite drawn at a few times and read
// back, and the set's drawing that stops at the first failure.
#include "engine/anim/sprite_animation.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "ddraw/surface_access.h"
#include "engine/base/engine_math.h"
#include "engine/render/sprite.h"
#include "engine_fixture.h"

namespace {

constexpr float kPi = 3.14159265f;

class SpriteAnimationTest : public StartedEngine {
 protected:
  void TearDown() override {
    for (EngineObject* o : made_) ReleaseObject(o);
    StartedEngine::TearDown();
  }
  template <typename T>
  T* Keep(T* object) {
    made_.push_back(AsObject(object));
    return object;
  }
  SpriteAnimation* Make() {
    SpriteAnimation* a = nullptr;
    EXPECT_EQ(0, CreateSpriteAnimation(&a));
    return Keep(a);
  }
  Sprite* MakeSprite(int size = 40) {
    Sprite* s = nullptr;
    EXPECT_EQ(0, CreatePlainSprite(&s, size, size));
    return Keep(s);
  }
  // An animation bound to a new sprite.
  SpriteAnimation* Bound(Sprite** sprite = nullptr) {
    SpriteAnimation* a = Make();
    Sprite* s = MakeSprite();
    EXPECT_EQ(0, SetSpriteAnimationSprite(a, s));
    if (sprite) *sprite = s;
    return a;
  }
  // Keys at time t in every channel.
  static void KeyEveryChannel(SpriteAnimation* a, float t, D3DXVECTOR2 position, float angle,
                              D3DXVECTOR2 scale, float alpha, const float* colour) {
    AddSpriteAnimationPositionKey(a, t, position.x, position.y);
    AddSpriteAnimationRotationKey(a, t, angle);
    AddSpriteAnimationScaleKey(a, t, scale.x, scale.y);
    AddSpriteAnimationAlphaKey(a, t, alpha);
    AddSpriteAnimationColorKey(a, t, colour);
  }
  static const SpriteKey& KeyAt(SpriteAnimation* a, float time) {
    int32_t before = -1, next = -1;
    EXPECT_EQ(1, FindSpriteAnimationKey(a, time, &before, &next)) << time;
    return a->track.keys[before];
  }
  // One frame: the back buffer cleared to blue, the animation drawn.
  void DrawFrame(SpriteAnimation* a) {
    D3dxContext->SetClearColor(0x0000FF);
    ASSERT_EQ(0, ClearScreen(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
    ASSERT_EQ(0, BeginScene());
    EXPECT_EQ(0, DrawSpriteAnimation(a));
    EndScene();
  }
  static uint32_t Pixel(int x, int y) {
    PixelBuffer* px = SurfacePixels(BackBuffer);
    uint32_t word = 0;
    std::memcpy(&word, px->At(x, y), BytesPerPixel(px->format) < 4 ? BytesPerPixel(px->format) : 4);
    return word & 0xFFFFFF;
  }
  std::vector<EngineObject*> made_;
};

TEST_F(SpriteAnimationTest, NewTrackAndBinding) {
  SpriteAnimation* a = Make();
  const SpriteKey& k = a->track.keys[0];
  EXPECT_EQ(1u, a->track.key_count);
  EXPECT_EQ(64, a->track.capacity);
  EXPECT_EQ(0, a->track.loop);
  EXPECT_EQ(0, a->track.prepared);
  EXPECT_EQ(nullptr, a->sprite);
  EXPECT_TRUE(k.position_flag && k.rotation_flag && k.scale_flag && k.alpha_flag && k.color_flag);
  EXPECT_EQ(D3DXVECTOR2(1, 1), k.scale);
  EXPECT_EQ(0.0f, k.alpha);
  EXPECT_EQ(1.0f, k.color[3]);
  EXPECT_EQ(-1, k.next);

  EXPECT_EQ(E_FAIL, SetSpriteAnimationSprite(a, nullptr));
  Sprite* s = MakeSprite();
  SetSpritePosition(s, 12, 34);
  SetSpriteRotation(s, 0.5f);
  SetSpriteScale(s, 2, 3);
  SetSpriteColor(s, 0x40FF8000);
  ASSERT_EQ(0, SetSpriteAnimationSprite(a, s));
  EXPECT_EQ(2, s->header.ref_count);
  EXPECT_EQ(D3DXVECTOR2(12, 34), k.position);
  EXPECT_EQ(0.5f, k.angle);
  EXPECT_EQ(D3DXVECTOR2(2, 3), k.scale);
  EXPECT_FLOAT_EQ(64 / 255.0f, k.alpha);
  EXPECT_FLOAT_EQ(128 / 255.0f, k.color[1]);
  EXPECT_FLOAT_EQ(64 / 255.0f, k.color[3]);  // the sprite's alpha value
  // A second binding lets the first sprite go.
  ASSERT_EQ(0, SetSpriteAnimationSprite(a, MakeSprite()));
  EXPECT_EQ(1, s->header.ref_count);
}

TEST_F(SpriteAnimationTest, LoopKeepsTheFractionWhileCopyOutTakesTheWholeTime) {
  SpriteAnimation* a = Bound();
  AddSpriteAnimationPositionKey(a, 3, 30, 0);
  AddSpriteAnimationPositionKey(a, 10, 100, 0);
  SetSpriteAnimationLoop(a, 1);
  EvaluateSpriteAnimation(a, 25.5f);
  EXPECT_FLOAT_EQ(5.5f, a->current_time);
  EXPECT_FLOAT_EQ(55.0f, a->sprite->position_x);  // 30 + 2.5 / 7 of 70
  SpriteKey out = {};
  EXPECT_EQ(1, GetSpriteAnimationKey(a, 25.5f, &out));  // 25 modulo 11
  EXPECT_EQ(3.0f, out.time);
  EXPECT_EQ(30.0f, out.position.x);
  // The length itself does not wrap in evaluation; loop off holds the last key.
  EvaluateSpriteAnimation(a, 10);
  EXPECT_FLOAT_EQ(100.0f, a->sprite->position_x);
  SetSpriteAnimationLoop(a, 0);
  EvaluateSpriteAnimation(a, 25.5f);
  EXPECT_FLOAT_EQ(100.0f, a->sprite->position_x);
  EXPECT_EQ(0, GetSpriteAnimationKey(a, 40, &out));
  EXPECT_EQ(10.0f, out.time);
  // Between keys: the caller's time, flags and links stay, the values and curve are written.
  SpriteKey between = {};
  between.time = -7;
  between.next = 99;
  EXPECT_EQ(0, GetSpriteAnimationKey(a, 6.5f, &between));
  EXPECT_EQ(-7.0f, between.time);
  EXPECT_EQ(99, between.next);
  EXPECT_FLOAT_EQ(65.0f, between.position.x);
  // Times below 0 read as 0.
  EvaluateSpriteAnimation(a, -4);
  EXPECT_FLOAT_EQ(0.0f, a->current_time);
}

TEST_F(SpriteAnimationTest, ColourBytesTakeTheAlphaChannel) {
  Sprite* s = nullptr;
  SpriteAnimation* a = Bound(&s);
  const float colour[4] = {1, 0.5f, 0, 0.2f};
  AddSpriteAnimationColorKey(a, 5, colour);
  AddSpriteAnimationAlphaKey(a, 5, 0.8f);
  EvaluateSpriteAnimation(a, 5);
  EXPECT_EQ(0xCCFF7F00u, s->vertices->vertices[0].diffuse);  // 204, 255, 127, 0
  EXPECT_FLOAT_EQ(0.8f, GetSpriteAlpha(s));
  // Bytes are kept within 0 to 255, and not-a-number gives 0.
  const float wild[4] = {2.5f, -1, NAN, 1};
  AddSpriteAnimationColorKey(a, 6, wild);
  AddSpriteAnimationAlphaKey(a, 6, 1.5f);
  EvaluateSpriteAnimation(a, 6);
  EXPECT_EQ(0xFF0000u, s->vertices->vertices[0].diffuse & 0xFFFFFF);
  // The alpha byte 255 is then replaced by the additive band's 0.5.
  EXPECT_EQ(127u, s->vertices->vertices[0].diffuse >> 24);
  EXPECT_FLOAT_EQ(1.5f, GetSpriteAlpha(s));
}

// Between two keys every channel follows k0's curve: here smoothstep at 2.5 of 10, a weight of
// 3/16 - 2/64 = 0.15625, on a position, a turn, an unequal scale that grows on x and shrinks
// on y, an alpha and a colour that all change between the keys.
TEST_F(SpriteAnimationTest, EvaluationBetweenKeysCarriesEveryChannel) {
  Sprite* s = nullptr;
  SpriteAnimation* a = Bound(&s);
  SpriteKey& k0 = a->track.keys[0];
  k0.position = D3DXVECTOR2(0, 0);
  k0.angle = 0;
  k0.scale = D3DXVECTOR2(1, 1);
  k0.alpha = 0.2f;
  const float from[4] = {0, 1, 0.2f, 0.9f};
  std::memcpy(k0.color, from, sizeof from);
  const float to[4] = {1, 0, 0.6f, 0.1f};
  KeyEveryChannel(a, 10, D3DXVECTOR2(100, 40), 2, D3DXVECTOR2(3, 0.5f), 0.6f, to);
  SetSpriteAnimationKeyCurve(a, 0, CurveSmoothStep);
  EvaluateSpriteAnimation(a, 2.5f);
  EXPECT_FLOAT_EQ(15.625f, s->position_x);
  EXPECT_FLOAT_EQ(6.25f, s->position_y);
  EXPECT_FLOAT_EQ(0.3125f, GetSpriteRotation(s));
  EXPECT_FLOAT_EQ(1.3125f, s->scale_x);
  EXPECT_FLOAT_EQ(0.921875f, s->scale_y);
  EXPECT_FLOAT_EQ(0.2625f, GetSpriteAlpha(s));
  // Bytes truncated: red 0.15625 x 255 = 39.84, green 0.84375 x 255 = 215.16, blue and alpha
  // 0.2625 x 255 = 66.94.
  EXPECT_EQ(0x4227D742u, s->vertices->vertices[0].diffuse);
}

TEST_F(SpriteAnimationTest, FillInPass) {
  SpriteAnimation* a = Bound();
  SpriteKey& k0 = a->track.keys[0];
  k0.position = D3DXVECTOR2(0, 0);
  k0.alpha = 0;
  for (float& c : k0.color) c = 0;
  const float white[4] = {1, 1, 1, 0.25f};
  KeyEveryChannel(a, 10, D3DXVECTOR2(100, 50), 2, D3DXVECTOR2(3, 5), 1, white);
  // A key made by its curve alone is filled in every channel.
  SetSpriteAnimationKeyCurve(a, 5, 0);
  EXPECT_EQ(3u, a->track.key_count);
  EXPECT_EQ(1, IsSpriteAnimationKeyEmpty(a, 5));
  PrepareSpriteAnimation(a);
  const SpriteKey& k = KeyAt(a, 5);
  EXPECT_EQ(D3DXVECTOR2(50, 25), k.position);
  EXPECT_EQ(1.0f, k.angle);
  EXPECT_EQ(D3DXVECTOR2(2, 3), k.scale);
  EXPECT_EQ(0.5f, k.alpha);
  EXPECT_EQ(0.5f, k.color[0]);
  EXPECT_EQ(0.5f, k.color[3]);  // from the alpha channel, not the colours' own alpha
  EXPECT_EQ(0, k.position_flag);  // filled, not set
  EXPECT_EQ(1, IsSpriteAnimationKeyEmpty(a, 5));
  EXPECT_EQ(1, a->track.prepared);

  // Past the last key with a channel the last value is held, colour alpha included.
  AddSpriteAnimationPositionKey(a, 20, 0, 0);
  PrepareSpriteAnimation(a);
  EXPECT_EQ(0.25f, KeyAt(a, 20).color[3]);
  EXPECT_EQ(1.0f, KeyAt(a, 20).alpha);
  // A curve outside 0 to 3 leaves a key between two others unfilled; a held value is still
  // copied.
  SetSpriteAnimationKeyCurve(a, 15, 7);
  PrepareSpriteAnimation(a);
  EXPECT_EQ(D3DXVECTOR2(0, 0), KeyAt(a, 15).position);
  EXPECT_EQ(1.0f, KeyAt(a, 15).alpha);
}

TEST_F(SpriteAnimationTest, CurvesAndTheirInheritance) {
  SpriteAnimation* a = Bound();
  AddSpriteAnimationPositionKey(a, 10, 100, 0);
  AddSpriteAnimationPositionKey(a, 20, 0, 0);
  SetSpriteAnimationKeyCurve(a, 0, 2);
  SetSpriteAnimationKeyCurve(a, 10, -1);  // takes its predecessor's ease-in
  EvaluateSpriteAnimation(a, 15);
  EXPECT_EQ(2, KeyAt(a, 10).curve);
  // Ease-in at 0.5: 2(0.25) - 0.125 = 0.375 of the way from 100 to 0, where linear gives 50.
  EXPECT_FLOAT_EQ(62.5f, a->sprite->position_x);
  // At a quarter of 0 to 100: linear 25; smoothstep 3/16 - 2/64 = 0.15625; ease-in
  // 2/16 - 1/64 = 0.109375; ease-out 1/4 + 1/16 - 1/64 = 0.296875.
  const struct {
    int32_t curve;
    float expected;
  } cases[] = {{0, 25}, {1, 15.625f}, {2, 10.9375f}, {3, 29.6875f}, {9, 29.6875f}, {-5, 29.6875f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.curve);
    SetSpriteAnimationKeyCurve(a, 0, c.curve);
    EvaluateSpriteAnimation(a, 2.5f);
    EXPECT_FLOAT_EQ(c.expected, a->sprite->position_x);
  }
  // A key 0 of curve -1 has no predecessor: it becomes linear.
  SetSpriteAnimationKeyCurve(a, 0, -1);
  PrepareSpriteAnimation(a);
  EXPECT_EQ(0, a->track.keys[0].curve);
}

TEST_F(SpriteAnimationTest, KeysSetAppendedReplacedAndDeleted) {
  SpriteAnimation* a = Make();
  AddSpriteAnimationScaleKey(a, 4, -2, 3);
  EXPECT_EQ(D3DXVECTOR2(0, 3), KeyAt(a, 4).scale);
  AddSpriteAnimationScaleKey(a, 4, NAN, 1);
  EXPECT_EQ(D3DXVECTOR2(0, 1), KeyAt(a, 4).scale);
  EXPECT_EQ(0, IsSpriteAnimationKeyEmpty(a, 4));
  EXPECT_EQ(0, IsSpriteAnimationKeyEmpty(a, 3));
  // Bad times add nothing; the length follows the setters.
  AddSpriteAnimationRotationKey(a, -1, 1);
  AddSpriteAnimationRotationKey(a, NAN, 1);
  EXPECT_EQ(2u, a->track.key_count);
  EXPECT_EQ(4.0f, GetSpriteAnimationEndTime(a));

  SpriteKey key = {};
  key.alpha_flag = 1;
  key.alpha = 0.5f;
  key.time = 4;  // not above the tail's
  EXPECT_EQ(0, AppendSpriteAnimationKey(a, &key));
  // Appends grow the array by 256 keys, the setters' slots by 64.
  for (int i = 0; i < 70; ++i) {
    key.time = 5.0f + i;
    ASSERT_EQ(1, AppendSpriteAnimationKey(a, &key));
  }
  EXPECT_EQ(64 + 256, a->track.capacity);
  EXPECT_EQ(74.0f, GetSpriteAnimationEndTime(a));
  SpriteAnimation* b = Make();
  for (int i = 1; i <= 70; ++i) AddSpriteAnimationAlphaKey(b, static_cast<float>(i), 1);
  EXPECT_EQ(128, b->track.capacity);

  key.alpha = 0.75f;
  key.time = 999;
  key.next = 5;
  EXPECT_EQ(1, ReplaceSpriteAnimationKey(a, 10, &key));
  EXPECT_EQ(0, ReplaceSpriteAnimationKey(a, 10.5f, &key));
  const SpriteKey& replaced = KeyAt(a, 10);
  EXPECT_EQ(0.75f, replaced.alpha);
  EXPECT_EQ(10.0f, replaced.time);  // time and links kept
  EXPECT_EQ(11.0f, a->track.keys[replaced.next].time);

  // Deleting the tail moves it and the length back; key 0 and time 0 stay.
  EXPECT_EQ(1, DeleteSpriteAnimationKey(a, 74));
  EXPECT_EQ(73.0f, GetSpriteAnimationEndTime(a));
  EXPECT_EQ(73.0f, a->track.keys[a->track.tail].time);
  EXPECT_EQ(0, DeleteSpriteAnimationKey(a, 0));
  EXPECT_EQ(0, DeleteSpriteAnimationKey(a, 74));
  AddSpriteAnimationAlphaKey(a, 80, 0);
  EXPECT_EQ(80.0f, a->track.keys[a->track.tail].time);
}

TEST_F(SpriteAnimationTest, DrawnAtAFewTimes) {
  Sprite* s = nullptr;
  SpriteAnimation* a = Bound(&s);
  // White, opaque, moving right and turning a quarter.
  AddSpriteAnimationPositionKey(a, 0, 100, 100);
  AddSpriteAnimationPositionKey(a, 10, 300, 100);
  AddSpriteAnimationRotationKey(a, 10, kPi / 2);
  AddSpriteAnimationAlphaKey(a, 0, 1);
  AddSpriteAnimationAlphaKey(a, 10, 1);

  EvaluateSpriteAnimation(a, 0);
  DrawFrame(a);
  EXPECT_EQ(0xFFFFFFu, Pixel(120, 120));
  EXPECT_EQ(0x0000FFu, Pixel(220, 120));

  EvaluateSpriteAnimation(a, 5);
  DrawFrame(a);
  EXPECT_EQ(0x0000FFu, Pixel(120, 120));
  EXPECT_EQ(0xFFFFFFu, Pixel(200, 115));  // below (200, 100), turned an eighth
  EXPECT_EQ(0x0000FFu, Pixel(215, 105));
  EXPECT_FLOAT_EQ(kPi / 4, GetSpriteRotation(s));

  // At 10 the quad hangs left of its position: the quarter turn about the top-left corner.
  EvaluateSpriteAnimation(a, 10);
  DrawFrame(a);
  EXPECT_EQ(0xFFFFFFu, Pixel(280, 120));
  EXPECT_EQ(0x0000FFu, Pixel(320, 120));

  // The alpha bands: half over blue mixes, 1.5 adds at half.
  for (float t : {0.0f, 10.0f}) AddSpriteAnimationAlphaKey(a, t, 0.5f);
  EvaluateSpriteAnimation(a, 0);
  DrawFrame(a);
  EXPECT_NEAR(127, static_cast<int>(Pixel(120, 120) >> 16), 3);  // white over blue
  EXPECT_NEAR(127, static_cast<int>(Pixel(120, 120) >> 8 & 0xFF), 3);
  EXPECT_EQ(0xFFu, Pixel(120, 120) & 0xFF);
  for (float t : {0.0f, 10.0f}) AddSpriteAnimationAlphaKey(a, t, 1.5f);
  EvaluateSpriteAnimation(a, 0);
  DrawFrame(a);
  EXPECT_NEAR(127, static_cast<int>(Pixel(120, 120) >> 16), 3);
  EXPECT_EQ(0xFFu, Pixel(120, 120) & 0xFF);
}

TEST_F(SpriteAnimationTest, SetDrivesAndDrawsItsMembers) {
  SpriteAnimationSet* set = nullptr;
  ASSERT_EQ(0, CreateSpriteAnimationSet(&set));
  Keep(set);
  SpriteAnimation* first = Bound();
  SpriteAnimation* unbound = Make();
  SpriteAnimation* last = Bound();
  AddSpriteAnimationPositionKey(first, 10, 50, 0);
  AddSpriteAnimationPositionKey(last, 20, 80, 0);
  AddSpriteAnimationPositionKey(unbound, 30, 0, 0);  // the longest is neither first nor last
  for (SpriteAnimation* a : {first, unbound, last}) AddSpriteAnimationToSet(set, a);
  EXPECT_EQ(30.0f, GetSpriteAnimationSetLength(set));
  PrepareSpriteAnimationSet(set);
  EXPECT_EQ(1, unbound->track.prepared);

  SetSpritePosition(first->sprite, 7, 0);
  SetSpriteAnimationSetTime(set, 0);  // the last time: nothing
  EXPECT_EQ(7.0f, first->sprite->position_x);
  SetSpriteAnimationSetTime(set, 10);
  EXPECT_EQ(50.0f, first->sprite->position_x);
  EXPECT_EQ(40.0f, last->sprite->position_x);
  first->sprite->position_x = 0;
  SetSpriteAnimationSetTime(set, 10);  // equal: skipped
  EXPECT_EQ(0.0f, first->sprite->position_x);

  // An unbound track draws nothing and fails; the set stops there.
  StartD3dTrace();
  EXPECT_EQ(E_FAIL, DrawSpriteAnimation(unbound));
  EXPECT_TRUE(TakeD3dTrace().empty());
  EXPECT_EQ(E_FAIL, DrawSpriteAnimationSet(set));
  EXPECT_EQ(1u, Calls(TakeD3dTrace(), "DrawPrimitiveVB").size());
  RemoveSpriteAnimationFromSet(set, unbound);
  EXPECT_EQ(0, DrawSpriteAnimationSet(set));
  EXPECT_EQ(2u, Calls(TakeD3dTrace(), "DrawPrimitiveVB").size());
  StopD3dTrace();
  EXPECT_EQ(1, unbound->header.ref_count);
  EXPECT_EQ(2, first->header.ref_count);
}

}  // namespace
