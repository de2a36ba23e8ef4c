// The stream thread and its start and stop. The file is read through mmio's default buffering
// straight into the locked buffer; a read never runs past the data chunk, so a chunk after it
// ("LIST" and the like) is never played.
#include "engine/platform/wav_stream.h"

#include <cstring>

#include "engine/platform/sound.h"
#include "engine/platform/wave_file.h"

StreamRequest StreamRequestBlock;
IDirectSoundBuffer* StreamBuffer = nullptr;
std::atomic<int32_t> StreamRunFlag{0};
HANDLE StreamThreadHandle = nullptr;
DWORD StreamThreadId = 0;

namespace {

constexpr DWORD kStreamBufferFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN |
                                     DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
constexpr DWORD kPollMilliseconds = 100;
// The play cursor must be this far past a half's edge before that half is rewritten.
constexpr DWORD kCursorMargin = 100;

// The open stream: its file, the buffer, and what is left of the data chunk.
struct Stream {
  WaveFile wave;
  DWORD half = 0;       // bytes in one half of the buffer
  DWORD remaining = 0;  // bytes of the data chunk not read yet
  bool loop = false;
};

void EndStream(Stream* s) {
  CloseWave(&s->wave);
  if (StreamBuffer) StreamBuffer->Release();
  StreamBuffer = nullptr;
}

// Reads up to n bytes of what is left of the data chunk into p; the bytes read.
DWORD ReadData(Stream* s, void* p, DWORD n) {
  if (n > s->remaining) n = s->remaining;
  if (n == 0) return 0;
  LONG got = mmioRead(s->wave.file, static_cast<HPSTR>(p), static_cast<LONG>(n));
  if (got <= 0) return 0;
  s->remaining -= static_cast<DWORD>(got);
  return static_cast<DWORD>(got);
}

// Refills the half at offset with the next bytes of the data; false when the stream ends (the
// end of a file played once, a failed lock, a file that cannot be read again).
bool Refill(Stream* s, DWORD offset) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  if (FAILED(StreamBuffer->Lock(offset, s->half, &p1, &n1, &p2, &n2, 0))) return false;
  uint8_t* into = static_cast<uint8_t*>(p1);
  DWORD got = ReadData(s, into, n1);
  if (got < n1) {
    if (!s->loop) {
      StreamBuffer->Unlock(p1, n1, p2, n2);
      return false;
    }
    // Back to the data's first byte: the data repeats without a gap.
    s->remaining = s->wave.data_size;
    if (mmioSeek(s->wave.file, static_cast<LONG>(s->wave.data_offset), SEEK_SET) < 0 ||
        ReadData(s, into + got, n1 - got) != n1 - got) {
      StreamBuffer->Unlock(p1, n1, p2, n2);
      return false;
    }
  }
  StreamBuffer->Unlock(p1, n1, p2, n2);
  return true;
}

// A file longer than the buffer: the whole buffer loops while the halves are refilled.
void PlayStreaming(Stream* s, void* p1, DWORD n1, void* p2, DWORD n2) {
  if (ReadData(s, p1, n1) != n1) {
    StreamBuffer->Unlock(p1, n1, p2, n2);
    return;
  }
  if (FAILED(StreamBuffer->Unlock(p1, n1, p2, n2))) return;
  StreamBuffer->Play(0, 0, DSBPLAY_LOOPING);
  DWORD next = 0;  // the offset of the half to refill next
  while (StreamRunFlag.load()) {
    DWORD play = 0, write = 0;
    StreamBuffer->GetCurrentPosition(&play, &write);
    if (next == 0 && play >= s->half + kCursorMargin) {
      if (!Refill(s, 0)) return;
      next = s->half;
    } else if (next != 0 && play < s->half - kCursorMargin) {
      if (!Refill(s, s->half)) return;
      next = 0;
    }
    Sleep(kPollMilliseconds);
  }
}

// A file whose data fits the buffer: loaded whole, the rest silence, played with the caller's
// flags until it ends (once) or the stream is stopped.
void PlayWhole(Stream* s, const StreamRequest* request, WORD bits, void* p1, DWORD n1, void* p2,
               DWORD n2) {
  DWORD data = s->wave.data_size;
  if (ReadData(s, p1, data) != data) {
    StreamBuffer->Unlock(p1, n1, p2, n2);
    return;
  }
  std::memset(static_cast<uint8_t*>(p1) + data, bits == 8 ? 0x80 : 0, n1 - data);
  CloseWave(&s->wave);
  if (FAILED(StreamBuffer->Unlock(p1, n1, p2, n2))) return;
  StreamBuffer->Play(0, 0, request->play_flags);
  while (StreamRunFlag.load()) {
    if (!s->loop) {
      DWORD status = 0;
      if (FAILED(StreamBuffer->GetStatus(&status)) || !(status & DSBSTATUS_PLAYING)) return;
    }
    Sleep(kPollMilliseconds);
  }
}

void RunStream(const StreamRequest* request) {
  Stream s;
  if (!OpenWave(request->file_name, WaveBuffering::kDefault, false, &s.wave)) return;
  s.remaining = s.wave.data_size;
  s.half = request->buffer_bytes / 2;
  s.loop = request->loop != 0;
  WORD bits = s.wave.format->wBitsPerSample;
  HRESULT r = S_OK;
  StreamBuffer = CreateWaveBuffer(&s.wave, kStreamBufferFlags, request->buffer_bytes, GUID_NULL, &r);
  FreeWaveFormat(&s.wave);
  if (!StreamBuffer) {
    EndStream(&s);
    SetSoundError(r);
    return;
  }
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  r = StreamBuffer->Lock(0, request->buffer_bytes, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
  if (FAILED(r)) {
    EndStream(&s);
    SetSoundError(r);
    return;
  }
  if (s.wave.data_size > n1)
    PlayStreaming(&s, p1, n1, p2, n2);
  else
    PlayWhole(&s, request, bits, p1, n1, p2, n2);
  EndStream(&s);
}

}  // namespace

DWORD WINAPI StreamThread(LPVOID request) {
  RunStream(static_cast<const StreamRequest*>(request));
  ExitThread(0);
  return 0;
}

int StartStream(const char* path, DWORD play_flags) {
  // The request holds the path with its terminator; a longer one would run past it.
  if (!path || std::strlen(path) >= sizeof(StreamRequestBlock.file_name)) return 0;
  // The request, the buffer and the run flag are single instances: a running stream ends first.
  StopStream();
  StreamRequestBlock.buffer_bytes = kStreamBufferBytes;
  StreamRequestBlock.play_flags = play_flags;
  StreamRequestBlock.loop = (play_flags & DSBPLAY_LOOPING) ? 1 : 0;
  StreamRequestBlock.reserved = 0;
  std::strcpy(StreamRequestBlock.file_name, path);
  // Set before the thread starts, so that a StopStream before the first fill is honoured.
  StreamRunFlag.store(1);
  StreamThreadHandle =
      CreateThread(nullptr, 0, StreamThread, &StreamRequestBlock, 0, &StreamThreadId);
  if (!StreamThreadHandle) {
    StreamRunFlag.store(0);
    return 0;
  }
  return 1;
}

void StopStream() {
  StreamRunFlag.store(0);
  if (!StreamThreadHandle) return;
  WaitForSingleObject(StreamThreadHandle, INFINITE);
  CloseHandle(StreamThreadHandle);
  StreamThreadHandle = nullptr;
}
