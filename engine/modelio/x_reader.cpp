#include "engine/modelio/x_reader.h"

// STAND-IN: refuses every text until the readers land on this branch.
int32_t LoadXFile(const char*, const char*, Frame*, Frame**, AnimationSet**,
                  MaterialAnimationSet**, TextureAnimationSet**, LightAnimationSet**,
                  ParticleSet**, MorphAnimationSet**, SkinEnvelopeSet**) {
  return 0;
}

int32_t LoadXText(const char*, const char*, int32_t, Frame*, Frame**, AnimationSet**,
                  MaterialAnimationSet**, TextureAnimationSet**, LightAnimationSet**,
                  ParticleSet**, MorphAnimationSet**, SkinEnvelopeSet**) {
  return 0;
}
