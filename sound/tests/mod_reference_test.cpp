// The module engine beside libopenmpt (the reference player) on the same S3M
// files: the game's generated songs and small files for single behaviours.
// Both must play the same rows in the same order at the same times, last as
// long, and give each channel the same volume and pitch over time. What this
// engine does differently by design is named where a file meets it.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/mod/mod.h"
#include "sound/mod/mod_internal.h"
#include "tools/lib/s3m_writer.h"

namespace {

using s3m::fx;
using s3m::note;

// A rate at which every tempo of these files is a whole number of samples a
// tick: the reference rounds that number, this engine keeps the fraction, so
// elsewhere the reference drifts from the tempo the file asks for.
constexpr int RATE = 48000;
constexpr uint32_t PIECE = 16;  // frames rendered between looks at the position

struct rendering {
  std::vector<int32_t> mono;  // (left + right) / 2, frame by frame
  double length = 0;          // seconds of the song
  std::vector<std::pair<int, int>> rows;
  std::vector<double> row_start;  // seconds
};

void note_row(rendering& r, int order, int row, size_t frames) {
  if (!r.rows.empty() && r.rows.back() == std::make_pair(order, row)) return;
  r.rows.emplace_back(order, row);
  r.row_start.push_back(double(frames) / RATE);
}

// This engine, linear interpolation, the song played once; `solo` is the
// only engine channel heard (-1: all). Played silently (`heard` false) it
// keeps the same time without mixing.
rendering ours(const std::string& bytes, int solo, double seconds, bool heard = true) {
  rendering r;
  EXPECT_EQ(mod_host_install(), 0);
  EXPECT_EQ(mod_init(128, 1, 1, 0, 0, 8, 360), 0);
  MOD_POOL* pool = mod_pool_create();
  MOD_SONG* song = mod_convert_s3m(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 2, pool);
  EXPECT_NE(song, nullptr);
  if (song) {
    mod_song_set(0, song);
    EXPECT_EQ(mod_song_select(0), 0);
    mod_song_reset();
    mod_control(0x20000, RATE, 0x13 | MOD_FORMAT_LINEAR, MOD_PLAY_ON, 0, 0, 256, 128);
    if (solo >= 0) {
      mod_channel_enable(256, 0);
      mod_channel_enable(uint32_t(solo), 1);
    }
    int16_t pcm[2 * PIECE];
    size_t frames = 0;
    note_row(r, int(mod_engine.order), mod_engine.row, 0);
    while ((mod_engine.play_state & MOD_PLAY_ON) && frames < seconds * RATE) {
      if (heard) {
        mod_render(pcm, sizeof pcm);
        for (uint32_t i = 0; i < PIECE; i++) r.mono.push_back((pcm[2 * i] + pcm[2 * i + 1]) / 2);
      } else {
        mod_render_silent(sizeof pcm);
      }
      if (mod_engine.play_state & MOD_PLAY_ON) note_row(r, int(mod_engine.order), mod_engine.row, frames);
      frames += PIECE;
    }
    r.length = double(frames) / RATE;
    mod_song_stop();
    mod_song_free(0, pool);
  }
  mod_pool_destroy(pool);
  mod_arrays_free();
  mod_remove_host();
  return r;
}

// libopenmpt: linear interpolation, played once; `solo` an S3M channel.
rendering theirs(const std::string& bytes, int solo, double seconds) {
  rendering r;
  openmpt_module_ext* ext = openmpt_module_ext_create_from_memory(bytes.data(), bytes.size(), nullptr, nullptr,
                                                                  nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(ext, nullptr);
  if (!ext) return r;
  openmpt_module* mod = openmpt_module_ext_get_module(ext);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  openmpt_module_set_repeat_count(mod, 0);
  // Its output goes on a little past the song's end (a fade); the song's
  // length is what it measures.
  r.length = openmpt_module_get_duration_seconds(mod);
  if (solo >= 0) {
    openmpt_module_ext_interface_interactive interactive{};
    EXPECT_NE(openmpt_module_ext_get_interface(ext, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE, &interactive,
                                               sizeof interactive),
              0);
    for (int c = 0; c < openmpt_module_get_num_channels(mod); c++) interactive.set_channel_mute_status(ext, c, c != solo);
  }
  int16_t pcm[2 * PIECE];
  size_t frames = 0;
  note_row(r, openmpt_module_get_current_order(mod), openmpt_module_get_current_row(mod), 0);
  while (frames < seconds * RATE) {
    const size_t got = openmpt_module_read_interleaved_stereo(mod, RATE, PIECE, pcm);
    if (!got) break;
    for (size_t i = 0; i < got; i++) r.mono.push_back((pcm[2 * i] + pcm[2 * i + 1]) / 2);
    // The position it reports is that of the piece's end; after the song's
    // end (a short piece) there is none.
    if (got == PIECE) note_row(r, openmpt_module_get_current_order(mod), openmpt_module_get_current_row(mod), frames);
    frames += got;
  }
  openmpt_module_ext_destroy(ext);
  return r;
}

// 10 ms frames: the loudness (RMS) and, where it sounds, the pitch by the
// distance between rising zero crossings.
struct envelope {
  std::vector<double> level, pitch;
};

envelope envelope_of(const std::vector<int32_t>& s) {
  envelope e;
  const size_t frame = RATE / 100;
  for (size_t at = 0; at + frame <= s.size(); at += frame) {
    double sum = 0;
    for (size_t i = at; i < at + frame; i++) sum += double(s[i]) * s[i];
    e.level.push_back(std::sqrt(sum / frame));
    // Crossings over 40 ms around the frame, for low notes too.
    const size_t from = at >= frame ? at - frame : 0, to = std::min(s.size(), at + 3 * frame);
    std::vector<size_t> up;
    for (size_t i = from + 1; i < to; i++)
      if (s[i - 1] < 0 && s[i] >= 0) up.push_back(i);
    e.pitch.push_back(up.size() >= 3 ? double(RATE) * double(up.size() - 1) / double(up.back() - up.front()) : 0);
  }
  return e;
}

// Rows and their times, and the length: rows start on this engine's 8 ms
// tick units, so each may be up to 8 ms and one tracker tick apart.
void same_timeline(const rendering& a, const rendering& b, double tick_ms, const std::string& what) {
  // Over its last piece the reference already names the position the song
  // would go on at.
  std::vector<std::pair<int, int>> reference = b.rows;
  if (reference.size() == a.rows.size() + 1) reference.pop_back();
  ASSERT_EQ(a.rows, reference) << what;
  double worst = 0;
  for (size_t i = 0; i < a.rows.size(); i++) worst = std::max(worst, std::fabs(a.row_start[i] - b.row_start[i]));
  EXPECT_LE(worst * 1000, 8.0 + tick_ms + 1000.0 * PIECE / RATE) << what << ": the rows drift apart";
  EXPECT_NEAR(a.length, b.length, 0.010 + 2.0 * PIECE / RATE) << what << ": the lengths differ";
}

// One channel's loudness over time follows the reference's (each measured
// against its own mean: the loudness scales differ), and, for a tone, where
// both sound clearly their pitches agree.
void same_envelopes(const rendering& a, const rendering& b, const std::string& what, bool tonal = true) {
  const envelope ea = envelope_of(a.mono), eb = envelope_of(b.mono);
  const size_t n = std::min(ea.level.size(), eb.level.size());
  double mean_a = 0, mean_b = 0;
  for (size_t i = 0; i < n; i++) mean_a += ea.level[i], mean_b += eb.level[i];
  ASSERT_GT(mean_a, 0) << what;
  ASSERT_GT(mean_b, 0) << what;
  mean_a /= double(n), mean_b /= double(n);
  double apart = 0;
  for (size_t i = 0; i < n; i++) apart += std::fabs(ea.level[i] / mean_a - eb.level[i] / mean_b);
  EXPECT_LT(apart / double(n), 0.1) << what << ": loudness over time";
  if (!tonal) return;
  const double peak_a = *std::max_element(ea.level.begin(), ea.level.end());
  const double peak_b = *std::max_element(eb.level.begin(), eb.level.end());
  size_t voiced = 0, agree = 0;
  for (size_t i = 0; i < std::min(ea.pitch.size(), eb.pitch.size()); i++) {
    if (ea.level[i] < 0.25 * peak_a || eb.level[i] < 0.25 * peak_b || !ea.pitch[i] || !eb.pitch[i]) continue;
    voiced++;
    // Within 30 cents.
    if (std::fabs(std::log2(ea.pitch[i] / eb.pitch[i])) * 1200 < 30) agree++;
  }
  EXPECT_GT(voiced, 10u) << what;
  // Pitch that moves every tick (vibrato, arpeggio) blurs over 40 ms, and
  // this engine's ticks fall on 8 ms units: a few frames may measure apart.
  EXPECT_GE(double(agree), 0.85 * double(voiced)) << what << ": pitch over time";
}

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A one-channel file around a looping tone.
s3m::Song single(std::vector<int16_t> wave) {
  s3m::Song s(1);
  s.orders = {0};
  s.patterns.resize(1);
  s3m::Sample tone;
  tone.name = "tone";
  tone.data = std::move(wave);
  tone.loop = true;
  tone.loop_end = uint32_t(tone.data.size());
  tone.c2spd = uint32_t(std::lround(261.6256 * double(tone.data.size())));
  s.samples = {tone};
  return s;
}

std::vector<int16_t> sine_wave() {
  std::vector<int16_t> w;
  for (int i = 0; i < 64; i++) w.push_back(int16_t(std::lround(100 * std::sin(2 * 3.14159265358979 * i / 64))));
  return w;
}

TEST(ModReference, GeneratedSongsPlayAsTheReferencePlaysThem) {
  const char* songs[] = {"1", "2", "3", "4", "5", "6", "demos", "hiscore", "toys"};
  for (const char* name : songs) {
    const std::string bytes = read(std::string(PK_RUN_DIR) + "/snd/" + name + ".s3m");
    ASSERT_GT(bytes.size(), 1000u) << name;
    const rendering a = ours(bytes, -1, 600, false), b = theirs(bytes, -1, 600);
    same_timeline(a, b, 2500.0 / 100, name);
    EXPECT_GT(a.length, 20.0) << name << " lasts";
  }
  // Each channel of two of them: lead, bass, drums, chords, echo. The S3M
  // channels are set L1 R1 L2 R2 L3 R3: engine channels 0, 8, 1, 9, 2, 10.
  const int engine_channel[6] = {0, 8, 1, 9, 2, 10};
  for (const char* name : {"1", "3"}) {
    const std::string bytes = read(std::string(PK_RUN_DIR) + "/snd/" + name + ".s3m");
    for (int c = 0; c < 6; c++)
      // Drums have no pitch to follow, nor has the pad, whose arpeggio
      // changes note every tick: faster than the measure resolves.
      same_envelopes(ours(bytes, engine_channel[c], 12), theirs(bytes, c, 12),
                     std::string(name) + " channel " + std::to_string(c), c != 2 && c != 3 && c != 4);
  }
}

TEST(ModReference, SpeedTempoBreaksJumpsLoopsAndDelays) {
  s3m::Song s = single(sine_wave());
  s.patterns.resize(3);
  s.orders = {0, 1, 2};
  auto& p0 = s.patterns[0].cells;
  auto& p1 = s.patterns[1].cells;
  auto& p2 = s.patterns[2].cells;
  for (int r = 0; r < 64; r += 2) p0[r][0] = {note(4, r % 12), 1, 255, 0, 0};
  p0[4][0].command = fx('A'), p0[4][0].info = 3;     // speed 3
  p0[10][0].command = fx('T'), p0[10][0].info = 96;  // tempo 96
  p0[16][0].command = fx('S'), p0[16][0].info = 0xE2;  // the row thrice
  p0[20][0].command = fx('S'), p0[20][0].info = 0xB0;  // loop start
  p0[24][0].command = fx('S'), p0[24][0].info = 0xB2;  // twice again
  p0[30][0].command = fx('C'), p0[30][0].info = 0x12;  // to row 12 of the next order
  p1[12][0] = {note(5, 0), 1, 255, fx('A'), 8};
  p1[20][0] = {note(5, 4), 1, 255, fx('B'), 2};        // on to order 2
  p2[0][0] = {note(5, 7), 1, 255, fx('T'), 200};
  p2[40][0] = {note(4, 7), 1, 255, fx('C'), 0x00};     // ends at the list's end
  const std::string bytes = s3m::write(s);
  const rendering a = ours(bytes, -1, 60), b = theirs(bytes, -1, 60);
  same_timeline(a, b, 2500.0 / 96, "timing effects");
  same_envelopes(a, b, "timing effects");
  // The song length as measured silently.
  MOD_POOL* pool = mod_pool_create();
  mod_host_install();
  mod_init(128, 1, 1, 0, 0, 8, 360);
  MOD_SONG* song = mod_convert_s3m(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 2, pool);
  mod_song_set(0, song);
  mod_song_select(0);
  mod_song_reset();
  mod_control(0x20000, RATE, 0x13, MOD_PLAY_ON, 0, 0, 256, 128);
  uint32_t length[2];
  EXPECT_EQ(mod_song_length(length), 0);
  EXPECT_NEAR(double(length[0]) / RATE, b.length, 0.010);
  mod_song_stop();
  mod_song_free(0, pool);
  mod_pool_destroy(pool);
  mod_arrays_free();
  mod_remove_host();
}

TEST(ModReference, PitchAndVolumeEffects) {
  struct row {
    const char* name;
    std::vector<std::pair<int, s3m::Cell>> cells;
  } rows[] = {
      {"portamento down and up", {{0, {note(4, 0), 1, 255, 0, 0}}, {8, {255, 0, 255, fx('E'), 0x08}},
                                  {12, {255, 0, 255, fx('E'), 0x08}}, {20, {255, 0, 255, fx('F'), 0x10}},
                                  {24, {255, 0, 255, fx('F'), 0x10}}, {28, {255, 0, 255, fx('F'), 0xF4}}}},
      {"tone portamento", {{0, {note(4, 0), 1, 255, 0, 0}}, {8, {note(4, 7), 0, 255, fx('G'), 0x10}},
                           {12, {255, 0, 255, fx('G'), 0}}, {16, {255, 0, 255, fx('G'), 0}},
                           {24, {note(3, 7), 0, 255, fx('G'), 0x20}}, {28, {255, 0, 255, fx('G'), 0}}}},
      {"vibrato", {{0, {note(4, 9), 1, 255, fx('H'), 0x48}}, {4, {255, 0, 255, fx('H'), 0}},
                   {8, {255, 0, 255, fx('H'), 0}}, {12, {255, 0, 255, fx('H'), 0x2F}}, {16, {255, 0, 255, fx('H'), 0}}}},
      {"arpeggio", {{0, {note(4, 0), 1, 255, fx('J'), 0x47}}, {1, {255, 0, 255, fx('J'), 0}},
                    {2, {255, 0, 255, fx('J'), 0}}, {3, {255, 0, 255, fx('J'), 0x37}}, {4, {255, 0, 255, fx('J'), 0}}}},
      {"volume slides and column", {{0, {note(4, 4), 1, 64, 0, 0}}, {4, {255, 0, 255, fx('D'), 0x04}},
                                    {8, {255, 0, 255, fx('D'), 0x04}}, {12, {255, 0, 255, fx('D'), 0x30}},
                                    {16, {255, 0, 20, 0, 0}}, {20, {255, 0, 255, fx('D'), 0xF2}},
                                    {24, {255, 0, 255, fx('D'), 0x2F}}, {28, {255, 0, 48, 0, 0}}}},
      {"tremolo", {{0, {note(4, 2), 1, 255, fx('R'), 0x88}}, {4, {255, 0, 255, fx('R'), 0}},
                   {8, {255, 0, 255, fx('R'), 0}}, {12, {255, 0, 255, fx('R'), 0x4F}}}},
      // A note cut fades out over about a millisecond here, where the
      // reference stops at once: the 10 ms loudness barely sees it.
      {"note cut and note delay", {{0, {note(4, 0), 1, 255, 0, 0}}, {4, {255, 0, 255, fx('S'), 0xC3}},
                                   {8, {note(4, 5), 1, 255, fx('S'), 0xD3}}, {12, {s3m::NOTE_CUT, 0, 255, 0, 0}},
                                   {16, {note(4, 9), 1, 32, 0, 0}}}},
  };
  for (const row& r : rows) {
    s3m::Song s = single(sine_wave());
    for (const auto& [at, cell] : r.cells) s.patterns[0].cells[at][0] = cell;
    s.patterns[0].cells[32][0] = {255, 0, 255, fx('C'), 0};  // half a pattern, then the end
    const std::string bytes = s3m::write(s);
    const rendering a = ours(bytes, -1, 30), b = theirs(bytes, -1, 30);
    same_timeline(a, b, 2500.0 / 125, r.name);
    same_envelopes(a, b, r.name);
  }
}

}  // namespace
