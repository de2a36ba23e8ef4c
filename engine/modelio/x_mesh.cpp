// Mesh objects of a model text: vertices, faces and the lists inside a Mesh, made into one Mesh
// or, with two or more materials, a MeshList of one sub-mesh per material.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/base/name_registry.h"
#include "engine/modelio/x_load_state.h"
#include "engine/render/mesh.h"

namespace {

// The faces of a Mesh: face f's vertex indices are indices[starts[f] .. starts[f + 1]).
struct FaceList {
  std::vector<int32_t> starts{0};
  std::vector<int32_t> indices;
  int32_t Count() const { return static_cast<int32_t>(starts.size()) - 1; }
  int32_t Size(int32_t f) const { return starts[f + 1] - starts[f]; }
  const int32_t* Face(int32_t f) const { return indices.data() + starts[f]; }
};

// Reads count faces (each a count n and n indices). With vertex_count not negative an index
// outside 0 .. vertex_count - 1 refuses the text.
const char* ReadFaces(const char* p, FaceList* faces, int32_t vertex_count) {
  XLexer* lexer = &XLoad.lexer;
  int32_t count = 0;
  p = ReadInt(lexer, p, &count);
  if (!XTextHolds(p, count, 1)) return p;
  faces->starts.reserve(static_cast<size_t>(count) + 1);
  for (int32_t f = 0; f < count && !lexer->failed; ++f) {
    int32_t n = 0;
    p = ReadInt(lexer, p, &n);
    if (!XTextHolds(p, n, 1)) return p;
    for (int32_t k = 0; k < n; ++k) {
      int32_t index = 0;
      p = ReadInt(lexer, p, &index);
      if (vertex_count >= 0 && (index < 0 || index >= vertex_count)) {
        RefuseXText();
        return p;
      }
      faces->indices.push_back(index);
    }
    faces->starts.push_back(static_cast<int32_t>(faces->indices.size()));
  }
  return p;
}

const char* ReadFloats(const char* p, std::vector<float>* out, int32_t count, int32_t each) {
  if (!XTextHolds(p, count, each)) return p;
  out->resize(static_cast<size_t>(count) * each);
  for (float& value : *out) p = ReadFloat(&XLoad.lexer, p, &value);
  return p;
}

// Fans face f into triangles (the first index, then k - 1 and k for each further index), with
// each source index mapped through remap. Faces of fewer than three indices give none.
void FanFace(const FaceList& faces, int32_t f, const int32_t* remap, std::vector<uint16_t>* out) {
  const int32_t* face = faces.Face(f);
  for (int32_t k = 2; k < faces.Size(f); ++k) {
    out->push_back(static_cast<uint16_t>(remap ? remap[face[0]] : face[0]));
    out->push_back(static_cast<uint16_t>(remap ? remap[face[k - 1]] : face[k - 1]));
    out->push_back(static_cast<uint16_t>(remap ? remap[face[k]] : face[k]));
  }
}

// A Mesh of the vertices and triangles, or null when it cannot be made (over 65535 vertices).
Mesh* BuildMesh(const MeshVertex* vertices, uint32_t count, const std::vector<uint16_t>& indices) {
  Mesh* mesh = nullptr;
  if (CreateMesh(&mesh, kMeshVertexFormat, count) != 0) return nullptr;
  if (SetMeshVertices(mesh, vertices, count, indices.data(),
                      static_cast<uint32_t>(indices.size())) != 0) {
    ReleaseObject(mesh);
    return nullptr;
  }
  return mesh;
}

// One sub-mesh per material slot from the faces of that material number; a vertex used by
// several materials is copied into each sub-mesh and keeps its source index.
MeshList* BuildMeshList(const std::vector<MeshVertex>& vertices, const FaceList& faces,
                        const MeshMaterialList& materials) {
  MeshList* list = nullptr;
  if (CreateMeshList(&list) != 0) return nullptr;
  const int32_t vertex_count = static_cast<int32_t>(vertices.size());
  std::vector<int32_t> remap(vertex_count, -1);
  std::vector<int32_t> stamp(vertex_count, -1);  // the slot that last copied the vertex
  std::vector<MeshVertex> sub_vertices;
  std::vector<uint16_t> sub_indices;
  const int32_t listed = static_cast<int32_t>(materials.face_materials.size());
  for (int32_t t = 0; t < materials.slot_count; ++t) {
    sub_vertices.clear();
    sub_indices.clear();
    for (int32_t f = 0; f < faces.Count(); ++f) {
      // Faces past the listed material numbers take material 0.
      const int32_t material = f < listed ? materials.face_materials[f] : 0;
      if (material != t || faces.Size(f) < 3) continue;
      const int32_t* face = faces.Face(f);
      for (int32_t k = 0; k < faces.Size(f); ++k) {
        const int32_t v = face[k];
        if (stamp[v] == t) continue;
        stamp[v] = t;
        remap[v] = static_cast<int32_t>(sub_vertices.size());
        sub_vertices.push_back(vertices[v]);
      }
      FanFace(faces, f, remap.data(), &sub_indices);
    }
    if (sub_indices.empty()) continue;
    Mesh* sub = BuildMesh(sub_vertices.data(), static_cast<uint32_t>(sub_vertices.size()),
                          sub_indices);
    if (!sub) continue;
    sub->primitive_kind = sub_indices.size() == 3 ? 1 : 0;
    ApplyMeshMaterial(sub, materials.slots[t], false);
    AddMeshListMesh(list, sub);
    ReleaseObject(sub);
  }
  return list;
}

}  // namespace

const char* ReadMeshMaterialList(const char* p, MeshMaterialList* out) {
  XLexer* lexer = &XLoad.lexer;
  char name[kXNameSize];
  p = ReadXObjectStart(lexer, p, name, sizeof name);
  int32_t material_count = 0, listed = 0;
  p = ReadInt(lexer, p, &material_count);
  p = ReadInt(lexer, p, &listed);
  if (!XTextHolds(p, listed, 1) || !XTextHolds(p, material_count, 1)) return p;
  out->face_materials.assign(listed, 0);
  for (int32_t& material : out->face_materials) p = ReadInt(lexer, p, &material);
  out->slots.clear();
  // Two or more materials of which the faces use one: only that one is kept, as material 0.
  bool all_equal = listed > 0;
  for (int32_t f = 1; all_equal && f < listed; ++f)
    all_equal = out->face_materials[f] == out->face_materials[0];
  const int32_t only = material_count >= 2 && all_equal ? out->face_materials[0] : -1;
  if (only >= 0) out->face_materials.assign(listed, 0);

  for (int32_t q = 0; q < material_count && !lexer->failed; ++q) {
    p = SkipSeparators(lexer, p);
    if (lexer->failed || *p == '}') break;
    const bool kept = only < 0 || q == only;
    if (*p == '{') {
      char reference[kXNameSize];
      p = ReadXReference(lexer, p, reference, sizeof reference);
      const int32_t entry = kept ? FindMaterialEntry(reference) : -1;
      if (entry >= 0) out->slots.push_back(entry);
    } else if (MatchesXKeyword(lexer, p, "Material ")) {
      if (kept) {
        int32_t entry = -1;
        p = ReadMaterial(p, &entry);
        if (entry >= 0) out->slots.push_back(entry);
      } else {
        p = SkipMaterial(p);
      }
    } else {
      p = SkipUnknownXItem(lexer, p);
    }
  }
  out->slot_count = static_cast<int32_t>(out->slots.size());
  return SkipXObjectBody(lexer, p);
}

const char* ReadMeshNormals(const char* p, MeshNormals* out) {
  XLexer* lexer = &XLoad.lexer;
  char name[kXNameSize];
  p = ReadXObjectStart(lexer, p, name, sizeof name);
  int32_t count = 0;
  p = ReadInt(lexer, p, &count);
  p = ReadFloats(p, &out->normals, count, 3);
  FaceList faces;
  if (!lexer->failed) p = ReadFaces(p, &faces, -1);
  out->face_starts = std::move(faces.starts);
  out->indices = std::move(faces.indices);
  return SkipXObjectBody(lexer, p);
}

const char* ReadMeshTextureCoords(const char* p, std::vector<float>* uv) {
  XLexer* lexer = &XLoad.lexer;
  char name[kXNameSize];
  p = ReadXObjectStart(lexer, p, name, sizeof name);
  int32_t count = 0;
  p = ReadInt(lexer, p, &count);
  p = ReadFloats(p, uv, count, 2);
  return SkipXObjectBody(lexer, p);
}

const char* ReadMesh(const char* p, EngineObject** out, Frame* owner) {
  *out = nullptr;
  XLexer* lexer = &XLoad.lexer;
  char name[kXNameSize];
  p = ReadXObjectStart(lexer, p, name, sizeof name);
  int32_t vertex_count = 0;
  p = ReadInt(lexer, p, &vertex_count);
  std::vector<float> positions;
  p = ReadFloats(p, &positions, vertex_count, 3);
  FaceList faces;
  if (!lexer->failed) p = ReadFaces(p, &faces, vertex_count);

  MeshMaterialList materials{};
  MeshNormals normals;
  std::vector<float> uv;
  while (!lexer->failed) {
    p = SkipSeparators(lexer, p);
    if (lexer->failed) break;
    if (*p == '}') {
      ++p;
      break;
    }
    if (MatchesXKeyword(lexer, p, "MeshMaterialList ")) {
      materials = MeshMaterialList{};  // a later list replaces an earlier one
      p = ReadMeshMaterialList(p, &materials);
    } else if (MatchesXKeyword(lexer, p, "MeshNormals ")) {
      normals = MeshNormals{};
      p = ReadMeshNormals(p, &normals);
    } else if (MatchesXKeyword(lexer, p, "MeshTextureCoords ")) {
      p = ReadMeshTextureCoords(p, &uv);
    } else if (MatchesXKeyword(lexer, p, "XSkinMeshHeader ")) {
      // Its SkinWeights follow it in the Mesh; the skin pass reads them once the frames exist.
      char unused[kXNameSize];
      p = ReadXObjectStart(lexer, p, unused, sizeof unused);
      XLoad.skin_headers.push_back(SkinHeaderRef{p, owner, vertex_count});
      p = SkipXObjectBody(lexer, p);
    } else {
      // VertexDuplicationIndices, SkinWeights and objects the reader does not know.
      p = SkipUnknownXItem(lexer, p);
    }
  }
  if (lexer->failed) return p;

  std::vector<MeshVertex> vertices(vertex_count);
  for (int32_t i = 0; i < vertex_count; ++i) {
    MeshVertex& v = vertices[i];
    v.x = positions[3 * i];
    v.y = positions[3 * i + 1];
    v.z = positions[3 * i + 2];
    v.blend_weight = static_cast<float>(i);  // the source index, which the skin pass reads
    if (2 * static_cast<size_t>(i) + 1 < uv.size()) {
      v.tu0 = uv[2 * i];
      v.tv0 = uv[2 * i + 1];
    }
  }
  // Normals walk the normal faces beside the faces: each vertex keeps the normal of its last use.
  const int32_t normal_count = static_cast<int32_t>(normals.normals.size() / 3);
  const int32_t normal_faces = static_cast<int32_t>(normals.face_starts.size()) - 1;
  for (int32_t f = 0; f < faces.Count() && f < normal_faces; ++f) {
    const int32_t* face = faces.Face(f);
    const int32_t* normal_face = normals.indices.data() + normals.face_starts[f];
    const int32_t n = std::min(faces.Size(f), normals.face_starts[f + 1] - normals.face_starts[f]);
    for (int32_t k = 0; k < n; ++k) {
      const int32_t ni = normal_face[k];
      if (ni < 0 || ni >= normal_count) continue;
      MeshVertex& v = vertices[face[k]];
      v.nx = normals.normals[3 * ni];
      v.ny = normals.normals[3 * ni + 1];
      v.nz = normals.normals[3 * ni + 2];
    }
  }

  EngineObject* made = nullptr;
  int32_t type = kTypeMesh;
  if (materials.slot_count < 2) {
    std::vector<uint16_t> indices;
    for (int32_t f = 0; f < faces.Count(); ++f) FanFace(faces, f, nullptr, &indices);
    Mesh* mesh = BuildMesh(vertices.data(), static_cast<uint32_t>(vertex_count), indices);
    if (mesh) {
      mesh->primitive_kind = vertex_count == 3 ? 1 : 0;
      ApplyMeshMaterial(mesh, materials.slot_count > 0 ? materials.slots[0] : -1, true);
      made = AsObject(mesh);
    }
  } else {
    type = kTypeMeshList;
    made = AsObject(BuildMeshList(vertices, faces, materials));
  }
  if (!made) return p;  // a Mesh of more than 65535 vertices is left out

  if (name[0]) {
    // A model loaded twice shares its named meshes.
    char full[kXNameSize];
    FormatXName(full, sizeof full, "%s@%s", name, XLoad.file_name);
    EngineObject* registered = FindObjectByName(full, type);
    if (registered) {
      ReleaseObject(made);
      made = registered;
    } else {
      SetObjectName(made, full);
    }
  }
  *out = made;
  return p;
}
