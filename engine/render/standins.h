// STAND-IN: the calls the frame cycle makes into modules that are not built yet: the
// deformers of the animation subsystem, the model cache and the model files' flags. Each does
// nothing; the frame cycle reaches the deformer calls only through fields (a mesh's skin
// envelope or vertex constraint, a deferred jiggle set) that stay null until those modules
// exist. Each goes when its module lands with the real routine of the same name.
#pragma once

#include <host/d3dxmath.h>
#include <host/win32.h>

#include <cstdint>

struct JiggleDeformerSet;
struct SkinEnvelope;
struct VertexConstraint;

// ---- Deformers (animation subsystem) -----------------------------------------------------------

void ApplyVertexConstraint(VertexConstraint* constraint, const D3DXMATRIX* world);
// The order in which the constraint queue applies constraints (descending).
uint32_t GetVertexConstraintApplyOrder(const VertexConstraint* constraint);
void ApplySkinEnvelope(SkinEnvelope* envelope);
void ResetSkinEnvelopeWeights(SkinEnvelope* envelope);
void UpdateJiggleDeformerSet(JiggleDeformerSet* set, float step);

// ---- Drawables ----------------------------------------------------------------------------------

struct Frame;
struct Mesh;

// ---- Model files ------------------------------------------------------------------------------

// The model cache's slots and count, cleared at engine start.
void ClearModelCache();
// The model writer's compression flag and the model reader's strict-check flag.
extern int32_t ModelCompressionFlag;
extern int32_t ModelStrictCheckFlag;
