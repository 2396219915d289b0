#include "tools/lib/demo_player.h"

#include <cmath>
#include <cstring>
#include <set>

#include "game/game.h"
#include "platform/pf_rand.h"

namespace demo {
namespace {

void add_object(Hash& h, int n, bool is_enemy = false) {
  const Object_Record& o = objects[n];
  const bool parked = Is_Parked(n);
  h.add(parked);
  if (parked) return;
  // A new bug segment keeps its object's last sprite until its first move
  // gives it its heading's.
  if (User(n, 8) != ENEMY_BUG || !is_enemy) h.add(o.sprite);
  h.add(o.x);
  h.add(o.y);
  h.add(o.z);
  for (int16_t u : o.user) h.add(u);
  h.add(o.mirror_x);
}

// What the frames of a run read as keys and controls.
std::set<int> g_down, g_released;
Controls g_controls;
Tick_Watch g_watch;

void feed_controls(void) {
  BYTE* c = Player_Input.control;
  std::memset(c, 0, sizeof Player_Input.control);
  const auto held = [](bool on) { return BYTE(on ? 0x80 : 0); };
  c[CONTROL_UP] = held(g_controls.up);
  c[CONTROL_DOWN] = held(g_controls.down);
  c[CONTROL_LEFT] = held(g_controls.left);
  c[CONTROL_RIGHT] = held(g_controls.right);
  c[CONTROL_FIRE] = held(g_controls.fire);
  c[CONTROL_JUMP] = held(g_controls.jump);
}

void watched_tick(void) {
  if (g_watch) g_watch();
  Game_Tick();
}

// The frames of a run see nothing but what the run gives them, draw
// nothing and play nothing; the layers go back as they were after it.
class Headless_Frames {
 public:
  explicit Headless_Frames(const Tick_Watch& watch) : saved_(Layers) {
    g_down.clear();
    g_released.clear();
    g_controls = {};
    g_watch = watch;
    Layers.pk_inp_update = [] {};
    Layers.pk_play_update = feed_controls;
    Layers.pk_inp_is_down = [](int key) { return int(g_down.count(key)); };
    Layers.pk_inp_released = [](int key) { return int(g_released.count(key)); };
    Layers.pk_inp_get_first_control = [] { return 0; };
    Layers.pk_inp_get_mouse_swap = [] { return 0; };
    Layers.pk_dsp_display_update = [] {};
    Layers.Render_Game_View = [] {};
    Layers.Draw_Background = [] {};
    Layers.Draw_Overlay = [](float) {};
    Layers.pk_snd_play = [](PK_SOUND*, int) { return 1; };
    Layers.pk_snd_music_load = [](const char*) { return 0; };
    Layers.Game_Tick = watched_tick;
  }
  ~Headless_Frames() {
    Layers = saved_;
    g_watch = nullptr;
  }
  void frame(int ticks) {
    Pending_Ticks = ticks;
    Run_Frame();
    g_released.clear();
  }

 private:
  GAME_LAYERS saved_;
};

// Stops short of the tables' ends, where the game reports a recording too
// long.
constexpr int32_t STEPS_LEFT_SPARE = 200;
constexpr int32_t VALUES_LEFT_SPARE = 300;

}  // namespace

uint64_t play_hash() {
  Hash h;
  for (int32_t v : {Score, Level, World, Bug_Segments, Mushroom_Count, Weapon, Jumps}) h.add(v);
  h.add(Weapon ? Ammo : 0);
  h.add(Player_X);
  h.add(Player_Z);
  if (!objects) return h.value();
  const OBJECT_POOLS& p = Object_Pools;
  add_object(h, p.player);
  add_object(h, p.shadow);
  for (int16_t n : p.shots) add_object(h, n);
  for (int16_t n : p.mushrooms) add_object(h, n);
  for (int16_t n : p.enemies) add_object(h, n, true);
  return h.value();
}

// ---------------------------------------------------------------------------
// The scripted player

double Scripted_Player::meeting_x(int n) const {
  const Object_Record& o = objects[n];
  const int ticks = ::Frame_Ticks > 0 ? ::Frame_Ticks : 1;
  double vx = 0, vz = 0;
  if (last_[n].live) {
    vx = (o.x - last_[n].x) / ticks;
    vz = (o.z - last_[n].z) / ticks;
  }
  // A shot flies 0.6 a tick up the board, from just in front of the player.
  const double closing = 0.6 + vz;
  const double t = closing > 0.05 ? (Player_Z - 0.5 - o.z) / closing : 0;
  const double x = o.x + vx * (t > 0 ? t : 0);
  return x < X_Min ? X_Min : x > X_Max ? X_Max : x;
}

bool Scripted_Player::clear_line(double x, double z) const {
  for (int16_t m : Object_Pools.mushrooms) {
    if (Is_Parked(m)) continue;
    const Object_Record& o = objects[m];
    if (std::fabs(o.x - x) < 2.5 && o.z > z && o.z < Player_Z) return false;
  }
  return true;
}

Controls Scripted_Player::frame() {
  frames_++;
  Controls c;
  if (!objects) return c;
  // What moved since the last frame.
  for (int i = 0; i < 1000; i++) last_[i] = seen_[i];
  for (int i = 0; i < 1000; i++) seen_[i].live = false;
  for (int16_t n : Object_Pools.enemies)
    if (!Is_Parked(n)) seen_[n] = {objects[n].x, objects[n].z, true};
  if (Intro || Outro || Player_Dead) return c;
  const double cell = Cell();
  const double px = Player_X, pz = Player_Z;
  const double bottom = 12.5 * cell + cell / 4;
  int pickup = 0, spider = 0, bug = 0, other = 0;
  bool bug_clear = false;
  for (int16_t n : Object_Pools.enemies) {
    if (Is_Parked(n)) continue;
    const Object_Record& o = objects[n];
    switch (User(n, 8)) {
      case ENEMY_PICKUP:
        pickup = n;
        break;
      case ENEMY_SPIDER:
        spider = n;
        break;
      case ENEMY_BUG: {
        // The lowest bug a shot can reach; the lowest of all when none can.
        // A shot never reaches one level with the player or behind it.
        if (o.z > pz - 2) break;
        const bool clear = clear_line(meeting_x(n), o.z);
        if (!bug || (clear && !bug_clear) || (clear == bug_clear && o.z > objects[bug].z)) {
          bug = n;
          bug_clear = clear;
        }
        break;
      }
      default:
        if (o.z < pz && (!other || std::fabs(o.x - px) < std::fabs(objects[other].x - px))) other = n;
        break;
    }
  }
  // Where to go: a weapon (the first style only while it has little), a
  // spider coming close, a bug, whatever else there is.
  double tx = px, tz = bottom;
  int aim = 0;
  const bool spider_close = spider && std::fabs(objects[spider].z - pz) < 3 * cell;
  if (pickup && (style_ != 0 || Weapon == 0 || Ammo < 5)) {
    tx = objects[pickup].x;
    tz = objects[pickup].z;
  } else if (spider_close && objects[spider].z < pz - 2) {
    aim = spider;
  } else if (bug) {
    aim = bug;
  } else if (other) {
    aim = other;
  }
  // A shot leaves half a unit right of the player.
  if (aim) tx = meeting_x(aim) - 0.5;
  // Left and right, letting go early enough for the player to stop there.
  const double dx = tx - px;
  const double coast = std::fabs(Vel_X) * 1.2;
  if (dx < -1 && !(Vel_X < 0 && -dx < coast)) c.left = true;
  if (dx > 1 && !(Vel_X > 0 && dx < coast)) c.right = true;
  // Up and down, or round a mushroom that keeps the player where it is.
  c.up = tz < pz - 1;
  c.down = tz > pz + 1;
  const bool moving = c.left || c.right || c.up || c.down;
  stuck_ = moving && std::fabs(px - last_x_) < 0.05 && std::fabs(pz - last_z_) < 0.05 ? stuck_ + 1 : 0;
  last_x_ = px;
  last_z_ = pz;
  if (stuck_ > 3 && !dodge_) dodge_ = (frames_ / 7) % 2 ? 10 : -10;
  if (dodge_) {
    // Up or down when held left or right; aside when held up or down.
    if (c.left || c.right) {
      c.up = dodge_ > 0 && pz > 10 * cell + cell / 2;
      c.down = !c.up;
    } else {
      c.left = dodge_ > 0;
      c.right = !c.left;
    }
    dodge_ += dodge_ > 0 ? -1 : 1;
  }
  // Fire in taps, which beats holding the key: at what it aims at once in
  // line, at the mushrooms in the way otherwise.
  const double spread = Weapon == 2 || Weapon == 3 ? 5 : 1.8;
  c.fire = !fired_ && (!aim || std::fabs(dx) < spread);
  fired_ = c.fire;
  // Over a spider about to touch.
  if (spider && !Jumping && Jumps > 0 && std::fabs(objects[spider].x - px) < 14 &&
      std::fabs(objects[spider].z - pz) < 10)
    c.jump = true;
  return c;
}

// ---------------------------------------------------------------------------
// Recording and playing back

End_State record(const Take& take, const Tick_Watch& watch) {
  Headless_Frames frames(watch);
  pf_srand(take.seed);
  Start_New_Game();
  Scripted_Player player(take.style);
  if (!Invulnerable) {
    g_down = {KEY_LEFT_CTRL, KEY_LEFT_SHIFT};
    g_released = {KEY_I};
  }
  // One to three ticks to a frame, as a machine about as fast as the tick.
  static const int pattern[] = {2, 1, 2, 3, 1, 2, 2, 1};
  bool played = false;
  for (unsigned f = 0;; f++) {
    if (Intro && !Recording) {
      g_down = {KEY_LEFT_CTRL, KEY_LEFT_SHIFT, KEY_R};
    } else if (f > 0) {
      g_down.clear();
    }
    played = played || (Recording && !Intro);
    const bool enough = Step_Count >= take.play_ticks || Step_Count >= MOVEMENT_TABLE_SIZE - STEPS_LEFT_SPARE ||
                        Rand_Count >= RAND_TABLE_SIZE - VALUES_LEFT_SPARE;
    if (played && enough) break;
    g_controls = player.frame();
    frames.frame(pattern[f % std::size(pattern)]);
  }
  // Esc opens the menu, which ends the recording and writes it.
  g_controls = {};
  g_down = {KEY_ESC};
  frames.frame(1);
  g_down.clear();
  return {Score, play_hash(), Step_Count, Rand_Count};
}

End_State play_back(const char* list_name, const Frame_Ticks& frame_ticks, const Tick_Watch& watch) {
  End_State end;
  bool ended = false, played = false;
  const Tick_Watch capture = [&] {
    if (watch) watch();
    // The steps count from the end of the first intro.
    played = played || !Intro;
    if (played && !ended && Demo_Playback && Step_Count == Demo_Step_Total) {
      end = {Score, play_hash(), Step_Count, Demo_Rand_Total};
      ended = true;
    }
  };
  Headless_Frames frames(capture);
  Demo_Init_From(list_name);
  // No recording is longer than its table.
  for (int ticks = 0; !ended && Demo_Playback && ticks <= MOVEMENT_TABLE_SIZE + 1000;) {
    const int n = frame_ticks();
    frames.frame(n);
    ticks += n;
  }
  return end;
}

}  // namespace demo
