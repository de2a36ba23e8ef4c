// Motion sets: one model driven through up to 128 named motions, each a stretch of the model's
// animation time line played once or looped, chained and cross-faded. A set gets its model from
// the model cache and gives it back when freed; playing a set (engine/modelio/motion_play.h)
// pushes its time into every animated part of the model.
//
// Motion-set file (no writer in the engine), 20,880 bytes:
//   0    256  model path, NUL-terminated
//   256  256  model file name, NUL-terminated (joined to the folder given to LoadMotionSet)
//   512  400  the set's header image: i32 current motion at 320, i32 requested motion 328, blend
//             done 356, f32 blend progress 360, blend source time 364, blend target time 368,
//             i32 ended 388, looped 392; the rest (rotations, model, disabled) is not read
//   912       128 MotionEntry records of 156 bytes, the same in memory and in the file
#pragma once

#include <cstddef>
#include <cstdint>

struct ModelRecord;

constexpr int32_t kMotionCount = 128;
constexpr uint32_t kMotionPathBytes = 256;  // each path field of the file
constexpr uint32_t kMotionHeaderBytes = 400;
constexpr uint32_t kMotionSetFileBytes = 2 * kMotionPathBytes + kMotionHeaderBytes + 128 * 156;

enum MotionPlayMode : int32_t {
  MotionOnce = 0,
  MotionLoop = 1,
};

// One motion. Times are in the model's animation time units, counts in frames of 1/60 s.
struct MotionEntry {
  int32_t play_mode;      // MotionOnce or MotionLoop
  char name[64];          // empty: no motion in this slot
  float frame_counter;    // frames played so far
  int32_t loop_start;     // the frame a loop starts again from
  uint8_t unused76[4];
  int32_t frame_count;
  float start_time;
  float end_time;
  float step;             // time per frame: (end - 0.1 - start) / frame count, 0 for no frames
  float current_time;
  int32_t loop_count;     // loops completed
  int32_t calls_per_frame;  // StepMotion calls that make one frame
  int32_t call_counter;     // calls toward that number
  int32_t chain;          // at the end (once) or the loop limit (loop) go on to next_motion
  int32_t next_motion;
  int32_t loop_limit;
  float blend_length;     // frames of cross-fade into this motion; below 1e-6 none
  uint8_t unused128[28];
};
static_assert(sizeof(MotionEntry) == 156);
static_assert(offsetof(MotionEntry, frame_count) == 80);
static_assert(offsetof(MotionEntry, blend_length) == 124);

// A set in memory. Its header holds the model as a pointer, so it is not the file's header image:
// LoadMotionSet reads that image field by field.
struct MotionSet {
  int32_t current_motion;    // the entry the steps play; outside 0..127 none until a start
  int32_t requested_motion;  // the index given to the last change
  int32_t rotation_x;        // whole degrees 0..359 about X, Z and Y
  int32_t rotation_z;
  int32_t rotation_y;
  ModelRecord* model;        // one cache reference; never null in a live set
  int32_t blend_done;
  float blend_progress;      // frames of the cross-fade played
  float blend_source_time;   // the old motion's time at the change
  float blend_target_time;   // the new start time + blend length, at most the new end time
  int32_t ended;             // the motion reached its end or looped in the last step
  int32_t looped;            // the motion looped
  int32_t disabled;          // rotation and every step do nothing
  MotionEntry entries[kMotionCount];
};

// The displacement of a model's root handed to the cloth step (x, y, z); zeroed at start and
// after every cloth step.
extern float RootDisplacement[3];

// Resets the module's state (RootDisplacement); the argument is not used. Returns 1.
int32_t InitMotionModule(int32_t unused);

// Ends the module; it holds nothing to release.
void ShutdownMotionModule();

// Reads a motion-set file from the MotionArchive slot when it is open (by the file's name), else
// from disk, and acquires its model through the cache under prefix. With a folder (not empty) the
// model is folder\name, else the model path of the file. Null when the file cannot be read, a
// path field lacks its NUL, the path does not fit a model record, or the model does not load.
MotionSet* LoadMotionSet(const char* file, const char* folder, const char* prefix);

// The loading steps after the read, over a file image of size bytes (the bytes past size read as
// zero). Null as for LoadMotionSet.
MotionSet* LoadMotionSetImage(const void* image, size_t size, const char* folder,
                              const char* prefix);

// A set without motions around the model at path. Null when the model does not load.
MotionSet* CreateMotionSet(const char* model_path, const char* prefix);

// Gives the model back to the cache and frees the set; null does nothing.
void FreeMotionSet(MotionSet* set);

// Turns the model's root frame to degrees about X, then Y, then Z from the scene's axes; each
// angle brought into 0..359 by one step of 360 first. Nothing while the set is disabled.
void SetMotionRotation(MotionSet* set, int32_t x, int32_t y, int32_t z);

// Copies the vector into RootDisplacement for the next cloth step.
void SetRootDisplacement(const float* displacement);
