// Screens, in-game menu and overlay.
//
// NOT YET BUILT: attract mode, the menu, the overlay and the attract-mode
// credits come with the screens work. Until then the game view is the world
// over its background, nothing is drawn over it, and the program starts a
// game at once in place of attract mode.
#include "game/game.h"

int32_t Paused = 0;
int32_t Menu_Open = 0;
int32_t Picture_Timer = 0;
int32_t Game_Over_Countdown = 0;

void Start_New_Game(void) {
  Clear_Level_Started();
  Score = 0;
  Bonus_Count = 0;
  Jumps = 5;
  Weapon = 0;
  Demo_Playback = 0;
  Menu_Open = 0;
  Paused = 0;
  Level = 1;
  World = 1;
  Lives = 3;
  if (Extra_Level_Loaded) {
    Free_Extra_Level();
    Extra_Level_Loaded = 0;
  }
  Picture_Timer = 0;
  Start_Level();
  if (!Background_Loaded) Pending_Ticks.store(1);
}

void Start_Attract_Mode(void) { Start_New_Game(); }

void Render_Game_View(void) {
  if (Background_Preference || Picture_Timer) Draw_Background();
  if (!Picture_Timer) Render_World(Camera_X, Camera_Y + Jump_Height, Camera_Z + 1.2 * Jump_Height, 0);
}

void Draw_Overlay(float) {}
void Update_Key_Cooldown(float) {}
void Update_Game_State(float) {
  // NOT YET BUILT: game over's name entry, the Esc key and the menu.
  if (Life_Lost) {
    Life_Lost = 0;
    Player_Dead = 0;
    Weapon = 0;
    if (--Lives >= 1) {
      Jumps = 5;
      Reset_Player();
      Hide_Bugs(Level);
    } else {
      Game_Over_Countdown = 150;
      Paused = 1;
      Play_Sample(11);
    }
  }
}
void Show_Wait_Text(void) {}
