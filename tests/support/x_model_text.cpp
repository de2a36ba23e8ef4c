/*
 * Turns a ModelDescription into .x text. WriteModelAsXText writes the header, then every material,
 * then each root frame with its whole subtree, then the animation tracks. WriteFrame recurses
 * through child frames and hands a frame's visual to WriteMesh, which ends each mesh with its skin
 * from WriteSkin. Materials are named xmat_ plus their index, and meshes refer to them only by
 * that name. Every line goes through Line, which ends it with CR LF.
 */
#include "tests/support/x_model_text.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Appends printf output and a CR LF.
void Line(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// vsnprintf returns the length it wanted, not the length it wrote. So the append clamps that
// value: a negative result appends nothing, and a 600-character line appends only the 511 bytes
// that fit in the buffer.
void Line(std::string* out, const char* format, ...) {
  char buffer[512];
  va_list arguments;
  va_start(arguments, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  out->append(buffer, n < 0 ? 0 : (n < static_cast<int>(sizeof buffer) ? n : sizeof buffer - 1));
  out->append("\r\n");
}

// Material 3 becomes "xmat_3". WriteMesh's material list refers to the material by this same name.
std::string MaterialName(int32_t index) { return "xmat_" + std::to_string(index); }

void WriteMaterials(const ModelDescription& model, std::string* out) {
  for (size_t i = 0; i < model.materials.size(); ++i) {
    const D3DMATERIAL7& m = model.materials[i].material;
    // The texture of the first part that uses the material.
    int32_t texture = -1;
    // Once texture is set, later matches fail the texture < 0 test, so the first part found in
    // mesh order decides. A material that no part uses keeps -1, and the range check below then
    // writes no TextureFilename.
    for (const ModelDescription::Mesh& mesh : model.meshes)
      for (const ModelDescription::Geometry& part : mesh.parts)
        if (texture < 0 && part.material == static_cast<int32_t>(i)) texture = part.textures[0];
    Line(out, "Material %s {", MaterialName(static_cast<int32_t>(i)).c_str());
    // The field order is diffuse RGBA, power, specular RGB, emissive RGB. Each colour list is
    // closed by ";;".
    Line(out, " %f;%f;%f;%f;;", m.dcvDiffuse.r, m.dcvDiffuse.g, m.dcvDiffuse.b, m.dcvDiffuse.a);
    Line(out, " %f;", m.dvPower);
    Line(out, " %f;%f;%f;;", m.dcvSpecular.r, m.dcvSpecular.g, m.dcvSpecular.b);
    Line(out, " %f;%f;%f;;", m.dcvEmissive.r, m.dcvEmissive.g, m.dcvEmissive.b);
    if (texture >= 0 && texture < static_cast<int32_t>(model.textures.size())) {
      Line(out, " TextureFilename {");
      Line(out, "  \"%s\";", model.textures[texture].name.c_str());
      Line(out, " }");
    }
    Line(out, "}");
  }
}

// Reads the 16 floats in memory order starting at _11, four to a line. Rows are separated by
// commas and the last row ends with ";;".
void WriteMatrix(const D3DXMATRIX& m, std::string* out) {
  const float* v = &m._11;
  for (int r = 0; r < 4; ++r)
    Line(out, "  %f,%f,%f,%f%s", v[4 * r], v[4 * r + 1], v[4 * r + 2], v[4 * r + 3],
         r == 3 ? ";;" : ",");
}

// Each envelope whose mesh index matches gets its own header and one SkinWeights per bone. Each
// bone names its frame by the frame's name and always gets the identity matrix as its offset.
void WriteSkin(const ModelDescription& model, int32_t mesh_index, std::string* out) {
  for (const ModelDescription::Envelope& envelope : model.envelopes) {
    if (envelope.mesh.mesh != mesh_index) continue;
    Line(out, " XSkinMeshHeader {");
    Line(out, "  2;");
    Line(out, "  4;");
    // The header's last value is the envelope's bone count.
    Line(out, "  %zu;", envelope.bones.size());
    Line(out, " }");
    for (const ModelDescription::Bone& bone : envelope.bones) {
      Line(out, " SkinWeights {");
      Line(out, "  \"%s\";", model.frames[bone.frame].name.c_str());
      Line(out, "  %zu;", bone.indices.size());
      for (size_t i = 0; i < bone.indices.size(); ++i)
        Line(out, "  %d%s", bone.indices[i], i + 1 < bone.indices.size() ? "," : ";");
      for (size_t i = 0; i < bone.weights.size(); ++i)
        Line(out, "  %f%s", bone.weights[i], i + 1 < bone.weights.size() ? "," : ";");
      WriteMatrix(D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), out);
      Line(out, " }");
    }
  }
}

// One Mesh of every part: vertices and triangles appended part after part, the part's material
// in the material list.
void WriteMesh(const ModelDescription& model, int32_t index, std::string* out) {
  const ModelDescription::Mesh& mesh = model.meshes[index];
  // The totals are needed before anything is written, because each list starts with its count and
  // each item's separator depends on whether it is the last.
  size_t vertices = 0, triangles = 0;
  for (const ModelDescription::Geometry& part : mesh.parts) {
    vertices += part.vertices.size();
    triangles += part.indices.size() / 3;
  }
  Line(out, "Mesh %s {", mesh.name.c_str());
  Line(out, " %zu;", vertices);
  size_t written = 0;
  for (const ModelDescription::Geometry& part : mesh.parts)
    for (const MeshVertex& v : part.vertices)
      Line(out, " %f;%f;%f;%s", v.x, v.y, v.z, ++written < vertices ? "," : ";");
  // Part indices are local to their part, so base shifts them. With parts of 4 and 3 vertices, the
  // second part's index 0 is written as 4. The lambda is called twice because MeshNormals repeats
  // the face list, with normals indexed like the vertices.
  auto faces = [&] {
    Line(out, " %zu;", triangles);
    size_t base = 0, done = 0;
    for (const ModelDescription::Geometry& part : mesh.parts) {
      // The t + 2 < size test skips a trailing incomplete triangle. This matches the
      // indices.size() / 3 used for the count.
      for (size_t t = 0; t + 2 < part.indices.size(); t += 3)
        Line(out, " 3;%zu,%zu,%zu;%s", base + part.indices[t], base + part.indices[t + 1],
             base + part.indices[t + 2], ++done < triangles ? "," : ";");
      base += part.vertices.size();
    }
  };
  faces();
  Line(out, " MeshNormals {");
  Line(out, " %zu;", vertices);
  written = 0;
  for (const ModelDescription::Geometry& part : mesh.parts)
    for (const MeshVertex& v : part.vertices)
      Line(out, " %f;%f;%f;%s", v.nx, v.ny, v.nz, ++written < vertices ? "," : ";");
  faces();
  Line(out, " }");
  Line(out, " MeshTextureCoords {");
  Line(out, " %zu;", vertices);
  written = 0;
  for (const ModelDescription::Geometry& part : mesh.parts)
    for (const MeshVertex& v : part.vertices)
      Line(out, " %f;%f;%s", v.tu0, v.tv0, ++written < vertices ? "," : ";");
  Line(out, " }");
  Line(out, " MeshMaterialList {");
  Line(out, " %zu;", mesh.parts.size());
  Line(out, " %zu;", triangles);
  size_t done = 0;
  // Each triangle gets its part's position in the list, not the material index. The list then
  // names one material per part, so two parts sharing a material still get two entries.
  for (size_t p = 0; p < mesh.parts.size(); ++p)
    for (size_t t = 0; t < mesh.parts[p].indices.size() / 3; ++t)
      Line(out, " %zu%s", p, ++done < triangles ? "," : ";");
  for (const ModelDescription::Geometry& part : mesh.parts)
    Line(out, " {%s}", MaterialName(part.material).c_str());
  Line(out, " }");
  WriteSkin(model, index, out);
  Line(out, "}");
}

void WriteFrame(const ModelDescription& model, int32_t index, std::string* out) {
  const ModelDescription::Frame& frame = model.frames[index];
  Line(out, "Frame %s {", frame.name.c_str());
  Line(out, " FrameTransformMatrix {");
  WriteMatrix(frame.local, out);
  Line(out, " }");
  // visual is an index into model.meshes; a negative value means the frame has no mesh.
  if (frame.visual >= 0) WriteMesh(model, frame.visual, out);
  // Children are found by scanning every frame for a matching parent, so they appear in the
  // frames' order. Only frames reachable from a root are ever written.
  for (size_t child = 0; child < model.frames.size(); ++child)
    if (model.frames[child].parent == index) WriteFrame(model, static_cast<int32_t>(child), out);
  Line(out, "}");
}

void WriteTracks(const ModelDescription& model, std::string* out) {
  // With no tracks, no AnimationSet is written at all.
  if (model.tracks.empty()) return;
  Line(out, "AnimationSet {");
  for (const ModelDescription::Track& track : model.tracks) {
    Line(out, " Animation {");
    Line(out, "  {%s}", model.frames[track.frame].name.c_str());
    const size_t n = track.keys.size();
    Line(out, "  AnimationKey {");
    Line(out, "   0;");
    Line(out, "   %zu;", n);
    for (size_t k = 0; k < n; ++k) {
      const TransformKey& key = track.keys[k];
      // Key type 0 holds the rotation as four values, w first and negated. Times are truncated to
      // int.
      Line(out, "   %d;4;%f,%f,%f,%f;;%s", static_cast<int>(key.time), -key.rotation.w,
           key.rotation.x, key.rotation.y, key.rotation.z, k + 1 < n ? "," : ";");
    }
    Line(out, "  }");
    // Type 1 writes the scale and type 2 the position, at the same key times as the rotation.
    for (int type = 1; type <= 2; ++type) {
      Line(out, "  AnimationKey {");
      Line(out, "   %d;", type);
      Line(out, "   %zu;", n);
      for (size_t k = 0; k < n; ++k) {
        const D3DXVECTOR3& v = type == 1 ? track.keys[k].scale : track.keys[k].position;
        Line(out, "   %d;3;%f,%f,%f;;%s", static_cast<int>(track.keys[k].time), v.x, v.y, v.z,
             k + 1 < n ? "," : ";");
      }
      Line(out, "  }");
    }
    Line(out, " }");
  }
  Line(out, "}");
}

}  // namespace

std::string WriteModelAsXText(const ModelDescription& model) {
  std::string out;
  Line(&out, "xof 0302txt 0032");
  WriteMaterials(model, &out);
  for (size_t i = 0; i < model.frames.size(); ++i)
    if (model.frames[i].parent < 0) WriteFrame(model, static_cast<int32_t>(i), &out);
  WriteTracks(model, &out);
  return out;
}
