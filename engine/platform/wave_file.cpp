// The shared WAVE reader. mmio finds no chunk that runs past its parent or the file, so the data
// size it gives is always inside the file.
#include "engine/platform/wave_file.h"

#include <host/win32.h>

#include <cstring>

#include "engine/base/file_notice.h"
#include "engine/platform/sound.h"

namespace {

// The size handed to mmioSetBuffer for kLarge buffering; 0x80000 is 524288 bytes.
constexpr LONG kLargeReadBuffer = 0x80000;  // 512 KiB

}  // namespace

// A request for zero bytes gives true without calling mmioRead; otherwise true only when mmioRead
// returns exactly n, so both an mmio error (-1) and a short read at the end of the file give
// false.
bool ReadWaveExactly(HMMIO file, void* p, DWORD n) {
  if (n == 0) return true;
  return mmioRead(file, static_cast<HPSTR>(p), static_cast<LONG>(n)) == static_cast<LONG>(n);
}

// The block is freed by the allocator that global_format names, which OpenWaveFile sets before
// allocating; a null format does nothing, so a second call is harmless.
void FreeWaveFormat(WaveFile* wave) {
  if (!wave->format) return;
  if (wave->global_format) GlobalFree(wave->format);
  else SoundFree(wave->format);
  wave->format = nullptr;
}

// The handle is nulled so that a repeated call closes nothing twice; data_size and data_offset are
// left as they were.
void CloseWave(WaveFile* wave) {
  if (wave->file) mmioClose(wave->file, 0);
  wave->file = nullptr;
  FreeWaveFormat(wave);
}

namespace {

// OpenWave's work; on failure *why says what was wrong.
bool OpenWaveFile(const char* path, WaveBuffering buffering, bool global_format, WaveFile* wave,
                  const char** why) {
  *why = "cannot open";
  // Only kLarge opens with MMIO_ALLOCBUF. kUnbuffered then removes the buffer with a null,
  // zero-size mmioSetBuffer, kLarge resizes its buffer to kLargeReadBuffer, and kDefault keeps
  // whatever mmioOpen set up.
  DWORD flags = MMIO_READ | (buffering == WaveBuffering::kLarge ? MMIO_ALLOCBUF : 0);
  wave->file = mmioOpenA(const_cast<LPSTR>(path), nullptr, flags);
  if (!wave->file) return false;
  if (buffering == WaveBuffering::kUnbuffered) mmioSetBuffer(wave->file, nullptr, 0, 0);
  if (buffering == WaveBuffering::kLarge) mmioSetBuffer(wave->file, nullptr, kLargeReadBuffer, 0);
  MMCKINFO riff;
  std::memset(&riff, 0, sizeof(riff));
  riff.fccType = mmioStringToFOURCCA("WAVE", 0);
  MMCKINFO format_chunk;
  std::memset(&format_chunk, 0, sizeof(format_chunk));
  format_chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
  *why = "no WAVE format chunk";
  // MMIO_FINDRIFF looks for a RIFF chunk whose form type is "WAVE"; the "fmt " search is bounded
  // by that chunk as its parent.
  if (mmioDescend(wave->file, &riff, nullptr, MMIO_FINDRIFF) != 0 ||
      mmioDescend(wave->file, &format_chunk, &riff, MMIO_FINDCHUNK) != 0) {
    CloseWave(wave);
    return false;
  }
  // Set before the allocation so that CloseWave on any later failure frees the block with the
  // matching function.
  wave->global_format = global_format;
  wave->format = static_cast<WAVEFORMATEX*>(global_format ? GlobalAlloc(GPTR, sizeof(WAVEFORMATEX))
                                                          : SoundAlloc(sizeof(WAVEFORMATEX)));
  // Only the chunk's own bytes are read, so a 16-byte chunk leaves cbSize 0 instead of taking
  // two bytes of the next chunk's header.
  *why = "not a PCM format it can read";
  // wanted is the smaller of the chunk size and 18. For example, a 40-byte chunk reads only 18
  // bytes; mmioAscend later skips the other 22.
  LONG wanted = format_chunk.cksize < sizeof(WAVEFORMATEX)
                    ? static_cast<LONG>(format_chunk.cksize)
                    : static_cast<LONG>(sizeof(WAVEFORMATEX));
  // Failures are checked in order: no block, a chunk under 16 bytes, a short read, and a tag other
  // than PCM; each closes the file and frees the block through CloseWave.
  if (!wave->format || format_chunk.cksize < 16 ||
      mmioRead(wave->file, reinterpret_cast<HPSTR>(wave->format), wanted) != wanted ||
      wave->format->wFormatTag != WAVE_FORMAT_PCM) {
    CloseWave(wave);
    return false;
  }
  MMCKINFO data;
  std::memset(&data, 0, sizeof(data));
  data.ckid = mmioFOURCC('d', 'a', 't', 'a');
  *why = "no data chunk";
  // mmioAscend moves past the rest of the format chunk, including any pad byte, so the "data"
  // search starts after it and stays inside the RIFF chunk.
  if (mmioAscend(wave->file, &format_chunk, 0) != 0 ||
      mmioDescend(wave->file, &data, &riff, MMIO_FINDCHUNK) != 0) {
    CloseWave(wave);
    return false;
  }
  // After the descent the file position is the data's first byte; data_offset lets the stream
  // thread seek back there to loop.
  wave->data_size = data.cksize;
  wave->data_offset = data.dwDataOffset;
  return true;
}

}  // namespace

// Every failure passes the path and OpenWaveFile's reason to NoteUnreadableFile; that reason is
// always set before any failure returns.
bool OpenWave(const char* path, WaveBuffering buffering, bool global_format, WaveFile* wave) {
  const char* why = "";
  if (OpenWaveFile(path, buffering, global_format, wave, &why)) return true;
  NoteUnreadableFile(path, why);
  return false;
}

// desc is zeroed so that the fields not set here are 0. With no DirectSoundDevice, *result is
// DSERR_UNINITIALIZED and nothing is created; on any failure the returned pointer is forced to
// null.
IDirectSoundBuffer* CreateWaveBuffer(const WaveFile* wave, DWORD flags, DWORD bytes,
                                     const GUID& algorithm, HRESULT* result) {
  DSBUFFERDESC desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  desc.dwFlags = flags;
  desc.dwBufferBytes = bytes;
  desc.lpwfxFormat = wave->format;
  desc.guid3DAlgorithm = algorithm;
  IDirectSoundBuffer* buffer = nullptr;
  *result = DirectSoundDevice ? DirectSoundDevice->CreateSoundBuffer(&desc, &buffer, nullptr)
                              : DSERR_UNINITIALIZED;
  if (FAILED(*result)) buffer = nullptr;
  return buffer;
}
