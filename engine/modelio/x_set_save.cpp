/*
 * Saves one set kind each by passing RewriteFirstBlock the keyword of the block to replace,
 * trailing space included, and a callback that writes the new block from memory. The block writers
 * themselves come from the set block and particle block writers.
 */
#include "engine/modelio/x_set_save.h"

#include "engine/modelio/x_block_rewrite.h"
#include "engine/modelio/x_particle_block.h"
#include "engine/modelio/x_set_blocks.h"

int32_t SaveMaterialAnimationSet(const char* input, const char* output,
                                 const MaterialAnimationSet* set) {
  // A null set returns 0 before the input is opened, so the output is left as it was.
  if (!set) return 0;
  return RewriteFirstBlock(input, output, "MaterialAnimationSet ",
                           [set](XTextOutput* out) { WriteMaterialAnimationSetBlock(out, set); });
}

int32_t SaveTextureAnimationSet(const char* input, const char* output,
                                const TextureAnimationSet* set) {
  if (!set) return 0;
  return RewriteFirstBlock(input, output, "TextureAnimationSet ",
                           [set](XTextOutput* out) { WriteTextureAnimationSetBlock(out, set); });
}

int32_t SaveLightAnimationSet(const char* input, const char* output, const LightAnimationSet* set) {
  if (!set) return 0;
  return RewriteFirstBlock(input, output, "LightAnimationSet ",
                           [set](XTextOutput* out) { WriteLightAnimationSetBlock(out, set); });
}

int32_t SaveParticleSet(const char* input, const char* output, const ParticleSet* set) {
  // The writability check runs before any rewrite starts, so a set it refuses returns 0 with the
  // output untouched.
  if (!set || !IsParticleSetWritable(set)) return 0;
  return RewriteFirstBlock(input, output, "ParticleSet ",
                           [set](XTextOutput* out) { WriteParticleSetBlock(out, set); });
}

// It takes no set: the block is built from the name registry at the moment the callback runs.
int32_t SaveLookAtList(const char* input, const char* output) {
  return RewriteFirstBlock(input, output, "LookAtList ",
                           [](XTextOutput* out) { WriteLookAtListBlock(out); });
}
