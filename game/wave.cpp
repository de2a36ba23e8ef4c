/*
 * Finds the PCM format and the sample bytes in a RIFF WAVE image held in memory, then copies the
 * samples into a new static DirectSound buffer. Each tag is searched only within a 128-byte
 * window: "WAVE" from the start, "fmt " from "WAVE", and "data" from the format body. Only format
 * tag 1 (PCM) is accepted, and the data size must fit inside the image.
 */
#include "game/wave.h"

#include <cstring>

#include "engine/platform/sound.h"

namespace {

// The offset of a 4-byte tag in image[from, from + window), the window cut at the image's end;
// -1 when absent.
int64_t FindTag(const uint8_t* image, uint32_t size, int64_t from, int64_t window,
                const char* tag) {
  // The window is cut at the image's end, and a tag counts only when all four bytes lie inside.
  int64_t end = from + window;
  if (end > size) end = size;
  for (int64_t i = from; i + 4 <= end; ++i)
    if (std::memcmp(image + i, tag, 4) == 0) return i;
  return -1;
}

// Little-endian reads byte by byte, so alignment does not matter.
uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
  return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16);
}

}  // namespace

bool FindWaveParts(const void* image, uint32_t size, WaveFormatBytes* format,
                   const uint8_t** samples, uint32_t* sample_bytes) {
  const uint8_t* b = static_cast<const uint8_t*>(image);
  if (b == nullptr) return false;
  int64_t wave = FindTag(b, size, 0, 128, "WAVE");
  if (wave < 0) return false;
  int64_t fmt = FindTag(b, size, wave, 128, "fmt ");
  if (fmt < 0) return false;
  // The format is the 18 bytes after the chunk's head; a 16-byte chunk lends its neighbour's two.
  int64_t at = fmt + 8;
  if (at + 18 > size) return false;
  format->format_tag = U16(b + at);
  format->channels = U16(b + at + 2);
  format->samples_per_sec = U32(b + at + 4);
  format->avg_bytes_per_sec = U32(b + at + 8);
  format->block_align = U16(b + at + 12);
  format->bits_per_sample = U16(b + at + 14);
  format->extra_size = U16(b + at + 16);
  if (format->format_tag != 1) return false;
  // The search starts at the format body rather than after the chunk, so "data" must begin within
  // 128 bytes of it.
  int64_t data = FindTag(b, size, at, 128, "data");
  if (data < 0 || data + 8 > size) return false;
  uint32_t bytes = U32(b + data + 4);
  // data + 8 is already known to fit, so the subtraction cannot wrap.
  if (bytes > size - static_cast<uint32_t>(data + 8)) return false;
  *samples = b + data + 8;
  *sample_bytes = bytes;
  return true;
}

IDirectSoundBuffer* CreateSoundBufferFromWave(void* image, uint32_t size) {
  WaveFormatBytes f;
  const uint8_t* samples = nullptr;
  uint32_t bytes = 0;
  if (DirectSoundDevice == nullptr || !FindWaveParts(image, size, &f, &samples, &bytes))
    return nullptr;
  // The fields are given in WAVEFORMATEX order.
  WAVEFORMATEX format = {f.format_tag,  f.channels,        f.samples_per_sec, f.avg_bytes_per_sec,
                         f.block_align, f.bits_per_sample, f.extra_size};
  DSBUFFERDESC desc;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  // A static buffer with frequency, pan and volume control, sized to the data chunk.
  desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
  desc.dwBufferBytes = bytes;
  desc.lpwfxFormat = &format;
  IDirectSoundBuffer* buffer = nullptr;
  if (FAILED(DirectSoundDevice->CreateSoundBuffer(&desc, &buffer, nullptr)) || buffer == nullptr)
    return nullptr;
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // Locks the whole buffer from offset 0.
  if (FAILED(buffer->Lock(0, bytes, &p1, &n1, &p2, &n2, 0))) {
    buffer->Release();
    return nullptr;
  }
  // Both parts of the lock together hold the whole buffer; never copy more than the image has.
  DWORD first = n1 < bytes ? n1 : bytes;
  if (p1 != nullptr) std::memcpy(p1, samples, first);
  if (p2 != nullptr && n2 > 0)
    std::memcpy(p2, samples + first, n2 < bytes - first ? n2 : bytes - first);
  // Unlock gets back exactly the pointers and sizes Lock returned.
  if (FAILED(buffer->Unlock(p1, n1, p2, n2))) {
    buffer->Release();
    return nullptr;
  }
  return buffer;
}
