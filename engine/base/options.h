// The engine-wide option flags, cleared by InitEngine and all set by the story game after
// start-up; and the model files' switches, which only tests set.
#pragma once

#include <cstdint>

// Each flag 0 or 1.
struct EngineOptionFlags {
  int32_t NoMeshSharing;          // the model loader makes a new Mesh even when one is registered
  int32_t NoTextureSharing;       // the model loader loads a texture even when one is registered
  int32_t MaterialNamesWithFile;  // materials are named "material@file"
  int32_t AllowDuplicateNames;    // a clashing name is cut at its first blank, not registered
  int32_t NoModelSharing;         // the model cache is not searched; every request loads
};

extern EngineOptionFlags EngineOptions;

// 1: the binary model reader abandons a read at a material or texture record whose checksum does
// not match. Cleared by InitEngine; nothing in the engine sets it (tests do).
extern int32_t StrictModelChecks;

// Nonzero: SaveModelBinary writes version "N" (the "M" image packed with LZSS). Cleared by
// InitEngine; nothing in the engine sets it (tests do).
extern int32_t CompressSavedModels;

// The model writer's thinning of frame-animation keys before they are written: 0 writes them as
// held; 1 drops a key whose ten values equal both neighbours'; 2 also drops every other changing
// key, at odd whole times. Nothing in the engine sets it (tests do).
extern int32_t KeyReductionMode;
