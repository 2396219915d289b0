// The tile engine's settings and lighting state.
#include "render3d/engine.h"

const ENGINE_SETTINGS Engine_Settings_Initial = {
    319,  // Screen_Max_X
    199,  // Screen_Max_Y
    160,  // Screen_Centre_X
    100,  // Screen_Centre_Y
    150,  // Background_Scale_H
    150,  // Background_Scale_V
    12,   // Cell_Size
    32,   // Floor_Texture_Size
    32,   // Wall_Texture_Width
    256,  // Wall_Texture_Height
    10,   // Setting_G
    10,   // Setting_H
    100,  // World_Width
    100,  // World_Depth
    100,  // Wall_Near_Distance
    200,  // Scale_X
    166,  // Scale_Y
    15,   // View_Depth
    1,    // Draw_Faces
    1,    // Draw_Walls
    15,   // Editor_Line_Color_A
    15,   // Editor_Line_Color_B
    15,   // Editor_Text_Color
};

ENGINE_SETTINGS Engine_Settings = Engine_Settings_Initial;

// Init_3D_Engine sets these for each level; the same values until then.
uint8_t Cell_Lighting = 0;
uint8_t Object_Lighting = 0;
int32_t Fade_Distance = 8;
double Fade_Rate = 1.0;
int32_t Horizon_Percent = 0;
