// Model texts come from files on disk and from model packs: any text must be read whole or
// refused, never read outside its bytes or hang; what it made is used (its sets evaluated, one
// frame drawn), and once it is released no object of it may stay registered.
#include <cstddef>
#include <cstdint>

#include "engine/anim/animation_set.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/particle.h"
#include "engine/anim/skin_envelope_set.h"
#include "engine/anim/texture_animation.h"
#include "engine/base/name_registry.h"
#include "engine/engine_fixture.h"
#include "engine/modelio/model_record.h"
#include "engine/modelio/x_reader.h"
#include "tests/fuzz/model_use_fuzz_support.h"

namespace {

int32_t RegisteredNames() {
  int32_t count = 0;
  for (int32_t i = 1; i < NameRegistry.count; ++i) count += NameRegistry.entries[i].name[0] != 0;
  return count;
}

template <typename T>
void Release(T* object) {
  if (object) ReleaseObject(object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    const ContextSettings settings = WindowedSettings();
    return InitEngine(&settings) == 0;
  }();
  if (!started || size > (1u << 16)) return 0;
  const int32_t names = RegisteredNames();
  Frame* top = nullptr;
  AnimationSet* animation = nullptr;
  MaterialAnimationSet* material = nullptr;
  TextureAnimationSet* texture = nullptr;
  LightAnimationSet* light = nullptr;
  ParticleSet* particles = nullptr;
  MorphAnimationSet* morph = nullptr;
  SkinEnvelopeSet* skin = nullptr;
  const int32_t result =
      LoadXText(reinterpret_cast<const char*>(data), "f/", static_cast<int32_t>(size), nullptr,
                &top, &animation, &material, &texture, &light, &particles, &morph, &skin);
  if (result == 0 && (top || animation || material || texture || light || particles || skin))
    __builtin_trap();
  if (texture) {
    for (int i = 0; i < 4; ++i) TickTextureAnimationSet(texture);
  }
  {
    ModelRecord loaded = {};  // a view for the use; the objects are released below
    loaded.root = top;
    loaded.animation_set = animation;
    loaded.material_animation_set = material;
    loaded.texture_animation_set = texture;
    loaded.light_animation_set = light;
    loaded.particle_set = particles;
    loaded.morph_animation_set = morph;
    loaded.skin_envelope_set = skin;
    UseFuzzModel(loaded);
  }
  Release(animation);
  Release(material);
  Release(texture);
  Release(light);
  Release(particles);
  Release(skin);
  Release(top);
  if (RegisteredNames() != names) __builtin_trap();
  return 0;
}
