/*
 * Animates a Material from a time-ordered list of whole material records and groups such tracks
 * under one time. As with the light tracks, key 0 starts as a default record, takes the bound
 * Material's record on binding and is written back on destruction. Evaluation wraps the time with
 * the track's own loop flag, then copies one key's record, or the blend of two keys, into the
 * Material. Unlike lights, every blended field comes from the keys rather than from the Material's
 * current record. The end time can also be read and recomputed.
 */
#include "engine/anim/material_animation.h"

#include "engine/anim/object_group.h"
#include "engine/base/engine_math.h"
#include "engine/render/material.h"

namespace {

// Alpha is blended too; BlendMaterials puts the earlier key's alpha back where it must stand.
D3DCOLORVALUE LerpColor(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b, float f) {
  return D3DCOLORVALUE{LerpFloat(a.r, b.r, f), LerpFloat(a.g, b.g, f), LerpFloat(a.b, b.b, f),
                       LerpFloat(a.a, b.a, f)};
}

// The blend of two keys' records: colours and power interpolated, ambient (1, 1, 1, 0). The
// specular and emissive alphas are the earlier key's.
D3DMATERIAL7 BlendMaterials(const D3DMATERIAL7& a, const D3DMATERIAL7& b, float f) {
  // Starting from a copy of the earlier key keeps any field not overwritten below as the earlier
  // key has it.
  D3DMATERIAL7 out = a;
  out.diffuse = LerpColor(a.diffuse, b.diffuse, f);
  // The keys' ambient colours are ignored here: every blended frame gets white ambient with alpha
  // 0, while an exact key keeps its own.
  out.ambient = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
  out.specular = LerpColor(a.specular, b.specular, f);
  out.specular.a = a.specular.a;
  out.emissive = LerpColor(a.emissive, b.emissive, f);
  out.emissive.a = a.emissive.a;
  out.power = LerpFloat(a.power, b.power, f);
  return out;
}

}  // namespace

int32_t CreateMaterialAnimation(MaterialAnimation** out) {
  auto* animation = reinterpret_cast<MaterialAnimation*>(
      AllocateObject(kTypeMaterialAnimation, sizeof(MaterialAnimation)));
  if (!animation) return E_FAIL;
  if (!InitLinkedKeys(animation->keys)) {
    FreeObject(AsObject(animation));
    return E_FAIL;
  }
  // InitLinkedKeys zero-fills key 0, so an unbound track's key 0 has opaque white diffuse and
  // every other field zero.
  animation->keys.first->material.diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
  *out = animation;
  return 0;
}

void DestroyMaterialAnimation(MaterialAnimation* animation) {
  // When DropExtraReference reports true, nothing else is done; otherwise key 0 is restored into
  // the Material before its reference is released.
  if (DropExtraReference(AsObject(animation))) return;
  if (animation->material) {
    SetMaterialData(animation->material, &animation->keys.first->material);
    ReleaseObject(animation->material);
  }
  FreeLinkedKeys(animation->keys);
  FreeObject(AsObject(animation));
}

void SetMaterialAnimationMaterial(MaterialAnimation* animation, Material* material) {
  if (!material) return;
  // The new reference is taken before the old one is released, so rebinding the same Material
  // cannot drop its last reference.
  AddRefObject(material);
  if (animation->material) ReleaseObject(animation->material);
  animation->material = material;
  GetMaterialData(material, &animation->keys.first->material);
}

void GetMaterialAnimationMaterial(const MaterialAnimation* animation, Material** out) {
  *out = animation->material;
}

void AddMaterialAnimationKey(MaterialAnimation* animation, float time,
                             const D3DMATERIAL7* material) {
  if (!material) return;
  // Null for a negative or not-a-number time or no memory, and then nothing is written; a key
  // already at that time is overwritten.
  if (MaterialAnimationKey* key = InsertLinkedKey(animation->keys, time)) {
    key->material = *material;
  }
}

void SetMaterialAnimationLoop(MaterialAnimation* animation, int32_t flag) {
  // Any value is stored as given; it is used only as the flag passed to WrapTimeByLengthPlusOne at
  // evaluation.
  animation->loop = flag;
}

void EvaluateMaterialAnimation(MaterialAnimation* animation, float time) {
  const LinkedKeys<MaterialAnimationKey>& keys = animation->keys;
  if (keys.key_count < 2 || !animation->material) return;
  // With the loop flag set, keys at 0 and 8 and length 8, time 20 wraps to 20 modulo 9, that is 2,
  // and the sampling gives f = 2/8 = 0.25.
  const float t = WrapTimeByLengthPlusOne(time, keys.length, animation->loop);
  const MaterialAnimationKey* to;
  float f;
  const MaterialAnimationKey* from = SampleLinkedKeys(keys, t, &to, &f);
  // An exact key, or a time past the last key, gives the stored record unblended, its ambient
  // included.
  if (!to) {
    SetMaterialData(animation->material, &from->material);
    return;
  }
  const D3DMATERIAL7 blend = BlendMaterials(from->material, to->material, f);
  SetMaterialData(animation->material, &blend);
}

int32_t FindMaterialAnimationKey(MaterialAnimation* animation, float time,
                                 MaterialAnimationKey** before, MaterialAnimationKey** next) {
  MaterialAnimationKey *b, *n;
  const bool exact = FindLinkedKey(animation->keys, time, &b, &n);
  if (before) *before = b;
  if (next) *next = n;
  return exact ? 1 : 0;
}

uint32_t GetMaterialAnimationKeyCount(const MaterialAnimation* animation) {
  return animation->keys.key_count;
}

int32_t GetMaterialAnimationKeyByIndex(const MaterialAnimation* animation, uint32_t n,
                                       D3DMATERIAL7* out) {
  return GetLinkedKeyValue<&MaterialAnimationKey::material>(LinkedKeyAt(animation->keys, n), out);
}

int32_t SetMaterialAnimationKeyByIndex(MaterialAnimation* animation, uint32_t n,
                                       const D3DMATERIAL7* material) {
  return SetLinkedKeyValue<&MaterialAnimationKey::material>(LinkedKeyAt(animation->keys, n),
                                                            material);
}

// The whole time is taken directly, where the light version truncates a float. The first key whose
// truncated time matches is used, so with keys at 3.2 and 3.7 the second cannot be reached here.
int32_t GetMaterialAnimationKey(const MaterialAnimation* animation, int32_t whole_time,
                                D3DMATERIAL7* out) {
  return GetLinkedKeyValue<&MaterialAnimationKey::material>(
      LinkedKeyAtWholeTime(animation->keys, whole_time), out);
}

int32_t SetMaterialAnimationKeyAtTime(MaterialAnimation* animation, int32_t whole_time,
                                      const D3DMATERIAL7* material) {
  return SetLinkedKeyValue<&MaterialAnimationKey::material>(
      LinkedKeyAtWholeTime(animation->keys, whole_time), material);
}

// -1.0 cannot be a real key time, since key 0 is at 0 and every other key is above 0.
float GetMaterialAnimationKeyTime(const MaterialAnimation* animation, uint32_t n) {
  const MaterialAnimationKey* key = LinkedKeyAt(animation->keys, n);
  return key ? key->time : -1.0f;
}

int32_t DeleteMaterialAnimationKey(MaterialAnimation* animation, float time) {
  return DeleteLinkedKey(animation->keys, time) ? 1 : 0;
}

// Deletions already keep this equal to the last key's time, since DeleteLinkedKey recomputes it.
float GetMaterialAnimationEndTime(const MaterialAnimation* animation) {
  return animation->keys.length;
}

void UpdateMaterialAnimationEndTime(MaterialAnimation* animation) {
  // The length becomes the time of the last key reached from key 0, dropping any length raised
  // beyond it.
  UpdateLinkedEndTime(animation->keys);
}

int32_t CreateMaterialAnimationSet(MaterialAnimationSet** out) {
  auto* set = reinterpret_cast<MaterialAnimationSet*>(
      AllocateObject(kTypeMaterialAnimationSet, sizeof(MaterialAnimationSet)));
  if (!set) return E_FAIL;
  *out = set;
  return 0;
}

void DestroyMaterialAnimationSet(MaterialAnimationSet* set) {
  DestroyGroupRecord(set);
}

void AddMaterialAnimationToSet(MaterialAnimationSet* set, MaterialAnimation* animation) {
  AppendGroupMember(set->member_count, set->members, animation);
}

void RemoveMaterialAnimationFromSet(MaterialAnimationSet* set, MaterialAnimation* animation) {
  RemoveGroupMember(set->member_count, set->members, animation);
}

uint32_t GetMaterialAnimationSetCount(const MaterialAnimationSet* set) {
  return set->member_count;
}

MaterialAnimation* GetMaterialAnimationSetMember(const MaterialAnimationSet* set, uint32_t index) {
  return GroupMemberAt(set->member_count, set->members, index);
}

void SetMaterialAnimationSetTime(MaterialAnimationSet* set, float time) {
  // Members get the raw time, and each wraps it with its own length and loop flag.
  if (!TakeGroupTime(set->current_time, set->last_time, time)) return;
  for (uint32_t i = 0; i < set->member_count; ++i) {
    EvaluateMaterialAnimation(set->members[i], time);
  }
}
