// The skin envelopes of one model.
#pragma once

#include <host/win32.h>

#include <cstdint>

#include "engine/base/object.h"

struct SkinEnvelope;

struct SkinEnvelopeSet {
  EngineObject header;
  uint32_t member_count;
  SkinEnvelope** members;  // one reference each, in the order added
};

HRESULT CreateSkinEnvelopeSet(SkinEnvelopeSet** out);
void AddSkinEnvelopeToSet(SkinEnvelopeSet* set, SkinEnvelope* envelope);
// Takes the first member equal to envelope out and releases it; anything else changes nothing.
void RemoveSkinEnvelopeFromSet(SkinEnvelopeSet* set, SkinEnvelope* envelope);
void ResetSkinEnvelopeSetWeights(SkinEnvelopeSet* set);
void DestroySkinEnvelopeSet(SkinEnvelopeSet* set);
