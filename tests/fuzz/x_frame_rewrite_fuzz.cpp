// SaveLightFrame and RemoveFrame over any input text, on fixed frames: an output that keeps the
// text before its first frame, or nothing written.
#include <cstddef>
#include <cstdint>

#include "engine/base/name_registry.h"
#include "engine/modelio/x_frame_rewrite.h"
#include "engine/render/frame.h"
#include "engine/render/light.h"
#include "x_rewrite_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartRewriteFuzzEngine() || size > (1u << 16)) return 0;
  static Frame* lamp = [] {
    Frame* frame = nullptr;
    CreateFrame(nullptr, &frame);
    D3DLIGHT7 data = {};
    data.dltType = D3DLIGHT_SPOT;
    data.dcvDiffuse = {1.0f, 0.5f, 0.25f, 0};
    data.dvRange = 500;
    data.dvAttenuation1 = 0.5f;
    data.dvTheta = 0.5f;
    data.dvPhi = 1.0f;
    Light* light = nullptr;
    CreateLight(&light, &data);
    SetFrameLight(frame, light);
    return frame;
  }();
  // The seeds name the frame "Lamp"; a successful save renames it, so it starts each run anew.
  SetObjectName(AsObject(lamp), "Lamp");
  const std::string& in = WriteFuzzInput(data, size);
  const std::string text = BlankedText(data, size);
  const size_t kept = FirstOrEnd(text, "Frame ");
  const std::string out = FreshFuzzOutput("frame.x");
  CheckKeptPrefix(SaveLightFrame(in.c_str(), out.c_str(), lamp), out, text, kept);
  std::remove(out.c_str());
  SetObjectName(AsObject(lamp), "Lamp");
  CheckKeptPrefix(RemoveFrame(in.c_str(), out.c_str(), lamp), out, text, kept);
  return 0;
}
