// The enemies and what meets them: the mushrooms' growing and dying, the
// weapon pick-ups, the shots' collisions with mushrooms and enemies, the
// enemy spawns and movement, and the effects.
//
// NOT YET BUILT: the enemies come with the enemies work: their spawns, their
// movement (the bug chains above all), the shots' collisions with them, their
// contact with the player and the effects' animation. Until then bug segments
// only take their heading's sprite and stand where their wave put them, and
// effects stay as they were spawned.
#include <cmath>

#include "game/game.h"

namespace {

constexpr int BOMB_MUSHROOM = 65;
constexpr int PICKUP_LIFETIME = 600;
constexpr double PICKUP_INTERVAL = 270;

bool is_hard(int sprite) { return sprite >= 40 && sprite <= 46; }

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

// The next stage's picture and size; the size percent and step stay.
void next_stage(int m) {
  const int sprite = objects[m].sprite + 1;
  if (sprite >= MAX_SPRITES || !sprites[sprite].defined) {
    Engine_Error("This MUSHROOM sprite number is not defined : %i", sprite);
    return;
  }
  Object_Record& o = objects[m];
  o.sprite = int16_t(sprite);
  o.sprite_bitmap = sprites[sprite].sprite_bitmap;
  o.height = sprites[sprite].height;
  o.width = sprites[sprite].width;
  Move_Object(m, o.x, o.y, o.z);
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
      const bool survives = (sprite == 66 || sprite == 67 || is_hard(sprite)) && !flame;
      if (!survives) {
        Add_Score(1);
        Delete_Mushroom(m);
        Play_Sample(15);
      }
    } else if (!is_hard(sprite)) {
      next_stage(m);
    }
    if (!fragment && !flame) Park_Object(n);
  }
  return true;
}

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

// NOT YET BUILT: a segment only shows its heading.
void run_bug_segment(int n) {
  static const int up[5] = {33, 31, 32, 30, 33}, down[5] = {33, 34, 35, 30, 33};
  const int heading = User(n, 1) >= 1 && User(n, 1) <= 4 ? User(n, 1) : 0;
  const int sprite = User(n, 6) == HEADING_UP ? up[heading] : down[heading];
  if (objects[n].sprite == sprite) return;
  objects[n].sprite = int16_t(sprite);
  Object_Record& o = objects[n];
  o.sprite_bitmap = sprites[sprite].sprite_bitmap;
  o.height = sprites[sprite].height;
  o.width = sprites[sprite].width;
  Move_Object(n, o.x, o.y, o.z);
}

}  // namespace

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
  const int n = Free_Object(Object_Pools.enemies, ENEMY_POOL_SIZE);
  if (!n) return;
  for (int tries = 0; tries < 40; tries++) {
    const int x = (Game_Random() % 11 + 3) * c + c / 4;
    const int z = ((24 - Game_Random() % 5) * c) / 2 + c / 4;
    if (Find_Mushroom(x, z, 3, 3)) continue;
    if (std::fabs(x - Player_X) < 2 * c && std::fabs(z - Player_Z) < 2 * c) return;
    objects[n].sprite = int16_t(26 + Game_Random() % 4);
    Set_Object_Sprite(n);
    User(n, 8) = ENEMY_PICKUP;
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
  if (hit_mushroom(n) && User(n, 1) != SHOT_FRAGMENT) return;
  // NOT YET BUILT: the shot against the enemies. A fragment ends its pass.
  if (User(n, 1) == SHOT_FRAGMENT) Park_Object(n);
}

// ---------------------------------------------------------------------------
// Enemies

void Run_Enemies(void) {
  // NOT YET BUILT: the spawns of spiders, scorpions, ants, ladybugs and
  // little bugs.
  for (int16_t n : Object_Pools.enemies) {
    if (Is_Parked(n)) continue;
    switch (User(n, 8)) {
      case ENEMY_PICKUP:
        run_pickup(n);
        break;
      case ENEMY_BUG:
        run_bug_segment(n);
        break;
      default:
        // NOT YET BUILT: spiders, scorpions, ants and ladybugs.
        break;
    }
  }
  // NOT YET BUILT: the effects' animation.
}
