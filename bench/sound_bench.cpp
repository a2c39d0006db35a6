// LIBS: port_dsound
// Mixing speed of the buffer layer: 32 looping voices (engines, servos and
// clicks: 8- and 16-bit, mono and stereo, at assorted pitches, volumes and
// pans) rendered at 22050 Hz stereo, 512 frames per pass as the audio
// callback asks. core_share is the fraction of one core the mix takes to keep
// up with real time (the aim is under 0.02).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "port/dsound/dsound.h"

namespace {

IDirectSoundBuffer* MakeVoice(IDirectSound* ds, int i) {
  const uint16_t channels = (i % 4 == 3) ? 2 : 1;
  const uint16_t bits = (i % 3 == 0) ? 8 : 16;
  const uint32_t rate = (i % 2) ? 22050 : 11025;
  const uint32_t frames = rate / 2;
  WAVEFORMATEX f{1, channels, rate, rate * channels * bits / 8, static_cast<uint16_t>(channels * bits / 8), bits, 0};
  DSBUFFERDESC d{36, DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME,
                 frames * f.nBlockAlign, 0, &f, 0};
  IDirectSoundBuffer* b = nullptr;
  if (ds->CreateSoundBuffer(&d, &b, nullptr) != DS_OK) return nullptr;
  void* p = nullptr;
  uint32_t n = 0;
  b->Lock(0, d.dwBufferBytes, &p, &n, nullptr, nullptr, 0);
  auto* bytes = static_cast<uint8_t*>(p);
  for (uint32_t s = 0; s < frames * channels; ++s) {
    const double v = 0.3 * std::sin(2 * M_PI * (100.0 + 37 * i) * (s / channels) / rate);
    if (bits == 8) {
      bytes[s] = static_cast<uint8_t>(128 + std::lround(v * 127));
    } else {
      const int16_t x = static_cast<int16_t>(std::lround(v * 32767));
      std::memcpy(bytes + 2 * s, &x, 2);
    }
  }
  b->Unlock(p, n, nullptr, 0);
  b->SetVolume(-100 * (i % 20));
  b->SetPan(-700 + 45 * i);
  b->SetFrequency(static_cast<uint32_t>(rate * (0.8 + 0.02 * i)));
  b->Play(0, 0, DSBPLAY_LOOPING);
  return b;
}

void BM_Mix32Voices(benchmark::State& state) {
  dsound::SetOutput(dsound::Output::Manual);
  IDirectSound* ds = nullptr;
  if (DirectSoundCreate(nullptr, &ds, nullptr) != DS_OK) {
    state.SkipWithError("no mixer");
    return;
  }
  DSBUFFERDESC pd{36, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, 0};
  IDirectSoundBuffer* primary = nullptr;
  ds->CreateSoundBuffer(&pd, &primary, nullptr);
  WAVEFORMATEX pf{1, 2, 22050, 22050 * 4, 4, 16, 0};
  primary->SetFormat(&pf);
  std::vector<IDirectSoundBuffer*> voices;
  for (int i = 0; i < 32; ++i) voices.push_back(MakeVoice(ds, i));
  constexpr size_t kFrames = 512;
  std::vector<int16_t> out(2 * kFrames);
  int playing = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    playing = dsound::Mix(out.data(), kFrames);
    benchmark::DoNotOptimize(out.data());
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const double audio = static_cast<double>(state.iterations()) * kFrames / 22050.0;
  state.counters["voices"] = playing;
  // Seconds of sound made per second of work; its inverse is the core share.
  state.counters["audio_seconds_per_s"] =
      benchmark::Counter(static_cast<double>(kFrames) / 22050.0, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["core_share"] = audio > 0 ? elapsed / audio : 0.0;
  for (IDirectSoundBuffer* v : voices) v->Release();
  primary->Release();
  ds->Release();
}
BENCHMARK(BM_Mix32Voices);

}  // namespace
