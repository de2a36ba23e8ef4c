// Both material rewriters over any input text: an output that carries the text from its first
// frame up to the first Material after it, or nothing written.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/modelio/x_material_rewrite.h"
#include "x_rewrite_fuzz_support.h"

namespace {

// The output's first line that begins with "Frame ", or npos. The header and material blocks
// written before the carried text hold "Frame " only inside a line ("Material Frame {" for a
// material named "Frame" or "xFrame"): their lines begin with "xof", "Header", "Material ", a
// blank or "}", and names and file names hold no byte up to 0x20, so no line break either.
size_t FirstFrameLine(const std::string& output) {
  for (size_t at = output.find("Frame "); at != std::string::npos;
       at = output.find("Frame ", at + 1)) {
    if (at == 0 || output[at - 1] == '\n') return at;
  }
  return std::string::npos;
}

// The output holds the text from its first "Frame " to the first Material after it, right at
// the start of the output's first line that begins with "Frame ": the written blocks end in a
// line break and the carried text follows them.
void CheckCarried(int32_t result, const std::string& out, const std::string& text) {
  const std::string output = ReadFuzzOutput(out);
  if (result == 0) {
    if (!output.empty()) __builtin_trap();
    return;
  }
  const size_t frame = text.find("Frame ");
  if (frame == std::string::npos) return;
  const size_t material = text.find("Material ", frame);
  const size_t kept = (material == std::string::npos ? text.size() : material) - frame;
  const size_t at = FirstFrameLine(output);
  if (at == std::string::npos || output.compare(at, kept, text, frame, kept) != 0) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartRewriteFuzzEngine() || size > (1u << 16)) return 0;
  static const MaterialEntry* entries = [] {
    static MaterialEntry e[2] = {};
    std::snprintf(e[0].name, sizeof e[0].name, "Skin");
    e[0].diffuse[0] = e[0].diffuse[3] = 1;
    e[1].diffuse[1] = 0.5f;
    std::snprintf(e[1].texture_file, sizeof e[1].texture_file, "tree.bmp");
    return e;
  }();
  const std::string& in = WriteFuzzInput(data, size);
  const std::string text = BlankedText(data, size);
  const std::string out = FreshFuzzOutput("material.x");
  CheckCarried(ShareInlineMaterials(in.c_str(), out.c_str()), out, text);
  std::remove(out.c_str());
  CheckCarried(WriteMaterialsAndRelink(in.c_str(), out.c_str(), entries, 2), out, text);
  return 0;
}
