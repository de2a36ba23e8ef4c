#include "engine/modelio/binary_writer.h"

#include <host/win32.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/anim/animation_set.h"
#include "engine/anim/cloth_set.h"
#include "engine/anim/jiggle_deformer_set.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/morph_animation_set.h"
#include "engine/anim/particle.h"
#include "engine/anim/texture_pattern_animation.h"
#include "engine/anim/vertex_constraint_set.h"
#include "engine/base/options.h"
#include "engine/io/lzss.h"
#include "engine/io/private_folder.h"
#include "engine/modelio/binary_model_format.h"
#include "engine/modelio/file_append.h"
#include "engine/modelio/model_record.h"
#include "engine/modelio/scene_writer.h"
#include "engine/modelio/set_writer.h"
#include "engine/modelio/writer_state.h"

namespace {

constexpr char kOutputName[] = "Model.tmp";

// The sets at time 0 and the deformed meshes back in their undeformed shape.
void BringToRestState(ModelRecord* model) {
  if (model->animation_set) SetAnimationSetTime(model->animation_set, 0.0f);
  if (model->material_animation_set)
    SetMaterialAnimationSetTime(model->material_animation_set, 0.0f);
  if (model->light_animation_set) SetLightAnimationSetTime(model->light_animation_set, 0.0f);
  if (model->particle_set) SetParticleSetTime(model->particle_set, 0.0f);
  if (model->morph_animation_set) SetMorphAnimationSetTime(model->morph_animation_set, 0.0f);
  if (model->texture_pattern_animation_set)
    SetTexturePatternAnimationSetTime(model->texture_pattern_animation_set, 0.0f);
  if (model->jiggle_deformer_set) RestoreJiggleDeformerSetMeshes(model->jiggle_deformer_set);
  if (model->cloth_set) RestoreClothSetMeshes(model->cloth_set);
  if (model->vertex_constraint_set)
    RestoreVertexConstraintSetMeshes(model->vertex_constraint_set);
}

// Every record into the chunk files, in the file's order of objects.
void WriteModelRecords(ModelRecord* model) {
  WriteFrameRecords(model->root);
  WriteAnimationSet(model->animation_set);
  WriteMaterialAnimationSet(model->material_animation_set);
  WriteTextureAnimationSet(model->texture_animation_set);
  WriteLightAnimationSet(model->light_animation_set);
  WriteParticleSet(model->particle_set);
  WriteMorphAnimationSet(model->morph_animation_set);
  WriteFogRecord();
  WriteClothSet(model->cloth_set);
  WriteTexturePatternAnimationSet(model->texture_pattern_animation_set);
  WriteSkinEnvelopeSet(model->skin_envelope_set);
  WriteJiggleDeformerSet(model->jiggle_deformer_set);
  WriteVertexConstraintSet(model->vertex_constraint_set);
}

// The whole file, or false when it cannot be read whole or passes 2 GB less the tail.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes, uint32_t tail) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(file, nullptr);
  bool ok = size != INVALID_FILE_SIZE && size <= INT32_MAX - tail;
  if (ok) {
    bytes->assign(size + tail, 0);
    DWORD got = 0;
    ok = ReadFile(file, bytes->data(), size, &got, nullptr) && got == size;
  }
  CloseHandle(file);
  return ok;
}

// Packs the "N" image at path in place: its header, then one LZSS container of the whole image
// and 256 zero bytes.
bool PackOutput(const char* path) {
  std::vector<uint8_t> image;
  if (!ReadWholeFile(path, &image, kPackedImageTail)) return false;
  const int32_t image_size = static_cast<int32_t>(image.size());
  const int32_t capacity = LzssWorstCaseSize(image_size);
  if (capacity <= 0) return false;
  std::vector<uint8_t> container(static_cast<size_t>(capacity), 0);
  const int32_t packed = CompressLzss(image.data(), image_size, container.data(), capacity);
  return packed > 0 && TruncateFile(path) && AppendToFile(path, image.data(), kModelHeaderSize) &&
         AppendToFile(path, container.data(), packed);
}

// The save's steps inside its private folder: chunk files, output, packing, and the copy over
// the target.
bool SaveInFolder(ModelRecord* model, const PrivateFolder& folder, const char* target) {
  if (!OpenChunkFiles(&ModelWriter.files, folder.path().c_str())) return false;
  ResetModelWriter(model->root);
  WriteModelRecords(model);
  if (ModelWriter.refused || !FlushChunkFiles(&ModelWriter.files)) return false;

  const std::string output = folder.PathOf(kOutputName);
  uint8_t header[kModelHeaderSize] = {};
  const uint32_t word = ModelHeaderWord(CompressSavedModels ? 'N' : 'M');
  std::memcpy(header, &word, sizeof word);
  if (!TruncateFile(output.c_str()) || !AppendToFile(output.c_str(), header, sizeof header) ||
      !JoinChunkFiles(&ModelWriter.files, output.c_str())) {
    return false;
  }
  if (CompressSavedModels && !PackOutput(output.c_str())) return false;
  // The copy writes a sibling of the target and renames it over, so the target is replaced
  // whole or not at all.
  return folder.CopyOver(kOutputName, target);
}

// Lets go of the save's memory: the buffers, ids and written objects.
void ClearModelWriter() {
  for (std::vector<uint8_t>& pending : ModelWriter.files.pending) {
    std::vector<uint8_t>().swap(pending);
  }
  ResetModelWriter(nullptr);
  ModelWriter.ids.rehash(0);
  ModelWriter.written.rehash(0);
}

}  // namespace

int32_t SaveModelBinary(ModelRecord* model, const char* path) {
  if (!model || !model->root || !path) return 0;
  BringToRestState(model);
  PrivateFolder folder;
  if (!folder.Create()) return 0;
  const bool saved = SaveInFolder(model, folder, path);
  folder.Remove();
  ClearModelWriter();
  return saved ? 1 : 0;
}
