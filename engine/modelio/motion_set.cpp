#include "engine/modelio/motion_set.h"

#include <host/win32.h>

#include <cstring>

#include "engine/base/memory.h"
#include "engine/io/pack_archive.h"
#include "engine/modelio/model_cache.h"
#include "engine/modelio/model_record.h"
#include "engine/render/device.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"

float RootDisplacement[3] = {0, 0, 0};

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;

// Offsets in the motion-set file.
constexpr uint32_t kFileNameOffset = kMotionPathBytes;
constexpr uint32_t kHeaderOffset = 2 * kMotionPathBytes;
constexpr uint32_t kEntriesOffset = kHeaderOffset + kMotionHeaderBytes;
static_assert(kMotionSetFileBytes == 20880);

// A file image of exactly kMotionSetFileBytes; the bytes a short file lacks are zero.
struct MotionSetImage {
  uint8_t bytes[kMotionSetFileBytes];
};

template <typename T>
T HeaderField(const MotionSetImage& image, uint32_t offset) {
  T value;
  std::memcpy(&value, image.bytes + kHeaderOffset + offset, sizeof value);
  return value;
}

// The header fields the set keeps from the file; the rotations, the model and the disabled flag
// are set by the load itself.
void ReadHeaderImage(const MotionSetImage& image, MotionSet* set) {
  set->current_motion = HeaderField<int32_t>(image, 320);
  set->requested_motion = HeaderField<int32_t>(image, 328);
  set->blend_done = HeaderField<int32_t>(image, 356);
  set->blend_progress = HeaderField<float>(image, 360);
  set->blend_source_time = HeaderField<float>(image, 364);
  set->blend_target_time = HeaderField<float>(image, 368);
  set->ended = HeaderField<int32_t>(image, 388);
  set->looped = HeaderField<int32_t>(image, 392);
  std::memcpy(set->entries, image.bytes + kEntriesOffset, sizeof set->entries);
}

// The length of a path field, or -1 when it has no NUL within its bytes.
int32_t FieldLength(const MotionSetImage& image, uint32_t offset) {
  const void* nul = std::memchr(image.bytes + offset, 0, kMotionPathBytes);
  if (nul == nullptr) return -1;
  return static_cast<int32_t>(static_cast<const uint8_t*>(nul) - (image.bytes + offset));
}

// The model path the file names: folder\name when a folder is given, else the file's own path.
// False when a field lacks its NUL or the path would not fit a model record.
bool BuildModelPath(const MotionSetImage& image, const char* folder, char (&path)[kModelPathSize]) {
  const int32_t path_length = FieldLength(image, 0);
  const int32_t name_length = FieldLength(image, kFileNameOffset);
  if (path_length < 0 || name_length < 0) return false;
  const char* name = reinterpret_cast<const char*>(image.bytes + kFileNameOffset);
  if (folder == nullptr || folder[0] == 0) {
    std::memcpy(path, image.bytes, path_length + 1);  // 256 bytes at most: always fits
    return true;
  }
  const size_t folder_length = std::strlen(folder);
  const char last = folder[folder_length - 1];
  const size_t separator = last == '\\' || last == '/' ? 0 : 1;
  if (folder_length + separator + name_length >= sizeof path) return false;
  std::memcpy(path, folder, folder_length);
  if (separator) path[folder_length] = '\\';
  std::memcpy(path + folder_length + separator, name, name_length + 1);
  return true;
}

// Reads the file's three parts in turn into the zeroed image: from the MotionArchive slot, the
// path field by name and the rest with two relative reads that go on where the last stopped;
// else from disk. A short file or entry leaves the rest zero. False when the file cannot be had.
bool ReadMotionSetFile(const char* file, MotionSetImage* image) {
  uint8_t* const name = image->bytes + kFileNameOffset;
  uint8_t* const rest = image->bytes + kHeaderOffset;
  const uint32_t rest_bytes = kMotionSetFileBytes - kHeaderOffset;
  if (MotionArchive.open) {
    PackArchive* pack = MotionArchive.archive;
    if (!ReadPackArchiveEntry(pack, file, image->bytes, kMotionPathBytes)) return false;
    ReadPackArchiveRelative(pack, file, 0, name, kMotionPathBytes);
    ReadPackArchiveRelative(pack, file, 0, rest, rest_bytes);
    return true;
  }
  HANDLE handle = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD read = 0;
  ReadFile(handle, image->bytes, kMotionPathBytes, &read, nullptr);
  ReadFile(handle, name, kMotionPathBytes, &read, nullptr);
  ReadFile(handle, rest, rest_bytes, &read, nullptr);
  CloseHandle(handle);
  return true;
}

// Gives an allocated set its model and its start pose; frees it and gives null when the model
// does not load.
MotionSet* AttachModel(MotionSet* set, const char* path, const char* prefix) {
  ModelRecord descriptor = {};
  std::strncpy(descriptor.path, path, sizeof descriptor.path - 1);
  set->model = AcquireModel(&descriptor, prefix);
  if (set->model == nullptr) {
    SysMemFree(set);
    return nullptr;
  }
  set->disabled = 0;
  set->rotation_x = set->rotation_y = set->rotation_z = 0;
  SetMotionRotation(set, 0, 0, 0);
  return set;
}

// A set from a whole file image: the path checks, the header fields and entries, the model.
MotionSet* LoadFromImage(const MotionSetImage& image, const char* folder, const char* prefix) {
  char path[kModelPathSize] = {};
  if (!BuildModelPath(image, folder, path)) return nullptr;
  MotionSet* set = static_cast<MotionSet*>(SysMemAlloc(sizeof(MotionSet)));
  if (set == nullptr) return nullptr;
  ReadHeaderImage(image, set);
  return AttachModel(set, path, prefix);
}

// One step of 360 toward 0..359.
int32_t WrapDegrees(int32_t degrees) {
  if (degrees >= 360) return degrees - 360;
  if (degrees < 0) return degrees + 360;
  return degrees;
}

}  // namespace

int32_t InitMotionModule(int32_t) {
  RootDisplacement[0] = RootDisplacement[1] = RootDisplacement[2] = 0;
  return 1;
}

void ShutdownMotionModule() {}

MotionSet* LoadMotionSetImage(const void* bytes, size_t size, const char* folder,
                              const char* prefix) {
  MotionSetImage* image = static_cast<MotionSetImage*>(SysMemAlloc(sizeof(MotionSetImage)));
  if (image == nullptr) return nullptr;
  std::memcpy(image->bytes, bytes, size < sizeof image->bytes ? size : sizeof image->bytes);
  MotionSet* set = LoadFromImage(*image, folder, prefix);
  SysMemFree(image);
  return set;
}

MotionSet* LoadMotionSet(const char* file, const char* folder, const char* prefix) {
  if (file == nullptr) return nullptr;
  MotionSetImage* image = static_cast<MotionSetImage*>(SysMemAlloc(sizeof(MotionSetImage)));
  if (image == nullptr) return nullptr;
  MotionSet* set = ReadMotionSetFile(file, image) ? LoadFromImage(*image, folder, prefix) : nullptr;
  SysMemFree(image);
  return set;
}

MotionSet* CreateMotionSet(const char* model_path, const char* prefix) {
  if (model_path == nullptr || std::strlen(model_path) >= kModelPathSize) return nullptr;
  MotionSet* set = static_cast<MotionSet*>(SysMemAlloc(sizeof(MotionSet)));
  if (set == nullptr) return nullptr;
  return AttachModel(set, model_path, prefix);
}

void FreeMotionSet(MotionSet* set) {
  if (set == nullptr) return;
  ReleaseModel(set->model);
  set->model = nullptr;
  SysMemFree(set);
}

void SetMotionRotation(MotionSet* set, int32_t x, int32_t y, int32_t z) {
  if (set == nullptr || set->disabled) return;
  set->rotation_x = WrapDegrees(x);
  set->rotation_y = WrapDegrees(y);
  set->rotation_z = WrapDegrees(z);
  Frame* root = set->model ? set->model->root : nullptr;
  if (root == nullptr) return;
  SetFrameOrientation(root, SceneFrame, 0, 0, 1, 0, 1, 0);
  const struct {
    int32_t degrees;
    const D3DXVECTOR3* axis;
  } turns[] = {{set->rotation_x, &AxisX}, {set->rotation_y, &AxisY}, {set->rotation_z, &AxisZ}};
  for (const auto& turn : turns) {
    if (turn.degrees != 0) AddFrameRotation(root, CombineBefore, turn.axis,
                                            turn.degrees * kRadiansPerDegree);
  }
}

void SetRootDisplacement(const float* displacement) {
  std::memcpy(RootDisplacement, displacement, sizeof RootDisplacement);
}
