// The stream thread on arbitrary file contents: started played once or looping (by the input's
// length, which the campaign's mutations change all the time), run
// for a second of the virtual clock (past the first refill of any format of more than 256000
// bytes a second: the buffer's half) and stopped, every input must end cleanly in those steps (no
// hang, no access outside the buffers, nothing left behind). The headless mixer runs at its
// lowest rate here, 600 Hz: the cursors move in virtual time as at any rate, and the mix, which
// is not under test, costs a seventieth of the mix at 44.1 kHz.
#include <host/win32.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/clock.h"
#include "core/settings.h"
#include "engine/platform/sound.h"
#include "engine/platform/wav_stream.h"
#include "fuzz_file.h"
#include "support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    setenv("KOVA_AUDIO_RATE", "600", 1);
    ReloadHostSettings();
    return InitSound(HandleFromValue<HWND>(1), DSSCL_NORMAL) == 1;
  }();
  if (!started) return 0;
  static const std::string path = TestPath("fuzz/stream.wav");
  WriteFuzzFile(path, data, size);
  const DWORD flags = size & 1 ? DSBPLAY_LOOPING : 0;
  if (StartStream(path.c_str(), flags) != 1) __builtin_trap();
  for (int frame = 0; frame < 60; ++frame) HostClockPresent();
  StopStream();
  if (StreamBuffer || StreamThreadHandle) __builtin_trap();
  return 0;
}
