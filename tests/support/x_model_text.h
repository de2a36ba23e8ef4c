// A model description written as .x text of the engine's templates: materials, the frame tree
// with matrices, meshes (a list's parts as one Mesh split by its material list) with normals and
// texture coordinates, skin weights and one AnimationSet of the tracks. What the binary files
// carry beyond that grammar (morphs, cloths, jiggles, blend meshes) is left out.
#pragma once

#include <string>

#include "tests/support/model_description.h"

std::string WriteModelAsXText(const ModelDescription& model);
