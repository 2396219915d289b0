// The board on the generated data: the pools, the mushroom field, the bug
// chains and speeds of each level, the floor of each world, and the helpers
// the tick leans on.
#include <cmath>

#include "game/tests/game_harness.h"

namespace {

using harness::chains;
using harness::GameTest;
using harness::live;

constexpr double C = 12;  // the board level's cell size

class Board : public GameTest {
 protected:
  // Level `level` of world 1 from its start to the end of its intro.
  void start_level(int level) {
    start_data();
    Level = level;
    World = 1;
    Start_Level();
    skip_intro();
  }
};

TEST_F(Board, LevelsOneThreeTenAndTwentyStartWithTheirFieldChainsAndSpeeds) {
  struct Row {
    int level;
    int segments;
    double speed;
    double spider, scorpion, little_bug;
  } rows[] = {
      {1, 9, 0.0092, 185, 288, 290},
      {3, 11, 0.0116, 155, 264, 270},
      {10, 18, 0.02, 50, 180, 200},
      {20, 20, 0.03, 20, 100, 100},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.level);
    start_level(r.level);
    EXPECT_EQ(Engine_Settings.Cell_Size, C);

    // Pools: made once, after the level's own objects, in their order.
    const OBJECT_POOLS& p = Object_Pools;
    EXPECT_EQ(p.shadow, p.player + 1);
    EXPECT_EQ(p.shots[0], p.shadow + 1);
    EXPECT_EQ(p.enemies[ENEMY_POOL_SIZE - 1], Last_Object);
    EXPECT_EQ(live(p.shots).size(), 0u);
    EXPECT_EQ(live(p.effects).size(), 0u);

    // The field: fifty mushrooms, each in its own grid cell above the three
    // free rows, growing in from size 1.
    EXPECT_EQ(Mushroom_Count, 50);
    const std::vector<int> field = live(p.mushrooms);
    EXPECT_EQ(field.size(), 50u);
    for (int m : field) {
      const int row = int((objects[m].z - 4 * C) / (C / 2)), column = int((objects[m].x - 3 * C) / (C / 2));
      EXPECT_EQ(Mushroom_Grid[row][column], m);
      EXPECT_GE(row, 2);
      EXPECT_LE(row, 16);
      EXPECT_LE(column, 25);
      EXPECT_EQ(User(m, 8), 1);
      EXPECT_EQ(User(m, 7), 20);
      EXPECT_EQ(objects[m].width, 0);
    }

    // The wave: one chain of every segment at x = 7, or two at x = 4 and 9,
    // heads nearest the player, segments half a cell apart.
    EXPECT_EQ(Bug_Segments, r.segments);
    const auto found = chains();
    ASSERT_GE(found.size(), 1u);
    ASSERT_LE(found.size(), 2u);
    size_t total = 0;
    for (const auto& chain : found) {
      total += chain.size();
      const double x = found.size() == 1 ? 7 : chain == found[0] ? 4 : 9;
      for (size_t j = 0; j < chain.size(); j++) {
        const int s = chain[j];
        EXPECT_EQ(objects[s].x, (x + 3) * C + C / 4);
        EXPECT_EQ(objects[s].z, 4 * C - (C * double(j)) / 2 + C / 4);
        EXPECT_EQ(User(s, 1), HEADING_DOWN);
        EXPECT_EQ(User(s, 2), j ? chain[j - 1] : 0);
        EXPECT_EQ(User(s, 6), HEADING_DOWN);
        EXPECT_EQ(User(s, 7), 6000);
        EXPECT_TRUE(User(s, 4) == 1 || User(s, 4) == 2);
      }
      if (found.size() == 2) {
        EXPECT_GE(chain.size(), 3u);
      }
    }
    EXPECT_EQ(total, size_t(r.segments));
    if (r.level == 1) {
      EXPECT_EQ(found.size(), 1u);
    }
    EXPECT_NEAR(Bug_Speed, r.speed, 1e-12);
    EXPECT_EQ(Spider_Delay, r.spider);
    EXPECT_EQ(Scorpion_Delay, r.scorpion);
    EXPECT_EQ(Ant_Delay, r.scorpion);
    EXPECT_EQ(Little_Bug_Delay, r.little_bug);
    EXPECT_EQ(Little_Bug_Timer, -1);
    stop_data();
  }
}

TEST_F(Board, TwoChainsWhenTheDrawPassesTheLevelsThreshold) {
  start_data();
  // Seeds that give a draw above 15 and one below it, for level 20.
  int both = 0;
  for (unsigned seed = 1; seed < 40; seed++) {
    Hide_Bugs(20);
    pf_srand(seed);
    const int draw = pf_rand() % 100;
    pf_srand(seed);
    Start_Bug_Wave(20);
    EXPECT_EQ(chains().size(), draw > 15 ? 2u : 1u) << seed;
    both |= draw > 15 ? 2 : 1;
  }
  EXPECT_EQ(both, 3);
}

TEST_F(Board, EveryWorldLaysItsRowsWithItsFloorValuesTiles) {
  start_data();
  ASSERT_GE(World_Count - 1, 10);
  for (World = 1; World < World_Count; World++) {
    SCOPED_TRACE(World);
    Start_Level();
    EXPECT_EQ(Background_Number, World_Background[World]);
    const int base = 30 * (World_Floor_Value[World] - 1);
    run_ticks(1);
    for (int i = 0; i < Engine_Settings.World_Depth; i++) {
      for (int j = 0; j < Engine_Settings.World_Width; j++) {
        const Cell_Record& cell = world[i * Engine_Settings.World_Width + j];
        const bool inner = i >= 2 && i <= 16 && j >= 2 && j <= 16, border = inner && (j == 2 || j == 16);
        const int tile = inner && !border ? base + Board_Rows[World * WORLD_ROWS + i - 2][j - 2] - 64 : 0;
        ASSERT_EQ(cell.tile, tile) << i << " " << j;
        const int up = border ? -15 : inner ? -20 : -11;
        EXPECT_EQ(cell.up0, up);
        EXPECT_EQ(cell.up3, up);
        EXPECT_EQ(cell.down2, up - 5);
        EXPECT_EQ(cell.brightness, i + 5);
        if (tile) {
          EXPECT_TRUE(tiles[tile].defined);
        }
      }
    }
  }
  // With the floor switched off the board keeps its shape without tiles.
  Floor_Preference = 0;
  Floor_Dirty = 1;
  Build_Floor();
  for (int i = 0; i < 400; i++) EXPECT_EQ(world[i].tile, 0);
}

TEST_F(Board, FloorOutsideTheTileTableOrTheWorldIsReportedNotWritten) {
  start_data();
  Start_Level();
  run_ticks(1);
  const int before = world[5 * 20 + 5].tile;
  // The first tile the floor lays: row 0, letter 1 of the world.
  const int letter = Board_Rows[World * WORLD_ROWS][1] - 64;
  struct Row {
    int floor_value;
    int depth;
    std::string box;
  } rows[] = {
      {11, 20, "Error: Tile " + std::to_string(300 + letter) + " is not defined"},
      {0, 20, "Error: Tile " + std::to_string(-30 + letter) + " is not defined"},
      {1, 16, "Error: The board needs a world of at least 17 x 17 cells, not 20 x 16"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.box);
    World_Floor_Value[World] = r.floor_value;
    Engine_Settings.World_Depth = r.depth;
    Floor_Dirty = 1;
    Build_Floor();
    EXPECT_EQ(take_boxes(), std::vector<std::string>{r.box});
    EXPECT_EQ(Floor_Dirty, 0);
    if (r.depth == 20) {
      EXPECT_EQ(world[5 * 20 + 5].tile, 0);
    }
  }
  Engine_Settings.World_Depth = 20;
  World_Floor_Value[World] = 1;
  Floor_Dirty = 1;
  Build_Floor();
  EXPECT_EQ(world[5 * 20 + 5].tile, before);
}

TEST_F(Board, CreateMushroomRefusesOutsideItsCellsAndPlacesAtCellCentres) {
  start_data();
  Start_Level();
  const double half = C / 2;
  auto point = [&](double column, double row) { return std::pair{3 * C + column * half, 4 * C + row * half}; };
  struct Row {
    double column, row;
    bool made;
  } rows[] = {
      {0, 0, true},     {25.9, 16.9, true}, {26, 5, false},   {27.5, 5, false}, {5, 17, false},
      {5, 19.5, false}, {5, 20, false},     {-0.5, 5, false}, {5, -0.5, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.column << "," << r.row);
    auto [x, z] = point(r.column, r.row);
    const int m = Create_Mushroom(x, z, 47, 0);
    EXPECT_EQ(m > 0, r.made);
    if (m <= 0) continue;
    EXPECT_EQ(objects[m].x, std::floor(r.column) * half + 3 * C + C / 4);
    EXPECT_EQ(objects[m].z, std::floor(r.row) * half + 4 * C + C / 4);
    EXPECT_EQ(Mushroom_Grid[int(r.row)][int(r.column)], m);
    EXPECT_EQ(objects[m].sprite, 47);
    EXPECT_EQ(User(m, 8), 0);
    // The cell is taken now.
    EXPECT_EQ(Create_Mushroom(x, z, 47, 0), -1);
  }
  EXPECT_EQ(Mushroom_Count, 2);

  // A full pool refuses too.
  for (int r = 0; r < 17 && Mushroom_Count < MUSHROOM_POOL_SIZE; r++)
    for (int k = 0; k < 26 && Mushroom_Count < MUSHROOM_POOL_SIZE; k++) Create_Mushroom(3 * C + k * half, 4 * C + r * half, 47, 1);
  EXPECT_EQ(Mushroom_Count, MUSHROOM_POOL_SIZE);
  EXPECT_EQ(Create_Mushroom(3 * C + 20 * half, 4 * C + 16 * half, 47, 1), -1);
}

TEST_F(Board, CreateMushroomDrawsItsKindAndTheBombInOrder) {
  start_data();
  Start_Level();
  const double half = C / 2;
  struct Row {
    int sprite;
    double row;  // of the grid, at the point itself
    std::vector<int32_t> draws;
    int made;  // the sprite, -1 refused
    int draws_taken;
  } rows[] = {
      {-1, 3.5, {13}, 53, 1},         // kind 13 mod 8 = 5
      {-2, 9.5, {175, 0}, 65, 1},     // 75 or more on the upper rows: the bomb
      {-2, 10.5, {175, 11}, 47, 2},   // below row 10: a kind after all
      {-2, 3.5, {74, 2}, 44, 2},      // under 75: a kind
      {-2, 17.5, {99, 4}, -1, 2},     // drawn first, refused after
      {61, 5.5, {}, 61, 0},
  };
  Demo_Playback = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.row);
    std::copy(r.draws.begin(), r.draws.end(), Rand_Table);
    Rand_Count = 0;
    const int m = Create_Mushroom(3 * C + 10.5 * half, 4 * C + r.row * half, r.sprite, 1);
    EXPECT_EQ(m > 0 ? objects[m].sprite : -1, r.made);
    EXPECT_EQ(Rand_Count, r.draws_taken);
    if (m > 0) Delete_Mushroom(m);
  }
  Demo_Playback = 0;
}

TEST_F(Board, FindMushroomIncludesItsBoundsAndDeleteClearsTheCell) {
  start_data();
  Start_Level();
  const int m = Create_Mushroom(100, 100, 50, 0);
  ASSERT_GT(m, 0);
  const double x = objects[m].x, z = objects[m].z;
  EXPECT_EQ(Find_Mushroom(x + 3, z, 3, 2), m);
  EXPECT_EQ(Find_Mushroom(x - 3, z - 2, 3, 2), m);
  EXPECT_EQ(Find_Mushroom(x + 3.001, z, 3, 2), 0);
  EXPECT_EQ(Find_Mushroom(x, z + 2.001, 3, 2), 0);
  EXPECT_EQ(Find_Mushroom(x + 14, z, 15, 2), 0);  // only the 3 x 3 cells around the point

  Delete_Mushroom(m);
  EXPECT_TRUE(Is_Parked(m));
  EXPECT_EQ(Mushroom_Count, 0);
  EXPECT_EQ(Find_Mushroom(x, z, 3, 2), 0);

  // A mushroom moved off the grid is still parked, with the message.
  const int lost = Create_Mushroom(100, 100, 50, 0);
  Move_Object(lost, 2 * C, BOARD_Y, 100);
  Delete_Mushroom(lost);
  EXPECT_TRUE(Is_Parked(lost));
  EXPECT_EQ(take_boxes(), std::vector<std::string>{"Error: Trying to delete a mushroom with a wrong x coordinate : 24"});
}

TEST_F(Board, SnapToGridTakesTheNearestLatticePointAndTheUpperOnATie) {
  start_data();
  const double rows[][2] = {{0, 3}, {2.9, 3}, {6, 9}, {5.9, 3}, {-3, -3}, {-6, -3}, {-6.1, -9}, {100, 99}, {101, 99}};
  for (const auto& r : rows) EXPECT_EQ(Snap_To_Grid(r[0]), r[1]) << r[0];
}

TEST_F(Board, KillPlayerOnlyWhenAliveOnTheFloorAndNotSpared) {
  struct Row {
    int dead, playback, invulnerable;
    double jump;
    bool dies;
  } rows[] = {
      {0, 0, 0, 0, true}, {0, 0, 0, 0.3, true}, {1, 0, 0, 0, false},
      {0, 1, 0, 0, false}, {0, 0, 1, 0, false}, {0, 0, 0, 0.31, false},
  };
  start_game();
  skip_intro();
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.dead << r.playback << r.invulnerable << r.jump);
    Reset_Player();
    Intro = 0;
    Player_Dead = r.dead;
    Demo_Playback = r.playback;
    Invulnerable = uint8_t(r.invulnerable);
    Jump_Height = r.jump;
    take_samples();
    Kill_Player();
    EXPECT_EQ(Player_Y == PARKED, r.dies);
    EXPECT_EQ(take_samples(), r.dies ? std::vector<int>{16} : std::vector<int>{});
    if (r.dies) {
      EXPECT_TRUE(Is_Parked(Object_Pools.player));
      EXPECT_EQ(Death_Timer, 100);
      for (int e : live(Object_Pools.effects)) Park_Object(e);
    }
  }
  Demo_Playback = 0;
  Invulnerable = 0;
  // The death runs out into a lost life 100 ticks later.
  Jump_Height = 0;
  Player_Dead = 0;
  Kill_Player();
  run_ticks(333);
  EXPECT_EQ(Life_Lost, 0);
  run_ticks(1);
  EXPECT_EQ(Life_Lost, 1);
}

}  // namespace
