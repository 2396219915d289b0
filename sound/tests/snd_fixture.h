// A sound-layer test in a folder of its own: the core modules running, the
// device mixing only when the test asks (pf_dsound_mix), every box captured,
// and every block the layer took given back at the end.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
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
#include "core/tests/box_capture.h"
#include "core/tests/test_folder.h"
#include "platform/dsound.h"
#include "platform/mmsystem.h"
#include "sound/pk_snd.h"
#include "sound/tests/core_modules.h"
#include "sound/snd_internal.h"

// A WAV file chunk by chunk, so tests can build broken ones too.
struct wav_builder {
  std::string bytes;
  static std::string le16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
  static std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
  static std::string fmt_body(int tag, int channels, uint32_t rate, int bits) {
    int align = channels * bits / 8;
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
  }
  wav_builder& chunk(const char* id, const std::string& body, bool pad = true) {
    bytes += std::string(id, 4) + le32(uint32_t(body.size())) + body;
    if (pad && (body.size() & 1)) bytes += '\0';
    return *this;
  }
  // The whole file: "RIFF", its size, "WAVE" and the chunks.
  std::string file() const { return "RIFF" + le32(uint32_t(bytes.size() + 4)) + "WAVE" + bytes; }
};

// The canonical file: 16-bit samples, or for 8 bits each value's low byte.
inline std::string canonical_wav(uint32_t rate, int bits, int channels,
                                 const std::vector<int16_t>& samples) {
  std::string data;
  for (int16_t s : samples)
    data += bits == 8 ? std::string(1, char(uint8_t(s))) : wav_builder::le16(uint16_t(s));
  return wav_builder()
      .chunk("fmt ", wav_builder::fmt_body(1, channels, rate, bits))
      .chunk("data", data)
      .file();
}

inline int16_t test_signal(int n, int amplitude = 12000) {
  return int16_t(std::lround(amplitude * std::sin(n * 0.031) * std::cos(n * 0.0017)));
}

inline std::vector<int16_t> test_samples(int count, int first = 0, int amplitude = 12000) {
  std::vector<int16_t> s(count);
  for (int i = 0; i < count; ++i) s[i] = test_signal(first + i, amplitude);
  return s;
}

inline double gain_of(LONG mb) { return mb <= -10000 ? 0.0 : std::pow(10.0, mb / 2000.0); }

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pk_error_debug = 0;
    core_.start("pksnd", "sound.ini");
    dir_ = core_.dir;
    pk_io_ini_get_path();  // its cached path lives until the layer ends
    pf_dsound_manual(true);
    blocks_ = blocks();
    buffers_ = pf_dsound_buffer_count();
  }

  void TearDown() override {
    if (started_) pk_snd_deinit();
    EXPECT_EQ(pf_dsound_buffer_count(), buffers_) << "every buffer is released";
    EXPECT_EQ(blocks(), blocks_) << "every block the layer took is given back";
    EXPECT_EQ(pf_timer_periods_begun(), 0);
    core_.stop();
    pf_dsound_manual(false);
    pf_dsound_reset_hooks();
  }

  static int blocks() { return CoreModules::blocks(); }

  int start(int menu = 0, int quality = 0) {
    record = PK_SND_INIT{0,       &running,     &music_on,     &effects_on, &music_volume,
                         &sound_volume, &interpolation, menu, quality};
    started_ = true;
    return pk_snd_init(&record);
  }
  void stop() {
    pk_snd_deinit();
    started_ = false;
  }

  void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string read_file(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Mixed output (16-bit), `frames` frames of the device's channels.
  std::vector<int16_t> mix16(DWORD frames) {
    WAVEFORMATEX out{};
    pf_dsound_output(&out);
    std::vector<uint8_t> bytes(size_t(frames) * out.nBlockAlign);
    pf_dsound_mix(bytes.data(), frames);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
  }

  static LONG volume_of(const PK_SOUND* sound) {
    LONG v = 1;
    sound->buffer->GetVolume(&v);
    return v;
  }

  PK_SND_FLAG running{7}, music_on{1}, effects_on{1}, music_volume{75}, sound_volume{75},
      interpolation{4};
  PK_SND_INIT record{};
  box_capture boxes;
  std::string dir_;

 private:
  CoreModules core_;
  bool started_ = false;
  int blocks_ = 0;
  int buffers_ = 0;
};
