/*
 * Buffers, counts and writes the save's per-kind temporary chunk files, then joins them into the
 * output. The calls must run in order: OpenChunkFiles, any number of AppendChunkBytes,
 * FlushChunkFiles, JoinChunkFiles. Appends collect in a buffer per kind and are written out once
 * that buffer reaches 256 KB. The sizes array counts every appended byte, so the join knows each
 * payload size without reading the files. One shared failed flag ends all later appends and
 * flushes and makes the join return 0.
 */
#include "engine/modelio/chunk_files.h"

#include <cstdio>

#include "engine/modelio/binary_model_format.h"
#include "engine/modelio/file_append.h"

// The array is indexed by TempChunkFile, so its entries must stay in the enum's order. The join
// also writes chunks in this order.
const TempChunkFileKind kTempChunkFiles[kTempChunkFileCount] = {
    {kTagMaterials, "MatTmp.tmp"},
    {kTagTextures, "TexTmp.tmp"},
    {kTagLights, "LightTmp.tmp"},
    {kTagMeshes, "MeshTmp.tmp"},
    {kTagBlendMeshes, "BlendTmp.tmp"},
    {kTagFrames, "FrameTmp.tmp"},
    {kTagAnimations, "AnimTmp.tmp"},
    {kTagMaterialAnimations, "MatAnimTmp.tmp"},
    {kTagTextureAnimations, "TexAnimTmp.tmp"},
    {kTagLightAnimations, "LightAnimTmp.tmp"},
    {kTagParticles, "ParticleTmp.tmp"},
    {kTagMorphs, "MrpTmp.tmp"},
    {kTagFog, "FogTmp.tmp"},
    {kTagCloths, "ClothTmp.tmp"},
    {kTagTexturePatterns, "TexPtnTmp.tmp"},
    {kTagSkinEnvelopes, "EnvTmp.tmp"},
    {kTagJiggleDeformers, "ProTmp.tmp"},
    {kTagVertexConstraints, "ConstTmp.tmp"},
};

namespace {

// A buffer is written out once it holds this much.
constexpr size_t kFlushBytes = 256 * 1024;

// The buffer is cleared even when the write fails, so bytes are never written twice; the caller
// marks the failure. An empty buffer counts as a success.
bool FlushOne(ChunkFiles* files, int kind) {
  std::vector<uint8_t>& pending = files->pending[kind];
  if (pending.empty()) return true;
  const bool ok = AppendToFile(files->paths[kind], pending.data(),
                               static_cast<int32_t>(pending.size())) != 0;
  pending.clear();
  return ok;
}

}  // namespace

// Every kind is handled even after a failure, so each path and size is set. A path that snprintf
// cut short at MAX_PATH fails the set instead of naming another file.
int32_t OpenChunkFiles(ChunkFiles* files, const char* folder) {
  files->failed = 0;
  for (int kind = 0; kind < kTempChunkFileCount; ++kind) {
    files->pending[kind].clear();
    files->sizes[kind] = 0;
    const int n = std::snprintf(files->paths[kind], MAX_PATH, "%s%s", folder,
                                kTempChunkFiles[kind].file_name);
    if (n < 0 || n >= MAX_PATH || !TruncateFile(files->paths[kind])) files->failed = 1;
  }
  return files->failed ? 0 : 1;
}

// sizes grows before any flush, so it counts bytes still pending. For example, appends that bring
// a buffer to 262,144 bytes or more write it out in one append.
void AppendChunkBytes(ChunkFiles* files, TempChunkFile kind, const void* bytes, uint32_t count) {
  if (files->failed || count == 0) return;
  std::vector<uint8_t>& pending = files->pending[kind];
  const uint8_t* from = static_cast<const uint8_t*>(bytes);
  pending.insert(pending.end(), from, from + count);
  files->sizes[kind] += count;
  if (pending.size() >= kFlushBytes && !FlushOne(files, kind)) files->failed = 1;
}

// The loop stops at the first failure, so buffers after it are never written.
int32_t FlushChunkFiles(ChunkFiles* files) {
  for (int kind = 0; kind < kTempChunkFileCount && !files->failed; ++kind) {
    if (!FlushOne(files, kind)) files->failed = 1;
  }
  return files->failed ? 0 : 1;
}

// A kind with size 0 adds nothing to the output. A 100-byte kind adds an 8-byte head (tag, then
// 100) followed by its 100 bytes.
int32_t JoinChunkFiles(ChunkFiles* files, const char* output) {
  if (files->failed) return 0;
  for (int kind = 0; kind < kTempChunkFileCount; ++kind) {
    const uint64_t size = files->sizes[kind];
    if (size == 0) continue;
    if (size > UINT32_MAX) return 0;
    const uint32_t head[2] = {kTempChunkFiles[kind].tag, static_cast<uint32_t>(size)};
    if (!AppendToFile(output, head, sizeof head) || !AppendFileToFile(output, files->paths[kind]))
      return 0;
  }
  return 1;
}
