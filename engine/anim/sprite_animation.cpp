/*
 * Animates one bound Sprite from a keyed track of SpriteKeys. Keys come from appends, replacements
 * or the channel setters, which raise the track length and insert a key at the given time.
 * PrepareSpriteAnimation resolves -1 curves and fills every channel a key lacks.
 * EvaluateSpriteAnimation wraps the time, finds the keys around it, blends them by the earlier
 * key's curve and pushes the result through the Sprite setters. A SpriteAnimationSet holds
 * animations and prepares, evaluates and draws them in the order they were added.
 */
#include "engine/anim/sprite_animation.h"

#include "engine/anim/object_group.h"
#include "engine/anim/track_time.h"
#include "engine/base/engine_math.h"
#include "engine/render/sprite.h"

namespace {

// The values a key shows, interpolated or not.
struct SpritePose {
  D3DXVECTOR2 position;
  float angle;
  D3DXVECTOR2 scale;
  float alpha;
  // Only three colour components are held: the alpha byte and the alpha value both come from the
  // alpha field, so a key's color[3] never reaches the sprite.
  float rgb[3];
};

// Evaluation's choice: 0 and -1 linear, 1 smoothstep, 2 ease-in, anything else ease-out.
float CurveFloat(int32_t curve, float a, float b, float f) {
  switch (curve) {
    case CurveLinear:
    // GetSpriteAnimationKey does not prepare the track, so a curve still at -1 can arrive here; it
    // is blended linearly.
    case -1:
      return LerpFloat(a, b, f);
    case CurveSmoothStep:
      return SmoothStepFloat(a, b, f);
    case CurveEaseIn:
      return EaseInFloat(a, b, f);
    // Unlike FillFloat, a curve outside 0 to 3 is eased out here rather than rejected.
    default:
      return EaseOutFloat(a, b, f);
  }
}

// Makes the same curve choice as CurveFloat for both components, returning a copy of out through
// the pointer each helper returns.
D3DXVECTOR2 CurveVec2(int32_t curve, const D3DXVECTOR2& a, const D3DXVECTOR2& b, float f) {
  D3DXVECTOR2 out;
  switch (curve) {
    case CurveLinear:
    case -1:
      return *LerpVec2(&out, &a, &b, f);
    case CurveSmoothStep:
      return *SmoothStepVec2(&out, &a, &b, f);
    case CurveEaseIn:
      return *EaseInVec2(&out, &a, &b, f);
    default:
      return *EaseOutVec2(&out, &a, &b, f);
  }
}

// The key's own values with no blending; color[3] is dropped.
SpritePose PoseOfKey(const SpriteKey& k) {
  return {k.position, k.angle, k.scale, k.alpha, {k.color[0], k.color[1], k.color[2]}};
}

// The earlier key's curve drives every channel, and k1's curve is never read. Flags are not
// consulted because the fill-in pass has already written a value for every channel.
SpritePose InterpolatePose(const SpriteKey& k0, const SpriteKey& k1, float f) {
  const int32_t c = k0.curve;
  SpritePose p;
  p.angle = CurveFloat(c, k0.angle, k1.angle, f);
  p.position = CurveVec2(c, k0.position, k1.position, f);
  p.scale = CurveVec2(c, k0.scale, k1.scale, f);
  p.alpha = CurveFloat(c, k0.alpha, k1.alpha, f);
  for (int i = 0; i < 3; ++i) p.rgb[i] = CurveFloat(c, k0.color[i], k1.color[i], f);
  return p;
}

// A colour byte: trunc(v x 255) kept within 0 to 255.
uint32_t ColorByte(float v) {
  // For example, 0.5 gives 127.5, truncated to 127; 1.2 gives 306, held at 255; -0.1 gives -25,
  // raised to 0.
  const int32_t b = TruncToInt(v * 255.0f);
  return static_cast<uint32_t>(b < 0 ? 0 : b > 255 ? 255 : b);
}

void ApplyPose(Sprite* sprite, const SpritePose& p) {
  SetSpritePosition(sprite, p.position.x, p.position.y);
  SetSpriteRotation(sprite, p.angle);
  SetSpriteScale(sprite, p.scale.x, p.scale.y);
  // The alpha byte comes from the alpha channel, not the colour's own alpha.
  SetSpriteColor(sprite, ColorByte(p.alpha) << 24 | ColorByte(p.rgb[0]) << 16 |
                             ColorByte(p.rgb[1]) << 8 | ColorByte(p.rgb[2]));
  // The float alpha is passed on as well, in addition to the alpha byte inside the colour.
  SetSpriteAlpha(sprite, p.alpha);
}

// Sets all five flags so key 0 counts as holding every channel, giving later keys an earliest
// value to fill from. Its curve stays 0 and its alpha 0 from the zero start, and its colour,
// including color[3], becomes 1.
SpriteKey MakeKeyZero() {
  SpriteKey key = {};
  key.position_flag = 1;
  key.rotation_flag = 1;
  key.scale_flag = 1;
  key.scale = D3DXVECTOR2(1.0f, 1.0f);
  key.alpha_flag = 1;
  key.color_flag = 1;
  for (float& c : key.color) c = 1.0f;
  return key;
}

// The key a setter writes: the length raised to t first, then the key at t, or null (a bad
// time, or no memory for a new key).
SpriteKey* SetterKey(SpriteAnimation* a, float t) {
  // The length is raised to t before the key is inserted.
  RaiseTrackLength(a->track, t);
  const int32_t slot = InsertTrackKey(a->track, t);
  // A negative slot becomes null, so each setter then writes nothing.
  return slot < 0 ? nullptr : &a->track.keys[slot];
}

// The fill-in of one value by the filled key's curve; false (left unfilled) for a curve outside
// 0 to 3.
bool FillFloat(int32_t curve, float* out, float a, float b, float f) {
  // Curves have been resolved by FillCurves before this runs, so -1 does not reach here from
  // PrepareSpriteAnimation.
  switch (curve) {
    case CurveLinear:
      *out = LerpFloat(a, b, f);
      return true;
    case CurveSmoothStep:
      *out = SmoothStepFloat(a, b, f);
      return true;
    case CurveEaseIn:
      *out = EaseInFloat(a, b, f);
      return true;
    case CurveEaseOut:
      *out = EaseOutFloat(a, b, f);
      return true;
    default:
      return false;
  }
}

// The results are ignored: with a bad curve both components keep whatever the key held.
void FillVec2(int32_t curve, D3DXVECTOR2* out, const D3DXVECTOR2& a, const D3DXVECTOR2& b,
              float f) {
  FillFloat(curve, &out->x, a.x, b.x, f);
  FillFloat(curve, &out->y, a.y, b.y, f);
}

// Walks the keys in link order from key 0, giving each -1 curve its predecessor's already resolved
// curve. For example, curves 2, -1, -1, 0 become 2, 2, 2, 0. The step count caps the walk at
// key_count keys even if the links were to cycle.
void FillCurves(KeyedTrack<SpriteKey>& track) {
  SpriteKey* keys = track.keys;
  if (keys[0].curve == -1) keys[0].curve = 0;
  uint32_t steps = 1;
  for (int32_t at = keys[0].next; at >= 0 && steps < track.key_count; at = keys[at].next, ++steps) {
    if (keys[at].curve == -1) keys[at].curve = keys[keys[at].previous].curve;
  }
}

}  // namespace

int32_t CreateSpriteAnimation(SpriteAnimation** out) {
  auto* a = reinterpret_cast<SpriteAnimation*>(
      AllocateObject(kTypeSpriteAnimation, sizeof(SpriteAnimation)));
  if (!a) return E_FAIL;
  // If the track cannot be set up, the object is freed again and *out is left untouched.
  if (!InitKeyedTrack(a->track, MakeKeyZero())) {
    FreeObject(AsObject(a));
    return E_FAIL;
  }
  *out = a;
  return 0;
}

void DestroySpriteAnimation(SpriteAnimation* a) {
  // The sprite reference, the keys and the object itself are released only when DropExtraReference
  // returns false.
  if (a == nullptr || DropExtraReference(AsObject(a))) return;
  if (a->sprite) ReleaseObject(a->sprite);
  FreeKeyedTrack(a->track);
  FreeObject(AsObject(a));
}

int32_t SetSpriteAnimationSprite(SpriteAnimation* a, Sprite* sprite) {
  if (sprite == nullptr) return E_FAIL;
  // The new sprite gains its reference before the old one loses its own, so binding the same
  // sprite twice never frees it in between.
  AddRefObject(sprite);
  if (a->sprite) ReleaseObject(a->sprite);
  a->sprite = sprite;
  // Key 0 takes the sprite's current state, so the track starts from where the sprite already is.
  SpriteKey& k = a->track.keys[0];
  k.angle = sprite->angle;
  k.position = D3DXVECTOR2(sprite->position_x, sprite->position_y);
  k.scale = D3DXVECTOR2(sprite->scale_x, sprite->scale_y);
  k.alpha = sprite->alpha;
  k.color[0] = sprite->red;
  k.color[1] = sprite->green;
  k.color[2] = sprite->blue;
  k.color[3] = sprite->alpha;
  return 0;
}

int32_t AppendSpriteAnimationKey(SpriteAnimation* a, const SpriteKey* key) {
  // A null key, or an append that AppendTrackKey refuses, gives 0.
  return key && AppendTrackKey(a->track, *key, kSpriteAppendGrowth) ? 1 : 0;
}

int32_t ReplaceSpriteAnimationKey(SpriteAnimation* a, float time, const SpriteKey* key) {
  // Times that IsTrackKeyTime rejects are never searched.
  const int32_t slot = IsTrackKeyTime(time) ? FindExactTrackKey(a->track, time) : -1;
  if (slot < 0 || key == nullptr) return 0;
  SpriteKey& k = a->track.keys[slot];
  // The stored time and links are put back after the copy, because the caller's values could break
  // the time order of the list.
  const float kept_time = k.time;
  const int32_t previous = k.previous, next = k.next;
  k = *key;
  k.time = kept_time;
  k.previous = previous;
  k.next = next;
  // Clearing prepared makes the next evaluation run the fill-in again, since the new contents may
  // lack channels.
  a->track.prepared = 0;
  return 1;
}

void AddSpriteAnimationRotationKey(SpriteAnimation* a, float time, float angle) {
  if (SpriteKey* k = SetterKey(a, time)) {
    k->rotation_flag = 1;
    k->angle = angle;
  }
}

void AddSpriteAnimationPositionKey(SpriteAnimation* a, float time, float x, float y) {
  if (SpriteKey* k = SetterKey(a, time)) {
    k->position_flag = 1;
    k->position = D3DXVECTOR2(x, y);
  }
}

void AddSpriteAnimationScaleKey(SpriteAnimation* a, float time, float sx, float sy) {
  if (SpriteKey* k = SetterKey(a, time)) {
    k->scale_flag = 1;
    // Comparisons with NaN are false, so NaN becomes 0, as does -2; a scale of 1.5 is stored
    // unchanged.
    k->scale = D3DXVECTOR2(sx > 0.0f ? sx : 0.0f, sy > 0.0f ? sy : 0.0f);
  }
}

void AddSpriteAnimationAlphaKey(SpriteAnimation* a, float time, float alpha) {
  if (SpriteKey* k = SetterKey(a, time)) {
    k->alpha_flag = 1;
    k->alpha = alpha;
  }
}

void AddSpriteAnimationColorKey(SpriteAnimation* a, float time, const float* rgba) {
  if (rgba == nullptr) return;
  if (SpriteKey* k = SetterKey(a, time)) {
    k->color_flag = 1;
    // color[3] is written here, but the fill-in recomputes it from the alpha channel only for keys
    // that lack colour.
    for (int i = 0; i < 4; ++i) k->color[i] = rgba[i];
  }
}

void SetSpriteAnimationKeyCurve(SpriteAnimation* a, float time, int32_t curve) {
  // Any value is stored unchecked. A -1 is resolved by FillCurves, while a value outside 0 to 3
  // blocks the fill-in and eases out at evaluation.
  if (SpriteKey* k = SetterKey(a, time)) k->curve = curve;
}

void SetSpriteAnimationLoop(SpriteAnimation* a, int32_t flag) {
  // The flag is read when evaluation wraps the time.
  a->track.loop = flag;
}

void PrepareSpriteAnimation(SpriteAnimation* a) {
  KeyedTrack<SpriteKey>& track = a->track;
  if (track.prepared) return;
  // Curves are resolved first because every fill lambda reads k.curve, and a -1 would make
  // FillFloat leave the value unfilled.
  FillCurves(track);
  FillTrackChannel(
      track, [](const SpriteKey& k) { return k.rotation_flag != 0; },
      [](SpriteKey& k, const SpriteKey& p, const SpriteKey& n, float f) {
        FillFloat(k.curve, &k.angle, p.angle, n.angle, f);
      },
      [](SpriteKey& k, const SpriteKey& p) { k.angle = p.angle; });
  FillTrackChannel(
      track, [](const SpriteKey& k) { return k.scale_flag != 0; },
      [](SpriteKey& k, const SpriteKey& p, const SpriteKey& n, float f) {
        FillVec2(k.curve, &k.scale, p.scale, n.scale, f);
      },
      [](SpriteKey& k, const SpriteKey& p) { k.scale = p.scale; });
  FillTrackChannel(
      track, [](const SpriteKey& k) { return k.position_flag != 0; },
      [](SpriteKey& k, const SpriteKey& p, const SpriteKey& n, float f) {
        FillVec2(k.curve, &k.position, p.position, n.position, f);
      },
      [](SpriteKey& k, const SpriteKey& p) { k.position = p.position; });
  FillTrackChannel(
      track, [](const SpriteKey& k) { return k.alpha_flag != 0; },
      [](SpriteKey& k, const SpriteKey& p, const SpriteKey& n, float f) {
        FillFloat(k.curve, &k.alpha, p.alpha, n.alpha, f);
      },
      [](SpriteKey& k, const SpriteKey& p) { k.alpha = p.alpha; });
  // The colour's alpha follows the two keys' alpha channel.
  FillTrackChannel(
      track, [](const SpriteKey& k) { return k.color_flag != 0; },
      [](SpriteKey& k, const SpriteKey& p, const SpriteKey& n, float f) {
        for (int i = 0; i < 3; ++i) FillFloat(k.curve, &k.color[i], p.color[i], n.color[i], f);
        // The third lambda copies all four components from the earlier key, color[3] included.
        FillFloat(k.curve, &k.color[3], p.alpha, n.alpha, f);
      },
      [](SpriteKey& k, const SpriteKey& p) {
        for (int i = 0; i < 4; ++i) k.color[i] = p.color[i];
      });
  // The end time and the time index are rebuilt after the keys reach their final form, so later
  // lookups see the filled track.
  UpdateTrackEndTime(track);
  RebuildTrackTimeIndex(track);
  track.prepared = 1;
}

void EvaluateSpriteAnimation(SpriteAnimation* a, float time) {
  KeyedTrack<SpriteKey>& track = a->track;
  // The track is prepared even when no sprite is bound, before the early return.
  if (!track.prepared) PrepareSpriteAnimation(a);
  if (a->sprite == nullptr) return;
  // current_time keeps the wrapped, clamped time rather than the time the caller passed.
  const float t = ClampTrackTime(WrapTimeKeepingFraction(time, track.length, track.loop));
  a->current_time = t;
  int32_t before, next;
  const bool exact = FindTrackKey(track, t, &before, &next);
  const SpriteKey& k0 = track.keys[before];
  // An exact hit, or a time past the last key, applies that key's own values with no blend.
  if (exact || next < 0) return ApplyPose(a->sprite, PoseOfKey(k0));
  const SpriteKey& k1 = track.keys[next];
  ApplyPose(a->sprite, InterpolatePose(k0, k1, TrackKeyFraction(k0, k1, t)));
}

int32_t GetSpriteAnimationKey(SpriteAnimation* a, float time, SpriteKey* out) {
  const KeyedTrack<SpriteKey>& track = a->track;
  // This call wraps by length plus one, unlike evaluation, and never prepares, so unfilled
  // channels and -1 curves can show up here.
  const float t = ClampTrackTime(WrapTimeByLengthPlusOne(time, track.length, track.loop));
  int32_t before, next;
  const bool exact = FindTrackKey(track, t, &before, &next);
  const SpriteKey& k0 = track.keys[before];
  if (exact || next < 0) {
    *out = k0;
    return exact ? 1 : 0;
  }
  const SpriteKey& k1 = track.keys[next];
  const SpritePose p = InterpolatePose(k0, k1, TrackKeyFraction(k0, k1, t));
  // Only the value fields and the curve are overwritten, so out keeps the caller's time, flags and
  // links.
  out->angle = p.angle;
  out->position = p.position;
  out->scale = p.scale;
  out->alpha = p.alpha;
  for (int i = 0; i < 3; ++i) out->color[i] = p.rgb[i];
  out->color[3] = p.alpha;
  out->curve = k0.curve;
  return 0;
}

int32_t IsSpriteAnimationKeyEmpty(SpriteAnimation* a, float time) {
  const int32_t slot = IsTrackKeyTime(time) ? FindExactTrackKey(a->track, time) : -1;
  if (slot < 0) return 0;
  const SpriteKey& k = a->track.keys[slot];
  // The alpha and colour flags do not count toward emptiness.
  return !k.position_flag && !k.rotation_flag && !k.scale_flag ? 1 : 0;
}

int32_t DeleteSpriteAnimationKey(SpriteAnimation* a, float time) {
  if (!DeleteTrackKey(a->track, time)) return 0;
  // The index is rebuilt after a deletion, but prepared is left as it was.
  RebuildTrackTimeIndex(a->track);
  return 1;
}

int32_t FindSpriteAnimationKey(SpriteAnimation* a, float time, int32_t* before, int32_t* next) {
  // The raw time is looked up, with no wrapping or clamping.
  return FindTrackKey(a->track, time, before, next) ? 1 : 0;
}

float GetSpriteAnimationEndTime(const SpriteAnimation* a) {
  return a->track.length;
}

int32_t DrawSpriteAnimation(SpriteAnimation* a) {
  // Tracks start unbound: there is nothing to draw until a sprite is given.
  if (a->sprite == nullptr) return E_FAIL;
  // The sprite is rebuilt from its setter values before it is drawn.
  RebuildSprite(a->sprite);
  return DrawSprite(a->sprite);
}

int32_t CreateSpriteAnimationSet(SpriteAnimationSet** out) {
  auto* set = reinterpret_cast<SpriteAnimationSet*>(
      AllocateObject(kTypeSpriteAnimationSet, sizeof(SpriteAnimationSet)));
  if (!set) return E_FAIL;
  *out = set;
  return 0;
}

void DestroySpriteAnimationSet(SpriteAnimationSet* set) {
  DestroyGroupRecord(set);
}

void AddSpriteAnimationToSet(SpriteAnimationSet* set, SpriteAnimation* animation) {
  AppendGroupMember(set->member_count, set->members, animation);
}

void RemoveSpriteAnimationFromSet(SpriteAnimationSet* set, SpriteAnimation* animation) {
  RemoveGroupMember(set->member_count, set->members, animation);
}

void SetSpriteAnimationSetTime(SpriteAnimationSet* set, float time) {
  // Each member receives the raw time and does its own wrapping.
  if (!TakeGroupTime(set->current_time, set->last_time, time)) return;
  for (uint32_t i = 0; i < set->member_count; ++i) EvaluateSpriteAnimation(set->members[i], time);
}

float GetSpriteAnimationSetLength(const SpriteAnimationSet* set) {
  float longest = 0.0f;
  for (uint32_t i = 0; i < set->member_count; ++i) {
    const float length = GetSpriteAnimationEndTime(set->members[i]);
    // Strictly greater keeps the first of several equal lengths, and an empty set returns 0.
    if (length > longest) longest = length;
  }
  return longest;
}

void PrepareSpriteAnimationSet(SpriteAnimationSet* set) {
  // Preparing in advance takes the fill-in work out of the first evaluation of each member.
  for (uint32_t i = 0; i < set->member_count; ++i) PrepareSpriteAnimation(set->members[i]);
}

int32_t DrawSpriteAnimationSet(SpriteAnimationSet* set) {
  for (uint32_t i = 0; i < set->member_count; ++i) {
    const int32_t result = DrawSpriteAnimation(set->members[i]);
    // The members after the first failure are not drawn.
    if (result < 0) return result;
  }
  return 0;
}
