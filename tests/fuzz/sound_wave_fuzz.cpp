// The sound layer's WAVE reader on arbitrary file contents: every loader must give a buffer or
// null, never read or write outside a buffer, allocate without bound or leak.
#include <host/win32.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/platform/sound.h"
#include "support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = InitSound(HandleFromValue<HWND>(1), DSSCL_NORMAL) == 1;
  if (!started) return 0;
  static const std::string path = TestPath("fuzz/input.wav");
  WriteTestFile(path, std::string(reinterpret_cast<const char*>(data), size));
  if (IDirectSoundBuffer* buffer = CreateSoundBufferFromWaveFile(path.c_str())) buffer->Release();
  // The first-part size comes from the input too, so the split load sees every boundary.
  DWORD first = size >= 4 ? static_cast<DWORD>(data[size - 1]) * 16 : 0;
  if (IDirectSoundBuffer* buffer = LoadWaveAndPlay(path.c_str(), first, 0)) buffer->Release();
  ReleaseSound3D(LoadWave3D(path.c_str()));
  return 0;
}
