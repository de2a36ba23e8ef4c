// Small model descriptions for the binary model tests and the fuzz seeds.
#pragma once

#include "tests/support/model_description.h"

// A square of four vertices (two triangles) at height z, with the material and texture given
// (-1: none).
ModelDescription::Geometry MakeQuadGeometry(float z, int32_t material, int32_t texture);

// A model holding every chunk there is: two materials (one unnamed), a texture, a light, a
// single mesh, a list of two, a list of one, a blend mesh and a blend head alone, four frames
// (the blend reference frame after its frame), a frame track of three keys, material, light,
// texture and pattern animations, a particle without a name, a morph track, the fog, a cloth, a
// skin envelope, a jiggle deformer and a vertex constraint.
ModelDescription MakeEveryChunkModel();
