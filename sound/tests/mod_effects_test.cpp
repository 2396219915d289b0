// Module engine: the effects, family by family and mode by mode. Each case
// plays a note on channel 0 (note 60, period 1664) with the effect on the
// same or a later row and lists what changes sub-tick by sub-tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sound/mod/mod.h"
#include "sound/mod/mod_internal.h"
#include "sound/tests/mod_harness.h"

namespace {

using namespace modtest;

struct effect_case {
  const char* what;
  int mode;
  std::function<void(song_builder&)> song;
  std::function<std::string()> probe;
  int subticks;
  std::vector<std::string> changes;
  bool moves = false;  // the voice leaves its sample start after the first sub-tick, as if mixed
};

std::string num(int v) { return std::to_string(v); }

// Probes of voice 0 and channel 0.
std::string volume() { return "vol" + num(mod_engine.voice_volume[0]); }
std::string period() {
  const uint32_t f = mod_engine.voice_freq[0];
  return (mod_engine.voice_flags[0] & MOD_VOICE_RELEASED ? "rel p" : "p") + num(f ? int(MOD_PERIOD_BASE / f) : 0);
}
// The modulation values of voice 0's slots, "-" for none.
std::string modulation() {
  std::string s;
  for (uint32_t k = 0; k < mod_engine.voice_slot_count.n; k++) {
    const uint32_t i = mod_voice_slot(0, k);
    if (mod_engine.voice_slot_op[i] && mod_kind_table[mod_engine.voice_slot_op[i]])
      s += (s.empty() ? "m" : " m") + num(mod_engine.voice_slot_mod[i]);
  }
  return s.empty() ? "-" : s;
}
std::string vol_offset() { return "o" + num(mod_engine.chan_vol_offset[0]); }
std::string pan_offset() { return "o" + num(mod_engine.chan_pan_offset[0]); }
std::string pans() { return "c" + num(mod_engine.chan_pan[0]) + " v" + num(mod_engine.voice_pan[0]); }

// The usual case: the note on row 0 with the effect beside it.
std::function<void(song_builder&)> note_fx(char letter, int param, uint8_t play_flags = 0x01) {
  return [=](song_builder& b) {
    b.play_flags = play_flags;
    b.note(0, 0, 60, 0).fx(0, 0, letter, param);
  };
}

class ModEffects : public ModEngine {
 protected:
  void run(const std::vector<effect_case>& cases) {
    for (const effect_case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", mode " << c.mode);
      song_builder b;
      b.mode = c.mode;
      c.song(b);
      start(b);
      std::vector<std::string> log;
      if (c.moves) {
        log = trace(1, c.probe);
        mod_engine.voice_pos[0] = 1;
        for (std::string& line : trace(c.subticks - 1, c.probe))
          log.push_back(std::to_string(std::stoi(line) + 1) + line.substr(line.find(':')));
      } else {
        log = trace(c.subticks, c.probe);
      }
      EXPECT_EQ(log, c.changes);
      finish();
    }
  }
};

// Fast slides: the volume slide also acts on the row's first sub-tick.
void fast(song_builder& b) { b.effect_flags &= uint8_t(~8); }
void slow(song_builder& b) { b.effect_flags |= 8; }

TEST_F(ModEffects, VolumeSlides) {
  auto note_d = [](int volume, int param, bool fast_slides) {
    return [=](song_builder& b) {
      fast_slides ? fast(b) : slow(b);
      b.note(0, 0, 60, 0, volume).fx(0, 0, 'D', param);
    };
  };
  const std::vector<std::string> down_30 = {"0: vol98", "6: vol68", "12: vol38", "18: vol8", "24: vol0"};
  run({
      {"D0F slides on the first sub-tick though slides skip it", 2, note_d(128, 0x0F, false), volume, 36, down_30},
      {"so in the newer mode", 3, note_d(128, 0x0F, false), volume, 36, down_30},
      {"DF0 up", 1, note_d(40, 0xF0, false), volume, 36, {"0: vol70", "6: vol100", "12: vol128"}},
      {"D02 skips the first sub-tick", 2, note_d(128, 0x02, false), volume, 36,
       {"0: vol128", "6: vol124", "12: vol120", "18: vol116", "24: vol112", "30: vol108"}},
      {"fast slides act on it", 2, note_d(128, 0x02, true), volume, 36,
       {"0: vol124", "6: vol120", "12: vol116", "18: vol112", "24: vol108", "30: vol104"}},
      {"D2F is a fine slide up, once", 3, note_d(40, 0x2F, true), volume, 36, {"0: vol44"}},
      {"DF2 a fine slide down", 1, note_d(40, 0xF2, true), volume, 36, {"0: vol36"}},
      {"both nibbles: y wins in the ST3 modes", 2, note_d(40, 0x22, false), volume, 36,
       {"0: vol40", "6: vol36", "12: vol32", "18: vol28", "24: vol24", "30: vol20"}},
      {"and nothing in the newer mode", 3, note_d(40, 0x22, false), volume, 36, {"0: vol40"}},
      {"an empty parameter recalls the last", 3,
       [](song_builder& b) { b.note(0, 0, 60, 0, 100).fx(0, 0, 'D', 0x10).fx(0, 1, 'D'); }, volume, 72,
       {"0: vol100", "6: vol102", "12: vol104", "18: vol106", "24: vol108", "30: vol110", "42: vol112",
        "48: vol114", "54: vol116", "60: vol118", "66: vol120"}},
  });
}

TEST_F(ModEffects, ChannelAndGlobalVolumes) {
  auto chan = [] { return "c" + num(mod_engine.chan_volume[0]); };
  auto mix = [] { return "m" + num(mod_engine.mix_volume); };
  auto global = [] { return "g" + num(mod_engine.global_volume); };
  run({
      {"M sets the channel volume", 3, [](song_builder& b) { b.fx(0, 0, 'M', 0x20); }, chan, 6, {"0: c64"}},
      {"not above 64", 3, [](song_builder& b) { b.fx(0, 0, 'M', 0x41); }, chan, 6, {}},
      {"not in the ST3 modes", 2, [](song_builder& b) { b.fx(0, 0, 'M', 0x20); }, chan, 6, {}},
      {"N slides it", 3, [](song_builder& b) { b.fx(0, 0, 'N', 0x02).fx(0, 1, 'N', 0xF1); }, chan, 42,
       {"6: c124", "12: c120", "18: c116", "24: c112", "30: c108", "36: c106"}},
      {"N0F is a normal slide", 3, [](song_builder& b) { b.fx(0, 0, 'N', 0x0F); }, chan, 12, {"6: c98"}},
      {"no N in the ST3 modes", 1, [](song_builder& b) { b.fx(0, 0, 'N', 0x02); }, chan, 36, {}},
      {"V sets the next global volume", 2, [](song_builder& b) { b.fx(0, 0, 'V', 0x20); }, global, 6, {"0: g64"}},
      {"not above 64 in the ST3 modes", 1, [](song_builder& b) { b.fx(0, 0, 'V', 0x41); }, global, 6, {}},
      {"V sets the mix volume in the newer mode", 3, [](song_builder& b) { b.fx(0, 0, 'V', 0x40); }, mix, 6,
       {"0: m64"}},
      {"not above 128", 3, [](song_builder& b) { b.fx(0, 0, 'V', 0x81); }, mix, 6, {}},
      {"W slides the mix volume unscaled", 3, [](song_builder& b) { b.fx(0, 0, 'W', 0x02).fx(0, 1, 'W', 0xF1); },
       mix, 42, {"6: m126", "12: m124", "18: m122", "24: m120", "30: m118", "36: m117"}},
      {"no W in the ST3 modes", 2, [](song_builder& b) { b.fx(0, 0, 'W', 0x02); }, mix, 36, {}},
  });
}

TEST_F(ModEffects, GlobalVolumeReachesVoicesAsTheirGainIsNextSet) {
  song_builder b;
  b.note(0, 0, 60, 0, 100).fx(1, 0, 'V', 0x20).at(0, 0, 1, FG, MOD_OP_VOLUME, 0, 80, 1);
  start(b);
  EXPECT_EQ(trace(40, [] { return voices(SHOW_VOLUME | SHOW_GAIN); }),
            (std::vector<std::string>{"0: v0 vol100 g100", "36: v0 vol80 g40"}));
}

TEST_F(ModEffects, Panning) {
  run({
      {"X sets the channel's and the voice's pan from half its parameter", 3, note_fx('X', 0x20), pans, 6,
       {"0: c16 v16"}},
      {"XFF is all but the right edge", 3, note_fx('X', 0xFF), pans, 6, {"0: c127 v127"}},
      {"a wide parameter reaches it", 3,
       [](song_builder& b) { b.note(0, 0, 60, 0).at(0, 0, 0, FG, mod_effect_op('X'), 0, 0x100, 2); }, pans, 6,
       {"0: c128 v128"}},
      {"X is ignored in the ST3 modes", 2, note_fx('X', 0x20), pans, 6, {"0: c64 v64"}},
      {"P02 moves right", 2, note_fx('P', 0x02), pans, 36,
       {"0: c64 v64", "6: c68 v68", "12: c72 v72", "18: c76 v76", "24: c80 v80", "30: c84 v84"}},
      {"P20 moves left, in every mode", 1, note_fx('P', 0x20), pans, 12, {"0: c64 v64", "6: c60 v60"}},
      {"PF1 finely right", 3, note_fx('P', 0xF1), pans, 12, {"0: c66 v66"}},
      {"S8y sets the channel's pan, and the voice's through its slot", 2, note_fx('S', 0x8F), pans, 6,
       {"0: c120 v120"}},
  });
}

TEST_F(ModEffects, Portamento) {
  run({
      {"E02 from the second tick", 2, note_fx('E', 0x02), period, 36,
       {"0: p1664", "6: p1672", "12: p1680", "18: p1688", "24: p1696", "30: p1704"}},
      {"EF2 fine, once", 1, note_fx('E', 0xF2), period, 36, {"0: p1672"}},
      {"EE2 extra fine, once", 3, note_fx('E', 0xE2), period, 36, {"0: p1666"}},
      {"F02 up", 3, note_fx('F', 0x02), period, 12, {"0: p1664", "6: p1656"}},
      {"FF3 and FE3", 2, [](song_builder& b) { b.note(0, 0, 60, 0).fx(0, 0, 'F', 0xF3).fx(0, 1, 'F', 0xE3); },
       period, 72, {"0: p1652", "36: p1649"}},
      {"a period of 0 ends the voice", 2, note_fx('F', 0xD0), period, 18, {"0: p1664", "6: p832", "12: rel p832"}},
      {"under limit mode 1 too", 2, note_fx('F', 0xD0, 0x21), period, 18, {"0: p1664", "6: p832", "12: rel p832"}},
      {"limit mode 2 holds it at 1", 3, note_fx('F', 0xD0, 0x41), period, 18, {"0: p1664", "6: p832", "12: p1"}},
  });
}

TEST_F(ModEffects, PeriodLimitModes) {
  struct row {
    uint8_t play_flags;
    int64_t period;
    uint32_t limited;
  } rows[] = {
      {0x01, 65536 + 100, 100}, {0x01, -1, 0xFFFF}, {0x01, 65536, 0},        {0x21, -5, 0},
      {0x21, 0, 0},             {0x21, 70000, 70000}, {0x41, 0, 1},          {0x61, 70000, 65535},
      {0x41, -20, 1},           {0x41, 1664, 1664},
  };
  song_builder b;
  start(b);
  for (const row& r : rows) {
    song->header->play_flags = r.play_flags;
    EXPECT_EQ(mod_period_limit(r.period), r.limited) << int(r.play_flags) << " " << r.period;
  }
}

TEST_F(ModEffects, TonePortamento) {
  // Note 62 is period 1482 at this rate; speed 0x10 moves 64 a tick.
  const std::vector<std::string> up = {"0: p1664", "42: p1600", "48: p1536", "54: p1482"};
  auto target = [] { return "t" + num(int(mod_engine.chan_porta_target[0])); };
  run({
      {"toward the event's note", 2,
       [](song_builder& b) { b.note(0, 0, 60, 0).at(0, 0, 1, FG, mod_effect_op('G'), 0, 0x3F10, 2); }, period, 72,
       up},
      {"and back with the speed recalled", 3,
       [](song_builder& b) {
         b.note(0, 0, 60, 0).at(0, 0, 1, FG, mod_effect_op('G'), 0, 0x3F10, 2);
         b.at(0, 0, 2, FG, mod_effect_op('G'), 0, 0x3D00, 2);
       },
       period, 108, {"0: p1664", "42: p1600", "48: p1536", "54: p1482", "78: p1546", "84: p1610", "90: p1664"}},
      {"the newer mode forgets a target once reached", 3,
       [](song_builder& b) { b.note(0, 0, 60, 0).at(0, 0, 1, FG, mod_effect_op('G'), 0, 0x3F10, 2); }, target, 72,
       {"0: t2202624", "36: t2472372", "54: t0"}},
      {"the ST3 modes keep it", 2,
       [](song_builder& b) { b.note(0, 0, 60, 0).at(0, 0, 1, FG, mod_effect_op('G'), 0, 0x3F10, 2); }, target, 72,
       {"0: t2202624", "36: t2472372"}},
      // Its own period, rounded, is the target.
      {"with nothing playing the note starts", 2,
       [](song_builder& b) { b.at(0, 0, 0, FG, mod_effect_op('G'), 0, 0x00013F10, 4); },
       [] { return voices(SHOW_NOTE | SHOW_VOLUME | SHOW_FREQ); }, 36,
       {"0: v0 n62 vol128 f2472372", "6: v0 n62 vol128 f2473121"}},
      {"L slides the volume while the pitch moves", 2,
       [](song_builder& b) {
         b.note(0, 0, 60, 0).at(0, 0, 1, FG, mod_effect_op('G'), 0, 0x3F10, 2).fx(0, 2, 'L', 0x02);
       },
       [] { return period() + " " + volume(); }, 108,
       {"0: p1664 vol128", "42: p1600 vol128", "48: p1536 vol128", "54: p1482 vol128", "78: p1482 vol124", "84: p1482 vol120",
        "90: p1482 vol116", "96: p1482 vol112", "102: p1482 vol108"}},
      {"L drops a fine slide, but not 0xFF", 3,
       [](song_builder& b) { b.note(0, 0, 60, 0, 100).fx(0, 0, 'L', 0x3F).fx(0, 1, 'L', 0xFF); }, volume, 72,
       {"0: vol100", "36: vol128"}},
  });
}

TEST_F(ModEffects, GlissandoSnapsToSemitonesInTheST3Mode) {
  for (int mode : {1, 2, 3}) {
    song_builder b;
    b.mode = mode;
    b.note(0, 0, 60, 0).fx(0, 0, 'S', 0x11).at(0, 0, 1, FG, mod_effect_op('G'), 0, 0x3F10, 2);
    start(b);
    for (int k = 0; k < 43; k++) mod_tick();
    // Period 1600 is ratio 68157 of the rate; the nearest semitone is note 61's 69433.
    EXPECT_EQ(voices(SHOW_PERIOD | SHOW_MOD), mode == 2 ? "v0 p1600 m66762" : "v0 p1600 m65536") << mode;
    finish();
  }
}

TEST_F(ModEffects, TonePortamentoWithAnInstrumentChangesItUnderThePlayingNote) {
  song_builder b;
  b.instruments = {{0}, {1, 90}};
  // G10 to note 62 with S3M instrument 2 (number 1).
  b.note(0, 0, 60, 0).at(0, 0, 1, FG, mod_effect_op('G'), 0, 0x00023F10, 4);
  start(b);
  for (int k = 0; k < 43; k++) mod_tick();
  EXPECT_EQ(voices(SHOW_INSTRUMENT | SHOW_VOLUME | SHOW_PERIOD), "v0 i1 vol90 p1600");
}

TEST_F(ModEffects, VibratoSlideOfTheNewerModeFollowsAFineVibrato) {
  song_builder b;
  b.mode = 3;
  b.note(0, 0, 60, 0).fx(0, 0, 'U', 0x44).fx(0, 1, 'K', 0x00);
  start(b);
  for (int k = 0; k < 37; k++) mod_tick();
  EXPECT_EQ(mod_engine.voice_slot_op[mod_voice_slot(0, 0)], mod_effect_op('U'));
}

TEST_F(ModEffects, VibratoAndTremolo) {
  run({
      {"H44, depth shift 5", 2, note_fx('H', 0x44), modulation, 36,
       {"0: m0", "6: m12", "12: m22", "18: m29", "24: m31", "30: m29"}},
      {"its 256-point sine in the newer mode", 3, note_fx('H', 0x44), modulation, 36,
       {"0: m0", "6: m11", "12: m22", "18: m29", "24: m32", "30: m29"}},
      {"U44, two more", 1, note_fx('U', 0x44), modulation, 36, {"0: m0", "6: m3", "12: m5", "18: m7"}},
      {"the second half falls below zero", 2, note_fx('H', 0x8F), modulation, 36,
       {"0: m0", "6: m84", "12: m119", "18: m84", "24: m0", "30: m-85"}},
      {"shift 4", 2, note_fx('H', 0x44, 0x00), modulation, 30, {"0: m0", "6: m24", "12: m45", "18: m58", "24: m63"}},
      {"shift 7", 2, note_fx('H', 0x44, 0x02), modulation, 30, {"0: m0", "6: m3", "12: m5", "18: m7"}},
      {"shift 8", 2, note_fx('H', 0x44, 0x03), modulation, 30, {"0: m0", "6: m1", "12: m2", "18: m3"}},
      {"ramp waveform", 2, [](song_builder& b) { b.note(0, 0, 60, 0).fx(0, 0, 'S', 0x31).fx(0, 1, 'H', 0x44); },
       modulation, 48, {"36: m-32", "42: m-28"}},
      {"square waveform", 2, [](song_builder& b) { b.note(0, 0, 60, 0).fx(0, 0, 'S', 0x32).fx(0, 1, 'H', 0x44); },
       modulation, 48, {"36: m0", "42: m31"}},
      {"tremolo goes to the channel's offset in the ST3 modes", 2, note_fx('R', 0x44), vol_offset, 36,
       {"6: o6", "12: o11", "18: o14", "24: o15", "30: o14"}},
      {"and to its slot in the newer mode", 3, note_fx('R', 0x44), modulation, 36,
       {"0: m0", "6: m5", "12: m11", "18: m14", "24: m16", "30: m14"}},
      {"arpeggio", 2, note_fx('J', 0x37), modulation, 36,
       {"0: m65536", "6: m77936", "12: m98193", "18: m65536", "24: m77936", "30: m98193"}},
      {"panbrello", 3, note_fx('Y', 0x8F), pan_offset, 36,
       {"0: o10", "6: o21", "12: o32", "18: o41", "24: o48", "30: o54"}},
      {"no panbrello in the ST3 modes", 2, note_fx('Y', 0x8F), pan_offset, 36, {}},
  });
}

TEST_F(ModEffects, RandomPanbrelloHoldsEachValueForItsSpeed) {
  song_builder b;
  b.mode = 3;
  b.note(0, 0, 60, 0).fx(0, 0, 'S', 0x53).fx(0, 1, 'Y', 0x2F);
  start(b);
  for (int k = 0; k < 36; k++) mod_tick();
  std::vector<std::string> offsets;
  for (uint32_t r : {300u, 100u, 500u}) {
    test_random_value() = r;  // (r & 0x1FF) - 255: 45, -155, 245
    for (int k = 0; k < 12; k++) mod_tick();
    offsets.push_back(pan_offset());
  }
  EXPECT_EQ(offsets, (std::vector<std::string>{"o10", "o-36", "o57"}));
}

TEST_F(ModEffects, WaveformPositionReset) {
  for (int mode : {2, 3}) {
    song_builder b;
    b.mode = mode;
    b.note(0, 0, 60, 0).fx(0, 0, 'H', 0x44).fx(0, 1, 'S', 0x31).fx(0, 2, 'H', 0x44).fx(0, 3, 'S', 0x35);
    start(b);
    mod_tick();
    mod_engine.voice_pos[0] = 1;  // the voice has moved from its start
    std::string positions;
    for (int row = 0; row < 4; row++) {
      for (int k = row ? 0 : 1; k < 36; k++) mod_tick();
      positions += num(mod_engine.chan_vib_pos[0]) + " ";
    }
    // S31 resets the ST3 modes' position, S35 keeps it; the newer mode keeps it.
    EXPECT_EQ(positions, mode == 3 ? "20 20 40 40 " : "20 0 20 20 ") << mode;
    finish();
  }
}

TEST_F(ModEffects, VibratoMemory) {
  run({
      {"a zero speed is recalled", 2,
       [](song_builder& b) { b.note(0, 0, 60, 0).fx(0, 0, 'H', 0x44).fx(0, 1, 'H', 0x08); },
       [] { return num(mod_engine.chan_vib_pos[0]); }, 48, {"6: 4", "12: 8", "18: 12", "24: 16", "30: 20", "42: 24"}},
      {"the ST3 modes keep a zero depth", 2,
       [](song_builder& b) { b.note(0, 0, 60, 0).fx(0, 0, 'H', 0x44).fx(0, 1, 'H', 0x40); }, modulation, 48,
       {"0: m0", "6: m12", "12: m22", "18: m29", "24: m31", "30: m29", "36: m0"}},
      {"the newer mode recalls it", 3,
       [](song_builder& b) { b.note(0, 0, 60, 0).fx(0, 0, 'H', 0x44).fx(0, 1, 'H', 0x40); }, modulation, 48,
       {"0: m0", "6: m11", "12: m22", "18: m29", "24: m32", "30: m29", "42: m23"}, true},
      {"K goes on with the last vibrato and slides the volume", 2,
       [](song_builder& b) { b.note(0, 0, 60, 0).fx(0, 0, 'H', 0x44).fx(0, 1, 'K', 0x02); },
       [] { return modulation() + " " + volume(); }, 48,
       {"0: m0 vol128", "6: m12 vol128", "12: m22 vol128", "18: m29 vol128", "24: m31 vol128", "30: m29 vol128",
        "42: m22 vol124"}},
  });
}

TEST_F(ModEffects, SharedMemoryOfTheST3Modes) {
  // One memory for D, E and F in the ST3 modes; their own in the newer mode.
  for (int mode : {1, 3}) {
    song_builder b;
    b.mode = mode;
    b.note(0, 0, 60, 0).fx(0, 0, 'D', 0x05).fx(0, 1, 'E');
    start(b);
    for (int k = 0; k < 43; k++) mod_tick();
    EXPECT_EQ(period(), mode == 3 ? "p1664" : "p1684") << mode;
    finish();
  }
}

TEST_F(ModEffects, Retrigger) {
  auto retrig = [](int param) { return [=](song_builder& b) { b.note(0, 0, 60, 0, 100).fx(0, 0, 'Q', param); }; };
  auto shown = [] { return voices(SHOW_VOLUME); };
  run({
      {"every third tick, from the first", 2, retrig(0x03), shown, 36,
       {"0: v0 vol100 rel | v1 vol100", "18: v0 vol100 rel | v1 vol100 rel | v2 vol100"}},
      {"each time two lower", 2, retrig(0x13), shown, 36,
       {"0: v0 vol100 rel | v1 vol98", "18: v0 vol100 rel | v1 vol98 rel | v2 vol96"}},
      {"two thirds", 3, retrig(0x63), shown, 6, {"0: v0 vol100 rel | v1 vol66"}},
      {"doubled, up to 128", 3, retrig(0xF3), shown, 24,
       {"0: v0 vol100 rel | v1 vol128", "18: v0 vol100 rel | v1 vol128 rel | v2 vol128"}},
      {"Q00 does nothing in the ST3 modes", 1, retrig(0x00), shown, 36, {"0: v0 vol100"}},
      {"and retriggers every tick in the newer mode", 3, retrig(0x01), shown, 12,
       {"0: v0 vol100 rel | v1 vol100", "6: v0 vol100 rel | v1 vol100 rel | v2 vol100"}},
  });
}

TEST_F(ModEffects, RetriggerKeepsThePitch) {
  song_builder b;
  b.note(0, 0, 60, 0).fx(0, 0, 'F', 0xF2).fx(0, 1, 'Q', 0x01);
  b.mode = 3;
  start(b);
  for (int k = 0; k < 37; k++) mod_tick();
  EXPECT_EQ(voices(SHOW_PERIOD), "v0 p1656 rel | v1 p1656");
}

TEST_F(ModEffects, Tremor) {
  auto tremor = [](int param) { return [=](song_builder& b) { b.note(0, 0, 60, 0).fx(0, 0, 'I', param); }; };
  auto audible = [] { return std::string(mod_engine.chan_tremor[0] & MOD_TREMOR_AUDIBLE ? "on" : "off"); };
  run({
      {"on for x + 1 ticks, off for y + 1, by the voices' volume", 2, tremor(0x21), volume, 36,
       {"0: vol128", "18: vol0", "30: vol128"}},
      {"by the channel's audible bit in the newer mode", 3, tremor(0x21), audible, 36, {"18: off", "30: on"}},
  });
}

TEST_F(ModEffects, SampleOffset) {
  const instrument long_sample{0, 128, 100000};
  const instrument looped{0, 128, 20000, true, 10000, 15000};
  const instrument short_sample{0, 128, 20000};
  struct row {
    const char* what;
    int mode;
    uint8_t offset_mode;
    instrument sample;
    std::function<void(song_builder&)> events;
    std::string voice;
  } rows[] = {
      {"O0F is 3840 samples", 2, 1, long_sample, [](song_builder& b) { b.fx(0, 0, 'O', 0x0F); }, "v0 at3840"},
      {"SA1 adds 65536 in the newer mode", 3, 1, long_sample,
       [](song_builder& b) { b.fx(0, 0, 'S', 0xA1).fx(0, 0, 'O', 0x01); }, "v0 at65792"},
      {"not in the ST3 modes", 2, 1, long_sample, [](song_builder& b) { b.fx(0, 0, 'S', 0xA1).fx(0, 0, 'O', 0x01); },
       "v0 at256"},
      {"past the end: back to the start", 2, 0, short_sample, [](song_builder& b) { b.fx(0, 0, 'O', 0x90); },
       "v0 at0"},
      {"wrapped into the loop", 2, 1, looped, [](song_builder& b) { b.fx(0, 0, 'O', 0x90); }, "v0 at11864"},
      {"or the end of a voice that does not loop", 2, 1, short_sample, [](song_builder& b) { b.fx(0, 0, 'O', 0x90); },
       "v0 at0 rel"},
      {"offset mode 2 always ends it", 2, 2, looped, [](song_builder& b) { b.fx(0, 0, 'O', 0x90); }, "v0 at0 rel"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    song_builder b;
    b.mode = r.mode;
    b.offset_mode = r.offset_mode;
    b.instruments = {r.sample};
    b.note(0, 0, 60, 0);
    r.events(b);
    start(b);
    mod_tick();
    EXPECT_EQ(voices(SHOW_POS), r.voice);
    EXPECT_EQ(mod_engine.voice_ramp_cur[0][0], 0) << "the voice fades in";
    finish();
  }
}

TEST_F(ModEffects, OffsetLeavesAVoiceThatHasMoved) {
  song_builder b;
  b.note(0, 0, 60, 0).fx(0, 1, 'O', 0x10);
  start(b);
  mod_tick();
  mod_engine.voice_pos[0] = 7;
  for (int k = 0; k < 36; k++) mod_tick();
  EXPECT_EQ(voices(SHOW_POS), "v0 at7");
}

TEST_F(ModEffects, FinePatternDelayOfTheNewerMode) {
  for (int mode : {2, 3}) {
    song_builder b;
    b.mode = mode;
    b.fx(0, 0, 'S', 0x62);
    start(b);
    EXPECT_EQ(trace(60, position)[0], mode == 3 ? "47: o0 r1" : "35: o0 r1") << mode;
    finish();
  }
}

}  // namespace
