// The world renderer.
//
// NOT YET BUILT: the perspective renderer comes with the tile-engine work;
// until then the viewport only sets the screen maxima.
#include "render3d/engine.h"

void Set_Viewport(int max_y, int max_x) {
  Engine_Settings.Screen_Max_X = max_x;
  Engine_Settings.Screen_Max_Y = max_y;
}
