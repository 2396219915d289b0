// Module engine: control and rendering. Sub-ticks at the start of each tick
// unit, a rate change in the middle of one, rendering while paused, the
// song's length and seeking by silent replay, the routing run-time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sound/mod/mod.h"
#include "sound/mod/mod_mix.h"
#include "sound/tests/mod_harness.h"

namespace {

using namespace modtest;

constexpr uint8_t S16 = MOD_FORMAT_16BIT | MOD_FORMAT_STEREO | MOD_FORMAT_SIGNED;

class Render : public ModEngine {
 protected:
  MOD_ENGINE& E = mod_engine;

  void begin(const song_builder& b, uint8_t state = MOD_PLAY_ON) {
    start(b, state);
    mod_control(0x20000, 44100, S16, state, 0xFFFF, 0xFFFF, 256, 128);
  }

  // Samples per sub-tick at the current tempo, as the engine counts them (32.32).
  uint64_t per_subtick() const { return ((uint64_t(1) << 32) / E.block_subticks) * E.block_samples; }
};

TEST_F(Render, ControlWithEveryArgumentKeptChangesNothing) {
  song_builder b;
  b.patterns = 2;
  b.orders = {0, 1};
  begin(b);
  mod_control(0x12345, 22050, 0x17, 3, 1, 5, 200, 100);
  const int64_t acc = E.sample_acc;
  MOD_SETTINGS before, after;
  mod_get_settings(&before);
  mod_control(0xFFFFFFFF, 0xFFFF, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
  mod_get_settings(&after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(E.sample_acc, acc);
  EXPECT_EQ(after.master_volume, 0x12345u);
  EXPECT_EQ(after.mix_rate, 22050);
  EXPECT_EQ(after.order, 1);
  EXPECT_EQ(after.row, 5);
}

TEST_F(Render, SubticksRunAtTheStartOfEachTickUnit) {
  song_builder b;
  b.speed = 36;  // 6 ticks of 20 ms at tempo 125: rows of 120 ms
  begin(b);
  // Row r begins with sub-tick 36 r, in the first tick unit u whose
  // sub-ticks reach past it; unit u begins at floor(u x 352.8) samples.
  const uint64_t units_subticks = E.block_subticks, unit_samples = E.block_samples;
  std::vector<uint64_t> expected, got;
  for (uint64_t r = 1; r <= 12; r++) {
    uint64_t u = 0;
    while ((((u + 1) * units_subticks + 65535) >> 16) <= 36 * r - 1) u++;
    expected.push_back((u * unit_samples) >> 16);
  }
  int32_t row = 0;
  int16_t frame[2];
  for (uint64_t s = 0; got.size() < expected.size(); s++) {
    mod_render(frame, sizeof frame);
    if (E.row != row) {
      row = E.row;
      got.push_back(s);
    }
  }
  EXPECT_EQ(got, expected);
  // 120 ms rows at 44100 Hz: 5292 samples apart, within a tick unit.
  for (size_t r = 1; r < got.size(); r++) EXPECT_NEAR(double(got[r] - got[r - 1]), 5292.0, 353.0);
}

TEST_F(Render, ARateChangeKeepsWhatIsLeftOfTheTickUnit) {
  begin(song_builder{});
  std::vector<int16_t> out(2 * 100);
  mod_render(out.data(), uint32_t(out.size() * 2));
  EXPECT_EQ(E.sample_acc >> 16, 252);  // 352.8 of the unit, 100 played
  const int64_t subticks = E.subtick_acc;
  mod_control(0xFFFFFFFF, 22050, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
  EXPECT_EQ(E.sample_acc >> 16, 126);
  EXPECT_EQ(E.subtick_acc, subticks);  // the tempo is the same
  EXPECT_EQ(E.block_samples, uint32_t(22050ull * 8 * 65536 / 1000));
}

TEST_F(Render, ARateBeforeAnyResetAndARateOfZero) {
  // An engine that never reset a song has no tick unit to keep a part of.
  E.block_samples = E.block_subticks = 0;
  E.sample_acc = E.subtick_acc = 0;
  E.subtick_len = 0;
  mod_control(0xFFFFFFFF, 22050, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
  EXPECT_EQ(E.mix_rate, 22050);
  EXPECT_EQ(E.block_samples, uint32_t(22050ull * 8 * 65536 / 1000));
  EXPECT_EQ(E.block_subticks, 0u);
  EXPECT_EQ(E.sample_acc, 0);
  EXPECT_EQ(E.subtick_acc, 0);
  // A rate of 0 would never play a sample: it is not taken.
  begin(song_builder{});
  mod_control(0xFFFFFFFF, 0, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
  EXPECT_EQ(E.mix_rate, 44100);
  std::vector<int16_t> out(2 * 1000);
  mod_render(out.data(), uint32_t(out.size() * 2));
  EXPECT_GT(E.sample_acc >> 16, 0);
}

TEST_F(Render, WhilePausedSampleVoicesStillSound) {
  song_builder b;
  b.instruments = {{0, 128, 4000, true, 0, 4000}};
  b.note(0, 0, 60, 0);
  begin(b);
  std::vector<int16_t> out(2 * 720);
  mod_render(out.data(), uint32_t(out.size() * 2));
  ASSERT_NE(out, std::vector<int16_t>(out.size(), 0)) << "the song's note";
  mod_control(0xFFFFFFFF, 0xFFFF, 0xFF, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
  const uint32_t row = E.row, subticks = E.subtick_count;
  mod_render(out.data(), uint32_t(out.size() * 2));
  EXPECT_EQ(out, std::vector<int16_t>(out.size(), 0)) << "a paused song is silent";
  EXPECT_EQ(uint32_t(E.row), row);
  EXPECT_EQ(uint32_t(E.subtick_count), subticks);
  const std::vector<int8_t> dc = {60};
  uint8_t v;
  ASSERT_EQ(mod_sample_play(dc.data(), 44100 * 128, 128, 0, 0x10, 0, 1, &v), 0);
  mod_render(out.data(), uint32_t(out.size() * 2));
  EXPECT_EQ(out[0], 60 * 128);
  EXPECT_EQ(out[2 * 719], 60 * 128);
}

TEST_F(Render, SongLengthAndSeeking) {
  song_builder b;
  b.patterns = 3;
  b.orders = {0, 1, 2};
  b.fx(0, 10, 'T', 250, 1);  // tempo 250 from order 1, row 10
  begin(b);
  const uint64_t s125 = per_subtick();
  uint32_t length[2];
  ASSERT_EQ(mod_song_length(length), 0);
  mod_tempo_set(250);
  const uint64_t s250 = per_subtick();
  // 74 rows at tempo 125, 118 at 250, each 36 sub-ticks; then it goes on at the start.
  EXPECT_EQ(length[0], uint32_t((74 * 36 * s125 + 118 * 36 * s250) >> 32));
  EXPECT_EQ(length[1], 0u);
  EXPECT_NEAR(length[0] / 44100.0, 74 * 0.12 + 118 * 0.06, 0.001);
  EXPECT_EQ(E.play_state, MOD_PLAY_ON) << "measuring keeps the play state";

  mod_control(0xFFFFFFFF, 0xFFFF, 0xFF, 0xFF, 2, 3, 0xFFFF, 0xFFFF);
  uint32_t at = 0;
  ASSERT_EQ(mod_seek(0, &at), 0);
  EXPECT_EQ(at, uint32_t((74 * 36 * s125 + 57 * 36 * s250) >> 32));
  EXPECT_EQ(E.order, 2u);
  EXPECT_EQ(E.row, 3);
  EXPECT_EQ(E.subtick_len, 600000000u / 250) << "the tempo as played up to there";

  // A row no pattern reaches: 2, and the position stays.
  mod_control(0xFFFFFFFF, 0xFFFF, 0xFF, 0xFF, 1, 70, 0xFFFF, 0xFFFF);
  EXPECT_EQ(mod_seek(1, &at), 2);
  EXPECT_EQ(at, 0xFFFFFFFFu);
  EXPECT_EQ(E.order, 1u);
  EXPECT_EQ(E.row, 70);
}

TEST_F(Render, ASongThatJumpsBackIsMeasuredToWhereItGoesOn) {
  song_builder b;
  b.patterns = 3;
  b.orders = {0, 1, 2};
  b.fx(0, 63, 'B', 1, 2);  // the last order jumps back to order 1
  begin(b);
  uint32_t length[2];
  ASSERT_EQ(mod_song_length(length), 0);
  const uint64_t s = per_subtick();
  EXPECT_EQ(length[0], uint32_t((192 * 36 * s) >> 32));
  EXPECT_EQ(length[1], uint32_t((64 * 36 * s) >> 32));
}

TEST_F(Render, ASongThatLoopsForEverIsNotMeasured) {
  // S00 brings back SB3 from the effect memory: the loop starts again on
  // every pass and no row is left behind, so the song never wraps.
  song_builder b;
  b.fx(0, 29, 'S', 0xB3).fx(0, 40, 'S');
  begin(b);
  const uint64_t cap = mod_subtick_cap;
  mod_subtick_cap = 100000;
  uint32_t length[2];
  EXPECT_EQ(mod_song_length(length), 3);
  EXPECT_EQ(length[0], 0xFFFFFFFFu);
  EXPECT_EQ(E.play_state, MOD_PLAY_ON) << "measuring keeps the play state";
  mod_control(0xFFFFFFFF, 0xFFFF, 0xFF, 0xFF, 0, 50, 0xFFFF, 0xFFFF);
  uint32_t at = 0;
  EXPECT_EQ(mod_seek(0, &at), 2);
  EXPECT_EQ(at, 0xFFFFFFFFu);
  EXPECT_EQ(E.row, 50);
  mod_subtick_cap = cap;
}

TEST_F(Render, ThePlayedSongRendersItsNotesAndEnds) {
  song_builder b;
  b.instruments = {{0, 128, 30000}};
  b.note(0, 0, 60, 0).note(1, 32, 72, 0);
  begin(b);
  uint32_t length[2];
  ASSERT_EQ(mod_song_length(length), 0);
  mod_control(0xFFFFFFFF, 0xFFFF, 0xFF, 0xFF, 0, 0, 0xFFFF, 0xFFFF);
  mod_song_reset();
  mod_control(0xFFFFFFFF, 0xFFFF, 0xFF, MOD_PLAY_ON, 0, 0, 0xFFFF, 0xFFFF);
  std::vector<int16_t> out(2 * 64);
  uint64_t frames = 0, heard_until = 0;
  while (E.play_state & MOD_PLAY_ON) {
    mod_render(out.data(), uint32_t(out.size() * 2));
    for (int16_t v : out)
      if (v) heard_until = frames + 64;
    frames += 64;
  }
  EXPECT_NEAR(double(frames), double(length[0]), 64 + 353);
  EXPECT_GT(heard_until, 32 * 5292u) << "the second note sounds";
  // Once stopped, the song is silent.
  mod_render(out.data(), uint32_t(out.size() * 2));
  EXPECT_EQ(out, std::vector<int16_t>(out.size(), 0));
}

TEST_F(Render, TheRoutingOfASongOfOneOutput) {
  begin(song_builder{});
  const MOD_ROUTING& R = mod_routing;
  EXPECT_EQ(R.bus_count, 1u);
  EXPECT_EQ(R.unit_count, 1u);
  EXPECT_EQ(R.voice_bus_count, 1u);
  EXPECT_EQ(R.chain_bus_count, 0u);
  EXPECT_EQ(R.voice_buses[0].length, 360u);
  EXPECT_EQ(R.flags & 2, 2) << "fewer than two output units";
  EXPECT_EQ(R.units[0].unit_flags & 1, 1);
  EXPECT_EQ(mod_send_bus(0), &R.voice_buses[0]);
  EXPECT_EQ(mod_send_bus(1), nullptr);
  // Selecting fails cleanly when the routing cannot be allocated.
  mod_song_stop();
  for (int k = 1; k < 8; k++) {
    mod_fail_countdown = k;
    const int result = mod_song_select(0);
    mod_fail_countdown = 0;
    if (result == 0) break;
    EXPECT_EQ(result, 2);
    EXPECT_EQ(mod_routing.block, nullptr);
  }
  EXPECT_NE(mod_routing.block, nullptr);
}

TEST_F(Render, SampleRegister) {
  begin(song_builder{});
  int marker[17];
  MOD_REGISTER* first = nullptr;
  for (int k = 0; k < 17; k++) {
    MOD_REGISTER* r = mod_sample_register(uint8_t(k), &marker[k], 7, 1, 2, 3, 4, 5);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pointer, &marker[k]);
    if (!k) first = r;
  }
  EXPECT_EQ(first->key, 0);
  EXPECT_EQ(first->words[1], 5u);
  first->pointer = nullptr;  // a record given back is taken again first
  EXPECT_EQ(mod_sample_register(9, &marker[0], 0, 0, 0, 0, 0, 0), first);
  mod_register_clear();
}

}  // namespace
