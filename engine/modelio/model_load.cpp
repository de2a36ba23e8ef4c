#include "engine/modelio/model_load.h"

#include <host/win32.h>

#include <cstring>

#include "engine/anim/animation_set.h"
#include "engine/base/memory.h"
#include "engine/base/options.h"
#include "engine/io/pack_archive.h"
#include "engine/modelio/binary_model_format.h"
#include "engine/modelio/binary_model_reader.h"
#include "engine/modelio/model_record.h"
#include "engine/modelio/x_reader.h"
#include "engine/render/device.h"

namespace {

constexpr uint32_t kHeadBytes = 4;

// The file's first four bytes into head (zero-filled: a shorter file leaves zeros): from the
// ModelArchive slot when it is open, which then stands for the disk, else from the file. False
// when the file or entry is not there.
bool ReadModelHead(const char* path, uint8_t (&head)[kHeadBytes]) {
  if (ModelArchive.open) return ReadPackArchiveEntry(ModelArchive.archive, path, head, kHeadBytes);
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return false;
  DWORD read = 0;
  ReadFile(file, head, kHeadBytes, &read, nullptr);
  CloseHandle(file);
  return true;
}

// Hands the file to the reader its first bytes name; the reader's result (0: failed).
int32_t ReadModelFile(ModelRecord* model, const char* prefix) {
  uint8_t head[kHeadBytes] = {};
  if (!ReadModelHead(model->path, head)) return 0;
  if (std::memcmp(head, "OBJ", 3) != 0) {
    return LoadXFile(model->path, prefix, SceneFrame, &model->root, &model->animation_set,
                     &model->material_animation_set, &model->texture_animation_set,
                     &model->light_animation_set, &model->particle_set,
                     &model->morph_animation_set, &model->skin_envelope_set);
  }
  ModelFileVersion = ModelVersionOfLetter(head[3]);
  if (StrictModelChecks && ModelFileVersion < kModelVersionM) return 0;
  model->binary = 1;
  if (ModelFileVersion < kModelVersionK) {
    return ReadBinaryModelOld(model->path, prefix, SceneFrame, &model->root,
                              &model->animation_set, &model->material_animation_set,
                              &model->texture_animation_set, &model->light_animation_set,
                              &model->particle_set, &model->morph_animation_set);
  }
  model->compressed = ModelFileVersion > kModelVersionM;
  return ReadBinaryModel(model, model->path, prefix, SceneFrame);
}

}  // namespace

ModelRecord* LoadModel(const ModelRecord* descriptor, const char* prefix) {
  if (descriptor == nullptr) return nullptr;
  ModelNamePrefix = prefix;
  if (!descriptor->from_memory && std::memchr(descriptor->path, 0, kModelPathSize) == nullptr)
    return nullptr;  // a path without its end would be read past the record
  ModelRecord* model = static_cast<ModelRecord*>(MemAlloc(sizeof(ModelRecord)));
  if (model == nullptr) return nullptr;
  *model = *descriptor;
  // Every object field the readers fill starts empty, so that a failure releases only what this
  // load made.
  ClearModelOutputs(model);

  int32_t result;
  if (model->from_memory) {
    result = LoadXText(model->text, prefix, static_cast<int32_t>(model->text_length), SceneFrame,
                       &model->root, &model->animation_set, &model->material_animation_set,
                       &model->texture_animation_set, &model->light_animation_set,
                       &model->particle_set, &model->morph_animation_set,
                       &model->skin_envelope_set);
  } else {
    result = ReadModelFile(model, prefix);
  }
  if (result != 0 && model->root != nullptr) {
    if (model->animation_set) PrepareAnimationSet(model->animation_set);
    return model;
  }
  // The sets go before the root frame: a dying vertex constraint writes the mesh it restores,
  // which the frames hold. The caller's extra objects stay the caller's.
  std::memset(model->extra_objects, 0, sizeof model->extra_objects);
  ReleaseModelObjects(model);
  MemFree(model);
  return nullptr;
}
