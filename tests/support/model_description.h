// A whole model as plain data: what the binary model builder writes into a file of any version,
// what the tests compare a read model with, and what the benchmark model is made of. Objects
// refer to each other by their index in their own list (-1: none); the builder turns indices
// into file ids with ModelDescriptionId.
#pragma once

#include <host/d3d.h>
#include <host/d3dxmath.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/anim/cloth.h"
#include "engine/anim/texture_pattern_animation.h"
#include "engine/modelio/binary_model_format.h"
#include "engine/render/mesh_record.h"

// A mesh of the description: the mesh index and, for a list, the member.
struct MeshRef {
  int32_t mesh = -1;
  int32_t part = 0;
};

struct ModelDescription {
  struct Material {
    std::string name;  // "" unnamed
    D3DMATERIAL7 material = {};
  };
  struct Texture {
    std::string name;   // the registered name looked up first
    std::string image;  // the image file loaded when no texture has the name
  };
  struct Geometry {
    int32_t draw_mode = 0;
    int32_t material = -1;
    int32_t textures[4] = {-1, -1, -1, -1};
    int32_t texture_count = 0;  // stages the reader looks at (versions K on); F-I: stage 0 only
    uint32_t source_blend[4] = {};
    uint32_t destination_blend[4] = {};
    int32_t primitive = 0;
    int32_t z_bias = 0;  // L on
    uint32_t priority = 0;
    uint32_t distance_bias = 0;
    std::vector<MeshVertex> vertices;  // F-I files keep x, y, z, normal and tu0, tv0
    std::vector<uint16_t> indices;
  };
  struct Mesh {
    std::string name;
    int32_t list = 0;  // 1: a MeshList of the parts (one part: written as a single mesh)
    std::vector<Geometry> parts;
  };
  struct Blend {
    std::string name;
    int32_t head_count = 1;  // any other count writes the head alone
    int32_t material = -1;
    int32_t textures[4] = {-1, -1, -1, -1};
    int32_t texture_count = 0;
    int32_t draw_mode = 0;
    uint32_t words[3] = {};  // L on
    std::vector<MeshVertex> a, b;  // F-I files keep the WeightedVertex fields
    std::vector<uint16_t> indices;
  };
  struct Frame {
    std::string name;
    int32_t parent = -1;  // -1: the top of the model
    D3DXMATRIX local = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int32_t visual = -1;  // a mesh
    int32_t light = -1;
    int32_t blend = -1;
    int32_t blend_reference = -1;  // a frame, possibly a later one
    int32_t face_camera = 0;
    uint32_t words9[9] = {};  // I on
    uint32_t words7[7] = {};  // H on
    int32_t no_fog = 0;       // K on
    int32_t ik_mode = 0;
    int32_t ik_joint_count = 0;
    int32_t ik_effector = -1;  // a frame
    D3DXVECTOR3 angles = {0, 0, 0};
    D3DXVECTOR3 euler = {0, 0, 0};  // M on
    std::string attach_name;        // M on
    int32_t attach_target = -1;     // a frame; M on
  };
  struct Track {
    int32_t frame = -1;
    std::vector<TransformKey> keys;  // F-H files keep the LegacyTransformKey fields
  };
  template <typename Record>
  struct RecordTrack {
    int32_t target = -1;  // the material or light
    int32_t loop = 0;     // material tracks
    std::vector<std::pair<int32_t, Record>> keys;  // whole-frame time, record
  };
  struct TextureAnimation {
    int32_t frame = -1;
    FileTextureAnimationEntry entry = {};  // the frame id is the builder's
  };
  struct Pattern {
    int32_t frame = -1;
    int32_t columns = 1, rows = 1, kept_value = 0;
    std::vector<TexturePatternKey> keys;
  };
  struct MorphKey {
    float time = 0;
    uint32_t curve = 0;  // G on
    std::string name;    // G on
    std::vector<MeshVertex> vertices;
  };
  struct Morph {
    MeshRef mesh;
    std::vector<MorphKey> keys;
  };
  struct Particle {
    FileParticleRecord record = {};  // the parent id is the builder's
    int32_t parent = -1;             // a frame; -1: 0 in the file
    std::vector<std::vector<uint8_t>> keys[7];  // each key's bytes, time first, per kind
  };
  struct Cloth {
    int32_t frame = -1;
    FileClothHead head = {};  // counts and the frame id are the builder's
    std::vector<FileClothSphere> spheres;  // frame_id holds a frame index (-1: none)
    std::vector<ClothParticle> particles;
    std::vector<ClothSpring> springs;
  };
  struct Bone {
    int32_t frame = -1;
    std::vector<D3DXVECTOR3> offsets, normals;
    std::vector<int32_t> indices;
    std::vector<float> weights;
  };
  struct Envelope {
    std::string name;
    int32_t frame = -1;
    MeshRef mesh;
    std::vector<Bone> bones;
  };
  struct Jiggle {
    FileJiggleRecord record = {};  // the frame ids are the builder's
    int32_t driver = -1, bound = -1;
  };
  struct Constraint {
    std::string name;
    int32_t source_frame = -1, target_frame = -1;
    MeshRef source_mesh, target_mesh;
    uint32_t apply_order = 0;
    std::vector<uint16_t> target_indices, source_indices;
    std::vector<float> weights;
    std::vector<D3DXVECTOR3> position_offsets, normal_offsets;
    std::vector<float> distance_limits;  // L on
    std::vector<MeshVertex> saved_vertices;
  };

  std::vector<Material> materials;
  std::vector<Texture> textures;
  std::vector<D3DLIGHT7> lights;
  std::vector<Mesh> meshes;
  std::vector<Blend> blends;
  std::vector<Frame> frames;  // parents before children
  std::vector<Track> tracks;
  std::vector<RecordTrack<D3DMATERIAL7>> material_tracks;
  std::vector<TextureAnimation> texture_animations;
  std::vector<RecordTrack<D3DLIGHT7>> light_tracks;
  std::vector<Particle> particles;
  std::vector<Morph> morphs;
  FileFogRecord fog = {};
  std::vector<Cloth> cloths;
  std::vector<Pattern> patterns;
  std::vector<Envelope> envelopes;
  std::vector<Jiggle> jiggles;
  std::vector<Constraint> constraints;
};

// The kinds of object a file id names; ModelDescriptionId(kind, index) is unique per object.
enum ModelIdKind : uint32_t {
  kIdMaterial = 1,
  kIdTexture = 2,
  kIdLight = 3,
  kIdMesh = 4,  // a single mesh or a list's head
  kIdMeshPart = 5,
  kIdBlend = 6,
  kIdFrame = 7,
};
// 0 for an index below 0.
uint32_t ModelDescriptionId(ModelIdKind kind, int32_t index, int32_t part = 0);
// The id of a mesh reference: a single mesh's (or a one-part list's) own id, a list member's id.
uint32_t MeshRefId(const ModelDescription& model, MeshRef ref);
