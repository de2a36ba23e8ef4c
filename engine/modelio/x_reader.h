// The .x text reader: turns a model text of the engine's templates (Frame, Mesh, Material and
// the set objects) into engine objects: a new top frame under a given parent with the file's
// frames, meshes, materials, textures and lights, and the sets the file defines.
//
// Depends on the lexer (x_lexer.h), the render objects (frames, meshes, materials, textures,
// lights) and the animation sets. One load runs at a time; its state is the module's.
#pragma once

#include <cstddef>
#include <cstdint>

struct AnimationSet;
struct Frame;
struct LightAnimationSet;
struct Material;
struct MaterialAnimationSet;
struct MorphAnimationSet;
struct ParticleSet;
struct SkinEnvelopeSet;
struct TextureAnimationSet;

// One Material of a model text, as the material table of a load keeps it (and the rewriters
// write it back).
struct MaterialEntry {
  char name[64];
  char texture_file[416];  // empty without a TextureFilename
  float diffuse[4];        // R, G, B, A: the faceColor
  float specular[4];       // R, G, B, 0
  float emissive[4];       // R, G, B, 0
  float reserved[4];       // zero
  float power;             // 0 when the specular colour is black
  Material* material;      // made when a mesh first uses the entry; no reference of the table's
};

// Reads the Material at position (its keyword) under the lexer: the optional name into name, the
// eleven numbers and an optional TextureFilename into entry (power 0 with a black specular,
// specular and emissive alpha 0; entry's name left empty). Returns the position after its '}';
// the lexer is failed when the Material is not whole. The reader and the rewriters share it.
struct XLexer;
const char* ReadMaterialBody(XLexer* lexer, const char* position, char* name, size_t name_size,
                             MaterialEntry* entry);

// Reads the model file at path (from the open ModelArchive when there is one, else from disk)
// under parent (null: the scene root), naming its objects with prefix (null: none) in front. Any
// out pointer may be null: that result is then released at once; the morph result is never written.
// Sets the process's current directory to the file's folder, so that texture names resolve
// there. 1 with the outputs written (each set null when the file has none, every result with
// one reference for the caller); 0 with nothing written and nothing kept for a ".xsi" file, a
// file that cannot be read, or a text that the grammar cannot read to its end.
int32_t LoadXFile(const char* path, const char* prefix, Frame* parent, Frame** top_frame,
                  AnimationSet** animation_set, MaterialAnimationSet** material_animation_set,
                  TextureAnimationSet** texture_animation_set,
                  LightAnimationSet** light_animation_set, ParticleSet** particle_set,
                  MorphAnimationSet** morph_animation_set, SkinEnvelopeSet** skin_set);

// The same from length bytes of text in memory (copied, never changed), without a file name
// (meshes then carry none) and without the directory change. 1, or 0 as LoadXFile refuses.
int32_t LoadXText(const char* text, const char* prefix, int32_t length, Frame* parent,
                  Frame** top_frame, AnimationSet** animation_set,
                  MaterialAnimationSet** material_animation_set,
                  TextureAnimationSet** texture_animation_set,
                  LightAnimationSet** light_animation_set, ParticleSet** particle_set,
                  MorphAnimationSet** morph_animation_set, SkinEnvelopeSet** skin_set);
