// SDL audio: a real device pulling the mix from SDL's audio thread. The device is opened at
// 44100 Hz, 16-bit stereo; SDL converts when the hardware differs.
#include <SDL.h>

#include <cstdio>

#include "dsound/audio_backend.h"
#include "dsound/mixer.h"

namespace {

SDL_AudioDeviceID g_device = 0;

// SDL's audio thread: fill the whole period from the mixer (no allocation, one short lock).
void Pull(void*, Uint8* stream, int bytes) {
  MixerRender(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(bytes) / 4);
}

bool Open() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "host: no audio: %s\n", SDL_GetError());
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = Pull;
  SDL_AudioSpec have{};
  MixerSetDeviceRate(static_cast<uint32_t>(want.freq));
  g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (g_device == 0) {
    std::fprintf(stderr, "host: no audio device: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(g_device, 0);
  return true;
}

void Close() {
  if (g_device == 0) return;
  SDL_CloseAudioDevice(g_device);  // waits for the callback to finish
  g_device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

const AudioBackend kSdlAudioBackend = {"sdl", Open, Close};
