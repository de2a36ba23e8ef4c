// Fixtures of the motion-set tests, fuzz target and benchmark: a small binary model and the
// image of a motion-set file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/modelio/motion_set.h"

// A version "M" model of two frames ("top" and "arm" under it) and nothing else.
std::string SmallModelFile();

// A motion-set file image of kMotionSetFileBytes: the two path fields (each NUL-padded to 256
// bytes, or as given when 256 long), the set's header fields as LoadMotionSet reads them, the
// entries. Offsets of the header fields for tests that damage them.
constexpr uint32_t kMotionFileCurrentMotion = 512 + 320;
constexpr uint32_t kMotionFileEntries = 912;
std::string MotionSetFileImage(const std::string& model_path, const std::string& model_name,
                               const MotionSet& set);

// An entry of frames frames from start to end, named name, played once with one call a frame,
// its step computed as a start would.
MotionEntry MakeMotionEntry(const char* name, int32_t frames, float start, float end);
