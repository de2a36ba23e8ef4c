/*
 * Keeps a list of skin envelopes so one call can reset every member's weight sums, with membership
 * and destruction done by the object group helpers.
 */
#include "engine/anim/skin_envelope_set.h"

#include "engine/anim/object_group.h"
#include "engine/anim/skin_envelope.h"

HRESULT CreateSkinEnvelopeSet(SkinEnvelopeSet** out) {
  return CreateObjectRecord(out, kTypeSkinEnvelopeSet);
}

void AddSkinEnvelopeToSet(SkinEnvelopeSet* set, SkinEnvelope* envelope) {
  if (set) AppendGroupMember(set->member_count, set->members, envelope);
}

void RemoveSkinEnvelopeFromSet(SkinEnvelopeSet* set, SkinEnvelope* envelope) {
  if (set) RemoveGroupMember(set->member_count, set->members, envelope);
}

void ResetSkinEnvelopeSetWeights(SkinEnvelopeSet* set) {
  if (!set) return;
  // A member whose mesh is already reset since its last skinning, or that is null, is skipped, so
  // calling this twice in a frame changes nothing.
  for (uint32_t i = 0; i < set->member_count; ++i) ResetSkinEnvelopeWeights(set->members[i]);
}

void DestroySkinEnvelopeSet(SkinEnvelopeSet* set) {
  DestroyGroupRecord(set);
}
