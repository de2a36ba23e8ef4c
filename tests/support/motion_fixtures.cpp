/*
 * Builds the inputs the motion-set tests read: a two-frame binary model written as version M, and
 * a byte image of a motion-set file. The image is laid out with the two path fields first, then
 * the header fields written at fixed offsets through Put, then the raw entry array.
 * MakeMotionEntry fills in one entry along with its per-frame step.
 */
#include "tests/support/motion_fixtures.h"

#include <cstdio>
#include <cstring>

#include "tests/support/binary_model_builder.h"

std::string SmallModelFile() {
  ModelDescription model;
  model.frames.resize(2);
  model.frames[0].name = "top";
  model.frames[1].name = "arm";
  model.frames[1].parent = 0;
  return BuildBinaryModel(model, 'M').bytes;
}

namespace {

template <typename T>
void Put(std::string* image, uint32_t offset, T value) {
  std::memcpy(image->data() + offset, &value, sizeof value);
}

}  // namespace

std::string MotionSetFileImage(const std::string& model_path, const std::string& model_name,
                               const MotionSet& set) {
  std::string image(kMotionSetFileBytes, '\0');
  // Exactly min(size, 256) bytes are replaced with the same number of bytes, so the image keeps
  // its full size. A 10-byte path fills bytes 0 to 9 and leaves the rest NUL, while a longer path
  // is cut off at 256 bytes with no NUL.
  image.replace(0, model_path.size() < 256 ? model_path.size() : 256, model_path, 0, 256);
  image.replace(256, model_name.size() < 256 ? model_name.size() : 256, model_name, 0, 256);
  Put(&image, 512 + 320, set.current_motion);
  Put(&image, 512 + 328, set.requested_motion);
  Put(&image, 512 + 336, set.rotation_x);
  Put(&image, 512 + 356, set.blend_done);
  Put(&image, 512 + 360, set.blend_progress);
  Put(&image, 512 + 364, set.blend_source_time);
  Put(&image, 512 + 368, set.blend_target_time);
  Put(&image, 512 + 388, set.ended);
  Put(&image, 512 + 392, set.looped);
  Put(&image, 512 + 396, set.disabled);
  std::memcpy(image.data() + kMotionFileEntries, set.entries, sizeof set.entries);
  return image;
}

MotionEntry MakeMotionEntry(const char* name, int32_t frames, float start, float end) {
  MotionEntry e = {};
  std::snprintf(e.name, sizeof e.name, "%s", name);
  e.frame_count = frames;
  e.start_time = start;
  e.end_time = end;
  e.calls_per_frame = 1;
  // Zero frames give a step of 0 rather than a division by zero. For example, 10 frames from 0 to
  // 11 give (11 - 0.1 - 0) / 10 = 1.09.
  e.step = frames != 0 ? (end - 0.1f - start) / frames : 0;
  return e;
}
