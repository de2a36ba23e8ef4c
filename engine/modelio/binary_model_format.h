// The binary model file: a 12-byte header ("OBJ", the version letter, 8 zero bytes) and tagged
// chunks back to back, each an 8-byte head (4 ASCII tag bytes, u32 payload size) and its payload.
// All numbers are little-endian; fields are 4 bytes unless stated. Records refer to each other
// by a nonzero 32-bit id unique within the file (0: none), and a chunk refers only to objects of
// chunks before it, except a frame's blend reference frame, which may come later.
//
// This header is the one description of every version's layout, shared by both readers and the
// writer: the fixed records as structs (read and written with memcpy, never cast onto the
// bytes), and the records whose form changes with the version as offset tables by version.
// Versions F to I are read by the old reader, K to N by the new one; J is refused by both. N is
// an M image packed in one LZSS container (instance A) behind its own header.
#pragma once

#include <host/d3d.h>
#include <host/d3dxmath.h>

#include <cstddef>
#include <cstdint>

#include "engine/anim/particle_element.h"

// ---- Versions --------------------------------------------------------------------------------

// Version numbers by letter: F 1, G 2, H 3, I 4, J 5, K 6, L 7, M 8, N 9.
constexpr int32_t kModelVersionF = 1;
constexpr int32_t kModelVersionG = 2;
constexpr int32_t kModelVersionH = 3;
constexpr int32_t kModelVersionI = 4;
constexpr int32_t kModelVersionJ = 5;
constexpr int32_t kModelVersionK = 6;
constexpr int32_t kModelVersionL = 7;
constexpr int32_t kModelVersionM = 8;
constexpr int32_t kModelVersionN = 9;

// The number the loaders choose a reader by: G 2 to N 9, and every other letter (F included) 1.
int32_t ModelVersionOfLetter(uint8_t letter);
// The letter of a version number 1 to 9; 0 for any other number.
char ModelLetterOfVersion(int32_t version);

// The version number of the file being read, set by the loader before it calls a reader.
extern int32_t ModelFileVersion;

// ---- Header and chunks -----------------------------------------------------------------------

constexpr uint32_t kModelHeaderSize = 12;
constexpr uint32_t kChunkHeadSize = 8;

// A tag as the little-endian u32 of its four bytes.
constexpr uint32_t ModelTag(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}
// The first header word of a file of the letter: "OBJ" and the letter.
constexpr uint32_t ModelHeaderWord(char letter) {
  return (ModelTag("OBJ_") & 0x00FFFFFFu) |
         static_cast<uint32_t>(static_cast<uint8_t>(letter)) << 24;
}

// In the writer's order.
constexpr uint32_t kTagMaterials = ModelTag("MATE");
constexpr uint32_t kTagTextures = ModelTag("TEXT");
constexpr uint32_t kTagLights = ModelTag("LIGH");
constexpr uint32_t kTagMeshes = ModelTag("MESH");
constexpr uint32_t kTagBlendMeshes = ModelTag("BLND");
constexpr uint32_t kTagFrames = ModelTag("FRAM");
constexpr uint32_t kTagAnimations = ModelTag("ANIM");
constexpr uint32_t kTagMaterialAnimations = ModelTag("MATA");
constexpr uint32_t kTagTextureAnimations = ModelTag("TEXA");
constexpr uint32_t kTagLightAnimations = ModelTag("LIGA");
constexpr uint32_t kTagParticles = ModelTag("PART");
constexpr uint32_t kTagMorphs = ModelTag("MORP");
constexpr uint32_t kTagFog = ModelTag("FOG ");
constexpr uint32_t kTagCloths = ModelTag("CLOT");
constexpr uint32_t kTagTexturePatterns = ModelTag("TXPT");
constexpr uint32_t kTagSkinEnvelopes = ModelTag("ENVL");
constexpr uint32_t kTagJiggleDeformers = ModelTag("PROP");
constexpr uint32_t kTagVertexConstraints = ModelTag("CNST");

// Zero bytes behind an unpacked "N" image; they read as a chunk of tag 0, which ends the chunks,
// and the container's unpacked size counts them.
constexpr uint32_t kPackedImageTail = 256;

// ---- Record checksums ------------------------------------------------------------------------

// The seed of every record checksum (writer and readers alike).
constexpr uint32_t kRecordSumSeed = 0x3C6EF372u;
// The first byte a MATE or TEXT checksum covers; the checksum itself sits just before.
constexpr uint32_t kRecordSumStart = 64;
constexpr uint32_t kRecordSumField = 60;

// The seed plus the 32-bit words (little-endian, wrapping) of bytes [0, 4 x wordCount).
uint32_t RecordSum(const void* words, uint32_t wordCount);

// ---- Set header ------------------------------------------------------------------------------

// 72 bytes. ENVL, PROP and CNST put the id first and the name after it; the count is at 68 in
// both forms, and the readers use only the count.
constexpr uint32_t kSetHeaderSize = 72;
constexpr uint32_t kSetHeaderCountOffset = 68;
constexpr uint32_t kSetNameSize = 64;
struct SetHeaderForm {
  uint32_t name_offset;  // 0, or 4 in the id-first form
  uint32_t id_offset;    // 64, or 0 in the id-first form
};
SetHeaderForm SetHeaderFormOf(uint32_t tag);

// ---- Fixed records ---------------------------------------------------------------------------

constexpr uint32_t kMaterialNameSize = 60;
constexpr uint32_t kImageNameSize = 132;

struct FileMaterialRecord {  // "MATE", 140 bytes
  char name[kMaterialNameSize];  // empty: unnamed; may fill all 60 bytes without a zero
  uint32_t checksum;             // RecordSum of the 19 words from id on
  uint32_t id;
  D3DMATERIAL7 material;  // the diffuse alpha slot holds the working alpha
  float working_alpha;    // again; ignored by the readers
};
static_assert(sizeof(FileMaterialRecord) == 140);

struct FileTextureRecord {  // "TEXT", 204 bytes
  char name[kMaterialNameSize];  // the texture's registered name when written
  uint32_t checksum;             // RecordSum of the 35 words from id on
  uint32_t id;
  char image[kImageNameSize];  // image file name and extension, no folder
  uint32_t image_size;         // bytes of the image file when written; ignored by the readers
};
static_assert(sizeof(FileTextureRecord) == 204);

struct FileLightRecord {  // "LIGH", 172 bytes
  char name[64];  // ignored by the readers
  uint32_t id;
  D3DLIGHT7 light;
};
static_assert(sizeof(FileLightRecord) == 172);

struct FileFogRecord {  // "FOG ", 32 bytes: the whole payload
  uint32_t enabled;  // 0: the readers apply nothing
  uint32_t mode;     // D3DFOGMODE
  uint32_t table;
  uint32_t range;
  uint32_t color;  // D3DCOLOR
  float start;
  float end;
  float density;
};
static_assert(sizeof(FileFogRecord) == 32);

// The head of a MESH or BLND record and of a mesh list's sub-mesh, 72 bytes.
struct FileObjectHead {
  char name[64];
  uint32_t id;
  uint32_t count;  // 1: one geometry block follows; MESH: else that many sub-meshes
};
static_assert(sizeof(FileObjectHead) == 72);

// ---- Records by version ----------------------------------------------------------------------

// Offsets within a record; kAbsent where the version has no such field.
constexpr int32_t kAbsent = -1;

// "FRAM" record: 156 (F, G), 216 (H), 252 (I, K, L) or 396 (M, N) bytes.
struct FrameRecordLayout {
  uint32_t size;
  int32_t name, id, local, words9, face_camera, parent, visual, light, blend_mesh,
      blend_reference, words7, euler, no_fog, ik_mode, ik_joint_count, ik_effector, angles,
      attach_name, attach_target;
};
constexpr uint32_t kFrameNameSize = 64;
constexpr uint32_t kAttachNameSize = 128;

// A MESH geometry header: 24 (F to I), 72 (K) or 332 (L to N) bytes, then the vertices and the
// u16 indices.
struct MeshGeometryLayout {
  uint32_t size;
  int32_t draw_mode, material, textures, source_blends, destination_blends, primitive,
      vertex_count, index_count, texture_count, z_bias, priority, distance_bias;
  uint32_t vertex_size;  // 32 (widened to MeshVertex) or 60
  uint32_t stages;       // texture ids in the header: 1 or 4
};

// A BLND geometry header: 24 (F to I), 72 (K) or 332 (L to N) bytes, then vertex sets A and B
// and the u16 indices. The blend factors are written and ignored by the readers.
struct BlendGeometryLayout {
  uint32_t size;
  int32_t material, texture_count, textures, source_blends, destination_blends, draw_mode,
      vertex_count, index_count;
  int32_t words[3];      // the blend mesh's carried words (L to N)
  uint32_t vertex_size;  // 36 (WeightedVertex, widened) or 60
  uint32_t stages;       // 1 or 4
};

struct BinaryModelLayout {
  int32_t version;
  char letter;
  int32_t old_reader;  // 1: F to I, read by the old reader
  FrameRecordLayout frame;
  MeshGeometryLayout mesh;
  BlendGeometryLayout blend;
  uint32_t animation_key_size;  // 176 (LegacyTransformKey, F to H) or 220 (TransformKey)
  int32_t morph_curve_and_name;  // MORP keys carry the curve type and the key name (G on)
  uint32_t morph_vertex_size;    // 32 (widened) or 60
  int32_t constraint_limits;     // CNST records carry the distance limits (L on)
};

// The layout of a version number, null for J and any number outside 1 to 9.
const BinaryModelLayout* FindBinaryModelLayout(int32_t version);

// ---- Set entries -----------------------------------------------------------------------------

struct FileTrackHead {  // ANIM and MORP, 24 bytes
  uint32_t id;          // the frame (ANIM) or mesh (MORP)
  uint32_t zero[4];
  uint32_t key_count;
};
static_assert(sizeof(FileTrackHead) == 24);

struct FileRecordTrackHead {  // MATA and LIGA, 16 bytes
  uint32_t id;                // the material or light
  float end_time;             // ignored by the readers
  uint32_t key_count;
  uint32_t loop;  // MATA: the loop flag; LIGA: 1, ignored
};
static_assert(sizeof(FileRecordTrackHead) == 16);
constexpr uint32_t kMaterialKeySize = 4 + sizeof(D3DMATERIAL7);  // i32 whole-frame time first
constexpr uint32_t kLightKeySize = 4 + sizeof(D3DLIGHT7);

struct FileTextureAnimationEntry {  // TEXA, 56 bytes
  uint32_t frame_id;
  int32_t mode, columns, rows;
  uint32_t zero[3];
  int32_t direction, start_pattern, end_pattern, wait, stop_flag, parameter1, parameter2;
};
static_assert(sizeof(FileTextureAnimationEntry) == 56);

struct FilePatternHead {  // TXPT, 28 bytes, then key_count 32-byte TexturePatternKey records
  uint32_t frame_id;
  int32_t columns, rows, kept_value;
  uint32_t zero0;
  uint32_t key_count;
  uint32_t zero1;
};
static_assert(sizeof(FilePatternHead) == 28);
constexpr uint32_t kPatternKeySize = 32;

// A MORP key: time (f32), [curve (G on)], vertex count, vertices, [name, 64 bytes (G on)].
constexpr uint32_t kMorphKeyNameBytes = 64;

struct FileParticleRecord {  // PART, 352 bytes, then its keys in the order of key_counts
  char name[64];             // empty: the reader makes one from the clock
  float end_time;            // ignored by the readers
  float delay;
  uint32_t element_count;
  uint32_t parent_id;  // the frame the particle hangs under; 0: the scene root
  int32_t loop, billboard;
  int32_t words[2];
  char image[64];
  uint32_t random_count;  // 0 to 6
  int32_t random_kinds[6];
  float random_ranges[6][2];
  int32_t drift_on;
  ParticleDrift drift;
  uint32_t zero[8];
  uint32_t key_counts[7];  // centre rotation, centre scale, centre position, rotation, scale,
                           // position, material
};
static_assert(sizeof(FileParticleRecord) == 352);
static_assert(offsetof(FileParticleRecord, random_count) == 160);
static_assert(offsetof(FileParticleRecord, drift) == 240);
static_assert(offsetof(FileParticleRecord, key_counts) == 324);
// The key sizes of a particle, in the order of its counts; every key starts with a u32 time.
constexpr uint32_t kParticleKeySizes[7] = {20, 16, 16, 8, 16, 16, 72};

struct FileClothHead {  // CLOT, 60 bytes, then the spheres, particles and springs
  uint32_t frame_id;
  uint32_t zero[2];
  float mass_factor;
  float gravity[3];
  float drag, spring_length, stiffness, spring_damping, time_scale;
  uint32_t sphere_count, particle_count, spring_count;
};
static_assert(sizeof(FileClothHead) == 60);
struct FileClothSphere {  // 32 bytes
  uint32_t frame_id;
  float centre[3];
  float radius;
  uint32_t ignored[3];
};
static_assert(sizeof(FileClothSphere) == 32);

struct FileEnvelopeHead {  // ENVL, 80 bytes, then per bone: frame id, n, the four arrays
  uint32_t zero;
  char name[64];
  uint32_t frame_id, mesh_id, bone_count;
};
static_assert(sizeof(FileEnvelopeHead) == 80);

struct FileJiggleRecord {  // PROP, 160 bytes
  uint32_t zero;
  char name[64];
  uint32_t driver_id, bound_id;
  float radius;
  float centre[3];
  float curve_length, curve_cycles;
  uint32_t ignored;
  int32_t follow_driver;
  float gravity[3], tilt_scale[3], carry_factor[3];
  uint32_t zero_tail[4];
};
static_assert(sizeof(FileJiggleRecord) == 160);

struct FileConstraintHead {  // CNST, 108 bytes, then the arrays
  uint32_t zero;
  char name[64];
  uint32_t source_frame_id, source_mesh_id, target_frame_id, target_mesh_id;
  uint32_t count, saved_vertex_count, apply_order;
  uint32_t zero_tail[3];
};
static_assert(sizeof(FileConstraintHead) == 108);
