// The software mixer: one SDL period (1024 stereo frames at 44100 Hz, 23.2 ms of sound) with
// 1, 8 and 32 voices playing, resampled (22050 Hz 16-bit mono, the voices' format) or not
// (44100 Hz 16-bit stereo, the music's). The figure to read is the time per period against
// its 23.2 ms: frames_per_second is how many seconds of sound one second of mixing makes,
// times 44100. SetVolume is measured alone: the game's volume ramps call it in bursts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/settings.h"
#include "dsound/mixer.h"

namespace {

std::vector<std::unique_ptr<MixVoice>> MakeVoices(int count, DWORD rate, WORD channels) {
  std::vector<std::unique_ptr<MixVoice>> voices;
  for (int i = 0; i < count; ++i) {
    auto v = std::make_unique<MixVoice>();
    v->format = {WAVE_FORMAT_PCM,
                 channels,
                 rate,
                 rate * 2u * channels,
                 static_cast<WORD>(2 * channels),
                 16,
                 0};
    v->data = std::make_shared<std::vector<uint8_t>>(rate * 2u * channels);  // one second
    for (size_t j = 0; j < v->data->size(); ++j) (*v->data)[j] = static_cast<uint8_t>(j * 7 + i);
    v->frames = static_cast<uint32_t>(v->data->size() / v->format.nBlockAlign);
    v->volume = -300 * (i % 4);
    v->pan = 1000 * (i % 3) - 1000;
    v->status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    MixerAddVoice(v.get());
    voices.push_back(std::move(v));
  }
  return voices;
}

void RunMix(benchmark::State& state, DWORD rate, WORD channels) {
  MixerSetDeviceRate(44100);
  auto voices = MakeVoices(static_cast<int>(state.range(0)), rate, channels);
  std::vector<int16_t> out(1024 * 2);
  for (auto _ : state) {
    MixerRender(out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
  for (auto& v : voices) MixerRemoveVoice(v.get());
  state.counters["frames_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 1024, benchmark::Counter::kIsRate);
}

void BM_MixResampledMono(benchmark::State& state) {
  RunMix(state, 22050, 1);
}
void BM_MixStereo44k(benchmark::State& state) {
  RunMix(state, 44100, 2);
}

// SetVolume through the interface, on a headless device (no sound card is opened).
void BM_SetVolume(benchmark::State& state) {
  setenv("KOVA_HEADLESS", "1", 1);
  ReloadHostSettings();
  IDirectSound* ds = nullptr;
  if (FAILED(DirectSoundCreate(nullptr, &ds, nullptr))) {
    state.SkipWithError("no device");
    return;
  }
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  DSBUFFERDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DSBCAPS_CTRLVOLUME;
  d.dwBufferBytes = 44100;
  d.lpwfxFormat = &f;
  IDirectSoundBuffer* b = nullptr;
  ds->CreateSoundBuffer(&d, &b, nullptr);
  b->Play(0, 0, DSBPLAY_LOOPING);
  LONG v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b->SetVolume(v));
    v = (v - 1) % 5000;
  }
  b->Release();
  ds->Release();
}

}  // namespace

BENCHMARK(BM_MixResampledMono)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_MixStereo44k)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_SetVolume);
