// Module engine: the mixer and the output stage. Sample voices on known
// waveforms against a plain model of each interpolation, ramps, the declick
// tail, loops and ends, clipping, the volume and pan laws, and every output
// format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "sound/mod/mod.h"
#include "sound/mod/mod_mix.h"
#include "sound/tests/mod_harness.h"

namespace {

using namespace modtest;

constexpr uint8_t S16 = MOD_FORMAT_16BIT | MOD_FORMAT_STEREO | MOD_FORMAT_SIGNED;

class Mixer : public ModEngine {
 protected:
  MOD_ENGINE& E = mod_engine;

  void begin(uint8_t format, const song_builder& b = song_builder{}) {
    start(b);
    mod_control(0x20000, 44100, format, MOD_PLAY_ON, 0xFFFF, 0xFFFF, 256, 128);
  }

  // A sample voice at a 16.16 step (a multiple of 256, so the frequency is exact).
  uint32_t play(const std::vector<int8_t>& data, uint32_t step, uint8_t gain = 128, uint8_t pan = 0,
                bool loop = false, uint32_t loop_start = 0) {
    uint8_t v = 255;
    EXPECT_EQ(mod_sample_play(data.data(), step / 256 * 44100, gain, pan, loop ? 0x10 : 0, loop_start,
                              uint32_t(data.size()), &v),
              0);
    EXPECT_EQ(E.voice_step[v], step);
    return v;
  }

  std::vector<int16_t> mix(uint32_t frames) {
    std::vector<int16_t> out(frames * 2);
    mod_mix_out(reinterpret_cast<uint8_t*>(out.data()), frames);
    return out;
  }

  static std::vector<int16_t> left(const std::vector<int16_t>& stereo) {
    std::vector<int16_t> l;
    for (size_t i = 0; i < stereo.size(); i += 2) l.push_back(stereo[i]);
    return l;
  }

  // The first block's bus words (left) after mixing it.
  std::vector<int32_t> bus_left(uint32_t frames) {
    std::vector<int16_t> out(frames * 2);
    mod_work.out[0] = reinterpret_cast<uint8_t*>(out.data());
    mod_work.out[1] = nullptr;
    mod_mix_block(frames);
    std::vector<int32_t> words;
    for (uint32_t i = 0; i < frames; i++) words.push_back(mod_routing.voice_buses[0].frames[2 * i]);
    return words;
  }
};

std::vector<int8_t> sine(int n, int amplitude) {
  std::vector<int8_t> s;
  for (int i = 0; i < n; i++) s.push_back(int8_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * i / n))));
  return s;
}

std::vector<int8_t> square(int n, int amplitude) {
  std::vector<int8_t> s;
  for (int i = 0; i < n; i++) s.push_back(int8_t(i < n / 2 ? amplitude : -amplitude));
  return s;
}

// What a looping voice at full left volume (32768) gives in 16 bits, frame
// by frame: none reads the frame at the position; linear runs from the frame
// before it to it, quadratic also bends by the frame before that; after a
// history restart the earlier frames are the first one. A step of 1.0 or
// more reads the frames as they are.
std::vector<int16_t> model(const std::vector<int8_t>& s, uint32_t step, int mode, uint32_t frames) {
  std::vector<int16_t> out;
  const int64_t n = int64_t(s.size());
  for (uint32_t k = 0; k < frames; k++) {
    const uint64_t p = uint64_t(k) * step;
    const int64_t i = int64_t(p >> 16), f = int64_t(p & 0xFFFF);
    const int64_t cur = s[i % n], prev = s[(i >= 1 ? i - 1 : 0) % n], prev2 = s[(i >= 2 ? i - 2 : 0) % n];
    int64_t v;
    if (mode == 0 || step >= 0x10000) v = cur * 65536;
    else if (mode == 4) v = prev * 65536 + f * (cur - prev);
    else v = prev * 65536 + f * (prev - prev2) + (((prev2 - 2 * prev + cur) * f * f) >> 17);
    out.push_back(int16_t(((32768 * v) >> 16) >> 8));
  }
  return out;
}

TEST_F(Mixer, InterpolationOnKnownWaveforms) {
  const std::vector<int8_t> wave_sine = sine(32, 100), wave_square = square(16, 100), one = {50};
  struct row {
    const char* name;
    const std::vector<int8_t>* data;
    int mode;
    uint32_t step;
  } rows[] = {
      {"sine none", &wave_sine, 0, 0x8000},       {"sine linear", &wave_sine, 4, 0x8000},
      {"sine quadratic", &wave_sine, 8, 0x5500},  {"sine linear 0xFF00", &wave_sine, 4, 0xFF00},
      {"sine linear at 1.0", &wave_sine, 4, 0x10000},  // a whole step reads the frames
      {"sine quadratic 2.5", &wave_sine, 8, 0x28000},
      {"square none", &wave_square, 0, 0x4000},   {"square linear", &wave_square, 4, 0x4000},
      {"square quadratic", &wave_square, 8, 0x2100},
      {"one-sample loop none", &one, 0, 0x8000},  {"one-sample loop linear", &one, 4, 0x3300},
      {"one-sample loop quadratic", &one, 8, 0x8000},
  };
  for (const row& r : rows) {
    begin(uint8_t(S16 | r.mode));
    play(*r.data, r.step, 128, 0, true, 0);
    const std::vector<int16_t> out = mix(1000);
    EXPECT_EQ(left(out), model(*r.data, r.step, r.mode, 1000)) << r.name;
    for (size_t i = 1; i < out.size(); i += 2) ASSERT_EQ(out[i], 0) << r.name << ": pan 0 is all left";
    finish();
  }
}

TEST_F(Mixer, HistoryRestartsWhenAnotherRoutineWroteIt) {
  const std::vector<int8_t> ramp_up = {0, 40, 80, 120, 80, 40};
  begin(S16 | MOD_FORMAT_LINEAR);
  const uint32_t v = play(ramp_up, 0x4000, 128, 0, true, 0);
  mix(7);  // at frame 1, fraction 0.75
  // The whole-step routine reads frame by frame and keeps no history; going
  // back to linear starts from the frame at the position, flat until it moves.
  E.voice_hist_owner[v] = 12;
  EXPECT_EQ(left(mix(4)), (std::vector<int16_t>{40 * 128, 40 * 128, 50 * 128, 60 * 128}));
}

TEST_F(Mixer, RampStepsAtTheMixRate) {
  begin(S16);
  struct row {
    int32_t difference, step;
  } rows[] = {{5, 1}, {6000, 100}, {-6000, -100}, {59, 1}, {-59, -1}, {0, -1}, {120, 2}};
  for (const row& r : rows) EXPECT_EQ(mod_ramp_step(r.difference), r.step) << r.difference;
  mod_control(0xFFFFFFFF, 8000, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
  EXPECT_EQ(mod_ramp_step(6000), 600);  // 10 samples at 8000 Hz
  mod_control(0xFFFFFFFF, 700, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
  EXPECT_EQ(mod_ramp_step(6000), 6000);  // below 735 Hz a ramp takes one sample
}

TEST_F(Mixer, AVoiceFadesInOverOneRampAndFollowsVolumeChanges) {
  begin(S16);
  const std::vector<int8_t> dc = {100};
  const uint32_t v = play(dc, 0x8000, 128, 0, true, 0);
  E.voice_ramp_cur[v][0] = E.voice_ramp_cur[v][1] = 0;  // fade in from silence
  std::vector<int16_t> expected;
  for (int k = 0; k < 70; k++) expected.push_back(int16_t((100 * std::min(546 * k, 32768)) >> 8));
  EXPECT_EQ(left(mix(70)), expected);
  // A lower gain ramps down the same way: 32768 to 16384 in steps of -273.
  E.voice_gain[v] = 64;
  expected.clear();
  for (int k = 0; k < 70; k++) expected.push_back(int16_t((100 * std::max(32768 - 273 * k, 16384)) >> 8));
  EXPECT_EQ(left(mix(70)), expected);
}

TEST_F(Mixer, DeclickTailOfAReleasedVoice) {
  begin(S16 | MOD_FORMAT_LINEAR);
  const std::vector<int8_t> dc = {50};
  const uint32_t v = play(dc, 0x8000, 128, 0, true, 0);
  mix(10);
  E.voice_last_out[v][0] = 1000000;
  E.voice_last_out[v][1] = -250000;
  mod_voice_release(v);
  std::vector<int32_t> expected = {1000000, 900000, 800000, 700000, 600000, 500000, 400000, 300000, 200000, 100000};
  expected.resize(16, 0);  // the voice is free and the rest of the block zeroed
  EXPECT_EQ(bus_left(16), expected);
  EXPECT_EQ(mod_routing.voice_buses[0].frames[1], -250000);
  EXPECT_EQ(mod_routing.voice_buses[0].frames[5], -50000);
  EXPECT_EQ(mod_routing.voice_buses[0].frames[7], 0);
  EXPECT_TRUE(E.voice_flags[v] & MOD_VOICE_FREE);

  // A tail that the block ends goes on in the next block.
  const uint32_t w = play(dc, 0x8000, 128, 0, true, 0);
  mix(10);
  E.voice_last_out[w][0] = 1000000;
  mod_voice_release(w);
  EXPECT_EQ(bus_left(4), (std::vector<int32_t>{1000000, 900000, 800000, 700000}));
  EXPECT_EQ(bus_left(4), (std::vector<int32_t>{600000, 500000, 400000, 300000}));
  EXPECT_FALSE(E.voice_flags[w] & MOD_VOICE_FREE);

  // Without an interpolated frame the voice goes at once, without a tail.
  finish();
  begin(S16);
  const uint32_t x = play(dc, 0x8000, 128, 0, true, 0);
  mix(10);
  mod_voice_release(x);
  EXPECT_EQ(bus_left(4), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_TRUE(E.voice_flags[x] & MOD_VOICE_FREE);
}

TEST_F(Mixer, LoopsAndEnds) {
  {
    // A loop shorter than the step: the position stays inside the loop.
    begin(S16);
    const std::vector<int8_t> data = {10, 20, 30, 40, 50};
    const uint32_t v = play(data, 0x38000, 128, 0, true, 2);  // loop over 30, 40, 50
    std::vector<int16_t> expected;
    uint64_t p = 0;
    for (int k = 0; k < 400; k++, p += 0x38000) {
      uint64_t i = p >> 16;
      if (i >= 5) i = 2 + (i - 2) % 3;
      expected.push_back(int16_t(data[i] * 128));
    }
    for (int block = 0; block < 4; block++) {
      const std::vector<int16_t> got = left(mix(100));
      EXPECT_EQ(got, std::vector<int16_t>(expected.begin() + 100 * block, expected.begin() + 100 * (block + 1)));
      EXPECT_LT(E.voice_pos[v], 5u);
      EXPECT_GE(E.voice_pos[v], 2u);
    }
    finish();
  }
  {
    // A sample that ends inside a block: the rest of the block is silent, the
    // voice released there; its tail begins with the next block.
    begin(S16 | MOD_FORMAT_LINEAR);
    const std::vector<int8_t> data(100, 50);
    const uint32_t v = play(data, 0x8000);
    std::vector<int32_t> words = bus_left(300);
    EXPECT_EQ(words[199], 50 * 32768);
    EXPECT_EQ(words[200], 0);
    EXPECT_EQ(words[299], 0);
    EXPECT_TRUE(E.voice_flags[v] & MOD_VOICE_RELEASED);
    EXPECT_FALSE(E.voice_flags[v] & MOD_VOICE_FREE);
    words = bus_left(20);
    for (int k = 0; k < 17; k++) EXPECT_EQ(words[k], 1638400 - 100000 * k) << k;
    EXPECT_EQ(words[17], 0);
    EXPECT_TRUE(E.voice_flags[v] & MOD_VOICE_FREE);
    finish();
  }
  {
    // A loop with no length or one longer than the data plays once.
    begin(S16);
    const std::vector<int8_t> data(10, 20);
    uint8_t v;
    ASSERT_EQ(mod_sample_play(data.data(), 44100 * 256, 128, 0, 0x10, 10, 10, &v), 0);
    mix(20);
    mix(20);
    EXPECT_TRUE(E.voice_flags[v] & MOD_VOICE_FREE);
    ASSERT_EQ(mod_sample_play(data.data(), 44100 * 256, 128, 0, 0x10, 0, 10, &v), 0);
    E.voice_loop_len[v] = 11;
    mix(20);
    mix(20);
    EXPECT_TRUE(E.voice_flags[v] & MOD_VOICE_FREE);
  }
}

TEST_F(Mixer, ARingBusTakesEachBlockFromItsWriteOffset) {
  // A looping voice that fades in, rendered in pieces that are not whole
  // blocks, into a plain bus and into a ring of 100 frames more: the output
  // is the same, and the ring's offset moves on by every block mixed.
  const std::vector<int8_t> data = sine(37, 100);
  const uint32_t pieces[] = {250, 360, 17, 500, 93, 360, 1};
  auto render = [&](uint32_t ring_delay) {
    begin(S16 | MOD_FORMAT_LINEAR);
    if (ring_delay) {
      mod_song_stop();
      MOD_UNIT* unit = mod_song_chain(song, 0)->units;
      unit->unit_flags |= MOD_UNIT_RING;
      unit->ring_delay = ring_delay;
      EXPECT_EQ(mod_song_select(0), 0);
      mod_song_reset();
      mod_control(0x20000, 44100, S16 | MOD_FORMAT_LINEAR, MOD_PLAY_ON, 0xFFFF, 0xFFFF, 256, 128);
    }
    const uint32_t v = play(data, 0x7300, 128, 40, true, 5);
    E.voice_ramp_cur[v][0] = E.voice_ramp_cur[v][1] = 0;
    std::vector<int16_t> out;
    for (uint32_t n : pieces) {
      const std::vector<int16_t> piece = mix(n);
      out.insert(out.end(), piece.begin(), piece.end());
    }
    const MOD_BUS bus = mod_routing.voice_buses[0];
    finish();
    return std::make_pair(out, bus);
  };
  const auto [plain, plain_bus] = render(0);
  const auto [ring, ring_bus] = render(100);
  EXPECT_EQ(plain_bus.write, 0u);
  EXPECT_EQ(ring_bus.length, 460u);
  // Each piece is mixed in blocks of at most 360 frames.
  uint32_t moved = 0;
  for (uint32_t n : pieces) moved += n;
  EXPECT_EQ(ring_bus.write, moved % 460);
  EXPECT_EQ(ring, plain);
  EXPECT_NE(plain, std::vector<int16_t>(plain.size(), 0));
}

TEST_F(Mixer, SilentVoicesMoveAsIfHeardAndClearTheirBus) {
  begin(S16 | MOD_FORMAT_LINEAR);
  const std::vector<int8_t> data = sine(64, 90);
  const uint32_t heard = play(data, 0x6400, 128, 0, true, 0);
  const uint32_t silent = play(data, 0x6400, 0, 0, true, 0);
  mix(777);
  EXPECT_EQ(E.voice_pos[silent], E.voice_pos[heard]);
  EXPECT_EQ(E.voice_frac[silent], E.voice_frac[heard]);
  mod_voice_free(heard);
  std::vector<int32_t> words = bus_left(360);
  EXPECT_EQ(words, std::vector<int32_t>(360, 0));
  EXPECT_EQ(E.voice_hist_c[silent][0], 0);
}

TEST_F(Mixer, ClippingAtFullScale) {
  const std::vector<int8_t> high = {127}, low = {-128};
  struct row {
    uint8_t format;
    const std::vector<int8_t>* data;
    int voices;
    std::vector<uint8_t> frame;  // the first frame's bytes
  } rows[] = {
      {S16, &high, 2, {0x00, 0x7F, 0, 0}},  // 127 x 65536 = 0x7F0000 >> 8
      {S16, &high, 3, {0xFF, 0x7F, 0, 0}},  // past 0x7FFFFF: 32767
      {S16, &low, 3, {0x00, 0x80, 0, 0}},   // -32768
      {MOD_FORMAT_STEREO, &high, 3, {0xFF, 0x80}},          // 8-bit unsigned: 127 + 128
      {MOD_FORMAT_STEREO, &low, 3, {0x00, 0x80}},
      {MOD_FORMAT_16BIT | MOD_FORMAT_SIGNED, &high, 3, {0x40, 0x5F}},  // mono: (L + R) >> 9 unclamped first
  };
  for (const row& r : rows) {
    begin(r.format);
    for (int k = 0; k < r.voices; k++) play(*r.data, 0x8000, 128, 0, true, 0);
    std::vector<uint8_t> out(400 * 4, 0xAA);
    mod_mix_out(out.data(), 400);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + long(r.frame.size())), r.frame)
        << int(r.format) << " " << r.voices;
    finish();
  }
}

TEST_F(Mixer, VolumeAndPanLaws) {
  begin(S16);
  E.song_volume = 128;
  E.voice_inst_volume[0] = E.voice_gain[0] = 128;
  E.voice_channel[0] = 0;
  E.chan_volume[0] = 128;
  struct row {
    uint32_t master, sends, level;
    uint8_t chan_volume, gain, pan;
    uint16_t separation, stereo_mix;
    int32_t left, right;
  } rows[] = {
      {0x20000, 1, 128, 128, 128, 64, 256, 128, 32768, 32768},
      {0x20000, 1, 128, 128, 128, 0, 256, 128, 65536, 0},
      {0x20000, 1, 128, 128, 128, 128, 256, 128, 0, 65536},
      {0x20000, 3, 0, 128, 128, 128, 256, 128, 0, 65536},   // several sends: the level stays out
      {0x20000, 1, 64, 128, 128, 0, 256, 128, 32768, 0},     // one send: its level folded in
      {0x10000, 1, 128, 64, 128, 0, 256, 128, 16384, 0},
      {0x20000, 1, 128, 128, 64, 96, 128, 128, 12288, 20480},  // half the separation
      {0x20000, 1, 128, 128, 128, 64, 256, 0, 65536, 0},     // stereo mix all left
      {0x20000, 1, 128, 128, 128, 64, 256, 256, 0, 65536},
  };
  for (const row& r : rows) {
    E.master_volume = r.master;
    E.chan_volume[0] = r.chan_volume;
    E.voice_gain[0] = r.gain;
    E.voice_pan[0] = r.pan;
    E.pan_separation = r.separation;
    E.stereo_mix = r.stereo_mix;
    mod_voice_volumes(0, r.sends, r.level);
    EXPECT_EQ(mod_work.vol[0], r.left) << r.master << " " << r.pan << " " << r.stereo_mix;
    EXPECT_EQ(mod_work.vol[1], r.right) << r.master << " " << r.pan << " " << r.stereo_mix;
  }
  // A song without the stereo flag puts everything in the middle.
  song->header->mode_flags &= uint8_t(~1);
  E.stereo_mix = 128;
  E.voice_pan[0] = 0;
  mod_voice_volumes(0, 1, 128);
  EXPECT_EQ(mod_work.vol[0], 32768);
  EXPECT_EQ(mod_work.vol[1], 32768);
}

TEST_F(Mixer, ModulationAndFrequencyLimits) {
  song_builder b;
  b.note(0, 0, 60, 0);
  begin(S16, b);
  mod_tick();
  const uint32_t v = E.chan_voice[0];
  ASSERT_FALSE(E.voice_flags[v] & MOD_VOICE_FREE);
  E.voice_slot_op[mod_voice_slot(v, 0)] = mod_effect_op('J');
  E.voice_slot_mod[mod_voice_slot(v, 0)] = 0x20000;  // an octave up
  mod_voice_update(v);
  EXPECT_EQ(mod_work.step, uint32_t((uint64_t(F60) * 2 * 256) / 44100));
  E.voice_slot_mod[mod_voice_slot(v, 0)] = 0;  // a ratio of 0 ends the voice
  mod_voice_update(v);
  EXPECT_TRUE(E.voice_flags[v] & MOD_VOICE_RELEASED);
  finish();

  begin(S16, b);
  mod_tick();
  const uint32_t w = E.chan_voice[0];
  song->header->freq_max = 200;  // below 1 Hz once clamped
  mod_voice_update(w);
  EXPECT_TRUE(E.voice_flags[w] & MOD_VOICE_RELEASED);
}

// ---------------------------------------------------------------------------
// Output conversion
// ---------------------------------------------------------------------------

TEST(ModOutput, EveryFormatOfOneFrame) {
  MOD_ENGINE& E = mod_engine;
  const uint8_t saved = E.out_format;
  struct row {
    uint8_t format;
    int32_t l, r;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {0x13, 0x7FFFFF, -0x800000, {0xFF, 0x7F, 0x00, 0x80}},
      {0x13, 0x800000, -0x800001, {0xFF, 0x7F, 0x00, 0x80}},  // clamped
      {0x13, 0x1234, -0x1234, {0x12, 0x00, 0xED, 0xFF}},
      {0x03, 0x7FFFFF, -0x800000, {0xFF, 0xFF, 0x00, 0x00}},  // unsigned
      {0x33, 0x123456, 0, {0x12, 0x34, 0x00, 0x00}},          // big-endian
      {0x23, 0x123456, 0, {0x92, 0x34, 0x80, 0x00}},          // unsigned big-endian
      {0x53, 0x7FFFFF, -0x800000, {0x00, 0x80, 0xFF, 0x7F}},  // right first
      {0x73, 0x123456, 0x010000, {0x01, 0x00, 0x12, 0x34}},   // big-endian, right first
      {0x63, 0x123456, 0x010000, {0x81, 0x00, 0x92, 0x34}},
      {0x43, 0x123456, 0x010000, {0x00, 0x81, 0x34, 0x92}},
      {0x12, 0x7FFFFF, -0x800000, {0x7F, 0x80}},              // 8-bit signed stereo
      {0x02, 0x7FFFFF, -0x800000, {0xFF, 0x00}},              // 8-bit unsigned
      {0x02, 0x12345678, -0x12345678, {0xFF, 0x00}},          // clamped
      {0x42, 0x7FFFFF, -0x800000, {0x00, 0xFF}},
      {0x22, 0x7FFFFF, 0, {0xFF, 0x80}},                      // byte order means nothing to 8 bits
      {0x11, 0x7FFFFF, 0x7FFFFF, {0xFF, 0x7F}},               // mono: (L + R) >> 9
      {0x11, 0x7FFFFF, 0, {0xFF, 0x3F}},                      // 16383
      {0x11, 0x7FFFFFFF, 0x7FFFFFFF, {0xFF, 0x7F}},           // a sum past 32 bits still clamps
      {0x11, -0x7FFFFFFF - 1, -0x7FFFFFFF - 1, {0x00, 0x80}},
      {0x01, 0, 0, {0x00, 0x80}},
      {0x31, 0x7FFFFF, 0x7FFFFF, {0x7F, 0xFF}},
      {0x21, 0, 0, {0x80, 0x00}},
      {0x51, 0x7FFFFF, 0, {0xFF, 0x3F}},                      // the swap means nothing to mono
      {0x10, 0x7FFFFF, 0x7FFFFF, {0x7F}},
      {0x00, 0x7FFFFF, 0x7FFFFF, {0xFF}},
      {0x00, -0x800000, -0x800000, {0x00}},
      {0x1F, 0x1234, -0x1234, {0x12, 0x00, 0xED, 0xFF}},      // interpolation bits pick nothing
  };
  for (const row& r : rows) {
    const int32_t bus[2] = {r.l, r.r};
    std::vector<uint8_t> out(8, 0xAA);
    E.out_format = r.format;
    mod_output_table[mod_output_index(r.format)](1, bus, out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + long(r.bytes.size())), r.bytes) << int(r.format);
    EXPECT_EQ(out[r.bytes.size()], 0xAA) << int(r.format);
    // Two buffers: left in the first (right with the swap), a mono sample in both.
    std::vector<uint8_t> a(4, 0xAA), b(4, 0xAA);
    mod_output_split_table[mod_output_index(r.format)](1, bus, a.data(), b.data());
    const size_t width = (r.format & 1) ? 2 : 1;
    const std::vector<uint8_t> first(a.begin(), a.begin() + long(width)), second(b.begin(), b.begin() + long(width));
    if (r.format & 2) {
      EXPECT_EQ(first, std::vector<uint8_t>(r.bytes.begin(), r.bytes.begin() + long(width))) << int(r.format);
      EXPECT_EQ(second, std::vector<uint8_t>(r.bytes.begin() + long(width), r.bytes.end())) << int(r.format);
    } else {
      EXPECT_EQ(first, r.bytes) << int(r.format);
      EXPECT_EQ(second, r.bytes) << int(r.format);
    }
  }
  E.out_format = saved;
}

TEST_F(Mixer, SilenceOfEveryFormatWhenNothingPlays) {
  struct row {
    uint8_t format;
    std::vector<uint8_t> frame;
  } rows[] = {
      {0x02, {0x80, 0x80}}, {0x00, {0x80}}, {0x12, {0, 0}}, {0x13, {0, 0, 0, 0}},
      {0x03, {0x00, 0x80, 0x00, 0x80}}, {0x23, {0x80, 0x00, 0x80, 0x00}}, {0x31, {0, 0}},
  };
  for (const row& r : rows) {
    begin(r.format);
    const size_t frame = r.frame.size();
    std::vector<uint8_t> out(frame * 500 + 1, 0xAA);
    mod_render(out.data(), uint32_t(frame * 500));
    for (size_t i = 0; i < frame * 500; i++) ASSERT_EQ(out[i], r.frame[i % frame]) << int(r.format) << " at " << i;
    EXPECT_EQ(out.back(), 0xAA);
    std::vector<uint8_t> fill(frame * 3, 0xAA);
    mod_fill_silence(fill.data(), uint32_t(fill.size()));
    for (size_t i = 0; i < fill.size(); i++) EXPECT_EQ(fill[i], r.frame[i % frame]) << int(r.format);
    // Two buffers get a sample's silence each, and no more.
    const size_t width = (r.format & 1) ? 2 : 1;
    std::vector<uint8_t> a(width * 400 + 1, 0xAA), b(width * 400 + 1, 0xAA);
    mod_render_split(a.data(), b.data(), uint32_t(width * 400));
    EXPECT_EQ(a.back(), 0xAA);
    EXPECT_EQ(b.back(), 0xAA);
    EXPECT_EQ(a[width * 400 - 1], r.frame[width - 1]);
    finish();
  }
}

}  // namespace
