// A game run depends on its seed, its inputs and its data alone: the same
// scripted run gives the same state, tick by tick, whether the shell runs
// its ticks one, seven or a random number to a frame, or the test runs them
// directly; another seed gives another run.
#include <random>
#include <set>

#include "game/tests/game_harness.h"

namespace {

using harness::Controls;
using harness::GameTest;
using harness::live;

constexpr int RUN_TICKS = 4000;

// A few thousand ticks of play: sweeps left and right under fire, jumps,
// stops, and the next-level key (a whole outro, bonus results and change of
// world) half way.
void play_script(int tick) {
  const int phase = tick % 600;
  Controls c;
  c.left = phase < 180 || (phase >= 420 && phase < 450);
  c.right = phase >= 240 && phase < 400;
  c.up = tick % 900 < 120;
  c.down = tick % 900 >= 500 && tick % 900 < 560;
  c.fire = tick % 37 != 0;
  c.jump = tick % 700 == 350;
  harness::set_slots(c);
  mapa_teclado[KEY_NEXT_LEVEL] = tick == RUN_TICKS / 2 ? 1 : 0;
}

class Determinism : public GameTest {
 protected:
  // The trace of the run, its ticks grouped into frames by `frame_ticks`
  // (or run directly when it is null).
  std::vector<uint64_t> run(unsigned seed, const std::function<int()>& frame_ticks, int level = 1) {
    if (Level_Loaded) stop_data();
    trace.clear();
    ticks_run = 0;
    reset_state();
    pf_srand(seed);
    start_game();
    Level = level;  // the intro has not yet brought the wave in
    Invulnerable = 1;
    script = [this](int tick) {
      play_script(tick);
      if (watch) watch();
    };
    while (ticks_run < RUN_TICKS) {
      if (frame_ticks) {
        run_frame(std::min(frame_ticks(), RUN_TICKS - ticks_run));
      } else {
        run_ticks(1);
      }
    }
    script = nullptr;
    Invulnerable = 0;
    return trace;
  }
  // Called before each tick of a run when set.
  std::function<void()> watch;
};

TEST_F(Determinism, SameRunWhateverTheTicksPerFrame) {
  const std::vector<uint64_t> direct = run(SEED, nullptr);
  ASSERT_EQ(direct.size(), size_t(RUN_TICKS));
  // The run did what it was scripted to: a field shot at, a new world.
  EXPECT_GT(Score, 0);
  EXPECT_EQ(World, 2);
  EXPECT_EQ(Level, 2);

  EXPECT_EQ(run(SEED, [] { return 1; }), direct);
  EXPECT_EQ(run(SEED, [] { return 7; }), direct);
  std::mt19937 frames(2024);
  std::uniform_int_distribution<int> one_to_twenty(1, 20);
  EXPECT_EQ(run(SEED, [&] { return one_to_twenty(frames); }), direct);

  const std::vector<uint64_t> other = run(SEED + 1, [] { return 7; });
  EXPECT_NE(other, direct);
  EXPECT_EQ(other.front(), direct.front());  // the intro draws nothing
}

TEST_F(Determinism, EveryEnemyKindRunsTheSameWhateverTheTicksPerFrame) {
  // From level 5, where ants and ladybugs come too: every kind is seen, and
  // shot, in the run.
  std::set<int> kinds, sprites_seen;
  watch = [&] {
    for (int n : live(Object_Pools.enemies)) {
      kinds.insert(User(n, 8));
      sprites_seen.insert(objects[n].sprite);
    }
    for (int e : live(Object_Pools.effects)) sprites_seen.insert(objects[e].sprite);
  };
  const std::vector<uint64_t> direct = run(SEED, nullptr, 5);
  watch = nullptr;
  EXPECT_EQ(kinds, (std::set<int>{ENEMY_PICKUP, ENEMY_BUG, ENEMY_SPIDER, ENEMY_SCORPION, ENEMY_ANT}));
  EXPECT_TRUE(sprites_seen.count(80) && sprites_seen.count(81));
  // Explosions of a segment, a head and some other creature.
  EXPECT_TRUE(sprites_seen.count(138) && sprites_seen.count(139));
  EXPECT_TRUE(sprites_seen.lower_bound(130) != sprites_seen.lower_bound(138));

  EXPECT_EQ(run(SEED, [] { return 1; }, 5), direct);
  EXPECT_EQ(run(SEED, [] { return 7; }, 5), direct);
  std::mt19937 frames(7);
  std::uniform_int_distribution<int> one_to_twenty(1, 20);
  EXPECT_EQ(run(SEED, [&] { return one_to_twenty(frames); }, 5), direct);
}

}  // namespace
