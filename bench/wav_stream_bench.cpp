// One half refill of the WAV stream: lock 256000 bytes of a 512000-byte buffer, mmioRead them
// from the file (mmio's default buffering, as the stream thread reads) straight into the lock,
// unlock. Its peer and floor in the same run is fread of the same bytes into plain memory; the
// goal is at most 1.5 times the floor on one core. The file (4 MB) sits in the page cache, so
// both measure the copy path, not the disk.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <host/dsound.h>
#include <host/mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "core/settings.h"

namespace {

constexpr DWORD kBuffer = 512000, kHalf = kBuffer / 2;
constexpr int kHalvesInFile = 16;

// A file of kHalvesInFile halves of bytes under the temporary folder; its path.
const std::string& DataFile() {
  static const std::string path = [] {
    std::string p = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    p += "/kova-wav-stream-bench-" + std::to_string(getpid()) + ".raw";
    std::vector<char> bytes(static_cast<size_t>(kHalf) * kHalvesInFile);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    FILE* f = std::fopen(p.c_str(), "wb");
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    std::atexit([] { std::remove(DataFile().c_str()); });
    return p;
  }();
  return path;
}

void BM_StreamHalfRefill(benchmark::State& state) {
  PinToThisCore();
  setenv("KOVA_HEADLESS", "1", 1);
  ReloadHostSettings();
  IDirectSound* ds = nullptr;
  if (FAILED(DirectSoundCreate(nullptr, &ds, nullptr))) {
    state.SkipWithError("no device");
    return;
  }
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  DSBUFFERDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
              DSBCAPS_GETCURRENTPOSITION2;
  d.dwBufferBytes = kBuffer;
  d.lpwfxFormat = &f;
  IDirectSoundBuffer* buffer = nullptr;
  // Through drive Z:, the host's root: a bare "/tmp/..." is a path on the current drive, which
  // a benchmark run before this one may have moved to C:.
  std::string windows_path = "Z:" + DataFile();
  HMMIO file = mmioOpenA(windows_path.data(), nullptr, MMIO_READ);
  if (FAILED(ds->CreateSoundBuffer(&d, &buffer, nullptr)) || !file) {
    state.SkipWithError("no buffer or file");
    ds->Release();
    return;
  }
  int half = 0;
  for (auto _ : state) {
    if (half % kHalvesInFile == 0) mmioSeek(file, 0, SEEK_SET);
    void *p1, *p2;
    DWORD n1, n2;
    buffer->Lock((half % 2) * kHalf, kHalf, &p1, &n1, &p2, &n2, 0);
    LONG got = mmioRead(file, static_cast<HPSTR>(p1), static_cast<LONG>(n1));
    buffer->Unlock(p1, n1, p2, n2);
    if (got != static_cast<LONG>(kHalf)) {
      state.SkipWithError("short read");
      break;
    }
    ++half;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kHalf);
  state.SetLabel(CpuModel());
  mmioClose(file, 0);
  buffer->Release();
  ds->Release();
}

// The floor: fread of the same bytes from the same file into plain memory.
void BM_StreamHalfFread(benchmark::State& state) {
  PinToThisCore();
  FILE* file = std::fopen(DataFile().c_str(), "rb");
  if (!file) {
    state.SkipWithError("no file");
    return;
  }
  std::vector<char> into(kBuffer);
  int half = 0;
  for (auto _ : state) {
    if (half % kHalvesInFile == 0) std::fseek(file, 0, SEEK_SET);
    size_t got = std::fread(into.data() + (half % 2) * kHalf, 1, kHalf, file);
    benchmark::DoNotOptimize(into.data());
    if (got != kHalf) {
      state.SkipWithError("short read");
      break;
    }
    ++half;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kHalf);
  std::fclose(file);
}

}  // namespace

BENCHMARK(BM_StreamHalfRefill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamHalfFread)->Unit(benchmark::kMicrosecond);
