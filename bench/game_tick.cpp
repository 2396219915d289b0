// One Game_Tick on a full board, every pool in use and every enemy at work
// (20 shots in flight, 30 effects, 200 mushrooms all changing size, four bug
// chains each at a decision point, a spider, scorpions, ants and ladybugs
// walking through the field), beside the 10 ms of game time a tick stands
// for: "of_tick_%" is the tick's share of that budget. The board is put back
// as it was before each tick, outside the timing. Runs from any folder: the
// data set is the build's run folder.
//   bench_game_tick --benchmark_repetitions=8
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "game/game.h"

namespace {

constexpr double TICK_SECONDS = GAME_TICK_MS / 1000.0;

struct Board_State {
  std::vector<Object_Record> objects;
  std::vector<Tiles_Obj_Record> cells;
  int16_t grid[GRID_ROWS][GRID_COLUMNS];
  int32_t mushroom_count, bug_segments, score, bonus_count;
  double timers[5];
};

double* const g_timers[5] = {&Spider_Timer, &Scorpion_Timer, &Ant_Timer, &Little_Bug_Timer, &Pickup_Timer};

void save(Board_State& s) {
  const int cells = Engine_Settings.World_Width * Engine_Settings.World_Depth;
  s.objects.assign(objects, objects + MAX_OBJECTS);
  s.cells.assign(tiles_obj, tiles_obj + cells);
  std::memcpy(s.grid, Mushroom_Grid, sizeof s.grid);
  s.mushroom_count = Mushroom_Count;
  s.bug_segments = Bug_Segments;
  s.score = Score;
  s.bonus_count = Bonus_Count;
  for (int i = 0; i < 5; i++) s.timers[i] = *g_timers[i];
}

void restore(const Board_State& s) {
  std::copy(s.objects.begin(), s.objects.end(), objects);
  std::copy(s.cells.begin(), s.cells.end(), tiles_obj);
  std::memcpy(Mushroom_Grid, s.grid, sizeof s.grid);
  Mushroom_Count = s.mushroom_count;
  Bug_Segments = s.bug_segments;
  Score = Score_Seen = s.score;
  Bonus_Count = s.bonus_count;
  for (int i = 0; i < 5; i++) *g_timers[i] = s.timers[i];
  // The mushrooms' size step falls due on every measured tick.
  Mushroom_Timer = 0;
}

// An enemy of that kind and sprite at (x, z), going its way.
int enemy(int kind, int sprite, double x, double z, int heading, int speed) {
  const int n = Free_Object(Object_Pools.enemies, ENEMY_POOL_SIZE);
  if (!n) return 0;
  objects[n].sprite = int16_t(sprite);
  Set_Object_Sprite(n);
  User(n, 8) = int16_t(kind);
  User(n, 1) = int16_t(heading);
  User(n, 2) = int16_t(speed);
  User(n, 3) = 1;
  User(n, 4) = 210;
  User(n, 5) = 2000;
  User(n, 7) = 2000;
  Move_Object(n, x, BOARD_Y, z);
  return n;
}

bool full_board(void) {
  namespace fs = std::filesystem;
  fs::current_path(fs::canonical("/proc/self/exe").parent_path() / "run");
  Game_Init(0, 639, 479);
  if (!Level_Loaded) return false;
  Start_New_Game();
  for (int i = 0; i < 200 && Intro; i++) Game_Tick();
  const double c = Cell();
  // Mushrooms in every free cell of the field until the pool is used up,
  // each half grown and still growing.
  for (int row = 0; row < 17 && Mushroom_Count < MUSHROOM_POOL_SIZE; row++)
    for (int column = 0; column < 26 && Mushroom_Count < MUSHROOM_POOL_SIZE; column++)
      Create_Mushroom(3 * c + (column + 0.5) * c / 2, 4 * c + (row + 0.5) * c / 2, 53, 0);
  for (int16_t m : Object_Pools.mushrooms) {
    User(m, 8) = 50;
    User(m, 7) = 1;
  }
  // Four chains, every segment at a decision point on the measured tick.
  Hide_Bugs(Level);
  Bug_Speed = 0.03;
  const struct {
    int count;
    double x;
    int heading;
  } chains[] = {{10, 1, HEADING_RIGHT}, {10, 5, HEADING_LEFT}, {8, 9, HEADING_RIGHT}, {8, 12, HEADING_LEFT}};
  for (const auto& chain : chains) {
    const int head = Free_Object(Object_Pools.enemies, ENEMY_POOL_SIZE);
    Create_Bug(chain.count, chain.x, 9, HEADING_DOWN);
    for (int s = head; s; s = Chain_Next(s)) {
      User(s, 1) = int16_t(chain.heading);
      User(s, 7) = 5;
    }
  }
  // The other creatures fill the rest of the pool.
  enemy(ENEMY_SPIDER, 72, 100, 10 * c, HEADING_LEFT, 0);
  for (int i = 0; i < 4; i++) enemy(ENEMY_SCORPION, 75 + i, 60 + 30 * i, 6 * c + i * c, 0, 0);
  for (int i = 0; i < 4; i++) {
    enemy(ENEMY_ANT, 81, 70 + 20 * i, 7 * c + i * c + c / 4, HEADING_RIGHT, 80);
    enemy(ENEMY_ANT, 80, 80 + 20 * i, 7.5 * c + i * c + c / 4, HEADING_LEFT, 80);
  }
  while (enemy(ENEMY_PICKUP, 27, 100, 8 * c, 600, 0)) {
  }
  Invulnerable = 1;
  // Every spawn timer runs.
  Spider_Timer = Scorpion_Timer = Ant_Timer = Little_Bug_Timer = 100;
  Pickup_Timer = 0;
  for (int i = 0; i < EFFECT_POOL_SIZE; i++) Spawn_Effect(0, 1, 17, 10, 60 + i, BOARD_Y, 100, 0);
  // Shots of every weapon across the board, below the field.
  for (int i = 0; i < SHOT_POOL_SIZE; i++) {
    const int n = Object_Pools.shots[i];
    objects[n].sprite = int16_t(20 + i % 5);
    Set_Object_Sprite(n);
    User(n, 1) = int16_t(i % 5 == 4 ? SHOT_FLAME : i % 5 == 3 ? SHOT_LEFT + i % 3 : SHOT_PLAIN);
    User(n, 2) = 70;
    User(n, 7) = 15;
    User(n, 8) = 200;
    Move_Object(n, X_Min + i * 7, Player_Y + 4, 16 * c);
  }
  mapa_teclado[KEY_SPACE] = 1;
  mapa_teclado[KEY_LEFT] = 24;
  return true;
}

void BM_Game_Tick_Full_Board(benchmark::State& state) {
  static bool ready = full_board();
  if (!ready) {
    state.SkipWithError("the board level did not load");
    return;
  }
  static Board_State start;
  static bool saved = false;
  if (!saved) save(start);
  saved = true;
  std::chrono::steady_clock::duration ticking{};
  for (auto _ : state) {
    state.PauseTiming();
    restore(start);
    state.ResumeTiming();
    const auto begin = std::chrono::steady_clock::now();
    Game_Step = GAME_TICK_STEP;
    Game_Tick();
    benchmark::ClobberMemory();
    ticking += std::chrono::steady_clock::now() - begin;
  }
  const double per_tick = std::chrono::duration<double>(ticking).count() / double(state.iterations());
  state.counters["of_tick_%"] = 100 * per_tick / TICK_SECONDS;
}
BENCHMARK(BM_Game_Tick_Full_Board);

}  // namespace

BENCHMARK_MAIN();
