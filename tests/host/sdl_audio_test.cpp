// The sdl audio backend on SDL's dummy driver: a real audio thread pulls the mix, so a playing
// buffer's cursor moves in real time. No sound device is opened.
#include <gtest/gtest.h>
#include <host/dsound.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/settings.h"

TEST(SdlAudio, TheDeviceThreadMovesThePlayCursor) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("KOVA_HEADLESS", "0", 1);
  ReloadHostSettings();
  ASSERT_FALSE(GetHostSettings().headless);

  IDirectSound* ds = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  DSBUFFERDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DSBCAPS_CTRLVOLUME;
  d.dwBufferBytes = 44100;  // one second
  d.lpwfxFormat = &f;
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  DWORD play = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (play == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
    // Volume changes from this thread while the audio thread mixes.
    ASSERT_EQ(b->SetVolume(-static_cast<LONG>(play % 1000)), DS_OK);
  }
  EXPECT_GT(play, 0u);
  EXPECT_EQ(play % 2, 0u);
  b->Release();
  ds->Release();  // closes the device; a second device opens it again
  ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
  ds->Release();
  setenv("KOVA_HEADLESS", "1", 1);
  ReloadHostSettings();
}
