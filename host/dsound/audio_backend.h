// The audio side of a backend: the sound device that pulls the mix. Two implementations, chosen
// by the host's settings: sdl (a real device on SDL audio) and headless (no device; the mix
// follows the virtual clock and is captured to KOVA_CAPTURE/audio.wav).
#pragma once

#include <cstdint>

struct AudioBackend {
  const char* name;
  // Opens the device and starts pulling MixerRender; sets the mixer's device rate. false when
  // there is no device to open.
  bool (*open)();
  // Stops pulling and closes the device; the mixer is not called after it returns.
  void (*close)();
};

extern const AudioBackend kSdlAudioBackend;
extern const AudioBackend kHeadlessAudioBackend;

// The backend of this process (headless when KOVA_HEADLESS is set).
const AudioBackend& HostAudioBackend();
