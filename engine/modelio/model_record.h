// Model records: one loaded model (its root frame, where it came from, how it was stored, and
// the animation, deformer and particle sets that came with it). The model loader fills a record,
// the binary model readers and writer read and write its fields, and the model cache shares
// records by path.
//
// A record is a plain record, not an engine object: it is allocated with MemAlloc as a copy of
// a caller's descriptor of the same shape whose loaded fields are empty.
#pragma once

#include <cstdint>

struct AnimationSet;
struct ClothSet;
struct EngineObject;
struct Frame;
struct JiggleDeformerSet;
struct LightAnimationSet;
struct MaterialAnimationSet;
struct MorphAnimationSet;
struct ParticleSet;
struct SkinEnvelopeSet;
struct TextureAnimationSet;
struct TexturePatternAnimationSet;
struct VertexConstraintSet;

constexpr int kModelPathSize = 260;
constexpr int kModelExtraObjects = 10;

// Every pointer field below holds one reference, or is null.
struct ModelRecord {
  int32_t reference_count;  // holders through the cache; 0 in a descriptor
  int32_t from_memory;      // nonzero: the model is .x text held in memory (text, text_length)
  uint32_t text_length;     // bytes of the in-memory text
  const char* text;         // not owned
  Frame* root;              // the model's top frame; null until loaded
  char path[kModelPathSize];  // the model's file path, the cache key
  int32_t binary;           // 1 when the file is a binary model
  int32_t compressed;       // 1 when the file is a binary model of version "N"
  AnimationSet* animation_set;
  MaterialAnimationSet* material_animation_set;
  TextureAnimationSet* texture_animation_set;
  LightAnimationSet* light_animation_set;
  ParticleSet* particle_set;
  MorphAnimationSet* morph_animation_set;
  ClothSet* cloth_set;
  TexturePatternAnimationSet* texture_pattern_animation_set;
  SkinEnvelopeSet* skin_envelope_set;
  JiggleDeformerSet* jiggle_deformer_set;
  VertexConstraintSet* vertex_constraint_set;
  EngineObject* extra_objects[kModelExtraObjects];  // the engine's loaders leave them empty
};

// Releases every object the record holds and clears its fields, in the order that keeps each
// object's users alive while it goes: the extra objects, then the sets (vertex constraints,
// jiggle deformers, skin envelopes, texture patterns, cloths, morphs, material animations,
// light animations, particles, texture animations, animations), the root frame last. The
// record itself stays allocated. Nothing for null.
void ReleaseModelObjects(ModelRecord* model);

// Empties the root and set fields a reader fills, without releasing anything: the extra
// objects and the path fields stay.
void ClearModelOutputs(ModelRecord* model);
