// Bug chains: each segment links to the one ahead of it (user value 2, 0 for
// the head) and the one behind (user value 3, 0 for the tail). The head moves
// its whole chain in sub-steps of the bug speed; every half cell of travel
// the chain comes to a decision point, where each follower takes the course
// its predecessor had and the head turns at the board's sides, at mushrooms
// and at other segments in its way. A shot segment leaves a short-lived
// mushroom and splits its chain in two.
#include <algorithm>
#include <cmath>

#include "game/game.h"

namespace {

constexpr int SHORT_LIVED_MUSHROOM = 67;
constexpr int CHAIN_MAX = ENEMY_POOL_SIZE;

// A live bug segment of the enemy pool (the pool's objects follow one
// another in the object table).
bool is_segment(int n) {
  return n >= Object_Pools.enemies[0] && n <= Object_Pools.enemies[ENEMY_POOL_SIZE - 1] && !Is_Parked(n) &&
         User(n, 8) == ENEMY_BUG;
}

// Whether the segment within (2, 2) of the head is another one.
bool blocked(int head) {
  for (int16_t n : Object_Pools.enemies) {
    if (n == head || Is_Parked(n) || User(n, 8) != ENEMY_BUG) continue;
    if (std::fabs(objects[n].x - objects[head].x) < 2 && std::fabs(objects[n].z - objects[head].z) < 2) return true;
  }
  return false;
}

void snap(int n) { Move_Object(n, Snap_To_Grid(objects[n].x), objects[n].y, Snap_To_Grid(objects[n].z)); }

// The decision point of the chain, head first in `chain`.
void decide(const int16_t* chain, int n) {
  const double c = Cell();
  const int16_t countdown = int16_t(Engine_Settings.Cell_Size * 1000 / 2);
  // From the tail forward, so each follower takes its predecessor's course
  // from before this decision.
  for (int i = n - 1; i >= 1; i--) {
    const int s = chain[i], ahead = chain[i - 1];
    User(s, 1) = User(ahead, 1);
    User(s, 4) = User(ahead, 4);
    User(s, 7) = countdown;
    snap(s);
  }
  const int head = chain[0];
  User(head, 7) = countdown;
  snap(head);
  const int heading = User(head, 1);
  const double x = objects[head].x, z = objects[head].z;
  if (heading == HEADING_UP || heading == HEADING_DOWN) {
    if (z > 3.9 * c) User(head, 1) = User(head, 4);
    return;
  }
  if (heading != HEADING_LEFT && heading != HEADING_RIGHT) return;
  const bool left = heading == HEADING_LEFT;
  const bool at_side = left ? x <= X_Min : x >= X_Max;
  const int ahead = Find_Mushroom(left ? x - c / 4 : x + c / 4, z, 4, 2);
  if (!at_side && !ahead && !blocked(head)) return;
  if (z > 12.5 * c && Little_Bug_Timer < 0) Little_Bug_Timer = Little_Bug_Delay;
  // Half a cell straight up or down, then on sideways.
  User(head, 1) = User(head, 6);
  const int sprite = ahead ? objects[ahead].sprite : 0;
  if (at_side || sprite == SHORT_LIVED_MUSHROOM) User(head, 4) = left ? HEADING_RIGHT : HEADING_LEFT;
  if (sprite >= 40 && sprite <= 46) Kill_Mushroom(ahead);
}

}  // namespace

// A link is followed only to a live segment that links back, so a broken
// link ends its chain there and no walk can loop.
int Chain_Next(int n) {
  const int next = User(n, 3);
  return next && is_segment(next) && User(next, 2) == n ? next : 0;
}

int Chain_Previous(int n) {
  const int previous = User(n, 2);
  return previous && is_segment(previous) && User(previous, 3) == n ? previous : 0;
}

void Move_Chain(int head) {
  int16_t chain[CHAIN_MAX];
  int n = 0;
  for (int s = head; s && n < CHAIN_MAX; s = Chain_Next(s)) chain[n++] = int16_t(s);
  // Short chains take more, smaller sub-steps, never more than 1.1 steps'
  // travel a tick.
  int steps = std::max(8, 13 - n);
  while (steps > 2 && steps * Bug_Speed > 1.1 * Game_Step) steps--;
  const double d = Bug_Speed;
  const int decrement = int(1000 * Bug_Speed);
  const double c = Cell();
  for (int k = 0; k < steps; k++) {
    const int16_t t = int16_t(std::max(0, User(head, 7) - decrement));
    for (int i = 0; i < n; i++) {
      const int s = chain[i];
      User(s, 7) = t;
      const Object_Record& o = objects[s];
      if (o.z > 13 * c) {
        User(s, 6) = HEADING_UP;
      } else if (o.z < 8 * c) {
        User(s, 6) = HEADING_DOWN;
      }
      const double vertical = User(s, 6) == HEADING_UP ? -d : d;
      double x = o.x, z = o.z;
      switch (User(s, 1)) {
        case HEADING_LEFT:
          x -= d;
          z += vertical;
          break;
        case HEADING_RIGHT:
          x += d;
          z += vertical;
          break;
        case HEADING_DOWN:
          z += d;
          break;
        case HEADING_UP:
          z -= d;
          break;
        default:
          break;
      }
      Move_Object(s, x, o.y, z);
    }
    if (t == 0) decide(chain, n);
  }
}

void Hit_Bug_Segment(int n, int fragment) {
  const int previous = Chain_Previous(n), next = Chain_Next(n);
  if (previous) User(previous, 3) = 0;
  if (next) User(next, 2) = 0;
  Add_Score(previous ? 50 : 100);
  const Object_Record& o = objects[n];
  if (!fragment) {
    const int m = Create_Mushroom(o.x, o.z, SHORT_LIVED_MUSHROOM, 0);
    if (m >= 0) {
      User(m, 8) = 100;
      User(m, 7) = -10;
    }
    const int effect = previous ? 18 : 19;
    Spawn_Effect(effect, 1, sprites[120 + effect].height, 10, o.x, o.y, o.z, 0);
    Play_Sample(14);
  }
  Park_Object(n);
  if (--Bug_Segments == 0) Wave_Cleared();
}
