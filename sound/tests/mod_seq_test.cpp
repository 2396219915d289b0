// Module engine: the sequencer. Hand-built songs played sub-tick by sub-tick:
// rows, orders, breaks, jumps, loops and delays, notes and voices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sound/mod/mod.h"
#include "sound/mod/mod_internal.h"
#include "sound/tests/mod_harness.h"

namespace {

using namespace modtest;

TEST_F(ModEngine, SpeedChangesTheRowLength) {
  song_builder b;
  b.fx(0, 0, 'A', 0x03).fx(0, 2, 'A', 0x0C).fx(0, 3, 'A', 0x00);
  start(b);
  // Rows of 18 sub-ticks from row 0, 72 from row 2; A00 changes nothing.
  EXPECT_EQ(trace(180, position), (std::vector<std::string>{"17: o0 r1", "35: o0 r2", "107: o0 r3", "179: o0 r4"}));
}

TEST_F(ModEngine, TempoByMode) {
  struct row {
    int mode;
    uint32_t start_tempo;
    uint8_t param;
    uint32_t subtick_len;  // after the row
  } rows[] = {
      {2, 125, 0x20, 4800000},   // 32 and below: ignored in the ST3 modes
      {2, 125, 0x21, 18181818},  // 33
      {1, 125, 0x96, 4000000},   // 150
      {3, 125, 0x20, 18750000},  // 32 is a tempo in the newer mode
      {3, 125, 0x96, 4000000},
      {3, 125, 0x05, 6000000},   // slides down by 5 on ticks 1-5: 100
      {3, 125, 0x15, 4000000},   // up by 5: 150
      {3, 40, 0x0F, 18750000},   // down by 15, held at 32
      {2, 125, 0x05, 4800000},   // no slides in the ST3 modes
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << " T" << std::hex << int(r.param));
    song_builder b;
    b.mode = r.mode;
    b.tempo = r.start_tempo;
    b.fx(0, 0, 'T', r.param);
    start(b);
    for (int k = 0; k < 36; k++) mod_tick();
    EXPECT_EQ(mod_engine.subtick_len, r.subtick_len);
    EXPECT_EQ(mod_engine.block_subticks, uint32_t(uint64_t(8) * 65536 * 1440000 / r.subtick_len));
    finish();
  }
}

TEST_F(ModEngine, TempoKeepsTheSubtickFractionOfTheUnit) {
  song_builder b;
  b.mode = 3;
  b.fx(0, 0, 'T', 0x96);
  start(b);
  EXPECT_EQ(mod_engine.block_subticks, 157286u);  // tempo 125
  mod_engine.subtick_acc = -40000;
  mod_tick();
  EXPECT_EQ(mod_engine.block_subticks, 188743u);
  EXPECT_EQ(mod_engine.subtick_acc, -47999) << "-40000 x 188743 / 157286, toward zero";
}

TEST_F(ModEngine, BreaksAndJumps) {
  struct row {
    const char* what;
    int mode;
    std::vector<uint16_t> orders;
    std::function<void(song_builder&)> events;
    uint8_t play_state;
    int rows;
    const char* walk;
  } rows[] = {
      {"break forward", 2, {0, 1, 2}, [](song_builder& b) { b.fx(0, 2, 'C', 0x05); }, 1, 5, "0.0 0.1 0.2 1.5 1.6"},
      {"the break row is decimal", 2, {0, 1, 2}, [](song_builder& b) { b.fx(0, 0, 'C', 0x12); }, 1, 3,
       "0.0 1.12 1.13"},
      {"jump forward", 2, {0, 1, 2}, [](song_builder& b) { b.fx(0, 1, 'B', 2); }, 1, 4, "0.0 0.1 2.0 2.1"},
      {"jump back: the revisited row ends the song", 2, {0, 1},
       [](song_builder& b) { b.fx(0, 1, 'C', 0).fx(0, 1, 'B', 0, 1); }, 1, 10, "0.0 0.1 1.0 1.1 0.0 stop"},
      {"jump back, looping", 2, {0, 1}, [](song_builder& b) { b.fx(0, 1, 'C', 0).fx(0, 1, 'B', 0, 1); }, 3, 7,
       "0.0 0.1 1.0 1.1 0.0 0.1 1.0"},
      {"jump and break in one row: the jump's order, the break's row", 2, {0, 1, 2},
       [](song_builder& b) { b.fx(0, 1, 'B', 2).fx(1, 1, 'C', 0x05); }, 1, 4, "0.0 0.1 2.5 2.6"},
      {"break and jump in one row, the other way round", 3, {0, 1, 2},
       [](song_builder& b) { b.fx(0, 1, 'C', 0x05).fx(1, 1, 'B', 2); }, 1, 4, "0.0 0.1 2.5 2.6"},
      {"a break past the pattern plays one empty row", 2, {0, 1, 2}, [](song_builder& b) { b.fx(0, 0, 'C', 0x70); },
       1, 3, "0.0 1.70 2.0"},
      {"the newer mode breaks past the pattern to row 0", 3, {0, 1, 2},
       [](song_builder& b) { b.fx(0, 0, 'C', 0x70); }, 1, 3, "0.0 1.0 1.1"},
      {"skip entries and the restart order", 2, {MOD_ORDER_SKIP, 0, MOD_ORDER_SKIP, 1},
       [](song_builder& b) { b.fx(0, 0, 'C', 0).fx(0, 0, 'C', 0, 1); }, 1, 10, "1.0 3.0 1.0 stop"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    song_builder b;
    b.mode = r.mode;
    b.patterns = 3;
    b.orders = r.orders;
    r.events(b);
    start(b, r.play_state);
    EXPECT_EQ(walk(r.rows), r.walk);
    if (r.play_state & MOD_PLAY_LOOP) {
      EXPECT_TRUE(mod_engine.play_state & MOD_PLAY_WRAPPED);
    }
    finish();
  }
}

TEST_F(ModEngine, AnOrderListWithoutPatternsStopsAtOnce) {
  song_builder b;
  b.orders = {MOD_ORDER_SKIP, MOD_ORDER_END};
  start(b);
  EXPECT_FALSE(mod_engine.play_state & MOD_PLAY_ON);
  EXPECT_EQ(mod_engine.order, 1u) << "left at the end entry";
  EXPECT_EQ(mod_engine.chan_track[0], nullptr);
}

TEST_F(ModEngine, PatternLoops) {
  const auto loop_1_to_3 = [](song_builder& b) { b.fx(0, 1, 'S', 0xB0).fx(0, 3, 'S', 0xB2); };
  const auto loop_at_2 = [](song_builder& b) { b.fx(0, 2, 'S', 0xB1); };
  const auto loop_with_break = [](song_builder& b) { b.fx(0, 1, 'S', 0xB0).fx(0, 2, 'S', 0xB1).fx(1, 2, 'C', 0x05); };
  struct row {
    const char* what;
    int mode;
    std::function<void(song_builder&)> events;
    uint8_t play_state;
    const char* walk;
    bool wrapped;
  } rows[] = {
      {"one loop for the song", 2, loop_1_to_3, 1, "0.0 0.1 0.2 0.3 0.1 0.2 0.3 0.1 0.2 0.3 0.4", false},
      {"per channel", 3, loop_1_to_3, 1, "0.0 0.1 0.2 0.3 0.1 0.2 0.3 0.1 0.2 0.3 0.4", false},
      {"the old mode", 1, loop_1_to_3, 1, "0.0 0.1 0.2 0.3 0.1 0.2 0.3 0.1 0.2 0.3 0.4", false},
      {"the old mode loops a lone loop end's own row", 1, loop_at_2, 3, "0.0 0.1 0.2 0.3", true},
      {"and counts its second pass as the song wrapping", 1, loop_at_2, 1, "0.0 0.1 0.2 stop", true},
      {"the ST3 mode loops from the pattern's start", 2, loop_at_2, 1, "0.0 0.1 0.2 0.0 0.1 0.2 0.3", false},
      {"the old mode: a break on the loop's end wins", 1, loop_with_break, 1, "0.0 0.1 0.2 1.5", false},
      {"the loop wins, the break waits a row", 2, loop_with_break, 1, "0.0 0.1 0.2 0.1 1.5", false},
      {"the newer mode: the loop wins too", 3, loop_with_break, 1, "0.0 0.1 0.2 0.1 1.5", false},
      {"a loop start left by the last pattern sends the loop forward", 3,
       [](song_builder& b) {
         b.fx(0, 0, 'C', 0x08).fx(0, 8, 'S', 0xB0, 1).fx(0, 9, 'S', 0xB1, 1).fx(0, 10, 'C', 0x00, 1);
         b.fx(0, 1, 'S', 0xB1, 2);
       },
       1, "0.0 1.8 1.9 1.8 1.9 1.10 2.0 2.1 2.10 2.11", false},
      {"two channels loop in turn", 3,
       [](song_builder& b) { b.fx(0, 0, 'S', 0xB0).fx(0, 1, 'S', 0xB1).fx(1, 2, 'S', 0xB0).fx(1, 3, 'S', 0xB1); }, 1,
       "0.0 0.1 0.0 0.1 0.2 0.3 0.2 0.3 0.4", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    song_builder b;
    b.mode = r.mode;
    b.patterns = 3;
    b.orders = {0, 1, 2};
    r.events(b);
    start(b, r.play_state);
    const int listed = int(std::count(r.walk, r.walk + std::strlen(r.walk), ' ')) + 1;
    EXPECT_EQ(walk(listed), r.walk);
    EXPECT_EQ(bool(mod_engine.play_state & MOD_PLAY_WRAPPED), r.wrapped);
    finish();
  }
}

TEST_F(ModEngine, PatternLoopEndOnTheLastRowRestartsAtRowZero) {
  // After a loop that ends on row 63 the next loop starts on row 0.
  for (int mode : {2, 3}) {
    song_builder b;
    b.mode = mode;
    b.orders = {0, 0};
    b.fx(0, 62, 'S', 0xB0).fx(0, 63, 'S', 0xB1);
    start(b);
    for (int k = 0; k < 66 * 36; k++) mod_tick();
    EXPECT_EQ(mode == 3 ? mod_engine.chan_loop_row[0] : mod_engine.loop_row, 0) << mode;
    finish();
  }
}

TEST_F(ModEngine, PatternDelayRepeatsTheRowWithoutItsEvents) {
  song_builder b;
  b.effect_flags = 0x1B;  // slides skip the row's first sub-tick
  b.note(0, 1, 60, 0).fx(0, 1, 'D', 0x02).fx(1, 1, 'S', 0xE2);
  start(b);
  std::vector<std::string> rows = trace(150, position);
  EXPECT_EQ(rows, (std::vector<std::string>{"35: o0 r1", "143: o0 r2"})) << "row 1 plays three times";
  EXPECT_EQ(voices(SHOW_NOTE), "v0 n60") << "the note started once";
  // The slide's slot lives two more rows: through the first repeat, not the second.
  EXPECT_EQ(mod_engine.voice_volume[0], 128 - 2 * 5 * 4);
}

TEST_F(ModEngine, PatternDelayWhileOneRuns) {
  for (int mode : {2, 3}) {
    song_builder b;
    b.mode = mode;
    b.fx(0, 0, 'S', 0xE1).fx(1, 0, 'S', 0xE3);
    start(b);
    const std::vector<std::string> rows = trace(200, position);
    // The ST3 modes take the last delay of the row; the newer mode keeps the first.
    EXPECT_EQ(rows[0], mode == 3 ? "71: o0 r1" : "143: o0 r1") << mode;
    finish();
  }
}

const std::string NOTE = "c0 n60 i0 vol128 pan64 f2202624";

TEST_F(ModEngine, NoteDelayAndCut) {
  struct row {
    const char* what;
    int mode;
    uint16_t speed;
    uint8_t play_flags;
    uint8_t param;
    std::vector<std::string> voices;
  } rows[] = {
      {"a delay of two ticks", 2, 36, 0x01, 0xD2, {"12: v0 " + NOTE}},
      {"a delay past the row drops the note", 2, 36, 0x01, 0xD7, {}},
      {"or plays it at the row's end", 2, 36, 0x81, 0xD7, {"35: v0 " + NOTE}},
      {"SD0 holds the note to the row's end", 2, 36, 0x01, 0xD0, {}},
      {"in a row as long as they come", 1, 1530, 0x01, 0xD0, {}},
      {"the newer mode's SD0 is one tick", 3, 36, 0x01, 0xD0, {"6: v0 " + NOTE}},
      {"a cut at tick 2", 2, 36, 0x01, 0xC2, {"0: v0 " + NOTE, "12: v0 " + NOTE + " rel"}},
      {"SC0 never cuts in the ST3 modes", 2, 36, 0x01, 0xC0, {"0: v0 " + NOTE}},
      {"the newer mode's SC0 cuts at tick 1", 3, 36, 0x01, 0xC0, {"0: v0 " + NOTE, "6: v0 " + NOTE + " rel"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    song_builder b;
    b.mode = r.mode;
    b.speed = r.speed;
    b.play_flags = r.play_flags;
    // As the S3M import compiles an S command: the delay, the note, the effect.
    b.at(0, 0, 0, FG, MOD_OP_NOTE_DELAY, 0, r.param, 1, 1).note(0, 0, 60, 0).fx(0, 0, 'S', r.param);
    start(b);
    EXPECT_EQ(voice_trace(r.speed), r.voices);
    finish();
  }
}

TEST_F(ModEngine, NotesAndInstruments) {
  struct row {
    const char* what;
    uint8_t effect_flags;
    std::function<void(song_builder&)> events;
    std::vector<std::string> voices;
  } rows[] = {
      {"a missing instrument releases the channel's voices and starts none", 0x11,
       [](song_builder& b) { b.note(0, 0, 60, 0, 40).note(0, 1, 62, 9); },
       {"0: v0 n60 i0 vol40", "36: v0 n60 i0 vol40 rel"}},
      {"with the fallback the channel's instrument plays, without its default volume", 0x13,
       [](song_builder& b) { b.note(0, 0, 60, 0, 40).note(0, 1, 62, 9); },
       {"0: v0 n60 i0 vol40", "36: v0 n60 i0 vol40 rel | v1 n62 i0 vol40"}},
      {"an instrument alone gives its default volume", 0x13,
       [](song_builder& b) { b.note(0, 0, 60, 1).note(0, 1, 62, 0, 20).note(0, 2, 64, 1); },
       {"0: v0 n60 i1 vol90", "36: v0 n60 i1 vol90 rel | v1 n62 i0 vol20",
        "72: v0 n60 i1 vol90 rel | v1 n62 i0 vol20 rel | v2 n64 i1 vol90"}},
      {"without a prefix a note-off releases the voices of its note only", 0x13,
       [](song_builder& b) {
         b.at(0, 0, 0, NONE, MOD_OP_NOTE_ON, 60, 0, 1, 0).at(0, 0, 0, NONE, MOD_OP_NOTE_ON, 64, 0, 1, 0);
         b.at(0, 0, 1, NONE, MOD_OP_NOTE_OFF, 60).at(0, 0, 2, ALL, MOD_OP_NOTE_OFF, 0);
       },
       {"0: v0 n60 i0 vol128 | v1 n64 i0 vol128", "36: v0 n60 i0 vol128 rel | v1 n64 i0 vol128",
        "72: v0 n60 i0 vol128 rel | v1 n64 i0 vol128 rel"}},
      {"the foreground voice only", 0x13,
       [](song_builder& b) {
         b.at(0, 0, 0, NONE, MOD_OP_NOTE_ON, 60, 0, 1, 0).at(0, 0, 0, NONE, MOD_OP_NOTE_ON, 64, 0, 1, 0);
         b.at(0, 0, 1, FG, MOD_OP_VOLUME, 0, 30, 1);
       },
       {"0: v0 n60 i0 vol128 | v1 n64 i0 vol128", "36: v0 n60 i0 vol128 | v1 n64 i0 vol30"}},
      {"an event volume of 64 reads back as 63", 0x13, [](song_builder& b) { b.note(0, 0, 60, 0, 64); },
       {"0: v0 n60 i0 vol63"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    song_builder b;
    b.effect_flags = r.effect_flags;
    b.instruments = {{0}, {1, 90}};
    r.events(b);
    start(b);
    EXPECT_EQ(voice_trace(100, SHOW_NOTE | SHOW_INSTRUMENT | SHOW_VOLUME), r.voices);
    finish();
  }
}

TEST_F(ModEngine, VolumeSixtyFourStaysInTheNewerMode) {
  song_builder b;
  b.mode = 3;
  b.note(0, 0, 60, 0, 64);
  start(b);
  mod_tick();
  EXPECT_EQ(mod_engine.voice_volume[0], 64);
}

// Instrument 1 replaces instrument 0 under a note that has moved 100 samples.
TEST_F(ModEngine, InstrumentChangeModes) {
  struct row {
    const char* what;
    int mode;
    uint8_t instrument_mode;
    uint32_t new_length;
    std::string voices;
  } rows[] = {
      {"swap, keeping the position", 2, 1, 4000, "v0 i1 vol90 f2192085 at100"},
      {"a position past the new sample ends the voice", 2, 1, 50, "v0 i0 vol90 f2192085 at100 rel"},
      {"only voices still at their start swap", 2, 0, 4000, "v0 i0 vol90 f2192085 at100"},
      {"the newer trackers' swap is the same", 3, 3, 4000, "v0 i0 vol90 f2192085 at100"},
      {"restart with the new instrument, keeping the pitch", 3, 2, 4000,
       "v0 i0 vol128 f2192085 at100 rel | v1 i1 vol90 f2192085 at0"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    song_builder b;
    b.mode = r.mode;
    b.instrument_mode = r.instrument_mode;
    b.instruments = {{0}, {1, 90, r.new_length}};
    b.note(0, 0, 60, 0).fx(0, 0, 'E', 0xF2).at(0, 0, 1, FG, MOD_OP_INSTRUMENT, 0, 1, 1);
    start(b);
    for (int k = 0; k < 36; k++) mod_tick();
    mod_engine.voice_pos[0] = 100;
    mod_tick();
    EXPECT_EQ(voices(SHOW_INSTRUMENT | SHOW_VOLUME | SHOW_FREQ | SHOW_POS), r.voices);
    finish();
  }
}

TEST_F(ModEngine, VoiceAllocationTakesFreeThenReleasedThenQuietest) {
  song_builder b;
  start(b);
  MOD_ENGINE& e = mod_engine;
  for (uint32_t v = 0; v < e.voice_count.n; v++) {
    e.voice_flags[v] = 0;
    e.voice_channel[v] = uint8_t(v % 4);
    e.voice_gain[v] = 100;
    e.voice_inst_volume[v] = 128;
  }
  e.voice_flags[77] = MOD_VOICE_FREE;
  EXPECT_EQ(mod_voice_alloc(), 77u);
  e.voice_flags[77] = 0;
  e.voice_flags[90] = MOD_VOICE_RELEASED;
  e.voice_flags[95] = MOD_VOICE_RELEASED;
  EXPECT_EQ(mod_voice_alloc(), 90u);
  EXPECT_EQ(e.voice_flags[90], MOD_VOICE_FREE | MOD_VOICE_RELEASED) << "freed for its new note";
  e.voice_flags[90] = e.voice_flags[95] = 0;
  e.voice_gain[20] = 10;
  e.voice_gain[30] = 10;
  e.chan_volume[1] = 50;  // voice 21's channel
  e.voice_gain[21] = 30;
  EXPECT_EQ(mod_voice_alloc(), 20u) << "the first of the quietest";
  e.voice_flags[20] = 0;
  e.chan_volume[1] = 5;
  EXPECT_EQ(mod_voice_alloc(), 21u) << "channel volume x gain x instrument volume";
}

TEST_F(ModEngine, SilentTickingMovesThePositionButStartsNoVoice) {
  song_builder b;
  b.patterns = 2;
  b.orders = {0, 1};
  b.note(0, 0, 60, 0).fx(0, 0, 'A', 0x02).fx(0, 1, 'B', 1);
  b.at(0, 1, 0, FG, MOD_OP_NOTE_DELAY, 0, 0xD2, 1).note(1, 0, 62, 0);
  b.fx(0, 0, 'D', 0x05, 1).fx(0, 1, 'D', -1, 1).fx(1, 1, 'C', 0x03, 1);
  start(b);
  EXPECT_EQ(walk(5, true), "0.0 0.1 1.0 1.1 0.3");
  EXPECT_EQ(voices(), "-");
  // D05 and D00's recall still went through the effect memory.
  EXPECT_EQ(mod_engine.chan_memory[0] & 0xFF, 0x05u);
}

TEST_F(ModEngine, RatesOfZeroDivideNothing) {
  song_builder b;
  b.instruments = {{0}, {1, 128, 4000, false, 0, 0, 0}};
  b.note(0, 0, 60, 1).note(1, 0, 60, 0).fx(1, 0, 'E', 0x04).fx(1, 0, 'S', 0x11).at(0, 1, 1, FG, mod_effect_op('G'), 0, 0x3F10, 2);
  start(b);
  mod_tick();
  EXPECT_EQ(voices(SHOW_CHANNEL), "v0 c1") << "a sample without a rate starts no voice";
  EXPECT_EQ(mod_engine.chan_instrument[0], 1);
  mod_engine.voice_freq[0] = 0;
  for (int k = 0; k < 40; k++) mod_tick();
  EXPECT_EQ(voices(SHOW_CHANNEL), "v0 c1 rel") << "a voice at frequency 0 slides nowhere: it ends";
}

TEST_F(ModEngine, SlotsThatCannotGrowLeaveTheRestOfTheEvent) {
  song_builder b;
  b.note(0, 0, 60, 0).fx(0, 0, 'E', 0x10).fx(0, 0, 'H', 0x44);
  start(b);
  mod_fail_countdown = 1;  // the vibrato's slot needs a second slot per voice
  mod_tick();
  EXPECT_EQ(mod_engine.voice_slot_count.n, 1u);
  EXPECT_EQ(mod_engine.voice_slot_op[mod_voice_slot(0, 0)], mod_effect_op('E'));
  EXPECT_EQ(voices(SHOW_NOTE), "v0 n60");
}

}  // namespace
