// The game's sound effects (snd\*.wav), synthesised: shots per weapon,
// explosions, menu blips, jingles, a jump and an extra-life fanfare.
//
// Every effect is 44100 Hz, 16-bit mono PCM in the canonical 44-byte layout
// (the format chunk directly followed by the data chunk), peaks at -3 dB and
// starts and ends at silence through short fades, so it never clicks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/datagen.h"

namespace datagen {

namespace {

constexpr int k_rate = 44100;
constexpr double k_pi = 3.14159265358979323846;

using Wave = std::vector<double>;

double note_hz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// Deterministic white noise in [-1, 1].
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed ? seed : 1) {}
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ / 2147483648.0 - 1.0;
  }

 private:
  uint32_t state_;
};

enum Shape { SINE, TRIANGLE, SOFT_SQUARE, PULSE };

// One cycle of a waveform at phase p (cycles). The square and pulse are
// rounded (a saturated sine) so they buzz without harsh aliasing.
double shape_at(Shape shape, double p) {
  double s = std::sin(2 * k_pi * p);
  switch (shape) {
    case SINE: return s;
    case TRIANGLE: {
      double f = p - std::floor(p);
      return f < 0.5 ? 4 * f - 1 : 3 - 4 * f;
    }
    case SOFT_SQUARE: return std::tanh(3.0 * s) / std::tanh(3.0);
    case PULSE: return std::tanh(2.5 * (s + 0.45)) / std::tanh(2.5 * 1.45);
  }
  return s;
}

struct Tone {
  double start = 0, length = 0.1;
  double from_hz = 440, to_hz = 440;  // an exponential glide between them
  Shape shape = SINE;
  double amp = 0.5;
  double attack = 0.004;
  double decay = 0;  // time constant of the exponential decay; 0 holds
  double vibrato_hz = 0, vibrato = 0;  // depth in semitones
};

// Adds one tone with its envelope (attack, decay, 10 ms release).
void tone(Wave& w, const Tone& t) {
  int first = int(t.start * k_rate);
  int count = int(t.length * k_rate);
  if (first + count > int(w.size())) w.resize(size_t(first + count), 0.0);
  double phase = 0;
  double release = std::min(0.010, t.length / 3);
  for (int i = 0; i < count; ++i) {
    double time = double(i) / k_rate;
    double glide = std::pow(t.to_hz / t.from_hz, time / t.length);
    double vib = t.vibrato ? std::pow(2.0, t.vibrato / 12 * std::sin(2 * k_pi * t.vibrato_hz * time)) : 1.0;
    phase += t.from_hz * glide * vib / k_rate;
    double env = t.decay > 0 ? std::exp(-time / t.decay) : 1.0;
    if (time < t.attack) env *= 0.5 - 0.5 * std::cos(k_pi * time / t.attack);
    double left = t.length - time;
    if (left < release) env *= 0.5 - 0.5 * std::cos(k_pi * left / release);
    w[size_t(first + i)] += t.amp * env * shape_at(t.shape, phase);
  }
}

struct Burst {
  double start = 0, length = 0.3;
  double amp = 0.6;
  double attack = 0.002, decay = 0.1;
  double from_cutoff = 4000, to_cutoff = 300;  // low-pass corner glide (Hz)
  uint32_t seed = 1;
};

// Adds filtered noise: two one-pole low-passes in a row, their corner
// gliding from bright to dull as an explosion's does.
void burst(Wave& w, const Burst& b) {
  int first = int(b.start * k_rate);
  int count = int(b.length * k_rate);
  if (first + count > int(w.size())) w.resize(size_t(first + count), 0.0);
  Noise noise(b.seed);
  double y1 = 0, y2 = 0;
  double release = std::min(0.015, b.length / 3);
  for (int i = 0; i < count; ++i) {
    double time = double(i) / k_rate;
    double cutoff = b.from_cutoff * std::pow(b.to_cutoff / b.from_cutoff, time / b.length);
    double a = 1 - std::exp(-2 * k_pi * cutoff / k_rate);
    y1 += a * (noise.next() - y1);
    y2 += a * (y1 - y2);
    double env = std::exp(-time / b.decay);
    if (time < b.attack) env *= time / b.attack;
    double left = b.length - time;
    if (left < release) env *= 0.5 - 0.5 * std::cos(k_pi * left / release);
    // The filters take level away as they close; give some back.
    w[size_t(first + i)] += b.amp * env * y2 * (1.5 + 2500.0 / (cutoff + 500));
  }
}

// A melody of notes (midi, beats) on one voice, with a soft octave below.
void melody(Wave& w, double start, double beat, const std::vector<std::pair<double, double>>& notes,
            Shape shape, double amp, double decay = 0) {
  double at = start;
  for (auto [midi, beats] : notes) {
    if (midi > 0) {
      Tone t;
      t.start = at;
      t.length = beats * beat * 0.92;
      t.from_hz = t.to_hz = note_hz(midi);
      t.shape = shape;
      t.amp = amp;
      t.decay = decay;
      t.attack = 0.006;
      tone(w, t);
      t.from_hz = t.to_hz = note_hz(midi - 12);
      t.shape = SINE;
      t.amp = amp * 0.35;
      tone(w, t);
    }
    at += beats * beat;
  }
}

// Peak at -3 dB, 3 ms fade in, 8 ms fade out, then 16-bit samples.
std::vector<int16_t> finish(Wave w) {
  double peak = 0;
  for (double v : w) peak = std::max(peak, std::fabs(v));
  double scale = peak > 0 ? 0.707 / peak : 0;
  size_t fade_in = size_t(0.003 * k_rate), fade_out = size_t(0.008 * k_rate);
  std::vector<int16_t> out(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    double g = scale;
    if (i < fade_in) g *= double(i) / fade_in;
    size_t left = w.size() - 1 - i;
    if (left < fade_out) g *= double(left) / fade_out;
    out[i] = int16_t(std::lround(std::clamp(w[i] * g, -1.0, 1.0) * 32767));
  }
  return out;
}

std::string le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
  return s;
}

std::string wav_file(const std::vector<int16_t>& samples) {
  uint32_t data = uint32_t(samples.size() * 2);
  std::string f = "RIFF" + le(36 + data, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(1, 2) +
                  le(k_rate, 4) + le(k_rate * 2, 4) + le(2, 2) + le(16, 2) + "data" + le(data, 4);
  for (int16_t s : samples) f += le(uint16_t(s), 2);
  return f;
}

// ---------------------------------------------------------------------------
// The effects

// Held notes sounding together (a chord under a melody's end).
void chord(Wave& w, double start, double length, const std::vector<double>& midis, double amp,
           double decay = 0) {
  for (double m : midis)
    tone(w, {.start = start, .length = length, .from_hz = note_hz(m), .to_hz = note_hz(m),
             .shape = TRIANGLE, .amp = amp, .decay = decay});
}

// Short notes one after another, each dying away.
Wave blips(const std::vector<double>& midis, double each, Shape shape) {
  Wave w;
  double at = 0;
  for (double m : midis) {
    tone(w, {.start = at, .length = each, .from_hz = note_hz(m), .to_hz = note_hz(m),
             .shape = shape, .amp = 0.7, .decay = each * 0.8});
    at += each * 0.9;
  }
  return w;
}

// A burst of noise with a falling boom under it.
Wave explosion(double length, double bright, double boom_hz, uint32_t seed, double decay) {
  Wave w;
  burst(w, {0, length, 0.9, 0.002, decay, bright, 150, seed});
  tone(w, {.length = length * 0.8, .from_hz = boom_hz, .to_hz = boom_hz * 0.4, .amp = 0.7,
           .decay = decay * 0.8});
  return w;
}

// Clicks of noise at a steady pace.
void clicks(Wave& w, int count, double every, double bright, uint32_t seed) {
  for (int i = 0; i < count; ++i)
    burst(w, {i * every, 0.028, 0.65, 0.001, 0.007, bright, bright / 3, seed + uint32_t(i)});
}

Wave one(const Tone& t) {
  Wave w;
  tone(w, t);
  return w;
}

// The plain blaster.
Wave weapon1() {
  return one({.length = 0.13, .from_hz = 1500, .to_hz = 380, .shape = SOFT_SQUARE, .amp = 0.8,
              .attack = 0.002, .decay = 0.06});
}

// A double shot.
Wave weapon2() {
  Wave w;
  tone(w, {.length = 0.08, .from_hz = 1900, .to_hz = 700, .shape = PULSE, .amp = 0.8,
           .attack = 0.002, .decay = 0.04});
  tone(w, {.start = 0.075, .length = 0.08, .from_hz = 1700, .to_hz = 600, .shape = PULSE,
           .amp = 0.7, .attack = 0.002, .decay = 0.04});
  return w;
}

// A heavy spread: a low zap with a crack of noise.
Wave weapon3() {
  Wave w = one({.length = 0.24, .from_hz = 900, .to_hz = 140, .shape = SOFT_SQUARE, .amp = 0.8,
                .attack = 0.002, .decay = 0.09});
  burst(w, {0, 0.12, 0.5, 0.001, 0.03, 6000, 900, 31});
  return w;
}

// A laser beam: bright, wobbling, falling.
Wave weapon4() {
  Wave w = one({.length = 0.32, .from_hz = 2400, .to_hz = 900, .amp = 0.6, .decay = 0.16,
                .vibrato_hz = 38, .vibrato = 1.5});
  tone(w, {.length = 0.32, .from_hz = 1200, .to_hz = 450, .shape = TRIANGLE, .amp = 0.35,
           .decay = 0.16, .vibrato_hz = 38, .vibrato = 1.5});
  return w;
}

// A rocket: a thump and a rising whoosh.
Wave weapon5() {
  Wave w = one({.length = 0.18, .from_hz = 140, .to_hz = 45, .amp = 0.8, .decay = 0.06});
  burst(w, {0.01, 0.42, 0.55, 0.05, 0.2, 600, 5000, 57});
  return w;
}

// The game starts: a rising arpeggio and a held chord.
Wave gamestar() {
  Wave w;
  melody(w, 0, 0.09, {{60, 1}, {64, 1}, {67, 1}, {72, 1}, {76, 1}, {79, 1}}, PULSE, 0.45);
  chord(w, 0.54, 0.5, {72, 76, 79, 84}, 0.25, 0.3);
  return w;
}

// The level is won: a fanfare.
Wave winlevel() {
  Wave w;
  melody(w, 0, 0.11,
         {{67, 1}, {67, 0.5}, {67, 0.5}, {72, 1.5}, {0, 0.5}, {71, 1}, {72, 1}, {76, 3}},
         SOFT_SQUARE, 0.4);
  chord(w, 0.77, 0.45, {64, 67, 72}, 0.2);
  return w;
}

Wave esckey() { return blips({79, 72}, 0.065, SOFT_SQUARE); }       // backing out: down
Wave menenter() { return blips({76, 83, 88}, 0.055, SOFT_SQUARE); }  // confirming: up
Wave menchang() { return blips({84}, 0.05, TRIANGLE); }             // moving: a tick
Wave hsletter() { return blips({91}, 0.045, SINE); }                // a typed letter
Wave bonussco() { return blips({88, 95}, 0.06, SINE); }             // points counted: a coin

// Game over: a slow, falling minor line.
Wave gameover() {
  Wave w;
  melody(w, 0, 0.2, {{67, 1}, {63, 1}, {60, 1}, {55, 1}, {56, 0.7}, {55, 2.3}}, TRIANGLE, 0.5,
         0.5);
  return w;
}

// The name is in: three bright notes.
Wave hsname() {
  Wave w;
  melody(w, 0, 0.1, {{76, 1}, {79, 1}, {84, 2.5}}, PULSE, 0.45);
  return w;
}

Wave eneexplo() { return explosion(0.45, 5000, 110, 7, 0.12); }
Wave bombexpl() { return explosion(1.0, 3000, 55, 19, 0.3); }

// The player's ship: a long blast with a rumble under it.
Wave plaexplo() {
  Wave w = explosion(1.3, 7000, 80, 11, 0.35);
  burst(w, {0.25, 0.9, 0.45, 0.08, 0.35, 900, 120, 13});
  return w;
}

// A mushroom bursts: a soft pop and a crumble.
Wave mushdest() {
  Wave w = one({.length = 0.09, .from_hz = 520, .to_hz = 160, .amp = 0.7, .decay = 0.03});
  burst(w, {0.01, 0.14, 0.5, 0.002, 0.04, 2500, 600, 23});
  return w;
}

// A new weapon shows: a shimmering rise.
Wave newweapo() {
  Wave w = one({.length = 0.5, .from_hz = 500, .to_hz = 2000, .shape = TRIANGLE, .amp = 0.5,
                .decay = 0.35, .vibrato_hz = 14, .vibrato = 0.6});
  tone(w, {.length = 0.5, .from_hz = 750, .to_hz = 3000, .amp = 0.3, .decay = 0.35,
           .vibrato_hz = 14, .vibrato = 0.6});
  return w;
}

// A spider: a creeping, wobbling low line.
Wave newspide() {
  Wave w;
  melody(w, 0, 0.09, {{45, 1}, {46, 1}, {45, 1}, {46, 1}, {47, 2}}, SOFT_SQUARE, 0.45);
  return w;
}

// A new bug chain: scuttling clicks over a rising buzz.
Wave newlitce() {
  Wave w = one({.length = 0.38, .from_hz = 180, .to_hz = 420, .shape = PULSE, .amp = 0.35,
                .decay = 0.3});
  clicks(w, 8, 0.045, 7000, 41);
  return w;
}

// A scorpion: a dry rattle over a low growl.
Wave newscorp() {
  Wave w = one({.length = 0.45, .from_hz = 98, .to_hz = 98, .shape = PULSE, .amp = 0.3,
                .vibrato_hz = 26, .vibrato = 1.0});
  clicks(w, 12, 0.038, 4500, 61);
  return w;
}

// An ant: quick marching ticks.
Wave newant() {
  Wave w;
  for (int i = 0; i < 6; ++i) {
    double hz = i % 2 ? 1318 : 1568;
    tone(w, {.start = i * 0.06, .length = 0.03, .from_hz = hz, .to_hz = hz, .shape = TRIANGLE,
             .amp = 0.6, .decay = 0.012});
  }
  return w;
}

// A ladybug: a cheerful two-note chirp.
Wave newladyb() {
  Wave w;
  tone(w, {.length = 0.14, .from_hz = 1050, .to_hz = 1400, .amp = 0.6, .decay = 0.08});
  tone(w, {.start = 0.15, .length = 0.14, .from_hz = 1400, .to_hz = 1900, .amp = 0.6,
           .decay = 0.08});
  return w;
}

// A weapon picked up: a fast power-up run.
Wave getnewwe() {
  Wave w;
  melody(w, 0, 0.045, {{60, 1}, {64, 1}, {67, 1}, {72, 1}, {64, 1}, {67, 1}, {72, 1}, {76, 1},
                       {67, 1}, {72, 1}, {76, 1}, {84, 3}},
         PULSE, 0.4);
  return w;
}

// A bonus stage begins: a bright jingle.
Wave bonuslev() {
  Wave w;
  melody(w, 0, 0.1, {{72, 1}, {74, 1}, {76, 1}, {79, 1}, {77, 1}, {81, 1}, {84, 3}}, TRIANGLE,
         0.5);
  return w;
}

// A bonus stage cleared: a triumphant run and a chord.
Wave bonuscle() {
  Wave w;
  melody(w, 0, 0.085, {{67, 1}, {72, 1}, {76, 1}, {79, 1}, {84, 1}, {79, 1}, {84, 4}}, PULSE,
         0.4);
  chord(w, 0.51, 0.6, {72, 76, 79}, 0.22, 0.4);
  return w;
}

// A bonus letter: a sparkling bell.
Wave bonuslet() {
  Wave w;
  const double partials[][2] = {{2093, 0.5}, {3136, 0.3}, {4186, 0.2}};
  for (const auto& p : partials)
    tone(w, {.length = 0.3, .from_hz = p[0], .to_hz = p[0], .amp = p[1], .decay = 0.1});
  return w;
}

// A jump: a springy rise.
Wave jump() {
  return one({.length = 0.3, .from_hz = 190, .to_hz = 780, .shape = SOFT_SQUARE, .amp = 0.55,
              .decay = 0.22, .vibrato_hz = 9, .vibrato = 0.4});
}

// An extra life: the fanfare climbs an octave and rings.
Wave extralif() {
  Wave w;
  melody(w, 0, 0.08, {{76, 1}, {79, 1}, {88, 1}, {84, 1}, {86, 1}, {91, 4}}, PULSE, 0.45, 0.6);
  chord(w, 0.4, 0.55, {79, 83, 86}, 0.18, 0.35);
  return w;
}

struct EFFECT {
  const char* name;
  Wave (*make)();
};

// In the order of the game's sample numbers.
const EFFECT k_effects[] = {
    {"weapon1", weapon1},   {"weapon2", weapon2},   {"weapon3", weapon3},
    {"weapon4", weapon4},   {"weapon5", weapon5},   {"gamestar", gamestar},
    {"winlevel", winlevel}, {"esckey", esckey},     {"menenter", menenter},
    {"menchang", menchang}, {"gameover", gameover}, {"hsletter", hsletter},
    {"hsname", hsname},     {"eneexplo", eneexplo}, {"mushdest", mushdest},
    {"plaexplo", plaexplo}, {"newweapo", newweapo}, {"newspide", newspide},
    {"newlitce", newlitce}, {"newscorp", newscorp}, {"newant", newant},
    {"newladyb", newladyb}, {"getnewwe", getnewwe}, {"bombexpl", bombexpl},
    {"bonuslev", bonuslev}, {"bonuscle", bonuscle}, {"bonuslet", bonuslet},
    {"bonussco", bonussco}, {"jump", jump},         {"extralif", extralif},
};

}  // namespace

void gen_sounds(const std::string& out) {
  for (const EFFECT& e : k_effects)
    write_file(out, std::string("snd/") + e.name + ".wav", wav_file(finish(e.make())));
}

}  // namespace datagen
