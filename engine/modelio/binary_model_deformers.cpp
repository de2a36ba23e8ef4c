// The binary model readers' particle and deformer set chunks: particles, cloths, skin
// envelopes, jiggle deformers and vertex constraints. The counts these records bring are checked
// against the bytes there and against what the objects can hold before anything is copied.
#include <host/win32.h>

#include <cstdio>
#include <cstring>

#include "engine/anim/cloth.h"
#include "engine/anim/cloth_set.h"
#include "engine/anim/jiggle_deformer.h"
#include "engine/anim/jiggle_deformer_set.h"
#include "engine/anim/particle.h"
#include "engine/anim/skin_envelope.h"
#include "engine/anim/skin_envelope_set.h"
#include "engine/anim/vertex_constraint.h"
#include "engine/anim/vertex_constraint_set.h"
#include "engine/base/memory.h"
#include "engine/base/name_registry.h"
#include "engine/base/options.h"
#include "engine/modelio/binary_model_read.h"
#include "engine/modelio/model_object_ids.h"
#include "engine/render/device.h"
#include "engine/render/frame.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"

namespace {

// The longest jiggle curve a file may ask for, in samples (and cycles): 18 minutes of steps.
// The curve module itself takes up to 2 GB, which a damaged file would make every read build.
constexpr float kMaxJiggleCurveSamples = 65536.0f;

Frame* FindFrame(uint32_t id) { return FindLoaded<Frame>(id, kTypeFrame); }

// The mesh of the id when a frame of this read shows it, as its visual or as a member of its mesh
// list; else null. The read's end releases its own references on the meshes, so a mesh no frame
// holds is freed there, and a deformer given it would go on writing into freed memory.
Mesh* FindShownMesh(uint32_t id) {
  Mesh* mesh = FindLoaded<Mesh>(id, kTypeMesh);
  if (!mesh) return nullptr;
  for (uint32_t i = 0; i < ObjectIdTable.capacity; ++i) {
    const ObjectIdPair& pair = ObjectIdTable.pairs[i];
    if (pair.id == 0 || GetObjectType(pair.object) != kTypeFrame) continue;
    Mesh* single = nullptr;
    uint32_t shown = 0;
    Mesh* const* meshes =
        GetVisualMeshes(reinterpret_cast<Frame*>(pair.object)->visual, &single, &shown);
    for (uint32_t m = 0; m < shown; ++m) {
      if (meshes[m] == mesh) return mesh;
    }
  }
  return nullptr;
}

// A copy of count records of T from the file in a new MemAlloc array (null for 0 records).
// False when memory is short.
template <typename T>
bool CopyFileArray(T** out, const uint8_t* bytes, uint32_t count) {
  *out = nullptr;
  if (count == 0) return true;
  const uint64_t size = uint64_t{count} * sizeof(T);
  if (size > INT32_MAX) return false;
  *out = static_cast<T*>(MemAlloc(static_cast<int32_t>(size)));
  if (!*out) return false;
  if (bytes) std::memcpy(*out, bytes, size);
  return true;
}

// The quad every particle element shows: two triangles facing +z.
Mesh* CreateParticleQuad() {
  Mesh* quad = nullptr;
  if (CreateMesh(&quad, kMeshVertexFormat, 4) != 0) return nullptr;
  MeshVertex v[4] = {};
  const float corners[4][4] = {{1, 1, 0, 0}, {1, -1, 0, 1}, {-1, -1, 1, 1}, {-1, 1, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    v[i].x = corners[i][0];
    v[i].y = corners[i][1];
    v[i].nz = 1.0f;
    v[i].tu0 = corners[i][2];
    v[i].tv0 = corners[i][3];
  }
  const uint16_t indices[6] = {0, 3, 2, 0, 2, 1};
  if (SetMeshVertices(quad, v, 4, indices, 6) != 0) {
    ReleaseObject(quad);
    return nullptr;
  }
  return quad;
}

// The particle texture: shared by name unless NoTextureSharing is on (the old reader always
// shares, and keys black out of the files whose name starts with "0"). One reference, or null.
Texture* ParticleTexture(const BinaryModelRead& read, const char* image) {
  const bool share = read.old_reader || !EngineOptions.NoTextureSharing;
  if (share) {
    if (EngineObject* found = FindObjectByName(image, kTypeTexture)) {
      return reinterpret_cast<Texture*>(found);
    }
  }
  Texture* texture = nullptr;
  if (LoadTexture(&texture, image) != 0 || !texture) return nullptr;
  SetObjectName(AsObject(texture), image);
  if (read.old_reader && image[0] == '0') SetTextureColorKey(texture, 0);
  return texture;
}

// The visual of a particle: the quad with its texture and a white material.
Mesh* CreateParticleVisual(const BinaryModelRead& read, const char* image) {
  Mesh* quad = CreateParticleQuad();
  if (!quad) return nullptr;
  if (Texture* texture = ParticleTexture(read, image)) {
    SetMeshTexture(quad, texture);
    ReleaseObject(texture);
  }
  Material* material = nullptr;
  if (CreateMaterial(&material) == 0) {
    D3DMATERIAL7 white = {};
    white.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    SetMaterialData(material, &white);
    SetMeshMaterial(quad, material);
    ReleaseObject(material);
  }
  return quad;
}

// The keys of one particle, in the order of its counts.
void AddParticleKeys(Particle* particle, const uint8_t* const keys[7], const uint32_t counts[7]) {
  for (int kind = 0; kind < 6; ++kind) {
    for (uint32_t k = 0; k < counts[kind]; ++k) {
      const uint8_t* key = keys[kind] + uint64_t{k} * kParticleKeySizes[kind];
      const float time = static_cast<float>(FieldAt<uint32_t>(key, 0));
      float v[4];
      std::memcpy(v, key + 4, kParticleKeySizes[kind] - 4);
      switch (kind) {
        case 0: AddParticleCenterRotationKey(particle, time, v); break;
        case 1: AddParticleCenterScaleKey(particle, time, v[0], v[1], v[2]); break;
        case 2: AddParticleCenterPositionKey(particle, time, v[0], v[1], v[2]); break;
        case 3: AddParticleRotationKey(particle, time, v[0]); break;
        case 4: AddParticleScaleKey(particle, time, v[0], v[1], v[2]); break;
        default: AddParticlePositionKey(particle, time, v[0], v[1], v[2]); break;
      }
    }
  }
  PrepareParticle(particle);
  for (uint32_t k = 0; k < counts[6]; ++k) {
    const uint8_t* key = keys[6] + uint64_t{k} * kParticleKeySizes[6];
    D3DMATERIAL7 material;
    std::memcpy(&material, key + 4, sizeof material);
    AddParticleMaterialKey(particle, static_cast<float>(FieldAt<uint32_t>(key, 0)), &material);
  }
}

// An unnamed particle's name from the clock: month, day, hour, minute, second, millisecond.
void ClockParticleName(char* name, size_t room) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  std::snprintf(name, room, "PTCL_%d%d%d%d%d%d", now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond, now.wMilliseconds);
}

}  // namespace

ChunkResult ReadParticleChunk(BinaryModelRead& read, ModelBytes& rest) {
  uint32_t count;
  ParticleSet* set;
  const ChunkResult begun = BeginSetChunk(rest, CreateParticleSet, read.model->particle_set, &count, &set);
  if (begun != kChunkRead) return begun;
  for (uint32_t i = 0; i < count; ++i) {
    FileParticleRecord r;
    if (!rest.Get(r)) return kChunkDamaged;
    const uint8_t* keys[7];
    for (int kind = 0; kind < 7; ++kind) {
      keys[kind] = rest.TakeArray(r.key_counts[kind], kParticleKeySizes[kind]);
      if (!keys[kind]) return kChunkDamaged;
    }
    if (r.random_count > kMaxParticleRandomTransforms || r.element_count > kMaxParticleElements) {
      return kChunkDamaged;
    }
    char image[sizeof r.image + 1];
    CopyFileText(image, sizeof image, r.image, sizeof r.image);
    Mesh* visual = CreateParticleVisual(read, image);
    if (!visual) return kChunkEndRead;
    Frame* parent = FindFrame(r.parent_id);
    Particle* particle = nullptr;
    const int32_t made =
        CreateParticle(&particle, parent ? parent : SceneFrame, r.element_count, AsObject(visual));
    ReleaseObject(visual);
    if (made != 0) return kChunkEndRead;
    if (r.drift_on) SetParticleDrift(particle, 1, &r.drift);
    SetParticleLoop(particle, r.loop);
    SetParticleBillboard(particle, r.billboard);
    particle->stored_words[0] = r.words[0];
    particle->stored_words[1] = r.words[1];
    SetParticleDelay(particle, r.delay);
    char name[sizeof r.name + 1];
    CopyFileText(name, sizeof name, r.name, sizeof r.name);
    if (!name[0]) ClockParticleName(name, sizeof name);
    SetObjectName(AsObject(particle), name);
    for (uint32_t t = 0; t < r.random_count; ++t) {
      AddParticleRandomTransform(particle, r.random_kinds[t], r.random_ranges[t][0],
                                 r.random_ranges[t][1]);
    }
    AddParticleKeys(particle, keys, r.key_counts);
    AddParticleToSet(set, particle);
    ReleaseObject(particle);
  }
  return kChunkRead;
}

ChunkResult ReadClothChunk(BinaryModelRead& read, ModelBytes& rest) {
  uint32_t count;
  ClothSet* set;
  const ChunkResult begun = BeginSetChunk(rest, CreateClothSet, read.model->cloth_set, &count, &set);
  if (begun != kChunkRead) return begun;
  for (uint32_t i = 0; i < count; ++i) {
    FileClothHead h;
    if (!rest.Get(h)) return kChunkDamaged;
    const uint8_t* spheres = rest.TakeArray(h.sphere_count, sizeof(FileClothSphere));
    const uint8_t* particles =
        spheres ? rest.TakeArray(h.particle_count, sizeof(ClothParticle)) : nullptr;
    const uint8_t* springs = particles ? rest.TakeArray(h.spring_count, sizeof(ClothSpring)) : nullptr;
    if (!springs) return kChunkDamaged;
    Frame* frame = FindFrame(h.frame_id);
    if (!frame) continue;  // a cloth of no frame of the file
    Cloth* cloth = nullptr;
    if (CreateCloth(&cloth) != 0) return kChunkEndRead;
    InitClothFromFrame(cloth, frame);
    // The file's particles and springs go into the arrays made for the frame's mesh: more than
    // those hold is damage.
    if (h.particle_count > cloth->particle_count || h.spring_count > cloth->spring_capacity) {
      ReleaseObject(cloth);
      return kChunkDamaged;
    }
    cloth->mass_factor = h.mass_factor;
    cloth->gravity = {h.gravity[0], h.gravity[1], h.gravity[2]};
    cloth->drag = h.drag;
    cloth->spring_length = h.spring_length;
    cloth->stiffness = h.stiffness;
    cloth->spring_damping = h.spring_damping;
    cloth->time_scale = h.time_scale;
    cloth->particle_count = h.particle_count;
    cloth->spring_count = h.spring_count;
    for (uint32_t s = 0; s < h.sphere_count; ++s) {
      FileClothSphere sphere;
      std::memcpy(&sphere, spheres + uint64_t{s} * sizeof sphere, sizeof sphere);
      AddClothSphere(cloth, FindFrame(sphere.frame_id), sphere.centre, sphere.radius);
    }
    if (h.particle_count) {
      std::memcpy(cloth->particles, particles, uint64_t{h.particle_count} * sizeof(ClothParticle));
    }
    if (h.spring_count) {
      std::memcpy(cloth->springs, springs, uint64_t{h.spring_count} * sizeof(ClothSpring));
    }
    AddClothToSet(set, cloth);
    ReleaseObject(cloth);
  }
  return kChunkRead;
}

ChunkResult ReadSkinEnvelopeChunk(BinaryModelRead& read, ModelBytes& rest) {
  uint32_t count;
  SkinEnvelopeSet* set;
  const ChunkResult begun = BeginSetChunk(rest, CreateSkinEnvelopeSet, read.model->skin_envelope_set, &count, &set);
  if (begun != kChunkRead) return begun;
  for (uint32_t i = 0; i < count; ++i) {
    FileEnvelopeHead h;
    if (!rest.Get(h)) return kChunkDamaged;
    Frame* frame = FindFrame(h.frame_id);
    Mesh* mesh = FindShownMesh(h.mesh_id);
    SkinEnvelope* envelope = nullptr;
    if (frame && mesh && CreateSkinEnvelope(&envelope) != 0) return kChunkEndRead;
    // The bones are read (and checked) also for an envelope skipped for want of its frame or
    // of a mesh that a frame shows.
    for (uint32_t b = 0; b < h.bone_count; ++b) {
      uint32_t bone_id = 0, n = 0;
      const bool head_read = rest.Get(bone_id) && rest.Get(n);
      const uint8_t* arrays = head_read ? rest.TakeArray(n, 32) : nullptr;
      if (!arrays) {
        if (envelope) ReleaseObject(envelope);
        return kChunkDamaged;
      }
      if (!envelope) continue;
      if (!mesh->bind_pose && mesh->vertex_count > 0) {
        uint32_t vertex_count = 0;
        MeshVertex* vertices = nullptr;
        LockMeshVertices(mesh, &vertex_count, &vertices);
        if (CopyFileArray(&mesh->bind_pose, nullptr, vertex_count) && vertex_count) {
          std::memcpy(mesh->bind_pose, vertices, uint64_t{vertex_count} * sizeof(MeshVertex));
        }
        UnlockMeshVertices(mesh);
      }
      AddSkinEnvelopeBoneFrom(envelope, FindFrame(bone_id), frame, mesh, n, arrays);
    }
    if (!envelope) continue;
    AddSkinEnvelopeToSet(set, envelope);
    ReleaseObject(envelope);
  }
  return kChunkRead;
}

ChunkResult ReadJiggleChunk(BinaryModelRead& read, ModelBytes& rest) {
  uint32_t count;
  JiggleDeformerSet* set;
  const ChunkResult begun = BeginSetChunk(rest, CreateJiggleDeformerSet, read.model->jiggle_deformer_set, &count, &set);
  if (begun != kChunkRead) return begun;
  for (uint32_t i = 0; i < count; ++i) {
    FileJiggleRecord r;
    if (!rest.Get(r)) return kChunkDamaged;
    if (r.curve_length > kMaxJiggleCurveSamples || r.curve_cycles > kMaxJiggleCurveSamples) {
      return kChunkDamaged;
    }
    JiggleDeformer* deformer = nullptr;
    if (CreateJiggleDeformer(&deformer) != 0) return kChunkEndRead;
    BuildJiggleCurve(deformer, r.curve_length, r.curve_cycles);
    deformer->follow_driver = r.follow_driver;
    deformer->gravity = {r.gravity[0], r.gravity[1], r.gravity[2]};
    deformer->tilt_scale = {r.tilt_scale[0], r.tilt_scale[1], r.tilt_scale[2]};
    deformer->carry_factor = {r.carry_factor[0], r.carry_factor[1], r.carry_factor[2]};
    BindJiggleMesh(deformer, FindFrame(r.bound_id), r.radius);
    SetJiggleDriverFrame(deformer, FindFrame(r.driver_id));
    SetJiggleCenter(deformer, r.centre[0], r.centre[1], r.centre[2]);
    AddJiggleDeformerToSet(set, deformer);
    ReleaseObject(deformer);
  }
  return kChunkRead;
}

ChunkResult ReadConstraintChunk(BinaryModelRead& read, ModelBytes& rest) {
  uint32_t count;
  VertexConstraintSet* set;
  const ChunkResult begun = BeginSetChunk(rest, CreateVertexConstraintSet, read.model->vertex_constraint_set, &count, &set);
  if (begun != kChunkRead) return begun;
  const bool limits = read.layout->constraint_limits != 0;
  for (uint32_t i = 0; i < count; ++i) {
    FileConstraintHead h;
    if (!rest.Get(h)) return kChunkDamaged;
    const uint32_t n = h.count;
    // Per constrained vertex: two u16 indices, a weight, two offsets and (L on) a limit.
    const uint8_t* target_indices = rest.TakeArray(n, 2);
    const uint8_t* source_indices = target_indices ? rest.TakeArray(n, 2) : nullptr;
    const uint8_t* weights = source_indices ? rest.TakeArray(n, 4) : nullptr;
    const uint8_t* positions = weights ? rest.TakeArray(n, 12) : nullptr;
    const uint8_t* normals = positions ? rest.TakeArray(n, 12) : nullptr;
    const uint8_t* limit_bytes = normals && limits ? rest.TakeArray(n, 4) : normals;
    const uint8_t* saved =
        limit_bytes ? rest.TakeArray(h.saved_vertex_count, sizeof(MeshVertex)) : nullptr;
    if (!saved) return kChunkDamaged;
    Frame* source_frame = FindFrame(h.source_frame_id);
    Frame* target_frame = FindFrame(h.target_frame_id);
    Mesh* source_mesh = FindShownMesh(h.source_mesh_id);
    Mesh* target_mesh = FindShownMesh(h.target_mesh_id);
    // A constraint of a frame or a mesh missing from the model (or of a mesh no frame shows) is
    // skipped with its arrays.
    if (!source_frame || !target_frame || !source_mesh || !target_mesh) continue;
    VertexConstraint* c = nullptr;
    if (CreateVertexConstraint(&c) != 0) return kChunkEndRead;
    c->source_frame = source_frame;
    c->source_mesh = source_mesh;
    c->target_frame = target_frame;
    c->target_mesh = target_mesh;
    c->apply_order = h.apply_order;
    const bool copied = CopyFileArray(&c->target_indices, target_indices, n) &&
                        CopyFileArray(&c->source_indices, source_indices, n) &&
                        CopyFileArray(&c->weights, weights, n) &&
                        CopyFileArray(&c->position_offsets, positions, n) &&
                        CopyFileArray(&c->normal_offsets, normals, n) &&
                        CopyFileArray(&c->distance_limits, limits ? limit_bytes : nullptr, n) &&
                        CopyFileArray(&c->saved_vertices, saved, h.saved_vertex_count);
    if (!copied) {
      ReleaseObject(c);
      return kChunkEndRead;
    }
    c->count = n;
    c->saved_vertex_count = h.saved_vertex_count;
    if (!target_mesh->vertex_constraint) target_mesh->vertex_constraint = c;
    AddVertexConstraintToSet(set, c);
    ReleaseObject(c);
  }
  return kChunkRead;
}
