#include "engine/modelio/model_load.h"

// STAND-IN: the model readers are not in yet; every load fails.
ModelRecord* LoadModel(const ModelRecord*, const char*) {
  return nullptr;
}
