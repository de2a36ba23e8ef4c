// A ParticleSet text of the caller's: read whole or refused with null and the end of the text,
// never outside its bytes.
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
  ParticleSet* set = nullptr;
  char* end = LoadParticleSetText(text.data(), static_cast<uint32_t>(size), &set);
  if (end < text.data() || end > text.data() + size) __builtin_trap();
  if (set) ReleaseObject(set);
  return 0;
}
