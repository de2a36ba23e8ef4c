// The state of one .x text load and the readers that share it: the frame and mesh readers, the
// material table, the skin pass and the set readers. Only the reader's own files include this.
//
// Every reader takes the position of its object's keyword (or of its body, as stated) and
// returns the position after the object. A reader never reads past the text; where the grammar
// needs more than the text holds, or a check refuses what it reads, it marks the scan failed
// (XLoad.lexer.failed) and runs on to the end, and the entry point then throws the load away.
#pragma once

#include <host/d3d.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/object.h"
#include "engine/modelio/x_lexer.h"
#include "engine/modelio/x_reader.h"

struct Animation;
struct LightAnimation;
struct MaterialAnimation;
struct Mesh;
struct Particle;

// An XSkinMeshHeader seen in a Mesh, read again by the skin pass once every frame exists.
struct SkinHeaderRef {
  const char* position;  // of the header's body
  Frame* owner;          // the frame whose visual the Mesh became; no reference
  int32_t vertex_count;  // of the Mesh: SkinWeights indices must lie below it
};

// The sets a load made, the last of each kind (one reference each, the load's).
struct XLoadSets {
  AnimationSet* animation;
  MaterialAnimationSet* material_animation;
  TextureAnimationSet* texture_animation;
  LightAnimationSet* light_animation;
  ParticleSet* particle;
};

struct XLoadState {
  XLexer lexer;                      // over the load's text; failed refuses the load
  const char* prefix;                // put in front of object names and frame references
  char file_name[kXNameSize];        // "NAME.EXT" upper-cased; empty for texts in memory
  std::vector<MaterialEntry> materials;  // the material table; each made Material referenced
  int32_t unnamed_materials;         // numbers the generated material names
  std::vector<SkinHeaderRef> skin_headers;
  Frame* top_frame;
  XLoadSets sets;
  int32_t objects_read;              // top-level objects (not templates); none refuses the text
};

extern XLoadState XLoad;
// Numbers the top frames of every load of the run; never reset.
extern int32_t TopFrameCounter;

inline void RefuseXText() { XLoad.lexer.failed = true; }
// True when the rest of the text from position can hold count items of numbers_each numbers
// (each number takes a byte and a separator); refuses the text otherwise (negative counts too).
bool XTextHolds(const char* position, int64_t count, int32_t numbers_each);

// printf into a name buffer of size bytes; a longer result is cut there (names and built names
// are bounded by their buffers, never by the text).
void FormatXName(char* out, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Names the object "%s%s" with the load's prefix in front (cut to a name buffer).
void SetPrefixedName(EngineObject* object, const char* name);
// The registered frame named prefix + name, with a reference; null when none.
Frame* FindPrefixedFrame(const char* name);

// Frames and meshes (x_frame.cpp, x_mesh.cpp).
const char* ReadFrame(const char* position, Frame* parent);
// *out: the Mesh or MeshList made (one reference), or null when the Mesh gave none.
const char* ReadMesh(const char* position, EngineObject** out, Frame* owner);

// The lists inside a Mesh.
struct MeshMaterialList {
  int32_t slot_count;                // slots filled
  std::vector<int32_t> face_materials;  // per face of the list, the material number
  std::vector<int32_t> slots;           // per slot, its material-table index
};
struct MeshNormals {
  std::vector<float> normals;         // x, y, z each
  std::vector<int32_t> face_starts;   // per face, where its indices start in indices; one more
  std::vector<int32_t> indices;
};
const char* ReadMeshMaterialList(const char* position, MeshMaterialList* out);
const char* ReadMeshNormals(const char* position, MeshNormals* out);
const char* ReadMeshTextureCoords(const char* position, std::vector<float>* uv);

// The material table (x_material.cpp).
const char* ReadMaterial(const char* position, int32_t* entry_index);
// Passes over a Material without touching the table.
const char* SkipMaterial(const char* position);
int32_t FindMaterialEntry(const char* name);
// Gives the mesh the texture and Material of the table entry (out of range: "MAT-Create" when
// fallback is set, else nothing).
void ApplyMeshMaterial(Mesh* mesh, int32_t entry_index, bool fallback);
// Releases the table's references and empties it.
void FreeMaterialTable();

// The skin pass (x_skin.cpp): null without skinned meshes.
void ApplySkinWeights(Frame* top_frame, SkinEnvelopeSet** out);

// The key objects the set readers share (x_keys.cpp).
// A key block from its keyword: key type, key count, then per key the time, a value count (not
// used) and value_counts[type] values (types 0 to 4), each handed to add. A type without values
// is passed over with its whole block.
typedef void (*XKeyAdder)(void* context, int32_t type, float time, const float* values);
const char* ReadXKeyBlock(const char* position, const int32_t value_counts[5], XKeyAdder add,
                          void* context);
// A MaterialAnimationKey or ParticleMaterialKey from its keyword: the time and the key material
// (diffuse R, G, B, A; power, 0 without specular; specular R, G, B; emissive R, G, B; ambient
// white; alpha 0 on specular and emissive).
const char* ReadXMaterialKey(const char* position, float* time, D3DMATERIAL7* material);
// An unbound member set's reference lookups: prefix + name for frames, the bare name for
// Materials (their names carry no prefix).
Material* FindXMaterial(const char* name);

// The set objects (x_sets.cpp, x_particle_reader.cpp).
const char* ReadAnimationSet(const char* position, Frame* top_frame, AnimationSet** out);
const char* ReadAnimation(const char* position, Frame* top_frame, Animation** out);
const char* ReadMaterialAnimationSet(const char* position, MaterialAnimationSet** out);
const char* ReadMaterialAnimation(const char* position, MaterialAnimation** out);
const char* ReadTextureAnimationSet(const char* position, Frame* top_frame,
                                    TextureAnimationSet** out);
const char* ReadTextureAnimation(const char* position, Frame* top_frame,
                                 TextureAnimationSet* set);
const char* ReadLightAnimationSet(const char* position, LightAnimationSet** out);
const char* ReadLightAnimation(const char* position, LightAnimation** out);
const char* ReadParticleSet(const char* position, ParticleSet** out);
const char* ReadParticle(const char* position, Particle** out);
const char* ReadLookAtList(const char* position);
