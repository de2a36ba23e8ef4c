// The reading frame of both binary model readers: the file's bytes (from the model pack or the
// disk, unpacked for version N), the header check, the chunk loop and the read's end.
#include "engine/modelio/binary_model_reader.h"

#include <host/win32.h>

#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "engine/base/memory.h"
#include "engine/anim/blend_mesh.h"
#include "engine/base/name_registry.h"
#include "engine/io/lzss.h"
#include "engine/io/pack_archive.h"
#include "engine/modelio/binary_model_read.h"
#include "engine/modelio/model_object_ids.h"
#include "engine/render/frame.h"
#include "engine/render/mesh.h"

char ModelFileName[kModelFileNameSize] = {};
const char* ModelNamePrefix = nullptr;

namespace {

// a then b in out (room bytes), cut to fit.
void JoinTexts(char* out, size_t room, const char* a, const char* b) {
  size_t n = 0;
  for (const char* text : {a, b}) {
    while (*text && n + 1 < room) out[n++] = *text++;
  }
  out[n] = '\0';
}

// Step 2: the file name for mesh names, and the model's folder as the current directory so that
// the textures it names are found beside it.
void EnterModelFolder(const char* path) {
  if (!path || !*path) return;
  char drive[_MAX_DRIVE], dir[_MAX_DIR], name[_MAX_FNAME], ext[_MAX_EXT];
  _splitpath(path, drive, dir, name, ext);
  JoinTexts(ModelFileName, sizeof ModelFileName, name, ext);
  for (char* c = ModelFileName; *c; ++c) {
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  }
  char folder[_MAX_DRIVE + _MAX_DIR];
  JoinTexts(folder, sizeof folder, drive, dir);
  if (!folder[0]) return;
  // Models are read from one folder after another: when the current directory is this folder
  // already, setting it again would look the folder up on the disk only to keep the same
  // directory (and when the folder is gone the call fails and keeps it too). The current
  // directory is given without the separator that ends the folder here.
  char current[_MAX_DRIVE + _MAX_DIR + 1];
  const DWORD length = GetCurrentDirectoryA(sizeof current - 1, current);
  if (length > 0 && length < sizeof current - 2) {
    current[length] = '\\';
    current[length + 1] = '\0';
    if (std::strcmp(current, folder) == 0) return;
  }
  SetCurrentDirectoryA(folder);
}

// A block of the engine heap that the caller fills whole (a file read, a copy): the zero fill
// would be a pass over every byte for nothing.
uint8_t* FileBlock(uint32_t length) {
  return static_cast<uint8_t*>(PrivateHeapAllocUnfilled(static_cast<int32_t>(length)));
}

// Step 4: the whole file in a block of the engine heap; null when it cannot be had whole.
uint8_t* ReadModelFile(const char* path, uint32_t* size) {
  if (ModelArchive.open) {
    const uint32_t length = GetPackArchiveEntrySize(ModelArchive.archive, path);
    if (length == 0 || length > INT32_MAX) return nullptr;
    uint8_t* block = FileBlock(length);
    if (!block) return nullptr;
    if (!ReadPackArchiveEntry(ModelArchive.archive, path, block, length)) {
      MemFree(block);
      return nullptr;
    }
    *size = length;
    return block;
  }
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const DWORD length = GetFileSize(file, nullptr);
  uint8_t* block = nullptr;
  if (length != INVALID_FILE_SIZE && length <= INT32_MAX) {
    block = FileBlock(length);
    DWORD read = 0;
    if (block && (!ReadFile(file, block, length, &read, nullptr) || read != length)) {
      MemFree(block);
      block = nullptr;
    }
  }
  CloseHandle(file);
  if (block) *size = length;
  return block;
}

enum UnpackResult { kUnpacked, kUnpackNoMemory, kUnpackDamaged };

// A version N file's image: the container behind the header unpacked into a zero-filled block
// of its recorded size plus 256 bytes. The size word is believed only when the container can
// produce that many bytes, and the image only when it did: a cut file would otherwise read as a
// whole model with zero fill where its tail was. The container is descrambled in place.
UnpackResult UnpackModelImage(uint8_t* file, uint32_t size, uint8_t** image, uint32_t* length) {
  if (size < kModelHeaderSize + 4) return kUnpackDamaged;
  uint8_t* container = file + kModelHeaderSize;
  const uint32_t container_size = size - kModelHeaderSize;
  const int32_t unpacked = GetLzssUnpackedSize(container);
  if (unpacked < 0 || unpacked > INT32_MAX - static_cast<int32_t>(kPackedImageTail) ||
      !ContainerCanProduce(container_size, static_cast<uint32_t>(unpacked))) {
    return kUnpackDamaged;
  }
  const int32_t room = unpacked + static_cast<int32_t>(kPackedImageTail);
  auto* block = static_cast<uint8_t*>(PrivateHeapAllocUnfilled(room));
  if (!block) return kUnpackNoMemory;
  bool whole = false;
  const int32_t produced =
      DecompressLzssWhole(container, static_cast<int32_t>(container_size), block, unpacked, &whole);
  if (!whole) {
    MemFree(block);
    return kUnpackDamaged;
  }
  // The zero fill behind the decoded bytes: the container's lost tail and the 256 bytes that
  // end the chunk loop.
  std::memset(block + produced, 0, static_cast<size_t>(room - produced));
  *image = block;
  *length = static_cast<uint32_t>(unpacked);
  return kUnpacked;
}

// The letters a reader accepts (step 5); J is refused by both.
const BinaryModelLayout* AcceptedLayout(const uint8_t* data, uint32_t size, int32_t old_reader) {
  if (size < 4) return nullptr;
  uint32_t word;
  std::memcpy(&word, data, 4);
  const char letter = static_cast<char>(word >> 24);
  if (word != ModelHeaderWord(letter)) return nullptr;
  if (letter < 'F' || letter > (old_reader ? 'I' : 'N') || letter == 'J') return nullptr;
  return FindBinaryModelLayout(ModelVersionOfLetter(static_cast<uint8_t>(letter)));
}

bool IsListChunk(uint32_t tag) {
  return tag == kTagMaterials || tag == kTagTextures || tag == kTagLights || tag == kTagMeshes ||
         tag == kTagBlendMeshes || tag == kTagFrames;
}

bool IsNewReaderChunk(uint32_t tag) {
  return tag == kTagCloths || tag == kTagTexturePatterns || tag == kTagSkinEnvelopes ||
         tag == kTagJiggleDeformers || tag == kTagVertexConstraints;
}

ChunkResult ReadListChunk(BinaryModelRead& read, uint32_t tag, ModelBytes payload) {
  switch (tag) {
    case kTagMaterials: return ReadMaterialChunk(read, payload);
    case kTagTextures: return ReadTextureChunk(read, payload);
    case kTagLights: return ReadLightChunk(read, payload);
    case kTagMeshes: return ReadMeshChunk(read, payload);
    case kTagBlendMeshes: return ReadBlendMeshChunk(read, payload);
    default: return ReadFrameChunk(read, payload);
  }
}

// Returns null for a tag that ends the chunks.
ChunkResult (*SetChunkHandler(uint32_t tag))(BinaryModelRead&, ModelBytes&) {
  switch (tag) {
    case kTagFog: return ReadFogChunk;
    case kTagAnimations: return ReadAnimationChunk;
    case kTagMaterialAnimations: return ReadMaterialAnimationChunk;
    case kTagLightAnimations: return ReadLightAnimationChunk;
    case kTagTextureAnimations: return ReadTextureAnimationChunk;
    case kTagParticles: return ReadParticleChunk;
    case kTagMorphs: return ReadMorphChunk;
    case kTagTexturePatterns: return ReadTexturePatternChunk;
    case kTagCloths: return ReadClothChunk;
    case kTagSkinEnvelopes: return ReadSkinEnvelopeChunk;
    case kTagJiggleDeformers: return ReadJiggleChunk;
    case kTagVertexConstraints: return ReadConstraintChunk;
    default: return nullptr;
  }
}

// Step 7. Every chunk head, list payload and set entry is checked against the bytes left; a
// list record running past its chunk, or a chunk past the data, is damage.
ChunkResult ReadChunks(BinaryModelRead& read) {
  ModelBytes rest = read.data;
  rest.at += kModelHeaderSize;
  while (rest.left() > 0) {
    uint32_t tag;
    if (!rest.Get(tag)) return kChunkDamaged;
    const bool known = IsListChunk(tag) || SetChunkHandler(tag) != nullptr;
    if (!known || (read.old_reader && IsNewReaderChunk(tag))) return kChunkRead;
    uint32_t size;
    if (!rest.Get(size)) return kChunkDamaged;
    ChunkResult result;
    if (IsListChunk(tag)) {
      const uint8_t* payload = rest.Take(size);
      if (!payload) return kChunkDamaged;
      result = ReadListChunk(read, tag, {payload, payload + size});
    } else {
      result = SetChunkHandler(tag)(read, rest);
    }
    if (result != kChunkRead) return result;
  }
  return kChunkRead;
}

// Steps 5 to 8 over an image whose bytes the reader owns (freed here).
int32_t ReadModelImage(BinaryModelRead& read, uint8_t* image, uint32_t size, bool damaged) {
  int32_t result = damaged ? 0 : 1;
  if (image && !damaged) {
    read.layout = AcceptedLayout(image, size, read.old_reader);
    if (read.layout) {
      if (size < kModelHeaderSize) {
        result = 0;
      } else {
        read.data = {image, image + size};
        CreateDeferredLinkList();
        result = ReadChunks(read) == kChunkDamaged ? 0 : 1;
      }
    }
  }
  ApplyDeferredLinks();
  if (!read.old_reader && read.model->root) ResolveAttachTargets(read.model->root, read.model->root);
  if (image) MemFree(image);
  ReleaseLoadedObjects();
  return result;
}

// The new reader over a file block it owns.
int32_t ReadNewImage(ModelRecord* model, uint8_t* file, uint32_t size, Frame* parent) {
  BinaryModelRead read = {nullptr, 0, model, parent, {}};
  if (!file || !CreateObjectIdTable()) {
    if (file) MemFree(file);
    return ReadModelImage(read, nullptr, 0, false);
  }
  if (!model->compressed) return ReadModelImage(read, file, size, false);
  uint8_t* image = nullptr;
  uint32_t length = 0;
  const UnpackResult unpacked = UnpackModelImage(file, size, &image, &length);
  MemFree(file);
  return ReadModelImage(read, image, length, unpacked == kUnpackDamaged);
}

struct OldOutputs {
  Frame** root;
  AnimationSet** animations;
  MaterialAnimationSet** materials;
  TextureAnimationSet** textures;
  LightAnimationSet** lights;
  ParticleSet** particles;
  MorphAnimationSet** morphs;
};

template <typename T>
void Hand(T** out, T* value) {
  if (out) *out = value;
}

// The old reader fills a record of its own and hands its seven fields out.
int32_t ReadOldImage(const OldOutputs& out, uint8_t* file, uint32_t size, Frame* parent) {
  ModelRecord model = {};
  BinaryModelRead read = {nullptr, 1, &model, parent, {}};
  int32_t result;
  if (!file || !CreateObjectIdTable()) {
    if (file) MemFree(file);
    result = ReadModelImage(read, nullptr, 0, false);
  } else {
    result = ReadModelImage(read, file, size, false);
  }
  Hand(out.root, model.root);
  Hand(out.animations, model.animation_set);
  Hand(out.materials, model.material_animation_set);
  Hand(out.textures, model.texture_animation_set);
  Hand(out.lights, model.light_animation_set);
  Hand(out.particles, model.particle_set);
  Hand(out.morphs, model.morph_animation_set);
  return result;
}

uint8_t* CopyBytes(const void* bytes, uint32_t size) {
  if (!bytes || size > INT32_MAX) return nullptr;
  uint8_t* block = FileBlock(size);
  if (block && size) std::memcpy(block, bytes, size);
  return block;
}

}  // namespace

int32_t ReadBinaryModel(ModelRecord* model, const char* path, const char* prefix, Frame* parent) {
  (void)prefix;
  if (!model) return 1;
  ClearModelOutputs(model);
  EnterModelFolder(path);
  uint32_t size = 0;
  uint8_t* file = path ? ReadModelFile(path, &size) : nullptr;
  return ReadNewImage(model, file, size, parent);
}

int32_t ReadBinaryModelBytes(ModelRecord* model, const void* bytes, uint32_t size, Frame* parent) {
  if (!model) return 1;
  ClearModelOutputs(model);
  return ReadNewImage(model, CopyBytes(bytes, size), size, parent);
}

int32_t ReadBinaryModelOld(const char* path, const char* prefix, Frame* parent, Frame** root,
                           AnimationSet** animations, MaterialAnimationSet** materials,
                           TextureAnimationSet** textures, LightAnimationSet** lights,
                           ParticleSet** particles, MorphAnimationSet** morphs) {
  (void)prefix;
  const OldOutputs out = {root, animations, materials, textures, lights, particles, morphs};
  EnterModelFolder(path);
  uint32_t size = 0;
  uint8_t* file = path ? ReadModelFile(path, &size) : nullptr;
  return ReadOldImage(out, file, size, parent);
}

int32_t ReadBinaryModelOldBytes(const void* bytes, uint32_t size, Frame* parent, Frame** root,
                                AnimationSet** animations, MaterialAnimationSet** materials,
                                TextureAnimationSet** textures, LightAnimationSet** lights,
                                ParticleSet** particles, MorphAnimationSet** morphs) {
  const OldOutputs out = {root, animations, materials, textures, lights, particles, morphs};
  return ReadOldImage(out, CopyBytes(bytes, size), size, parent);
}

void PrefixFrameName(EngineObject* object, const char* name) {
  if (!ModelNamePrefix) {
    SetObjectName(object, name);
    return;
  }
  char joined[2 * kObjectNameSize];
  JoinTexts(joined, sizeof joined, ModelNamePrefix, name);
  SetObjectName(object, joined);
}

int32_t CheckRecordSum(const uint32_t* first, const char* last, uint32_t stored) {
  const auto* begin = reinterpret_cast<const char*>(first);
  const uint32_t words = static_cast<uint32_t>((last - begin + 1) / 4);
  return RecordSum(first, words) == stored ? 1 : 0;
}

void ResolveAttachTargets(Frame* root, Frame* frame) {
  if (!root || !frame) return;
  if (frame->attach_name[0] && !frame->attach_target) {
    if (frame->attach_mode == 1) {
      Frame* target = nullptr;
      if (FindFrameByName(root, frame->attach_name, &target)) frame->attach_target = target;
    } else if (frame->attach_mode == 2) {
      EngineObject* found = FindObjectByName(frame->attach_name, kTypeFrame);
      if (found) {
        ReleaseObject(found);
        frame->attach_target = reinterpret_cast<Frame*>(found);
        AddFrameChild(frame->attach_target, frame);
      }
    }
  }
  // The next node is taken before a child is visited: an attached child leaves this list.
  for (FrameChildNode* node = frame->first_child; node;) {
    FrameChildNode* next = node->next;
    ResolveAttachTargets(root, node->child);
    node = next;
  }
}

void CopyFileText(char* out, size_t room, const void* field, size_t width) {
  if (room == 0) return;
  const auto* text = static_cast<const char*>(field);
  size_t n = 0;
  while (n < width && n + 1 < room && text[n] != '\0') ++n;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

AlignedScratch::~AlignedScratch() {
  for (int i = 0; i < 3; ++i) {
    if (blocks[i]) MemFree(blocks[i]);
    if (widened[i]) MemFree(widened[i]);
  }
}

const void* AlignedScratch::View(int slot, const uint8_t* bytes, uint64_t size) {
  // An empty array is never read through its pointer: it needs no copy, wherever it lies (an
  // empty index array after an odd index count is not 4-byte aligned).
  if (size == 0 || (reinterpret_cast<uintptr_t>(bytes) & 3) == 0) return bytes;
  if (size > INT32_MAX) return nullptr;
  if (sizes[slot] < size) {
    if (blocks[slot]) MemFree(blocks[slot]);
    blocks[slot] = MemAlloc(static_cast<int32_t>(size));
    sizes[slot] = blocks[slot] ? static_cast<uint32_t>(size) : 0;
    if (!blocks[slot]) return nullptr;
  }
  std::memcpy(blocks[slot], bytes, size);
  return blocks[slot];
}

const MeshVertex* AlignedScratch::Vertices(int slot, const uint8_t* bytes, uint32_t count,
                                           uint32_t size) {
  if (count == 0) return reinterpret_cast<const MeshVertex*>(bytes);
  const void* aligned = View(slot, bytes, uint64_t{count} * size);
  if (!aligned || size == sizeof(MeshVertex)) return static_cast<const MeshVertex*>(aligned);
  if (widened[slot]) MemFree(widened[slot]);
  widened[slot] = size == sizeof(WeightedVertex)
                      ? ExpandWeightedToMeshVertices(static_cast<const WeightedVertex*>(aligned), count)
                      : ExpandToMeshVertices(aligned, count);
  return widened[slot];
}

bool ReadSetCount(ModelBytes& rest, uint32_t* count) {
  const uint8_t* header = rest.Take(kSetHeaderSize);
  if (!header) return false;
  std::memcpy(count, header + kSetHeaderCountOffset, 4);
  return true;
}
