// A WAVE file of any contents loaded as a sound buffer and played through the mixer: the
// load gives a buffer or null, and what plays never reads outside the buffer's bytes whatever
// format the header claims.
#include <host/win32.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "dsound/mixer.h"
#include "engine/platform/sound.h"
#include "support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = InitSound(HandleFromValue<HWND>(1), DSSCL_NORMAL) == 1;
  if (!started || size > (1u << 22)) return 0;
  static const std::string path = TestPath("fuzz/play.wav");
  WriteTestFile(path, std::string(reinterpret_cast<const char*>(data), size));
  const DWORD controls = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;
  IDirectSoundBuffer* buffer = data[0] & 1 ? LoadWaveWithFlags(path.c_str(), controls)
                                            : CreateSoundBufferFromWaveFile(path.c_str());
  if (buffer == nullptr) return 0;
  // The last bytes choose how it plays: looping, rate, volume and pan, and a start position.
  const uint8_t a = data[size - 1], b = size > 1 ? data[size - 2] : 0;
  buffer->SetFrequency(a & 1 ? 100 + b * 400u : DSBFREQUENCY_ORIGINAL);
  buffer->SetVolume(-static_cast<LONG>(b) * 40);
  buffer->SetPan(static_cast<LONG>(a) * 80 - 10000);
  buffer->SetCurrentPosition(static_cast<DWORD>(b) * 97);
  buffer->Play(0, 0, a & 2 ? DSBPLAY_LOOPING : 0);
  static int16_t out[2 * 4096];
  for (int block = 0; block < 6; ++block) MixerRender(out, 4096);
  buffer->Stop();
  buffer->Release();
  return 0;
}
