// STAND-IN: see standins.h.
#include "engine/render/standins.h"

#include "engine/render/texture.h"

int32_t ModelCompressionFlag = 0;
int32_t ModelStrictCheckFlag = 0;

void ApplyVertexConstraint(VertexConstraint*, const D3DXMATRIX*) {}
uint32_t GetVertexConstraintApplyOrder(const VertexConstraint*) {
  return 0;
}
void ApplySkinEnvelope(SkinEnvelope*) {}
void ResetSkinEnvelopeWeights(SkinEnvelope*) {}
void UpdateJiggleDeformerSet(JiggleDeformerSet*, float) {}

void ClearModelCache() {}
