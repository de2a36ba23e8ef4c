// The binary model fuzz targets' engine (started once, headless) and their read of one input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine_fixture.h"
#include "engine/modelio/binary_model_reader.h"
#include "engine/modelio/model_record.h"
#include "tests/fuzz/model_use_fuzz_support.h"

// Larger inputs add nothing the campaign needs and slow the id table's linear lookups.
constexpr size_t kModelFuzzMaxInput = 1u << 18;

inline bool StartModelFuzzEngine() {
  static const bool started = [] {
    const ContextSettings settings = WindowedSettings();
    return InitEngine(&settings) == 0;
  }();
  return started;
}

// Reads the bytes as the reader of their letter does, uses what was built (UseFuzzModel) and
// releases it.
inline void ReadFuzzModel(const uint8_t* data, size_t size, bool compressed) {
  ModelRecord model = {};
  const char letter = size >= 4 ? static_cast<char>(data[3]) : 0;
  if (letter >= 'F' && letter <= 'I') {
    ReadBinaryModelOldBytes(data, static_cast<uint32_t>(size), nullptr, &model.root,
                            &model.animation_set, &model.material_animation_set,
                            &model.texture_animation_set, &model.light_animation_set,
                            &model.particle_set, &model.morph_animation_set);
  } else {
    model.compressed = compressed ? 1 : 0;
    ReadBinaryModelBytes(&model, data, static_cast<uint32_t>(size), nullptr);
  }
  UseFuzzModel(model);
  ReleaseModelObjects(&model);
}
