// What the MP3 tests share: the core modules running in a folder of the
// test's own, our signals as WAV files, lame and mpg123 run beside the
// decoder, and a Layer III writer for streams that no encoder writes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/pk_error.h"
#include "core/pk_io.h"
#include "core/pk_list.h"
#include "core/pk_mem.h"
#include "core/pk_str.h"
#include "core/tests/test_folder.h"
#include "sound/tests/core_modules.h"
#include "sound/mp3/mp3_internal.h"

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::vector<int16_t> samples_of(const std::string& bytes) {
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

// A 16-bit WAV file of interleaved samples.
inline std::string wav_file(int rate, int channels, const std::vector<int16_t>& samples) {
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += char((v >> (8 * i)) & 0xFF);
    return s;
  };
  const uint32_t data = uint32_t(samples.size() * 2);
  std::string out = "RIFF" + le(36 + data, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(channels, 2) +
                    le(rate, 4) + le(rate * channels * 2, 4) + le(channels * 2, 2) + le(16, 2) + "data" +
                    le(data, 4);
  out.append(reinterpret_cast<const char*>(samples.data()), data);
  return out;
}

// Our signals, per channel n of c: a chord with a slow sweep, noise bursts,
// and sharp clicks between silences that make an encoder switch to short
// blocks.
enum class Signal { Chord, Noise, Clicks };

inline std::vector<int16_t> signal(Signal kind, int rate, int channels, double seconds) {
  const int frames = int(rate * seconds);
  std::vector<int16_t> s(size_t(frames) * channels);
  uint32_t noise = 12345;
  for (int i = 0; i < frames; i++) {
    const double t = double(i) / rate;
    for (int c = 0; c < channels; c++) {
      double v = 0;
      switch (kind) {
        case Signal::Chord:
          v = 0.3 * std::sin(2 * M_PI * (220 + 40 * c) * t) + 0.2 * std::sin(2 * M_PI * 330 * t) +
              0.15 * std::sin(2 * M_PI * (500 + 3000 * t) * t);
          break;
        case Signal::Noise:
          noise = noise * 1664525u + 1013904223u;
          v = (double(noise >> 8) / double(1 << 24) - 0.5) * (0.5 + 0.4 * std::sin(2 * M_PI * 2 * t));
          break;
        case Signal::Clicks: {
          const double phase = std::fmod(t, 0.25);
          v = phase < 0.004 ? 0.9 * std::sin(2 * M_PI * 2500 * t) * (1 - phase / 0.004) : 0.0;
          if (c == 1) v *= -0.7;
          break;
        }
      }
      s[size_t(i) * channels + c] = int16_t(std::lround(v * 32767 * 0.9));
    }
  }
  return s;
}

// Runs a shell command quietly (its output stays where the command sends
// it); true when it exits 0.
inline bool run(const std::string& command) {
  const bool redirected = command.find('>') != std::string::npos;
  return std::system((command + (redirected ? " 2>/dev/null" : " >/dev/null 2>&1")).c_str()) == 0;
}

// The decoder's output for a file: every byte it gave before the end, its
// length fixed by the frames decoded (the last read pads with silence).
struct decoded {
  bool opened = false;
  std::vector<int16_t> pcm;
  int stream_rate = 0;
};

inline decoded decode_file(const std::string& path, int channels, int rate, int flags = MP3_OPEN_MEMORY) {
  decoded out;
  PK_SND_FORMAT format{};
  format.bits = 16;
  format.channels = uint8_t(channels);
  format.lowest_rate = format.highest_rate = uint32_t(rate);
  MP3_DECODER* d = mp3_open(path.c_str(), flags, &format);
  if (!d) return out;
  out.opened = true;
  std::string bytes;
  static char buffer[3001];
  for (int more = 1; more;) {
    more = mp3_read(d, buffer, sizeof buffer);
    bytes.append(buffer, sizeof buffer);
  }
  const uint64_t stream_frames = uint64_t(d->frame_count) * (d->header.version ? 1152 : 576);
  const size_t samples = size_t(stream_frames * uint64_t(rate) / uint64_t(d->stream_rate ? d->stream_rate : rate)) *
                         size_t(channels);
  bytes.resize(samples * 2 < bytes.size() ? samples * 2 : bytes.size());
  out.pcm = samples_of(bytes);
  out.stream_rate = d->stream_rate;
  mp3_close(d);
  return out;
}

// mpg123's decoding of the same file, 16-bit at the stream's rate, without
// gapless trimming.
inline std::vector<int16_t> reference(const std::string& path, int channels) {
  const std::string out = path + (channels == 1 ? ".mono.raw" : ".raw");
  const std::string how = channels == 1 ? " -m" : " --stereo";
  EXPECT_TRUE(run("mpg123 -q --no-gapless" + how + " -e s16 -s " + path + " > " + out)) << path;
  return samples_of(read_bytes(out));
}

inline int max_difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

inline double rms(const std::vector<int16_t>& a) {
  double sum = 0;
  for (int16_t v : a) sum += double(v) * v;
  return a.empty() ? 0 : std::sqrt(sum / double(a.size()));
}

// The core modules in a folder of the test's own; every block back at the end.
class Mp3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    core_.start("pkmp3", "mp3.ini");
    dir_ = core_.dir;
    blocks_ = blocks();
  }
  void TearDown() override {
    EXPECT_EQ(blocks(), blocks_) << "every block the decoder took is given back";
    core_.stop();
  }
  static int blocks() { return CoreModules::blocks(); }
  static PK_SND_FORMAT format(int bits, int channels, int rate) {
    PK_SND_FORMAT f{};
    f.bits = uint8_t(bits);
    f.channels = uint8_t(channels);
    f.lowest_rate = f.highest_rate = uint32_t(rate);
    return f;
  }
  CoreModules core_;
  std::string dir_;
  int blocks_ = 0;
};

// ---- a Layer III writer ----

struct bit_writer {
  std::string bytes;
  int bits = 0;  // bits in use of the last byte
  void put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) {
      if (bits == 0) bytes += '\0';
      if ((value >> i) & 1) bytes.back() = char(uint8_t(bytes.back()) | (0x80 >> bits));
      bits = (bits + 1) & 7;
    }
  }
  size_t size_bits() const { return bytes.size() * 8 - (bits ? 8 - bits : 0); }
};

// What the writer puts in one granule of one channel: the side information
// (part2_3_length and big_values are worked out), scale factors and values
// in stream order.
struct granule_plan {
  MP3_GRANULE g{};
  int32_t sf_l[22] = {};
  int32_t sf_s[13][3] = {};
  // MPEG-2 long blocks: the scale factors in partitions of (count, slen).
  std::vector<std::pair<int, int>> partitions;
  std::vector<int32_t> values = std::vector<int32_t>(578, 0);
  int big_pairs = 0;  // big_values
};

struct frame_plan {
  int mpeg1 = 1;
  int sampling_index = 0;
  int bitrate_index = 14;
  int mode = 0;
  int mode_extension = 0;
  int main_data_begin = 0;
  int scfsi[2][4] = {};
  granule_plan gr[2][2];
};

// The code of a pair (or of a count1 quadruple) in a table.
inline void put_code(bit_writer& w, const MP3_HUFFMAN_TABLE& t, uint32_t value) {
  for (int i = 0; i < t.count; i++) {
    const uint32_t e = t.list[i];
    if ((e & 0xFF) == value) {
      const int len = int((e >> 8) & 31);
      w.put(e >> (32 - len), len);
      return;
    }
  }
  ADD_FAILURE() << "no code for value " << value;
}

// Main data of one granule and channel; returns its length in bits.
inline int put_granule(bit_writer& w, const frame_plan& f, int gr, int ch) {
  const granule_plan& p = f.gr[gr][ch];
  const MP3_GRANULE& g = p.g;
  const size_t start = w.size_bits();
  const int slen1 = mp3_slen[0][g.scalefac_compress & 15], slen2 = mp3_slen[1][g.scalefac_compress & 15];
  if (!f.mpeg1) {
    int band = 0;
    for (auto [count, slen] : p.partitions)
      for (int i = 0; i < count; i++) w.put(uint32_t(p.sf_l[band++]), slen);
  } else if (g.window_switching && g.block_type == 2) {
    int band = 0;
    if (g.mixed_block) {
      for (int b = 0; b < 8; b++) w.put(uint32_t(p.sf_l[b]), slen1);
      band = 3;
    }
    for (; band < 12; band++)
      for (int win = 0; win < 3; win++) w.put(uint32_t(p.sf_s[band][win]), band < 6 ? slen1 : slen2);
  } else {
    for (int b = 0; b < 21; b++) {
      const int grp = b < 6 ? 0 : b < 11 ? 1 : b < 16 ? 2 : 3;
      if (gr == 1 && f.scfsi[ch][grp]) continue;
      w.put(uint32_t(p.sf_l[b]), b < 11 ? slen1 : slen2);
    }
  }
  const int16_t* lb = mp3_long_bands[(f.mpeg1 ? 0 : 3) + f.sampling_index];
  const int16_t* sb = mp3_short_bands[(f.mpeg1 ? 0 : 3) + f.sampling_index];
  const int big_end = p.big_pairs * 2;
  int region1, region2;
  if (g.window_switching) {
    region1 = g.block_type == 2 && !g.mixed_block ? 3 * sb[3] : lb[8];
    region2 = 576;
  } else {
    region1 = lb[std::min(22, g.region0_count + 1)];
    region2 = lb[std::min(22, g.region0_count + g.region1_count + 2)];
  }
  for (int i = 0; i < big_end; i += 2) {
    const int r = i < region1 ? 0 : i < region2 ? 1 : 2;
    const MP3_HUFFMAN_TABLE& t = mp3_huffman_tables[g.table_select[r]];
    if (g.table_select[r] == 0) continue;
    int32_t v[2] = {p.values[i], p.values[i + 1]};
    uint32_t code[2];
    for (int k = 0; k < 2; k++) code[k] = uint32_t(std::min(std::abs(v[k]), t.linbits ? 15 : 15));
    put_code(w, t, code[0] << 4 | code[1]);
    for (int k = 0; k < 2; k++) {
      if (t.linbits && code[k] == 15) w.put(uint32_t(std::abs(v[k]) - 15), t.linbits);
      if (v[k]) w.put(v[k] < 0, 1);
    }
  }
  // Quadruples up to the last non-zero value.
  int last = 575;
  while (last >= big_end && p.values[last] == 0) last--;
  const MP3_HUFFMAN_TABLE& quad = mp3_huffman_tables[32 + g.count1table_select];
  for (int i = big_end; i <= last; i += 4) {
    uint32_t vwxy = 0;
    for (int k = 0; k < 4; k++) vwxy = vwxy << 1 | (p.values[i + k] != 0);
    put_code(w, quad, vwxy);
    for (int k = 0; k < 4; k++)
      if (p.values[i + k]) w.put(p.values[i + k] < 0, 1);
  }
  return int(w.size_bits() - start);
}

// One frame: header, side information and main data (padded with zero
// bits); the main data must fit in the frame, as main_data_begin is 0.
inline std::string write_frame(frame_plan f) {
  const int channels = f.mode == 3 ? 1 : 2;
  const int granules = f.mpeg1 ? 2 : 1;
  bit_writer main;
  for (int gr = 0; gr < granules; gr++)
    for (int ch = 0; ch < channels; ch++) {
      granule_plan& p = f.gr[gr][ch];
      p.g.big_values = p.big_pairs;
      p.g.part2_3_length = put_granule(main, f, gr, ch);
    }
  bit_writer w;
  w.put(0xFFF, 12);
  w.put(uint32_t(f.mpeg1), 1);
  w.put(1, 2);  // Layer III
  w.put(1, 1);  // no CRC
  w.put(uint32_t(f.bitrate_index), 4);
  w.put(uint32_t(f.sampling_index), 2);
  w.put(0, 2);
  w.put(uint32_t(f.mode), 2);
  w.put(uint32_t(f.mode_extension), 2);
  w.put(0, 4);
  w.put(uint32_t(f.main_data_begin), f.mpeg1 ? 9 : 8);
  w.put(0, f.mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
  if (f.mpeg1)
    for (int ch = 0; ch < channels; ch++)
      for (int g = 0; g < 4; g++) w.put(uint32_t(f.scfsi[ch][g]), 1);
  for (int gr = 0; gr < granules; gr++)
    for (int ch = 0; ch < channels; ch++) {
      const MP3_GRANULE& g = f.gr[gr][ch].g;
      w.put(uint32_t(g.part2_3_length), 12);
      w.put(uint32_t(g.big_values), 9);
      w.put(uint32_t(g.global_gain), 8);
      w.put(uint32_t(g.scalefac_compress), f.mpeg1 ? 4 : 9);
      w.put(uint32_t(g.window_switching), 1);
      if (g.window_switching) {
        w.put(uint32_t(g.block_type), 2);
        w.put(uint32_t(g.mixed_block), 1);
        w.put(uint32_t(g.table_select[0]), 5);
        w.put(uint32_t(g.table_select[1]), 5);
        for (int k = 0; k < 3; k++) w.put(uint32_t(g.subblock_gain[k]), 3);
      } else {
        for (int k = 0; k < 3; k++) w.put(uint32_t(g.table_select[k]), 5);
        w.put(uint32_t(g.region0_count), 4);
        w.put(uint32_t(g.region1_count), 3);
      }
      if (f.mpeg1) w.put(uint32_t(g.preflag), 1);
      w.put(uint32_t(g.scalefac_scale), 1);
      w.put(uint32_t(g.count1table_select), 1);
    }
  const int rate = mp3_sample_rates[f.mpeg1][f.sampling_index];
  const int kbps = mp3_bitrates[f.mpeg1][0][f.bitrate_index];
  const size_t frame_bytes = size_t(kbps * (f.mpeg1 ? 144000 : 72000) / rate);
  std::string frame = w.bytes + main.bytes;
  EXPECT_LE(frame.size(), frame_bytes) << "main data fits in the frame";
  frame.resize(frame_bytes, '\0');
  return frame;
}

// A small random generator of the tests' own.
struct test_random {
  uint32_t state;
  explicit test_random(uint32_t seed) : state(seed) {}
  uint32_t next() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  }
  int range(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }
};
