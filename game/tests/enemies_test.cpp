// Spiders, scorpions, ants, ladybugs and pick-ups on the generated board:
// their entries with the random draws behind them, their ways across the
// board and out, the mushrooms they drop or change, their points and
// explosions when shot, their hit boxes, the player they touch, and the
// next life or the game's end after a death. Also a level that lacks some of
// their sprites.
#include <cmath>
#include <fstream>
#include <sstream>

#include "game/tests/game_harness.h"

namespace {

using harness::GameTest;
using harness::live;

constexpr double C = 12;
constexpr double STEP = 0.3;

class Enemies : public GameTest {
 protected:
  // A game past its intro, on an empty field, with no enemy but the test's.
  void SetUp() override {
    GameTest::SetUp();
    start_on_empty_board();
    Pickup_Timer = 1e10;
  }
  void clear_board() {
    empty_board();
    Pickup_Timer = 1e10;
  }
  // An enemy of that sprite and kind standing at (x, z), its user values
  // the sprite's definition gives.
  int place(int kind, int sprite, double x, double z) {
    const int n = Free_Object(Object_Pools.enemies, ENEMY_POOL_SIZE);
    objects[n].sprite = int16_t(sprite);
    Set_Object_Sprite(n);
    User(n, 8) = int16_t(kind);
    Move_Object(n, x, BOARD_Y, z);
    return n;
  }
  int count(const std::vector<int>& samples, int n) { return int(std::count(samples.begin(), samples.end(), n)); }
};

TEST_F(Enemies, EachEntryDrawsItsValuesInOrder) {
  // A spawn timer due this tick, the values the draws give, and the enemy
  // that comes (where it stands after its first tick's move).
  struct Row {
    const char* what;
    int level;
    double* timer;
    std::vector<int> draws;
    int taken;  // values drawn
    int kind, sprite;  // sprite 0: nothing comes
    double x, z;
    int user1;  // heading, or a scorpion's start X in hundredths
    bool mirrored;
    int sample;
    std::function<void()> setup = nullptr;
  } rows[] = {
      {"spider from the left", 1, &Spider_Timer, {2, 1, 0, 700}, 4, ENEMY_SPIDER, 70, X_Min + 2,
       8 * C + STEP * 0.85 * 0.5, HEADING_RIGHT, false, 18},
      {"spider from the right", 16, &Spider_Timer, {0, 0, 0, 0}, 4, ENEMY_SPIDER, 72, X_Max - 2,
       8 * C + STEP * (2 / 3.0 + 0.85) * 0.5, HEADING_LEFT, false, 18},
      {"spider of level 8", 8, &Spider_Timer, {1, 0, 1, 5}, 4, ENEMY_SPIDER, 71,
       X_Max - 2 - 210 * (1 / 3.0 + 0.85) / 1000, 8 * C + STEP * (1 / 3.0 + 0.85) * 0.5, HEADING_LEFT, false, 18},
      {"scorpion", 1, &Scorpion_Timer, {1, 3, 5}, 3, ENEMY_SCORPION, 75, 5 * C / 2 + C / 4 + 3 * C,
       4 * C + STEP * 0.5, 6900, false, 20},
      {"no scorpion this time", 1, &Scorpion_Timer, {0}, 1, ENEMY_SCORPION, 0, 0, 0, 0, false, 0},
      {"wobbling scorpion", 4, &Scorpion_Timer, {1, 3, 4}, 3, ENEMY_SCORPION, 76, 4 * C / 2 + C / 4 + 4 * C,
       4 * C + STEP * 0.5, 7500, false, 20},
      {"fast scorpion", 20, &Scorpion_Timer, {1, 3, 2}, 3, ENEMY_SCORPION, 78, 2 * C / 2 + C / 4 + 4 * C,
       4 * C + STEP / 1.4, 6300, false, 20},
      {"bonus scorpion", 3, &Scorpion_Timer, {0, 0, 0}, 3, ENEMY_SCORPION, 75, C / 4 + 3 * C, 4 * C + STEP * 0.5,
       3900, false, 20,
       [] {
         Bonus_Spawns_Due = 3;
         Bonus_Spawn_Interval = 10;
         Level_End_Timer = 250;
       }},
      {"the last bonus scorpion, by its draw", 3, &Scorpion_Timer, {0}, 1, ENEMY_SCORPION, 0, 0, 0, 0, false, 0,
       [] {
         Bonus_Spawns_Due = 1;
         Bonus_Spawn_Interval = 10;
         Level_End_Timer = 250;
       }},
      {"ant from the left", 5, &Ant_Timer, {10, 1, 1, 0}, 4, ENEMY_ANT, 81, X_Min + 65 * STEP / 100,
       25 * C / 2 + C / 4, HEADING_RIGHT, true, 21},
      {"ladybug, second spot", 5, &Ant_Timer, {65, 0, 1, 0, 0, 4}, 6, ENEMY_ANT, 80, X_Max - 65 * STEP / 100,
       21 * C / 2 + C / 4, HEADING_LEFT, false, 22,
       [] {
         Player_X = X_Min;
         Player_Z = 25 * C / 2 + C / 4;
       }},
      {"no ant before level 4", 3, &Ant_Timer, {}, 0, ENEMY_ANT, 0, 0, 0, 0, false, 0},
      {"no ant this time", 5, &Ant_Timer, {66}, 1, ENEMY_ANT, 0, 0, 0, 0, false, 0},
      {"pick-up", 1, &Pickup_Timer, {2, 0, 1}, 3, ENEMY_PICKUP, 27, 5 * C + C / 4, 12 * C + C / 4, 599, false, 17},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    clear_board();
    Level = r.level;
    Start_Bug_Wave(r.level);
    quiet_board();
    Level_End_Timer = 0;
    Bonus_Spawns_Due = 0;
    Reset_Player();
    Intro = 0;
    if (r.setup) r.setup();
    *r.timer = 0.1;
    script_draws(r.draws);
    run_ticks(1);
    Demo_Playback = 0;
    EXPECT_EQ(Rand_Count, r.taken);
    const std::vector<int> got = live(Object_Pools.enemies);
    EXPECT_EQ(take_samples(), r.sample ? std::vector<int>{r.sample} : std::vector<int>{});
    if (!r.sprite) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    const int n = got[0];
    EXPECT_EQ(User(n, 8), r.kind);
    EXPECT_EQ(objects[n].sprite, r.sprite);
    EXPECT_EQ(objects[n].height, sprites[r.sprite].height);
    EXPECT_NEAR(objects[n].x, r.x, 1e-9);
    EXPECT_NEAR(objects[n].z, r.z, 1e-9);
    EXPECT_EQ(objects[n].y, BOARD_Y);
    EXPECT_EQ(User(n, 1), r.user1);
    EXPECT_EQ(objects[n].mirror_x, r.mirrored);
    // The rest of its state, one tick on.
    if (r.kind == ENEMY_SPIDER) {
      EXPECT_EQ(User(n, 3), 1);
      EXPECT_EQ(User(n, 4), (r.draws[2] % 2) * 210);
      EXPECT_EQ(User(n, 5), r.draws[3] % 2000 + 1200 - 3);
    } else if (r.kind == ENEMY_SCORPION) {
      EXPECT_EQ(User(n, 7), 50 * C + int(-100 * (r.sprite <= 76 ? STEP * 0.5 : STEP / 1.4)));
    } else if (r.kind == ENEMY_ANT) {
      EXPECT_EQ(User(n, 2), 65);
      EXPECT_EQ(User(n, 7), 50 * C + int(-100 * 65 * STEP / 100) * (r.sprite == 81));
    }
  }
}

TEST_F(Enemies, SpawnTimersRunOutAndStartAgain) {
  Invulnerable = 1;
  Level = 5;
  Start_Bug_Wave(5);
  quiet_board();
  Spider_Timer = 0.1;
  Scorpion_Timer = Ant_Timer = 0.1;
  run_ticks(1);
  // One spider at a time: its timer stays run out while it lives, and
  // takes its delay when it goes.
  EXPECT_LE(Spider_Timer, 0);
  EXPECT_EQ(Scorpion_Timer, Scorpion_Delay);
  EXPECT_EQ(Ant_Timer, Ant_Delay);
  int spider = 0;
  for (int n : live(Object_Pools.enemies))
    if (User(n, 8) == ENEMY_SPIDER) spider = n;
  ASSERT_GT(spider, 0);
  run_ticks(50);
  EXPECT_LE(Spider_Timer, 0);
  Move_Object(spider, X_Min - 1, BOARD_Y, objects[spider].z);
  run_ticks(1);
  EXPECT_TRUE(Is_Parked(spider));
  EXPECT_EQ(Spider_Timer, Spider_Delay);
  // While a level ends, no timer runs but a bonus stage's scorpions.
  Level_End_Timer = 100;
  const double spider_timer = Spider_Timer, ant_timer = Ant_Timer, scorpion_timer = Scorpion_Timer;
  run_ticks(10);
  EXPECT_EQ(Spider_Timer, spider_timer);
  EXPECT_EQ(Ant_Timer, ant_timer);
  EXPECT_EQ(Scorpion_Timer, scorpion_timer);
  Bonus_Spawns_Due = 1;
  run_ticks(1);
  EXPECT_EQ(Scorpion_Timer, scorpion_timer - STEP);
}

TEST_F(Enemies, EachKindGoesItsWayAndLeaves) {
  Invulnerable = 1;
  // A spider zigzags down to 12.7c and back up to 9.5c, drifting sideways,
  // until it leaves by a side.
  const int spider = place(ENEMY_SPIDER, 71, X_Max - 2, 8 * C);
  User(spider, 1) = HEADING_LEFT;
  User(spider, 3) = 1;
  User(spider, 4) = 210;
  User(spider, 5) = 30000;
  const double f = 1 / 3.0 + 0.85, v = STEP * f * 0.5;
  run_ticks(10);
  EXPECT_NEAR(objects[spider].z, 8 * C + 10 * v, 1e-9);
  EXPECT_NEAR(objects[spider].x, X_Max - 2 - 10 * 210 * f / 1000, 1e-9);
  EXPECT_EQ(User(spider, 5), 30000 - 10 * 3);
  int t = 0;
  while (User(spider, 3) == 1 && t++ < 1000) run_ticks(1);
  EXPECT_NEAR(objects[spider].z, 12.7 * C, v + 1e-9);
  while (User(spider, 3) == 2 && t++ < 2000) run_ticks(1);
  EXPECT_NEAR(objects[spider].z, 9.5 * C, v + 1e-9);
  Park_Object(spider);

  // A scorpion walks straight down and is gone past 13c; the wobbling kind
  // swings a cell either side of its start.
  struct Scorpion {
    int sprite;
    double v;
    int phase_step;
  } scorpions[] = {{75, STEP * 0.5, 3}, {76, STEP * 0.5, 3}, {77, STEP / 1.4, 5}, {78, STEP / 1.4, 5}};
  for (const Scorpion& s : scorpions) {
    SCOPED_TRACE(s.sprite);
    clear_board();
    const double z0 = 4 * C + 0.05;  // no tie at the far end
    const int n = place(ENEMY_SCORPION, s.sprite, 100, z0);
    User(n, 1) = 10000;
    User(n, 7) = 30000;  // no drop
    int ticks = 0;
    double low = 1e9, high = -1e9;
    while (!Is_Parked(n) && ticks < 2000) {
      const double z = objects[n].z;
      const int phase = User(n, 2);
      run_ticks(1);
      ticks++;
      if (Is_Parked(n)) break;
      EXPECT_NEAR(objects[n].z, z + s.v, 1e-9);
      const bool wobbles = s.sprite == 76 || s.sprite == 78;
      EXPECT_NEAR(objects[n].x, wobbles ? 100 + std::sin(phase / 100.0) * C : 100, 1e-9);
      EXPECT_EQ(User(n, 2), wobbles ? phase + s.phase_step : 0);
      low = std::min(low, objects[n].x);
      high = std::max(high, objects[n].x);
    }
    EXPECT_EQ(ticks, int(std::floor((13 * C - z0) / s.v)) + 1);
    if (s.sprite == 76 || s.sprite == 78) {
      EXPECT_LT(low, 100 - C + 0.5);
      EXPECT_GT(high, 100 + C - 0.5);
    }
  }
  // Its swing stays within the limits.
  clear_board();
  const int edge = place(ENEMY_SCORPION, 76, X_Min + 3, 4 * C);
  User(edge, 1) = int16_t((X_Min + 3) * 100);
  User(edge, 2) = -157;  // sin = -1
  run_ticks(1);
  EXPECT_EQ(objects[edge].x, X_Min + 2);

  // An ant or a ladybug crosses the board and is gone past the other side.
  for (bool from_left : {true, false}) {
    clear_board();
    const int n = place(ENEMY_ANT, 81, from_left ? X_Min : X_Max, 9 * C + C / 4);
    User(n, 1) = from_left ? HEADING_RIGHT : HEADING_LEFT;
    User(n, 2) = 70;
    User(n, 7) = 30000;
    objects[n].mirror_x = from_left;
    const double speed = 70 * STEP / 100;
    int ticks = 0;
    while (!Is_Parked(n) && ticks < 2000) {
      run_ticks(1);
      ticks++;
    }
    EXPECT_EQ(ticks, int(std::floor((X_Max - X_Min) / speed)) + 1);
    EXPECT_EQ(objects[n].mirror_x, 0);
  }
}

TEST_F(Enemies, LadybugTurnsTheMushroomsInItsWayIntoItsOwn) {
  const double z = 9 * C + C / 4;
  std::vector<int> field;
  for (int k = 0; k < 4; k++) field.push_back(Create_Mushroom(X_Max - 20 - 6 * k, z, 47 + 3 * k, 0));
  const int other_row = Create_Mushroom(X_Max - 20, z + C, 50, 0);
  const int n = place(ENEMY_ANT, 80, X_Max, z);
  User(n, 1) = HEADING_LEFT;
  User(n, 2) = 85;
  for (int t = 0; t < 1000 && !Is_Parked(n); t++) run_ticks(1);
  EXPECT_TRUE(Is_Parked(n));
  EXPECT_EQ(Mushroom_Count, 5);
  for (int m : live(Object_Pools.mushrooms)) {
    const bool in_row = objects[m].z == z;
    EXPECT_EQ(objects[m].sprite == 66, in_row) << objects[m].x;
    EXPECT_EQ(User(m, 8), 0);  // in at full size
  }
  EXPECT_EQ(objects[other_row].sprite, 50);
  // Its mushrooms go when the next intro ends.
  Reset_Player();
  skip_intro();
  run_ticks(100);
  EXPECT_EQ(Mushroom_Count, 1);
}

TEST_F(Enemies, ScorpionsAndAntsDropMushroomsByDepthUpToOneHundredEighty) {
  struct Row {
    const char* what;
    int kind_sprite;  // 75 scorpion, 81 ant
    double z;
    std::vector<int> draws;
    int mushrooms_before;
    bool near_player;
    int dropped;  // the sprite, 0 none
    int taken;
  } rows[] = {
      {"scorpion, upper rows: one in seven", 75, 5 * C, {8, 10, 3}, 0, false, 47, 3},
      {"scorpion, upper rows, missed", 75, 5 * C, {4}, 0, false, 0, 1},
      {"scorpion, past 7c: one in four, a bomb", 75, 8 * C, {5, 80}, 0, false, 65, 2},
      {"scorpion, past 11c: one in three", 75, 11.5 * C, {4, 10, 0}, 0, false, 40, 3},
      {"scorpion, past 11c, missed", 75, 11.5 * C, {3}, 0, false, 0, 1},
      {"field at 180", 75, 5 * C, {1}, 180, false, 0, 1},
      {"field at 179", 75, 5 * C, {1, 10, 0}, 179, false, 40, 3},
      {"by the player", 75, 11.5 * C, {1}, 0, true, 0, 1},
      {"ant", 81, 9 * C + C / 4, {1, 3}, 0, false, 116, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    clear_board();
    const bool ant = r.kind_sprite == 81;
    const double x = 100;
    const int n = place(ant ? ENEMY_ANT : ENEMY_SCORPION, r.kind_sprite, x, r.z);
    User(n, 1) = ant ? 0 : int16_t(x * 100);
    User(n, 7) = ant ? 0 : 1;  // runs out on this tick (an ant here does not move)
    if (r.near_player) {
      Player_X = x + 3;
      Player_Z = r.z + 3;
    }
    const int32_t count = Mushroom_Count;
    Mushroom_Count = r.mushrooms_before;
    script_draws(r.draws);
    run_ticks(1);
    Demo_Playback = 0;
    EXPECT_EQ(Rand_Count, r.taken);
    EXPECT_EQ(User(n, 7), (ant ? 0 : 1 + int(-100 * STEP * 0.5)) + 50 * int(C));
    EXPECT_EQ(Mushroom_Count, r.mushrooms_before + (r.dropped ? 1 : 0));
    Mushroom_Count = count + (r.dropped ? 1 : 0);
    const std::vector<int> got = live(Object_Pools.mushrooms);
    ASSERT_EQ(got.size(), r.dropped ? 1u : 0u);
    if (!r.dropped) continue;
    EXPECT_EQ(objects[got[0]].sprite, r.dropped);
    EXPECT_EQ(User(got[0], 8), 1);  // it grows in
    EXPECT_LT(std::fabs(objects[got[0]].x - x), C / 2);
    EXPECT_LT(std::fabs(objects[got[0]].z - objects[n].z), C / 2);
    Reset_Player();
    Intro = 0;
  }
}

TEST_F(Enemies, ShotEnemyScoresItsPointsAndExplodes) {
  struct Row {
    int kind, sprite;
    int points, effect;
    bool stops_flame;
  } rows[] = {
      {ENEMY_SPIDER, 70, 300, 130, false},  {ENEMY_SPIDER, 71, 450, 131, false},
      {ENEMY_SPIDER, 72, 600, 132, false},  {ENEMY_SCORPION, 75, 200, 133, true},
      {ENEMY_SCORPION, 76, 300, 134, true}, {ENEMY_SCORPION, 77, 400, 135, true},
      {ENEMY_SCORPION, 78, 500, 136, true}, {ENEMY_ANT, 80, 250, 137, true},
      {ENEMY_ANT, 81, 250, 137, true},
  };
  for (const Row& r : rows) {
    for (int shot_kind : {SHOT_PLAIN, SHOT_FLAME, SHOT_FRAGMENT}) {
      SCOPED_TRACE(testing::Message() << r.sprite << " shot kind " << shot_kind);
      clear_board();
      const int n = place(r.kind, r.sprite, 100, 8 * C);
      objects[n].mirror_x = 1;
      Spider_Timer = -1;
      Spider_Delay = 123;
      const int32_t score = Score, bonus = Bonus_Count;
      const int shot = shoot_at(100, 8 * C, shot_kind);
      run_ticks(1);
      EXPECT_TRUE(Is_Parked(n));
      EXPECT_EQ(Score, score + r.points);
      EXPECT_EQ(Bonus_Count, bonus + (r.kind == ENEMY_SCORPION));
      // A shot spider's delay runs from this tick on.
      EXPECT_EQ(Spider_Timer, r.kind == ENEMY_SPIDER ? 123 - STEP : -1);
      EXPECT_EQ(objects[n].mirror_x, r.kind == ENEMY_ANT ? 0 : 1);
      EXPECT_EQ(Is_Parked(shot), shot_kind != SHOT_FLAME || r.stops_flame);
      // Fragments blow nothing up themselves.
      const std::vector<int> effects = live(Object_Pools.effects);
      const std::vector<int> samples = take_samples();
      if (shot_kind == SHOT_FRAGMENT) {
        EXPECT_TRUE(effects.empty());
        EXPECT_EQ(count(samples, 14), 0);
        continue;
      }
      ASSERT_EQ(effects.size(), 1u);
      EXPECT_EQ(objects[effects[0]].sprite, r.effect);
      EXPECT_EQ(User(effects[0], 2), sprites[r.effect].height);
      EXPECT_EQ(count(samples, 14), 1);
    }
  }
  Bonus_Count = 0;
}

TEST_F(Enemies, HitBoxesByKindAreStrict) {
  struct Row {
    int kind, sprite;
    double dx, dz;
    bool hit;
  } rows[] = {
      {ENEMY_SPIDER, 70, 3.45, 0, true},    {ENEMY_SPIDER, 70, 3.5, 0, false},
      {ENEMY_SPIDER, 70, 0, 2.65, true},    {ENEMY_SPIDER, 70, 0, -2.75, false},
      {ENEMY_SCORPION, 75, -1.95, 0, true}, {ENEMY_SCORPION, 75, 2.0, 0, false},
      {ENEMY_SCORPION, 75, 0, 2.75, true},  {ENEMY_SCORPION, 75, 0, 2.85, false},
      {ENEMY_ANT, 81, 2.15, 0, true},       {ENEMY_ANT, 81, 2.2, 0, false},
      {ENEMY_ANT, 81, 0, -1.95, true},      {ENEMY_ANT, 81, 0, 2.0, false},
      {ENEMY_BUG, 33, 2.15, 1.95, true},    {ENEMY_BUG, 33, 2.2, 0, false},
      {ENEMY_PICKUP, 26, 0, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.sprite << " at " << r.dx << ", " << r.dz);
    clear_board();
    const int n = place(r.kind, r.sprite, 100, 100);
    User(n, 1) = r.kind == ENEMY_PICKUP ? 600 : 0;  // a pick-up's lifetime; nothing else moves
    User(n, 7) = 30000;
    const int32_t score = Score;
    // A fragment does not move: it meets exactly the offset.
    const int fragment = shoot_at(100 + r.dx, 100 + r.dz, SHOT_FRAGMENT);
    run_ticks(1);
    EXPECT_EQ(Is_Parked(n), r.hit);
    EXPECT_EQ(Score > score, r.hit);
    EXPECT_TRUE(Is_Parked(fragment));
    Bug_Segments = 0;
    Level_End_Timer = 0;
    Bonus_Count = 0;
  }
}

TEST_F(Enemies, BombFragmentsHitTheEnemiesAroundIt) {
  const double x = 9 * C + C / 4, z = 8 * C + C / 4;
  const int bomb = Create_Mushroom(x, z, 65, 0);
  const int spider = place(ENEMY_SPIDER, 72, x + C, z);
  const int scorpion = place(ENEMY_SCORPION, 75, x - C, z - C / 2);
  User(scorpion, 7) = 30000;
  const int far = place(ENEMY_SPIDER, 70, x + 2 * C, z);
  Spider_Timer = -1;
  const int32_t score = Score;
  shoot_at(x, z);
  run_ticks(1);
  EXPECT_TRUE(Is_Parked(bomb));
  EXPECT_TRUE(Is_Parked(spider));
  EXPECT_TRUE(Is_Parked(scorpion));
  EXPECT_FALSE(Is_Parked(far));
  EXPECT_EQ(Score, score + 1 + 600 + 200);
  // Fifteen fragments, each with its own explosion and none left over; the
  // enemies they hit make none.
  EXPECT_TRUE(live(Object_Pools.shots).empty());
  const std::vector<int> effects = live(Object_Pools.effects);
  EXPECT_EQ(effects.size(), 15u);
  for (int e : effects) EXPECT_EQ(objects[e].sprite, 120);
  EXPECT_EQ(count(take_samples(), 14), 0);
}

TEST_F(Enemies, EffectsSwellFadeRiseAndGo) {
  Spawn_Effect(18, 1, 10, 10, 100, BOARD_Y, 100, 0);
  Spawn_Effect(5, 2, 3, 3, 80, BOARD_Y, 100, 2);
  const std::vector<int> effects = live(Object_Pools.effects);
  ASSERT_EQ(effects.size(), 2u);
  const int e = effects[0], fixed = effects[1];
  EXPECT_EQ(objects[e].sprite, 138);
  // One phase step a tick: the transparency it shows by its phase.
  const struct {
    int phase, alpha;
  } rows[] = {{1, 3}, {15, 2}, {30, 1}, {40, 0}, {70, 0}, {71, 1}, {106, 2}, {131, 3}, {150, 3}};
  int phase = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.phase);
    for (; phase < r.phase; phase++) {
      run_ticks(1);
      if (!Is_Parked(fixed)) {
        EXPECT_EQ(objects[fixed].alpha_steps, 2);
      }
    }
    EXPECT_EQ(User(e, 1), r.phase);
    // The size of the phase before this tick's step.
    EXPECT_EQ(objects[e].height, int((0.7 * std::sin((r.phase - 1) / 100.0) + 0.3) * 10));
    EXPECT_EQ(objects[e].width, objects[e].height);
    EXPECT_EQ(objects[e].alpha_steps, r.alpha);
    // Rising a tenth of a unit a tick from where it began, centred on its
    // height.
    EXPECT_NEAR(objects[e].y, (r.phase - 1) * 10 / 100.0 + int(BOARD_Y) - objects[e].height * 0.5, 1e-9);
  }
  run_ticks(1);
  EXPECT_TRUE(Is_Parked(e));
  // The faster one went sooner, after 76 ticks.
  EXPECT_TRUE(Is_Parked(fixed));
}

TEST_F(Enemies, FullEnemyPoolLetsNothingInAndTheTimersRunOn) {
  Level = 5;
  Start_Bug_Wave(5);
  quiet_board();
  for (int16_t n : Object_Pools.enemies) {
    User(n, 8) = 0;  // a still object of no kind
    Move_Object(n, 60, BOARD_Y, 60);
  }
  Spider_Timer = Scorpion_Timer = Ant_Timer = Little_Bug_Timer = Pickup_Timer = 0.1;
  const double little_bug_delay = Little_Bug_Delay;
  run_ticks(5);
  EXPECT_LE(Spider_Timer, 0);
  EXPECT_LE(Pickup_Timer, 0);
  EXPECT_NEAR(Scorpion_Timer, Scorpion_Delay - 4 * STEP, 1e-9);
  EXPECT_NEAR(Ant_Timer, Ant_Delay - 4 * STEP, 1e-9);
  EXPECT_EQ(Little_Bug_Delay, little_bug_delay - 3);
  EXPECT_EQ(Bug_Segments, 0);
  EXPECT_EQ(take_samples(), std::vector<int>{});
  // One object free: the pick-up that waited comes; the run-out spider
  // timer waits for a spider that never came.
  Park_Object(Object_Pools.enemies[10]);
  script_draws({2, 0, 1});
  run_ticks(1);
  Demo_Playback = 0;
  EXPECT_EQ(Rand_Count, 3);
  EXPECT_EQ(User(Object_Pools.enemies[10], 8), ENEMY_PICKUP);
  EXPECT_LE(Spider_Timer, 0);
}

TEST_F(Enemies, AntThatFindsNoSpotAwayFromThePlayerDoesNotCome) {
  // A recording run out of values draws zeros: the same spot, at the
  // player's corner, each time.
  Level = 5;
  Start_Bug_Wave(5);
  quiet_board();
  Player_X = X_Max;
  Player_Z = 25 * C / 2 + C / 4;
  Ant_Timer = 0.1;
  script_draws({10, 1});
  run_ticks(1);
  Demo_Playback = 0;
  EXPECT_TRUE(live(Object_Pools.enemies).empty());
  EXPECT_EQ(Rand_Count, 2 + 2 * 1000);
  EXPECT_EQ(Ant_Timer, Ant_Delay);
  EXPECT_EQ(take_samples(), std::vector<int>{});
}

TEST_F(Enemies, EnemyTouchingThePlayerKillsIt) {
  struct Row {
    int kind, sprite;
    double dx, dz;
    bool dies;
  } rows[] = {
      {ENEMY_SPIDER, 70, 2.9, 0, true},   {ENEMY_SPIDER, 70, -3, 0, false},  {ENEMY_SPIDER, 70, 0, 1.9, true},
      {ENEMY_SPIDER, 70, 0, -2, false},   {ENEMY_SCORPION, 75, -2.9, -1, true}, {ENEMY_SCORPION, 75, 3, -1, false},
      {ENEMY_ANT, 81, 2.9, 0, true},      {ENEMY_ANT, 80, 0, 2, false},     {ENEMY_BUG, 33, 2.9, 1.9, true},
      {ENEMY_BUG, 33, 3, 0, false},       {ENEMY_PICKUP, 26, 0, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.sprite << " at " << r.dx << ", " << r.dz);
    clear_board();
    Reset_Player();
    Intro = 0;
    Jump_Height = 0;
    // Nothing moves: no heading, speed, drift or way up or down.
    const int n = place(r.kind, r.sprite, Player_X + r.dx, Player_Z + r.dz - (r.kind == ENEMY_SCORPION ? STEP * 0.5 : 0));
    User(n, 1) = r.kind == ENEMY_SCORPION ? int16_t(objects[n].x * 100) : r.kind == ENEMY_PICKUP ? 600 : 0;
    User(n, 5) = User(n, 7) = 30000;
    const double x = Player_X, z = Player_Z;
    run_ticks(1);
    EXPECT_EQ(Player_Dead, r.dies);
    const std::vector<int> samples = take_samples();
    EXPECT_EQ(count(samples, 16), r.dies ? 1 : 0);
    if (!r.dies) continue;
    // It blows up where it stood.
    EXPECT_TRUE(Is_Parked(Object_Pools.player));
    const std::vector<int> effects = live(Object_Pools.effects);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(objects[effects[0]].sprite, 120);
    EXPECT_EQ(objects[effects[0]].x, x);
    EXPECT_EQ(objects[effects[0]].z, z);
  }
}

TEST_F(Enemies, DeathLeadsToTheNextLifeThenToTheGamesEnd) {
  Start_New_Game();
  skip_intro();
  quiet_board();
  const int field = Mushroom_Count;
  ASSERT_EQ(Lives, 3);
  Weapon = 2;
  Ammo = 10;
  Jumps = 1;
  for (int lives_left : {2, 1, 0}) {
    SCOPED_TRACE(lives_left);
    // A spider on the player.
    Spider_Timer = -1;
    const int n = place(ENEMY_SPIDER, 70, Player_X, Player_Z);
    User(n, 5) = 30000;
    run_frame(1);
    ASSERT_TRUE(Player_Dead);
    // A hundred units later the life is lost; the next frame takes it.
    int frames = 0;
    while (!Life_Lost && frames++ < 100) run_frame(7);
    EXPECT_EQ(frames, 48);  // 334 ticks
    run_frame(1);
    EXPECT_FALSE(Life_Lost);
    EXPECT_FALSE(Player_Dead);
    EXPECT_EQ(Lives, lives_left);
    EXPECT_EQ(Weapon, 0);
    if (lives_left == 0) {
      EXPECT_EQ(Game_Over_Countdown, 150);
      EXPECT_TRUE(Paused);
      EXPECT_EQ(count(take_samples(), 11), 1);
      break;
    }
    // The next life: its intro over the same field, a new wave after it.
    EXPECT_EQ(Jumps, 5);
    EXPECT_TRUE(Intro);
    EXPECT_EQ(Spider_Timer, 100);
    EXPECT_TRUE(live(Object_Pools.enemies).empty());
    while (Intro && frames++ < 200) run_frame(3);
    EXPECT_FALSE(Intro);
    EXPECT_EQ(Bug_Segments, 9);
    EXPECT_EQ(Mushroom_Count, field);
    EXPECT_FALSE(Is_Parked(Object_Pools.player));
    EXPECT_EQ(count(take_samples(), 11), 0);
  }
  Paused = 0;
  Game_Over_Countdown = 0;
}

TEST_F(Enemies, LevelLackingTheirSpritesIsReportedOnceAtItsLoad) {
  // The board level without the down-going segment and the explosions.
  std::ifstream in(std::string(PK_RUN_DIR) + "/level/bug.def", std::ios::binary);
  std::stringstream def;
  std::string line;
  while (std::getline(in, line)) {
    const int s = line.size() > 1 && line[0] == '&' ? std::atoi(line.c_str() + 1) : 0;
    if (s == 33 || (s >= 125 && s <= 139)) continue;
    def << line << "\n";
  }
  put_data("lacking.def", def.str());
  Load_Level_Files("data\\lacking.def", "level\\bug.map");
  std::string missing;
  for (int s = 125; s <= 139; s++) missing += " " + std::to_string(s);
  EXPECT_EQ(take_boxes(),
            std::vector<std::string>{"Error: The level data\\lacking.def does not define the sprites 33" + missing});
  // Played on, it goes without those pictures and says nothing more.
  Start_New_Game();
  skip_intro();
  Invulnerable = 1;
  harness::set_slots({.fire = true});
  script = [](int) { harness::set_slots({.fire = true}); };
  run_ticks(2000);
  script = nullptr;
  const int spider = place(ENEMY_SPIDER, 70, 100, 8 * C);
  User(spider, 5) = 30000;
  shoot_at(100, 8 * C);
  run_ticks(1);
  EXPECT_TRUE(Is_Parked(spider));
  EXPECT_EQ(take_boxes(), std::vector<std::string>{});

  // A picture level shows; it is not checked.
  Picture_Entry = 1;
  Load_Level_Files("data\\lacking.def", "level\\bug.map");
  Picture_Entry = 0;
  EXPECT_EQ(take_boxes(), std::vector<std::string>{});
}

}  // namespace
