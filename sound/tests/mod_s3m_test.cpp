// S3M import: header values by tracker version and flags, channels merged by
// their settings, the event bytes of each kind of cell, instruments and
// their data, orders, and files that point outside themselves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sound/mod/mod.h"
#include "sound/mod/mod_internal.h"
#include "sound/tests/mod_harness.h"
#include "tools/lib/s3m_writer.h"

namespace {

using namespace modtest;
using s3m::note;

class S3mImport : public ModEngine {
 protected:
  MOD_SONG* load(const s3m::Song& s, int conversion = 2) { return load_bytes(s3m::write(s), conversion); }
  MOD_SONG* load_bytes(const std::string& bytes, int conversion = 2) {
    if (song) finish();
    song = mod_convert_s3m(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), conversion, pool);
    if (song) mod_song_set(0, song);
    return song;
  }
  static std::vector<uint8_t> track(MOD_SONG* sng, uint32_t pattern, uint32_t channel) {
    const MOD_TRACK* t = mod_song_track(sng, 32 * pattern + channel);
    EXPECT_EQ(t->pattern, pattern);
    EXPECT_EQ(t->channel, channel);
    if (!t->events) return {};
    return std::vector<uint8_t>(t->events, t->events + t->length);
  }
  static s3m::Song one_pattern(int channels = 4) {
    s3m::Song s(channels);
    s.orders = {0};
    s.patterns.resize(1);
    s.samples.push_back({"tone", std::vector<int16_t>(64, 10)});
    return s;
  }
};

TEST_F(S3mImport, HeaderByVersionAndFlags) {
  struct row {
    uint16_t version, flags;
    int conversion;
    uint8_t play, effect, mode, offset;
    uint32_t freq_min, freq_max;
    int memory;
  } rows[] = {
      {0x1300, 0, 2, 0x01, 0x13, 0x2D, 1, 110848, 0x369D600, 1},  // slides act on every tick
      {0x1301, 0, 2, 0x01, 0x1B, 0x2D, 1, 110848, 0x369D600, 1},
      {0x1310, 0, 2, 0x01, 0x1B, 0x4D, 1, 110848, 0x369D600, 2},
      {0x1320, 0x40, 2, 0x01, 0x13, 0x4D, 1, 110848, 0x369D600, 2},   // ST3.00 slides
      {0x1320, 0x10, 2, 0x41, 0x1B, 0x4D, 1, 1068288, 8088576, 2},    // Amiga limits
      {0x1320, 0x08, 2, 0x11, 0x1B, 0x4D, 1, 110848, 0x369D600, 2},
      {0x1320, 0, 0, 0x01, 0x1B, 0x4D, 2, 111360, 0x369CF00, 2},
      {0x1320, 0, 1, 0x01, 0x1B, 0x45, 1, 110848, 0x369D600, 2},
      {0x1400, 0, 2, 0x21, 0x19, 0x75, 1, 0, 0xFFFFFFFF, 3},
      {0x5130, 0x01, 2, 0x20, 0x19, 0x75, 1, 0, 0xFFFFFFFF, 3},       // ST2 vibrato
  };
  for (const row& r : rows) {
    s3m::Song s = one_pattern();
    s.version = r.version;
    s.flags = r.flags;
    s.global_volume = 48;
    s.speed = 5;
    s.tempo = 150;
    ASSERT_NE(load(s, r.conversion), nullptr);
    const MOD_SONG_HEADER* h = song->header;
    const std::string at = std::to_string(r.version) + "/" + std::to_string(r.flags) + "/" + std::to_string(r.conversion);
    EXPECT_EQ(h->play_flags, r.play) << at;
    EXPECT_EQ(h->effect_flags, r.effect) << at;
    EXPECT_EQ(h->mode_flags, r.mode) << at;
    EXPECT_EQ(h->offset_mode, r.offset) << at;
    EXPECT_EQ(h->freq_min, r.freq_min) << at;
    EXPECT_EQ(h->freq_max, r.freq_max) << at;
    EXPECT_EQ(h->memory_table, mod_memory_table(r.memory)) << at;
    EXPECT_EQ(h->song_volume, 0x30) << at;
    EXPECT_EQ(h->global_volume, 96) << at;
    EXPECT_EQ(h->speed, 30) << at;
    EXPECT_EQ(h->subtick_len, 4000000u) << at;
    EXPECT_EQ(h->header_channels, 31) << at;
    EXPECT_EQ(song->track_count, 32u) << at;
  }
}

TEST_F(S3mImport, OutOfRangeHeaderValues) {
  s3m::Song s = one_pattern();
  s.tempo = 0;
  s.global_volume = 200;
  s.title = "";
  std::string bytes = s3m::write(s);
  std::memset(&bytes[0], 'T', 28);  // a name without its end
  ASSERT_NE(load_bytes(bytes), nullptr);
  EXPECT_EQ(song->header->subtick_len, 4800000u) << "tempo 0 plays at 125";
  EXPECT_EQ(song->header->global_volume, 128);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(song->title)), std::string(28, 'T'));
}

TEST_F(S3mImport, ChannelsBySetting) {
  {
    // The ST3 versions: channels with one setting share an engine channel,
    // pans L 24 and R 96, the pan table from 0x1320 on.
    s3m::Song s = one_pattern(0);
    s.channel_settings[0] = 0;
    s.channel_settings[1] = 0;
    s.channel_settings[2] = 8;
    s.channel_settings[3] = 0x83;  // disabled
    s.channel_settings[4] = 31;    // no such engine channel
    s.pans[2] = 0x20 | 3;
    s.patterns[0].cells[0][0] = {note(4, 0), 1, 255, 0, 0};
    s.patterns[0].cells[0][1] = {note(5, 0), 1, 255, s3m::fx('S'), 0xD2};
    s.patterns[0].cells[1][0] = {note(4, 2), 1, 255, 0, 0};
    s.patterns[0].cells[1][1] = {note(5, 2), 1, 255, 0, 0};
    s.patterns[0].cells[2][3] = {note(4, 0), 1, 255, 0, 0};
    s.patterns[0].cells[2][4] = {note(4, 0), 1, 255, 0, 0};
    ASSERT_NE(load(s), nullptr);
    EXPECT_EQ(track(song, 0, 0), (std::vector<uint8_t>{
                                      0, 125, 59 | 0x80, 0, 1, 0xD2,     // the later cell's note delay
                                      0, 124, 0 | 0x80, 72, 0, 0,        // its note; the earlier one's is gone
                                      0, 125, 51 | 0x80, 0, 1, 0xD2,     // S itself
                                      1, 124, 0x80, 62, 0, 0,            // row 1: both notes
                                      0, 124, 0x80, 74, 0, 0}));
    for (uint32_t c = 1; c < 32; c++) EXPECT_TRUE(track(song, 0, c).empty()) << c;
    EXPECT_EQ(mod_song_track(song, 31)->events, nullptr);
    EXPECT_EQ(song->header->channel_pans[0], 24);
    EXPECT_EQ(song->header->channel_pans[8], 3 * 8);
    EXPECT_EQ(song->header->channel_pans[16], 64);
    EXPECT_EQ(song->header->channel_flags[3], 16);
  }
  {
    // From 0x1400 each channel is its own; a disabled one is muted.
    s3m::Song s = one_pattern(0);
    s.version = 0x1400;
    s.channel_settings[0] = 8;
    s.channel_settings[1] = 0x88;
    s.patterns[0].cells[0][1] = {note(4, 0), 1, 255, 0, 0};
    ASSERT_NE(load(s), nullptr);
    EXPECT_EQ(track(song, 0, 1), (std::vector<uint8_t>{0, 124, 0x80, 60, 0, 0}));
    EXPECT_EQ(song->header->channel_flags[0], 16);
    EXPECT_EQ(song->header->channel_flags[1], 48);
    EXPECT_EQ(song->header->channel_pans[0], 64);
  }
}

TEST_F(S3mImport, EventsOfEachKindOfCell) {
  struct row {
    const char* name;
    uint16_t version;
    s3m::Cell cell;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"note, instrument, volume", 0x1320, {note(5, 0), 1, 32, 0, 0}, {0, 124, 0x00, 72 | 0x80, 0, 0, 64}},
      {"note and volume", 0x1320, {note(5, 0), 0, 32, 0, 0}, {0, 124, 0, 72, 0, 0, 125, 4 | 0x80, 0, 0, 64}},
      {"instrument only", 0x1320, {255, 2, 255, 0, 0}, {0, 125, 6 | 0x80, 0, 0, 1}},
      {"volume only", 0x1320, {255, 0, 10, 0, 0}, {0, 125, 4 | 0x80, 0, 0, 20}},
      {"note cut, instrument, volume", 0x1320, {254, 1, 5, 0, 0},
       {0, 125, 2, 0, 0, 0, 125, 6 | 0x80, 0, 0, 0, 0, 125, 4 | 0x80, 0, 0, 10}},
      {"volume above 64", 0x1320, {255, 0, 80, 0, 0}, {0, 125, 4 | 0x80, 0, 0, 128}},
      {"G with note and instrument", 0x1320, {note(5, 0), 2, 255, s3m::fx('G'), 0x20},
       {0, 125, 39 | 0x80, 0x80, 1, 0x20, 73, 2, 0}},
      {"G with a note", 0x1320, {note(5, 0), 0, 255, s3m::fx('G'), 0}, {0, 125, 39, 0x80, 1, 0, 73}},
      {"G alone", 0x1320, {255, 0, 255, s3m::fx('G'), 0}, {0, 125, 39, 0, 1}},
      {"L with volume", 0x1320, {255, 0, 10, s3m::fx('L'), 0x05},
       {0, 125, 44 | 0x80, 0, 1, 5, 0, 125, 4 | 0x80, 0, 0, 20}},
      {"G with a note cut", 0x1320, {254, 0, 255, s3m::fx('G'), 0x11}, {0, 125, 39 | 0x80, 0, 1, 0x11, 0, 125, 2, 0, 0}},
      {"D00", 0x1320, {255, 0, 255, s3m::fx('D'), 0}, {0, 125, 36, 0, 1}},
      {"X in an ST3 file", 0x1320, {255, 0, 255, s3m::fx('X'), 0x40}, {0, 125, 56 | 0x80, 0, 1, 0x40}},
      {"X doubled", 0x1400, {255, 0, 255, s3m::fx('X'), 0x40}, {0, 125, 56 | 0x80, 0, 1, 0x80}},
      {"X doubled past a byte", 0x1400, {255, 0, 255, s3m::fx('X'), 0x90}, {0, 125, 56, 0x80, 1, 0x20, 0x01}},
      {"note past the stream's range", 0x1320, {note(9, 8), 1, 255, 0, 0}, {0, 125, 6 | 0x80, 0, 0, 0}},
      {"highest note", 0x1320, {note(9, 7), 0, 255, 0, 0}, {0, 124, 0, 127, 0}},
      {"a command past Z", 0x1320, {255, 0, 255, 27, 5}, {}},
  };
  for (const row& r : rows) {
    s3m::Song s = one_pattern();
    s.version = r.version;
    s.patterns[0].cells[0][0] = r.cell;
    ASSERT_NE(load(s), nullptr) << r.name;
    EXPECT_EQ(track(song, 0, 0), r.bytes) << r.name;
  }
  // Rows are distances from the event before.
  s3m::Song s = one_pattern();
  s.patterns[0].cells[5][0] = {255, 0, 10, 0, 0};
  s.patterns[0].cells[9][0] = {255, 0, 11, 0, 0};
  ASSERT_NE(load(s), nullptr);
  EXPECT_EQ(track(song, 0, 0), (std::vector<uint8_t>{5, 125, 0x84, 0, 0, 20, 4, 125, 0x84, 0, 0, 22}));
}

TEST_F(S3mImport, InstrumentsAndTheirData) {
  s3m::Song s = one_pattern();
  s.samples.clear();
  s3m::Sample a{"unsigned", {-128, -1, 0, 1, 127}};
  a.c2spd = 0;
  a.volume = 99;
  a.loop = true;
  a.loop_start = 1;
  a.loop_end = 40;  // past the end: cut to it
  s3m::Sample b{"wide", {-32768, 0x1234, -2, 32767}};
  b.wide = true;
  b.c2spd = 16726;
  s3m::Sample c{"bad loop", {1, 2, 3}};
  c.loop = true;
  c.loop_start = 2;
  c.loop_end = 2;
  s.samples = {a, b, c};
  ASSERT_NE(load(s), nullptr);
  const MOD_INSTRUMENT* ia = mod_song_instrument(song, 0);
  EXPECT_EQ(ia->number, 0);
  EXPECT_EQ(std::vector<int8_t>(ia->data, ia->data + 5), (std::vector<int8_t>{-128, -1, 0, 1, 127}));
  EXPECT_EQ(ia->c2spd, 8363u);
  EXPECT_EQ(ia->default_volume, 128);
  EXPECT_EQ(ia->flags, 0x84);
  EXPECT_EQ(ia->loop_end, 5u);
  EXPECT_EQ(std::string(ia->name, 8), "unsigned");
  const MOD_INSTRUMENT* ib = mod_song_instrument(song, 1);
  EXPECT_EQ(ib->length, 4u);
  EXPECT_EQ(std::vector<int8_t>(ib->data, ib->data + 4), (std::vector<int8_t>{-128, 0x12, -1, 127}));
  EXPECT_EQ(ib->c2spd, 16726u);
  EXPECT_EQ(ib->flags, 0x80);
  EXPECT_EQ(mod_song_instrument(song, 2)->flags, 0x80) << "a loop of no length does not loop";

  // Signed data (Ffi 1) stays as it is; the byte 0x80 of unsigned data is 0.
  s.unsigned_samples = false;
  ASSERT_NE(load(s), nullptr);
  EXPECT_EQ(std::vector<int8_t>(mod_song_instrument(song, 0)->data, mod_song_instrument(song, 0)->data + 5),
            (std::vector<int8_t>{-128, -1, 0, 1, 127}));

  // Parapointer 0 and types other than a sample: no sample.
  std::string bytes = s3m::write(s);
  const size_t pointers = 0x60 + s.orders.size() + 1;  // the order count is kept even
  bytes[pointers] = bytes[pointers + 1] = 0;
  bytes[size_t(uint8_t(bytes[pointers + 2]) | uint8_t(bytes[pointers + 3]) << 8) * 16] = 2;
  ASSERT_NE(load_bytes(bytes), nullptr);
  EXPECT_EQ(mod_song_instrument(song, 0)->number, MOD_NO_SAMPLE);
  EXPECT_EQ(mod_song_instrument(song, 0)->data, nullptr);
  EXPECT_EQ(mod_song_instrument(song, 1)->number, MOD_NO_SAMPLE);
  EXPECT_EQ(mod_song_instrument(song, 1)->c2spd, 8363u);
  EXPECT_EQ(mod_song_instrument(song, 2)->number, 2);
}

TEST_F(S3mImport, AnEmptySampleStartsNoVoice) {
  // One channel plays the empty sample 2; the other a tone that the empty
  // sample then cuts. Every interpolation, which reads the frame at the
  // position before it mixes.
  s3m::Song s = one_pattern(2);
  s.samples[0].loop = true;
  s.samples[0].loop_end = 64;
  s.samples.push_back({"empty", {}});
  auto& cells = s.patterns[0].cells;
  cells[0][0] = {note(4, 0), 2, 255, 0, 0};
  cells[0][1] = {note(4, 0), 1, 255, 0, 0};
  cells[4][1] = {note(5, 0), 2, 255, 0, 0};
  for (uint8_t interpolation : {0, 4, 8}) {
    ASSERT_NE(load(s), nullptr);
    ASSERT_EQ(mod_song_instrument(song, 1)->data, nullptr);
    ASSERT_EQ(mod_song_select(0), 0);
    mod_song_reset();
    mod_control(0x20000, 44100, uint8_t(0x13 | interpolation), MOD_PLAY_ON, 0, 0, 256, 128);
    std::vector<int16_t> out(2 * 4410);
    mod_render(out.data(), uint32_t(out.size() * 2));
    EXPECT_NE(out[2 * 4000], 0) << "the tone plays";
    uint32_t voices = 0;
    for (uint32_t v = 0; v < mod_engine.voice_count.n; v++) voices += !(mod_engine.voice_flags[v] & MOD_VOICE_FREE);
    EXPECT_EQ(voices, 1u) << "the tone's alone";
    // Row 4 comes at 480 ms.
    for (int k = 0; k < 5; k++) mod_render(out.data(), uint32_t(out.size() * 2));
    EXPECT_EQ(out, std::vector<int16_t>(out.size(), 0)) << "the tone cut by the empty sample's note";
    mod_song_stop();
  }
}

TEST_F(S3mImport, OrdersAndEmptyPatterns) {
  s3m::Song s = one_pattern();
  s.orders = {254, 0, 1, 255, 0};
  s.patterns.resize(2);
  std::string bytes = s3m::write(s);
  const size_t pattern_pointers = 0x60 + 6 + 2;
  bytes[pattern_pointers + 2] = bytes[pattern_pointers + 3] = 0;  // pattern 1 at parapointer 0
  ASSERT_NE(load_bytes(bytes), nullptr);
  const MOD_SONG_HEADER* h = song->header;
  ASSERT_EQ(h->order_count, 6);
  EXPECT_EQ(std::vector<uint16_t>(h->orders, h->orders + 6),
            (std::vector<uint16_t>{MOD_ORDER_SKIP, 0, 1, MOD_ORDER_END, 0, MOD_ORDER_END}));
  EXPECT_TRUE(track(song, 1, 0).empty());
  // It plays: the skip entry is passed over.
  ASSERT_EQ(mod_song_select(0), 0);
  ASSERT_EQ(mod_song_reset(), 0);
  mod_control(0x20000, 44100, 0x13, MOD_PLAY_ON, 0, 0, 256, 128);
  EXPECT_EQ(mod_engine.order, 1u);
  EXPECT_EQ(walk(3), "1.0 1.1 1.2");
}

TEST_F(S3mImport, FilesThatPointOutsideThemselves) {
  s3m::Song s = one_pattern();
  s.patterns[0].cells[63][3] = {note(4, 0), 1, 255, 0, 0};
  const std::string good = s3m::write(s);
  ASSERT_NE(load_bytes(good), nullptr);
  const size_t instrument = size_t(uint8_t(good[0x62]) | uint8_t(good[0x63]) << 8) * 16;
  const size_t pattern = size_t(uint8_t(good[0x64]) | uint8_t(good[0x65]) << 8) * 16;
  struct row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"no header", good.substr(0, 0x50)},
      {"no parapointers", good.substr(0, 0x63)},
      {"the sample's last byte missing", good.substr(0, good.size() - 1)},
      {"the instrument cut", good.substr(0, instrument + 0x40)},
      {"the pattern cut", good.substr(0, pattern + 20)},
      {"an instrument past the end", [&] {
         std::string b = good;
         b[0x63] = char(0x40);
         return b;
       }()},
      {"a sample longer than the file", [&] {
         std::string b = good;
         b[instrument + 0x13] = char(0x7F);
         return b;
       }()},
      {"a sample segment far past the end", [&] {
         std::string b = good;
         b[instrument + 0x0D] = char(0xFF);
         return b;
       }()},
  };
  for (const row& r : rows) {
    EXPECT_EQ(load_bytes(r.bytes), nullptr) << r.name;
    // Nothing of the failed work is left pending.
    EXPECT_EQ(mod_pool_destroy(pool), 1) << r.name;
    pool = mod_pool_create();
  }
}

TEST_F(S3mImport, AllocationFailuresLeaveNothing) {
  s3m::Song s = one_pattern();
  s.patterns.resize(3);
  s.orders = {0, 1, 2};
  s.samples.push_back({"second", std::vector<int16_t>(100, -5)});
  s.patterns[2].cells[7][1] = {note(3, 3), 2, 40, s3m::fx('H'), 0x44};
  const std::string bytes = s3m::write(s);
  int k = 1;
  for (;; k++) {
    mod_fail_countdown = k;
    MOD_SONG* got = mod_convert_s3m(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 2, pool);
    mod_fail_countdown = 0;
    if (got) {
      song = got;
      mod_song_set(0, song);
      break;
    }
    ASSERT_EQ(mod_pool_destroy(pool), 1) << "failure at allocation " << k;
    pool = mod_pool_create();
  }
  EXPECT_GT(k, 5);
}

}  // namespace
