// Making attract-mode recordings: a scripted player that plays the way a good
// player does, the state a recording's playback must reproduce, and the
// record-and-check run of the recording tool.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace demo {

// FNV-1a over the bytes of the values added.
class Hash {
 public:
  template <typename T>
  void add(const T& value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (unsigned char b : bytes) h_ = (h_ ^ b) * 1099511628211ull;
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 14695981039346656037ull;
};

// The hash of what a playback reproduces: the counters (the ammunition only
// while a weapon holds it), the player, and every pooled object but the
// effects, whose flame puffs take the C library's generator, which a
// recording does not keep. A parked object counts only as parked, and a bug
// segment without its sprite.
uint64_t play_hash();

// The controls of one frame.
struct Controls {
  bool up = false, down = false, left = false, right = false, fire = false, jump = false;
};

// A player that reads the board each frame: it walks to the weapons that
// appear, shoots the lowest bug of the chains, and spiders, scorpions and
// ants in its way, taps fire rather than holding it, jumps over a spider
// close by, and steps up or down round a mushroom that blocks its way.
class Scripted_Player {
 public:
  explicit Scripted_Player(unsigned style = 0) : style_(style) {}
  Controls frame();

 private:
  // Where a shot leaving now meets the enemy, by its last frame's move.
  double meeting_x(int n) const;
  // No mushroom stands in a shot's way from the player to the enemy.
  bool clear_line(double x, double z) const;

  unsigned style_;
  unsigned frames_ = 0;
  bool fired_ = false;
  double last_x_ = 0, last_z_ = 0;
  int stuck_ = 0;
  int dodge_ = 0;  // frames of stepping round a mushroom, + up, - down
  // Every object's position at the last frame, and whether it was in play.
  struct Seen {
    double x = 0, z = 0;
    bool live = false;
  };
  Seen seen_[1000];
  Seen last_[1000];
};

// One recording as the tool makes it.
struct Take {
  std::string file;    // the recording's name, "level01.dem"
  unsigned seed;       // the random generator's seed for the game
  unsigned style;      // the scripted player's
  int32_t play_ticks;  // ticks of play after the first intro
};

// The end of a recording, or of its playback.
struct End_State {
  int32_t score = 0;
  uint64_t hash = 0;
  int32_t steps = 0;
  int32_t values = 0;
};

// Called before each tick of a run, when set.
using Tick_Watch = std::function<void()>;
// The ticks each frame of a run hands the game.
using Frame_Ticks = std::function<int()>;

// Plays a new game at level 1 (invulnerable, the recording started by its
// key in the first intro, ended by Esc) with the scripted player, in the
// game's own frames of one to three ticks, from the current folder, whose
// data the game reads (Game_Init has run); the recording is written where the
// game writes it (Recording is clear again once it has). The state at its
// end.
End_State record(const Take& take, const Tick_Watch& watch = nullptr);

// Starts the next entry of the attract mode's list given, a recording, and
// plays it in frames of those ticks until its last recorded step has run:
// the state then.
End_State play_back(const char* list_name, const Frame_Ticks& frame_ticks, const Tick_Watch& watch = nullptr);

}  // namespace demo
