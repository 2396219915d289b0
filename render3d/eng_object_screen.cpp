// Sprites and sprite-font text on the screen, drawn through the scratch
// object from a camera in front of the origin.
#include <GL/gl.h>

#include "render3d/engine.h"

// Draws sprite s with its top left corner at x, y. The scratch object stands at z 0 and the camera
// at z 100, so one unit covers Scale_X / 100 pixels across and Scale_Y / 100 down.
void Draw_Sprite(int s, double x, double y, int tint, int brightness, int alpha_steps, double height,
                 double width, int mirror_x, int mirror_y) {
  const ENGINE_SETTINGS& e = Engine_Settings;
  if (e.Scale_X == 0 || e.Scale_Y == 0) return;
  Object_Record* o = &objects[OBJECT_SCRATCH];
  o->sprite = int16_t(s);
  // Undoes the centring done by screen_x: with Scale_X 200 and centre 160, x 50 puts the left edge
  // at pixel 160 + (50 - 80) * 2 = 100.
  o->x = -e.Screen_Centre_X * 100 / e.Scale_X + x + width / 2;
  o->y = e.Screen_Centre_Y * 100 / e.Scale_Y - y - height;
  o->z = 0;
  Set_Object_Sprite(OBJECT_SCRATCH);
  // Written after Set_Object_Sprite, so the caller's mirroring and size are the ones drawn.
  o->mirror_x = uint8_t(mirror_x);
  o->mirror_y = uint8_t(mirror_y);
  o->alpha_steps = uint8_t(alpha_steps);
  o->height = int16_t(height);
  o->width = int16_t(width);
  LIGHT_CODE light = Make_Light_Code(tint, brightness);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  // Draw_Object_Sprite emits finished clip coordinates, which another projection would transform
  // again.
  glLoadIdentity();
  Draw_Object_Sprite(OBJECT_SCRATCH, 0, 0, 100, -1500, 1500, 100, -100, light);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

void Draw_Sprite_Char(int ch, double x, double y, int tint, int brightness, int alpha_steps, double height,
                      double width, int mirror_x, int mirror_y) {
  unsigned char c = (unsigned char)ch;
  if (c == ' ') return;
  Draw_Sprite(Sprite_Font_Table[c], x, y, tint, brightness, alpha_steps, height, width, mirror_x, mirror_y);
}

void Draw_Sprite_Text(const char* text, double x, double y, int tint, int brightness, int alpha_steps,
                      double height, double width, int mirror_x, int mirror_y, double advance) {
  // A space draws nothing but still moves x on by advance.
  for (; *text; text++, x += advance)
    Draw_Sprite_Char((unsigned char)*text, x, y, tint, brightness, alpha_steps, height, width, mirror_x, mirror_y);
}
