// The board: the game's pools of engine objects, the mushroom field and its
// grid, bug chains and waves, effects, the floor built from the world's rows,
// and the starts of a level and of a life.
//
// Every board distance comes from the engine's cell size c at the moment it
// is used: the playfield spans X 3c to 17c and Z 4c to 14c, Z growing toward
// the player. A parked object stands at (9999, 9999, 9999); a pool's free
// objects are found by X alone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/game.h"

OBJECT_POOLS Object_Pools;
int16_t Mushroom_Grid[GRID_ROWS][GRID_COLUMNS];
int32_t Mushroom_Count = 0;

int32_t Level = 1;
int32_t World = 1;
int32_t Background_Number = 1;
int32_t Music_Number = 1;
double X_Min = 0, X_Max = 0;
int32_t Bug_Segments = 0;
double Bug_Speed = 0;
double Player_X = 0, Player_Y = 0, Player_Z = 0;
double Camera_X = 0, Camera_Y = 0, Camera_Z = 0;
double Camera_Home_X = 0, Camera_Home_Z = 0;
double Zoom_Near = 0, Zoom_Near_Max = 0, Zoom_Lift = 0, Zoom_Lift_Max = 0;
double Zoom_Near_Rate = 0, Zoom_Lift_Rate = 0;
int32_t Score = 0;
int32_t Lives = 0;
int32_t Jumps = 0;
int32_t Intro = 0, Outro = 0;
int32_t Player_Dead = 0, Life_Lost = 0;
int32_t Floor_Dirty = 0;
int32_t Place_Mushrooms_Pending = 0;
int32_t Level_Started = 0;
int32_t Horizon_Offset = 0;
double Shade_Z = 0;

double Spider_Timer = -1, Spider_Delay = 0;
double Scorpion_Timer = -1, Scorpion_Delay = 0;
double Ant_Timer = -1, Ant_Delay = 0;
double Little_Bug_Timer = -1, Little_Bug_Delay = 0;
double Pickup_Timer = 0;
int32_t Bonus_Spawns_Due = 0;
double Bonus_Spawn_Interval = 0;
double Mushroom_Timer = 0;

namespace {

constexpr int BOMB_MUSHROOM = 65;
// Grid rows 17 to 19 stay free for the player.
constexpr int FIRST_FREE_ROW = 17;
constexpr int MUSHROOM_COLUMNS = 26;
constexpr int TRAIL_EFFECTS_KEPT_FREE = 10;

// The grid cell of a board point, by floor so that points left of or above
// the grid never fall into its first column or row.
inline int grid_column(double x) { return int(std::floor((x - 3 * Cell()) / (Cell() / 2))); }
inline int grid_row(double z) { return int(std::floor((z - 4 * Cell()) / (Cell() / 2))); }

int count_free(const int16_t* pool, int size) {
  int free = 0;
  for (int i = 0; i < size; i++) free += Is_Parked(pool[i]);
  return free;
}

}  // namespace

// The kinds never change, so they hold before the first field is placed.
MUSHROOM_KIND Mushroom_Kinds[MUSHROOM_KINDS] = {
    {40, 2}, {42, 2}, {44, 3}, {47, 3}, {50, 3}, {53, 4}, {57, 4}, {61, 4},
    {65, 1}, {66, 1}, {110, 2}, {112, 2}, {114, 2}, {116, 2}, {118, 2}, {67, 1},
};

namespace {

template <size_t N>
void park_pool(const int16_t (&pool)[N]) {
  for (int16_t n : pool) Park_Object(n);
}

}  // namespace

// ---------------------------------------------------------------------------
// Objects and pools

void Park_Object(int n) { Move_Object(n, PARKED, PARKED, PARKED); }

int Is_Parked(int n) { return objects[n].x == PARKED; }

int Free_Object(const int16_t* pool, int size) {
  for (int i = 0; i < size; i++)
    if (Is_Parked(pool[i])) return pool[i];
  return 0;
}

int Near_Player(int n, double a, double b) {
  return std::fabs(objects[n].x - Player_X) < a && std::fabs(objects[n].z - Player_Z) < b;
}

void Create_Object_Pools(void) {
  OBJECT_POOLS& p = Object_Pools;
  p.player = int16_t(Create_Object(1, PARKED, PARKED, PARKED));
  p.shadow = int16_t(Create_Object(1, PARKED, PARKED, PARKED));
  for (int16_t& n : p.shots) n = int16_t(Create_Object(20, PARKED, PARKED, PARKED));
  for (int16_t& n : p.effects) n = int16_t(Create_Object(120, PARKED, PARKED, PARKED));
  for (int16_t& n : p.mushrooms) n = int16_t(Create_Object(120, PARKED, PARKED, PARKED));
  for (int16_t& n : p.enemies) n = int16_t(Create_Object(120, PARKED, PARKED, PARKED));
}

void Shade_Object(int n) {
  if (Is_Parked(n)) return;
  int brightness = int(15 - (Shade_Z - objects[n].z) / 1.5);
  objects[n].brightness = int8_t(brightness < 4 ? 4 : brightness > 15 ? 15 : brightness);
}

void Add_Score(int points) { Score += points; }

void Clear_Level_Started(void) { Level_Started = 0; }

// ---------------------------------------------------------------------------
// Bug chains

void Create_Bug(int count, double x, int where, int heading) {
  if (x < 0 || x > 13) Engine_Error("Wrong 'where' position in Create_Bug");
  const int c = Engine_Settings.Cell_Size;
  int previous = 0;
  for (int j = 0; j < count; j++) {
    int n = Free_Object(Object_Pools.enemies, ENEMY_POOL_SIZE);
    if (!n) {
      Engine_Error("Not enough enemy objects to create a new bug");
      continue;
    }
    Bug_Segments++;
    const int bug_x = int((x + 3) * c) + c / 4;
    const int bug_z = where * c - (c * j) / 2 + c / 4;
    User(n, 8) = ENEMY_BUG;
    User(n, 1) = int16_t(heading);
    User(n, 2) = int16_t(previous);
    User(n, 3) = 0;
    User(n, 4) = int16_t(Game_Random() % 2 + 1);
    User(n, 5) = int16_t(int((c / 2 + bug_z) * 10));
    User(n, 6) = HEADING_DOWN;
    User(n, 7) = int16_t(c * 1000 / 2);
    if (previous) User(previous, 3) = int16_t(n);
    Move_Object(n, bug_x, BOARD_Y, bug_z);
    previous = n;
  }
}

void Start_Bug_Wave(int level) {
  const int threshold = std::max(15, (11 - level) * 10);
  const bool two_chains = Game_Random() % 100 > threshold;
  const int total = std::min(level + 8, 20);
  if (!two_chains) {
    Create_Bug(total, 7, 4, HEADING_DOWN);
  } else {
    const int first = Game_Random() % (total - 4) + 3;
    Create_Bug(first, 4, 4, HEADING_DOWN);
    Create_Bug(total - first, 9, 4, HEADING_DOWN);
  }
  Bug_Speed = std::min(0.03, (1.2 * level + 8) / 1000);
  Spider_Delay = std::max(20.0, 200.0 - 15 * level);
  if (Spider_Timer > 0) Spider_Timer = Spider_Delay;
  Scorpion_Delay = std::max(100.0, 300.0 - 12 * level);
  if (Scorpion_Timer == -1) Scorpion_Timer = Scorpion_Delay;
  Ant_Delay = std::max(100.0, 300.0 - 12 * level);
  if (Ant_Timer == -1) Ant_Timer = Ant_Delay;
  Little_Bug_Timer = -1;
  Little_Bug_Delay = std::max(100.0, 300.0 - 10 * level);
  Bonus_Spawns_Due = 0;
  Bonus_Spawn_Interval = 0;
}

void Hide_Bugs(int) {
  for (int16_t n : Object_Pools.enemies) {
    Park_Object(n);
    objects[n].mirror_x = 0;
  }
  Bug_Segments = 0;
  Spider_Timer = 100;
  Scorpion_Timer = -1;
  Ant_Timer = -1;
}

void Set_Chain_Vertical(int segment, int v) {
  // A chain holds at most every enemy object; a broken link ends the walk.
  for (int i = 0; segment && i < ENEMY_POOL_SIZE; i++) {
    User(segment, 6) = int16_t(v);
    segment = Chain_Next(segment);
  }
}

// ---------------------------------------------------------------------------
// Mushrooms

int Create_Mushroom(double x, double z, int sprite, int grow) {
  const double half = Cell() / 2;
  const int column = grid_column(x), row = grid_row(z);
  if (sprite == -1) {
    sprite = Mushroom_Kinds[Game_Random() % 8].first_sprite;
  } else if (sprite < 0) {
    // The bomb's rows are reckoned on the point itself, not on its cell.
    if (Game_Random() % 100 >= 75 && (z - 4 * Cell()) / half <= 10) {
      sprite = BOMB_MUSHROOM;
    } else {
      sprite = Mushroom_Kinds[Game_Random() % 8].first_sprite;
    }
  }
  if (column < 0 || column >= MUSHROOM_COLUMNS || row < 0 || row >= FIRST_FREE_ROW) return -1;
  if (Mushroom_Grid[row][column]) return -1;
  const int m = Free_Object(Object_Pools.mushrooms, MUSHROOM_POOL_SIZE);
  // A sprite the level lacks was reported when it loaded.
  if (!m || !Sprite_Defined(sprite)) return -1;
  Mushroom_Count++;
  Mushroom_Grid[row][column] = int16_t(m);
  objects[m].sprite = int16_t(sprite);
  Set_Object_Sprite(m);
  if (grow) {
    User(m, 8) = 1;
    User(m, 7) = 20;
    objects[m].height = 0;
    objects[m].width = 0;
  } else {
    User(m, 8) = 0;
  }
  Move_Object(m, (column + 6) * half + Cell() / 4, BOARD_Y, (row + 8) * half + Cell() / 4);
  return m;
}

void Kill_Mushroom(int m) {
  User(m, 8) = 100;
  User(m, 7) = -20;
}

void Delete_Mushroom(int m) {
  const int column = grid_column(objects[m].x), row = grid_row(objects[m].z);
  if (column < 0 || column >= GRID_COLUMNS) {
    Engine_Error("Trying to delete a mushroom with a wrong x coordinate : %g", objects[m].x);
  } else if (row < 0 || row >= GRID_ROWS) {
    Engine_Error("Trying to delete a mushroom with a wrong z coordinate : %g", objects[m].z);
  } else {
    Mushroom_Grid[row][column] = 0;
  }
  Park_Object(m);
  Mushroom_Count--;
}

int Find_Mushroom(double x, double z, double dx, double dz) {
  const double half = Cell() / 2;
  const int r0 = int((z - 4 * Cell()) / half) - 1;
  const int k0 = int((x - 3 * Cell()) / half) - 1;
  for (int r = r0; r < r0 + 3; r++) {
    if (r < 0 || r >= GRID_ROWS) continue;
    for (int k = k0; k < k0 + 3; k++) {
      if (k < 0 || k >= GRID_COLUMNS) continue;
      const int m = Mushroom_Grid[r][k];
      if (m && std::fabs(objects[m].x - x) <= dx && std::fabs(objects[m].z - z) <= dz) return m;
    }
  }
  return 0;
}

void Place_Mushrooms(int count) {
  Mushroom_Timer = 0;
  Mushroom_Count = 0;
  const double c = Cell();
  for (int i = 0; i < count; i++) {
    double x, z;
    do {
      const int column = Game_Random() % MUSHROOM_COLUMNS;
      const int row = Game_Random() % 15;
      x = column * c / 2 + c / 4 + 3 * c;
      z = row * c / 2 + c / 4 + 5 * c;
    } while (Find_Mushroom(x, z, 1, 1));
    Create_Mushroom(x, z, -2, 1);
  }
}

void Kill_Mushrooms_Of_Sprite(int sprite) {
  for (int16_t m : Object_Pools.mushrooms)
    if (!Is_Parked(m) && objects[m].sprite == sprite) Kill_Mushroom(m);
}

// ---------------------------------------------------------------------------
// Effects

void Spawn_Effect(int sprite_offset, int phase_speed, int size, int rise_speed, double x, double y,
                  double z, int alpha) {
  if (alpha == -1) {
    // A trail leaves room for the explosions.
    if (count_free(Object_Pools.effects, EFFECT_POOL_SIZE) < TRAIL_EFFECTS_KEPT_FREE) return;
    alpha = 0;
  }
  const int n = Free_Object(Object_Pools.effects, EFFECT_POOL_SIZE);
  // A sprite the level lacks was reported when it loaded.
  if (!n || !Sprite_Defined(sprite_offset + 120)) return;
  objects[n].sprite = int16_t(sprite_offset + 120);
  Set_Object_Sprite(n);
  Move_Object(n, x, y, z);
  User(n, 1) = 0;
  User(n, 2) = int16_t(size);
  User(n, 3) = int16_t(int(y));
  User(n, 4) = 0;
  User(n, 5) = int16_t(rise_speed);
  User(n, 6) = int16_t(phase_speed);
  User(n, 8) = int16_t(alpha);
}

// ---------------------------------------------------------------------------
// Music and background

void Play_Level_Music(int n) {
  if (Demo_Playback) return;
  char name[32];
  std::snprintf(name, sizeof name, "snd\\%d.s3m", n);
  Play_Music(name);
}

void Load_Background(int n) {
  if (!Picture_Entry) {
    char name[40];
    std::snprintf(name, sizeof name, "gfx\\backgrou\\%d.png", n);
    Unload_Background();
    Load_Background_Bitmap(name);
  }
  Set_Viewport(Engine_Settings.Screen_Max_Y, Engine_Settings.Screen_Max_X);
}

// ---------------------------------------------------------------------------
// Floor

void Build_Floor(void) {
  if (!Floor_Dirty || !world) return;
  Floor_Dirty = 0;
  const int width = Engine_Settings.World_Width, depth = Engine_Settings.World_Depth;
  if (width < 17 || depth < 17) {
    // The board's rows and columns 2 to 16 must all lie in the world.
    Engine_Error("The board needs a world of at least 17 x 17 cells, not %i x %i", width, depth);
    return;
  }
  const int w = World_Slot(World);
  const int base = 30 * World_Floor_Value[w] - 30;
  bool reported = false;
  for (int i = 0; i < depth; i++) {
    for (int j = 0; j < width; j++) {
      Cell_Record& cell = world[i * width + j];
      int tile = 0;
      int altitude = -11;
      if (i >= 2 && i <= 16 && j >= 2 && j <= 16) {
        altitude = -20;
        if (Floor_Preference) tile = base + Board_Rows[w * WORLD_ROWS + i - 2][j - 2] - 64;
        if (j == 2 || j == 16) {
          tile = 0;
          altitude = -15;
        }
      }
      // A tile outside the table or not defined by the level is reported
      // once and left empty.
      if (tile && (tile < 1 || tile >= MAX_TILES || !tiles[tile].defined)) {
        if (!reported) Engine_Error("Tile %i is not defined", tile);
        reported = true;
        tile = 0;
      }
      cell.tile = int16_t(tile);
      cell.up0 = cell.up1 = cell.up2 = cell.up3 = int16_t(altitude);
      cell.down0 = cell.down1 = cell.down2 = cell.down3 = int16_t(altitude - 5);
      cell.tint = 0;
      cell.brightness = int8_t(i + 5);
    }
  }
}

double Snap_To_Grid(double v) {
  const double c = Cell(), h = c / 2, s = 50 * c;
  const double d = v + s;
  const double e = c / 4 + h * int((d - c / 4) / h);
  return std::fabs(e + h - d) <= std::fabs(d - e) ? e + h - s : e - s;
}

// ---------------------------------------------------------------------------
// Level and life

void Reset_Player(void) {
  const double c = Cell();
  Jump_Height = 0;
  Score_Seen = Score;
  Intro = 1;
  Intro_Sound_Pending = 1;
  Next_Extra_Life = 99999999;
  Player_X = 9 * c + c / 2;
  Camera_Home_X = Player_X;
  Player_Z = 12.5 * c + c / 4;
  Player_Y = BOARD_Y;
  Jumping = 0;
  Life_Lost = 0;
  Player_Dead = 0;
  Bonus_Count = 0;
  Level_Caption_Timer = 0;
  Level_End_Timer = 0;
  Bonus_Caption_Timer = 0;
  Bonus_Results_Timer = 0;
  Zoom_Near_Max = Zoom_Near = 1.7 * c;
  Zoom_Lift_Max = Zoom_Lift = 3.7 * c;
  Zoom_Near_Rate = 0.25;
  Zoom_Lift_Rate = 0.25 * 3.7 * c / (1.7 * c);
  World_Change = 0;
  Camera_X = Player_X;
  Camera_Y = 38;
  Camera_Z = Camera_Home_Z = Player_Z + 4.1 * c;
  Pickup_Timer = 270;
}

void Start_Level(void) {
  if (!Level_Loaded && !Load_Level_Files("level\\bug.def", "level\\bug.map")) return;
  Background_Number = World_Background[World_Slot(World)];
  Music_Number = 1;
  Load_Background(Background_Number);
  const int c = Engine_Settings.Cell_Size;
  const int half_player = sprites[1].width / 2;
  X_Min = half_player + 3 * c;
  X_Max = 16 * c - half_player;
  Bug_Segments = 0;
  Spider_Timer = -1;
  Level_End_Timer = 0;
  park_pool(Object_Pools.shots);
  park_pool(Object_Pools.effects);
  park_pool(Object_Pools.mushrooms);
  std::memset(Mushroom_Grid, 0, sizeof Mushroom_Grid);
  Place_Mushrooms_Pending = 1;
  Hide_Bugs(Level);
  Floor_Dirty = 1;
  Vel_X = 0;
  Level_Started = 1;
  Outro = 0;
  Horizon_Offset = 216;
  Play_Level_Music(Music_Number);
  Pending_Ticks.store(0);
  Reset_Player();
}

void Kill_Player(void) {
  if (Player_Dead || Demo_Playback || Invulnerable || Jump_Height > 0.3) return;
  Play_Sample(16);
  Spawn_Effect(0, 1, 17, 10, Player_X, Player_Y, Player_Z, 0);
  Player_Y = PARKED;
  Player_Dead = 1;
  Park_Object(Object_Pools.player);
  Park_Object(Object_Pools.shadow);
  Death_Timer = 100;
}
