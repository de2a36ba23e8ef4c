/*
 * Drives one Light from a time-ordered list of whole light records. Creation gives key 0 the
 * default record, binding replaces it with the Light's own record, and destruction writes key 0
 * back into the Light before releasing it. Evaluation wraps the time with the loop flag fixed at 1
 * and finds the keys around it. It then either copies one key's record to the Light or blends a
 * few fields of two keys into the Light's current record. The key lookups and edits are thin
 * wrappers over the linked key list.
 */
#include "engine/anim/light_animation.h"

#include "engine/base/engine_math.h"
#include "engine/render/light.h"

namespace {

// Only red, green and blue are blended; the output's alpha stays whatever out already held, which
// here is the Light's current record.
void LerpRgb(D3DCOLORVALUE* out, const D3DCOLORVALUE& a, const D3DCOLORVALUE& b, float f) {
  out->r = LerpFloat(a.r, b.r, f);
  out->g = LerpFloat(a.g, b.g, f);
  out->b = LerpFloat(a.b, b.b, f);
}

}  // namespace

int32_t CreateLightAnimation(LightAnimation** out) {
  auto* animation = reinterpret_cast<LightAnimation*>(
      AllocateObject(kTypeLightAnimation, sizeof(LightAnimation)));
  if (!animation) return E_FAIL;
  // On failure the object is freed again, so a failed creation leaves nothing allocated and *out
  // untouched.
  if (!InitLinkedKeys(animation->keys)) {
    FreeObject(AsObject(animation));
    return E_FAIL;
  }
  GetDefaultLightData(&animation->keys.first->light);
  *out = animation;
  return 0;
}

void DestroyLightAnimation(LightAnimation* animation) {
  // When DropExtraReference reports true, nothing else is done; only the other path restores the
  // Light and frees the keys and the object.
  if (DropExtraReference(AsObject(animation))) return;
  if (animation->light) {
    // Key 0 holds the record copied at binding, so the Light is left as it was before the track
    // drove it.
    SetLightData(animation->light, &animation->keys.first->light);
    ReleaseObject(animation->light);
  }
  FreeLinkedKeys(animation->keys);
  FreeObject(AsObject(animation));
}

void SetLightAnimationLight(LightAnimation* animation, Light* light) {
  if (!light) return;
  // The new reference is taken before the old one is released, so binding the Light that is
  // already bound cannot drop its last reference.
  AddRefObject(light);
  if (animation->light) ReleaseObject(animation->light);
  animation->light = light;
  GetLightData(light, &animation->keys.first->light);
}

// No reference is added; the caller gets the track's own pointer, null when unbound.
void GetLightAnimationLight(const LightAnimation* animation, Light** out) {
  *out = animation->light;
}

void AddLightAnimationKey(LightAnimation* animation, float time, const D3DLIGHT7* light) {
  if (!light) return;
  if (LightAnimationKey* key = InsertLinkedKey(animation->keys, time)) key->light = *light;
}

void EvaluateLightAnimation(LightAnimation* animation, float time) {
  const LinkedKeys<LightAnimationKey>& keys = animation->keys;
  if (keys.key_count < 2 || !animation->light) return;
  // With keys at 0, 4 and 10 and length 10, time 23 wraps to 23 modulo 11, that is 1, which lies
  // between key 0 and key 4 with f = 1/4 = 0.25.
  const float t = WrapTimeByLengthPlusOne(time, keys.length, 1);
  const LightAnimationKey* to;
  float f;
  const LightAnimationKey* from = SampleLinkedKeys(keys, t, &to, &f);
  // No next key means t lies exactly on a key or past the last one, so the whole record is copied,
  // type and position included.
  if (!to) {
    SetLightData(animation->light, &from->light);
    return;
  }
  // Only what the keys animate: type, position, direction, the cone and the other attenuations
  // stay as the Light has them (a light that follows its frame keeps its frame's place).
  const D3DLIGHT7 &a = from->light, &b = to->light;
  D3DLIGHT7 light;
  GetLightData(animation->light, &light);
  LerpRgb(&light.dcvDiffuse, a.dcvDiffuse, b.dcvDiffuse, f);
  LerpRgb(&light.dcvSpecular, a.dcvSpecular, b.dcvSpecular, f);
  LerpRgb(&light.dcvAmbient, a.dcvAmbient, b.dcvAmbient, f);
  light.dvRange = LerpFloat(a.dvRange, b.dvRange, f);
  light.dvAttenuation1 = LerpFloat(a.dvAttenuation1, b.dvAttenuation1, f);
  SetLightData(animation->light, &light);
}

int32_t FindLightAnimationKey(LightAnimation* animation, float time, LightAnimationKey** before,
                              LightAnimationKey** next) {
  LightAnimationKey *b, *n;
  const bool exact = FindLinkedKey(animation->keys, time, &b, &n);
  if (before) *before = b;
  if (next) *next = n;
  return exact ? 1 : 0;
}

uint32_t GetLightAnimationKeyCount(const LightAnimation* animation) {
  return animation->keys.key_count;
}

int32_t GetLightAnimationKeyByIndex(const LightAnimation* animation, uint32_t n, D3DLIGHT7* out) {
  return GetLinkedKeyValue<&LightAnimationKey::light>(LinkedKeyAt(animation->keys, n), out);
}

int32_t SetLightAnimationKeyByIndex(LightAnimation* animation, uint32_t n, const D3DLIGHT7* light) {
  return SetLinkedKeyValue<&LightAnimationKey::light>(LinkedKeyAt(animation->keys, n), light);
}

int32_t GetLightAnimationKey(const LightAnimation* animation, float time, D3DLIGHT7* out) {
  return GetLinkedKeyValue<&LightAnimationKey::light>(
      LinkedKeyAtWholeTime(animation->keys, TruncToInt64(time)), out);
}

int32_t SetLightAnimationKeyAtTime(LightAnimation* animation, float time, const D3DLIGHT7* light) {
  return SetLinkedKeyValue<&LightAnimationKey::light>(
      LinkedKeyAtWholeTime(animation->keys, TruncToInt64(time)), light);
}

float GetLightAnimationKeyTime(const LightAnimation* animation, uint32_t n) {
  const LightAnimationKey* key = LinkedKeyAt(animation->keys, n);
  return key ? key->time : -1.0f;
}

int32_t DeleteLightAnimationKey(LightAnimation* animation, float time) {
  return DeleteLinkedKey(animation->keys, time) ? 1 : 0;
}
