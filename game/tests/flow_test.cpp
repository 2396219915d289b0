// The level flow on the generated data: the intro's zoom and the camera, a
// wave's end and the next level, the bonus stage, its results and the change
// of world, the next-level key, pause, and the demo counters' bounds.
#include <cmath>

#include "game/tests/game_harness.h"

namespace {

using harness::Controls;
using harness::GameTest;
using harness::live;

constexpr double C = 12;

class Flow : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    start_game();
  }
  // The wave shot down to its last segment.
  void clear_wave() {
    for (int n : live(Object_Pools.enemies)) Park_Object(n);
    Bug_Segments = 0;
    Wave_Cleared();
  }
  // Ticks until the condition holds; how many it took (limit + 1 if never).
  int ticks_until(const std::function<bool()>& done, int limit = 5000) {
    int t = 0;
    while (!done() && t <= limit) {
      run_ticks(1);
      t++;
    }
    return t;
  }
  int count(const std::vector<int>& samples, int n) { return int(std::count(samples.begin(), samples.end(), n)); }
};

TEST_F(Flow, IntroZoomsInToTheCameraThatFollowsThePlayer) {
  EXPECT_TRUE(Intro);
  EXPECT_EQ(Zoom_Near, 1.7 * C);
  EXPECT_EQ(Zoom_Lift, 3.7 * C);
  run_ticks(1);
  EXPECT_EQ(take_samples(), std::vector<int>{6});
  EXPECT_NEAR(Camera_Y, 38 - (3.7 * C - 0.25 * 3.7 / 1.7), 1e-9);
  // 1.7c at 0.25 a tick: the intro's last tick is its 82nd.
  const int t = ticks_until([] { return !Intro; });
  EXPECT_EQ(1 + t, 82);
  EXPECT_EQ(Zoom_Near, 0);
  EXPECT_EQ(Zoom_Lift, 0);
  EXPECT_EQ(Mushroom_Count, 50);
  EXPECT_EQ(Bug_Segments, 9);
  EXPECT_EQ(Camera_X, Player_X);
  EXPECT_EQ(Camera_Y, 38);
  EXPECT_NEAR(Camera_Z, Player_Z + 4.1 * C, 1e-9);
  EXPECT_EQ(take_samples(), std::vector<int>{});

  // In play the camera keeps to its rest point, following the player by a
  // part of its move.
  for (int m : live(Object_Pools.mushrooms)) Delete_Mushroom(m);
  hold({.up = true, .left = true}, 60);
  const double x = Player_X, z = Player_Z + 4.1 * C;
  EXPECT_LT(x, Camera_Home_X);
  EXPECT_NEAR(Camera_X, Camera_Home_X - (Camera_Home_X - x) / 1.3, 1e-9);
  EXPECT_NEAR(Camera_Z, Camera_Home_Z - (Camera_Home_Z - z) * 0.25, 1e-9);
  EXPECT_EQ(Shade_Z, 93 * C);
}

TEST_F(Flow, WaveShotDownLeadsToTheNextLevelsWave) {
  skip_intro();
  take_samples();
  clear_wave();
  EXPECT_EQ(take_samples(), std::vector<int>{7});
  // The ten units of the level's end wait while the player is in the air.
  Jumps = 1;
  hold({.jump = true}, 1);
  const int during_jump = ticks_until([] { return !Jumping; });
  EXPECT_EQ(Level, 1);
  EXPECT_GT(during_jump, 100);
  const int t = ticks_until([] { return Level == 2; });
  EXPECT_EQ(t, 34);
  EXPECT_EQ(Level_Caption_Timer, 80);
  EXPECT_FALSE(Outro);
  EXPECT_EQ(Bug_Segments, 10);
  EXPECT_NEAR(Bug_Speed, 0.0104, 1e-12);
}

TEST_F(Flow, BonusStageEndsInItsResultsAndTheNextWorld) {
  skip_intro();
  Level = 3;
  take_samples();
  clear_wave();
  EXPECT_EQ(take_samples(), std::vector<int>{25});
  EXPECT_EQ(Level_End_Timer, 250);
  EXPECT_EQ(Bonus_Caption_Timer, 80);
  EXPECT_EQ(Bonus_Spawns_Due, 10);
  EXPECT_EQ(Scorpion_Timer, 10);
  // The stage lasts 250 units, and waits while an enemy is still about (its
  // scorpions spare the player here).
  Invulnerable = 1;
  const int pickup = Object_Pools.enemies[7];
  Move_Object(pickup, 30, BOARD_Y, 60);
  User(pickup, 8) = ENEMY_PICKUP;
  User(pickup, 1) = 2000;
  int t = ticks_until([] { return Level_End_Timer <= 0 || Level_End_Timer == 5; });
  EXPECT_EQ(t, 834);
  EXPECT_FALSE(Outro);
  for (int n : live(Object_Pools.enemies)) Park_Object(n);
  t = ticks_until([] { return Outro != 0; });
  EXPECT_EQ(t, 17);
  EXPECT_EQ(Level, 4);
  EXPECT_EQ(Bug_Segments, 0);
  EXPECT_EQ(count(take_samples(), 26), 1);

  // The outro zooms out, then the results lay out their letters: the count
  // of scorpions shot, each then worth 500 points.
  Bonus_Count = 3;
  t = ticks_until([] { return Intro != 0; });
  EXPECT_EQ(1 + t, 82);  // its first step came with the stage's end
  EXPECT_EQ(Bonus_Results_Timer, 99999);
  const std::string text = "3X500=1500";
  t = ticks_until([&] { return Bonus_Letter_Slot == int(text.size()); });
  for (size_t i = 0; i < text.size(); i++) {
    const BONUS_LETTER& l = Bonus_Letters[i];
    EXPECT_EQ(l.character, text[i]);
    EXPECT_EQ(l.x, 14 * int(i + 1) - 14 * int(text.size()) / 2 + 73);
    EXPECT_EQ(l.y, 16 + 33);
    EXPECT_GE(l.age, 0);
  }
  EXPECT_EQ(Bonus_Letters[text.size()].age, -1);
  EXPECT_EQ(count(take_samples(), 27), int(text.size()));
  const int32_t score = Score;
  t = ticks_until([] { return Bonus_Count == 0; });
  EXPECT_EQ(Score, score + 1500);
  EXPECT_EQ(count(take_samples(), 28), 3);
  EXPECT_EQ(Bonus_Results_Timer, 100);
  EXPECT_EQ(World, 1);

  // A hundred units later the world changes: its music, background and
  // floor; the intro then zooms into the next wave over the old field.
  const int field = Mushroom_Count;
  music.clear();
  t = ticks_until([] { return World == 2; });
  EXPECT_EQ(t, 334);
  EXPECT_EQ(Music_Number, 2);
  EXPECT_EQ(music, std::vector<std::string>{"snd\\2.s3m"});
  EXPECT_EQ(Background_Number, World_Background[2]);
  EXPECT_TRUE(Background_Loaded);
  run_ticks(1);  // the floor is laid anew by the next tick
  EXPECT_EQ(world[5 * 20 + 5].tile, 30 * (World_Floor_Value[2] - 1) + Board_Rows[2 * WORLD_ROWS + 3][3] - 64);
  EXPECT_TRUE(World_Change);
  t = ticks_until([] { return !Intro; });
  EXPECT_LE(t, 83);
  EXPECT_FALSE(World_Change);
  EXPECT_EQ(Mushroom_Count, field);
  EXPECT_EQ(Bug_Segments, 12);
}

TEST_F(Flow, WorldsCycleBackToTheFirst) {
  skip_intro();
  World = World_Count - 1;
  Music_Number = 6;
  Bonus_Results_Timer = 0.1;
  Bonus_Text_Phase = 3;
  run_ticks(1);
  EXPECT_EQ(World, 1);
  EXPECT_EQ(Music_Number, 1);
  EXPECT_EQ(Background_Number, World_Background[1]);
}

TEST_F(Flow, BonusLettersStopAtTheirLastSlot) {
  skip_intro();
  Bonus_Results_Timer = 99999;
  Bonus_Letter_Slot = BONUS_LETTERS - 2;
  Bonus_Text_Phase = 0;
  Bonus_Char_Index = 0;
  Bonus_Count = 999;
  Bonus_Letter_Timer = 0;
  for (int i = 0; i < 10; i++) run_ticks(20);
  EXPECT_EQ(Bonus_Letter_Slot, BONUS_LETTERS);
  EXPECT_EQ(Bonus_Letters[BONUS_LETTERS - 1].character, '9');
  EXPECT_EQ(Bonus_Text_Phase, 3);
  // The points are counted all the same.
  EXPECT_LT(Bonus_Count, 999);
}

TEST_F(Flow, NextLevelKeyEndsTheLevelBelowOneHundredOutsidePlayback) {
  skip_intro();
  struct Row {
    int level, playback;
    bool next;
  } rows[] = {{1, 0, true}, {99, 0, true}, {100, 0, false}, {5, 1, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.level);
    Level = r.level;
    Demo_Playback = r.playback;
    Outro = Intro = 0;
    mapa_teclado[KEY_NEXT_LEVEL] = 1;
    run_ticks(1);
    mapa_teclado[KEY_NEXT_LEVEL] = 0;
    EXPECT_EQ(Level, r.level + r.next);
    EXPECT_EQ(Outro, r.next);
    EXPECT_EQ(live(Object_Pools.enemies).empty(), r.next);
    EXPECT_EQ(Bug_Segments == 0, r.next);
    Demo_Playback = 0;
    if (r.next) {
      // Everything back as it was for the next row.
      Outro = 0;
      Start_Bug_Wave(1);
    }
  }
}

TEST_F(Flow, PauseKeyTogglesOnlyAfterItsCooldownAndNotInPlayback) {
  struct Row {
    double cooldown;
    int playback;
    bool toggles;
  } rows[] = {{0, 0, true}, {5, 0, false}, {0, 1, false}};
  for (const Row& r : rows) {
    Paused = 0;
    Key_Cooldown = r.cooldown;
    Demo_Playback = r.playback;
    mapa_teclado[KEY_P] = 1;
    run_ticks(1);
    EXPECT_EQ(Paused, r.toggles);
    EXPECT_EQ(Key_Cooldown, r.toggles ? 120 : r.cooldown);
  }
  Paused = 0;
  Demo_Playback = 0;
  mapa_teclado[KEY_P] = 0;
}

TEST_F(Flow, RecordingStopsAtTheEndOfItsTables) {
  // The recording starts in an intro, when its slot is set.
  mapa_teclado[31] = 1;
  run_ticks(1);
  mapa_teclado[31] = 0;
  EXPECT_TRUE(Recording);
  skip_intro();
  EXPECT_EQ(Step_Count, 0);
  hold({.fire = true, .jump = true}, 3);
  EXPECT_EQ(Player_Movement_Table[0], STEP_FIRE | STEP_JUMP);
  EXPECT_EQ(Step_Count, 3);

  Step_Count = MOVEMENT_TABLE_SIZE - 3;
  hold({.left = true}, 6);
  EXPECT_EQ(take_boxes(), std::vector<std::string>{"Error: Too many demo steps..."});
  EXPECT_EQ(Step_Count, MOVEMENT_TABLE_SIZE);
  EXPECT_EQ(Player_Movement_Table[MOVEMENT_TABLE_SIZE - 1], STEP_LEFT);

  Rand_Count = RAND_TABLE_SIZE - 1;
  for (int i = 0; i < 5; i++) Game_Random();
  EXPECT_EQ(take_boxes(), std::vector<std::string>{"Error: Too many rand steps..."});
  EXPECT_EQ(Rand_Count, RAND_TABLE_SIZE);
  Recording = 0;
}

TEST_F(Flow, PlaybackReadsTheRecordedStepsAndValues) {
  skip_intro();
  for (int m : live(Object_Pools.mushrooms)) Delete_Mushroom(m);
  Demo_Playback = 1;
  Demo_Step_Total = 20;
  Step_Count = 0;
  for (int i = 0; i < 20; i++) Player_Movement_Table[i] = i < 10 ? STEP_LEFT : STEP_FIRE;
  Rand_Table[0] = 1234;
  Rand_Table[1] = 77;
  Rand_Count = 0;
  EXPECT_EQ(Game_Random(), 1234);
  EXPECT_EQ(Game_Random(), 77);
  const double x = Player_X;
  run_ticks(10);
  EXPECT_LT(Player_X, x);
  run_ticks(10);
  EXPECT_EQ(live(Object_Pools.shots).size(), 1u);
  EXPECT_FALSE(Demo_End);
  run_ticks(1);
  EXPECT_TRUE(Demo_End);
  // Past the recording nothing more is read.
  Fire_Delay = 0;
  run_ticks(5);
  EXPECT_EQ(live(Object_Pools.shots).size(), 1u);
  Demo_Playback = 0;
}

}  // namespace
