// AVI files made in the tests with FFmpeg's own encoders: raw 24-bit video at 64 x 48, 10 frames
// a second, each frame one solid colour, and optionally a 16-bit PCM sound track.
#pragma once

#include <cstdint>
#include <string>

constexpr int kAviWidth = 64, kAviHeight = 48, kAviFps = 10, kAviRate = 22050;

// The colour of frame i, 0x00RRGGBB.
uint32_t FrameColour(int i);

// An AVI of frames frames, each one solid FrameColour(i), with a sound track of constant sample
// value (i + 1) * 1000 during frame i when with_sound is set; false when it could not be written.
bool MakeAvi(const std::string& path, int frames, bool with_sound);

// The Windows form of a Linux path (Z: is the Linux root).
std::string OnZ(const std::string& linux_path);
