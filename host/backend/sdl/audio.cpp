// SDL audio: a real device pulling the mix from SDL's audio thread. The device is opened at
// 44100 Hz, 16-bit stereo; SDL converts when the hardware differs.
//
// Unless SDL_AUDIODRIVER names the driver, the sound servers are tried first and ALSA last, with
// ALSA's own error printer turned off: on a machine with no sound device ALSA's probing would
// otherwise print a screenful of lines about cards it cannot find, where the one line of ours
// below says all there is to say.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "dsound/audio_backend.h"
#include "dsound/mixer.h"

namespace {

SDL_AudioDeviceID g_device = 0;

// SDL's audio thread: fill the whole period from the mixer (no allocation, one short lock).
void Pull(void*, Uint8* stream, int bytes) {
  MixerRender(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(bytes) / 4);
}

// ALSA's error handler type and the call that sets it, as the library documents them.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

void AlsaSilent(const char*, int, const char*, int, const char*, ...) {}

// Sets the handler in the ALSA library that SDL will load (the same one: a library is loaded
// once a process); nothing when there is none.
void QuietAlsa() {
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (!alsa) return;
  auto set = reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set) set(AlsaSilent);
  // Kept loaded: the handler lives in it for the rest of the process.
}

// Starts SDL's audio with the driver chosen now (the hint) and opens the device.
bool OpenWithCurrentDriver(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *error = std::string("no audio: ") + SDL_GetError();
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
    *error = std::string("no audio device: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(g_device, 0);
  return true;
}

bool Open() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl-C keeps ending the process at once
  std::string error;
  const char* chosen = SDL_GetHint(SDL_HINT_AUDIODRIVER);  // also reads SDL_AUDIODRIVER
  if (chosen && *chosen) {
    if (OpenWithCurrentDriver(&error)) return true;
  } else {
    static const char* const kDrivers[] = {"pipewire", "pulseaudio", "alsa"};
    for (const char* driver : kDrivers) {
      if (std::string(driver) == "alsa") QuietAlsa();
      SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
      bool opened = OpenWithCurrentDriver(&error);
      if (opened) break;
    }
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (g_device != 0) return true;
  }
  std::fprintf(stderr, "host: %s\n", error.c_str());
  return false;
}

void Close() {
  if (g_device == 0) return;
  SDL_CloseAudioDevice(g_device);  // waits for the callback to finish
  g_device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

const AudioBackend kSdlAudioBackend = {"sdl", Open, Close};
