// Screens, in-game menu and overlay.
//
// NOT YET BUILT: attract mode, the menu, the game view and the overlay come
// with the screens work; until then nothing is drawn.
#include "game/game.h"

int32_t Paused = 0;
int32_t Menu_Open = 0;
int32_t Picture_Timer = 0;
int32_t Game_Over_Countdown = 0;

void Start_Attract_Mode(void) {}
void Render_Game_View(void) {}
void Draw_Overlay(float) {}
void Update_Key_Cooldown(float) {}
void Update_Game_State(float) {}
