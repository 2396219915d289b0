// The player on the generated board: movement limits, speed and friction,
// the jump, each weapon's volley with its delays and ammunition, the shots
// against mushrooms and the board's edges, pick-ups and extra lives.
#include <cmath>

#include "game/tests/game_harness.h"

namespace {

using harness::Controls;
using harness::GameTest;
using harness::live;

constexpr double C = 12;
constexpr double STEP = 0.3;

class Player : public GameTest {
 protected:
  // A game past its intro, with an empty field and no enemies to come.
  void SetUp() override {
    GameTest::SetUp();
    start_on_empty_board();
  }
  // The ticks (from 0) on which a volley left, over `count` ticks.
  std::vector<int> volleys(const std::function<Controls(int)>& controls, int count) {
    std::vector<int> out;
    for (int t = 0; t < count; t++) {
      hold(controls(t), 1);
      for (int s : take_samples())
        if (s >= 1 && s <= 5) out.push_back(t);
    }
    return out;
  }
  // A grown mushroom of that sprite straight ahead of the player's shots
  // (the player stands so that its shots fly over the mushrooms' column).
  int mushroom_ahead(int sprite, double rows_up = 4) {
    Player_X = 19 * C / 2 + C / 4 - 0.5;
    run_ticks(1);
    const int m = Create_Mushroom(Player_X + 0.5, Player_Z - rows_up * C, sprite, 0);
    EXPECT_GT(m, 0);
    EXPECT_EQ(objects[m].x, Player_X + 0.5);
    return m;
  }
  // Runs ticks until no shot is left (at most `limit`).
  int until_no_shot(int limit = 400) {
    int t = 0;
    while (t < limit && !live(Object_Pools.shots).empty()) {
      run_ticks(1);
      t++;
    }
    return t;
  }
};

TEST_F(Player, MovesWithinItsLimitsWithSpeedAndFriction) {
  EXPECT_EQ(X_Min, sprites[1].width / 2 + 3 * C);
  EXPECT_EQ(X_Max, 16 * C - sprites[1].width / 2);
  EXPECT_EQ(Player_X, 9 * C + C / 2);
  EXPECT_EQ(Player_Z, 12.5 * C + C / 4);

  // Speed from rest under a held left: 4 x 0.3 less 2 x 0.3 of friction a
  // tick, to -9; then friction alone brings it back.
  struct Row {
    Controls held;
    int ticks;
    double speed;
  } speeds[] = {
      {{.left = true}, 1, -0.6}, {{.left = true}, 4, -3.0}, {{.left = true}, 10, -9.0}, {{.left = true}, 5, -9.0},
      {{}, 1, -8.4},            {{}, 14, 0.0},             {{.right = true}, 15, 9.0}, {{}, 15, 0.0},
  };
  for (const Row& r : speeds) {
    const double x = Player_X, v = Vel_X;
    hold(r.held, r.ticks);
    EXPECT_NEAR(Vel_X, r.speed, 1e-9) << r.ticks;
    // Each tick moves by its speed x 0.3 / 7 (the first tick's speed
    // already lowered by friction).
    if (r.ticks == 1) {
      EXPECT_NEAR(Player_X, x + Vel_X * STEP / 7, 1e-9) << v;
    }
  }

  struct Limit {
    Controls held;
    double* value;
    double limit;
  } limits[] = {
      {{.left = true}, &Player_X, X_Min},
      {{.right = true}, &Player_X, X_Max},
      {{.up = true}, &Player_Z, 10 * C + C / 4},
      {{.down = true}, &Player_Z, 12.5 * C + C / 4},
  };
  for (const Limit& l : limits) {
    hold(l.held, 600);
    EXPECT_EQ(*l.value, l.limit);
    hold({}, 20);
  }
  // The sprite shows the move: up or down, then left or right.
  const struct {
    Controls held;
    int sprite;
  } sprites_shown[] = {{{.up = true}, 2}, {{.left = true}, 3}, {{.right = true}, 4}};
  for (const auto& s : sprites_shown) {
    hold(s.held, 3);
    EXPECT_EQ(objects[Object_Pools.player].sprite, s.sprite);
    hold({}, 20);
  }
  EXPECT_EQ(objects[Object_Pools.player].sprite, 1);
}

TEST_F(Player, MushroomInTheWayHoldsThePlayerWhereItWas) {
  const int m = Create_Mushroom(Player_X - 6, Player_Z - C, 47, 0);
  ASSERT_GT(m, 0);
  hold({.up = true}, 200);
  // Blocked within 2 of the mushroom's Z, beside it within 3 in X.
  EXPECT_GT(Player_Z - objects[m].z, 2);
  EXPECT_LE(Player_Z - objects[m].z, 2.15);
}

TEST_F(Player, JumpRisesToEightOverOneHundredThirtySevenTicksWithoutFiring) {
  Jumps = 2;
  struct Row {
    int tick;  // ticks since the jump key
    bool jumping;
    double height;
    int sprite;
  } rows[] = {
      {1, true, 8 * std::sin(STEP / 13), 5},
      {34, true, 8 * std::sin(34 * STEP / 13), 6},
      {68, true, 8 * std::sin(68 * STEP / 13), 8},
      {136, true, 8 * std::sin(136 * STEP / 13), 12},
      {137, false, 8 * std::sin(137 * STEP / 13), 1},
      {138, false, 0, 1},
  };
  int t = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tick);
    for (; t < r.tick; t++) hold({.fire = true, .jump = t == 0}, 1);
    EXPECT_EQ(Jumping, r.jumping);
    EXPECT_NEAR(Jump_Height, r.height, 1e-9);
    EXPECT_EQ(objects[Object_Pools.player].sprite, r.sprite);
    EXPECT_NEAR(objects[Object_Pools.player].y, Player_Y + Jump_Height, 1e-9);
    // The shadow stays on the floor under a jump above it.
    EXPECT_EQ(Is_Parked(Object_Pools.shadow), !(Jump_Height > 0));
    if (Jump_Height > 0) {
      EXPECT_EQ(objects[Object_Pools.shadow].y, Player_Y);
      EXPECT_EQ(objects[Object_Pools.shadow].z, Player_Z - 0.1);
      EXPECT_EQ(objects[Object_Pools.shadow].brightness, 0);
    }
    if (r.jumping) {
      EXPECT_TRUE(live(Object_Pools.shots).empty());
    }
  }
  EXPECT_EQ(Jumps, 1);
  EXPECT_EQ(take_samples().front(), 29);
  EXPECT_NEAR(8 * std::sin(68 * STEP / 13), 8, 0.01);
  // Fire held through the jump left its shot on the jump's last tick.
  EXPECT_EQ(live(Object_Pools.shots).size(), 1u);

  // No jumps left: the key does nothing.
  Jumps = 0;
  hold({.jump = true}, 5);
  EXPECT_FALSE(Jumping);
  EXPECT_EQ(Jump_Height, 0);
}

TEST_F(Player, EachWeaponsVolley) {
  struct Shot {
    int kind;
    double dx;  // from the player's X, after the volley's first tick
    int forward, sideways;
  };
  struct Row {
    int weapon;
    std::vector<Shot> shots;
    double repeat;
  } rows[] = {
      {0, {{0, 0.5, 200, 0}}, 15},
      {1, {{0, -0.5, 200, 0}, {0, 1.5, 200, 0}}, 15},
      {2, {{SHOT_LEFT, 0.5 - 0.48, 0, 48}, {SHOT_MIDDLE, 0.5, 180, 48}, {SHOT_RIGHT, 0.5 + 0.48, 0, 48}}, 15},
      {3, {{SHOT_LEFT, 0.5 - 0.15, 200, 15}, {SHOT_MIDDLE, 0.5, 200, 15}, {SHOT_RIGHT, 0.5 + 0.15, 200, 15}}, 15},
      {4, {{SHOT_FLAME, 0.5, 110, 0}}, 35},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.weapon);
    for (int s : live(Object_Pools.shots)) Park_Object(s);
    Weapon = r.weapon;
    Ammo = 2;
    Fire_Delay = 0;
    take_samples();
    hold({.fire = true}, 1);
    const std::vector<int> shots = live(Object_Pools.shots);
    ASSERT_EQ(shots.size(), r.shots.size());
    for (size_t k = 0; k < shots.size(); k++) {
      const int s = shots[k];
      const Shot& want = r.shots[k];
      EXPECT_EQ(objects[s].sprite, 20 + r.weapon);
      EXPECT_EQ(User(s, 1), want.kind);
      EXPECT_EQ(User(s, 8), want.forward);
      if (r.weapon >= 2 && k != 1) {
        EXPECT_EQ(User(s, 7), want.sideways);
      }
      EXPECT_NEAR(objects[s].x, Player_X + want.dx, 1e-9);
      EXPECT_EQ(objects[s].y, Player_Y + 4);
      EXPECT_NEAR(objects[s].z, Player_Z - 0.5 - want.forward * STEP / 100, 1e-9);
      if (r.weapon == 4) {
        EXPECT_EQ(User(s, 2), 70 - 3);
        EXPECT_EQ(User(s, 3), 0);
      }
    }
    EXPECT_EQ(take_samples(), std::vector<int>{r.weapon + 1});
    EXPECT_EQ(Fire_Delay, r.repeat);
    EXPECT_EQ(Ammo, r.weapon ? 1 : 2);
    EXPECT_EQ(Weapon, r.weapon);
    if (r.weapon == 0) continue;
    // The last shot of a weapon's ammunition falls back to weapon 0.
    Fire_Delay = 0;
    hold({.fire = true}, 1);
    EXPECT_EQ(Ammo, 0);
    EXPECT_EQ(Weapon, 0);
  }
}

TEST_F(Player, HeldFireRepeatsAndAReleaseShortensTheWait) {
  // Held: a volley each time the repeat delay has run out at 0.3 a tick.
  const std::vector<int> held = volleys([](int) { return Controls{.fire = true}; }, 160);
  EXPECT_EQ(held, (std::vector<int>{0, 50, 100, 150}));
  for (int s : live(Object_Pools.shots)) Park_Object(s);
  // Let go for a tick: the wait drops to the release delay of 4.
  hold({}, 60);
  const std::vector<int> tapped = volleys([](int t) { return Controls{.fire = t != 1}; }, 40);
  EXPECT_EQ(tapped, (std::vector<int>{0, 15}));

  Weapon = 4;
  Ammo = 3;
  hold({}, 200);
  const std::vector<int> flame_held = volleys([](int) { return Controls{.fire = true}; }, 200);
  EXPECT_EQ(flame_held, (std::vector<int>{0, 117}));
  Fire_Delay = 0;
  Ammo = 3;
  const std::vector<int> flame_tapped = volleys([](int t) { return Controls{.fire = t != 1}; }, 100);
  EXPECT_EQ(flame_tapped, (std::vector<int>{0, 68}));
}

TEST_F(Player, FullShotPoolFiresNothingAndSpendsNothing) {
  for (int16_t s : Object_Pools.shots) Move_Object(s, Player_X, Player_Y, 100);
  for (int16_t s : Object_Pools.shots) User(s, 8) = 0;
  Weapon = 1;
  Ammo = 5;
  hold({.fire = true}, 1);
  EXPECT_EQ(Ammo, 5);
  EXPECT_EQ(take_samples(), std::vector<int>{});
}

TEST_F(Player, ShotStopsAtAMushroomAndWearsItDown) {
  const int m = mushroom_ahead(47);  // a kind of three stages
  const int32_t score = Score;
  for (int stage : {48, 49}) {
    Fire_Delay = 0;
    hold({.fire = true}, 1);
    until_no_shot();
    EXPECT_EQ(objects[m].sprite, stage);
    EXPECT_EQ(objects[m].height, sprites[stage].height);
    EXPECT_FALSE(Is_Parked(m));
  }
  EXPECT_EQ(Score, score);
  take_samples();
  Fire_Delay = 0;
  hold({.fire = true}, 1);
  until_no_shot();
  EXPECT_TRUE(Is_Parked(m));
  EXPECT_EQ(Score, score + 1);
  EXPECT_EQ(Mushroom_Count, 0);
  EXPECT_EQ(take_samples(), (std::vector<int>{1, 15}));
}

TEST_F(Player, ShotsMeetMushroomsByTheirKindAndSize) {
  struct Row {
    int sprite;
    int size;         // size percent: 0 grown, 1 just made, 50 growing
    bool shot_stops;  // parked where the mushroom is
    int sprite_after; // 0 = destroyed
  } rows[] = {
      {40, 0, true, 40},  {43, 0, true, 43}, {66, 0, true, 66}, {67, 0, true, 67}, {50, 0, true, 51},
      {64, 0, true, 0},   {47, 1, true, 47}, {47, 50, false, 47},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sprite);
    const int m = mushroom_ahead(r.sprite);
    const double stop_z = objects[m].z + 1;
    User(m, 8) = int16_t(r.size);
    User(m, 7) = 0;
    Fire_Delay = 0;
    hold({.fire = true}, 1);
    const int shot = live(Object_Pools.shots).at(0);
    int t = until_no_shot();
    // A stopped shot ends at the mushroom, a passing one at the board's top.
    EXPECT_EQ(t < (Player_Z - stop_z) / 0.6 + 3, r.shot_stops) << t;
    EXPECT_TRUE(Is_Parked(shot));
    if (r.sprite_after) {
      EXPECT_EQ(objects[m].sprite, r.sprite_after);
      Delete_Mushroom(m);
    } else {
      EXPECT_TRUE(Is_Parked(m));
    }
    EXPECT_EQ(Mushroom_Count, 0);
  }
}

TEST_F(Player, FlameBurnsThroughAndLeavesATrail) {
  const int near = mushroom_ahead(61, 2);  // four stages
  const int hard = mushroom_ahead(41, 6);  // the hard kind's last stage
  Weapon = 4;
  Ammo = 3;
  hold({.fire = true}, 1);
  const int flame = live(Object_Pools.shots).at(0);
  int t = 0;
  // The trail's effects as each appears (its first phase step taken).
  std::vector<int> trail;
  while (!Is_Parked(flame) && t < 600) {
    run_ticks(1);
    t++;
    for (int e : live(Object_Pools.effects)) {
      if (User(e, 1) != User(e, 6)) continue;
      trail.push_back(objects[e].sprite);
      EXPECT_EQ(User(e, 2), 3);
    }
  }
  // The flame wore the mushroom down stage by stage on each tick it was
  // over it, burnt the hard kind's last stage too, and went on to the top.
  EXPECT_TRUE(Is_Parked(near));
  EXPECT_TRUE(Is_Parked(hard));
  EXPECT_GT(t, int((Player_Z - 4 * C) / (110 * STEP / 100)) - 3);
  // Trail effects every 60 of its timer at 3 a tick: sprites 125 to 129,
  // then round again.
  ASSERT_GE(trail.size(), 10u);
  for (size_t k = 0; k < trail.size(); k++) EXPECT_EQ(trail[k], 125 + int(k % 5)) << k;
}

TEST_F(Player, BombMushroomClearsTheHalfCellsAroundIt) {
  const int bomb = mushroom_ahead(65, 5);
  const double bx = objects[bomb].x, bz = objects[bomb].z;
  // Neighbours of every kind on the 5 x 3 points around it, and one outside.
  const struct {
    int dx, dz, sprite;
    bool survives;
  } around[] = {{-2, 0, 50, false}, {2, 0, 47, false}, {-1, -1, 40, true}, {1, 1, 66, true},
                {0, -1, 67, true},  {3, 0, 50, true},  {-1, 1, 64, false}};
  std::vector<int> made;
  for (const auto& a : around) made.push_back(Create_Mushroom(bx + a.dx * C / 2, bz + a.dz * C / 2, a.sprite, 0));
  take_samples();
  const int32_t score = Score;
  Fire_Delay = 0;
  hold({.fire = true}, 1);
  until_no_shot();
  EXPECT_TRUE(Is_Parked(bomb));
  int destroyed = 1;
  for (size_t i = 0; i < made.size(); i++) {
    EXPECT_EQ(Is_Parked(made[i]), !around[i].survives) << i;
    destroyed += !around[i].survives;
  }
  EXPECT_EQ(Score, score + destroyed);
  const std::vector<int> samples = take_samples();
  EXPECT_EQ(std::count(samples.begin(), samples.end(), 24), 1);
  EXPECT_EQ(std::count(samples.begin(), samples.end(), 15), destroyed);
}

TEST_F(Player, ShotsLeavingTheBoardAreParked) {
  // Up past the board's far edge.
  hold({.fire = true}, 1);
  const int up = live(Object_Pools.shots).at(0);
  hold({}, 1);
  const int t = until_no_shot();
  EXPECT_TRUE(Is_Parked(up));
  EXPECT_NEAR(t, (Player_Z - 0.5 - 4 * C) / (200 * STEP / 100), 2);
  // Sideways past the limits: the spread's outer shots.
  Weapon = 2;
  Ammo = 5;
  Fire_Delay = 0;
  hold({.fire = true}, 1);
  const std::vector<int> spread = live(Object_Pools.shots);
  ASSERT_EQ(spread.size(), 3u);
  hold({}, 1);
  const int middle_left = until_no_shot();
  for (int s : spread) EXPECT_TRUE(Is_Parked(s));
  EXPECT_GT(middle_left, 0);
  // A shot that turns back at the top comes down again: parked past the
  // player's rows, or killing a player it meets.
  for (bool up_front : {false, true}) {
    SCOPED_TRACE(up_front);
    if (up_front) hold({.up = true}, 400);
    Fire_Delay = 0;
    Weapon = 0;
    hold({.fire = true}, 1);
    const int back = live(Object_Pools.shots).at(0);
    User(back, 1) = SHOT_TURNING;
    int ticks = 0;
    while (!Is_Parked(back) && ticks < 1000) {
      run_ticks(1);
      ticks++;
    }
    EXPECT_EQ(User(back, 1), SHOT_TURNED);
    EXPECT_EQ(Player_Dead, up_front);
  }
  take_samples();
  take_boxes();
}

TEST_F(Player, ExtraLifeAtEachThresholdOnce) {
  for (int i = 0; i < 10; i++) {
    const int threshold = Extra_Life_Table[i];
    SCOPED_TRACE(threshold);
    Score = threshold - 10;
    run_ticks(2);  // a tick without points finds the next threshold
    EXPECT_EQ(Next_Extra_Life, threshold);
    const int lives = Lives;
    take_samples();
    Add_Score(60);
    run_ticks(1);
    EXPECT_EQ(Lives, lives + 1);
    EXPECT_EQ(Extra_Life_Flash, 80);
    EXPECT_EQ(take_samples(), std::vector<int>{30});
    // Points on the next tick too: the threshold is spent.
    Add_Score(10);
    run_ticks(1);
    EXPECT_EQ(Lives, lives + 1);
  }
  Score = 5000000;
  run_ticks(2);
  EXPECT_EQ(Next_Extra_Life, 99999999);
  // During a recording's playback no life is counted.
  Score = 9990;
  run_ticks(2);
  Demo_Playback = 1;
  const int lives = Lives;
  Add_Score(60);
  run_ticks(1);
  EXPECT_EQ(Lives, lives);
  Demo_Playback = 0;
}

TEST_F(Player, PickUpGivesItsWeaponAndAmmunition) {
  const struct {
    int sprite, weapon, ammo;
  } rows[] = {{26, 1, 30}, {27, 2, 25}, {28, 3, 20}, {29, 4, 3}};
  for (const auto& r : rows) {
    const int n = Object_Pools.enemies[0];
    objects[n].sprite = int16_t(r.sprite);
    Set_Object_Sprite(n);
    User(n, 8) = ENEMY_PICKUP;
    User(n, 1) = 600;
    Move_Object(n, Player_X + 2.5, BOARD_Y, Player_Z - 1.5);
    take_samples();
    run_ticks(1);
    EXPECT_TRUE(Is_Parked(n));
    EXPECT_EQ(Weapon, r.weapon);
    EXPECT_EQ(Ammo, r.ammo);
    EXPECT_EQ(Pickup_Timer, 270);
    EXPECT_EQ(take_samples(), std::vector<int>{23});
  }
}

TEST_F(Player, PickUpComesAfterItsWaitAndGoesAfterItsLifetime) {
  Pickup_Timer = 270;
  int t = 0;
  while (live(Object_Pools.enemies).empty() && t < 2000) {
    run_ticks(1);
    t++;
  }
  // 270 at 0.3 a tick, and a draw or two may fall too near the player.
  EXPECT_GE(t, 900);
  EXPECT_LE(t, 905);
  const std::vector<int> got = live(Object_Pools.enemies);
  ASSERT_EQ(got.size(), 1u);
  const int n = got[0];
  EXPECT_GE(objects[n].sprite, 26);
  EXPECT_LE(objects[n].sprite, 29);
  EXPECT_EQ(User(n, 8), ENEMY_PICKUP);
  EXPECT_EQ(take_samples(), std::vector<int>{17});
  // Not near the player, on the half-cell lattice of the pick-up rows.
  EXPECT_FALSE(Near_Player(n, 2 * C, 2 * C));
  EXPECT_EQ(std::fmod(objects[n].x - C / 4, C), 0);
  run_ticks(598);
  EXPECT_FALSE(Is_Parked(n));
  run_ticks(1);
  EXPECT_TRUE(Is_Parked(n));
  EXPECT_EQ(Pickup_Timer, 270);
}

}  // namespace
