// The stream thread on arbitrary file contents: started once played once and once looping, run
// for three seconds of the virtual clock and stopped, every input must end cleanly in those steps
// (no hang, no access outside the buffers, nothing left behind).
#include <host/win32.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/clock.h"
#include "engine/platform/sound.h"
#include "engine/platform/wav_stream.h"
#include "support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = InitSound(HandleFromValue<HWND>(1), DSSCL_NORMAL) == 1;
  if (!started) return 0;
  static const std::string path = TestPath("fuzz/stream.wav");
  WriteTestFile(path, std::string(reinterpret_cast<const char*>(data), size));
  for (DWORD flags : {DWORD{0}, DWORD{DSBPLAY_LOOPING}}) {
    if (StartStream(path.c_str(), flags) != 1) __builtin_trap();
    for (int frame = 0; frame < 180; ++frame) HostClockPresent();
    StopStream();
    if (StreamBuffer || StreamThreadHandle) __builtin_trap();
  }
  return 0;
}
