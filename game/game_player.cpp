// The player and the shots: the tick's input (live or from a recording),
// extra lives, the jump, the five weapons and their volleys, the shots'
// flight, the player's movement and its sprite and shadow.
//
// Shot objects keep their state in user values: 1 the kind, 2 and 3 the
// flame's trail timer and counter, 7 the sideways speed in hundredths of a
// unit per tick, 8 the forward speed in hundredths of a unit per unit of
// Game_Step. Weapons 0 and 1 set neither kind nor sideways speed: their
// shots keep the values of their sprites' definitions.
#include <algorithm>
#include <cmath>

#include "game/game.h"
#include "platform/pf_rand.h"

int32_t Weapon = 0;
int32_t Ammo = 0;
double Fire_Delay = 0;
double Vel_X = 0;
int32_t Jumping = 0;
double Jump_Phase = 0, Jump_Height = 0;
int32_t Score_Seen = 0, Next_Extra_Life = 99999999;
double Extra_Life_Flash = 0;

namespace {

constexpr int SHOT_FORWARD_SPEED = 200;
constexpr double JUMP_END_PHASE = 3.14;
constexpr double MAX_SPEED = 9;
constexpr int NO_EXTRA_LIFE = 99999999;

// This tick's controls.
bool g_fire, g_up, g_down, g_left, g_right, g_jump;

bool alive() { return !Player_Dead; }

// The first of the first ten thresholds above the score.
int next_threshold(void) {
  for (int i = 0; i < 10; i++)
    if (Extra_Life_Table[i] > Score) return Extra_Life_Table[i];
  return NO_EXTRA_LIFE;
}

void fire_volley(void) {
  static const int shot_counts[5] = {1, 2, 3, 3, 1};
  const int count = shot_counts[Weapon];
  double x0 = Weapon == 1 ? Player_X - 1 : Player_X;
  bool any = false;
  for (int k = 0; k < count; k++) {
    const int n = Free_Object(Object_Pools.shots, SHOT_POOL_SIZE);
    if (n) {
      any = true;
      objects[n].sprite = int16_t(20 + Weapon);
      Set_Object_Sprite(n);
      User(n, 8) = SHOT_FORWARD_SPEED;
      if (Weapon == 2) {
        User(n, 1) = int16_t(SHOT_LEFT + k);
        if (k == 1) {
          User(n, 8) = 180;
        } else {
          User(n, 8) = 0;
          User(n, 7) = int16_t(int(160 * Game_Step));
        }
      } else if (Weapon == 3) {
        User(n, 1) = int16_t(SHOT_LEFT + k);
        User(n, 7) = int16_t(int(50 * Game_Step));
      } else if (Weapon == 4) {
        User(n, 1) = SHOT_FLAME;
        User(n, 2) = 70;
        User(n, 3) = 0;
        User(n, 8) = 110;
      }
      Move_Object(n, x0 + 0.5, Player_Y + 4, Player_Z - 0.5);
    }
    if (Weapon == 1) x0 += 2;
  }
  if (!any) return;
  Play_Sample(Weapon + 1);
  if (Weapon > 0 && --Ammo <= 0) {
    Ammo = 0;
    Weapon = 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Input

void Read_Fire_Input(void) {
  uint8_t* step = Current_Step();
  if (!Demo_Playback) {
    if (step) *step = 0;
    g_fire = alive() && mapa_teclado[KEY_SPACE] == 1;
    if (g_fire && step) *step |= STEP_FIRE;
  } else {
    g_fire = step && (*step & STEP_FIRE);
  }
}

void Read_Movement_Input(void) {
  uint8_t* step = Current_Step();
  if (!Demo_Playback) {
    const bool live = alive();
    g_up = live && mapa_teclado[KEY_UP] != 0;
    g_down = live && mapa_teclado[KEY_DOWN] != 0;
    g_left = live && mapa_teclado[KEY_LEFT] != 0;
    g_right = live && mapa_teclado[KEY_RIGHT] != 0;
    g_jump = live && mapa_teclado[KEY_ENTER] != 0;
    if (step) {
      *step |= (g_up ? STEP_UP : 0) | (g_down ? STEP_DOWN : 0) | (g_left ? STEP_LEFT : 0) |
               (g_right ? STEP_RIGHT : 0) | (g_jump ? STEP_JUMP : 0);
    }
  } else {
    const int bits = step ? *step : 0;
    g_up = bits & STEP_UP;
    g_down = bits & STEP_DOWN;
    g_left = bits & STEP_LEFT;
    g_right = bits & STEP_RIGHT;
    g_jump = bits & STEP_JUMP;
  }
}

// ---------------------------------------------------------------------------
// Extra lives

void Update_Extra_Lives(void) {
  if (Score > Score_Seen && !Demo_Playback) {
    if (Score >= Next_Extra_Life) {
      Play_Sample(30);
      Extra_Life_Flash = 80;
      Lives++;
      // The threshold is spent even when the score goes on rising.
      Next_Extra_Life = next_threshold();
    }
  } else {
    Next_Extra_Life = next_threshold();
  }
  Score_Seen = Score;
}

// ---------------------------------------------------------------------------
// Fire delays, jump and firing

void Fire_And_Jump(void) {
  const double release_delay = Weapon == 4 ? 20 : 4;
  const double repeat_delay = Weapon == 4 ? 35 : 15;
  if (!g_fire && Fire_Delay > release_delay) Fire_Delay = release_delay;

  if (g_jump && !Jumping && Jumps > 0) {
    Jumps--;
    Jump_Phase = 0;
    Jumping = 1;
    Play_Sample(29);
  }
  if (Jumping && alive()) {
    Jump_Phase += Game_Step / 13;
    if (Jump_Phase >= JUMP_END_PHASE) Jumping = 0;
    Jump_Height = 8 * std::sin(Jump_Phase);
  } else {
    Jump_Height = 0;
  }

  if (g_fire && Fire_Delay == 0 && !Jumping) {
    Fire_Delay = repeat_delay;
    fire_volley();
  }
}

// ---------------------------------------------------------------------------
// Shots

void Move_Shots(void) {
  const double c = Cell();
  for (int16_t n : Object_Pools.shots) {
    if (Is_Parked(n)) continue;
    Object_Record& o = objects[n];
    const int kind = User(n, 1);
    double x = o.x, y = o.y, z = o.z;
    if (kind == SHOT_TURNED) {
      z += User(n, 8) * Game_Step / 100;
    } else if (kind != SHOT_FRAGMENT) {
      z -= User(n, 8) * Game_Step / 100;
    }
    if (kind == SHOT_LEFT) x -= User(n, 7) / 100.0;
    if (kind == SHOT_RIGHT) x += User(n, 7) / 100.0;
    if (kind == SHOT_FLAME) {
      User(n, 2) = int16_t(User(n, 2) + int(-10 * Game_Step));
      if (User(n, 2) <= 0) {
        User(n, 2) = 60;
        // The trail's look is left to the C library's generator, outside the
        // recorded stream.
        Spawn_Effect(User(n, 3) + 5, pf_rand() % 2 + 1, 3, 3, x, y, z, -1);
        User(n, 3) = int16_t(User(n, 3) >= 4 ? 0 : User(n, 3) + 1);
      }
    }
    if (x < X_Min - 3 || x > X_Max + 3) {
      Park_Object(n);
      continue;
    }
    if (z < 4 * c) {
      if (kind != SHOT_TURNING) {
        Park_Object(n);
        continue;
      }
      User(n, 1) = SHOT_TURNED;
    }
    if (User(n, 1) == SHOT_TURNED) {
      if (z > 12.5 * c) {
        Park_Object(n);
        continue;
      }
      if (std::fabs(x - Player_X) < 1 && std::fabs(z - Player_Z) < 1 && alive() && !Demo_Playback &&
          Jump_Height < 0.3) {
        Park_Object(n);
        Kill_Player();
        continue;
      }
    }
    o.x = x;
    o.y = y;
    o.z = z;
    Shot_Collisions(n);
    Move_Object(n, o.x, o.y, o.z);
  }
}

// ---------------------------------------------------------------------------
// Player movement

namespace {
bool g_moved_vertically;
}

void Move_Player(void) {
  const double c = Cell();
  const double saved_x = Player_X, saved_z = Player_Z;
  g_moved_vertically = g_up || g_down;
  if (g_up) Player_Z = std::max(Player_Z - 0.5 * Game_Step, 10 * c + c / 4);
  if (g_down) Player_Z = std::min(Player_Z + 0.5 * Game_Step, 12.5 * c + c / 4);
  if (g_left) Vel_X -= 4 * Game_Step;
  if (g_right) Vel_X += 4 * Game_Step;
  if (Vel_X > 0) {
    Vel_X = std::max(0.0, Vel_X - 2 * Game_Step);
  } else if (Vel_X < 0) {
    Vel_X = std::min(0.0, Vel_X + 2 * Game_Step);
  }
  Vel_X = std::clamp(Vel_X, -MAX_SPEED, MAX_SPEED);
  Player_X = std::clamp(Player_X + Vel_X * Game_Step / 7, X_Min, X_Max);
  if (Find_Mushroom(Player_X, Player_Z, 3, 2)) {
    Player_X = saved_x;
    Player_Z = saved_z;
  }
}

// ---------------------------------------------------------------------------
// The player's sprite and shadow

void Place_Player_Sprite(void) {
  int sprite = 1;
  if (!Jumping) {
    if (g_moved_vertically) sprite = 2;
    if (Vel_X < 0) sprite = 3;
    if (Vel_X > 0) sprite = 4;
  } else {
    sprite = 5 - int(Jump_Phase / -JUMP_END_PHASE * 8);
  }
  const int player = Object_Pools.player, shadow = Object_Pools.shadow;
  objects[player].sprite = int16_t(sprite);
  Set_Object_Sprite(player);
  Move_Object(player, Player_X, Player_Y + Jump_Height, Player_Z);
  if (Jump_Height > 0) {
    objects[shadow].sprite = int16_t(sprite);
    Set_Object_Sprite(shadow);
    objects[shadow].tint = 0;
    objects[shadow].brightness = 0;
    Move_Object(shadow, Player_X, Player_Y, Player_Z - 0.1);
  } else {
    Park_Object(shadow);
  }
}
