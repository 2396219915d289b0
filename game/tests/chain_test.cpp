// Bug chains on the generated board: their turns at mushrooms, at the sides
// and at segments in the way, the way down to the player's rows and the
// swing between their rows, the little bugs they call, a shot segment's
// mushroom and the split of its chain, and links that lead nowhere.
#include <cmath>

#include "game/tests/game_harness.h"

namespace {

using harness::chains;
using harness::GameTest;
using harness::live;

constexpr double C = 12;

struct Decision {
  int heading;
  double x, z;
};

class Chains : public GameTest {
 protected:
  // A game past its intro, on an empty field, with no enemy but the test's.
  void SetUp() override {
    GameTest::SetUp();
    start_on_empty_board();
    Invulnerable = 1;
  }
  // A chain coming straight down in column x, its head in row `where`, that
  // turns to `resume` once it is on the board; its segments head first.
  std::vector<int> make_chain(int count, double x, int where, int resume) {
    const int head = Free_Object(Object_Pools.enemies, ENEMY_POOL_SIZE);
    Create_Bug(count, x, where, HEADING_DOWN);
    std::vector<int> chain;
    for (int s = head; s; s = Chain_Next(s)) {
      User(s, 4) = int16_t(resume);
      chain.push_back(s);
    }
    EXPECT_EQ(int(chain.size()), count);
    return chain;
  }
  // Ticks up to the head's next decision point: the heading it took there
  // and the lattice point it stood on.
  Decision next_decision(int head) {
    for (int t = 0; t < 2000; t++) {
      const int countdown = User(head, 7);
      run_ticks(1);
      if (User(head, 7) > countdown)
        return {User(head, 1), Snap_To_Grid(objects[head].x), Snap_To_Grid(objects[head].z)};
    }
    ADD_FAILURE() << "no decision";
    return {};
  }
  // A shot that meets the object on the next tick.
  int shoot(int target, int kind = SHOT_PLAIN) { return shoot_at(objects[target].x, objects[target].z, kind); }
};

TEST_F(Chains, TurnAtMushroomsAtTheSidesAndAtSegmentsInTheWay) {
  // A chain comes down, turns left on the board, and at its second decision
  // meets what the row puts one half cell to its left (or the left side):
  // it steps half a cell down, then goes on sideways.
  struct Row {
    const char* what;
    double column;   // of Create_Bug: the head comes down at X = (column + 3)c + c/4
    int sprite;      // a grown mushroom ahead, 0 = none
    bool blocker;    // a segment standing where the head comes
    int goes_on;     // its side after the step down
    bool killed;     // the mushroom dies
  } rows[] = {
      {"mushroom", 5, 50, false, HEADING_LEFT, false},
      {"short-lived mushroom", 5, 67, false, HEADING_RIGHT, false},
      {"hard mushroom", 5, 42, false, HEADING_LEFT, true},
      {"segment in the way", 5, 0, true, HEADING_LEFT, false},
      {"left side", 0.5, 0, false, HEADING_RIGHT, false},
      {"open field", 5, 0, false, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    empty_board();
    const std::vector<int> chain = make_chain(3, r.column, 9, HEADING_LEFT);
    const int head = chain[0];
    const double x0 = int((r.column + 3) * C) + C / 4, z0 = 9 * C + C / 4;
    ASSERT_EQ(objects[head].x, x0);
    ASSERT_EQ(objects[head].z, z0);
    int m = 0;
    if (r.sprite) m = Create_Mushroom(x0 - C, z0 + C, r.sprite, 0);
    if (r.blocker) {
      Create_Bug(1, 0, 9, HEADING_DOWN);
      const int b = live(Object_Pools.enemies).back();
      User(b, 1) = 0;  // it stands still
      Move_Object(b, x0 - C / 2, BOARD_Y, z0 + C);
    }

    std::vector<Decision> expected = {
        {HEADING_LEFT, x0, z0 + C / 2},
        {HEADING_LEFT, x0 - C / 2, z0 + C},
        {HEADING_LEFT, x0 - C, z0 + 1.5 * C},
    };
    if (r.goes_on) {
      // The step down, then sideways to its side.
      const double side = r.goes_on == HEADING_LEFT ? -C / 2 : C / 2;
      expected = {
          {HEADING_LEFT, x0, z0 + C / 2},
          {HEADING_DOWN, x0 - C / 2, z0 + C},
          {r.goes_on, x0 - C / 2, z0 + 1.5 * C},
          {r.goes_on, x0 - C / 2 + side, z0 + 2 * C},
      };
    }
    // Each follower takes, at a decision, the heading its predecessor had
    // before it: the head's from as many decisions back as it stands behind.
    std::vector<int> headings = {HEADING_DOWN};
    for (size_t k = 0; k < expected.size(); k++) {
      SCOPED_TRACE(k);
      const Decision d = next_decision(head);
      EXPECT_EQ(d.heading, expected[k].heading);
      EXPECT_EQ(d.x, expected[k].x);
      EXPECT_EQ(d.z, expected[k].z);
      headings.push_back(d.heading);
      for (size_t i = 1; i < chain.size(); i++)
        EXPECT_EQ(User(chain[i], 1), headings[k + 1 >= i ? k + 1 - i : 0]) << i;
      if (k == 1 && r.sprite) {
        EXPECT_EQ(User(m, 8), r.killed ? 100 : 0);
        EXPECT_EQ(User(m, 7), r.killed ? -20 : 0);
      }
    }
    if (m) {
      EXPECT_EQ(Is_Parked(m), r.killed);
    }
  }
}

TEST_F(Chains, SegmentShowsItsHeadingAndItsWayUpOrDown) {
  const struct {
    int heading, vertical, sprite;
  } rows[] = {
      {HEADING_LEFT, HEADING_UP, 31},   {HEADING_LEFT, HEADING_DOWN, 34}, {HEADING_RIGHT, HEADING_UP, 32},
      {HEADING_RIGHT, HEADING_DOWN, 35}, {HEADING_UP, HEADING_DOWN, 30},  {HEADING_DOWN, HEADING_UP, 33},
  };
  const int s = make_chain(1, 5, 9, HEADING_LEFT)[0];
  for (const auto& r : rows) {
    User(s, 1) = int16_t(r.heading);
    User(s, 6) = int16_t(r.vertical);
    run_ticks(1);
    EXPECT_EQ(objects[s].sprite, r.sprite) << r.heading << " " << r.vertical;
    EXPECT_EQ(objects[s].height, sprites[r.sprite].height);
  }
}

TEST_F(Chains, ChainWindsDownToThePlayersRowsThenSwingsAndCallsLittleBugs) {
  const int head = make_chain(5, 7, 4, HEADING_RIGHT)[0];
  Bug_Speed = 0.03;  // the fastest chain, to be quick
  const double half = C / 2;
  double deepest = 0, highest_after = 1e9;
  bool went_up = false, came_down_again = false;
  int timer_started = -1, first_little_bug = -1;
  for (int t = 0; t < 4000; t++) {
    run_ticks(1);
    const Object_Record& o = objects[head];
    EXPECT_GE(o.x, X_Min - half);
    EXPECT_LE(o.x, X_Max + half);
    deepest = std::max(deepest, o.z);
    if (User(head, 6) == HEADING_UP) went_up = true;
    if (went_up) highest_after = std::min(highest_after, o.z);
    if (went_up && User(head, 6) == HEADING_DOWN) came_down_again = true;
    if (timer_started < 0 && Little_Bug_Timer > 0) {
      timer_started = t;
      EXPECT_GT(o.z, 12.5 * C);
    }
    if (first_little_bug < 0 && Bug_Segments > 5) first_little_bug = t;
  }
  // Down into the player's rows to 13c, where it turns up, and up to 8c,
  // where it turns down again.
  EXPECT_GT(deepest, 13 * C - 0.5);
  EXPECT_LT(deepest, 13 * C + half + 0.5);
  EXPECT_TRUE(came_down_again);
  EXPECT_LT(highest_after, 8 * C + 0.5);
  EXPECT_GT(highest_after, 8 * C - half - 0.5);
  // Its first turn beyond 12.5c started the little bugs' timer: each came
  // in from a side of row 9 a delay later, the delay 3 shorter each time.
  ASSERT_GE(timer_started, 0);
  EXPECT_EQ(first_little_bug - timer_started, 967);  // 290 units at 0.3
  const int little_bugs = (290 - int(Little_Bug_Delay)) / 3;
  EXPECT_GE(little_bugs, 2);
  EXPECT_EQ(Bug_Segments, 5 + little_bugs);
  const std::vector<std::vector<int>> all = chains();
  ASSERT_EQ(all.size(), size_t(1 + little_bugs));
  for (const std::vector<int>& c : all) EXPECT_EQ(c.size(), c[0] == head ? 5u : 1u);
  const std::vector<int> samples = take_samples();
  EXPECT_EQ(std::count(samples.begin(), samples.end(), 19), little_bugs);
}

TEST_F(Chains, LittleBugComesFromEitherSide) {
  const struct {
    int draw, heading;
    double x;
  } rows[] = {{1, HEADING_RIGHT, 3 * C + C / 4}, {0, HEADING_LEFT, int(15.5 * C) + C / 4}};
  for (const auto& r : rows) {
    quiet_board();
    take_samples();
    Little_Bug_Timer = 0.1;
    Little_Bug_Delay = 290;
    script_draws({r.draw, 1});
    run_ticks(1);
    Demo_Playback = 0;
    EXPECT_EQ(Rand_Count, 2);  // its side, then its segment's resume side
    ASSERT_EQ(chains().size(), 1u);
    const int s = chains()[0][0];
    EXPECT_EQ(User(s, 1), r.heading);
    EXPECT_NEAR(objects[s].x, r.x, 0.5);
    EXPECT_NEAR(objects[s].z, 9 * C + C / 4, 0.5);
    EXPECT_EQ(Bug_Segments, 1);
    EXPECT_EQ(Little_Bug_Timer, 287);
    EXPECT_EQ(take_samples(), std::vector<int>{19});
  }
}

TEST_F(Chains, ShotSegmentLeavesAMushroomAndSplitsItsChain) {
  struct Row {
    const char* what;
    int length, shot;
    int kind;  // of the shot
    int points, effect;
    std::vector<size_t> chains_after;
  } rows[] = {
      {"middle", 5, 2, SHOT_PLAIN, 50, 138, {2, 2}},
      {"head", 5, 0, SHOT_PLAIN, 100, 139, {4}},
      {"tail", 5, 4, SHOT_PLAIN, 50, 138, {4}},
      {"head of two", 2, 0, SHOT_PLAIN, 100, 139, {1}},
      {"middle, by a flame", 5, 2, SHOT_FLAME, 50, 138, {2, 2}},
      {"middle, by a fragment", 5, 2, SHOT_FRAGMENT, 50, 0, {2, 2}},
      {"the last one", 1, 0, SHOT_PLAIN, 100, 139, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    empty_board();
    const std::vector<int> chain = make_chain(r.length, 5, 9, HEADING_LEFT);
    const int target = chain[size_t(r.shot)];
    const double x = objects[target].x, z = objects[target].z;
    const int shot = shoot(target, r.kind);
    const int32_t score = Score;
    take_samples();
    run_ticks(1);

    EXPECT_TRUE(Is_Parked(target));
    EXPECT_EQ(Score, score + r.points);
    EXPECT_EQ(Bug_Segments, r.length - 1);
    // A flame burns on; a fragment lasts its one pass.
    EXPECT_EQ(Is_Parked(shot), r.kind != SHOT_FLAME);
    Park_Object(shot);
    std::vector<size_t> sizes;
    for (const std::vector<int>& c : chains()) sizes.push_back(c.size());
    EXPECT_EQ(sizes, r.chains_after);
    // The links across the gap are gone.
    if (r.shot + 1 < r.length) {
      EXPECT_EQ(User(chain[size_t(r.shot) + 1], 2), 0);
    }
    if (r.shot > 0) {
      EXPECT_EQ(User(chain[size_t(r.shot) - 1], 3), 0);
    }

    const int m = Find_Mushroom(x, z, C / 4, C / 4);
    const std::vector<int> effects = live(Object_Pools.effects);
    const std::vector<int> samples = take_samples();
    if (r.effect) {
      // In its place a short-lived mushroom, fading from full size.
      ASSERT_GT(m, 0);
      EXPECT_EQ(objects[m].sprite, 67);
      EXPECT_EQ(User(m, 8), 100);
      EXPECT_EQ(User(m, 7), -10);
      ASSERT_EQ(effects.size(), 1u);
      EXPECT_EQ(objects[effects[0]].sprite, r.effect);
      EXPECT_EQ(User(effects[0], 2), sprites[r.effect].height);
      EXPECT_EQ(std::count(samples.begin(), samples.end(), 14), 1);
    } else {
      EXPECT_EQ(m, 0);
      EXPECT_TRUE(effects.empty());
      EXPECT_EQ(std::count(samples.begin(), samples.end(), 14), 0);
    }
    if (r.chains_after.empty()) {
      // The wave is shot down.
      EXPECT_EQ(Level_End_Timer, 10);
      EXPECT_EQ(std::count(samples.begin(), samples.end(), 7), 1);
      Level_End_Timer = 0;
      continue;
    }
    // Both parts go on by themselves; the mushroom fades away in ten size
    // steps (50 units).
    std::vector<double> heads_z;
    for (const std::vector<int>& c : chains()) heads_z.push_back(objects[c[0]].z);
    run_ticks(190);
    const std::vector<std::vector<int>> after = chains();
    ASSERT_EQ(after.size(), heads_z.size());
    for (size_t i = 0; i < after.size(); i++) EXPECT_NE(objects[after[i][0]].z, heads_z[i]);
    if (m) {
      EXPECT_TRUE(Is_Parked(m));
    }
    EXPECT_EQ(Mushroom_Count, 0);
  }
}

TEST_F(Chains, LinksThatLeadNowhereEndTheirChain) {
  struct Row {
    const char* what;
    std::function<void(const std::vector<int>&)> spoil;
    std::vector<size_t> chains_after;
  } rows[] = {
      {"outside the object table", [](const std::vector<int>& c) { User(c[1], 3) = 5000; }, {2, 2}},
      {"a negative index", [](const std::vector<int>& c) { User(c[1], 3) = -5; }, {2, 2}},
      {"outside the enemies", [](const std::vector<int>& c) { User(c[1], 3) = int16_t(Object_Pools.player); }, {2, 2}},
      {"itself", [](const std::vector<int>& c) { User(c[1], 3) = int16_t(c[1]); }, {2, 2}},
      {"back to the head", [](const std::vector<int>& c) { User(c[3], 3) = int16_t(c[0]); }, {4}},
      {"to its predecessor", [](const std::vector<int>& c) { User(c[2], 3) = int16_t(c[1]); }, {3, 1}},
      {"a parked object",
       [](const std::vector<int>& c) { User(c[1], 3) = int16_t(Object_Pools.enemies[ENEMY_POOL_SIZE - 1]); },
       {2, 2}},
      {"ahead to nothing", [](const std::vector<int>& c) { User(c[2], 2) = 5000; }, {2, 2}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    empty_board();
    const std::vector<int> chain = make_chain(4, 5, 9, HEADING_LEFT);
    r.spoil(chain);
    std::vector<double> z;
    for (int s : chain) z.push_back(objects[s].z);
    run_ticks(1);
    // Every segment still moves, once, by the sub-steps of its chain.
    std::vector<size_t> sizes;
    for (const std::vector<int>& c : chains()) {
      sizes.push_back(c.size());
      for (int s : c) {
        const size_t i = size_t(std::find(chain.begin(), chain.end(), s) - chain.begin());
        ASSERT_LT(i, chain.size());
        EXPECT_NEAR(objects[s].z - z[i], std::max(8, 13 - int(c.size())) * Bug_Speed, 1e-9) << i;
      }
    }
    EXPECT_EQ(sizes, r.chains_after);
    // A shot at a spoilt segment writes nowhere it should not.
    shoot(chain[1]);
    run_ticks(1);
    EXPECT_TRUE(Is_Parked(chain[1]));
    EXPECT_EQ(Bug_Segments, 3);
  }
}

}  // namespace
