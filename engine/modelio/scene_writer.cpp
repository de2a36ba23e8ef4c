/*
 * Writes a model's objects into the writer's chunk files in the version-M binary layout: frames
 * with their meshes, blend meshes and lights, the materials and textures those use, and a fog
 * record. Every object writer returns early when IsWrittenElseMark reports the object as already
 * handled, so a shared object gets one record and is otherwise referred to by its WriterObjectId.
 * WriteFrameRecords walks the frame tree depth first and, for each frame, writes the frame's
 * record before its attachments. The frame, mesh and blend-mesh records are built in zeroed
 * buffers, with fields placed at offsets from the layout table, so any field that is not set stays
 * zero.
 */
#include "engine/modelio/scene_writer.h"

#include <host/d3dxmath.h>
#include <host/win32.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/anim/blend_mesh.h"
#include "engine/modelio/binary_model_format.h"
#include "engine/modelio/writer_state.h"
#include "engine/render/camera.h"
#include "engine/render/frame.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;
// Record buffers have this size, and only the layout's size bytes of them are written, so each
// layout size used here must be at most 396.
constexpr uint32_t kMaxRecord = 396;  // the largest fixed record or header written here

// The lookup result is dereferenced without a check, so version M must be present in the layout
// table.
const BinaryModelLayout& Layout() {
  return *FindBinaryModelLayout(kModelVersionM);
}

uint32_t Id(const void* object) {
  return WriterObjectId(object);
}

// ---- Materials, textures, lights ---------------------------------------------------------------

void WriteMaterialRecord(Material* material) {
  if (!material || IsWrittenElseMark(material)) return;
  FileMaterialRecord record = {};
  PutText(reinterpret_cast<uint8_t*>(record.name), kMaterialNameSize, material->header.name);
  record.id = Id(material);
  record.material = material->device_material;
  // The stored diffuse alpha is the working alpha, so the file keeps the current transparency and
  // not the device material's own alpha.
  record.material.diffuse.a = material->working_alpha;
  record.working_alpha = material->working_alpha;
  // Computed after every other field is set, over whole 4-byte words from kRecordSumStart to the
  // end of the record.
  record.checksum = RecordSum(reinterpret_cast<const uint8_t*>(&record) + kRecordSumStart,
                              (sizeof record - kRecordSumStart) / 4);
  WriteChunkBytes(kChunkMaterials, &record, sizeof record);
}

// The size of an existing file that can be opened for reading; 0 otherwise.
uint32_t ImageFileSize(const char* path) {
  if (!path || !path[0]) return 0;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  const DWORD size = GetFileSize(file, nullptr);
  CloseHandle(file);
  // With no high word requested, a file of 4 GiB or more reports only its low 32 bits; any failure
  // gives 0.
  return size == INVALID_FILE_SIZE ? 0 : size;
}

void WriteTextureRecord(Texture* texture) {
  if (!texture || IsWrittenElseMark(texture)) return;
  FileTextureRecord record = {};
  PutText(reinterpret_cast<uint8_t*>(record.name), kMaterialNameSize, texture->header.name);
  record.id = Id(texture);
  // Only the file-name part of the path is stored, but the size below is taken from the full path,
  // and a missing file gives 0.
  PutTerminatedText(reinterpret_cast<uint8_t*>(record.image), kImageNameSize,
                    PathFileName(texture->file_name));
  record.image_size = ImageFileSize(texture->file_name);
  record.checksum = RecordSum(reinterpret_cast<const uint8_t*>(&record) + kRecordSumStart,
                              (sizeof record - kRecordSumStart) / 4);
  WriteChunkBytes(kChunkTextures, &record, sizeof record);
}

void WriteLightRecord(Light* light) {
  if (!light || IsWrittenElseMark(light)) return;
  FileLightRecord record = {};
  PutTerminatedText(reinterpret_cast<uint8_t*>(record.name), sizeof record.name,
                    light->header.name);
  record.id = Id(light);
  record.light = light->light;
  WriteChunkBytes(kChunkLights, &record, sizeof record);
}

// ---- Meshes ------------------------------------------------------------------------------------

void WriteObjectHead(TempChunkFile kind, const char* name, uint32_t id, uint32_t count) {
  FileObjectHead head = {};
  PutTerminatedText(reinterpret_cast<uint8_t*>(head.name), sizeof head.name, name);
  head.id = id;
  head.count = count;
  WriteChunkBytes(kind, &head, sizeof head);
}

// The head name of a mesh: its name before the first "@", fallback when it has none.
void HeadNameOf(const EngineObject* object, const char* fallback, char out[64]) {
  // Zeroed first so the bytes after the name are zero in the head.
  std::memset(out, 0, 64);
  PutNameBeforeAt(reinterpret_cast<uint8_t*>(out), 64, object->name, fallback);
}

// The geometry header, vertices and indices of one mesh, after its material and textures.
void WriteMeshGeometry(Mesh* mesh) {
  WriteMaterialRecord(mesh->material);
  // Clamped to 0..4 stages for the loops, while the header below still stores the raw
  // texture_count.
  const int32_t stages = mesh->texture_count < 0 ? 0
                         : mesh->texture_count > 4 ? 4
                                                   : mesh->texture_count;
  for (int32_t s = 0; s < stages; ++s) WriteTextureRecord(mesh->textures[s]);

  uint32_t vertex_count = 0;
  MeshVertex* vertices = nullptr;
  LockMeshVertices(mesh, &vertex_count, &vertices);
  // A failed lock leaves vertices null, and the count of 0 then writes no vertex bytes. The unlock
  // below still runs.
  if (!vertices) vertex_count = 0;
  const uint32_t index_count = mesh->indices ? mesh->index_count : 0;

  const MeshGeometryLayout& g = Layout().mesh;
  uint8_t header[kMaxRecord] = {};
  PutField(header, g.draw_mode, mesh->draw_mode);
  PutField(header, g.material, Id(mesh->material));
  for (int32_t s = 0; s < stages; ++s) {
    // A null stage leaves its id and both blend fields zero.
    if (!mesh->textures[s]) continue;
    PutField(header, g.textures + 4 * s, Id(mesh->textures[s]));
    PutField(header, g.source_blends + 4 * s, mesh->source_blend[s]);
    PutField(header, g.destination_blends + 4 * s, mesh->destination_blend[s]);
  }
  PutField(header, g.primitive, mesh->primitive_kind);
  PutField(header, g.z_bias, mesh->z_bias);
  PutField(header, g.vertex_count, vertex_count);
  PutField(header, g.index_count, index_count);
  PutField(header, g.texture_count, mesh->texture_count);
  PutField(header, g.priority, mesh->priority);
  PutField(header, g.distance_bias, mesh->distance_bias);
  WriteChunkBytes(kChunkMeshes, header, g.size);
  // The vertex bytes are written while the vertices are locked, and the unlock comes before the
  // indices are written.
  WriteChunkBytes(kChunkMeshes, vertices, vertex_count * sizeof(MeshVertex));
  UnlockMeshVertices(mesh);
  WriteChunkBytes(kChunkMeshes, mesh->indices, index_count * sizeof(uint16_t));
}

// A member's undeformed copy (kept for skin envelopes) back into its vertices.
void RestoreBindPose(Mesh* mesh) {
  if (!mesh->bind_pose || !mesh->vertices) return;
  std::memcpy(mesh->vertices, mesh->bind_pose, mesh->vertex_count * sizeof(MeshVertex));
  mesh->uploaded = 0;
}

void WriteMeshList(MeshList* list) {
  // Only non-null slots count, so a list with one live mesh among null slots takes the single-mesh
  // path.
  std::vector<Mesh*> members;
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->meshes[i]) members.push_back(list->meshes[i]);
  }
  char name[64];
  // In this path the member itself is not marked as written, and its name, not the list's, becomes
  // the head name.
  if (members.size() == 1) {
    // Read back as a single mesh registered under the list's id.
    HeadNameOf(AsObject(members[0]), "VB_unknown", name);
    WriteObjectHead(kChunkMeshes, name, Id(list), 1);
    WriteMeshGeometry(members[0]);
    return;
  }
  // No fallback here: a list without a name goes through PutNameBeforeAt with a null fallback.
  HeadNameOf(AsObject(list), nullptr, name);
  WriteObjectHead(kChunkMeshes, name, Id(list), static_cast<uint32_t>(members.size()));
  for (size_t i = 0; i < members.size(); ++i) {
    char sub_name[80];  // cut to the head's 64 bytes when written
    // "%3d" pads the index to three places with spaces. For example, member 7 of "Body" gives
    // "Body_  7".
    std::snprintf(sub_name, sizeof sub_name, "%s_%3d", name, static_cast<int>(i));
    // Marks the member so that a later reference to it writes no second copy; the return value is
    // not needed.
    IsWrittenElseMark(members[i]);
    WriteObjectHead(kChunkMeshes, sub_name, Id(members[i]), 1);
    // The live mesh is reset to its bind pose before it is written, so the file gets the
    // undeformed vertices and the mesh is marked for upload again.
    RestoreBindPose(members[i]);
    WriteMeshGeometry(members[i]);
  }
}

// ---- Blend meshes ------------------------------------------------------------------------------

void WriteBlendMeshRecord(BlendMesh* blend) {
  if (!blend || IsWrittenElseMark(blend)) return;
  WriteMaterialRecord(blend->material);
  // The count is unsigned here and only capped at 4. The raw count still goes into the header.
  const uint32_t stages = blend->texture_count > 4 ? 4 : blend->texture_count;
  for (uint32_t s = 0; s < stages; ++s) WriteTextureRecord(blend->textures[s]);

  // All three buffers are needed. Without any one of them, the header is written with zero counts
  // and no vertex or index bytes.
  const bool filled = blend->rest_a && blend->rest_b && blend->indices;
  const uint32_t vertex_count = filled ? blend->vertex_count : 0;
  const uint32_t index_count = filled ? blend->index_count : 0;

  // The head follows the material and texture records written above.
  WriteObjectHead(kChunkBlendMeshes, blend->header.name, Id(blend), 1);
  const BlendGeometryLayout& g = Layout().blend;
  uint8_t header[kMaxRecord] = {};
  PutField(header, g.material, Id(blend->material));
  PutField(header, g.texture_count, blend->texture_count);
  for (uint32_t s = 0; s < stages; ++s) {
    if (!blend->textures[s]) continue;
    PutField(header, g.textures + 4 * s, Id(blend->textures[s]));
    PutField(header, g.source_blends + 4 * s, blend->source_blend[s]);
    PutField(header, g.destination_blends + 4 * s, blend->destination_blend[s]);
  }
  PutField(header, g.draw_mode, blend->draw_mode);
  for (int w = 0; w < 3; ++w) PutField(header, g.words[w], blend->file_words[w]);
  PutField(header, g.vertex_count, vertex_count);
  PutField(header, g.index_count, index_count);
  WriteChunkBytes(kChunkBlendMeshes, header, g.size);
  WriteChunkBytes(kChunkBlendMeshes, blend->rest_a, vertex_count * sizeof(MeshVertex));
  WriteChunkBytes(kChunkBlendMeshes, blend->rest_b, vertex_count * sizeof(MeshVertex));
  WriteChunkBytes(kChunkBlendMeshes, blend->indices, index_count * sizeof(uint16_t));
}

// ---- Frames ------------------------------------------------------------------------------------

// IK mode 2: the local rotation from the frame's angles, the translation row kept.
void ApplyIkAngles(Frame* frame) {
  // The yaw, pitch and roll arguments take the Y, X and Z angles, so the rotation is about Z, then
  // X, then Y.
  D3DXMATRIX rotation;
  D3DXMatrixRotationYawPitchRoll(&rotation, frame->angles.y * kRadiansPerDegree,
                                 frame->angles.x * kRadiansPerDegree,
                                 frame->angles.z * kRadiansPerDegree);
  // Only the upper 3x3 block is overwritten (row r, column c at 4r+c), so the fourth row and
  // column keep their translation and w terms.
  float* local = &frame->local._11;
  const float* turned = &rotation._11;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) local[4 * r + c] = turned[4 * r + c];
  }
}

void WriteFrameRecord(Frame* frame) {
  const FrameRecordLayout& f = Layout().frame;
  uint8_t record[kMaxRecord] = {};
  PutTerminatedText(record + f.name, kFrameNameSize, frame->header.name);
  PutField(record, f.id, Id(frame));
  PutField(record, f.face_camera, frame->face_camera);
  PutField(record, f.words7, frame->file_words7);
  PutField(record, f.angles, frame->angles);
  PutField(record, f.no_fog, frame->no_fog);
  PutField(record, f.euler, frame->stored_euler);
  PutText(record + f.attach_name, kAttachNameSize, frame->attach_name);
  PutField(record, f.attach_target, Id(frame->attach_target));
  // The frame the save starts from is the top of the file, whatever it hangs under.
  PutField(record, f.parent, frame == ModelWriter.top ? 0u : Id(frame->parent));
  PutField(record, f.visual, Id(frame->visual));
  PutField(record, f.light, Id(frame->light));
  PutField(record, f.blend_mesh, Id(frame->blend_mesh));
  PutField(record, f.blend_reference, Id(frame->blend_reference));
  // Without an effector, all three IK fields stay zero, even when the frame has an IK mode.
  if (frame->ik_effector) {
    PutField(record, f.ik_effector, Id(frame->ik_effector));
    PutField(record, f.ik_joint_count, frame->ik_joint_count);
    PutField(record, f.ik_mode, frame->ik_mode);
  }
  // Mode 2 rewrites the frame's live local matrix, so both the saved matrix and the frame in
  // memory take the angles.
  if (frame->ik_mode == 2) ApplyIkAngles(frame);
  PutField(record, f.local, frame->local);
  WriteChunkBytes(kChunkFrames, record, f.size);
}

// The frame's record and attachments; false when it is skipped with its subtree.
bool WriteOneFrame(Frame* frame) {
  // A false return keeps WriteFrameRecords from pushing the frame's children. Particle-made frames
  // and frames written earlier therefore end the descent there.
  if (!frame || frame->particle_made || IsWrittenElseMark(frame)) return false;
  WriteFrameRecord(frame);
  WriteMeshRecords(frame->visual);
  WriteBlendMeshRecord(frame->blend_mesh);
  WriteLightRecord(frame->light);
  return true;
}

}  // namespace

int32_t WriteMeshRecords(EngineObject* visual) {
  if (!visual) return 0;
  const int32_t type = GetObjectType(visual);
  // Visuals of any other type write nothing and return 0, and are not marked.
  if ((type != kTypeMesh && type != kTypeMeshList) || IsWrittenElseMark(visual)) return 0;
  if (type == kTypeMeshList) {
    WriteMeshList(reinterpret_cast<MeshList*>(visual));
    return 1;
  }
  Mesh* mesh = reinterpret_cast<Mesh*>(visual);
  char name[64];
  HeadNameOf(visual, "VB_unknown", name);
  WriteObjectHead(kChunkMeshes, name, Id(mesh), 1);
  WriteMeshGeometry(mesh);
  return 1;
}

int32_t WriteFrameRecords(Frame* frame) {
  // Gives 0 when the starting frame itself is skipped.
  if (!WriteOneFrame(frame)) return 0;
  // Depth first without recursion: files can nest frames thousands deep.
  std::vector<FrameChildNode*> pending;
  if (frame->first_child) pending.push_back(frame->first_child);
  while (!pending.empty()) {
    FrameChildNode* node = pending.back();
    pending.pop_back();
    // The sibling is pushed before the child's children, so a whole subtree is popped before the
    // next sibling. For example, with root children A then B and a child C under A, the order is
    // root, A, C, B.
    if (node->next) pending.push_back(node->next);
    if (WriteOneFrame(node->child) && node->child->first_child) {
      pending.push_back(node->child->first_child);
    }
  }
  return 1;
}

void WriteFogRecord() {
  FileFogRecord record = {};
  // The flag fields are cast to 32-bit words. The record is built from the current global fog
  // settings, not from the model.
  record.enabled = static_cast<uint32_t>(FogSettings.FogEnabled);
  record.mode = FogSettings.FogMode;
  record.table = static_cast<uint32_t>(FogSettings.FogTable);
  record.range = static_cast<uint32_t>(FogSettings.FogRange);
  record.color = FogSettings.FogColor;
  record.start = FogSettings.FogStart;
  record.end = FogSettings.FogEnd;
  record.density = FogSettings.FogDensity;
  WriteChunkBytes(kChunkFog, &record, sizeof record);
}
