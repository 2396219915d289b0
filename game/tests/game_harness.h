// The game's logic run without a clock or a window: every game test starts
// from this fixture.
//
// - The data set is the generator's, seen from a folder of the test's own
//   (data\ is a folder of links, so a test may put a file of its own there).
// - The devices and the screen are stand-ins: input reads nothing unless a
//   test injects it, nothing is drawn or presented, samples and music are
//   logged instead of played, and every message box (so every Engine_Error)
//   is captured; a test fails when a box it did not take is left at its end.
// - The random generator is seeded by the test.
// - run_frame(n) sets the pending ticks and runs one frame of the shell;
//   run_ticks(n) runs n ticks directly. Before each tick the script, when
//   set, writes that tick's controls; after each tick the state hash is
//   added to the trace.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/pf_rand.h"
#include "render3d/tests/gen_info_fixture.h"
#include "tools/lib/demo_player.h"

namespace harness {

// One tick's controls, as the key fill leaves them in the key array.
using Controls = demo::Controls;

// A held direction's slot strength, as a frame of three ticks leaves it.
constexpr int8_t HELD = 24;

inline void set_slots(const Controls& c) {
  int8_t* k = mapa_teclado;
  k[KEY_UP] = c.up ? HELD : 0;
  k[KEY_DOWN] = c.down ? HELD : 0;
  k[KEY_LEFT] = c.left ? HELD : 0;
  k[KEY_RIGHT] = c.right ? HELD : 0;
  k[KEY_SPACE] = c.fire ? 1 : 0;
  k[KEY_ENTER] = c.jump ? 1 : 0;
}

// A hash of the state a run must reproduce tick by tick: the counters and
// every pooled object. Lives and the next extra life are left out (a
// recording's playback does not count extra lives).
using Hash = demo::Hash;

inline void hash_object(Hash& h, int n) {
  const Object_Record& o = objects[n];
  h.add(o.sprite);
  h.add(o.x);
  h.add(o.y);
  h.add(o.z);
  for (int16_t u : o.user) h.add(u);
  h.add(o.mirror_x);
}

inline uint64_t state_hash() {
  Hash h;
  for (int32_t v : {Score, Level, World, Bug_Segments, Mushroom_Count, Weapon, Ammo, Jumps}) h.add(v);
  h.add(Player_X);
  h.add(Player_Z);
  if (!objects) return h.value();
  const OBJECT_POOLS& p = Object_Pools;
  hash_object(h, p.player);
  hash_object(h, p.shadow);
  for (int16_t n : p.shots) hash_object(h, n);
  for (int16_t n : p.effects) hash_object(h, n);
  for (int16_t n : p.mushrooms) hash_object(h, n);
  for (int16_t n : p.enemies) hash_object(h, n);
  return h.value();
}

class GameTest : public gentest::GenTest {
 protected:
  static constexpr int SCREEN_MAX_X = 639, SCREEN_MAX_Y = 479;
  static constexpr unsigned SEED = 1;

  void SetUp() override {
    GenTest::SetUp();
    namespace fs = std::filesystem;
    for (const char* sub : {"gfx", "level", "snd", "font"})
      if (fs::exists(fs::path(PK_RUN_DIR) / sub)) fs::create_directory_symlink(fs::path(PK_RUN_DIR) / sub, sub);
    fs::create_directory("data");
    for (const auto& entry : fs::directory_iterator(fs::path(PK_RUN_DIR) / "data"))
      fs::create_symlink(entry.path(), fs::path("data") / entry.path().filename());
    current_ = this;
    Layers = Real_Layers;
    Layers.pk_inp_update = [] {};
    Layers.pk_play_update = [] {};
    Layers.pk_inp_is_down = [](int) { return 0; };
    Layers.pk_inp_released = [](int) { return 0; };
    Layers.pk_inp_get_first_control = [] { return 0; };
    Layers.pk_inp_get_mouse_swap = [] { return 0; };
    Layers.pk_dsp_display_update = [] {};
    Layers.Render_Game_View = [] {};
    Layers.Draw_Background = [] {};
    Layers.Draw_Sprite = [](int, double, double, int, int, int, double, double, int, int) {};
    Layers.Draw_Sprite_Char = [](int, double, double, int, int, int, double, double, int, int) {};
    Layers.Draw_Sprite_Text = [](const char*, double, double, int, int, int, double, double, int, int, double) {};
    Layers.pk_snd_play = [](PK_SOUND* sound, int) {
      current_->samples.push_back(int(reinterpret_cast<intptr_t>(sound)));
      return 1;
    };
    Layers.pk_snd_music_load = [](const char* name) {
      current_->music.push_back(name);
      return 0;
    };
    Layers.Game_Tick = [] { current_->one_tick(); };
    for (int n = 0; n < GAME_SAMPLES; n++) Sample_Table[n] = reinterpret_cast<PK_SOUND*>(intptr_t(n + 1));
    std::memset(&Player_Input, 0, sizeof Player_Input);
    Engine_Settings = Engine_Settings_Initial;
    Engine_Settings.Screen_Max_X = SCREEN_MAX_X;
    Engine_Settings.Screen_Max_Y = SCREEN_MAX_Y;
    reset_state();
    pf_srand(SEED);
  }

  void TearDown() override {
    if (started_) stop_data();
    Layers = Real_Layers;
    for (PK_SOUND*& sound : Sample_Table) sound = nullptr;
    engtest_drain();
    EXPECT_EQ(box_texts(), std::vector<std::string>{}) << "boxes the test did not take";
    current_ = nullptr;
    GenTest::TearDown();
  }

  // The state a new game does not set itself back to the state of a first
  // start, so that runs in one process start alike.
  void reset_state() {
    Pending_Ticks = 0;
    Frame_Ticks = 0;
    Language_Chosen = 1;
    Paused = Menu_Open = Picture_Timer = Game_Over_Countdown = 0;
    Demo_Playback = Recording = Step_Count = Rand_Count = 0;
    // A playback over a table the test fills itself reads the whole table.
    Demo_Rand_Total = RAND_TABLE_SIZE;
    Demo_Entry = 0;
    Invulnerable = 0;
    Key_Cooldown = 0;
    Level = World = 1;
    Mushroom_Count = 0;
    Weapon = Ammo = Jumping = 0;
    Fire_Delay = Vel_X = Jump_Height = 0;
  }

  // Game_Init as the program runs it, then a new game.
  void start_game() {
    start_data();
    Start_New_Game();
  }
  // Game_Init alone, and Game_Exit.
  void start_data() {
    Game_Init(0, SCREEN_MAX_X, SCREEN_MAX_Y);
    started_ = true;
  }
  void stop_data() {
    Game_Exit();
    started_ = false;
  }

  // A data file of the test's own in place of the generator's.
  void put_data(const std::string& name, const std::string& bytes) {
    std::filesystem::remove("data/" + name);
    std::ofstream("data/" + name, std::ios::binary) << bytes;
  }

  // One frame of the shell with that many ticks pending; the ticks it ran.
  int run_frame(int pending) {
    Pending_Ticks = pending;
    Run_Frame();
    return Frame_Ticks;
  }

  // Ticks run directly, as the frame's tick loop runs them.
  void run_ticks(int count) {
    for (int i = 0; i < count; i++) {
      Game_Step = GAME_TICK_STEP;
      Layers.Game_Tick();
      Decay_Arrow_Keys();
    }
  }
  // Ticks with these controls held, then let go.
  void hold(const Controls& c, int count) {
    script = [c](int) { set_slots(c); };
    run_ticks(count);
    script = nullptr;
    set_slots({});
  }
  // Ticks until the intro has ended (and the wave has come).
  void skip_intro() {
    for (int i = 0; i < 1000 && (Intro || Outro || Bonus_Results_Timer > 0); i++) run_ticks(1);
    ASSERT_FALSE(Intro);
  }

  // No enemy on the board and none to come: every spawn timer idle.
  void quiet_board() {
    Hide_Bugs(Level);
    Spider_Timer = Scorpion_Timer = Ant_Timer = Little_Bug_Timer = -1;
  }
  // A new game past its intro, on an empty board.
  void start_on_empty_board() {
    start_game();
    skip_intro();
    empty_board();
  }
  // Nothing on the board but the player, and no enemy to come.
  void empty_board() {
    for (int16_t m : Object_Pools.mushrooms)
      if (!Is_Parked(m)) Delete_Mushroom(m);
    for (int16_t e : Object_Pools.effects) Park_Object(e);
    for (int16_t s : Object_Pools.shots) Park_Object(s);
    quiet_board();
    take_samples();
  }
  // A shot of that kind (the first of the pool) that meets (x, z) on its
  // next move; a fragment stays where it is put.
  int shoot_at(double x, double z, int kind = SHOT_PLAIN) {
    const int n = Object_Pools.shots[0];
    objects[n].sprite = 20;
    Set_Object_Sprite(n);
    User(n, 1) = int16_t(kind);
    User(n, 2) = 70;  // a flame's trail timer
    User(n, 8) = 200;
    Move_Object(n, x, BOARD_Y, z + (kind == SHOT_FRAGMENT ? 0 : 200 * GAME_TICK_STEP / 100));
    return n;
  }

  // Game_Random gives these values, then zeros, as a recording's playback
  // does (with no recorded steps, so no input).
  void script_draws(const std::vector<int>& values) {
    std::fill(Rand_Table, Rand_Table + RAND_TABLE_SIZE, 0);
    std::copy(values.begin(), values.end(), Rand_Table);
    Rand_Count = 0;
    Step_Count = 0;
    Demo_Step_Total = 0;
    Demo_Rand_Total = RAND_TABLE_SIZE;
    Demo_Playback = 1;
  }

  // The texts of the boxes shown since the last take, and forgets them.
  std::vector<std::string> take_boxes() {
    std::vector<std::string> out = box_texts();
    boxes.clear();
    return out;
  }
  std::vector<std::string> box_texts() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < boxes.count(); i++) out.push_back(boxes[i].text);
    return out;
  }

  // The samples played since the last take, and forgets them.
  std::vector<int> take_samples() {
    std::vector<int> out = samples;
    samples.clear();
    return out;
  }

  // Called before each tick with its number from 0.
  std::function<void(int)> script;
  std::vector<uint64_t> trace;
  std::vector<int> samples;
  std::vector<std::string> music;
  int ticks_run = 0;

 private:
  void one_tick() {
    if (script) script(ticks_run);
    Game_Tick();
    trace.push_back(state_hash());
    ticks_run++;
  }
  // The close requests of reported errors.
  static void engtest_drain() {
    MSG msg;
    for (int i = 0; i < 100 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); i++) {
    }
  }

  static inline GameTest* current_ = nullptr;
  bool started_ = false;
};

// Every live object of a pool.
template <size_t N>
std::vector<int> live(const int16_t (&pool)[N]) {
  std::vector<int> out;
  for (int16_t n : pool)
    if (!Is_Parked(n)) out.push_back(n);
  return out;
}

// Every chain on the board, head first, by its links.
inline std::vector<std::vector<int>> chains() {
  std::vector<std::vector<int>> out;
  for (int n : live(Object_Pools.enemies)) {
    if (User(n, 8) != ENEMY_BUG || Chain_Previous(n)) continue;
    std::vector<int> chain;
    for (int s = n; s && chain.size() <= ENEMY_POOL_SIZE; s = Chain_Next(s)) chain.push_back(s);
    out.push_back(chain);
  }
  return out;
}

}  // namespace harness
