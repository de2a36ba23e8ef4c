// The binary model readers' shared state for one read and the chunk handlers, split by concern:
// binary_model_scene.cpp (frames, meshes, blend meshes, materials, textures, lights, fog),
// binary_model_sets.cpp (the animation sets) and binary_model_deformers.cpp (particles,
// cloths, skin envelopes, jiggle deformers, vertex constraints). Internal to the model readers.
//
// Every read goes through a ModelBytes cursor, which hands out a span only when all of it lies
// before the end: a count times a size is checked against the bytes there before anything is
// allocated for it, and text fields are copied within their width.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/base/object.h"
#include "engine/modelio/binary_model_format.h"
#include "engine/modelio/model_record.h"

struct Frame;
struct MeshVertex;

// A read-only view of [at, end).
struct ModelBytes {
  const uint8_t* at;
  const uint8_t* end;

  uint64_t left() const { return static_cast<uint64_t>(end - at); }
  // The next n bytes, or null (the cursor left where it was) when fewer remain.
  const uint8_t* Take(uint64_t n) {
    if (n > left()) return nullptr;
    const uint8_t* start = at;
    at += n;
    return start;
  }
  // count records of size bytes, checked before the multiplication can wrap.
  const uint8_t* TakeArray(uint64_t count, uint64_t size) {
    if (size != 0 && count > left() / size) return nullptr;
    return Take(count * size);
  }
  template <typename T>
  bool Get(T& out) {
    const uint8_t* p = Take(sizeof(T));
    if (!p) return false;
    std::memcpy(&out, p, sizeof(T));
    return true;
  }
};

// A field of a record at a layout's offset (which must not be kAbsent).
template <typename T>
T FieldAt(const uint8_t* record, int32_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

// Copies a text field of width bytes into out (room bytes), cut to fit and always terminated.
void CopyFileText(char* out, size_t room, const void* field, size_t width);

// How a chunk handler ends.
enum ChunkResult {
  kChunkRead,     // go on with the next chunk
  kChunkEndRead,  // the read ends here, keeping what was built (a key array that cannot grow,
                  // a checksum mismatch under StrictModelChecks)
  kChunkDamaged,  // the file is damaged: the read ends and reports failure
};

struct BinaryModelRead {
  const BinaryModelLayout* layout;
  int32_t old_reader;  // 1: the old reader's rules (F to I)
  ModelRecord* model;  // receives the root frame and the sets
  Frame* parent;       // the root frame's parent (null: the scene root)
  ModelBytes data;     // the whole image, header included
};

// Aligned copies of file arrays for the calls that take typed pointers: the file places arrays
// at any byte offset. Three slots, so that up to three arrays can be in use at once.
struct AlignedScratch {
  void* blocks[3] = {};
  uint32_t sizes[3] = {};
  MeshVertex* widened[3] = {};
  AlignedScratch() = default;
  AlignedScratch(const AlignedScratch&) = delete;
  AlignedScratch& operator=(const AlignedScratch&) = delete;
  ~AlignedScratch();
  // bytes itself when it is 4-byte aligned or size is 0, else a copy in the slot; null when
  // memory is short. Valid until the slot is used again.
  const void* View(int slot, const uint8_t* bytes, uint64_t size);
  // count file vertices of 32 (x, y, z, normal, uv: widened), 36 (WeightedVertex: widened) or 60
  // bytes as MeshVertex records; null when memory is short.
  const MeshVertex* Vertices(int slot, const uint8_t* bytes, uint32_t count, uint32_t size);
};

// Replaces a set field of the model, releasing the set it held (a second chunk of one tag).
template <typename T>
void StoreModelSet(T*& field, T* set) {
  if (field && field != set) ReleaseObject(AsObject(field));
  field = set;
}

ChunkResult ReadMaterialChunk(BinaryModelRead& read, ModelBytes payload);
ChunkResult ReadTextureChunk(BinaryModelRead& read, ModelBytes payload);
ChunkResult ReadLightChunk(BinaryModelRead& read, ModelBytes payload);
ChunkResult ReadMeshChunk(BinaryModelRead& read, ModelBytes payload);
ChunkResult ReadBlendMeshChunk(BinaryModelRead& read, ModelBytes payload);
ChunkResult ReadFrameChunk(BinaryModelRead& read, ModelBytes payload);
// The single record and the set chunks read from the payload start and move the cursor past
// their last entry (their size field is not used).
ChunkResult ReadFogChunk(BinaryModelRead& read, ModelBytes& rest);
ChunkResult ReadAnimationChunk(BinaryModelRead& read, ModelBytes& rest);
ChunkResult ReadMaterialAnimationChunk(BinaryModelRead& read, ModelBytes& rest);
ChunkResult ReadLightAnimationChunk(BinaryModelRead& read, ModelBytes& rest);
ChunkResult ReadTextureAnimationChunk(BinaryModelRead& read, ModelBytes& rest);
ChunkResult ReadTexturePatternChunk(BinaryModelRead& read, ModelBytes& rest);
ChunkResult ReadMorphChunk(BinaryModelRead& read, ModelBytes& rest);
ChunkResult ReadParticleChunk(BinaryModelRead& read, ModelBytes& rest);
ChunkResult ReadClothChunk(BinaryModelRead& read, ModelBytes& rest);
ChunkResult ReadSkinEnvelopeChunk(BinaryModelRead& read, ModelBytes& rest);
ChunkResult ReadJiggleChunk(BinaryModelRead& read, ModelBytes& rest);
ChunkResult ReadConstraintChunk(BinaryModelRead& read, ModelBytes& rest);

// The count of a set chunk's SetHeader; false when the header does not fit.
bool ReadSetCount(ModelBytes& rest, uint32_t* count);

// The start of every set chunk: the header's count, and a new empty set stored in the model's
// field (releasing the set a chunk of the same tag stored before). kChunkRead when both are
// had.
template <typename Set, typename Create>
ChunkResult BeginSetChunk(ModelBytes& rest, Create create, Set*& field, uint32_t* count, Set** set) {
  if (!ReadSetCount(rest, count)) return kChunkDamaged;
  *set = nullptr;
  if (create(set) != 0) return kChunkEndRead;
  StoreModelSet(field, *set);
  return kChunkRead;
}
