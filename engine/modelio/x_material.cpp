// Material objects of a model text and the load's material table: reading, naming, lookup by
// name, and the texture and Material a mesh gets from an entry.
#include <cstdio>
#include <cstring>

#include "engine/base/name_registry.h"
#include "engine/modelio/x_load_state.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"

namespace {

D3DMATERIAL7 EntryMaterialData(const MaterialEntry& entry) {
  D3DMATERIAL7 data = {};
  data.dcvDiffuse = {entry.diffuse[0], entry.diffuse[1], entry.diffuse[2], entry.diffuse[3]};
  data.dcvAmbient = {1.0f, 1.0f, 1.0f, 1.0f};
  data.dcvSpecular = {entry.specular[0], entry.specular[1], entry.specular[2], entry.specular[3]};
  data.dcvEmissive = {entry.emissive[0], entry.emissive[1], entry.emissive[2], entry.emissive[3]};
  data.dvPower = entry.power;
  return data;
}

// A new Material of the entry (with the texture in its first slot), named after it and kept in
// the entry; the table holds its reference until the load ends, so that an entry never points
// at a Material that a released mesh took with it.
Material* MakeEntryMaterial(MaterialEntry* entry, Texture* texture) {
  Material* material = nullptr;
  if (CreateMaterial(&material) != 0) return nullptr;
  const D3DMATERIAL7 data = EntryMaterialData(*entry);
  SetMaterialData(material, &data);
  material->textures[0] = texture;
  SetObjectName(AsObject(material), entry->name);
  if (entry->material) ReleaseObject(entry->material);
  entry->material = material;
  return material;
}

// The Material of a mesh without one of its own: white, ambient white, no highlight.
void ApplyCreatedMaterial(Mesh* mesh) {
  Material* material = nullptr;
  if (CreateMaterial(&material) != 0) return;
  D3DMATERIAL7 data = {};
  data.dcvDiffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  data.dcvAmbient = {1.0f, 1.0f, 1.0f, 1.0f};
  SetMaterialData(material, &data);
  SetObjectName(AsObject(material), "MAT-Create");
  SetMeshMaterial(mesh, material);
  ReleaseObject(material);
}

// A registered texture of that file name, or the file loaded and registered under it.
Texture* FindOrLoadTexture(const char* file, bool* loaded) {
  *loaded = false;
  Texture* texture = reinterpret_cast<Texture*>(FindObjectByName(file, kTypeTexture));
  if (texture) return texture;
  if (LoadTexture(&texture, file) != 0) return nullptr;
  *loaded = true;
  SetObjectName(AsObject(texture), file);
  // Pictures whose names begin with '0' are drawn with black transparent.
  if (file[0] == '0') SetTextureColorKey(texture, 0);
  return texture;
}

const char* ReadTextureFilename(XLexer* lexer, const char* p, char* file, size_t size) {
  char unused[kXNameSize];
  p = ReadXObjectStart(lexer, p, unused, sizeof unused);
  p = ReadBracedName(lexer, p, file, size);
  return SkipXObjectBody(lexer, p);
}

}  // namespace

const char* ReadMaterialBody(XLexer* lexer, const char* p, char* name, size_t name_size,
                             MaterialEntry* entry) {
  *entry = {};
  p = ReadXObjectStart(lexer, p, name, name_size);
  float values[11];
  for (float& value : values) p = ReadFloat(lexer, p, &value);
  char texture[kXNameSize] = "";
  while (!lexer->failed) {
    p = SkipSeparators(lexer, p);
    if (lexer->failed) break;
    if (*p == '}') {
      ++p;
      break;
    }
    if (MatchesXKeyword(lexer, p, "TextureFilename ")) {
      p = ReadTextureFilename(lexer, p, texture, sizeof texture);
    } else {
      p = SkipUnknownXItem(lexer, p);
    }
  }
  if (lexer->failed) return p;

  std::memcpy(entry->diffuse, values, sizeof entry->diffuse);
  const bool highlight = values[5] != 0.0f || values[6] != 0.0f || values[7] != 0.0f;
  entry->power = highlight ? values[4] : 0.0f;
  std::memcpy(entry->specular, values + 5, 3 * sizeof(float));
  std::memcpy(entry->emissive, values + 8, 3 * sizeof(float));
  FormatXName(entry->texture_file, sizeof entry->texture_file, "%s", texture);
  return p;
}

const char* ReadMaterial(const char* p, int32_t* entry_index) {
  *entry_index = -1;
  XLexer* lexer = &XLoad.lexer;
  char name[kXNameSize];
  MaterialEntry entry;
  p = ReadMaterialBody(lexer, p, name, sizeof name, &entry);
  if (lexer->failed) return p;
  const char* texture = entry.texture_file;
  if (name[0]) {
    const int32_t existing = FindMaterialEntry(name);
    if (existing >= 0) {  // the first definition of a name wins
      *entry_index = existing;
      return p;
    }
    FormatXName(entry.name, sizeof entry.name, "%s", name);
  } else if (texture[0]) {
    FormatXName(entry.name, sizeof entry.name, "%s_%3d", texture, XLoad.unnamed_materials++);
  } else {
    FormatXName(entry.name, sizeof entry.name, "Mat%3d", XLoad.unnamed_materials++);
  }
  XLoad.materials.push_back(entry);
  *entry_index = static_cast<int32_t>(XLoad.materials.size()) - 1;
  return p;
}

const char* SkipMaterial(const char* p) {
  return SkipXObject(&XLoad.lexer, p);
}

int32_t FindMaterialEntry(const char* name) {
  for (size_t i = 0; i < XLoad.materials.size(); ++i) {
    if (std::strncmp(XLoad.materials[i].name, name, sizeof XLoad.materials[i].name) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

void ApplyMeshMaterial(Mesh* mesh, int32_t entry_index, bool fallback) {
  if (entry_index < 0 || entry_index >= static_cast<int32_t>(XLoad.materials.size())) {
    if (fallback) ApplyCreatedMaterial(mesh);
    return;
  }
  MaterialEntry* entry = &XLoad.materials[entry_index];
  Texture* texture = nullptr;
  bool loaded = false;
  if (entry->texture_file[0]) {
    texture = FindOrLoadTexture(entry->texture_file, &loaded);
    if (texture) SetMeshTexture(mesh, texture);
  }
  // A texture loaded now gets a Material of its own; otherwise the entry's is shared.
  Material* material = entry->material;
  if (!material || loaded || (entry->texture_file[0] && !texture))
    material = MakeEntryMaterial(entry, texture);
  if (material) SetMeshMaterial(mesh, material);
  if (texture) ReleaseObject(texture);
}

void FreeMaterialTable() {
  for (MaterialEntry& entry : XLoad.materials) {
    if (entry.material) ReleaseObject(entry.material);
  }
  XLoad.materials.clear();
}
