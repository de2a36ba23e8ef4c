// The five set savers over any input text, with fixed sets in memory: an output that keeps the
// text before the first block of its kind, or nothing written. Each input runs one saver, chosen
// by its length: a save opens its output for every line it writes, which makes all five on every
// input five times as slow, and the campaign's mutations change lengths all the time.
#include <cstddef>
#include <cstdint>

#include "engine/anim/light_animation.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/particle.h"
#include "engine/anim/texture_animation.h"
#include "engine/base/name_registry.h"
#include "engine/modelio/x_set_save.h"
#include "engine/render/frame.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "x_rewrite_fuzz_support.h"

namespace {

struct FixedSets {
  MaterialAnimationSet* materials = nullptr;
  TextureAnimationSet* textures = nullptr;
  LightAnimationSet* lights = nullptr;
  ParticleSet* particles = nullptr;
};

// One member of each kind, bound to named objects, with a few keys; a frame facing the camera.
FixedSets MakeSets() {
  FixedSets s;
  Frame* frame = nullptr;
  CreateFrame(nullptr, &frame);
  SetObjectName(AsObject(frame), "Lamp");
  Mesh* mesh = nullptr;
  CreateMesh(&mesh, kMeshVertexFormat, 4);
  Material* material = nullptr;
  CreateMaterial(&material);
  SetObjectName(AsObject(material), "Red");
  SetMeshMaterial(mesh, material);
  SetFrameVisual(frame, AsObject(mesh));
  frame->face_camera = 1;
  Light* light = nullptr;
  CreateLight(&light, nullptr);
  SetFrameLight(frame, light);

  CreateMaterialAnimationSet(&s.materials);
  MaterialAnimation* ma = nullptr;
  CreateMaterialAnimation(&ma);
  SetMaterialAnimationMaterial(ma, material);
  D3DMATERIAL7 key = {};
  AddMaterialAnimationKey(ma, 3, &key);
  AddMaterialAnimationToSet(s.materials, ma);

  CreateTextureAnimationSet(&s.textures);
  TextureAnimation* ta = nullptr;
  CreateTextureAnimation(&ta);
  ta->frame = frame;
  AddTextureAnimationToSet(s.textures, ta);

  CreateLightAnimationSet(&s.lights);
  LightAnimation* la = nullptr;
  CreateLightAnimation(&la);
  SetLightAnimationLight(la, light);
  D3DLIGHT7 lit = {};
  AddLightAnimationKey(la, 2, &lit);
  AddLightAnimationToSet(s.lights, la);

  CreateParticleSet(&s.particles);
  Particle* p = nullptr;
  CreateParticle(&p, frame, 2, AsObject(mesh));
  AddParticlePositionKey(p, 1, 1, 2, 3);
  AddParticleCenterScaleKey(p, 2, 2, 2, 2);
  AddParticleMaterialKey(p, 1.5f, &key);
  AddParticleToSet(s.particles, p);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartRewriteFuzzEngine() || size > (1u << 16)) return 0;
  static const FixedSets sets = MakeSets();
  const std::string& in = WriteFuzzInput(data, size);
  const std::string text = BlankedText(data, size);
  const std::string out = FreshFuzzOutput("set.x");
  struct Saver {
    const char* keyword;
    int32_t (*save)(const char*, const char*, const FixedSets&);
  } savers[] = {
      {"MaterialAnimationSet ",
       [](const char* i, const char* o, const FixedSets& s) {
         return SaveMaterialAnimationSet(i, o, s.materials);
       }},
      {"TextureAnimationSet ",
       [](const char* i, const char* o, const FixedSets& s) {
         return SaveTextureAnimationSet(i, o, s.textures);
       }},
      {"LightAnimationSet ",
       [](const char* i, const char* o, const FixedSets& s) {
         return SaveLightAnimationSet(i, o, s.lights);
       }},
      {"ParticleSet ",
       [](const char* i, const char* o, const FixedSets& s) {
         return SaveParticleSet(i, o, s.particles);
       }},
      {"LookAtList ",
       [](const char* i, const char* o, const FixedSets&) { return SaveLookAtList(i, o); }},
  };
  const Saver& saver = savers[size % (sizeof savers / sizeof savers[0])];
  const int32_t result = saver.save(in.c_str(), out.c_str(), sets);
  CheckKeptPrefix(result, out, text, FirstOrEnd(text, saver.keyword));
  return 0;
}
