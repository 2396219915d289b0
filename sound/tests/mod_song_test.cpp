// Module engine: the song model, its units and tables, the event stream's
// bytes and the parser that reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "sound/mod/mod.h"
#include "sound/mod/mod_internal.h"
#include "sound/tests/mod_harness.h"

namespace {

using namespace modtest;

TEST(ModSong, NoteRatiosAndFrequencies) {
  EXPECT_EQ(mod_note_ratio[0], 2048u);
  EXPECT_EQ(mod_note_ratio[12], 4096u);
  EXPECT_EQ(mod_note_ratio[60], 65536u);
  EXPECT_EQ(mod_note_ratio[127], 3142178u);
  for (int n = 0; n < 128; n++) {
    const long double exact = 65536.0L * std::pow(2.0L, (n - 60) / 12.0L);
    EXPECT_LE(std::fabs(exact - mod_note_ratio[n]), 0.5L) << n;
  }
  EXPECT_EQ(mod_note_frequency(60, 8363), 8363u * 256);
  EXPECT_EQ(mod_note_frequency(72, 8363), 8363u * 512);
  EXPECT_EQ(mod_note_frequency(48, 8363), 8363u * 128);
  // The product is 64-bit; bits 8-39 are kept.
  EXPECT_EQ(mod_note_frequency(127, 0xFFFFFFFFu), uint32_t((uint64_t(3142178) * 0xFFFFFFFFu) >> 8));
  EXPECT_EQ(MOD_PERIOD_BASE / F60, 1664u);
}

// The tables as the stored bytes: a group count, then 16-bit values.
std::vector<uint8_t> stored(uint8_t groups, std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> bytes{groups};
  for (uint16_t v : values) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
  }
  return bytes;
}

TEST(ModSong, EffectMemoryTablesAsStored) {
  const auto mode1 = stored(3, {7,  36, 37, 38, 42, 49, 50, 51, 1,  39, 2,  40, 53, 24, 33, 34, 35, 36, 37, 38, 39, 41,
                                42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 54, 55, 56, 57, 58, 1,  39, 2,  40, 53});
  const auto mode2 = stored(4, {8,  36, 37, 38, 41, 42, 49, 50, 51, 1,  39, 2,  40, 53, 1,  47, 24, 33, 34, 35, 36,
                                37, 38, 39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 54, 55, 56, 57, 58, 1,
                                39, 2,  40, 53, 1,  47});
  const auto mode3 = stored(14, {1, 36, 3, 37, 38, 39, 2, 40, 53, 1, 41, 1, 42, 1, 46, 1, 47, 1, 48, 1, 49, 1, 50,
                                 1, 51, 1, 52, 1, 55, 1, 57, 1, 36, 3, 37, 38, 39, 2, 40, 53, 1, 41, 1, 42, 1, 46,
                                 1, 47, 1, 48, 1, 49, 1, 50, 1, 51, 1, 52, 1, 55, 1, 57});
  const std::vector<uint8_t>* expected[] = {&mode1, &mode2, &mode3};
  for (int mode = 1; mode <= 3; mode++) {
    const std::vector<uint8_t>& want = *expected[mode - 1];
    ASSERT_EQ(mod_memory_table_size(mode), want.size()) << mode;
    EXPECT_EQ(std::vector<uint8_t>(mod_memory_table(mode), mod_memory_table(mode) + want.size()), want) << mode;
  }
  EXPECT_EQ(mod_memory_table(0), nullptr);
}

// The groups an opcode reads and writes once a song of the mode is selected.
std::string lookup(char letter) {
  const uint8_t op = mod_effect_op(letter);
  std::string s = "r" + (mod_engine.op_memory_group[op] == 255 ? std::string("-")
                                                                 : std::to_string(mod_engine.op_memory_group[op]));
  s += " w";
  const uint8_t* w = mod_engine.op_memory_writers[op];
  for (int i = 0; w && i < w[0]; i++) s += std::to_string(w[1 + i]);
  return s;
}

TEST_F(ModEngine, EffectMemoryLookupPerMode) {
  struct row {
    int mode;
    char letter;
    const char* groups;
  } rows[] = {
      {1, 'D', "r0 w0"}, {1, 'G', "r1 w01"}, {1, 'H', "r2 w2"}, {1, 'U', "r2 w2"}, {1, 'A', "r- w0"},
      {1, 'I', "r- w0"}, {1, 'O', "r- w0"},  {2, 'I', "r0 w0"}, {2, 'O', "r3 w03"}, {2, 'H', "r2 w2"},
      {3, 'D', "r0 w0"}, {3, 'E', "r1 w1"},  {3, 'G', "r1 w1"}, {3, 'U', "r2 w2"},  {3, 'Y', "r13 w13"},
      {3, 'A', "r- w"},  {3, 'X', "r- w"},
  };
  int selected = 0;
  for (const row& r : rows) {
    if (r.mode != selected) {
      mod_song_stop();
      if (song) mod_song_free(0, pool);
      song_builder b;
      b.mode = r.mode;
      start(b);
      selected = r.mode;
      EXPECT_EQ(mod_engine.memory_groups.n, mod_memory_table(r.mode)[0]);
    }
    EXPECT_EQ(lookup(r.letter), r.groups) << "mode " << r.mode << " " << r.letter;
  }
}

// Parses `bytes` as channel 0's track from its start.
struct parsed {
  int ok;
  uint8_t op, note, rows, len;
  uint32_t param, next;
};

parsed parse(const std::vector<uint8_t>& bytes) {
  MOD_TRACK track{0, 0, bytes.data(), uint32_t(bytes.size())};
  MOD_ENGINE& e = mod_engine;
  e.chan_track[0] = &track;
  e.chan_pos[0] = 0;
  parsed p{};
  p.ok = mod_parse_event(0);
  p.op = e.event_op;
  p.note = e.event_note;
  p.rows = e.event_rows;
  p.len = e.event_len;
  p.param = e.event_param;
  p.next = e.chan_pos[0];
  e.chan_track[0] = nullptr;
  return p;
}

TEST(ModEvents, EncodingsRoundTripThroughTheParser) {
  struct row {
    uint8_t op, note, rows;
    uint32_t param, count;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {0, 60, 0, 0, 0, {0x00, 60, 0}},
      {0, 60, 0, 0x05, 1, {0x80, 60, 0, 0x05}},
      {0, 60, 0, 0x4003, 2, {0x00, 60 | 0x80, 0, 0x03, 0x40}},
      {39, 0, 1, 0x01023D10, 4, {39 | 0x80, 0x80, 1, 0x10, 0x3D, 0x02, 0x01}},
      {59, 0, 1, 0xD3, 1, {59 | 0x80, 0, 1, 0xD3}},
      {127, 127, 255, 0xFFFF, 2, {0x7F, 0xFF, 255, 0xFF, 0xFF}},
  };
  for (const row& r : rows) {
    uint8_t out[8] = {};
    const uint32_t n = mod_event_encode(out, r.op, r.note, r.rows, r.param, r.count);
    ASSERT_EQ(n, r.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), r.bytes);
    const parsed p = parse(r.bytes);
    EXPECT_EQ(p.ok, 1);
    EXPECT_EQ(p.op, r.op);
    EXPECT_EQ(p.note, r.note);
    EXPECT_EQ(p.rows, r.rows);
    EXPECT_EQ(p.len, r.count);
    EXPECT_EQ(p.param, r.param);
    EXPECT_EQ(p.next, n);
    // Every byte short of the whole event is a truncated event.
    for (size_t cut = 0; cut < r.bytes.size(); cut++) {
      const parsed q = parse(std::vector<uint8_t>(r.bytes.begin(), r.bytes.begin() + long(cut)));
      EXPECT_EQ(q.ok, 0) << int(r.op) << " cut at " << cut;
    }
  }
  uint8_t out[8];
  EXPECT_EQ(mod_event_encode(out, 0, 60, 0, 1, 3), 0u) << "no length code means 3 bytes";
  EXPECT_EQ(mod_event_encode(out, 128, 60, 0, 0, 0), 0u);
  EXPECT_EQ(mod_event_encode(out, 0, 128, 0, 0, 0), 0u);
}

TEST(ModEvents, TrackWriterSizesAndWrites) {
  MOD_TRACK_WRITER w;
  mod_track_writer_init(&w, nullptr);
  ASSERT_EQ(mod_track_put(&w, 2, ALL, MOD_OP_NOTE_ON, 60, 0, 0x8000, 2), 0);
  ASSERT_EQ(mod_track_put(&w, 2, FG, mod_effect_op('D'), 0, 1, 0x0F, 1), 0);
  ASSERT_EQ(mod_track_put(&w, 5, 0, MOD_OP_NOTE_OFF, 60, 0, 0, 0), 0);
  EXPECT_EQ(mod_track_put(&w, 4, 0, MOD_OP_NOTE_OFF, 60, 0, 0, 0), 1) << "rows go forward";
  EXPECT_EQ(mod_track_put(&w, 5 + 256, 0, MOD_OP_NOTE_OFF, 60, 0, 0, 0), 1) << "a distance is one byte";
  EXPECT_EQ(mod_track_put(&w, 6, 40, MOD_OP_NOTE_OFF, 60, 0, 0, 0), 1) << "40 is no prefix";
  EXPECT_EQ(mod_track_put(&w, 6, 0, MOD_OP_NOTE_ON, 60, 0, 0, 3), 1);
  const std::vector<uint8_t> want = {2, 124, 0x00, 60 | 0x80, 0, 0x00, 0x80,  // note with instrument and volume
                                     0, 125, 36 | 0x80, 0, 1, 0x0F,           // D0F, same row
                                     3, 2, 60, 0};                           // note-off three rows on
  ASSERT_EQ(w.length, want.size());
  std::vector<uint8_t> bytes(w.length);
  mod_track_writer_init(&w, bytes.data());
  mod_track_put(&w, 2, ALL, MOD_OP_NOTE_ON, 60, 0, 0x8000, 2);
  mod_track_put(&w, 2, FG, mod_effect_op('D'), 0, 1, 0x0F, 1);
  mod_track_put(&w, 5, 0, MOD_OP_NOTE_OFF, 60, 0, 0, 0);
  EXPECT_EQ(bytes, want);
}

std::vector<uint8_t> note_on(uint8_t note, uint8_t instrument) {
  std::vector<uint8_t> b(4);
  mod_event_encode(b.data(), MOD_OP_NOTE_ON, note, 0, instrument, 1);
  return b;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(ModEngine, TrackGrammar) {
  const std::vector<uint8_t> wait_then_notes = cat({{0, 126}, note_on(60, 0), {1}, note_on(62, 0)});
  struct row {
    const char* what;
    std::vector<uint8_t> track;
    int start_row;
    int first_sound;  // sub-tick of the first voice, -1 never in two patterns
    const char* voice;
  } rows[] = {
      {"an empty track", {}, 0, -1, ""},
      {"prefixes do not count as rows", cat({{2, 124, 125, 16}, note_on(60, 0)}), 0, 72, "v0 n60"},
      {"a first distance past the pattern", cat({{70}, note_on(60, 0)}), 0, -1, ""},
      {"skip bytes and the event after them", cat({{0, 127, 127}, note_on(60, 0), {0}, note_on(62, 0)}), 0, 0,
       "v0 n62"},
      {"a wait swallows the rest of the pattern", wait_then_notes, 0, -1, ""},
      {"positioning steps over a wait as a prefix", wait_then_notes, 1, 0, "v0 n62"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    song_builder b;
    b.channels = 1;
    b.orders = {0, 0};
    b.raw[{0, 0}] = r.track;
    start(b);
    if (r.start_row) mod_control(0xFFFFFFFF, 0xFFFF, 0xFF, 0xFF, 0xFFFF, uint16_t(r.start_row), 0xFFFF, 0xFFFF);
    int first = -1;
    std::string voice;
    for (int k = 0; k < 2 * 64 * 36 && first < 0; k++) {
      mod_tick();
      if (voices(SHOW_NOTE) != "-") {
        first = k;
        voice = voices(SHOW_NOTE);
      }
    }
    EXPECT_EQ(first, r.first_sound);
    EXPECT_EQ(voice, r.voice);
    mod_song_stop();
    mod_song_free(0, pool);
    song = nullptr;
  }
}

TEST_F(ModEngine, WaitCountsFromTheOpcodeByte) {
  for (uint8_t wait : {126, 254}) {
    song_builder b;
    b.channels = 1;
    b.raw[{0, 0}] = cat({{0, wait}, note_on(60, 0)});
    start(b);
    mod_tick();
    EXPECT_EQ(mod_engine.chan_wait[0], wait);
    EXPECT_EQ(voices(), "-");
    mod_song_stop();
    mod_song_free(0, pool);
    song = nullptr;
  }
}

// A track cut anywhere inside an event ends there: nothing past it is read
// (the block is exactly the track's size) and the cut event does not run.
TEST_F(ModEngine, TruncatedTracksEndTheTrack) {
  std::vector<uint8_t> full = cat({{0, 124, 125}, {0x00, 60 | 0x80, 0, 0, 64}, {1, 125}, {0x80, 62, 0, 0}});
  for (size_t cut = 1; cut < full.size(); cut++) {
    SCOPED_TRACE(cut);
    song_builder b;
    b.channels = 1;
    b.raw[{0, 0}] = std::vector<uint8_t>(full.begin(), full.begin() + long(cut));
    start(b);
    const bool first_whole = cut >= 8;
    for (int k = 0; k < 36 * 3; k++) mod_tick();
    EXPECT_EQ(mod_engine.chan_track[0], nullptr);
    EXPECT_EQ(voices(SHOW_NOTE), first_whole ? "v0 n60" : "-");
    // Positioning past the cut reads no further either.
    mod_control(0xFFFFFFFF, 0xFFFF, 0xFF, 0xFF, 0xFFFF, 3, 0xFFFF, 0xFFFF);
    EXPECT_EQ(mod_engine.chan_track[0], nullptr);
    mod_song_stop();
    mod_song_free(0, pool);
    song = nullptr;
  }
}

TEST_F(ModEngine, SongAllocationFailsCleanly) {
  const song_builder b;
  MOD_SONG_SIZES sizes{3, 8, 4, 4, 115};
  for (int k = 1; k <= 6; k++) {
    mod_fail_countdown = k;
    EXPECT_EQ(mod_song_alloc(pool, &sizes, 1), nullptr) << k;
    EXPECT_EQ(pool->raw[0], nullptr) << "nothing is left behind";
  }
  mod_fail_countdown = 0;
  MOD_SONG* s = mod_song_alloc(pool, &sizes, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->title, nullptr);
  EXPECT_EQ(s->instrument_count, 3u);
  EXPECT_EQ(s->chain_count, 1u);
  EXPECT_EQ(mod_song_chain(s, 0)->units->type, 1);
  EXPECT_EQ(mod_song_routing(s), nullptr);
  EXPECT_EQ(mod_song_track(s, 7) - mod_song_track(s, 0), 7) << "the tracks are one block";
  mod_song_release(s, pool);
}

TEST_F(ModEngine, SelectFailsCleanlyAndAnEmptySlotIsRefused) {
  EXPECT_EQ(mod_song_select(0), 1);
  EXPECT_EQ(mod_song_select(16), 1);
  song_builder b;
  song = b.build(pool);
  mod_song_set(0, song);
  for (int k = 1; k <= 4; k++) {
    mod_fail_countdown = k;
    const int r = mod_song_select(0);
    if (mod_fail_countdown == 0) {
      EXPECT_EQ(r, 2) << k;
      EXPECT_EQ(mod_engine.song, nullptr);
      for (MOD_POOL* p = mod_engine_pool(); p; p = p->next) EXPECT_EQ(p->pending, 0) << "no pending blocks stay";
    }
  }
  mod_fail_countdown = 0;
  EXPECT_EQ(mod_song_select(0), 0);
  EXPECT_EQ(mod_engine.channel_count.n, 4u);
}

TEST_F(ModEngine, EmptySongPlaysSilently) {
  ASSERT_EQ(mod_song_create(1), 0);
  MOD_SONG* s = mod_engine.songs[1];
  const MOD_SONG_HEADER* h = s->header;
  EXPECT_EQ(h->speed, 36);
  EXPECT_EQ(h->subtick_len, 4800000u);
  EXPECT_EQ(h->play_flags, 0x67);
  EXPECT_EQ(h->effect_flags, 0xD2);
  EXPECT_EQ(h->orders[1], MOD_ORDER_END);
  ASSERT_EQ(mod_song_select(1), 0);
  EXPECT_EQ(mod_engine.channel_count.n, 0u);
  ASSERT_EQ(mod_song_reset(), 0);
  EXPECT_EQ(mod_engine.compat_mode, 3);
  mod_control(0xFFFFFFFF, 0xFFFF, 0xFF, MOD_PLAY_ON, 0, 0, 0xFFFF, 0xFFFF);
  int subticks = 0;
  while ((mod_engine.play_state & MOD_PLAY_ON) && subticks < 100000) {
    mod_tick();
    subticks++;
  }
  EXPECT_EQ(subticks, 64 * 36) << "one pattern, then the end of the order list";
  EXPECT_EQ(mod_song_destroy(1), 0);
  EXPECT_EQ(mod_engine.song, nullptr);
}

}  // namespace
