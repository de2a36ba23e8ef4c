// Morph animation sets: the group of morph tracks a model drives with one time, with an enable
// mask by member position, find by mesh and a two-time blend.
#pragma once

#include <cstdint>

#include "engine/base/object.h"

struct Mesh;
struct MorphAnimation;

struct MorphAnimationSet {
  EngineObject header;
  float current_time;  // time last set
  float last_time;     // compared by the set-time rule; 0 at creation
  uint32_t member_count;
  MorphAnimation** members;  // one reference each; null while empty
  int32_t mask_enabled;      // nonzero: the mask decides which members are driven
  int32_t* mask;             // one word per member position, nonzero = enabled; owned (MemAlloc)
  uint32_t mask_words;       // the member count when the mask was given
};

// An empty set; 0, or E_FAIL when memory cannot be had.
int32_t CreateMorphAnimationSet(MorphAnimationSet** out);
// Reached from ReleaseObject: at the last reference releases every member and frees the mask.
void DestroyMorphAnimationSet(MorphAnimationSet* set);
void AddMorphAnimationToSet(MorphAnimationSet* set, MorphAnimation* track);
void RemoveMorphAnimationFromSet(MorphAnimationSet* set, MorphAnimation* track);
// The first member whose mesh is mesh, with a reference added; null when none.
MorphAnimation* FindMorphAnimationByMesh(MorphAnimationSet* set, const Mesh* mesh);
// The set takes the mask (MemAlloc'd, one word per current member, or null). A nonzero flag
// enables it; a zero flag disables the mask and frees it, the old one and the given one.
// Positions without a word are driven.
void SetMorphAnimationSetMask(MorphAnimationSet* set, int32_t flag, int32_t* mask);
// Evaluates every enabled member at time; a time equal to the last one set does nothing.
void SetMorphAnimationSetTime(MorphAnimationSet* set, float time);
// Blends every enabled member between the two times; records no time.
void BlendMorphAnimationSet(MorphAnimationSet* set, float time1, float time2, float weight);
