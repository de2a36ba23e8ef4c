#include "engine/modelio/model_record.h"

#include "engine/base/object.h"

namespace {

template <typename T>
void ReleaseField(T*& field) {
  if (field) ReleaseObject(AsObject(field));
  field = nullptr;
}

}  // namespace

void ReleaseModelObjects(ModelRecord* model) {
  if (!model) return;
  for (EngineObject*& extra : model->extra_objects) ReleaseField(extra);
  // Deformers reach meshes and frames of the tree, and the sets reach their members' meshes,
  // materials and lights: all of them go before the frames that hold those.
  ReleaseField(model->vertex_constraint_set);
  ReleaseField(model->jiggle_deformer_set);
  ReleaseField(model->skin_envelope_set);
  ReleaseField(model->texture_pattern_animation_set);
  ReleaseField(model->cloth_set);
  ReleaseField(model->morph_animation_set);
  ReleaseField(model->material_animation_set);
  ReleaseField(model->light_animation_set);
  ReleaseField(model->particle_set);
  ReleaseField(model->texture_animation_set);
  ReleaseField(model->animation_set);
  ReleaseField(model->root);
}

void ClearModelOutputs(ModelRecord* model) {
  model->root = nullptr;
  model->animation_set = nullptr;
  model->material_animation_set = nullptr;
  model->texture_animation_set = nullptr;
  model->light_animation_set = nullptr;
  model->particle_set = nullptr;
  model->morph_animation_set = nullptr;
  model->cloth_set = nullptr;
  model->texture_pattern_animation_set = nullptr;
  model->skin_envelope_set = nullptr;
  model->jiggle_deformer_set = nullptr;
  model->vertex_constraint_set = nullptr;
}
