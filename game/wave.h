// RIFF WAVE images in memory, as the voices and sound clips read them from packs: the "fmt "
// chunk's format and the "data" chunk's samples, every size checked against the image.
#pragma once

#include <host/dsound.h>

#include <cstdint>

// The 18 bytes of a WAVEFORMATEX as they lie in the file (little-endian).
struct WaveFormatBytes {
  uint16_t format_tag;  // 1: PCM
  uint16_t channels;
  uint32_t samples_per_sec;
  uint32_t avg_bytes_per_sec;
  uint16_t block_align;
  uint16_t bits_per_sample;
  uint16_t extra_size;  // cbSize; for an ordinary 16-byte chunk these are the next chunk's bytes
};

// Finds the parts of a PCM WAVE image: "WAVE" within the first 128 bytes, "fmt " within 128
// bytes after it, the 18 format bytes after that chunk's 8-byte head, and "data" within 128
// bytes after the format, with its 32-bit size and then the samples. Every window stops at the
// image's end, and the 18 format bytes, the size word and the samples must lie inside the image.
// False for anything else, or for a format other than PCM.
bool FindWaveParts(const void* image, uint32_t size, WaveFormatBytes* format,
                   const uint8_t** samples, uint32_t* sample_bytes);

// A static sound buffer (frequency, pan and volume controls) from a PCM WAVE image in memory, on
// the engine's sound device; null when the image is not one or the buffer cannot be made.
IDirectSoundBuffer* CreateSoundBufferFromWave(void* image, uint32_t size);
