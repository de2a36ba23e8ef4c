// The binary model writer's set chunks: the animation, particle and deformer sets of a model,
// each as its set header and entries in its chunk file (writer_state.h). Every writer takes a
// null set as absent.
//
// The keyed tracks are written at whole times from 0 to their end time: each key lying exactly
// at a whole time (the first key of each whole time for the material and light tracks), as the
// sampling of every whole time would find it. The writers walk the keys rather than the times,
// so a track costs its keys, not its length. An end time a float counter cannot count to
// refuses the save (ModelWriter.refused).
#pragma once

struct AnimationSet;
struct ClothSet;
struct JiggleDeformerSet;
struct LightAnimationSet;
struct MaterialAnimationSet;
struct MorphAnimationSet;
struct ParticleSet;
struct SkinEnvelopeSet;
struct TextureAnimationSet;
struct TexturePatternAnimationSet;
struct VertexConstraintSet;

// ANIM: each animation thinned first by KeyReductionMode.
void WriteAnimationSet(AnimationSet* set);
void WriteMaterialAnimationSet(MaterialAnimationSet* set);
void WriteTextureAnimationSet(TextureAnimationSet* set);
void WriteLightAnimationSet(LightAnimationSet* set);
void WriteParticleSet(ParticleSet* set);
// MORP: each key's vertices no more than its mesh holds.
void WriteMorphAnimationSet(MorphAnimationSet* set);
void WriteTexturePatternAnimationSet(TexturePatternAnimationSet* set);

// CLOT, ENVL, PROP, CNST: heads from the objects' fields, then their arrays as held.
void WriteClothSet(ClothSet* set);
void WriteSkinEnvelopeSet(SkinEnvelopeSet* set);
void WriteJiggleDeformerSet(JiggleDeformerSet* set);
void WriteVertexConstraintSet(VertexConstraintSet* set);
