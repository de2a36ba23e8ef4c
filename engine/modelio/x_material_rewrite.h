// The material rewriters of the .x text tools: gathering a file's Material blocks into named
// top-level materials (equal ones merged) and relinking the meshes to them by reference, or
// writing a given material list and relinking to it.
//
// The output holds a new header, one Material block per list entry, and the input's text from
// its first "Frame " on with every Material block replaced by a reference "{name}". The text
// before the first frame (the old header, templates, top-level blocks) is not carried over.
//
// A Material that matches no entry of the list, or only an entry without a name (possible with
// WriteMaterialsAndRelink), keeps its inline block unchanged, so that no mesh loses its look.
#pragma once

#include <cstdint>

#include "engine/modelio/x_lexer.h"
#include "engine/modelio/x_reader.h"
#include "engine/modelio/x_text_output.h"

// The material list of a rewrite, in global memory (GlobalAlloc, GMEM_FIXED), grown one entry at
// a time; emptied and its name counter set to 0 at the start of each material rewrite.
struct RewriteMaterialList {
  MaterialEntry* entries;  // null while empty
  int32_t count;
  int32_t generated_names;  // the next unnamed entry is "Mat%04d" of it
};
extern RewriteMaterialList RewriteMaterials;

// Reads the Material at position (its keyword) as the reader does: the optional name (cut to 63
// bytes), the eleven numbers and the optional TextureFilename; power 0 with a black specular,
// specular and emissive alpha 0, the rest zero. Returns the position after its closing brace;
// the lexer is failed when the Material is not whole.
const char* ParseXMaterial(XLexer* lexer, const char* position, MaterialEntry* entry);
// The index of the first entry equal to entry in every stored field but the name (texture file
// name, colours, reserved values and power, byte for byte), or -1.
int32_t FindEqualMaterial(const MaterialEntry* entries, int32_t count, const MaterialEntry* entry);
// Parses the Material at position and appends it to RewriteMaterials unless an equal entry is
// there, naming an unnamed one "Mat%04d"; *index is the entry it is (-1 on failure). The
// position after it; the lexer is failed when the Material is not whole or the list cannot grow.
const char* CollectMaterial(XLexer* lexer, const char* position, int32_t* index);
// Parses the Material at position and gives the index of the equal entry (or -1) in *index.
const char* MatchInlineMaterial(XLexer* lexer, const char* position, const MaterialEntry* entries,
                                int32_t count, int32_t* index);
// The Material block of the entry, with the texture file name when it is not empty.
void WriteMaterialBlock(XTextOutput* out, const MaterialEntry* entry, const char* texture_file);

// Each returns 1 when the output holds the rewrite; 0, with the output file as it was, when the
// input cannot be read, a Material is not whole, memory is short or a write failed.
int32_t ShareInlineMaterials(const char* input, const char* output);
// An entry with an empty name gives an unnamed block.
int32_t WriteMaterialsAndRelink(const char* input, const char* output, const MaterialEntry* entries,
                                int32_t count);
