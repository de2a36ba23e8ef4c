#include "engine/modelio/motion_play.h"

#include <cstdint>
#include <cstring>

#include "engine/anim/animation_set.h"
#include "engine/anim/cloth_set.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/morph_animation_set.h"
#include "engine/anim/particle.h"
#include "engine/anim/texture_animation.h"
#include "engine/anim/texture_pattern_animation.h"
#include "engine/anim/vertex_constraint_set.h"
#include "engine/modelio/model_record.h"
#include "engine/modelio/motion_set.h"
#include "engine/render/frame.h"
#include "engine/render/render_queue.h"
#include "engine/render/traversal.h"

namespace {

constexpr float kNoBlend = 1e-6f;          // blend lengths and progress below this are none
constexpr float kBlendStarted = 2e-6f;     // progress that marks a cross-fade as under way
constexpr float kRequestBlend = 10;        // frames, RequestMotionWithBlend
constexpr float kFramesPerSecond = 60;
constexpr float kTickClothStep = 0.016666f;   // seconds of cloth per tick
constexpr float kTickJiggleStep = 0.99996f;   // frames of jiggle per tick

// What one step hands to the time push.
struct PushSteps {
  float cloth_step;
  float jiggle_step;
  bool blended;        // keyed and morph animations were blended: no plain time for them
  bool update_frames;  // bring the frame tree's matrices up to date before the cloth step
};

bool ValidMotion(const MotionSet* set, int32_t index) {
  return set && index >= 0 && index < kMotionCount && set->entries[index].name[0] != 0;
}

MotionEntry* CurrentEntry(MotionSet* set) {
  const int32_t index = set->current_motion;
  return index >= 0 && index < kMotionCount ? &set->entries[index] : nullptr;
}

// The current entry when the set can be played now, else null.
MotionEntry* PlayableEntry(MotionSet* set) {
  if (set == nullptr || set->disabled || set->model == nullptr) return nullptr;
  const Frame* root = set->model->root;
  if (root == nullptr || root->hidden) return nullptr;
  return CurrentEntry(set);
}

void Increment(int32_t* count) {
  if (*count < INT32_MAX) ++*count;  // a count from a file may already be at the top
}

// Makes the valid index current from its start time; the ended and looped flags clear.
void RewindMotion(MotionSet* set, int32_t index) {
  MotionEntry& e = set->entries[index];
  set->current_motion = index;
  e.frame_counter = 0;
  e.call_counter = 0;
  e.loop_count = 0;
  e.step = e.frame_count != 0 ? (e.end_time - 0.1f - e.start_time) / e.frame_count : 0;
  e.current_time = e.start_time;
  set->ended = set->looped = 0;
}

// The change family's common part, for a valid index whose blend length is set.
void SwitchMotion(MotionSet* set, int32_t index) {
  set->blend_done = 0;
  set->blend_progress = 0;
  const MotionEntry* old = CurrentEntry(set);
  set->blend_source_time = old ? old->current_time : 0;
  set->requested_motion = index;
  RewindMotion(set, index);
  const MotionEntry& e = set->entries[index];
  const float target = e.start_time + e.blend_length;
  set->blend_target_time = target > e.end_time ? e.end_time : target;
}

bool PastEnd(const MotionEntry& e) {
  return e.step >= 0 ? e.current_time > e.end_time : e.current_time < e.end_time;
}

// The tick step's end of the motion: chain on, stop at the end, or loop.
void EndTickMotion(MotionSet* set, MotionEntry* e) {
  if (e->play_mode == MotionLoop) {
    Increment(&e->loop_count);
    if (e->chain && e->loop_count >= e->loop_limit) {
      StartMotion(set, e->next_motion);
      return;
    }
    e->frame_counter = static_cast<float>(e->loop_start);
    set->ended = set->looped = 1;
    e->current_time = e->loop_start * e->step + e->start_time;
  } else if (e->chain) {
    StartMotion(set, e->next_motion);
  } else {
    e->frame_counter = static_cast<float>(e->frame_count);
    set->ended = 1;
    e->current_time = e->end_time;
  }
}

// The time step's end of the motion: as the tick step's, but a chain also sets ended and a loop's
// time is held at the end time.
void EndTimedMotion(MotionSet* set, MotionEntry* e) {
  if (e->play_mode == MotionLoop) {
    Increment(&e->loop_count);
    if (e->chain && e->loop_count >= e->loop_limit) {
      StartMotion(set, e->next_motion);
      set->ended = 1;
      return;
    }
    e->frame_counter = static_cast<float>(e->loop_start);
    set->ended = set->looped = 1;
    e->current_time = e->loop_start * e->step + e->start_time;
    if (PastEnd(*e)) e->current_time = e->end_time;
  } else {
    if (e->chain) StartMotion(set, e->next_motion);
    else {
      e->frame_counter = static_cast<float>(e->frame_count);
      e->current_time = e->end_time;
    }
    set->ended = 1;
  }
}

// Moves the current entry on by seconds; returns the frames played (0 on the step that only
// shows a change, and once the end time is reached).
float AdvanceEntry(MotionSet* set, MotionEntry* e, float seconds) {
  float frames = seconds * kFramesPerSecond;
  if (!set->blend_done && set->blend_progress < kNoBlend) {
    set->blend_progress = kBlendStarted;
    frames = 0;
  }
  e->call_counter = 0;
  e->current_time += frames * e->step;
  if (PastEnd(*e)) {
    e->current_time = e->end_time;
    frames = 0;
    e->frame_counter = static_cast<float>(e->frame_count);
  }
  e->frame_counter += frames;
  if (e->frame_counter >= e->frame_count) EndTimedMotion(set, e);
  return frames;
}

// Sets the current time into every set the model has, in the order that lets each see the
// results of the ones before it: the deformers run on the animated frames and meshes, and the
// vertex constraints restore their targets last.
void PushTime(MotionSet* set, const PushSteps& steps) {
  ModelRecord* model = set->model;
  const float time = set->entries[set->current_motion].current_time;
  if (model->animation_set && !steps.blended) SetAnimationSetTime(model->animation_set, time);
  if (model->material_animation_set)
    SetMaterialAnimationSetTime(model->material_animation_set, time);
  if (model->texture_animation_set) TickTextureAnimationSet(model->texture_animation_set);
  if (model->light_animation_set) SetLightAnimationSetTime(model->light_animation_set, time);
  if (model->particle_set) SetParticleSetTime(model->particle_set, time);
  if (model->morph_animation_set && !steps.blended)
    SetMorphAnimationSetTime(model->morph_animation_set, time);
  if (model->cloth_set) {
    if (steps.update_frames) UpdateFrameTransforms(model->root);
    UpdateClothSet(model->cloth_set, steps.cloth_step, RootDisplacement);
    std::memset(RootDisplacement, 0, sizeof RootDisplacement);
  }
  if (model->texture_pattern_animation_set)
    SetTexturePatternAnimationSetTime(model->texture_pattern_animation_set, time);
  if (model->jiggle_deformer_set)
    QueueJiggleDeformerSetUpdate(model->jiggle_deformer_set, steps.jiggle_step);
  if (model->vertex_constraint_set)
    RestoreVertexConstraintSetVertices(model->vertex_constraint_set);
}

void PushTickTime(MotionSet* set) {
  PushSteps steps = {kTickClothStep, kTickJiggleStep, false, false};
  PushTime(set, steps);
}

PushSteps TimedSteps(float seconds, bool blended) {
  return {seconds < kTickClothStep ? seconds : kTickClothStep, seconds * kFramesPerSecond,
          blended, true};
}

}  // namespace

void StartMotion(MotionSet* set, int32_t index) {
  if (ValidMotion(set, index)) RewindMotion(set, index);
}

void ChangeMotion(MotionSet* set, int32_t index) {
  if (ValidMotion(set, index) && index != set->current_motion) SwitchMotion(set, index);
}

void RequestMotion(MotionSet* set, int32_t index) {
  if (ValidMotion(set, index) && index != set->requested_motion) SwitchMotion(set, index);
}

void RequestMotionWithBlend(MotionSet* set, int32_t index) {
  if (!ValidMotion(set, index) || index == set->requested_motion) return;
  set->entries[index].blend_length = kRequestBlend;
  SwitchMotion(set, index);
}

void CutToMotion(MotionSet* set, int32_t index) {
  if (!ValidMotion(set, index)) return;
  set->entries[index].blend_length = kBlendStarted;
  SwitchMotion(set, index);
}

void RestartMotion(MotionSet* set, int32_t index) {
  if (ValidMotion(set, index)) SwitchMotion(set, index);
}

void StepMotion(MotionSet* set) {
  MotionEntry* e = PlayableEntry(set);
  if (e == nullptr) return;
  // In 64 bits: the counter and the number of calls come from the file and may be at either end.
  const int64_t calls = int64_t{e->call_counter} + 1;
  if (calls >= e->calls_per_frame) {
    e->call_counter = 0;
    e->current_time += e->step;
    e->frame_counter += 1;
    if (e->frame_counter >= e->frame_count) EndTickMotion(set, e);
  } else {
    e->call_counter = static_cast<int32_t>(calls);
  }
  PushTickTime(set);
}

void StepMotionBack(MotionSet* set) {
  MotionEntry* e = PlayableEntry(set);
  if (e == nullptr) return;
  const int64_t calls = int64_t{e->call_counter} - 1;
  if (calls < 0) {
    // Below one call per frame every call makes a frame, as forward.
    e->call_counter = e->calls_per_frame > 1 ? e->calls_per_frame - 1 : 0;
    e->current_time -= e->step;
    e->frame_counter = e->frame_counter > 1 ? e->frame_counter - 1 : 0;
  } else {
    e->call_counter = static_cast<int32_t>(calls);
  }
  PushTickTime(set);
}

void AdvanceMotion(MotionSet* set, float seconds) {
  MotionEntry* e = PlayableEntry(set);
  if (e == nullptr) return;
  AdvanceEntry(set, e, seconds);
  e = CurrentEntry(set);  // a chain may have moved on
  if (!set->blend_done && e->blend_length < kNoBlend) set->blend_done = 1;
  PushTime(set, TimedSteps(seconds, false));
}

void AdvanceMotionBlended(MotionSet* set, float seconds) {
  MotionEntry* e = PlayableEntry(set);
  if (e == nullptr) return;
  const float frames = AdvanceEntry(set, e, seconds);
  e = CurrentEntry(set);
  bool blended = false;
  if (!set->blend_done) {
    if (e->blend_length >= kNoBlend) {
      set->blend_progress += frames;
      if (set->blend_progress > e->blend_length) {
        set->blend_done = 1;
        e->current_time = set->blend_target_time;
      }
      const float ratio = set->blend_progress / e->blend_length;
      const float weight = ratio < 1 ? ratio : 1;
      ModelRecord* model = set->model;
      if (model->animation_set)
        BlendAnimationSet(model->animation_set, set->blend_source_time, set->blend_target_time,
                          weight);
      if (model->morph_animation_set)
        BlendMorphAnimationSet(model->morph_animation_set, set->blend_source_time,
                               set->blend_target_time, weight);
      blended = true;
    } else {
      set->blend_done = 1;
    }
  }
  PushTime(set, TimedSteps(seconds, blended));
}
