// The binary model readers' chunks of scene objects: materials, textures, lights, meshes and
// mesh lists, blend meshes, frames and the fog record.
#include <cstdio>
#include <cstring>

#include "engine/anim/blend_mesh.h"
#include "engine/base/engine_math.h"
#include "engine/base/name_registry.h"
#include "engine/base/options.h"
#include "engine/modelio/binary_model_read.h"
#include "engine/modelio/binary_model_reader.h"
#include "engine/modelio/model_object_ids.h"
#include "engine/render/camera.h"
#include "engine/render/frame.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"

namespace {

// A texture count above this marks a geometry block as damaged, so the stage loops in
// ReadMeshGeometry and ReadBlendMeshChunk index at most four stages of the blend arrays.
constexpr uint32_t kMaxStages = 4;
// Room for a record name, "_", an index, "@" and the file name; SetObjectName refuses what
// does not fit its own field.
constexpr size_t kBuiltNameSize = kObjectNameSize + 16 + kModelFileNameSize;

// Under StrictModelChecks a MATE or TEXT record whose checksum does not match ends the read.
bool ChecksumRefused(const BinaryModelRead& read, const uint8_t* record, uint32_t size) {
  // The old reader never checks sums, and the new one checks only under StrictModelChecks, so by
  // default a mismatch is read as if it matched.
  if (read.old_reader || !StrictModelChecks) return false;
  const uint32_t stored = FieldAt<uint32_t>(record, kRecordSumField);
  // The summed words start kRecordSumStart bytes into the record and run to its last byte, record
  // + size - 1.
  const auto* first = reinterpret_cast<const uint32_t*>(record + kRecordSumStart);
  // RecordSum reads the words with memcpy, so the record may lie at any offset.
  return !CheckRecordSum(first, reinterpret_cast<const char*>(record + size - 1), stored);
}

// Registers an object that a name lookup found; when the table holds it already, the lookup's
// reference is given back (the table keeps one reference per object).
void RegisterFoundObject(EngineObject* object, uint32_t id) {
  // An object the table holds already keeps its earlier id; this id stays unmapped, and only the
  // extra reference from the lookup is dropped.
  if (IsObjectLoaded(object)) {
    ReleaseObject(object);
    return;
  }
  // A refused registration also gives the lookup's reference back, so the object is not left with
  // an extra reference.
  if (!RegisterLoadedObject(object, id)) ReleaseObject(object);
}

// Typed lookups of objects registered under a file id; every caller treats null as "no such
// object" and goes on without the link.
Texture* FindTexture(uint32_t id) { return FindLoaded<Texture>(id, kTypeTexture); }
Material* FindMaterial(uint32_t id) { return FindLoaded<Material>(id, kTypeMaterial); }
Frame* FindFrame(uint32_t id) { return FindLoaded<Frame>(id, kTypeFrame); }

// One geometry block of a MESH record; null with *damaged set when the block runs past the
// bytes or the mesh refuses its counts or indices; null alone when memory is short.
Mesh* ReadMeshGeometry(const BinaryModelRead& read, ModelBytes& bytes, bool* damaged) {
  // The layout gives this version's field offsets, with kAbsent for fields the version does not
  // store.
  const MeshGeometryLayout& l = read.layout->mesh;
  *damaged = true;
  const uint8_t* head = bytes.Take(l.size);
  if (!head) return nullptr;
  const uint32_t vertex_count = FieldAt<uint32_t>(head, l.vertex_count);
  const uint32_t index_count = FieldAt<uint32_t>(head, l.index_count);
  // Versions that store no texture count have exactly one stage.
  const uint32_t texture_count =
      l.texture_count == kAbsent ? 1 : FieldAt<uint32_t>(head, l.texture_count);
  // TakeArray consumes count times size bytes and gives null when they run past the payload; for
  // example, 3 vertices of 32 bytes take 96 bytes, and 6 indices take 12.
  const uint8_t* vertices = bytes.TakeArray(vertex_count, l.vertex_size);
  const uint8_t* indices = bytes.TakeArray(index_count, 2);
  if (!vertices || !indices || texture_count > kMaxStages) return nullptr;
  Mesh* mesh = nullptr;
  // A vertex count that CreateMesh refuses counts as damage, because *damaged is still true.
  if (CreateMesh(&mesh, kMeshVertexFormat, vertex_count) != 0) return nullptr;
  AlignedScratch scratch;
  // The scratch gives the file vertices as MeshVertex values (slot 0) and the 2-byte indices (slot
  // 1) in its own storage, since the block may lie at any offset.
  const MeshVertex* wide = scratch.Vertices(0, vertices, vertex_count, l.vertex_size);
  const void* index_view = scratch.View(1, indices, uint64_t{index_count} * 2);
  // Scratch failure means memory is short, not that the file is damaged: the caller skips this
  // mesh and reads on, because its bytes are already consumed.
  if (!wide || !index_view) {
    *damaged = false;
    ReleaseObject(mesh);
    return nullptr;
  }
  // Vertices or indices the mesh refuses return null with *damaged still true, which ends the
  // chunk.
  if (SetMeshVertices(mesh, wide, vertex_count, static_cast<const uint16_t*>(index_view),
                      index_count) != 0) {
    ReleaseObject(mesh);
    return nullptr;
  }
  *damaged = false;
  // A material id that names no material read so far leaves the mesh without a material.
  if (Material* material = FindMaterial(FieldAt<uint32_t>(head, l.material))) {
    SetMeshMaterial(mesh, material);
  }
  for (uint32_t s = 0; s < texture_count; ++s) {
    // Texture ids are consecutive 4-byte words, one per stage; for example, stage 2 reads the word
    // at l.textures + 8.
    Texture* texture = FindTexture(FieldAt<uint32_t>(head, l.textures + 4 * static_cast<int32_t>(s)));
    if (!texture) continue;
    SetMeshTextureAt(mesh, static_cast<int>(s), texture);
    // Blend factors are copied only in versions that store them, and only for stages whose texture
    // was found.
    if (l.source_blends != kAbsent) {
      mesh->source_blend[s] = FieldAt<int32_t>(head, l.source_blends + 4 * static_cast<int32_t>(s));
      mesh->destination_blend[s] =
          FieldAt<int32_t>(head, l.destination_blends + 4 * static_cast<int32_t>(s));
    }
  }
  mesh->primitive_kind = FieldAt<int32_t>(head, l.primitive);
  // The z bias field's presence also stands for priority and distance bias, which are read only
  // with it.
  if (l.z_bias != kAbsent) {
    mesh->z_bias = FieldAt<int32_t>(head, l.z_bias);
    mesh->priority = FieldAt<uint32_t>(head, l.priority);
    mesh->distance_bias = FieldAt<uint32_t>(head, l.distance_bias);
  }
  const int32_t draw_mode = FieldAt<int32_t>(head, l.draw_mode);
  // A draw mode outside 1 to 3 keeps the mesh's own default.
  if (draw_mode >= 1 && draw_mode <= 3) mesh->draw_mode = draw_mode;
  return mesh;
}

// The sharing rule: a mesh of the same name made before (by this read or another) takes the new
// mesh's place, with the lookup's reference; else the new mesh gets the name.
Mesh* ShareOrNameMesh(const BinaryModelRead& read, Mesh* mesh, const char* name) {
  // The old reader always shares meshes; the new one shares unless NoMeshSharing is set.
  if (read.old_reader || !EngineOptions.NoMeshSharing) {
    if (EngineObject* found = FindObjectByName(name, kTypeMesh)) {
      ReleaseObject(mesh);
      // The new mesh is dropped, and the found mesh goes back carrying the lookup's reference,
      // which RegisterMesh hands to the table or gives back.
      return reinterpret_cast<Mesh*>(found);
    }
  }
  // A mesh that is not shared keeps its one reference and takes the built name, so later reads can
  // share it.
  SetObjectName(AsObject(mesh), name);
  return mesh;
}

// Registers a mesh the reader holds one reference of; a shared mesh the table holds already
// gives that reference back.
void RegisterMesh(Mesh* mesh, uint32_t id) {
  // A shared mesh already in the table is released without re-registering; otherwise only a
  // refused registration releases it, and an accepted one leaves the reference with the table.
  if (IsObjectLoaded(AsObject(mesh)) || !RegisterLoadedObject(AsObject(mesh), id)) {
    ReleaseObject(mesh);
  }
}

}  // namespace

// The payload is a run of fixed-size records: a partial record at the end is damage, a refused
// checksum ends the whole read, and per-record failures just skip that record.
ChunkResult ReadMaterialChunk(BinaryModelRead& read, ModelBytes payload) {
  while (payload.left() > 0) {
    const uint8_t* bytes = payload.Take(sizeof(FileMaterialRecord));
    if (!bytes) return kChunkDamaged;
    // The checksum is tested on the raw file bytes before they are copied into an aligned record.
    if (ChecksumRefused(read, bytes, sizeof(FileMaterialRecord))) return kChunkEndRead;
    FileMaterialRecord record;
    std::memcpy(&record, bytes, sizeof record);
    Material* material = nullptr;
    // A material that cannot be made skips this record; the read goes on.
    if (CreateMaterial(&material) != 0) continue;
    SetMaterialData(material, &record.material);
    // A refused id releases the material before it is named, so no named material is left outside
    // the table.
    if (!RegisterLoadedObject(AsObject(material), record.id)) {
      ReleaseObject(material);
      continue;
    }
    char name[kMaterialNameSize + 1];
    CopyFileText(name, sizeof name, record.name, sizeof record.name);
    char built[kBuiltNameSize];
    // An unnamed material is named by its id, padded to four places: id 7 gives "MATERIAL_#   7".
    if (!name[0]) {
      std::snprintf(built, sizeof built, "MATERIAL_#%4d", static_cast<int32_t>(record.id));
    } else if (!read.old_reader && EngineOptions.MaterialNamesWithFile) {
      std::snprintf(built, sizeof built, "%s@%s", name, ModelFileName);
    } else {
      std::snprintf(built, sizeof built, "%s", name);
    }
    SetObjectName(AsObject(material), built);
  }
  return kChunkRead;
}

ChunkResult ReadTextureChunk(BinaryModelRead& read, ModelBytes payload) {
  while (payload.left() > 0) {
    const uint8_t* bytes = payload.Take(sizeof(FileTextureRecord));
    if (!bytes) return kChunkDamaged;
    if (ChecksumRefused(read, bytes, sizeof(FileTextureRecord))) return kChunkEndRead;
    FileTextureRecord record;
    std::memcpy(&record, bytes, sizeof record);
    char name[kMaterialNameSize + 1], image[kImageNameSize + 1];
    CopyFileText(name, sizeof name, record.name, sizeof record.name);
    CopyFileText(image, sizeof image, record.image, sizeof record.image);
    // The same sharing rule as for meshes, with NoTextureSharing.
    const bool share = read.old_reader || !EngineOptions.NoTextureSharing;
    if (share) {
      // Sharing looks up the record name, and the texture found is registered under this file's
      // id.
      if (EngineObject* found = FindObjectByName(name, kTypeTexture)) {
        RegisterFoundObject(found, record.id);
        continue;
      }
      // When sharing, an id already mapped to any loaded object skips the record without loading
      // an image.
      if (FindAnyLoadedObject(record.id)) continue;
    }
    Texture* texture = nullptr;
    // The image is loaded by its image name; a failed or empty load skips the record.
    if (LoadTexture(&texture, image) != 0 || !texture) continue;
    if (!RegisterLoadedObject(AsObject(texture), record.id)) {
      ReleaseObject(texture);
      continue;
    }
    // A new texture is named by its image name, not by the record name that the sharing lookup
    // uses.
    SetObjectName(AsObject(texture), image);
  }
  return kChunkRead;
}

ChunkResult ReadLightChunk(BinaryModelRead&, ModelBytes payload) {
  while (payload.left() > 0) {
    FileLightRecord record;
    // Get copies a whole FileLightRecord; a partial record at the end is damage.
    if (!payload.Get(record)) return kChunkDamaged;
    Light* light = nullptr;
    if (CreateLight(&light, &record.light) != 0 || !light) continue;  // every light slot in use
    if (!RegisterLoadedObject(AsObject(light), record.id)) ReleaseObject(light);
  }
  return kChunkRead;
}

// Each object head is followed by one geometry block when its count is 1; any other count makes a
// mesh list of that many sub-heads, each followed by a block, and a count of 0 gives an empty
// list.
ChunkResult ReadMeshChunk(BinaryModelRead& read, ModelBytes payload) {
  while (payload.left() > 0) {
    FileObjectHead head;
    if (!payload.Get(head)) return kChunkDamaged;
    char name[kObjectNameSize + 1];
    CopyFileText(name, sizeof name, head.name, sizeof head.name);
    char built[kBuiltNameSize];
    bool damaged = false;
    if (head.count == 1) {
      Mesh* mesh = ReadMeshGeometry(read, payload, &damaged);
      // Damage ends the chunk; null without damage only skips this mesh.
      if (damaged) return kChunkDamaged;
      if (!mesh) continue;
      std::snprintf(built, sizeof built, "%s@%s", name, ModelFileName);
      RegisterMesh(ShareOrNameMesh(read, mesh, built), head.id);
      continue;
    }
    MeshList* list = nullptr;
    // A list that cannot be made ends the read normally, keeping what was built.
    if (CreateMeshList(&list) != 0) return kChunkEndRead;
    // A refused list id drops the list, but its sub-meshes are still read so the payload stays in
    // step.
    if (!RegisterLoadedObject(AsObject(list), head.id)) {
      ReleaseObject(list);
      list = nullptr;
    } else {
      SetObjectName(AsObject(list), name);
    }
    for (uint32_t i = 0; i < head.count; ++i) {
      FileObjectHead sub;
      if (!payload.Get(sub)) return kChunkDamaged;
      Mesh* mesh = ReadMeshGeometry(read, payload, &damaged);
      if (damaged) return kChunkDamaged;
      if (!mesh) continue;
      std::snprintf(built, sizeof built, "%s_%u@%s", name, i, ModelFileName);
      mesh = ShareOrNameMesh(read, mesh, built);
      // Each sub-mesh is registered under its own sub-head id, whether or not the list survived.
      if (list) AddMeshListMesh(list, mesh);
      RegisterMesh(mesh, sub.id);
    }
  }
  return kChunkRead;
}

ChunkResult ReadBlendMeshChunk(BinaryModelRead& read, ModelBytes payload) {
  const BlendGeometryLayout& l = read.layout->blend;
  while (payload.left() > 0) {
    FileObjectHead head;
    if (!payload.Get(head)) return kChunkDamaged;
    if (head.count != 1) continue;  // a head alone
    const uint8_t* geometry = payload.Take(l.size);
    if (!geometry) return kChunkDamaged;
    const uint32_t vertex_count = FieldAt<uint32_t>(geometry, l.vertex_count);
    const uint32_t index_count = FieldAt<uint32_t>(geometry, l.index_count);
    const uint32_t texture_count =
        l.texture_count == kAbsent ? 1 : FieldAt<uint32_t>(geometry, l.texture_count);
    // The two vertex arrays have the same count and are the blend mesh's two rest copies; the
    // indices follow them.
    const uint8_t* a = payload.TakeArray(vertex_count, l.vertex_size);
    const uint8_t* b = payload.TakeArray(vertex_count, l.vertex_size);
    const uint8_t* indices = payload.TakeArray(index_count, 2);
    if (!a || !b || !indices || texture_count > kMaxStages) return kChunkDamaged;
    BlendMesh* blend = nullptr;
    // A vertex count the blend mesh refuses is damage.
    if (CreateBlendMesh(&blend, kMeshVertexFormat, vertex_count) != 0) return kChunkDamaged;
    AlignedScratch scratch;
    const MeshVertex* wide_a = scratch.Vertices(0, a, vertex_count, l.vertex_size);
    const MeshVertex* wide_b = scratch.Vertices(1, b, vertex_count, l.vertex_size);
    const void* index_view = scratch.View(2, indices, uint64_t{index_count} * 2);
    // Short memory skips only this blend mesh, because its bytes are already consumed.
    if (!wide_a || !wide_b || !index_view) {
      ReleaseObject(blend);
      continue;
    }
    const HRESULT filled = SetBlendMeshVertices(blend, wide_a, vertex_count,
                                                static_cast<const uint16_t*>(index_view),
                                                index_count, wide_b);
    if (filled != 0) {
      ReleaseObject(blend);
      // Only E_OUTOFMEMORY is taken as memory shortage; any other refusal of the vertices or
      // indices is damage.
      if (filled == E_OUTOFMEMORY) continue;
      return kChunkDamaged;
    }
    if (Material* material = FindMaterial(FieldAt<uint32_t>(geometry, l.material))) {
      SetBlendMeshMaterial(blend, material);
    }
    for (uint32_t s = 0; s < texture_count; ++s) {
      Texture* texture =
          FindTexture(FieldAt<uint32_t>(geometry, l.textures + 4 * static_cast<int32_t>(s)));
      if (texture) SetBlendMeshTexture(blend, static_cast<int32_t>(s), texture);
    }
    blend->draw_mode = FieldAt<int32_t>(geometry, l.draw_mode);
    // Each of the three extra words is copied only when this version stores it.
    for (int k = 0; k < 3; ++k) {
      if (l.words[k] != kAbsent) blend->file_words[k] = FieldAt<uint32_t>(geometry, l.words[k]);
    }
    if (!RegisterLoadedObject(AsObject(blend), head.id)) ReleaseObject(blend);
  }
  return kChunkRead;
}

// Frames are fixed-size records, and a parent must come before its children; the first frame with
// parent id 0 hangs under the caller's parent and becomes the model's root.
ChunkResult ReadFrameChunk(BinaryModelRead& read, ModelBytes payload) {
  const FrameRecordLayout& l = read.layout->frame;
  while (payload.left() > 0) {
    const uint8_t* r = payload.Take(l.size);
    if (!r) return kChunkDamaged;
    const uint32_t parent_id = FieldAt<uint32_t>(r, l.parent);
    Frame* parent = read.parent;
    if (parent_id != 0) {
      // A parent must be a frame read before: anything else would hang the frame nowhere.
      parent = FindFrame(parent_id);
      if (!parent) return kChunkDamaged;
    } else if (read.model->root) {
      // A second top frame would stay in the scene when the model is released.
      return kChunkDamaged;
    }
    Frame* frame = nullptr;
    // A frame that cannot be made ends the read normally, keeping the frames built so far.
    if (CreateFrame(parent, &frame) != 0) return kChunkEndRead;
    if (parent_id == 0) read.model->root = frame;
    frame->local = FieldAt<D3DXMATRIX>(r, l.local);
    // Versions that store euler angles get the world matrix at once, as local times the parent's
    // world.
    if (l.euler != kAbsent) {
      D3DXMatrixMultiply(&frame->world, &frame->local, &frame->parent->world);
    }
    frame->face_camera = FieldAt<int32_t>(r, l.face_camera);
    if (l.words9 != kAbsent) std::memcpy(frame->file_words9, r + l.words9, sizeof frame->file_words9);
    if (l.words7 != kAbsent) std::memcpy(frame->file_words7, r + l.words7, sizeof frame->file_words7);
    if (l.angles != kAbsent) frame->angles = FieldAt<D3DXVECTOR3>(r, l.angles);
    // Euler versions also store an attach name and target; a target id that names no frame read so
    // far leaves the target null.
    if (l.euler != kAbsent) {
      frame->stored_euler = FieldAt<D3DXVECTOR3>(r, l.euler);
      CopyFileText(frame->attach_name, sizeof frame->attach_name, r + l.attach_name,
                   kAttachNameSize);
      frame->attach_target = FindFrame(FieldAt<uint32_t>(r, l.attach_target));
    } else if (l.no_fog != kAbsent) {
      // Yaw turns about y, pitch about x, roll about z.
      ExtractEulerDegrees(&frame->stored_euler.y, &frame->stored_euler.x,
                          &frame->stored_euler.z, &frame->local);
    }
    if (l.no_fog != kAbsent) SetFrameNoFog(frame, FieldAt<int32_t>(r, l.no_fog));
    char name[kFrameNameSize + 1];
    CopyFileText(name, sizeof name, r + l.name, kFrameNameSize);
    PrefixFrameName(AsObject(frame), name);
    // The visual id may name any visual this read has registered; an unknown id leaves the frame
    // without a visual.
    if (EngineObject* visual = FindLoadedVisual(FieldAt<uint32_t>(r, l.visual))) {
      SetFrameVisual(frame, visual);
    }
    if (Light* light = FindLoaded<Light>(FieldAt<uint32_t>(r, l.light), kTypeLight)) {
      SetFrameLight(frame, light);
    }
    // IK fields are read only for a nonzero effector id; the effector stays null when that frame
    // has not been read yet.
    if (l.ik_effector != kAbsent && FieldAt<uint32_t>(r, l.ik_effector) != 0) {
      frame->ik_effector = FindFrame(FieldAt<uint32_t>(r, l.ik_effector));
      frame->ik_joint_count = FieldAt<int32_t>(r, l.ik_joint_count);
      frame->ik_mode = FieldAt<int32_t>(r, l.ik_mode);
    }
    const uint32_t blend_id = FieldAt<uint32_t>(r, l.blend_mesh);
    if (BlendMesh* blend = FindLoaded<BlendMesh>(blend_id, kTypeBlendMesh)) {
      const uint32_t reference_id = FieldAt<uint32_t>(r, l.blend_reference);
      Frame* reference = FindFrame(reference_id);
      SetFrameBlendMesh(frame, blend, reference);
      // A reference id with no frame read yet is kept as a deferred link to
      // frame->blend_reference, for a frame registered under that id later.
      if (reference_id != 0 && !reference) {
        AddDeferredLink(reference_id, kTypeFrame,
                        reinterpret_cast<EngineObject**>(&frame->blend_reference));
      }
    }
    // The registration result is not checked: a frame with a refused id stays in the tree under
    // its parent, but later records cannot find it by id.
    RegisterLoadedObject(AsObject(frame), FieldAt<uint32_t>(r, l.id));
  }
  return kChunkRead;
}

// The fog chunk is one record taken from the rest of the file, which rest now points past.
ChunkResult ReadFogChunk(BinaryModelRead&, ModelBytes& rest) {
  FileFogRecord fog;
  if (!rest.Get(fog)) return kChunkDamaged;
  // A record with fog disabled leaves the current fog settings unchanged.
  if (fog.enabled != 0) {
    SetFogEnable(static_cast<int32_t>(fog.enabled), static_cast<int32_t>(fog.range));
    SetFogMode(static_cast<int32_t>(fog.table), fog.mode);
    SetFogColor(fog.color);
    SetFogRange(fog.start, fog.end);
    SetFogDensity(fog.density);
  }
  return kChunkRead;
}
