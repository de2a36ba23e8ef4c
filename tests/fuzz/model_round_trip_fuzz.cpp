// Any model the binary readers accept, saved by the writer and read back: when the save goes
// through, the second model has the same frame tree, and each frame's visual the same meshes
// with the same vertex and index counts (keys may differ: only whole times are written).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/options.h"
#include "engine/modelio/binary_writer.h"
#include "engine/render/frame.h"
#include "engine/render/mesh.h"
#include "support/test_support.h"
#include "tests/fuzz/binary_model_fuzz_support.h"

namespace {

// The frame tree without particle-made frames, one entry per frame in depth-first order: its
// depth, child count and the vertex and index counts of its visual's meshes.
void Shape(Frame* frame, int depth, std::vector<uint64_t>* out) {
  if (!frame || frame->particle_made) return;
  std::vector<Frame*> children;
  for (FrameChildNode* n = frame->first_child; n; n = n->next) {
    if (n->child && !n->child->particle_made) children.push_back(n->child);
  }
  out->push_back(static_cast<uint64_t>(depth) << 32 | children.size());
  Mesh* single = nullptr;
  uint32_t count = 0;
  Mesh* const* meshes = GetVisualMeshes(frame->visual, &single, &count);
  for (uint32_t i = 0; i < count; ++i) {
    if (meshes[i]) out->push_back(uint64_t{meshes[i]->vertex_count} << 32 | meshes[i]->index_count);
  }
  out->push_back(UINT64_MAX);  // the end of the frame's meshes
  for (Frame* child : children) Shape(child, depth + 1, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartModelFuzzEngine() || size > kModelFuzzMaxInput) return 0;
  static const std::string target = [] {
    TestPath("drives/c/fuzz/placeholder");
    return std::string("C:\\fuzz\\round.bin");
  }();
  // The read-back makes meshes of its own instead of finding the first model's by name.
  EngineOptions.NoMeshSharing = 1;

  ModelRecord first = {};
  const char letter = size >= 4 ? static_cast<char>(data[3]) : 0;
  if (letter >= 'F' && letter <= 'I') {
    ReadBinaryModelOldBytes(data, static_cast<uint32_t>(size), nullptr, &first.root,
                            &first.animation_set, &first.material_animation_set,
                            &first.texture_animation_set, &first.light_animation_set,
                            &first.particle_set, &first.morph_animation_set);
  } else {
    first.compressed = letter == 'N';
    ReadBinaryModelBytes(&first, data, static_cast<uint32_t>(size), nullptr);
  }
  if (first.root && SaveModelBinary(&first, target.c_str())) {
    const std::string file = ReadTestFile(TestPath("drives/c/fuzz/round.bin"));
    ModelRecord second = {};
    if (ReadBinaryModelBytes(&second, file.data(), static_cast<uint32_t>(file.size()), nullptr) !=
        1) {
      std::abort();  // the writer wrote a file its reader calls damaged
    }
    std::vector<uint64_t> before, after;
    Shape(first.root, 0, &before);
    Shape(second.root, 0, &after);
    if (before != after) std::abort();
    UseFuzzModel(second);
    ReleaseModelObjects(&second);
  }
  UseFuzzModel(first);
  ReleaseModelObjects(&first);
  return 0;
}
