// The set savers of the .x text rewriters: each writes the input file to the output with one set
// block written from memory. The first block of that kind in the input is replaced in place;
// without one, the new block is appended at the end. The rest of the text is kept byte for byte.
//
// Each returns 1 when the output holds the rewrite; 0 when the input cannot be read, the set is
// null, the block to replace is not closed before the end of the text, a Particle's end time
// cannot be written, or a write failed. On 0 the output file is as it was, even when it is the
// input.
#pragma once

#include <cstdint>

struct LightAnimationSet;
struct MaterialAnimationSet;
struct ParticleSet;
struct TextureAnimationSet;

int32_t SaveMaterialAnimationSet(const char* input, const char* output,
                                 const MaterialAnimationSet* set);
int32_t SaveTextureAnimationSet(const char* input, const char* output,
                                const TextureAnimationSet* set);
int32_t SaveLightAnimationSet(const char* input, const char* output, const LightAnimationSet* set);
int32_t SaveParticleSet(const char* input, const char* output, const ParticleSet* set);
// The LookAtList from the registered frames that show a visual and face the camera.
int32_t SaveLookAtList(const char* input, const char* output);
