// A short sample to hear on a desktop: with KOVA_PLAY_ALOUD=1 (and KOVA_HEADLESS unset) it plays
// one second of a 440 Hz tone, panned from left to right, on the real sound device:
//   KOVA_PLAY_ALOUD=1 build/tests/host_sound_aloud_test
// Under CTest it is skipped: no test opens a sound device.
#include <gtest/gtest.h>
#include <host/dsound.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/settings.h"

TEST(SoundAloud, PlaysAToneOnTheDesktop) {
  const char* aloud = std::getenv("KOVA_PLAY_ALOUD");
  if (!aloud || std::strcmp(aloud, "1") != 0 || GetHostSettings().headless)
    GTEST_SKIP() << "set KOVA_PLAY_ALOUD=1 without KOVA_HEADLESS to hear it";
  IDirectSound* ds = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  std::vector<int16_t> tone(22050);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265358979 * 440 * i / 22050.0));
  DSBUFFERDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
  d.dwBufferBytes = static_cast<DWORD>(tone.size() * 2);
  d.lpwfxFormat = &f;
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
  void *p1, *p2;
  DWORD n1, n2;
  ASSERT_EQ(b->Lock(0, d.dwBufferBytes, &p1, &n1, &p2, &n2, 0), DS_OK);
  std::memcpy(p1, tone.data(), n1);
  b->Unlock(p1, n1, p2, n2);
  b->SetPan(DSBPAN_LEFT);
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  for (int step = 0; step <= 20; ++step) {
    b->SetPan(DSBPAN_LEFT + step * 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  DWORD status = 1;
  for (int i = 0; i < 100 && status; ++i) {
    b->GetStatus(&status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status, 0u);  // played to its end
  b->Release();
  ds->Release();
}
