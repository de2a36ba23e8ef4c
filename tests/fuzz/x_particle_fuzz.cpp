// One Particle text of the caller's: read whole with its record, or refused with null, a zeroed
// record and the end of the text, never outside its bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/modelio/x_particle_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    const ContextSettings settings = WindowedSettings();
    return InitEngine(&settings) == 0;
  }();
  if (!started || size > (1u << 16)) return 0;
  std::vector<char> text(data, data + size);
  ParticleTemplate record;
  Particle* particle = nullptr;
  char* end = LoadParticleText(text.data(), static_cast<uint32_t>(size), &record, &particle);
  if (end < text.data() || end > text.data() + size) __builtin_trap();
  if (!particle && record.element_count != 0) __builtin_trap();
  if (particle) {
    if (record.emission_count > 6 || particle->element_count != static_cast<uint32_t>(record.element_count))
      __builtin_trap();
    ReleaseObject(particle);
  }
  return 0;
}
