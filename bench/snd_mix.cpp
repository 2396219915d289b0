// The sound mixer: 31 looping buffers (the game's effects and the music at
// once) mixed into one second of 16-bit stereo 44100 Hz output, at the
// output's rate and at half of it (interpolated), beside SDL's own
// SDL_MixAudioFormat summing as many buffers of the output format at the
// same volume.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dsound.h"

namespace {

constexpr int k_buffers = 31;
constexpr DWORD k_frames = 44100;

std::vector<uint8_t> tone_bytes(DWORD frames, int channels, int seed) {
  std::vector<uint8_t> bytes(size_t(frames) * channels * 2);
  for (size_t i = 0; i < bytes.size() / 2; ++i) {
    auto v = int16_t(std::lround(9000 * std::sin(double(i) * (0.01 + seed * 0.003))));
    bytes[2 * i] = uint8_t(v & 0xFF);
    bytes[2 * i + 1] = uint8_t((v >> 8) & 0xFF);
  }
  return bytes;
}

void BM_Mixer(benchmark::State& state) {
  const DWORD rate = DWORD(state.range(0));
  pf_dsound_manual(true);
  IDirectSound* ds = nullptr;
  IDirectSoundBuffer* primary = nullptr;
  if (FAILED(DirectSoundCreate(nullptr, &ds, nullptr))) {
    state.SkipWithError("no sound device");
    return;
  }
  ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
  DSBUFFERDESC p{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
  ds->CreateSoundBuffer(&p, &primary, nullptr);
  WAVEFORMATEX out = pf_pcm_format(44100, 16, 2);
  primary->SetFormat(&out);
  std::vector<IDirectSoundBuffer*> buffers;
  for (int i = 0; i < k_buffers; ++i) {
    WAVEFORMATEX f = pf_pcm_format(rate, 16, i % 2 ? 1 : 2);
    std::vector<uint8_t> bytes = tone_bytes(rate, f.nChannels, i);
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, DWORD(bytes.size()),
                   0, &f};
    IDirectSoundBuffer* b = nullptr;
    ds->CreateSoundBuffer(&d, &b, nullptr);
    void *p1, *p2;
    DWORD n1, n2;
    b->Lock(0, DWORD(bytes.size()), &p1, &n1, &p2, &n2, 0);
    std::memcpy(p1, bytes.data(), n1);
    b->Unlock(p1, n1, p2, n2);
    b->SetVolume(-602);
    b->SetPan((i % 5 - 2) * 300);
    b->Play(0, 0, DSBPLAY_LOOPING);
    buffers.push_back(b);
  }
  std::vector<uint8_t> mixed(size_t(k_frames) * 4);
  for (auto _ : state) {
    pf_dsound_mix(mixed.data(), k_frames);
    benchmark::DoNotOptimize(mixed.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * k_frames);
  for (IDirectSoundBuffer* b : buffers) b->Release();
  primary->Release();
  ds->Release();
  pf_dsound_manual(false);
}
BENCHMARK(BM_Mixer)->Arg(44100)->Arg(22050)->Unit(benchmark::kMillisecond);

// The peer: the buffers already in the output format, summed at half volume
// (64 of 128) with clipping, no rate conversion and no pan.
void BM_SdlMixAudioFormat(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> sources;
  for (int i = 0; i < k_buffers; ++i) sources.push_back(tone_bytes(k_frames, 2, i));
  std::vector<uint8_t> mixed(size_t(k_frames) * 4);
  for (auto _ : state) {
    std::memset(mixed.data(), 0, mixed.size());
    for (const auto& s : sources)
      SDL_MixAudioFormat(mixed.data(), s.data(), AUDIO_S16LSB, Uint32(mixed.size()), 64);
    benchmark::DoNotOptimize(mixed.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * k_frames);
}
BENCHMARK(BM_SdlMixAudioFormat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
