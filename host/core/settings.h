// The host's settings, read once from the environment (KOVA_*), shared by every host module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Which presented frames the capture saves as PNG files (KOVA_CAPTURE_FRAMES).
struct FrameList {
  std::vector<uint64_t> frames;  // explicit frame numbers, sorted, no duplicates
  uint64_t every = 0;            // "every:N": each N-th frame (0, N, 2N, ...); 0 = off
  bool Contains(uint64_t frame) const;
};

// Parses "60,300,900" or "every:120". Returns false (and leaves *out empty) on anything else.
bool ParseFrameList(const std::string& text, FrameList* out);

struct HostSettings {
  std::string prefix;          // KOVA_PREFIX, default $XDG_DATA_HOME/kova-mini
  bool headless = false;       // KOVA_HEADLESS=1
  std::string input_file;      // KOVA_INPUT: scripted input (headless)
  std::string dialog_answers;  // KOVA_DIALOG
  std::string msgbox_answers;  // KOVA_MSGBOX
  std::string capture_dir;     // KOVA_CAPTURE: events.log, audio.wav, frames
  FrameList capture_frames;    // KOVA_CAPTURE_FRAMES
  int64_t max_frames = -1;     // KOVA_MAX_FRAMES (headless); -1 = no limit
  std::string winver;          // KOVA_WINVER, default 5.1.2600.nt
  std::string display_format;  // KOVA_DISPLAY_FORMAT, default x8r8g8b8
  std::string epoch;           // KOVA_EPOCH, default 2000-01-01T00:00:00
  // KOVA_AUDIO_RATE (headless): the mixer's rate in Hz, a multiple of 60 from 600 to 48000
  // (default 44100). A lower rate mixes less for the same virtual time: the fuzz targets that
  // play sound use it, since the mix is not what they test.
  uint32_t audio_rate = 44100;
  int raster_threads = 0;      // KOVA_RASTER_THREADS (1..64), 0 = one per processor (default)
  int desktop_width = 0;       // KOVA_DESKTOP=WxH: the desktop's size in place of the real
  int desktop_height = 0;      //   one (headless: 1024 x 768); 0 = not set
};

// The settings of this process; read from the environment on the first call.
const HostSettings& GetHostSettings();

// Reads the environment again (tests change it between cases).
void ReloadHostSettings();
