// The motion-set reader over any bytes: a file image (its missing tail zero) loaded or refused
// cleanly. When the first byte's low bit is set, the path fields name a small model on disk
// (bit 1: through the folder), so that the set loads and a fixed run of starts, changes and both
// kinds of step plays it from the state the file gave; its model is then used as every model
// fuzz target uses one (each set at two times, one frame drawn).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/modelio/motion_play.h"
#include "engine/modelio/motion_set.h"
#include "engine/engine_fixture.h"
#include "support/test_support.h"
#include "tests/fuzz/model_use_fuzz_support.h"
#include "tests/support/motion_fixtures.h"

namespace {

bool StartEngineOnce() {
  const ContextSettings settings = WindowedSettings();
  if (InitEngine(&settings) != 0) return false;
  return WriteTestFile(TestPath("drives/c/fuzz/small.bin"), SmallModelFile());
}

void Play(MotionSet* set) {
  // From the file's own current motion and counters first, then from starts and changes.
  for (int i = 0; i < 4; ++i) StepMotion(set);
  StepMotionBack(set);
  AdvanceMotion(set, 0.25f);
  AdvanceMotionBlended(set, 0.25f);
  for (int32_t index = 0; index < 3; ++index) {
    StartMotion(set, index);
    for (int i = 0; i < 3; ++i) StepMotion(set);
    ChangeMotion(set, index + 1);
    AdvanceMotionBlended(set, 1.0f);
    AdvanceMotionBlended(set, 0.1f);
    RequestMotionWithBlend(set, index);
    AdvanceMotion(set, 2.0f);
    CutToMotion(set, index + 2);
    StepMotionBack(set);
    RequestMotion(set, index);
    RestartMotion(set, index);
    AdvanceMotionBlended(set, 5.0f);
  }
  SetMotionRotation(set, 400, -90, 30);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = StartEngineOnce();
  if (!started || size < 1) return 0;
  std::string image(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* folder = nullptr;
  if (data[0] & 1) {
    if (image.size() < 512) image.resize(512);
    const std::string path = data[0] & 2 ? "" : "C:\\fuzz\\small.bin";
    image.replace(0, 256, path + std::string(256 - path.size(), '\0'));
    image.replace(256, 256, "small.bin" + std::string(256 - 9, '\0'));
    if (data[0] & 2) folder = "C:\\fuzz";
  }
  MotionSet* set = LoadMotionSetImage(image.data(), image.size(), folder, nullptr);
  if (set != nullptr) {
    Play(set);
    if (set->model) UseFuzzModel(*set->model);
  }
  FreeMotionSet(set);
  return 0;
}
