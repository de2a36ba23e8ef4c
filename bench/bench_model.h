// The benchmark model every model-file benchmark reads: 40 frames (one animation track each of
// 240 keys), 24 meshes (mesh 0 a list of two), about 11,000 vertices and 20,000 triangles, 24
// materials, 4 textures (which a benchmark registers before reading, so no image is loaded), a
// morph track of 8 keys on a mesh of 1,521 vertices, a 20-bone skin envelope, a cloth and two
// jiggle deformers. About 4 MB as a version "M" file.
//
// It is a plain description (tests/support/model_description.h), made the same every time from
// one seed: the binary model builder writes it as a file of any version, and the .x writer of
// the tests writes it as text.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/support/model_description.h"

constexpr uint32_t kBenchModelSeed = 0x6B6F7661u;
constexpr int32_t kBenchModelFrames = 40;
constexpr int32_t kBenchModelMeshes = 24;
constexpr int32_t kBenchModelMaterials = 24;
constexpr int32_t kBenchModelTextures = 4;
constexpr int32_t kBenchModelTrackKeys = 240;
constexpr int32_t kBenchModelMorphKeys = 8;
constexpr int32_t kBenchModelBones = 20;
// The meshes with a role: the list, the morphed mesh, the skinned mesh, the cloth.
constexpr int32_t kBenchListMesh = 0;
constexpr int32_t kBenchMorphMesh = 1;
constexpr int32_t kBenchSkinMesh = 2;
constexpr int32_t kBenchClothMesh = 3;
// Frame 1 + m shows mesh m; frames 20 to 39 are the skin's bones.
constexpr int32_t kBenchFirstBone = 20;

// The registered name (and image file name) of texture i.
inline std::string BenchModelTextureName(int32_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "bench_tex_%d.bmp", static_cast<int>(i));
  return name;
}

// A small fixed-sequence generator, so that the model is the same in every program.
struct BenchModelRandom {
  uint32_t state = kBenchModelSeed;
  float Next() {  // 0 to 1
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  }
};

// A grid of (w + 1) x (h + 1) vertices and 2 w h triangles in the z = 0 plane, jittered.
inline ModelDescription::Geometry BenchModelGrid(int32_t w, int32_t h, int32_t material,
                                                 int32_t texture, BenchModelRandom& random) {
  ModelDescription::Geometry g;
  g.material = material;
  g.textures[0] = texture;
  g.texture_count = 1;
  for (int32_t j = 0; j <= h; ++j) {
    for (int32_t i = 0; i <= w; ++i) {
      MeshVertex v = {};
      v.x = static_cast<float>(i) + 0.1f * random.Next();
      v.y = static_cast<float>(j) + 0.1f * random.Next();
      v.z = 0.2f * random.Next();
      v.nz = 1.0f;
      v.tu0 = static_cast<float>(i) / static_cast<float>(w);
      v.tv0 = static_cast<float>(j) / static_cast<float>(h);
      g.vertices.push_back(v);
    }
  }
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      const auto a = static_cast<uint16_t>(j * (w + 1) + i);
      const auto b = static_cast<uint16_t>(a + 1);
      const auto c = static_cast<uint16_t>(a + w + 1);
      const auto d = static_cast<uint16_t>(c + 1);
      g.indices.insert(g.indices.end(), {a, c, b, b, c, d});
    }
  }
  return g;
}

inline TransformKey BenchModelKey(float time, float x, float y, float z, float angle) {
  TransformKey key = {};
  key.time = time;
  key.position_flag = 1;
  key.position = {x, y, z};
  key.rotation_flag = 1;
  key.rotation = {0.0f, std::sin(angle / 2), 0.0f, std::cos(angle / 2)};
  key.scale_flag = 1;
  key.scale = {1.0f, 1.0f, 1.0f};
  ComposeKeyMatrix(&key.matrix, &key.scale, &key.rotation, &key.position);
  key.previous = -1;
  key.next = -1;
  return key;
}

inline ModelDescription MakeBenchModel() {
  BenchModelRandom random;
  ModelDescription m;
  for (int32_t i = 0; i < kBenchModelMaterials; ++i) {
    ModelDescription::Material material;
    char name[32];
    std::snprintf(name, sizeof name, "bench_mat_%02d", static_cast<int>(i));
    material.name = name;
    material.material.diffuse = {random.Next(), random.Next(), random.Next(), 1.0f};
    material.material.ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    material.material.power = 8.0f;
    m.materials.push_back(material);
  }
  for (int32_t i = 0; i < kBenchModelTextures; ++i) {
    m.textures.push_back({BenchModelTextureName(i), BenchModelTextureName(i)});
  }
  for (int32_t i = 0; i < kBenchModelMeshes; ++i) {
    ModelDescription::Mesh mesh;
    char name[32];
    std::snprintf(name, sizeof name, "bench_mesh_%02d", static_cast<int>(i));
    mesh.name = name;
    const int32_t texture = i % kBenchModelTextures;
    if (i == kBenchListMesh) {
      mesh.list = 1;
      mesh.parts.push_back(BenchModelGrid(18, 19, i, texture, random));
      mesh.parts.push_back(BenchModelGrid(18, 19, i, texture, random));
    } else if (i == kBenchMorphMesh) {
      mesh.parts.push_back(BenchModelGrid(38, 38, i, texture, random));
    } else if (i == kBenchSkinMesh) {
      mesh.parts.push_back(BenchModelGrid(30, 30, i, texture, random));
    } else if (i == kBenchClothMesh) {
      mesh.parts.push_back(BenchModelGrid(16, 16, i, texture, random));
    } else {
      mesh.parts.push_back(BenchModelGrid(18, 19, i, texture, random));
    }
    m.meshes.push_back(mesh);
  }
  for (int32_t i = 0; i < kBenchModelFrames; ++i) {
    ModelDescription::Frame frame;
    char name[32];
    std::snprintf(name, sizeof name, "bench_frame_%02d", static_cast<int>(i));
    frame.name = name;
    frame.parent = i == 0 ? -1 : i <= kBenchFirstBone ? 0 : i - 1;
    if (i >= 1 && i <= kBenchModelMeshes) frame.visual = i - 1;
    frame.local._41 = static_cast<float>(i % 7);
    frame.local._42 = static_cast<float>(i % 5);
    m.frames.push_back(frame);

    ModelDescription::Track track;
    track.frame = i;
    for (int32_t k = 0; k < kBenchModelTrackKeys; ++k) {
      const float t = static_cast<float>(k);
      track.keys.push_back(BenchModelKey(t, random.Next(), random.Next(), random.Next(),
                                         0.01f * t + static_cast<float>(i)));
    }
    m.tracks.push_back(track);
  }

  ModelDescription::Morph morph;
  morph.mesh = {kBenchMorphMesh, 0};
  const std::vector<MeshVertex>& base = m.meshes[kBenchMorphMesh].parts[0].vertices;
  for (int32_t k = 0; k < kBenchModelMorphKeys; ++k) {
    ModelDescription::MorphKey key;
    key.time = static_cast<float>(10 * k);
    key.name = "pose" + std::to_string(k);
    key.vertices = base;
    for (MeshVertex& v : key.vertices) v.z += 0.5f * random.Next();
    morph.keys.push_back(key);
  }
  m.morphs.push_back(morph);

  ModelDescription::Envelope skin;
  skin.name = "bench_skin";
  skin.frame = 1 + kBenchSkinMesh;
  skin.mesh = {kBenchSkinMesh, 0};
  const std::vector<MeshVertex>& skinned = m.meshes[kBenchSkinMesh].parts[0].vertices;
  for (int32_t b = 0; b < kBenchModelBones; ++b) {
    ModelDescription::Bone bone;
    bone.frame = kBenchFirstBone + b;
    // Each vertex belongs to two neighbouring bones, half and half.
    for (int32_t v = 0; v < static_cast<int32_t>(skinned.size()); ++v) {
      const int32_t home = v * kBenchModelBones / static_cast<int32_t>(skinned.size());
      if (home != b && (home + 1) % kBenchModelBones != b) continue;
      bone.indices.push_back(v);
      bone.weights.push_back(0.5f);
      bone.offsets.push_back({skinned[v].x, skinned[v].y, skinned[v].z});
      bone.normals.push_back({skinned[v].nx, skinned[v].ny, skinned[v].nz});
    }
    skin.bones.push_back(bone);
  }
  m.envelopes.push_back(skin);

  ModelDescription::Cloth cloth;
  cloth.frame = 1 + kBenchClothMesh;
  cloth.head.mass_factor = 1.0f;
  cloth.head.gravity[1] = -9.8f;
  cloth.head.drag = 0.1f;
  cloth.head.spring_length = 1.0f;
  cloth.head.stiffness = 50.0f;
  cloth.head.spring_damping = 0.5f;
  cloth.head.time_scale = 1.0f;
  const std::vector<MeshVertex>& sheet = m.meshes[kBenchClothMesh].parts[0].vertices;
  for (size_t v = 0; v < sheet.size(); ++v) {
    ClothParticle p = {};
    p.pinned = v <= 16 ? 1 : 0;  // the first row
    p.rest_position = p.position = p.previous_position = {sheet[v].x, sheet[v].y, sheet[v].z};
    p.rest_normal = p.normal = p.previous_normal = {0.0f, 0.0f, 1.0f};
    cloth.particles.push_back(p);
  }
  for (uint32_t j = 0; j <= 16; ++j) {
    for (uint32_t i = 0; i <= 16; ++i) {
      const uint32_t a = j * 17 + i;
      if (i < 16) cloth.springs.push_back({a, a + 1, 1.0f, {}});
      if (j < 16) cloth.springs.push_back({a, a + 17, 1.0f, {}});
    }
  }
  m.cloths.push_back(cloth);

  for (int32_t d = 0; d < 2; ++d) {
    ModelDescription::Jiggle jiggle;
    jiggle.driver = 5 + d;
    jiggle.bound = 5 + d;
    jiggle.record.radius = 6.0f;
    jiggle.record.centre[0] = 9.0f;
    jiggle.record.centre[1] = 9.0f;
    jiggle.record.curve_length = 128.0f;
    jiggle.record.curve_cycles = 4.0f;
    jiggle.record.follow_driver = 1;
    jiggle.record.gravity[1] = -1.0f;
    for (int k = 0; k < 3; ++k) {
      jiggle.record.tilt_scale[k] = 1.0f;
      jiggle.record.carry_factor[k] = 0.5f;
    }
    m.jiggles.push_back(jiggle);
  }
  return m;
}
