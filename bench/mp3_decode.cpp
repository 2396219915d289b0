// Decoding speed of the MP3 decoder beside libmpg123 on the same 60-second
// file (lame, 128 kbit/s joint stereo, 44.1 kHz, made from our own signal at
// the start), in the same run: both decode it whole from memory to 16-bit
// stereo PCM at its own rate.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/pk_error.h"
#include "core/pk_io.h"
#include "core/pk_list.h"
#include "core/pk_mem.h"
#include "core/pk_str.h"
#include "sound/mp3/mp3.h"

namespace {

constexpr double SECONDS = 60.0;

// The file's path (our decoder opens it; libmpg123 is fed its bytes).
const std::string& mp3_path() {
  static const std::string path = [] {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("pk-bench-mp3-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string wav = (dir / "music.wav").string(), mp3 = (dir / "music.mp3").string();
    // A chord moving through a few keys over a slow pulse, with noise hits.
    const int rate = 44100, frames = int(rate * SECONDS);
    std::vector<int16_t> pcm(size_t(frames) * 2);
    uint32_t noise = 1;
    for (int i = 0; i < frames; i++) {
      const double t = double(i) / rate, root = 110.0 * std::pow(2.0, double(int(t / 2) % 5) / 12.0);
      const double beat = std::fmod(t, 0.5);
      noise = noise * 1664525u + 1013904223u;
      const double hit = beat < 0.05 ? (double(noise >> 8) / (1 << 24) - 0.5) * (1 - beat / 0.05) : 0;
      for (int c = 0; c < 2; c++) {
        const double v = 0.2 * std::sin(2 * M_PI * root * t) + 0.15 * std::sin(2 * M_PI * root * (c ? 1.5 : 1.26) * t) +
                         0.1 * std::sin(2 * M_PI * root * 4 * t) * (0.5 + 0.5 * std::sin(t)) + 0.3 * hit;
        pcm[size_t(i) * 2 + c] = int16_t(v * 30000);
      }
    }
    auto le = [](uint32_t v, int n) {
      std::string s;
      for (int k = 0; k < n; k++) s += char((v >> (8 * k)) & 0xFF);
      return s;
    };
    const uint32_t data = uint32_t(pcm.size() * 2);
    std::ofstream(wav, std::ios::binary) << "RIFF" << le(36 + data, 4) << "WAVEfmt " << le(16, 4) << le(1, 2)
                                         << le(2, 2) << le(rate, 4) << le(rate * 4, 4) << le(4, 2) << le(16, 2)
                                         << "data" << le(data, 4)
                                         << std::string(reinterpret_cast<const char*>(pcm.data()), data);
    if (std::system(("lame -t --quiet -b 128 -m j " + wav + " " + mp3).c_str()) != 0) std::abort();
    return mp3;
  }();
  return path;
}

const std::string& mp3_bytes() {
  static const std::string bytes = [] {
    std::ifstream in(mp3_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

void start_core() {
  static bool started = [] {
    pk_error_init(nullptr);
    pk_list_init(nullptr);
    static PK_MEM_INIT mem{0, 0};
    pk_mem_init(&mem);
    pk_str_init(nullptr);
    static PK_IO_INIT io{0, 0, nullptr, "bench.ini"};
    pk_io_init(&io);
    return true;
  }();
  (void)started;
}

void set_counters(benchmark::State& state, size_t bytes) {
  state.counters["x_realtime"] = benchmark::Counter(SECONDS * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["pcm_bytes"] = double(bytes);
}

void BM_Mp3DecodeOurs(benchmark::State& state) {
  start_core();
  std::string path = mp3_path();
  for (char& c : path)
    if (c == '/') c = '\\';
  PK_SND_FORMAT format{16, 2, {0, 0}, 44100, 44100};
  static uint8_t buffer[17640];
  size_t total = 0;
  for (auto _ : state) {
    MP3_DECODER* d = mp3_open(path.c_str(), MP3_OPEN_MEMORY, &format);
    if (!d) std::abort();
    total = 0;
    while (mp3_read(d, buffer, sizeof buffer)) total += sizeof buffer;
    mp3_close(d);
    benchmark::DoNotOptimize(buffer);
  }
  set_counters(state, total);
}
BENCHMARK(BM_Mp3DecodeOurs)->Unit(benchmark::kMillisecond);

void BM_Mp3DecodeLibmpg123(benchmark::State& state) {
  const std::string& bytes = mp3_bytes();
  static uint8_t buffer[17640];
  size_t total = 0;
  for (auto _ : state) {
    int err = 0;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (!h) std::abort();
    mpg123_param(h, MPG123_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(h);
    mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    mpg123_feed(h, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    total = 0;
    for (;;) {
      size_t done = 0;
      const int rc = mpg123_read(h, buffer, sizeof buffer, &done);
      total += done;
      if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
    }
    mpg123_delete(h);
    benchmark::DoNotOptimize(buffer);
  }
  set_counters(state, total);
}
BENCHMARK(BM_Mp3DecodeLibmpg123)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
