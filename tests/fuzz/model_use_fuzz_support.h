// What the model fuzz targets do with a model they loaded before they release it: every set
// evaluated at two times (a time inside the first keys and one far past every length, so that
// both the key search and the wrap run), then one frame of the scene pass over the root, with
// the queues flushed and drawn. A read that leaves a dangling link between its objects passes a
// plain read and release; it fails here, where the links are followed.
#pragma once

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
#include "engine/render/device.h"
#include "engine/render/render_queue.h"
#include "engine/render/traversal.h"

inline void UseFuzzModel(const ModelRecord& model) {
  static const float kCloth[3] = {0.5f, -1.0f, 0.25f};  // a force that moves every cloth
  for (const float time : {1.5f, 2500.25f}) {
    if (model.animation_set) SetAnimationSetTime(model.animation_set, time);
    if (model.material_animation_set)
      SetMaterialAnimationSetTime(model.material_animation_set, time);
    if (model.texture_animation_set) TickTextureAnimationSet(model.texture_animation_set);
    if (model.light_animation_set) SetLightAnimationSetTime(model.light_animation_set, time);
    if (model.particle_set) SetParticleSetTime(model.particle_set, time);
    if (model.morph_animation_set) SetMorphAnimationSetTime(model.morph_animation_set, time);
    if (model.cloth_set) {
      if (model.root) UpdateFrameTransforms(model.root);
      UpdateClothSet(model.cloth_set, 0.016666f, kCloth);
    }
    if (model.texture_pattern_animation_set)
      SetTexturePatternAnimationSetTime(model.texture_pattern_animation_set, time);
    if (model.vertex_constraint_set)
      RestoreVertexConstraintSetVertices(model.vertex_constraint_set);
  }
  if (!model.root) return;
  // One frame as the game draws it: the scene pass queues the visuals, the flush runs the
  // deformers (skins, constraints, the queued jiggles) and draws.
  const bool began = BeginScene() == 0;
  RenderScene(model.root);
  if (model.jiggle_deformer_set) QueueJiggleDeformerSetUpdate(model.jiggle_deformer_set, 1.0f);
  FlushRenderQueues(1);
  if (began) EndScene();
}
