// The game tick: one fixed step of 10 ms of game time, in the order of its
// 22 steps. The steps themselves live with the player, the board, the level
// flow and the enemies.
#include <algorithm>

#include "game/game.h"

namespace {

constexpr double PAUSE_COOLDOWN = 120;

void scroll_credits(void) {
  if (!Demo_Playback || Menu_Open) return;
  if (Credits_Scroll / 12 > Credits_Count + 5) Credits_Scroll = Credits_Scroll == 99999 ? -150 : -1500;
  Credits_Scroll += 0.5 * Game_Step;
}

}  // namespace

void Game_Tick(void) {
  if (!Level_Loaded) return;
  // 1.
  const double elapsed = 3 * Game_Step;
  Update_Animated_Bitmaps(elapsed);
  Update_Moving_Cells(elapsed);
  Update_Animated_Objects(elapsed);
  // 2.
  scroll_credits();
  // 3.
  Build_Floor();
  // 4.
  if (mapa_teclado[KEY_P] == 1 && Key_Cooldown == 0 && !Demo_Playback) {
    Paused = !Paused;
    Key_Cooldown = PAUSE_COOLDOWN;
  }
  // 5.
  if (Intro && !Demo_Playback && mapa_teclado[KEY_RECORD] == 1) {
    Recording = 1;
    Rand_Count = 0;
    Step_Count = 0;
    // A playback starts without a shot pending: so does the recording.
    Fire_Delay = 0;
  }
  // 6.
  Run_Bonus_Results();
  // 7.
  if (!Intro && !Outro) {
    // 8.
    Next_Level_Cheat();
    // 9., 10.
    Read_Fire_Input();
    // 11.
    Fire_Delay = std::max(0.0, Fire_Delay - Game_Step);
    // 12.
    Update_Extra_Lives();
    // 13.
    Read_Movement_Input();
    // 14.
    Fire_And_Jump();
    // 15.
    Grow_Mushrooms();
    Spawn_Pickup();
    Run_Level_End();
    // 16.
    Move_Shots();
    // 17.
    Move_Player();
    // 18.
    Run_Enemies();
  }
  // 20.
  Horizon_Percent = Horizon_Offset * -22 / 50;
  Count_Demo_Step();
  // 21.
  Run_Zoom();
  // 22.
  Place_Camera();
}
