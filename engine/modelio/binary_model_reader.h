// The binary model readers: a binary model file (binary_model_format.h) turned into live engine
// objects, made through each type's own create and key-setting operations, linked by the file's
// ids and named. The new reader (versions K to N) fills a ModelRecord; the old reader (F to I)
// fills seven outputs. The model loader calls them after it has set ModelNamePrefix and
// ModelFileVersion.
//
// Results: 1 after a read that ended normally, also when the file could not be read or its
// header was refused (everything stays empty then; the loader fails for want of a root frame)
// and when a key array could not grow or, under StrictModelChecks, a checksum did not match
// (what was read stays). 0 for a damaged file: a record, count or size running past the bytes
// there, counts an object refuses, a parent or first key the file cannot mean. What was built
// before the damage stays in the outputs for the caller to release (ReleaseModelObjects).
#pragma once

#include <cstdint>

#include "engine/modelio/model_record.h"

struct AnimationSet;
struct EngineObject;
struct Frame;
struct LightAnimationSet;
struct MaterialAnimationSet;
struct MorphAnimationSet;
struct ParticleSet;
struct TextureAnimationSet;

// The file name and extension of the file being read, joined with their dot and upper-cased.
constexpr int kModelFileNameSize = 260;
extern char ModelFileName[kModelFileNameSize];
// The name prefix of the current load (null: none), set by the loader.
extern const char* ModelNamePrefix;

// Reads versions K to N (and F to I with the new reader's rules) into the record's root frame
// and its eleven set fields. A record whose compressed flag is set holds a version N file. The
// prefix argument is not used: frame names take ModelNamePrefix.
int32_t ReadBinaryModel(ModelRecord* model, const char* path, const char* prefix, Frame* parent);
int32_t ReadBinaryModelOld(const char* path, const char* prefix, Frame* parent, Frame** root,
                           AnimationSet** animations, MaterialAnimationSet** materials,
                           TextureAnimationSet** textures, LightAnimationSet** lights,
                           ParticleSet** particles, MorphAnimationSet** morphs);

// The same readers over a file's bytes held in memory (the bytes are not changed); the path
// steps (file name, current folder) are left out and ModelFileName is left as it is.
int32_t ReadBinaryModelBytes(ModelRecord* model, const void* bytes, uint32_t size, Frame* parent);
int32_t ReadBinaryModelOldBytes(const void* bytes, uint32_t size, Frame* parent, Frame** root,
                                AnimationSet** animations, MaterialAnimationSet** materials,
                                TextureAnimationSet** textures, LightAnimationSet** lights,
                                ParticleSet** particles, MorphAnimationSet** morphs);

// SetObjectName with ModelNamePrefix before the name when a prefix is set.
void PrefixFrameName(EngineObject* object, const char* name);
// 1 when stored equals RecordSum over the words from first up to the byte last.
int32_t CheckRecordSum(const uint32_t* first, const char* last, uint32_t stored);
// The attach pass over frame and its subtree, each frame before its children: a frame with an
// attach name and no target is attached by its mode (1: the frame of that name below root;
// 2: the registered frame of that name, which the frame then hangs under); other modes do
// nothing. No model file stores a mode, so after a read the pass changes nothing.
void ResolveAttachTargets(Frame* root, Frame* frame);
// Gives each vertex of both rest copies of the frame's blend mesh the normal of the first vertex
// at exactly its position and first uv among the meshes of the frame's visual, then of its blend
// reference frame's visual. Nothing without a blend mesh, a visual or a reference frame.
void CopyBlendMeshNormals(Frame* frame);
