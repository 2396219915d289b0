// The game's music: nine tunes as Scream Tracker 3 modules, each composed
// here as a melody over a chord progression with a bass line, arpeggiated
// chords and drums, on instruments synthesised here too: a square lead, a
// flute, a bell, a music box, a bass, a soft pad, kick, snare and hi-hat.
// snd\1.s3m to snd\6.s3m are the worlds', snd\demos.s3m the attract mode's,
// snd\hiscore.s3m the name entry's, snd\toys.s3m the one of change_level.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "tools/lib/datagen.h"
#include "tools/lib/s3m_writer.h"

namespace datagen {

namespace {

using s3m::Cell;
using s3m::fx;

constexpr double PI = std::numbers::pi;
constexpr double C4 = 261.6256;  // the pitch of note C-4 at a sample's C2SPD
constexpr int RATE = 22050;      // the rate one-shot samples are made at

// Instruments, 1-based as the patterns name them.
enum { SQUARE = 1, FLUTE, BELL, MUSIC_BOX, BASS, PAD, KICK, SNARE, HAT, INSTRUMENTS = HAT };

int16_t clip8(double v) { return int16_t(std::lround(std::fmax(-127.0, std::fmin(127.0, v)))); }

// One looping cycle of `n` samples from its harmonics' amplitudes: the C2SPD
// makes C-4 sound at its pitch.
s3m::Sample cycle(const char* name, const std::vector<double>& harmonics, double amplitude, int n = 128) {
  s3m::Sample s;
  s.name = name;
  double peak = 0;
  std::vector<double> v(n);
  for (int i = 0; i < n; i++) {
    for (size_t h = 0; h < harmonics.size(); h++) v[i] += harmonics[h] * std::sin(2 * PI * double(h + 1) * i / n);
    peak = std::fmax(peak, std::fabs(v[i]));
  }
  for (double x : v) s.data.push_back(clip8(x / peak * amplitude));
  s.loop = true;
  s.loop_end = uint32_t(n);
  s.c2spd = uint32_t(std::lround(C4 * n));
  return s;
}

// A struck tone at C-4 that dies away: the sum of its partials.
s3m::Sample struck(const char* name, const std::vector<std::pair<double, double>>& partials, double decay,
                   double seconds, double amplitude) {
  s3m::Sample s;
  s.name = name;
  const int n = int(seconds * RATE);
  for (int i = 0; i < n; i++) {
    const double t = double(i) / RATE;
    double v = 0;
    for (const auto& [ratio, level] : partials) v += level * std::sin(2 * PI * C4 * ratio * t) * std::exp(-t * decay * ratio);
    const double attack = std::fmin(1.0, t * 400);
    s.data.push_back(clip8(v * amplitude * attack));
  }
  s.c2spd = RATE;
  return s;
}

// A deterministic noise source.
struct noise {
  uint32_t state = 0x1234567u;
  double next() {
    state = state * 1664525u + 1013904223u;
    return double(int32_t(state)) / 2147483648.0;
  }
};

s3m::Sample kick() {
  s3m::Sample s;
  s.name = "kick";
  double phase = 0;
  for (int i = 0; i < RATE / 4; i++) {
    const double t = double(i) / RATE;
    phase += 2 * PI * (45 + 110 * std::exp(-t * 30)) / RATE;
    s.data.push_back(clip8(120 * std::sin(phase) * std::exp(-t * 9) * std::fmin(1.0, t * 2000)));
  }
  s.c2spd = RATE;
  s.volume = 64;
  return s;
}

s3m::Sample snare() {
  s3m::Sample s;
  s.name = "snare";
  noise n;
  double low = 0;
  for (int i = 0; i < RATE / 5; i++) {
    const double t = double(i) / RATE;
    const double hiss = n.next();
    low += (hiss - low) * 0.5;
    const double body = std::sin(2 * PI * 185 * t) * std::exp(-t * 30);
    s.data.push_back(clip8(110 * (0.7 * low * std::exp(-t * 18) + 0.5 * body)));
  }
  s.c2spd = RATE;
  s.volume = 50;
  return s;
}

s3m::Sample hat() {
  s3m::Sample s;
  s.name = "hihat";
  noise n;
  double last = 0;
  for (int i = 0; i < RATE / 20; i++) {
    const double t = double(i) / RATE;
    const double v = n.next();
    s.data.push_back(clip8(100 * (v - last) * 0.5 * std::exp(-t * 70)));
    last = v;
  }
  s.c2spd = RATE;
  s.volume = 30;
  return s;
}

std::vector<s3m::Sample> instruments() {
  std::vector<s3m::Sample> all(INSTRUMENTS);
  all[SQUARE - 1] = cycle("square lead", {1, 0, 0.33, 0, 0.2, 0, 0.14, 0, 0.09}, 90);
  all[SQUARE - 1].volume = 40;
  all[FLUTE - 1] = cycle("flute", {1, 0.35, 0.12, 0.05}, 100);
  all[FLUTE - 1].volume = 48;
  all[BELL - 1] = struck("bell", {{1, 1}, {2.76, 0.5}, {5.4, 0.25}, {8.93, 0.12}}, 3.0, 1.4, 100);
  all[BELL - 1].volume = 56;
  all[MUSIC_BOX - 1] = struck("music box", {{1, 1}, {4, 0.3}, {10.1, 0.08}}, 4.5, 1.0, 110);
  all[MUSIC_BOX - 1].volume = 56;
  all[BASS - 1] = cycle("bass", {1, 0.6, 0.3, 0.18, 0.1, 0.05}, 110);
  all[BASS - 1].volume = 56;
  all[PAD - 1] = cycle("pad", {1, 0.2, 0.25, 0.05, 0.08}, 90);
  all[PAD - 1].volume = 24;
  all[KICK - 1] = kick();
  all[SNARE - 1] = snare();
  all[HAT - 1] = hat();
  return all;
}

// ---------------------------------------------------------------------------
// Composition
// ---------------------------------------------------------------------------

// A note name with its octave ("C5", "F#4", "Bb3") as the file's note byte.
int note_of(const std::string& name) {
  static const int semis[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  int semi = semis[name[0] - 'A'];
  size_t at = 1;
  if (at < name.size() && name[at] == '#') semi++, at++;
  else if (at < name.size() && name[at] == 'b') semi--, at++;
  int octave = std::stoi(name.substr(at));
  if (semi < 0) semi += 12, octave--;
  if (semi > 11) semi -= 12, octave++;
  // The tunes are written an octave above where they sound: C5 is the
  // tracker's C-4, which plays a sample at its C2SPD.
  return s3m::note(octave - 1, semi);
}

// A chord: its root and whether it is minor ("Am", "F#m", "Bb", "E").
struct chord {
  int root;  // semitone above C, 0-11
  bool minor;
};

chord chord_of(const std::string& name) {
  std::string root = name;
  bool minor = false;
  if (root.size() > 1 && root.back() == 'm') {
    minor = true;
    root.pop_back();
  }
  return {note_of(root + "4") & 15, minor};
}

struct style {
  int lead;            // instrument of the melody
  int lead_volume;     // 0-64
  bool vibrato;        // long melody notes waver
  const char* kick;    // 16 rows of a bar: x hit, . none
  const char* snare;
  const char* hat;
  const char* bass;    // 16 rows: R root, O octave up, F fifth, . none
  int pad_volume;
};

struct tune {
  const char* title;
  int speed, tempo;
  style look;
  // Three sections of four bars: melody (eight steps a bar, "-" holds, "."
  // ends the note) and one chord a bar.
  const char* melody[3];
  const char* chords[3];
  std::vector<uint8_t> orders;  // of the sections 0, 1, 2
};

std::vector<std::string> words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string w;
  while (in >> w)
    if (w != "|") out.push_back(w);
  return out;
}

constexpr int LEAD = 0, BASS_CH = 1, KICK_CH = 2, SNARE_CH = 3, PAD_CH = 4, ECHO = 5;

uint8_t from_semitones(int semitones) { return s3m::note(semitones / 12, semitones % 12); }

s3m::Pattern section(const tune& t, int k) {
  s3m::Pattern p;
  const std::vector<std::string> melody = words(t.melody[k]);
  const std::vector<std::string> chords = words(t.chords[k]);
  const style& st = t.look;
  // Melody, two rows a step, with a quieter echo of it an eighth later.
  int held = 0;
  for (size_t i = 0; i < melody.size() && i < 32; i++) {
    const std::string& w = melody[i];
    const int row = int(i) * 2;
    Cell& c = p.cells[row][LEAD];
    if (w == "-") {
      if (++held >= 2 && st.vibrato) c = {s3m::NO_NOTE, 0, s3m::NO_VOLUME, fx('H'), 0x44};
      continue;
    }
    held = 0;
    if (w == ".") {
      c = {s3m::NOTE_CUT, 0, s3m::NO_VOLUME, 0, 0};
      if (row + 3 < 64) p.cells[row + 3][ECHO] = {s3m::NOTE_CUT, 0, s3m::NO_VOLUME, 0, 0};
      continue;
    }
    const uint8_t n = uint8_t(note_of(w));
    c = {n, uint8_t(st.lead), uint8_t(st.lead_volume), 0, 0};
    if (row + 3 < 64) p.cells[row + 3][ECHO] = {n, uint8_t(st.lead), uint8_t(st.lead_volume / 4), 0, 0};
  }
  for (int bar = 0; bar < 4 && bar < int(chords.size()); bar++) {
    const chord ch = chord_of(chords[size_t(bar)]);
    const int base = bar * 16;
    // The chord, arpeggiated on the pad all bar long.
    const uint8_t arpeggio = uint8_t((ch.minor ? 3 : 4) << 4 | 7);
    for (int r = 0; r < 16; r++) {
      Cell& c = p.cells[base + r][PAD_CH];
      c.command = fx('J');
      c.info = arpeggio;
      if (r == 0) {
        c.note = from_semitones(ch.root + 36);
        c.instrument = PAD;
        c.volume = uint8_t(st.pad_volume);
      }
    }
    for (int r = 0; r < 16; r++) {
      const char b = st.bass[r];
      if (b == '.') continue;
      const int semis = ch.root + 24 + (b == 'O' ? 12 : b == 'F' ? 7 : 0);
      p.cells[base + r][BASS_CH] = {from_semitones(semis), BASS, s3m::NO_VOLUME, 0, 0};
    }
    for (int r = 0; r < 16; r++) {
      if (st.kick[r] == 'x') p.cells[base + r][KICK_CH] = {s3m::note(4, 0), KICK, s3m::NO_VOLUME, 0, 0};
      if (st.snare[r] == 'x') p.cells[base + r][SNARE_CH] = {s3m::note(4, 0), SNARE, s3m::NO_VOLUME, 0, 0};
      else if (st.hat[r] == 'x') p.cells[base + r][SNARE_CH] = {s3m::note(4, 0), HAT, uint8_t(r % 4 ? 20 : 32), 0, 0};
    }
  }
  return p;
}

std::string compose(const tune& t) {
  s3m::Song s(6);
  s.title = t.title;
  s.speed = uint8_t(t.speed);
  s.tempo = uint8_t(t.tempo);
  s.global_volume = 64;
  s.master_volume = 0x80 | 56;
  s.samples = instruments();
  for (int k = 0; k < 3; k++) s.patterns.push_back(section(t, k));
  s.orders = t.orders;
  // Channels: lead and echo apart, bass and drums in the middle.
  const uint8_t pans[6] = {4, 7, 8, 9, 11, 12};
  for (int c = 0; c < 6; c++) s.pans[c] = uint8_t(0x20 | pans[c]);
  return s3m::write(s);
}

const style bright{SQUARE, 44, true, "x.......x.x.....", "....x.......x...", "x.x.x.x.x.x.x.x.", "R...O...R.R.O...", 22};
const style woods{FLUTE, 52, true, "x.........x.....", "....x.......x...", "x.xxx.x.x.xxx.x.", "R..F..R.R..F..O.", 20};
const style cave{BELL, 54, false, "x...............", "........x.......", "x...x...x...x...", "R.......F.......", 26};
const style drive{SQUARE, 42, false, "x...x...x...x...", "....x.......x..x", "xxxxxxxxxxxxxxxx", "RRORRRORRROR.RRO", 18};
const style tense{FLUTE, 46, true, "x..x..x...x..x..", "....x.......x...", "..x...x...x...x.", "R.R.R.R.F.F.O.R.", 22};
const style heroic{SQUARE, 46, true, "x.......x.......", "....x.......x...", "x.x.x.x.x.x.x.x.", "R.....R.F.....O.", 24};
const style bouncy{SQUARE, 44, false, "x.....x.x.......", "....x.......x...", "x.x.x.x.x.x.x.x.", "R.O.R.O.R.O.F.O.", 20};
const style gentle{FLUTE, 50, true, "x...............", "........x.......", "....x.......x...", "R.......F.......", 24};
const style toybox{MUSIC_BOX, 56, false, "x.......x.......", "....x.......x...", "x.x.x.x.x.x.x.x.", "R...F...O...F...", 16};

const tune tunes[] = {
    {"Meadow Morning", 6, 125, bright,
     {"E5 - G5 - C6 - G5 E5 | A5 - - G5 E5 - C5 - | F5 - A5 - C6 - A5 F5 | G5 - - - D5 E5 F5 D5",
      "E5 - G5 - C6 - G5 E5 | A5 - - G5 E5 - C5 - | F5 - E5 - D5 - B4 D5 | C5 - - - - - . -",
      "A5 - - C6 B5 - A5 - | G5 - - B5 A5 - G5 - | E5 - G5 - C6 - B5 A5 | G5 - - - F5 - D5 -"},
     {"C Am F G", "C Am F C", "F G C G"}, {0, 1, 2, 1}},
    {"Whispering Woods", 6, 120, woods,
     {"B4 - E5 - F#5 G5 - F#5 | E5 - - - C5 D5 E5 - | D5 - B4 - G4 - B4 D5 | F#5 - - - - - E5 F#5",
      "G5 - F#5 - E5 - B4 - | C5 - E5 - G5 - - A5 | G5 - F#5 - D5 - B4 - | E5 - - - - - . -",
      "A5 - - G5 E5 - - C5 | B4 - - E5 G5 - F#5 E5 | C5 - E5 - G5 - A5 - | F#5 - - - D5 - F#5 -"},
     {"Em C G D", "C Am D Em", "Am Em C D"}, {0, 1, 2, 1}},
    {"Crystal Caves", 6, 100, cave,
     {"A5 - - - C6 - B5 - | A5 - - - F5 - - - | D5 - F5 - A5 - G5 F5 | E5 - - - G#5 - - -",
      "A5 - C6 - E6 - D6 C6 | B5 - - - A5 - F5 - | D5 - - F5 E5 - D5 - | E5 - - - - - . -",
      "F5 - - E5 D5 - - - | E5 - - - C5 - A4 - | A5 - - G5 F5 - - - | G#5 - - - B5 - - -"},
     {"Am F Dm E", "Am E Dm E", "Dm Am F E"}, {0, 1, 2, 1}},
    {"Dune Runner", 6, 150, drive,
     {"D5 - F5 D5 A5 - F5 D5 | Bb4 - D5 - F5 - D5 - | C5 - E5 - G5 - E5 C5 | D5 - - - A4 - D5 -",
      "F5 - E5 - D5 - A5 - | Bb5 - A5 - G5 - F5 - | E5 - G5 - C6 - Bb5 G5 | A5 - - - - - . -",
      "G5 - Bb5 - D6 - Bb5 G5 | F5 - - A5 D6 - A5 F5 | Bb5 - A5 - G5 - F5 - | E5 - - - C#5 - E5 -"},
     {"Dm Bb C Dm", "Dm Gm C A", "Gm Dm Bb A"}, {0, 1, 2, 1}},
    {"Ember Peak", 6, 160, tense,
     {"E5 - - G5 F#5 - E5 - | D#5 - E5 - F#5 - B4 - | C5 - E5 - G5 - F#5 E5 | D#5 - - - B4 - - -",
      "E5 - G5 - B5 - A5 G5 | F#5 - - - E5 - D#5 - | E5 - C5 - A4 - C5 E5 | B4 - - - - - . -",
      "A5 - - - G5 - E5 - | C6 - - - B5 - G5 - | F#5 - D#5 - B4 - D#5 F#5 | B5 - - - A5 - F#5 -"},
     {"Em Em C B", "Em B C B", "Am C B B"}, {0, 1, 2, 1}},
    {"Sky Citadel", 6, 125, heroic,
     {"F5 - Bb5 - - C6 D6 - | C6 - A5 - F5 - - - | G5 - Bb5 - D6 - C6 Bb5 | G5 - - - Eb5 - G5 -",
      "F5 - Bb5 - D6 - F6 - | Eb6 - D6 - C6 - A5 - | Bb5 - G5 - Eb5 - F5 G5 | Bb5 - - - - - . -",
      "G5 - Eb5 - G5 - Bb5 - | A5 - F5 - A5 - C6 - | Bb5 - F5 - D5 - F5 - | C5 - - - F5 - A5 -"},
     {"Bb F Gm Eb", "Bb F Eb Bb", "Eb F Bb F"}, {0, 1, 2, 1}},
    {"Bug Parade", 6, 150, bouncy,
     {"C5 E5 G5 C6 - G5 E5 G5 | D5 G5 B5 D6 - B5 G5 B5 | C5 E5 A5 C6 - A5 E5 A5 | F5 A5 C6 F6 - C6 A5 C6",
      "E6 - D6 - C6 - G5 - | D6 - C6 - B5 - G5 - | C6 - B5 - A5 - E5 - | F5 - G5 - C6 - . -",
      "A5 - G5 - F5 - E5 - | G5 - F5 - E5 - D5 - | E5 - F5 - G5 - A5 - | B5 - - - G5 - - -"},
     {"C G Am F", "C G Am F", "F C F G"}, {0, 1, 0, 2, 1}},
    {"Hall of Fame", 6, 100, gentle,
     {"A5 - - - C6 - - - | D6 - C6 - A5 - - - | Bb5 - - - A5 - G5 - | G5 - - - - - - -",
      "A5 - - - C6 - - - | F6 - E6 - D6 - - - | C6 - - - Bb5 - G5 - | F5 - - - - - . -",
      "D6 - - - C6 - A5 - | Bb5 - - - A5 - F5 - | G5 - A5 - Bb5 - D6 - | C6 - - - - - - -"},
     {"F Dm Bb C", "F Dm Bb F", "Dm F Gm C"}, {0, 1, 2, 1}},
    {"Wind-up Toys", 6, 160, toybox,
     {"F#5 A5 D6 A5 F#5 A5 D6 A5 | E5 A5 C#6 A5 E5 A5 C#6 A5 | F#5 B5 D6 B5 F#5 B5 D6 B5 | G5 B5 D6 B5 G5 B5 D6 G6",
      "A6 - F#6 - D6 - A5 - | G6 - E6 - C#6 - A5 - | F#6 - D6 - B5 - F#5 - | G5 - B5 - D6 - . -",
      "B5 - A5 - G5 - F#5 - | E5 - F#5 - G5 - A5 - | B5 - C#6 - D6 - E6 - | F#6 - - - E6 - - -"},
     {"D A Bm G", "D A Bm G", "G D Em A"}, {0, 1, 2, 1}},
};

}  // namespace

void gen_music(const std::string& out) {
  const char* names[] = {"snd/1.s3m", "snd/2.s3m", "snd/3.s3m", "snd/4.s3m", "snd/5.s3m",
                         "snd/6.s3m", "snd/demos.s3m", "snd/hiscore.s3m", "snd/toys.s3m"};
  for (int n = 0; n < 9; n++) write_file(out, names[n], compose(tunes[n]));
}

}  // namespace datagen
