/*
 * Groups light tracks so that one time drives them all, and adds direct lighting operations on the
 * members' Lights. The member list itself is kept by the shared group helpers. Evaluation passes
 * the same raw time to every member, which wraps it against its own length. The point-light, save
 * and apply routines skip members without a Light and talk to the device only when D3dDevice is
 * set.
 */
#include "engine/anim/light_animation_set.h"

#include "engine/anim/object_group.h"
#include "engine/render/device.h"
#include "engine/render/light.h"

D3DLIGHT7 SavedLightTable[kSavedLightSlots];

int32_t CreateLightAnimationSet(LightAnimationSet** out) {
  auto* set = reinterpret_cast<LightAnimationSet*>(
      AllocateObject(kTypeLightAnimationSet, sizeof(LightAnimationSet)));
  if (!set) return E_FAIL;
  *out = set;
  return 0;
}

void DestroyLightAnimationSet(LightAnimationSet* set) {
  DestroyGroupRecord(set);
}

void AddLightAnimationToSet(LightAnimationSet* set, LightAnimation* animation) {
  AppendGroupMember(set->member_count, set->members, animation);
}

void RemoveLightAnimationFromSet(LightAnimationSet* set, LightAnimation* animation) {
  RemoveGroupMember(set->member_count, set->members, animation);
}

uint32_t GetLightAnimationSetCount(const LightAnimationSet* set) {
  return set->member_count;
}

LightAnimation* GetLightAnimationSetMember(const LightAnimationSet* set, uint32_t index) {
  return GroupMemberAt(set->member_count, set->members, index);
}

void SetLightAnimationSetTime(LightAnimationSet* set, float time) {
  // Repeating the last time set does nothing, so members are evaluated only when the time changes.
  if (!TakeGroupTime(set->current_time, set->last_time, time)) return;
  for (uint32_t i = 0; i < set->member_count; ++i) EvaluateLightAnimation(set->members[i], time);
}

void CreateSingleLightAnimationSet(LightAnimationSet** slot) {
  LightAnimationSet* set = nullptr;
  LightAnimation* animation = nullptr;
  // Each failure releases what was already made and returns before *slot is touched.
  if (CreateLightAnimationSet(&set) != 0) return;
  if (CreateLightAnimation(&animation) != 0) {
    ReleaseObject(set);
    return;
  }
  Light* light = nullptr;
  // A failed CreateLight still adds the track, which then has no Light, and its evaluation changes
  // nothing.
  if (CreateLight(&light, nullptr) == 0) {
    SetLightAnimationLight(animation, light);
    ReleaseObject(light);  // the track's reference is the only one
  }
  AddLightAnimationToSet(set, animation);
  ReleaseObject(animation);  // the set's reference is the only one
  // The old set is released only after the new one is complete.
  if (*slot) ReleaseObject(*slot);
  *slot = set;
}

void SetLightAnimationSetPointLights(LightAnimationSet* set, float red, float green, float blue,
                                     float x, float y, float z) {
  if (!set) return;
  for (uint32_t i = 0; i < set->member_count; ++i) {
    Light* light = set->members[i]->light;
    if (!light) continue;
    // The record is written in place, not through SetLightData, so the Light changes even without
    // a device; the device is only told below.
    D3DLIGHT7& l = light->light;
    l.dltType = D3DLIGHT_POINT;
    l.dcvDiffuse.r = red;
    l.dcvDiffuse.g = green;
    l.dcvDiffuse.b = blue;
    l.dcvSpecular.r = l.dcvSpecular.g = l.dcvSpecular.b = 0.0f;
    l.dcvAmbient.r = l.dcvAmbient.g = l.dcvAmbient.b = 0.0f;
    l.dvPosition = {x, y, z};
    l.dvDirection = {0.0f, 0.0f, 0.0f};
    l.dvRange = 50.0f;
    l.dvFalloff = 0.0f;
    l.dvAttenuation0 = 1.0f;
    l.dvAttenuation1 = 0.0f;
    l.dvAttenuation2 = 0.0f;
    if (D3dDevice) {
      D3dDevice->SetLight(light->slot, &l);
      D3dDevice->LightEnable(light->slot, TRUE);
    }
  }
}

void SaveLightToTable(const LightAnimationSet* set, int32_t slot) {
  if (!set || set->member_count == 0 || slot < 0 || slot >= kSavedLightSlots) return;
  // Only the first member is saved; any other members are ignored.
  const Light* light = set->members[0]->light;
  if (light) GetLightData(light, &SavedLightTable[slot]);
}

void ApplyLightAnimationSet(const LightAnimationSet* set) {
  if (!D3dDevice) return;
  // Lighting is switched on before the null check, so a null set still enables lighting.
  D3dDevice->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
  if (!set) return;
  for (uint32_t i = 0; i < set->member_count; ++i) {
    Light* light = set->members[i]->light;
    if (light) D3dDevice->SetLight(light->slot, &light->light);
  }
}
