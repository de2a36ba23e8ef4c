#include "engine/modelio/binary_model_format.h"

#include <cstring>

int32_t ModelFileVersion = 0;

namespace {

constexpr int32_t X = kAbsent;

// name, id, local, words9, face_camera, parent, visual, light, blend_mesh, blend_reference,
// words7, euler, no_fog, ik_mode, ik_joint_count, ik_effector, angles, attach_name,
// attach_target
constexpr FrameRecordLayout kFrameFG = {156, 0, 64, 68, X, 132, 136, 140, 144, 148, 152,
                                        X,   X, X,  X,  X, X,   X,   X,   X};
constexpr FrameRecordLayout kFrameH = {216, 0, 64, 68, X, 132, 136, 140, 144, 148, 152,
                                       156, X, X,  X,  X, X,   X,   X,   X};
// Version I readers ignore bytes 220 to 251, where K and L keep the fog, IK and angle fields.
constexpr FrameRecordLayout kFrameI = {252, 0, 64, 68, 132, 168, 172, 176, 180, 184, 188,
                                       192, X, X,  X,  X,   X,   X,   X,   X};
constexpr FrameRecordLayout kFrameKL = {252, 0,   64,  68,  132, 168, 172, 176, 180, 184, 188,
                                        192, X,   220, 224, 228, 232, 236, X,   X};
constexpr FrameRecordLayout kFrameMN = {396, 0,   64,  68,  132, 168, 172, 176, 180, 184, 188,
                                        192, 220, 364, 368, 372, 376, 380, 232, 360};

// draw_mode, material, textures, source_blends, destination_blends, primitive, vertex_count,
// index_count, texture_count, z_bias, priority, distance_bias, vertex size, stages
constexpr MeshGeometryLayout kMeshOld = {24, 0, 4, 8, X, X, 12, 16, 20, X, X, X, X, 32, 1};
constexpr MeshGeometryLayout kMeshK = {72, 0, 4, 8, 24, 40, 56, 60, 64, 68, X, X, X, 60, 4};
constexpr MeshGeometryLayout kMeshLMN = {332, 0, 4, 8, 24, 40, 56, 64, 68, 72, 60, 76, 80, 60, 4};

// material, texture_count, textures, source_blends, destination_blends, draw_mode, vertex_count,
// index_count, words, vertex size, stages
constexpr BlendGeometryLayout kBlendOld = {24, 4, X, 8, X, X, 12, 16, 20, {X, X, X}, 36, 1};
constexpr BlendGeometryLayout kBlendK = {72, 4, 8, 12, 28, 44, 60, 64, 68, {X, X, X}, 60, 4};
constexpr BlendGeometryLayout kBlendLMN = {332, 4,  8,  12, 28, 44, 60,
                                           68,  72, {64, 76, 80}, 60, 4};

// version, letter, old reader, frame, mesh, blend, animation key, morph curve and name, morph
// vertex, constraint limits
constexpr BinaryModelLayout kLayouts[] = {
    {kModelVersionF, 'F', 1, kFrameFG, kMeshOld, kBlendOld, 176, 0, 32, 0},
    {kModelVersionG, 'G', 1, kFrameFG, kMeshOld, kBlendOld, 176, 1, 32, 0},
    {kModelVersionH, 'H', 1, kFrameH, kMeshOld, kBlendOld, 176, 1, 32, 0},
    {kModelVersionI, 'I', 1, kFrameI, kMeshOld, kBlendOld, 220, 1, 32, 0},
    {kModelVersionK, 'K', 0, kFrameKL, kMeshK, kBlendK, 220, 1, 60, 0},
    {kModelVersionL, 'L', 0, kFrameKL, kMeshLMN, kBlendLMN, 220, 1, 60, 1},
    {kModelVersionM, 'M', 0, kFrameMN, kMeshLMN, kBlendLMN, 220, 1, 60, 1},
    {kModelVersionN, 'N', 0, kFrameMN, kMeshLMN, kBlendLMN, 220, 1, 60, 1},
};

constexpr char kLetters[] = "FGHIJKLMN";

}  // namespace

int32_t ModelVersionOfLetter(uint8_t letter) {
  for (int32_t i = 1; i < 9; ++i) {
    if (kLetters[i] == static_cast<char>(letter)) return i + 1;
  }
  return kModelVersionF;
}

char ModelLetterOfVersion(int32_t version) {
  return version >= 1 && version <= 9 ? kLetters[version - 1] : 0;
}

const BinaryModelLayout* FindBinaryModelLayout(int32_t version) {
  for (const BinaryModelLayout& layout : kLayouts) {
    if (layout.version == version) return &layout;
  }
  return nullptr;
}

uint32_t RecordSum(const void* words, uint32_t wordCount) {
  const auto* bytes = static_cast<const uint8_t*>(words);
  uint32_t sum = kRecordSumSeed;
  for (uint32_t i = 0; i < wordCount; ++i) {
    uint32_t word;
    std::memcpy(&word, bytes + 4 * i, 4);
    sum += word;
  }
  return sum;
}

SetHeaderForm SetHeaderFormOf(uint32_t tag) {
  if (tag == kTagSkinEnvelopes || tag == kTagJiggleDeformers || tag == kTagVertexConstraints) {
    return {4, 0};
  }
  return {0, 64};
}
