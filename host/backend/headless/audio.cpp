// Headless audio: no device. The mixer runs at 44100 Hz (KOVA_AUDIO_RATE, a multiple of 60),
// 16-bit stereo, and by present n has produced 735 n frames (44100 / 60 a frame) in all, so the
// mix and every cursor repeat exactly from run to run. With capture on, the mix goes to KOVA_CAPTURE/audio.wav, whose sample k is
// virtual time k / 44100 s: the time before the device opened is written as silence.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/capture.h"
#include "core/clock.h"
#include "core/settings.h"
#include "dsound/audio_backend.h"
#include "dsound/mixer.h"

namespace {

constexpr uint32_t kChunk = 2048;                   // frames rendered per step

struct HeadlessAudio {
  std::mutex mutex;
  bool open = false;
  uint32_t rate = 44100;  // taken from the settings at each open; a multiple of 60
  uint64_t produced = 0;  // frames mixed since virtual time 0
  FILE* wav = nullptr;
  uint64_t wav_frames = 0;  // frames in the file's data chunk
  int16_t chunk[kChunk * 2];
};

HeadlessAudio g_audio;

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 44-byte header of a 16-bit stereo PCM file of frames frames.
void WriteHeader(FILE* f, uint64_t frames) {
  uint8_t h[44];
  uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(frames * 4, 0xFFFFFFFFu - 36));
  std::memcpy(h, "RIFF", 4);
  PutU32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutU32(h + 16, 16);
  h[20] = 1, h[21] = 0;  // PCM
  h[22] = 2, h[23] = 0;  // channels
  PutU32(h + 24, g_audio.rate);
  PutU32(h + 28, g_audio.rate * 4);
  h[32] = 4, h[33] = 0;   // block align
  h[34] = 16, h[35] = 0;  // bits
  std::memcpy(h + 36, "data", 4);
  PutU32(h + 40, data);
  std::fseek(f, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, f);
  std::fseek(f, 0, SEEK_END);
}

// The file could not take more (a full disk): its header is made to say what the file holds
// on disk, whole frames only, and nothing more is written.
void AbandonWav() {
  std::fflush(g_audio.wav);
  struct stat st;
  uint64_t frames = 0;
  if (fstat(fileno(g_audio.wav), &st) == 0 && st.st_size > 44) frames = (st.st_size - 44) / 4;
  if (frames < g_audio.wav_frames) g_audio.wav_frames = frames;
  WriteHeader(g_audio.wav, g_audio.wav_frames);
  std::fclose(g_audio.wav);
  g_audio.wav = nullptr;
  HostCaptureFailed(HostCaptureDir() + "/audio.wav");
}

void Append(const int16_t* frames, uint32_t count) {
  if (!g_audio.wav) return;
  // The host is little-endian like the file.
  const size_t written = std::fwrite(frames, 4, count, g_audio.wav);
  g_audio.wav_frames += written;
  if (written < count || std::ferror(g_audio.wav)) AbandonWav();
}

// Mixes (or, before the device opened, writes silence for) the time up to the present count.
void CatchUp(bool silent) {
  uint64_t target = HostFrameCount() * (g_audio.rate / 60);
  if (target < g_audio.produced) g_audio.produced = target;  // the clock was reset (tests)
  bool wrote = false;
  while (g_audio.produced < target) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(target - g_audio.produced, kChunk));
    if (silent)
      std::memset(g_audio.chunk, 0, sizeof g_audio.chunk);
    else
      MixerRender(g_audio.chunk, n);
    Append(g_audio.chunk, n);
    g_audio.produced += n;
    wrote = true;
  }
  // Keep the header true after every present, so a run that never closes still leaves a
  // complete file.
  if (wrote && g_audio.wav) {
    WriteHeader(g_audio.wav, g_audio.wav_frames);
    // A failed write sets the stream's error: the seeks of WriteHeader flush and may hide it.
    if (std::fflush(g_audio.wav) != 0 || std::ferror(g_audio.wav)) AbandonWav();
  }
}

void OnPresent() {
  std::lock_guard<std::mutex> lock(g_audio.mutex);
  if (g_audio.open) CatchUp(false);
}

bool Open() {
  std::lock_guard<std::mutex> lock(g_audio.mutex);
  g_audio.rate = GetHostSettings().audio_rate;
  MixerSetDeviceRate(g_audio.rate);
  g_audio.produced = 0;
  g_audio.wav_frames = 0;
  if (HostCaptureEnabled()) {
    mkdir(HostCaptureDir().c_str(), 0755);
    std::string path = HostCaptureDir() + "/audio.wav";
    g_audio.wav = std::fopen(path.c_str(), "wb");
    if (!g_audio.wav)
      HostCaptureFailed(path);
    else
      WriteHeader(g_audio.wav, 0);
  }
  CatchUp(true);
  g_audio.open = true;
  HostClockSetPresentHook(OnPresent);
  return true;
}

void Close() {
  HostClockSetPresentHook(nullptr);
  std::lock_guard<std::mutex> lock(g_audio.mutex);
  g_audio.open = false;
  if (g_audio.wav) {
    WriteHeader(g_audio.wav, g_audio.wav_frames);
    if (std::fflush(g_audio.wav) != 0 || std::ferror(g_audio.wav)) {
      AbandonWav();
      return;
    }
    std::fclose(g_audio.wav);
    g_audio.wav = nullptr;
  }
}

}  // namespace

const AudioBackend kHeadlessAudioBackend = {"headless", Open, Close};
