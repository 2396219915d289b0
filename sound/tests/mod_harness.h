// Module engine tests: songs built through the song model's own calls, and
// a fixture that plays them sub-tick by sub-tick and records what changes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sound/mod/mod.h"
#include "sound/mod/mod_internal.h"

namespace modtest {

constexpr uint8_t NONE = 0;
constexpr uint8_t ALL = MOD_PREFIX_ALL;
constexpr uint8_t FG = MOD_PREFIX_FOREGROUND;

// 14317056 / 8604 = 1664: note 60 of this rate is period 1664 exactly.
constexpr uint32_t C2SPD = 8604;
constexpr uint32_t F60 = C2SPD * 256;  // 2202624

struct instrument {
  uint16_t number;
  uint8_t volume = 128;
  uint32_t length = 4000;
  bool loop = false;
  uint32_t loop_start = 0, loop_end = 0;
  uint32_t c2spd = C2SPD;
};

struct event {
  uint16_t pattern;
  uint8_t channel;
  uint32_t row;
  uint8_t prefix;
  uint8_t op;
  uint8_t note;
  uint32_t param;
  uint32_t count;
  uint8_t rows;
};

// Builds a song: `mode` is the compatibility mode, the header values are the
// S3M import's usual ones unless a test changes them.
struct song_builder {
  int mode = 2;
  uint32_t channels = 4;
  uint32_t patterns = 1;
  std::vector<uint16_t> orders{0};
  uint16_t speed = 36;       // 6 ticks a row
  uint32_t tempo = 125;
  uint8_t play_flags = 0x01;  // vibrato shift 5, period limit mode 0
  uint8_t effect_flags = 0x1B;  // fallback; slides skip the row's first sub-tick
  uint8_t instrument_mode = 1;
  uint8_t offset_mode = 1;
  uint16_t restart_order = 0;
  uint8_t global_volume = 128;
  std::vector<instrument> instruments{{0}};
  std::vector<event> events;
  std::map<std::pair<uint16_t, uint8_t>, std::vector<uint8_t>> raw;  // whole tracks as bytes

  // An event on `row` of a pattern's channel track, after the earlier ones.
  song_builder& at(uint16_t pattern, uint8_t channel, uint32_t row, uint8_t prefix, uint8_t op, uint8_t note,
                   uint32_t param = 0, uint32_t count = 0, uint8_t rows = 1) {
    events.push_back({pattern, channel, row, prefix, op, note, param, count, rows});
    return *this;
  }
  // Shorthands for pattern 0 and for an effect letter with one parameter.
  song_builder& note(uint8_t channel, uint32_t row, uint8_t note, uint32_t instrument, int volume = -1,
                     uint16_t pattern = 0) {
    if (volume < 0) return at(pattern, channel, row, ALL, MOD_OP_NOTE_ON, note, instrument, 1, 0);
    return at(pattern, channel, row, ALL, MOD_OP_NOTE_ON, note, instrument | uint32_t(volume) << 8, 2, 0);
  }
  song_builder& fx(uint8_t channel, uint32_t row, char letter, int param = -1, uint16_t pattern = 0) {
    if (param < 0) return at(pattern, channel, row, FG, mod_effect_op(letter), 0, 0, 0);
    return at(pattern, channel, row, FG, mod_effect_op(letter), 0, uint32_t(param), 1);
  }

  MOD_SONG* build(MOD_POOL* pool) const;
};

inline MOD_SONG* song_builder::build(MOD_POOL* pool) const {
  const MOD_SONG_SIZES sizes{uint32_t(instruments.size()), patterns * channels, uint16_t(orders.size()), channels, 0};
  MOD_SONG* song = mod_song_alloc(pool, &sizes, 1);
  if (!song) return nullptr;
  MOD_SONG_HEADER* h = song->header;
  h->song_volume = 127;
  h->mix_volume = 128;
  h->global_volume = global_volume;
  h->speed = speed;
  h->subtick_len = 600000000u / tempo;
  h->stereo_width = 128;
  h->restart_order = restart_order;
  h->play_flags = play_flags;
  h->effect_flags = effect_flags;
  h->mode_flags = uint8_t(1 | instrument_mode << 3 | mode << 5);
  h->offset_mode = offset_mode;
  h->header_channels = uint8_t(channels - 1);
  h->freq_max = 0xFFFFFFFF;
  h->memory_table = mod_memory_table(mode);
  for (uint32_t c = 0; c < channels; c++) {
    h->channel_volumes[c] = 128;
    h->channel_pans[c] = 64;
    h->channel_flags[c] = 16;
  }
  for (size_t i = 0; i < orders.size(); i++) h->orders[i] = orders[i];

  for (size_t i = 0; i < instruments.size(); i++) {
    const instrument& in = instruments[i];
    MOD_INSTRUMENT* inst = mod_song_instrument(song, uint32_t(i));
    auto* data = static_cast<int8_t*>(mod_pool_alloc(pool, in.length ? in.length : 1, 1, 1));
    for (uint32_t k = 0; k < in.length; k++) data[k] = int8_t(k * 7);
    inst->number = in.number;
    inst->data = data;
    inst->flags = uint8_t(0x80 | (in.loop ? 4 : 0));
    inst->default_volume = in.volume;
    inst->length = in.length;
    inst->loop_start = in.loop_start;
    inst->loop_end = in.loop_end;
    inst->c2spd = in.c2spd;
    inst->inst_volume = 128;
  }

  for (uint32_t p = 0; p < patterns; p++) {
    // Each channel's stream, sized then written by the same calls.
    std::vector<std::vector<uint8_t>> streams(channels);
    for (uint32_t c = 0; c < channels; c++) {
      auto r = raw.find({uint16_t(p), uint8_t(c)});
      if (r != raw.end()) {
        streams[c] = r->second;
        continue;
      }
      std::vector<event> mine;
      for (const event& e : events)
        if (e.pattern == p && e.channel == c) mine.push_back(e);
      std::stable_sort(mine.begin(), mine.end(), [](const event& a, const event& b) { return a.row < b.row; });
      MOD_TRACK_WRITER w;
      mod_track_writer_init(&w, nullptr);
      for (const event& e : mine)
        EXPECT_EQ(mod_track_put(&w, e.row, e.prefix, e.op, e.note, e.rows, e.param, e.count), 0);
      streams[c].resize(w.length);
      mod_track_writer_init(&w, streams[c].data());
      for (const event& e : mine) mod_track_put(&w, e.row, e.prefix, e.op, e.note, e.rows, e.param, e.count);
    }
    size_t total = 0;
    for (auto& s : streams) total += s.size();
    // One block of exactly the events' size, owned by the channel-0 track.
    auto* block = total ? static_cast<uint8_t*>(mod_pool_alloc(pool, total, 1, 1)) : nullptr;
    size_t offset = 0;
    for (uint32_t c = 0; c < channels; c++) {
      MOD_TRACK* t = mod_song_track(song, p * channels + c);
      t->pattern = uint16_t(p);
      t->channel = uint8_t(c);
      t->events = block ? block + offset : nullptr;
      t->length = uint32_t(streams[c].size());
      if (!streams[c].empty()) std::memcpy(block + offset, streams[c].data(), streams[c].size());
      offset += streams[c].size();
    }
  }
  mod_pool_commit(pool);
  return song;
}

// What a voice probe shows.
enum : unsigned {
  SHOW_CHANNEL = 1,
  SHOW_NOTE = 2,
  SHOW_INSTRUMENT = 4,
  SHOW_VOLUME = 8,
  SHOW_PAN = 16,
  SHOW_FREQ = 32,
  SHOW_PERIOD = 64,
  SHOW_MOD = 128,
  SHOW_GAIN = 256,
  SHOW_POS = 512,
  SHOW_STATE = SHOW_CHANNEL | SHOW_NOTE | SHOW_INSTRUMENT | SHOW_VOLUME | SHOW_PAN | SHOW_FREQ,
};

inline std::string voice_text(uint32_t v, unsigned show) {
  const MOD_ENGINE& e = mod_engine;
  std::string s = "v" + std::to_string(v);
  if (show & SHOW_CHANNEL) s += " c" + std::to_string(e.voice_channel[v]);
  if (show & SHOW_NOTE) s += " n" + std::to_string(e.voice_note[v]);
  if (show & SHOW_INSTRUMENT) s += " i" + std::to_string(e.voice_sample[v] ? e.voice_sample[v]->number : -1);
  if (show & SHOW_VOLUME) s += " vol" + std::to_string(e.voice_volume[v]);
  if (show & SHOW_GAIN) s += " g" + std::to_string(e.voice_gain[v]);
  if (show & SHOW_PAN) s += " pan" + std::to_string(e.voice_pan[v]);
  if (show & SHOW_FREQ) s += " f" + std::to_string(e.voice_freq[v]);
  if (show & SHOW_PERIOD) s += " p" + std::to_string(e.voice_freq[v] ? MOD_PERIOD_BASE / e.voice_freq[v] : 0);
  if (show & SHOW_POS) s += " at" + std::to_string(e.voice_pos[v]);
  if (show & SHOW_MOD)
    for (uint32_t k = 0; k < e.voice_slot_count.n; k++) {
      const uint32_t i = mod_voice_slot(v, k);
      if (e.voice_slot_op[i] && mod_kind_table[e.voice_slot_op[i]])
        s += " m" + std::to_string(e.voice_slot_mod[i]);
    }
  if (e.voice_flags[v] & MOD_VOICE_RELEASED) s += " rel";
  return s;
}

// Every voice that is not free, "-" when none.
inline std::string voices(unsigned show = SHOW_STATE) {
  std::string s;
  for (uint32_t v = 0; v < mod_engine.voice_count.n; v++)
    if (!(mod_engine.voice_flags[v] & MOD_VOICE_FREE)) s += (s.empty() ? "" : " | ") + voice_text(v, show);
  return s.empty() ? "-" : s;
}

inline std::string position() {
  return "o" + std::to_string(mod_engine.order) + " r" + std::to_string(mod_engine.row);
}

// A random callback the tests control.
inline uint32_t& test_random_value() {
  static uint32_t value = 0;
  return value;
}
inline uint32_t test_random(uint32_t* out) {
  if (out) *out = test_random_value();
  return test_random_value();
}

class ModEngine : public ::testing::Test {
 protected:
  MOD_POOL* pool = nullptr;
  MOD_SONG* song = nullptr;

  void SetUp() override {
    ASSERT_EQ(mod_set_host(mod_host_alloc, 0, mod_host_free, 0, 0, 0, test_random), 0);
    ASSERT_EQ(mod_init(128, 1, 1, 0, 0, 8, 360), 0);
    pool = mod_pool_create();
    ASSERT_NE(pool, nullptr);
  }

  void TearDown() override {
    mod_song_stop();
    if (song) mod_song_free(0, pool);
    EXPECT_EQ(mod_pool_destroy(pool), 1) << "the song pool still holds blocks";
    mod_arrays_free();
    EXPECT_EQ(mod_remove_host(), 1) << "the engine's pool still holds blocks";
    mod_fail_countdown = 0;
  }

  // Builds, selects and resets the song and starts it at order 0, row 0.
  void start(const song_builder& b, uint8_t play_state = MOD_PLAY_ON) {
    song = b.build(pool);
    ASSERT_NE(song, nullptr);
    mod_song_set(0, song);
    ASSERT_EQ(mod_song_select(0), 0);
    ASSERT_EQ(mod_song_reset(), 0);
    mod_control(0xFFFFFFFF, 44100, 0xFF, play_state, 0, 0, 0xFFFF, 0xFFFF);
  }

  // Runs n sub-ticks and lists "k: text" for every sub-tick k after which the
  // probe reads differently than before it.
  std::vector<std::string> trace(int n, const std::function<std::string()>& probe, bool silent = false) {
    std::vector<std::string> log;
    std::string last = probe();
    for (int k = 0; k < n; k++) {
      if (silent) mod_tick_silent();
      else mod_tick();
      std::string now = probe();
      if (now != last) log.push_back(std::to_string(k) + ": " + now);
      last = now;
    }
    return log;
  }

  std::vector<std::string> voice_trace(int n, unsigned show = SHOW_STATE) {
    return trace(n, [show] { return voices(show); });
  }

  // The rows played, as "order.row" each time the position changes, until
  // `rows` are listed or playback stops ("stop").
  std::string walk(int rows, bool silent = false) {
    std::string s = std::to_string(mod_engine.order) + "." + std::to_string(mod_engine.row);
    int listed = 1;
    for (int k = 0; k < 100000 && listed < rows; k++) {
      const uint32_t order = mod_engine.order;
      const int32_t row = mod_engine.row;
      if (silent) mod_tick_silent();
      else mod_tick();
      if (mod_engine.order != order || mod_engine.row != row) {
        s += " " + std::to_string(mod_engine.order) + "." + std::to_string(mod_engine.row);
        listed++;
      }
      if (!(mod_engine.play_state & MOD_PLAY_ON)) return s + " stop";
    }
    return s;
  }

  // Ends the song of a test that plays several.
  void finish() {
    mod_song_stop();
    mod_song_free(0, pool);
    song = nullptr;
  }
};

}  // namespace modtest
