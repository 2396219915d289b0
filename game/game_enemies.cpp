// The enemies and what meets them: the mushrooms' growing and dying, the
// weapon pick-ups, the spawns of spiders, scorpions, ants, ladybugs and
// little bugs, every enemy's movement and its contact with the player, the
// shots' collisions with mushrooms and enemies, and the effects. The bug
// chains' own movement is in game_chains.cpp.
//
// Every random draw comes from Game_Random in a fixed order, one draw to a
// statement, so that a recording plays back exactly.
#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>

#include "game/game.h"

namespace {

constexpr int BOMB_MUSHROOM = 65;
constexpr int LADYBUG_MUSHROOM = 66;
constexpr int PICKUP_LIFETIME = 600;
constexpr double PICKUP_INTERVAL = 270;
constexpr int SPIDER_FIRST = 70, SPIDER_LAST = 72;
constexpr int SCORPION_FIRST = 75, SCORPION_LAST = 78;
constexpr int LADYBUG = 80, ANT = 81;
constexpr int MUSHROOMS_DROPPED_MAX = 180;
// Far more than any board needs to find an ant a spot away from the player.
constexpr int ANT_SPOT_TRIES = 1000;

// Sprites already reported as undefined since the level loaded.
std::bitset<MAX_SPRITES> g_reported;

bool is_hard(int sprite) { return sprite >= 40 && sprite <= 46; }

// Reports an undefined sprite once for the loaded level.
void report_undefined(const char* format, int sprite) {
  if (sprite >= 0 && sprite < MAX_SPRITES) {
    if (g_reported[size_t(sprite)]) return;
    g_reported[size_t(sprite)] = true;
  }
  Engine_Error(format, sprite);
}

// Object n takes the picture and size of that sprite, its state staying;
// false when the level does not define it.
bool show_sprite(int n, int sprite, const char* format) {
  if (!Sprite_Defined(sprite)) {
    report_undefined(format, sprite);
    return false;
  }
  Object_Record& o = objects[n];
  const int16_t width = o.width;
  o.sprite = int16_t(sprite);
  o.sprite_bitmap = sprites[sprite].sprite_bitmap;
  o.height = sprites[sprite].height;
  o.width = sprites[sprite].width;
  if (o.width != width) Move_Object(n, o.x, o.y, o.z);
  return true;
}

// A new enemy of that sprite and kind in object n, its user values the
// sprite's definition gives.
void start_enemy(int n, int sprite, int kind) {
  objects[n].sprite = int16_t(sprite);
  Set_Object_Sprite(n);
  User(n, 8) = int16_t(kind);
}

int clamp_sprite(int sprite, int first, int last) { return std::min(last, std::max(first, sprite)); }

// Whether the sprite is the last stage of its kind (a sprite of no kind
// counts as one).
bool last_stage(int sprite) {
  for (const MUSHROOM_KIND& kind : Mushroom_Kinds)
    if (sprite >= kind.first_sprite && sprite < kind.first_sprite + kind.stages)
      return sprite == kind.first_sprite + kind.stages - 1;
  return true;
}

// The bomb mushroom at m sends fragments to the 5 x 3 half-cell points
// around it, each into a free shot object.
void explode(int m) {
  const double half = Cell() / 2;
  Play_Sample(24);
  const int x0 = int(objects[m].x - 2 * half), z0 = int(objects[m].z - half);
  for (int row = 0; row < 3; row++) {
    for (int column = 0; column < 5; column++) {
      const int n = Free_Object(Object_Pools.shots, SHOT_POOL_SIZE);
      if (!n) return;
      const double x = x0 + column * half, z = z0 + row * half;
      User(n, 1) = SHOT_FRAGMENT;
      Move_Object(n, x, BOARD_Y, z);
      Spawn_Effect(0, 1, 17, 10, x, BOARD_Y, z, 0);
    }
  }
}

// The shot against the mushroom it meets; true when it met one.
bool hit_mushroom(int n) {
  const int m = Find_Mushroom(objects[n].x, objects[n].z, 2, 1);
  if (!m) return false;
  const int kind = User(n, 1);
  const bool fragment = kind == SHOT_FRAGMENT, flame = kind == SHOT_FLAME;
  const int size = User(m, 8);
  if (size == 1) {
    if (!fragment) Park_Object(n);
  } else if (size == 0) {
    const int sprite = objects[m].sprite;
    if (last_stage(sprite) || fragment) {
      if (sprite == BOMB_MUSHROOM) explode(m);
      const bool survives = (sprite == LADYBUG_MUSHROOM || sprite == 67 || is_hard(sprite)) && !flame;
      if (!survives) {
        Add_Score(1);
        Delete_Mushroom(m);
        Play_Sample(15);
      }
    } else if (!is_hard(sprite)) {
      show_sprite(m, sprite + 1, "This MUSHROOM sprite number is not defined : %i");
    }
    if (!fragment && !flame) Park_Object(n);
  }
  return true;
}

// An explosion of that sprite offset, as big as the sprite is high, where
// object n stands.
void explode_at(int n, int offset) {
  const Object_Record& o = objects[n];
  Spawn_Effect(offset, 1, sprites[120 + offset].height, 10, o.x, o.y, o.z, 0);
  Play_Sample(14);
}

// The shot against the enemies, in pool order.
void hit_enemies(int n) {
  const bool fragment = User(n, 1) == SHOT_FRAGMENT, flame = User(n, 1) == SHOT_FLAME;
  for (int16_t e : Object_Pools.enemies) {
    if (Is_Parked(e)) continue;
    const int kind = User(e, 8), sprite = objects[e].sprite;
    const double a = kind == ENEMY_SPIDER ? 3.5 : kind == ENEMY_SCORPION ? 2.0 : 2.2;
    const double b = kind == ENEMY_SPIDER ? 2.7 : kind == ENEMY_SCORPION ? 2.8 : 2.0;
    if (!(std::fabs(objects[n].x - objects[e].x) < a && std::fabs(objects[n].z - objects[e].z) < b)) continue;
    switch (kind) {
      case ENEMY_BUG:
      case ENEMY_SPIDER:
        if (kind == ENEMY_BUG) {
          Hit_Bug_Segment(e, fragment);
        } else {
          Add_Score((sprite - 68) * 150);
          Spider_Timer = Spider_Delay;
          if (!fragment) explode_at(e, sprite - 60);
          Park_Object(e);
        }
        // A fragment goes on through every enemy; a flame burns on.
        if (fragment) break;
        if (!flame) Park_Object(n);
        return;
      case ENEMY_SCORPION:
      case ENEMY_ANT:
        if (kind == ENEMY_SCORPION) {
          Add_Score((sprite - 73) * 100);
          Bonus_Count++;
        } else {
          Add_Score(250);
          objects[e].mirror_x = 0;
        }
        if (!fragment) explode_at(e, kind == ENEMY_SCORPION ? sprite - 62 : 17);
        Park_Object(e);
        Park_Object(n);
        return;
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// The enemy pass

void run_pickup(int n) {
  if (--User(n, 1) < 1 || Find_Mushroom(objects[n].x, objects[n].z, 3, 3)) {
    Park_Object(n);
    Pickup_Timer = PICKUP_INTERVAL;
    return;
  }
  if (Near_Player(n, 3, 2) && Jump_Height == 0) {
    static const int ammo[4] = {30, 25, 20, 3};
    Pickup_Timer = PICKUP_INTERVAL;
    Play_Sample(23);
    Weapon = objects[n].sprite - 25;
    if (Weapon >= 1 && Weapon <= 4) Ammo = ammo[Weapon - 1];
    Park_Object(n);
  }
}

// A scorpion's or an ant's mushroom, at (x, z), when its drop countdown has
// run out; deeper on the board they drop more often.
void drop_mushroom(int n, double x, double z, bool ant) {
  if (User(n, 7) > 0) return;
  const double c = Cell();
  User(n, 7) = int16_t(User(n, 7) + 50 * Engine_Settings.Cell_Size);
  int divisor = 7;
  if (z > 7 * c) divisor = 4;
  if (z > 11 * c) divisor = 3;
  if (Game_Random() % divisor != 1) return;
  if (Mushroom_Count >= MUSHROOMS_DROPPED_MAX) return;
  if (std::fabs(x - Player_X) < 4 && std::fabs(z - Player_Z) < 4) return;
  if (ant) {
    const int sprite = 110 + 2 * (Game_Random() % 5);
    Create_Mushroom(x, z, sprite, 1);
  } else {
    Create_Mushroom(x, z, -2, 1);
  }
}

void touch_player(int n) {
  if (Near_Player(n, 3, 2)) Kill_Player();
}

void run_ant(int n) {
  const Object_Record& o = objects[n];
  const double f = User(n, 2) * Game_Step / 100;
  if (o.sprite == LADYBUG && o.x > X_Min && o.x < X_Max) {
    const int m = Find_Mushroom(o.x, o.z, 2, 2);
    if (m && objects[m].sprite != LADYBUG_MUSHROOM) {
      Delete_Mushroom(m);
      Create_Mushroom(o.x, o.z, LADYBUG_MUSHROOM, 0);
    }
  }
  if (o.sprite == ANT) {
    User(n, 7) = int16_t(User(n, 7) + int(-100 * f));
    drop_mushroom(n, o.x, o.z, true);
  }
  double x = o.x;
  bool gone = false;
  if (User(n, 1) == HEADING_RIGHT) {
    x += f;
    gone = x > X_Max;
  } else if (User(n, 1) == HEADING_LEFT) {
    x -= f;
    gone = x < X_Min;
  }
  if (gone) {
    objects[n].mirror_x = 0;
    Park_Object(n);
    return;
  }
  Move_Object(n, x, o.y, o.z);
  touch_player(n);
}

void run_scorpion(int n) {
  const Object_Record& o = objects[n];
  const double c = Cell();
  const double v = o.sprite <= 76 ? Game_Step * 0.5 : Game_Step / 1.4;
  double x = o.x;
  if (o.sprite == 76 || o.sprite == 78) {
    x = User(n, 1) / 100.0 + std::sin(User(n, 2) / 100.0) * c;
    User(n, 2) = int16_t(User(n, 2) + int(25 * v));
    x = std::min(X_Max - 2, std::max(X_Min + 2, x));
  }
  const double z = o.z + v;
  if (z > 13 * c) {
    Park_Object(n);
    return;
  }
  User(n, 7) = int16_t(User(n, 7) + int(-100 * v));
  drop_mushroom(n, x, z, false);
  Move_Object(n, x, o.y, z);
  touch_player(n);
}

void run_spider(int n) {
  const Object_Record& o = objects[n];
  const double c = Cell();
  const double f = (o.sprite - 70) / 3.0 + 0.85, v = Game_Step * f * 0.5;
  double x = o.x, z = o.z;
  if (User(n, 3) == 1) {
    z += v;
    if (z > 12.7 * c) User(n, 5) = 0;
  } else if (User(n, 3) == 2) {
    z -= v;
    if (z < 9.5 * c) User(n, 5) = 0;
  }
  const double drift = User(n, 4) * f / 1000;
  x += User(n, 1) == HEADING_LEFT ? -drift : drift;
  if (x < X_Min || x > X_Max) {
    Park_Object(n);
    Spider_Timer = Spider_Delay;
    return;
  }
  if (User(n, 5) < 1) {
    User(n, 4) = int16_t((Game_Random() % 2) * 210);
    User(n, 5) = int16_t(Game_Random() % 2000 + 500);
    User(n, 3) = User(n, 3) == 1 ? 2 : 1;
  } else {
    User(n, 5) = int16_t(User(n, 5) + int(-10 * Game_Step));
  }
  Move_Object(n, x, o.y, z);
  touch_player(n);
}

void run_bug_segment(int n) {
  touch_player(n);
  static const int up[5] = {33, 31, 32, 30, 33}, down[5] = {33, 34, 35, 30, 33};
  const int heading = User(n, 1) >= 1 && User(n, 1) <= 4 ? User(n, 1) : 0;
  show_sprite(n, User(n, 6) == HEADING_UP ? up[heading] : down[heading], "This sprite number is not defined : %i");
  if (!Chain_Previous(n)) Move_Chain(n);
}

// ---------------------------------------------------------------------------
// Spawns. None takes an object when the enemy pool is full; the timers run
// on all the same.

int free_enemy(void) { return Free_Object(Object_Pools.enemies, ENEMY_POOL_SIZE); }

void spawn_spider(void) {
  if (Spider_Timer <= 0 || Level_End_Timer > 0) return;
  Spider_Timer -= Game_Step;
  // One spider at a time: the timer stays run out until it goes.
  if (Spider_Timer > 0) return;
  const int n = free_enemy();
  if (!n) return;
  const int sprite = clamp_sprite(68 + Game_Random() % 3 + Level / 4, SPIDER_FIRST, SPIDER_LAST);
  const bool from_left = Game_Random() % 2 == 1;
  const int drift = (Game_Random() % 2) * 210;
  const int countdown = Game_Random() % 2000 + 1200;
  if (!Sprite_Defined(sprite)) return;
  start_enemy(n, sprite, ENEMY_SPIDER);
  User(n, 1) = from_left ? HEADING_RIGHT : HEADING_LEFT;
  User(n, 3) = 1;
  User(n, 4) = int16_t(drift);
  User(n, 5) = int16_t(countdown);
  Move_Object(n, from_left ? X_Min + 2 : X_Max - 2, BOARD_Y, 8 * Cell());
  Play_Sample(18);
}

void spawn_scorpion(void) {
  if (Scorpion_Timer <= 0 || (Level_End_Timer > 0 && Bonus_Spawns_Due <= 0)) return;
  Scorpion_Timer -= Game_Step;
  if (Scorpion_Timer > 0) return;
  Scorpion_Timer = Scorpion_Delay;
  if (Bonus_Spawns_Due > 0) {
    Bonus_Spawns_Due--;
    Scorpion_Timer = Bonus_Spawn_Interval;
  }
  const int r = Game_Random() % 2;
  if (r != 1 && Bonus_Spawns_Due <= 0) return;
  const int n = free_enemy();
  if (!n) return;
  const int c = Engine_Settings.Cell_Size;
  const int sprite = clamp_sprite(72 + Game_Random() % 4 + Level / 4, SCORPION_FIRST, SCORPION_LAST);
  int x;
  if (sprite == 76 || sprite == 78) {
    x = ((Game_Random() % 18) * c) / 2 + c / 4 + 4 * c;
  } else {
    x = ((Game_Random() % 26) * c) / 2 + c / 4 + 3 * c;
  }
  if (!Sprite_Defined(sprite)) return;
  start_enemy(n, sprite, ENEMY_SCORPION);
  User(n, 7) = int16_t(50 * c);
  User(n, 1) = int16_t(x * 100);
  User(n, 2) = 0;
  Move_Object(n, x, BOARD_Y, 4 * c);
  Play_Sample(20);
}

void spawn_ant(void) {
  if (Ant_Timer <= 0 || Level_End_Timer > 0) return;
  Ant_Timer -= Game_Step;
  if (Ant_Timer > 0) return;
  Ant_Timer = Ant_Delay;
  if (Level <= 3) return;
  if (Game_Random() % 100 >= 66) return;
  const int n = free_enemy();
  if (!n) return;
  const int c = Engine_Settings.Cell_Size;
  const int sprite = LADYBUG + Game_Random() % 2;
  // A spot away from the player; the tries are bounded so that no board can
  // hold the tick here, and when they run out nothing comes.
  for (int tries = 0; tries < ANT_SPOT_TRIES; tries++) {
    const bool from_left = Game_Random() % 2 == 1;
    const double x = from_left ? X_Min : X_Max;
    const double z = ((25 - Game_Random() % 10) * c) / 2 + c / 4;
    if (std::fabs(x - Player_X) < 2 * c && std::fabs(z - Player_Z) < 2 * c) continue;
    if (!Sprite_Defined(sprite)) return;
    start_enemy(n, sprite, ENEMY_ANT);
    User(n, 1) = from_left ? HEADING_RIGHT : HEADING_LEFT;
    objects[n].mirror_x = from_left ? 1 : 0;
    User(n, 2) = int16_t(std::min(85, 3 * Level + 50));
    User(n, 7) = int16_t(50 * c);
    Move_Object(n, x, BOARD_Y, z);
    Play_Sample(sprite == LADYBUG ? 22 : 21);
    return;
  }
}

void spawn_little_bug(void) {
  if (Little_Bug_Timer <= 0 || Level_End_Timer > 0) return;
  Little_Bug_Timer -= Game_Step;
  if (Little_Bug_Timer > 0) return;
  Little_Bug_Delay = std::max(100.0, Little_Bug_Delay - 3);
  Little_Bug_Timer = Little_Bug_Delay;
  const bool from_left = Game_Random() % 2 == 1;
  if (!free_enemy()) return;
  if (from_left) {
    Create_Bug(1, 0, 9, HEADING_RIGHT);
  } else {
    Create_Bug(1, 12.5, 9, HEADING_LEFT);
  }
  Play_Sample(19);
}

// ---------------------------------------------------------------------------
// Effects: each swells and fades by its phase and rises as it goes.

void run_effects(void) {
  for (int16_t e : Object_Pools.effects) {
    if (Is_Parked(e)) continue;
    Object_Record& o = objects[e];
    const int size = int((0.7 * std::sin(User(e, 1) / 100.0) + 0.3) * User(e, 2));
    o.height = o.width = int16_t(size);
    User(e, 1) = int16_t(User(e, 1) + User(e, 6));
    const int phase = User(e, 1);
    int alpha = User(e, 8);
    if (alpha == 0) {
      if (phase > 70 || phase < 40) alpha = 1;
      if (phase > 105 || phase < 30) alpha = 2;
      if (phase > 130 || phase < 15) alpha = 3;
    }
    o.alpha_steps = uint8_t(alpha);
    const double y = User(e, 4) / 100.0 + User(e, 3) - o.height * 0.5;
    User(e, 4) = int16_t(User(e, 4) + User(e, 5));
    if (phase > 150) {
      Park_Object(e);
      continue;
    }
    Move_Object(e, o.x, y, o.z);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Sprites

int Sprite_Defined(int s) { return s >= 0 && s < MAX_SPRITES && sprites && sprites[s].defined; }

void Check_Enemy_Sprites(void) {
  g_reported.reset();
  // Pick-ups, bug segments, mushrooms, spiders, scorpions, ladybug and ant,
  // the ants' mushrooms, the explosions and the flame's trail.
  static const int ranges[][2] = {{26, 35}, {40, 67}, {70, 72}, {75, 78}, {80, 81}, {110, 120}, {125, 139}};
  char missing[400] = "";
  size_t used = 0;
  for (const auto& range : ranges) {
    for (int s = range[0]; s <= range[1]; s++) {
      if (Sprite_Defined(s)) continue;
      g_reported[size_t(s)] = true;
      if (used + 8 < sizeof missing) used += size_t(std::snprintf(missing + used, sizeof missing - used, " %i", s));
    }
  }
  if (used) Engine_Error("The level %s does not define the sprites%s", Level_Def_Name, missing);
}

// ---------------------------------------------------------------------------
// Mushrooms

void Grow_Mushrooms(void) {
  Mushroom_Timer -= Game_Step;
  if (Mushroom_Timer > 0) return;
  Mushroom_Timer = 5;
  for (int16_t m : Object_Pools.mushrooms) {
    if (Is_Parked(m) || User(m, 8) == 0) continue;
    const int size = std::min(100, User(m, 8) + User(m, 7));
    if (size <= 0) {
      User(m, 8) = 0;
      Delete_Mushroom(m);
      continue;
    }
    User(m, 8) = int16_t(size);
    Object_Record& o = objects[m];
    o.height = int16_t(sprites[o.sprite].height * size / 100);
    o.width = int16_t(sprites[o.sprite].width * size / 100);
    Move_Object(m, o.x, o.y, o.z);
    if (size == 100) User(m, 8) = 0;
  }
}

// ---------------------------------------------------------------------------
// Weapon pick-ups

void Spawn_Pickup(void) {
  const int c = Engine_Settings.Cell_Size;
  if (Level_End_Timer <= 0 && !Player_Dead) Pickup_Timer -= Game_Step;
  if (Pickup_Timer > 0) return;
  const int n = free_enemy();
  if (!n) return;
  for (int tries = 0; tries < 40; tries++) {
    const int x = (Game_Random() % 11 + 3) * c + c / 4;
    const int z = ((24 - Game_Random() % 5) * c) / 2 + c / 4;
    if (Find_Mushroom(x, z, 3, 3)) continue;
    if (std::fabs(x - Player_X) < 2 * c && std::fabs(z - Player_Z) < 2 * c) return;
    const int sprite = 26 + Game_Random() % 4;
    if (!Sprite_Defined(sprite)) return;
    start_enemy(n, sprite, ENEMY_PICKUP);
    User(n, 1) = PICKUP_LIFETIME;
    Move_Object(n, x, BOARD_Y, z);
    // It waits for the pick-up to go.
    Pickup_Timer = 1e10;
    Play_Sample(17);
    return;
  }
}

// ---------------------------------------------------------------------------
// Shot collisions

void Shot_Collisions(int n) {
  // A shot that met a mushroom goes no further this tick; a fragment goes on
  // through the enemies and ends with its pass.
  if (hit_mushroom(n) && User(n, 1) != SHOT_FRAGMENT) return;
  if (!Is_Parked(n)) hit_enemies(n);
  if (User(n, 1) == SHOT_FRAGMENT) Park_Object(n);
}

// ---------------------------------------------------------------------------
// Enemies

void Run_Enemies(void) {
  spawn_spider();
  spawn_scorpion();
  spawn_ant();
  spawn_little_bug();
  for (int16_t n : Object_Pools.enemies) {
    if (Is_Parked(n)) continue;
    switch (User(n, 8)) {
      case ENEMY_PICKUP:
        run_pickup(n);
        break;
      case ENEMY_ANT:
        run_ant(n);
        break;
      case ENEMY_SCORPION:
        run_scorpion(n);
        break;
      case ENEMY_SPIDER:
        run_spider(n);
        break;
      case ENEMY_BUG:
        run_bug_segment(n);
        break;
      default:
        break;
    }
  }
  run_effects();
}
