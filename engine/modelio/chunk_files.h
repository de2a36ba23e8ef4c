// The model writer's temporary chunk files: one file per chunk kind in a folder of the save's
// own, each filled through an in-memory buffer so that a record costs a copy rather than an
// open, a seek and a close, and then joined behind the output's header in the chunk order.
//
// Every append and flush is checked; the first failure marks the set failed, later appends are
// dropped, and the save reports it.
#pragma once

#include <host/win32.h>

#include <cstdint>
#include <vector>

// The chunk kinds in the order the output holds them.
enum TempChunkFile : int32_t {
  kChunkMaterials,
  kChunkTextures,
  kChunkLights,
  kChunkMeshes,
  kChunkBlendMeshes,
  kChunkFrames,
  kChunkAnimations,
  kChunkMaterialAnimations,
  kChunkTextureAnimations,
  kChunkLightAnimations,
  kChunkParticles,
  kChunkMorphs,
  kChunkFog,
  kChunkCloths,
  kChunkTexturePatterns,
  kChunkEnvelopes,
  kChunkJiggles,
  kChunkConstraints,
  kTempChunkFileCount,
};

struct TempChunkFileKind {
  uint32_t tag;           // the chunk's tag in the output (binary_model_format.h)
  const char* file_name;  // the temporary file's name in the save's folder
};
extern const TempChunkFileKind kTempChunkFiles[kTempChunkFileCount];

struct ChunkFiles {
  char paths[kTempChunkFileCount][MAX_PATH];
  std::vector<uint8_t> pending[kTempChunkFileCount];  // appended, not yet in the file
  uint64_t sizes[kTempChunkFileCount];                // bytes appended in all, pending included
  int32_t failed;                                     // nonzero: a write failed; appends stop
};

// Builds the 18 paths in folder (ending in a backslash) and creates each file empty. 1, or 0
// (the set failed) when a path does not fit or a file cannot be created.
int32_t OpenChunkFiles(ChunkFiles* files, const char* folder);
// Appends count bytes to the kind's file. Nothing once the set has failed.
void AppendChunkBytes(ChunkFiles* files, TempChunkFile kind, const void* bytes, uint32_t count);
// Writes every pending buffer into its file. 1 when the set has not failed.
int32_t FlushChunkFiles(ChunkFiles* files);
// Appends to output, for each non-empty file in the chunk order, the tag, the payload size (u32)
// and the file's bytes. 1, or 0 when a write fails or a payload passes 4 GB. The set must have
// been flushed.
int32_t JoinChunkFiles(ChunkFiles* files, const char* output);
