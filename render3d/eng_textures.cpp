// Engine textures and the background picture.
//
// NOT YET BUILT: textures and the background come with the tile-engine work;
// until then there is nothing to draw.
#include "render3d/engine.h"

void Draw_Background(void) {}
