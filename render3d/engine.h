// The tile engine: settings, viewport and background.
#pragma once

#include <cstdint>

// The engine's integer settings (the ones its callers write so far).
struct ENGINE_SETTINGS {
  int32_t Screen_Max_X;
  int32_t Screen_Max_Y;
};
extern ENGINE_SETTINGS Engine_Settings;

// Sets the screen maxima and the projection centre from the viewport.
void Set_Viewport(int max_y, int max_x);
// Draws the background picture.
void Draw_Background(void);
